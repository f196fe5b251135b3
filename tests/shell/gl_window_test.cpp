// The show's window on the real off-screen GL: the first window and its replacement, the
// final pixel format, the display mode in full screen and windowed, and the display given
// back however the run ends.
#include "shell/gl_window.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gl_fixture.h"
#include "render/render_targets.h"
#include "shell/errors.h"
#include "test_support.h"

namespace kiln {
namespace {

using testing_support::current_display_mode;
using testing_support::drain_messages;
using testing_support::FatalErrorsReturn;
using testing_support::GLWindowTest;
using testing_support::recording_window_proc;
using testing_support::ScopedEnv;
using testing_support::seen_messages;

::GLint gl_integer(GLenum name) {
  ::GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}

std::string window_title(HWND window) { return SDL_GetWindowTitle(sdl_window_of(window)); }

TEST_F(GLWindowTest, FirstWindowIsReplacedWithoutEndingTheProgram) {
  HWND first = create_gl_window(0, 16, "KILN", 0, 0, recording_window_proc);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, first_window);
  ASSERT_NE(first_context, nullptr);
  EXPECT_NE(SDL_GL_GetCurrentContext(), nullptr) << "the first context is current";
  EXPECT_NE(glGetString(GL_VERSION), nullptr);
  EXPECT_EQ(screen_width, 1920);
  EXPECT_EQ(screen_height, 1080);
  EXPECT_EQ(gl_integer(GL_ALPHA_BITS), 0) << "the plain format asks for no alpha";
  wglChoosePixelFormatARB = reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(
      wglGetProcAddress("wglChoosePixelFormatARB"));
  ASSERT_NE(wglChoosePixelFormatARB, nullptr);

  ASSERT_EQ(recreate_gl_window(0, 16, "KILN", 0, 0, recording_window_proc, 0), 1);
  EXPECT_EQ(first_window, nullptr);
  EXPECT_EQ(first_dc, nullptr);
  EXPECT_EQ(first_context, nullptr);
  EXPECT_FALSE(IsWindow(first));
  ASSERT_NE(gl_window, nullptr);
  EXPECT_TRUE(IsWindow(gl_window));
  EXPECT_EQ(window_title(gl_window), "KILN");
  EXPECT_NE(glGetString(GL_VERSION), nullptr) << "the final context is current";

  // The first window saw its WM_DESTROY, and that posted no quit.
  ASSERT_EQ(seen_messages.size(), 1u);
  EXPECT_EQ(seen_messages[0].window, first);
  EXPECT_EQ(seen_messages[0].message, WM_DESTROY);
  EXPECT_EQ(recreating_window, 0);
  EXPECT_FALSE(drain_messages());

