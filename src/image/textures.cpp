// Texture records and binding.
#include "image/textures.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include "gfx/extensions.h"
#include "image/kept_assets.h"
#include "shell/errors.h"
#include "show/loading.h"

namespace kiln {

namespace {

// The active unit's generation switches, in the order S, T, R, Q; Q is never generated.
void set_generation_switches(bool s_and_t, bool r) {
  // Each switch is written at every call, on or off, because GL keeps them in the unit and the
  // last bind's choice would otherwise carry over.
  const struct {
    GLenum coordinate;
    bool on;
  } switches[] = {{GL_TEXTURE_GEN_S, s_and_t},
                  {GL_TEXTURE_GEN_T, s_and_t},
                  {GL_TEXTURE_GEN_R, r},
                  {GL_TEXTURE_GEN_Q, false}};
  for (const auto& entry : switches) {
    if (entry.on)
      glEnable(entry.coordinate);
    else
      glDisable(entry.coordinate);
  }
}

// The generation mode of S, then T, then (when asked) R.
void set_generation_modes(GLint mode, bool r) {
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
  glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
  // Without r, the old mode of R stays set but has no effect, since the callers that pass false
  // also switch R off.
  if (r) glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, mode);
}

}  // namespace

// Filters and wrapping are stored in the bound texture, generation in the active unit, so both
// must be selected before this runs.
void apply_texture_flags(std::uint32_t flags) {
  std::uint32_t f = flags & TEXTURE_APPLY_MASK;

  if (f & TEX_NEAREST) {
    // TEX_NO_MIPMAP is tested first: a texture larger than 1 x 1 with a single level is incomplete
    // under a mipmap filter, and GL would draw as if texturing were off.
    GLint min_filter = f & TEX_NO_MIPMAP       ? GL_NEAREST
                       : f & TEX_MIPMAP_LINEAR ? GL_NEAREST_MIPMAP_LINEAR
                                               : GL_NEAREST_MIPMAP_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  } else {
    GLint min_filter = f & TEX_NO_MIPMAP       ? GL_LINEAR
                       : f & TEX_MIPMAP_LINEAR ? GL_LINEAR_MIPMAP_LINEAR
                                               : GL_LINEAR_MIPMAP_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }

  GLint wrap = f & TEX_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);

  // The first matching kind of generation wins; the switches go S, T, R, Q, then the modes.
  if (f & TEX_SPHERE_MAP) {
    set_generation_switches(true, false);
    set_generation_modes(GL_SPHERE_MAP, false);
  } else if (f & TEX_OBJECT_LINEAR) {
    set_generation_switches(true, false);
    set_generation_modes(GL_OBJECT_LINEAR, false);
    // Each coordinate is the dot product of its plane with the object-space vertex: (3, 5, 7, 1)
    // gives s = 3 and t = 7.
    const GLfloat s_plane[] = {1, 0, 0, 0};
    const GLfloat t_plane[] = {0, 0, 1, 0};
    glTexGenfv(GL_S, GL_OBJECT_PLANE, s_plane);
    glTexGenfv(GL_T, GL_OBJECT_PLANE, t_plane);
  } else if (f & TEX_EYE_LINEAR) {
    // No eye planes are set here, so the ones the unit already holds apply.
    set_generation_switches(true, false);
    set_generation_modes(GL_EYE_LINEAR, false);
  } else if (f & TEX_REFLECTION_MAP) {
    set_generation_switches(true, true);
    set_generation_modes(GL_REFLECTION_MAP_ARB, true);
  } else {
    // Left on, generation would replace the coordinates that the geometry supplies.
    set_generation_switches(false, false);
  }
}

void bind_texture(const Texture* texture, std::uint32_t flags) {
  if (!texture) {
    fatal_error("error: NULL texture");
    return;
  }
  // Unit 0 comes last so that it stays active: the binding, generation, environment and texture
  // matrix set below all belong to the active unit.
  const GLenum other_units[] = {GL_TEXTURE3_ARB, GL_TEXTURE2_ARB, GL_TEXTURE1_ARB};
  for (GLenum unit : other_units) {
    glActiveTextureARB(unit);
    glDisable(GL_TEXTURE_2D);
  }
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture->gl_name);
  // The merge can add to the texture's kept flags but not clear them, so a one-level texture never
  // gets a mipmap filter.
  apply_texture_flags(flags | texture->flags);

  const GLfloat white[] = {1, 1, 1, 1};
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);

  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  // The matrix acts on generated coordinates too. With scale_x 0.5, s = 1 lands at 0.5.
  glScalef(texture->scale_x, texture->scale_y, texture->scale_z);
  glMatrixMode(GL_MODELVIEW);
}

void build_glu_mipmaps(int width, int height, unsigned char* pixels) {
  gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA8, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

Texture* create_texture(int width, int height, std::uint32_t flags, float scale_x,
                        float scale_y, unsigned char* pixels, MipmapBuilder build_mipmaps) {
  auto* texture = new Texture{};
  keep_asset(texture);
  glGenTextures(1, &texture->gl_name);
  // Other flags are dropped and must be passed at each bind: TEX_CLAMP | TEX_NO_MIPMAP, 0x22, is
  // kept as 0x20.
  texture->flags = flags & TEXTURE_CREATE_MASK;
  texture->width = width;
  texture->height = height;
  texture->scale_x = scale_x;
  texture->scale_y = scale_y;
  texture->scale_z = 1.0f;
  // No parameters here: apply_texture_flags sets them at every bind.
  glBindTexture(GL_TEXTURE_2D, texture->gl_name);

  // Both branches upload into the texture bound just above, which is still bound on return.
  if (texture->flags & TEX_NO_MIPMAP)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels);
  else
    build_mipmaps(width, height, pixels);

  loading_step();
  return texture;
}

}  // namespace kiln
