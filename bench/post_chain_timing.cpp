// Times the pencil-sketch chain (sketch, four blur steps, contrast to the screen) on the
// off-screen GL at 640 x 360, 1024 x 768 and 1280 x 720, side by side with a bare program
// that issues the same six full-screen passes with nothing around them: uniform locations
// and texture parameters set once, no state resets, no matrix saves, no clears but the
// screen's. A third column is the bare program reading the render targets with nearest
// instead of linear filtering, which is exact only where every sample falls on a texel
// centre; its picture is compared with the chain's.
//
// Frames alternate between the three, so that the shared machine's drift hits them alike;
// figures are medians. Every clock read follows a glFinish. "CPU" is the main thread's own
// CPU time (our calls and the GL front end they go through); llvmpipe rasterises on
// threads of its own, so the rest of a frame's wall time is time spent waiting on GL.
//
//   kiln_post_timing [frames per variant, 15 unless given]
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "gfx/extensions.h"
#include "gl_fixture.h"
#include "gfx/render_state.h"
#include "image/jpeg_loader.h"
#include "image/procedural_textures.h"
#include "render/post_passes.h"
#include "render/render_targets.h"
#include "render/shader_programs.h"
#include "render/sketch_scene.h"
#include "shell/entry.h"
#include "shell/gl_window.h"
#include "shell/launcher.h"

namespace kiln {
namespace {

struct Size {
  int width, height;
  int display_mode;  // index in the off-screen driver's list of modes
};

const Size SIZES[] = {{640, 360, 0}, {1024, 768, 5}, {1280, 720, 6}};

using bench_support::thread_cpu_ms;
using bench_support::wall_ms;

// The show's context in a display mode, brought up the way start-up does it.
bool open_context(const Size& size) {
  if (!init_sdl_video()) return false;
  fullscreen = 0;
  antialias = 0;
  display_mode_index = size.display_mode;
  if (!create_gl_window(fullscreen, 16, "KILN", 0, 0, window_proc)) return false;
  load_extensions();
  load_fbo_extensions();
  load_glsl_extensions();
  if (!gl_context || screen_width != size.width || screen_height != size.height) return false;
  // The launcher's shape for the size: 4:3 or 16:9.
  screen_aspect = size.width * 3 == size.height * 4 ? 4.0f / 3.0f : 16.0f / 9.0f;
  letterbox_scale = static_cast<float>(screen_aspect / (16.0 / 9.0));
  target_depth = 0;
  return true;
}

// What one frame took: wall time of each step and of the whole, and main-thread CPU.
struct FrameTimes {
  double step[3];  // sketch, blur, contrast
  double frame;
  double cpu;
};

// Reads the clocks of one frame: each step's wall time after a glFinish, and at the end
// the whole frame's and the main thread's CPU time.
class FrameClock {
 public:
  FrameClock() {
    glFinish();
    start_ = mark_ = wall_ms();
    cpu_start_ = thread_cpu_ms();
  }
  void lap(int step) {
    glFinish();
    double now = wall_ms();
    times_.step[step] = now - mark_;
    mark_ = now;
  }
  FrameTimes done() {
    times_.frame = mark_ - start_;
    times_.cpu = thread_cpu_ms() - cpu_start_;
    return times_;
  }