  // Destroying the final window does end the program.
  destroy_gl_window();
  EXPECT_EQ(gl_window, nullptr);
  EXPECT_EQ(gl_context, nullptr);
  EXPECT_TRUE(drain_messages());
}

TEST_F(GLWindowTest, FinalPixelFormatHasAlphaAndSamplesOnlyWithAntiAliasing) {
  struct Case {
    int antialias;
    const char* title;
    int sample_buffers, samples;
  };
  const Case cases[] = {{1, "KILN (FSAA)", 1, 4}, {0, "KILN", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    antialias = c.antialias;
    ASSERT_NE(create_gl_window(0, 16, "KILN", 0, 0, window_proc), nullptr);
    ::testing::internal::CaptureStderr();
    load_extensions();
    check_alpha_bits();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(antialias, c.antialias);
    EXPECT_EQ(window_title(gl_window), c.title);
    EXPECT_GE(gl_integer(GL_ALPHA_BITS), 8);
    EXPECT_GE(gl_integer(GL_DEPTH_BITS), 16);
    EXPECT_EQ(gl_integer(GL_SAMPLE_BUFFERS_ARB), c.sample_buffers);
    EXPECT_EQ(gl_integer(GL_SAMPLES_ARB), c.samples);
    TearDown();
  }
}

TEST_F(GLWindowTest, WithoutTheArbChoiceTheFinalWindowStillHasAlpha) {
  ASSERT_NE(create_gl_window(0, 16, "KILN", 0, 0, window_proc), nullptr);
  wglChoosePixelFormatARB = nullptr;
  ASSERT_EQ(recreate_gl_window(0, 16, "KILN", 0, 0, window_proc, 0), 1);
  EXPECT_GE(gl_integer(GL_ALPHA_BITS), 8);
  EXPECT_EQ(gl_integer(GL_SAMPLES_ARB), 0);
}

TEST_F(GLWindowTest, FullScreenSwitchesTheModeWindowedLeavesItAlone) {
  struct Case {
    int full_screen;
    const char* mode_while_running;
  };
  const Case cases[] = {{1, "1280x720"}, {0, "1920x1080"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full_screen ? "full screen" : "windowed");
    fullscreen = c.full_screen;
    display_mode_index = MODE_1280_720;
    ASSERT_NE(create_gl_window(fullscreen, 16, "KILN", 0, 0, window_proc), nullptr);
    EXPECT_EQ(current_display_mode(), c.mode_while_running);
    load_extensions();
    EXPECT_EQ(current_display_mode(), c.mode_while_running);
    EXPECT_EQ(screen_width, 1280);
    EXPECT_EQ(screen_height, 720);
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(sdl_window_of(gl_window), &width, &height);
    EXPECT_EQ(width, 1280) << "the frame buffer is the mode's size";
    EXPECT_EQ(height, 720);
    ::GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 1280);
    EXPECT_EQ(viewport[3], 720);

    destroy_gl_window();
    EXPECT_EQ(current_display_mode(), "1920x1080");
    TearDown();
  }
}

TEST_F(GLWindowTest, NoUsableModeMeansNoWindow) {
  display_mode_index = 99;
  EXPECT_EQ(create_gl_window(1, 16, "KILN", 0, 0, window_proc), nullptr);
  EXPECT_EQ(current_display_mode(), "1920x1080");
}

TEST_F(GLWindowTest, MissingAlphaChannelIsFatal) {
  FatalErrorsReturn override_errors;
  ASSERT_NE(create_gl_window(0, 16, "KILN", 0, 0, window_proc), nullptr);
  ::testing::internal::CaptureStderr();
  check_alpha_bits();  // on the first window, which has no alpha
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "KILN: error: Failed to initialize 32bpp mode (framebuffer alpha channel is "
            "required)\n");
}

