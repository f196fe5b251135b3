// The sketch, blur and contrast passes and the chain that runs them.
#include "render/post_passes.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "gfx/extensions.h"
#include "gfx/render_state.h"
#include "image/textures.h"
#include "render/render_targets.h"
#include "render/shader_programs.h"
#include "shell/gl_window.h"

namespace kiln {

namespace {

// How the passes read render-target textures: linear, clamped, one level.
constexpr std::uint32_t TARGET_TEXTURE_FLAGS = TEX_CLAMP | TEX_NO_MIPMAP;

// The flags for reading source while drawing into a target of a size. When the two sizes
// are equal, every sample of the sketch and the blur falls on a texel centre, where linear
// filtering returns that texel alone: nearest filtering then gives the very same picture
// at half the cost on llvmpipe. Otherwise the source is resampled, linearly.
std::uint32_t aligned_read_flags(const RenderTarget* source, int width, int height) {
  bool aligned = source->width == width && source->height == height;
  return TARGET_TEXTURE_FLAGS | (aligned ? TEX_NEAREST : 0);
}

// The size drawn into: the current target's, or 0 x 0 for the letterboxed screen, which
// no render target matches.
int current_width() { return target_depth > 0 ? target_stack[target_depth]->width : 0; }
int current_height() { return target_depth > 0 ? target_stack[target_depth]->height : 0; }

// The values the show's chain runs with.
constexpr float SKETCH_CONTRAST = 4.0f;
constexpr float SKETCH_TIHEYS = 128.0f;
constexpr float SKETCH_NORMALSCALE = 1024.0f;
constexpr float SKETCH_OUTLINE = 4.0f;
constexpr float CHAIN_CONTRAST_K = 4.0f;
constexpr float CHAIN_CONTRAST_APEX = 0.5f;

void push_pass_matrices() {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
}

void pop_pass_matrices() {
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

// The opening of a single-step pass: default pass state, the colour cleared, 2D drawing.
void begin_pass() {
  reset_pass_state(nullptr);
  glClear(GL_COLOR_BUFFER_BIT);
  begin_2d(DRAW_NO_DEPTH);
}

// Uniform setters for the program in use; the location is looked up at every call.
void set_uniform(std::uint32_t program, const char* name, int value) {
  glUniform1iARB(glGetUniformLocationARB(program, name), value);
}

void set_uniform(std::uint32_t program, const char* name, float value) {
  glUniform1fARB(glGetUniformLocationARB(program, name), value);
}

void set_uniform(std::uint32_t program, const char* name, float x, float y) {
  glUniform2fARB(glGetUniformLocationARB(program, name), x, y);
}

// One texel of a size, formed in double and stored as float.
float texel(int size) { return static_cast<float>(1.0 / size); }

}  // namespace

void sketch_pass(const RenderTarget* source, const Texture* stroke, float contrast,
                 float tiheys, float normalscale, float outline) {
  push_pass_matrices();
  begin_pass();
  glUseProgramObjectARB(sketch_program);
  std::uint32_t read_flags = aligned_read_flags(source, current_width(), current_height());
  bind_program_texture(sketch_program, "colbuf", source->color_tex, 0, GL_TEXTURE_2D,
                       read_flags);
  bind_program_texture(sketch_program, "zbuf", source->color_tex2, 1, GL_TEXTURE_2D,
                       read_flags);
  // The stroke coordinates run far beyond 1: the stroke texture repeats, with mipmaps, and
  // its own scales are not applied.
  bind_program_texture(sketch_program, "raitatex", stroke->gl_name, 2, GL_TEXTURE_2D, 0);
  set_uniform(sketch_program, "pixel", texel(source->width), texel(source->height));
  set_uniform(sketch_program, "contrast", contrast);
  set_uniform(sketch_program, "tiheys", tiheys);
  set_uniform(sketch_program, "normalscale", normalscale);
  set_uniform(sketch_program, "outline", outline);
  draw_fullscreen_quad();
  // Units 0 to 2 stay enabled; the next pass's state reset disables them.
  glUseProgramObjectARB(0);
  pop_pass_matrices();
}

void blur_pass(RenderTarget* target, RenderTarget* partner, int radius) {
  if (radius < 1) return;

  // Every step reads one target and draws into the other; the directions are in texels
  // of target, also for the steps that draw into partner.
  float dx = texel(target->width);
  float dy = texel(target->height);
  struct BlurStep {
    RenderTarget* destination;
    const RenderTarget* source;
    float direction_x, direction_y;
  };
  const BlurStep steps[] = {
      {partner, target, dx, 0},
      {target, partner, 0, dy},
      {partner, target, dx, dy},
      {target, partner, dx, -dy},
  };

  push_pass_matrices();
  bool first = true;
  for (const BlurStep& step : steps) {
    push_render_target(step.destination);
    if (first) reset_pass_state(nullptr);
    glClear(GL_COLOR_BUFFER_BIT);
    begin_2d(DRAW_NO_DEPTH);
    if (first) disable_texture_units();
    glUseProgramObjectARB(blur_program);
    set_uniform(blur_program, "t_color", 0);
    bind_unit_texture(step.source->color_tex, 0, GL_TEXTURE_2D,
                      aligned_read_flags(step.source, step.destination->width,
                                         step.destination->height));
    set_uniform(blur_program, "direction", step.direction_x, step.direction_y);
    set_uniform(blur_program, "radius", radius);
    draw_fullscreen_quad();
    glUseProgramObjectARB(0);
    pop_render_target();
    first = false;
  }
  pop_pass_matrices();
}

void contrast_pass(const RenderTarget* source, float k, float apex, std::uint32_t flags) {
  push_pass_matrices();
  begin_pass();
  glUseProgramObjectARB(contrast_program);
  set_uniform(contrast_program, "colortex", 0);
  bind_unit_texture(source->color_tex, 0, GL_TEXTURE_2D, flags | TARGET_TEXTURE_FLAGS);
  set_uniform(contrast_program, "k", k);
  set_uniform(contrast_program, "apex", apex);
  draw_fullscreen_quad();
  glUseProgramObjectARB(0);
  pop_pass_matrices();
}

int sketch_blur_radius(int width) { return static_cast<int>(width / 160.0); }

void draw_sketch_chain(RenderTarget* scene, RenderTarget* target_a, RenderTarget* target_b,
                       const Texture* stroke) {
  push_render_target(target_a);
  sketch_pass(scene, stroke, SKETCH_CONTRAST, SKETCH_TIHEYS, SKETCH_NORMALSCALE,
              SKETCH_OUTLINE);
  pop_render_target();
  blur_pass(target_a, target_b, sketch_blur_radius(screen_width));
  // To the screen: its letterboxed viewport gets the picture, and the pass's clear blacks
  // the whole window, bars included.
  contrast_pass(target_a, CHAIN_CONTRAST_K, CHAIN_CONTRAST_APEX, 0);
}

}  // namespace kiln