 private:
  FrameTimes times_{};
  double start_, mark_, cpu_start_;
};

struct Assets {
  RenderTarget* scene;
  RenderTarget* target_a;
  RenderTarget* target_b;
  Texture* stroke;
};

// The chain as the show runs it, split at its three steps for the clock.
FrameTimes time_chain(const Assets& a) {
  FrameClock clock;
  push_render_target(a.target_a);
  sketch_pass(a.scene, a.stroke, 4.0f, 128.0f, 1024.0f, 4.0f);
  pop_render_target();
  clock.lap(0);
  blur_pass(a.target_a, a.target_b, sketch_blur_radius(screen_width));
  clock.lap(1);
  contrast_pass(a.target_a, 4.0f, 0.5f, 0);
  clock.lap(2);
  return clock.done();
}

// The bare program: the same programs, targets and six quads, with everything that does
// not change set once.
struct Bare {
  GLint sketch_pixel, sketch_contrast, sketch_tiheys, sketch_normalscale, sketch_outline;
  GLint blur_direction, blur_radius;
  GLint contrast_k, contrast_apex;
};

void set_target_filter(const Assets& a, GLint filter) {
  for (GLuint texture : {a.scene->color_tex, a.scene->color_tex2, a.target_a->color_tex,
                         a.target_b->color_tex}) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
}

Bare set_up_bare(const Assets& a) {
  for (int unit = 0; unit < 3; unit++) {
    glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
  }
  glActiveTextureARB(GL_TEXTURE2_ARB);
  glBindTexture(GL_TEXTURE_2D, a.stroke->gl_name);
  apply_texture_flags(0);
  glActiveTextureARB(GL_TEXTURE0_ARB);

  Bare b{};
  glUseProgramObjectARB(sketch_program);
  glUniform1iARB(glGetUniformLocationARB(sketch_program, "colbuf"), 0);
  glUniform1iARB(glGetUniformLocationARB(sketch_program, "zbuf"), 1);
  glUniform1iARB(glGetUniformLocationARB(sketch_program, "raitatex"), 2);
  b.sketch_pixel = glGetUniformLocationARB(sketch_program, "pixel");
  b.sketch_contrast = glGetUniformLocationARB(sketch_program, "contrast");
  b.sketch_tiheys = glGetUniformLocationARB(sketch_program, "tiheys");
  b.sketch_normalscale = glGetUniformLocationARB(sketch_program, "normalscale");
  b.sketch_outline = glGetUniformLocationARB(sketch_program, "outline");
  glUseProgramObjectARB(blur_program);
  glUniform1iARB(glGetUniformLocationARB(blur_program, "t_color"), 0);
  b.blur_direction = glGetUniformLocationARB(blur_program, "direction");
  b.blur_radius = glGetUniformLocationARB(blur_program, "radius");
  glUseProgramObjectARB(contrast_program);
  glUniform1iARB(glGetUniformLocationARB(contrast_program, "colortex"), 0);
  b.contrast_k = glGetUniformLocationARB(contrast_program, "k");
  b.contrast_apex = glGetUniformLocationARB(contrast_program, "apex");
  glUseProgramObjectARB(0);
  return b;
}

void bare_quad() {
  glBegin(GL_QUADS);
  glMultiTexCoord2fARB(GL_TEXTURE0_ARB, 0, 0);
  glVertex2f(-1, -1);
  glMultiTexCoord2fARB(GL_TEXTURE0_ARB, 1, 0);
  glVertex2f(1, -1);
  glMultiTexCoord2fARB(GL_TEXTURE0_ARB, 1, 1);
  glVertex2f(1, 1);
  glMultiTexCoord2fARB(GL_TEXTURE0_ARB, 0, 1);
  glVertex2f(-1, 1);
  glEnd();
}

// The six passes with state as the chain leaves it; filter is how the target textures
// are read (the stroke texture keeps its own).
FrameTimes time_bare(const Assets& a, const Bare& b, GLint filter) {
  const int w = screen_width, h = screen_height;
  const float dx = static_cast<float>(1.0 / w), dy = static_cast<float>(1.0 / h);
  FrameClock clock;
  set_target_filter(a, filter);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  const GLenum one_output[2] = {GL_COLOR_ATTACHMENT0_EXT, GL_NONE};

  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, a.target_a->fbo);
  glDrawBuffersARB(2, one_output);
  glViewport(0, 0, w, h);
  glUseProgramObjectARB(sketch_program);
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glBindTexture(GL_TEXTURE_2D, a.scene->color_tex2);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glBindTexture(GL_TEXTURE_2D, a.scene->color_tex);
  glUniform2fARB(b.sketch_pixel, dx, dy);
  glUniform1fARB(b.sketch_contrast, 4.0f);
  glUniform1fARB(b.sketch_tiheys, 128.0f);
  glUniform1fARB(b.sketch_normalscale, 1024.0f);
  glUniform1fARB(b.sketch_outline, 4.0f);
  bare_quad();
  clock.lap(0);

  glUseProgramObjectARB(blur_program);
  glUniform1iARB(b.blur_radius, sketch_blur_radius(w));
  const struct {
    const RenderTarget* destination;
    const RenderTarget* source;
    float x, y;
  } steps[] = {{a.target_b, a.target_a, dx, 0},
               {a.target_a, a.target_b, 0, dy},
               {a.target_b, a.target_a, dx, dy},
               {a.target_a, a.target_b, dx, -dy}};
  for (const auto& step : steps) {
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, step.destination->fbo);
    glDrawBuffersARB(2, one_output);
    glBindTexture(GL_TEXTURE_2D, step.source->color_tex);
    glUniform2fARB(b.blur_direction, step.x, step.y);
    bare_quad();
  }
  clock.lap(1);

