// A small lit 3D scene for the post passes' tests and benchmark: five boxes standing on a
// ground plane, drawn with immediate-mode quads through the "mrtzed" program into a target
// with two outputs (lit colour and packed depth), near 0 and far 32 as in the show. Also a
// writer of the binary PPM pictures that a person looks at.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gfx/camera.h"
#include "gfx/extensions.h"
#include "gfx/render_state.h"
#include "image/textures.h"
#include "render/render_targets.h"
#include "render/shader_programs.h"

namespace kiln::testing_support {

struct SceneBox {
  float x, z;            // centre on the ground
  float half_x, half_y, half_z;
  float grey;            // vertex colour
};

// Quad faces of an axis-aligned box around (cx, cy, cz), wound counter-clockwise seen from
// outside so that back-face culling keeps the visible ones.
inline void draw_scene_box(float cx, float cy, float cz, float hx, float hy, float hz) {
  struct Face {
    float n[3], u[3], v[3];  // normal and two edge directions with u x v = n
  };
  const Face faces[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
  };
  const float half[3] = {hx, hy, hz};
  const float centre[3] = {cx, cy, cz};
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  glBegin(GL_QUADS);
  for (const Face& f : faces) {
    glNormal3f(f.n[0], f.n[1], f.n[2]);
    for (const auto& c : corners) {
      float p[3];
      for (int i = 0; i < 3; i++)
        p[i] = centre[i] + (f.n[i] + c[0] * f.u[i] + c[1] * f.v[i]) * half[i];
      glTexCoord2f(c[0] * 0.5f + 0.5f, c[1] * 0.5f + 0.5f);
      glVertex3f(p[0], p[1], p[2]);
    }
  }
  glEnd();
}

// Draws the scene into scene (a target with two outputs), white being the texture the
// program modulates (a plain white one shows the lighting alone). The stack is back where
// it was afterwards.
inline void draw_test_scene(RenderTarget* scene, const Texture* white) {
  push_render_target(scene);
  reset_render_state(&clear_black);

  Camera camera = default_camera(0);
  camera.eye = {5.0f, 4.0f, 7.0f};
  camera.target = {0.0f, 0.5f, 0.0f};
  camera.fov_y = 40;
  apply_camera(&camera);
  // Set under the view, so the light's direction is in world space: from above, a little
  // from the right and from the viewer's side, so that every visible face gets some.
  const float light_direction[3] = {0.4f, 1.0f, 0.7f};
  const float light_colour[4] = {1, 1, 1, 1};
  set_light(light_direction, light_colour);

  glUseProgramObjectARB(mrtzed_program);
  glUniform1fARB(glGetUniformLocationARB(mrtzed_program, "near"), 0.0f);
  glUniform1fARB(glGetUniformLocationARB(mrtzed_program, "far"), 32.0f);
  bind_program_texture(mrtzed_program, "colortex", white->gl_name, 0, GL_TEXTURE_2D, 0);

  // Greys as dark as the show's own scene, whose lit planks read about 0.3 to 0.45 in red:
  // the stroke texture's tone is made for that.
  const float dim = 0.62f;
  glColor3f(0.68f * dim, 0.68f * dim, 0.68f * dim);
  draw_scene_box(0, -0.5f, 0, 14, 0.5f, 14);  // the ground: a flat slab, top at y = 0
  const SceneBox boxes[] = {
      {0.0f, 0.0f, 0.8f, 0.8f, 0.8f, 0.95f},  {-2.2f, -1.0f, 0.5f, 1.4f, 0.5f, 0.9f},
      {1.8f, 1.2f, 0.6f, 0.4f, 0.6f, 0.85f},  {-0.6f, 2.4f, 0.35f, 0.35f, 0.35f, 1.0f},
      {2.5f, -2.0f, 0.5f, 1.0f, 0.3f, 0.9f},
  };
  for (const SceneBox& box : boxes) {
    glColor3f(box.grey * dim, box.grey * dim, box.grey * dim);
    draw_scene_box(box.x, box.half_y, box.z, box.half_x, box.half_y, box.half_z);
  }
  unbind_program();
  pop_render_target();
}

// Writes width x height RGBA pixels, bottom row first as GL reads them, as a binary PPM
// with the top row first; false when the file cannot be written.
inline bool write_ppm(const std::string& path, int width, int height,
                      const std::vector<unsigned char>& rgba) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  for (int y = height - 1; y >= 0; y--) {
    for (int x = 0; x < width; x++)
      for (int c = 0; c < 3; c++)
        row[static_cast<std::size_t>(x) * 3 + c] =
            rgba[(static_cast<std::size_t>(y) * width + x) * 4 + c];
    std::fwrite(row.data(), 1, row.size(), file);
  }
  return std::fclose(file) == 0;
}

}  // namespace kiln::testing_support
