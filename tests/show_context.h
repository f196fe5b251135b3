// The show's own GL context for tests of drawing code: brought up off-screen the way the
// start-up does it (first window, extensions, final window, framebuffer-object and shader
// entry points), windowed in a 1024 x 768 mode of the virtual display, once per process.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "gfx/extensions.h"
#include "platform/win32_display.h"
#include "render/render_targets.h"
#include "shell/entry.h"
#include "shell/gl_window.h"
#include "shell/launcher.h"

namespace kiln::testing_support {

// The virtual display's 1024 x 768 mode.
constexpr int MODE_1024_768 = 5;

// Brings the context up unless it is already current; the screen is then 1024 x 768,
// shown 4:3 (letterbox 0.75), with the target stack at the screen entry.
inline void use_show_context() {
  if (!gl_context) {
    ASSERT_TRUE(init_sdl_video());
    ASSERT_TRUE(virtual_display_in_use()) << "the GL tests run on the off-screen driver";
    fullscreen = 0;
    antialias = 0;
    display_mode_index = MODE_1024_768;
    ASSERT_NE(create_gl_window(fullscreen, 16, "KILN", 0, 0, window_proc), nullptr);
    load_extensions();
    load_fbo_extensions();
    load_glsl_extensions();
    ASSERT_NE(gl_context, nullptr);
  }
  screen_aspect = 4.0f / 3.0f;
  letterbox_scale = 0.75f;
  target_depth = 0;
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

inline std::array<GLint, 4> current_viewport() {
  std::array<GLint, 4> viewport{};
  glGetIntegerv(GL_VIEWPORT, viewport.data());
  return viewport;
}

inline GLint gl_integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

inline bool gl_enabled(GLenum capability) { return glIsEnabled(capability) == GL_TRUE; }

// One RGBA pixel of the current read buffer (row 0 at the bottom).
struct Pixel {
  int r, g, b, a;
  bool operator==(const Pixel&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Pixel& p) {
  return out << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

inline Pixel read_pixel(int x, int y) {
  unsigned char rgba[4] = {};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

// The whole width x height area from (0, 0), RGBA, bottom row first.
inline std::vector<unsigned char> read_pixels(int width, int height) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

}  // namespace kiln::testing_support