// Every render target is screen-sized: a screen beyond the driver's largest viewport, render
// buffer or texture is refused, naming the largest size this driver takes.
TEST_F(GLWindowTest, AScreenLargerThanTheDriverRendersIsFatalNamingTheLargest) {
  FatalErrorsReturn override_errors;
  ASSERT_NE(create_gl_window(0, 16, "KILN", 0, 0, window_proc), nullptr);
  load_extensions();
  ::GLint viewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  int most = std::min({viewport[0], viewport[1], gl_integer(GL_MAX_RENDERBUFFER_SIZE_EXT),
                       gl_integer(GL_MAX_TEXTURE_SIZE)});
  ASSERT_GE(most, 8192) << "the video sizes up to 8K need a driver that takes them";
  const struct {
    int width, height;
    bool refused;
  } cases[] = {{7680, 4320, false}, {most, most, false}, {most + 1, 16, true},
               {16, most + 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    screen_width = c.width;
    screen_height = c.height;
    ::testing::internal::CaptureStderr();
    check_screen_size();
    std::string said = ::testing::internal::GetCapturedStderr();
    std::string largest = std::to_string(most) + " x " + std::to_string(most);
    EXPECT_EQ(said, c.refused ? "KILN: error: The screen of " + std::to_string(c.width) + " x " +
                                    std::to_string(c.height) +
                                    " pixels is larger than the GL driver can render: at most " +
                                    largest + "\n"
                              : "");
  }
}

TEST(PictureInWindowTest, TheLargest16By9RectangleCentred) {
  const struct {
    int width, height;
    PixelRect picture;
  } cases[] = {
      {1920, 1080, {0, 0, 1920, 1080}},   // the same shape: the whole window
      {1920, 1200, {0, 60, 1920, 1080}},  // taller: bars above and below
      {1024, 768, {0, 96, 1024, 576}},
      {2560, 1080, {320, 0, 1920, 1080}}, // wider: bars at the sides
      {1366, 768, {0, 0, 1365, 768}},     // 16:9 to the nearest pixel, within the window
      {1365, 768, {0, 0, 1365, 768}},
      {1, 1, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    PixelRect got = picture_in_window(c.width, c.height);
    EXPECT_EQ(got.x, c.picture.x);
    EXPECT_EQ(got.y, c.picture.y);
    EXPECT_EQ(got.width, c.picture.width);
    EXPECT_EQ(got.height, c.picture.height);
  }
}

// The pixel at (x, y), from the bottom left, of the framebuffer bound for reading, as
// 0xRRGGBB.
std::uint32_t pixel_at(int x, int y) {
  unsigned char rgb[3] = {};
  glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  return (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
}

// A window that came out larger than the mode (the whole output of a compositor, say): the
// show draws the mode's size as ever, and the swap scales its picture onto the window, in
// its 16:9 shape, centred, with black bars, anti-aliased or not.
TEST_F(GLWindowTest, AScreenSmallerThanItsWindowIsScaledOntoItInShape) {
  const struct {
    int antialias;
    float aspect;  // the screen shape picked in the launcher
  } cases[] = {{0, 4.0f / 3}, {0, 16.0f / 10}, {0, 16.0f / 9}, {1, 4.0f / 3}};
  const int MODE_1280_800 = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "shape " << c.aspect << ", anti-alias " << c.antialias);
    antialias = c.antialias;
    display_mode_index = MODE_1280_800;
    ASSERT_NE(create_gl_window(0, 16, "KILN", 0, 0, window_proc), nullptr);
    load_extensions();
    // The mode the show was given is smaller than the window it got, and of another shape.
    screen_width = 640;
    screen_height = 480;
    screen_aspect = c.aspect;
    letterbox_scale = static_cast<float>(c.aspect / (16.0 / 9.0));
    target_stack[0] = nullptr;
    load_fbo_extensions();
    ASSERT_NE(target_stack[0]->fbo, 0u) << "the screen is drawn apart from the window";

    // The picture in four colours, a quarter each, drawn into the letterboxed viewport.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    set_ortho_matrices();
    const struct {
      float x, y, r, g, b;
    } quarters[] = {{-1, -1, 1, 0, 0}, {0, -1, 0, 1, 0}, {-1, 0, 0, 0, 1}, {0, 0, 1, 1, 1}};
    glBegin(GL_QUADS);
    for (const auto& q : quarters) {
      glColor3f(q.r, q.g, q.b);
      glVertex2f(q.x, q.y);
      glVertex2f(q.x + 1, q.y);
      glVertex2f(q.x + 1, q.y + 1);
      glVertex2f(q.x, q.y + 1);
    }
    glEnd();
    // The mode's frame can be read back, as capture does, multisampled or not.
    make_screen_readable();
    PixelRect drawn = letterboxed_picture(640, 480, letterbox_scale);
    EXPECT_EQ(pixel_at(160, drawn.y + drawn.height / 4), 0xFF0000u) << "the frame read back";
    // Whatever state the frame left is the state the next one starts from.
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    ::GLint viewport_before[4];
    glGetIntegerv(GL_VIEWPORT, viewport_before);
    swap_buffers();
    ::GLint viewport_after[4];
    glGetIntegerv(GL_VIEWPORT, viewport_after);
    EXPECT_TRUE(std::equal(viewport_before, viewport_before + 4, viewport_after));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(gl_integer(GL_MATRIX_MODE), GL_PROJECTION);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_MODELVIEW);

    // 1280 x 800 holds a 16:9 picture of 1280 x 720, 40 rows of black above and below.
    ::GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, 0);
    EXPECT_EQ(pixel_at(640, 20), 0x000000u);
    EXPECT_EQ(pixel_at(640, 780), 0x000000u);
    EXPECT_EQ(pixel_at(320, 220), 0xFF0000u) << "bottom left";
    EXPECT_EQ(pixel_at(960, 220), 0x00FF00u) << "bottom right";
    EXPECT_EQ(pixel_at(320, 580), 0x0000FFu) << "top left";
    EXPECT_EQ(pixel_at(960, 580), 0xFFFFFFu) << "top right";
    EXPECT_NE(pixel_at(640, 41), 0x000000u) << "the picture reaches its edges";
    EXPECT_NE(pixel_at(640, 758), 0x000000u);
    EXPECT_NE(pixel_at(0, 400), 0x000000u);
    EXPECT_NE(pixel_at(1279, 400), 0x000000u);
    EXPECT_EQ(static_cast<GLuint>(bound), target_stack[0]->fbo)
        << "the next frame is drawn apart again";
    TearDown();
  }
  screen_aspect = 4.0f / 3;
  letterbox_scale = 0.75f;
}