  // The screen: cleared whole, bars included, and the picture in the letterboxed viewport.
  // The contrast pass resamples the target when the screen is letterboxed, so it always
  // reads with linear filtering.
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  set_viewport();
  glUseProgramObjectARB(contrast_program);
  glBindTexture(GL_TEXTURE_2D, a.target_a->color_tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glUniform1fARB(b.contrast_k, 4.0f);
  glUniform1fARB(b.contrast_apex, 0.5f);
  bare_quad();
  glUseProgramObjectARB(0);
  clock.lap(2);
  return clock.done();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<unsigned char> screen_pixels() {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(screen_width) * screen_height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, screen_width, screen_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// Pixels that differ between two pictures, and by how much at most.
std::string difference(const std::vector<unsigned char>& x, const std::vector<unsigned char>& y) {
  std::size_t differing = 0;
  int largest = 0;
  for (std::size_t i = 0; i < x.size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 3; c++) d = std::max(d, std::abs(x[i + c] - y[i + c]));
    if (d) differing++;
    largest = std::max(largest, d);
  }
  if (!differing) return "identical";
  return std::to_string(differing) + " pixels differ, by up to " + std::to_string(largest);
}

const char* const VARIANTS[] = {"chain", "bare, linear", "bare, nearest"};

bool time_size(const Size& size, int frames) {
  if (!open_context(size)) {
    std::fprintf(stderr, "no GL context at %dx%d\n", size.width, size.height);
    return false;
  }
  build_builtin_programs();
  Assets a{create_mrt_target(size.width, size.height, 0),
           create_render_target(size.width, size.height, 0),
           create_render_target(size.width, size.height, 0),
           load_jpeg_texture(KILN_ARTWORK_DATA_DIR "/raita.jpg", nullptr, 0)};
  Texture* white = make_solid_texture(4, 4, 255, 255, 255, 255, 0);
  if (!a.stroke) return false;
  testing_support::draw_test_scene(a.scene, white);
  Bare bare = set_up_bare(a);

  // Each variant's picture, and a warm-up frame that compiles llvmpipe's shader variants.
  std::vector<unsigned char> pictures[3];
  auto run = [&](int variant) {
    if (variant == 0) return time_chain(a);
    return time_bare(a, bare, variant == 1 ? GL_LINEAR : GL_NEAREST);
  };
  for (int variant = 0; variant < 3; variant++) {
    run(variant);
    pictures[variant] = screen_pixels();
  }

  std::vector<FrameTimes> times[3];
  for (int frame = 0; frame < frames; frame++)
    for (int variant = 0; variant < 3; variant++) times[variant].push_back(run(variant));

  std::printf("\n%d x %d, blur radius %d, %d frames each (medians)\n", size.width, size.height,
              sketch_blur_radius(size.width), frames);
  std::printf("  %-14s %9s %8s %8s %9s %9s %11s\n", "", "frame ms", "sketch", "blur", "contrast",
              "CPU ms", "waiting ms");
  for (int variant = 0; variant < 3; variant++) {
    std::vector<double> frame, cpu, wait, steps[3];
    for (const FrameTimes& t : times[variant]) {
      frame.push_back(t.frame);
      cpu.push_back(t.cpu);
      wait.push_back(t.frame - t.cpu);
      for (int s = 0; s < 3; s++) steps[s].push_back(t.step[s]);
    }
    double f = median(frame);
    std::printf("  %-14s %9.2f %7.1f%% %7.1f%% %8.1f%% %9.3f %11.2f\n", VARIANTS[variant], f,
                100 * median(steps[0]) / f, 100 * median(steps[1]) / f,
                100 * median(steps[2]) / f, median(cpu), median(wait));
  }
  std::printf("  bare, linear against the chain: %s\n", difference(pictures[1], pictures[0]).c_str());
  std::printf("  bare, nearest against the chain: %s\n",
              difference(pictures[2], pictures[0]).c_str());
  testing_support::destroy_show_windows();
  return true;
}

}  // namespace
}  // namespace kiln

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 15;
  if (frames < 1) frames = 15;
  bool all = true;
  for (const kiln::Size& size : kiln::SIZES) all = kiln::time_size(size, frames) && all;
  return all ? 0 : 1;
}