// The scaled present works on texture unit 0; a frame may end on any other unit (the
// sketch pass leaves unit 2 active), and every unit's texture matrix, with its stack,
// is the frame's own again after the swap, frame after frame.
TEST_F(GLWindowTest, TheScaledPresentGivesEveryUnitItsTextureMatrixBack) {
  const int MODE_1280_800 = 7;
  display_mode_index = MODE_1280_800;
  ASSERT_NE(create_gl_window(0, 16, "KILN", 0, 0, window_proc), nullptr);
  load_extensions();
  screen_width = 640;
  screen_height = 480;
  target_stack[0] = nullptr;
  load_fbo_extensions();
  ASSERT_NE(target_stack[0]->fbo, 0u) << "the screen is drawn apart from the window";
  const int UNITS = 4;
  for (int unit = 0; unit < UNITS; unit++) {
    glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(2.0f + unit, 1, 1);
  }
  glActiveTextureARB(GL_TEXTURE2_ARB);
  glMatrixMode(GL_MODELVIEW);
  while (glGetError() != GL_NO_ERROR) {
  }
  for (int frame = 0; frame < 3; frame++) {
    SCOPED_TRACE(::testing::Message() << "swap " << frame);
    swap_buffers();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(gl_integer(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE2_ARB);
    for (int unit = 0; unit < UNITS; unit++) {
      SCOPED_TRACE(::testing::Message() << "unit " << unit);
      glActiveTextureARB(GL_TEXTURE0_ARB + unit);
      EXPECT_EQ(gl_integer(GL_TEXTURE_STACK_DEPTH), 1);
      GLfloat matrix[16] = {};
      glGetFloatv(GL_TEXTURE_MATRIX, matrix);
      EXPECT_EQ(matrix[0], 2.0f + unit);
    }
    glActiveTextureARB(GL_TEXTURE2_ARB);
  }
}

TEST_F(GLWindowTest, AWindowOfTheModesSizeIsDrawnIntoDirectly) {
  display_mode_index = MODE_1280_720;
  ASSERT_NE(create_gl_window(0, 16, "KILN", 0, 0, window_proc), nullptr);
  load_extensions();
  target_stack[0] = nullptr;
  load_fbo_extensions();
  EXPECT_EQ(target_stack[0]->fbo, 0u);
  swap_buffers();
  EXPECT_EQ(target_stack[0]->fbo, 0u);
}

// Reports the display's mode as the process ends, after fatal_error has cleaned up.
void report_mode_at_exit() {
  std::fprintf(stderr, "mode at exit: %s\n", current_display_mode().c_str());
}

TEST_F(GLWindowTest, FatalErrorGivesTheDisplayBack) {
  ScopedEnv no_override("FUCK_KILN", nullptr);
  EXPECT_EXIT(
      {
        fullscreen = 1;
        display_mode_index = MODE_1280_720;
        create_gl_window(fullscreen, 16, "KILN", 0, 0, window_proc);
        load_extensions();
        std::atexit(report_mode_at_exit);
        std::fprintf(stderr, "mode while running: %s\n", current_display_mode().c_str());
        fatal_error("something broke");
      },
      ::testing::ExitedWithCode(1),
      "mode while running: 1280x720\nKILN: error: something broke\nmode at exit: 1920x1080");

  // Before any window exists the same path is safe.
  EXPECT_EXIT(
      {
        fullscreen = 1;
        fatal_error("Error occured while creating a window!");
      },
      ::testing::ExitedWithCode(1), "KILN: error: Error occured while creating a window!");
}

}  // namespace
}  // namespace kiln
