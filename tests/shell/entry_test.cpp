// The spine: the command line, and the main loop ending on Esc, a window close or a quit
// from another thread.
#include "shell/entry.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gfx/extensions.h"
#include "gl_fixture.h"
#include "image/procedural_textures.h"
#include "show/assets.h"

namespace kiln {
namespace {

using testing_support::current_display_mode;
using testing_support::GLWindowTest;
using testing_support::push_close;
using testing_support::push_key;
using testing_support::push_mouse_motion;
using testing_support::recording_window_proc;
using testing_support::seen_messages;

TEST(CommandLineTest, OnlyExactlyDwIsCaptureMode) {
  struct Case {
    std::vector<const char*> arguments;  // after the program's name
    int capture;
  };
  const Case cases[] = {
      {{"dw"}, 1},      {{" dw"}, 1},   {{}, 0},          {{"dw", ""}, 0}, {{"dw "}, 0},
      {{"DW"}, 0},      {{"dwx"}, 0},   {{"-dw"}, 0},     {{"dw", "x"}, 0}, {{"d"}, 0},
      {{"", "dw"}, 1},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv = {const_cast<char*>("kiln")};
    for (const char* argument : c.arguments) argv.push_back(const_cast<char*>(argument));
    char line[64];
    join_command_line(static_cast<int>(argv.size()), argv.data(), line, sizeof line);
    capture_mode = 0;
    read_command_line(line);
    EXPECT_EQ(capture_mode, c.capture) << "command line \"" << line << '"';
  }
  capture_mode = 0;
}

TEST(CommandLineTest, JoiningStopsAtTheBuffer) {
  std::string long_argument(100, 'x');
  char* argv[] = {const_cast<char*>("kiln"), const_cast<char*>("ab"), long_argument.data()};
  std::array<char, 12> line;
  line.fill('#');
  join_command_line(3, argv, line.data(), 8);
  EXPECT_STREQ(line.data(), "ab xxxx");
  EXPECT_EQ(line[8], '#') << "nothing written past the buffer";
}

// The final window, full screen in a mode other than the desktop's, with the back buffer
// cleared to red; a frame would clear it to blue, so red after the loop means no frame was
// drawn.
class MainLoopTest : public GLWindowTest {
 protected:
  void SetUp() override {
    GLWindowTest::SetUp();
    fullscreen = 1;
    display_mode_index = MODE_1280_720;
    ASSERT_NE(create_gl_window(fullscreen, 16, "KILN", 0, 0, recording_window_proc), nullptr);
    wglChoosePixelFormatARB = reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(
        wglGetProcAddress("wglChoosePixelFormatARB"));
    ASSERT_EQ(recreate_gl_window(fullscreen, 16, "KILN", 0, 0, recording_window_proc, 0), 1);
    ASSERT_EQ(current_display_mode(), "1280x720");
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 1, 1);
    seen_messages.clear();
  }

  // The colour of the back buffer's middle pixel.
  std::array<unsigned char, 3> back_buffer_pixel() {
    std::array<unsigned char, 3> rgb{};
    glReadBuffer(GL_BACK);
    glReadPixels(screen_width / 2, screen_height / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
  }

  static constexpr std::array<unsigned char, 3> RED = {255, 0, 0};
};

TEST_F(MainLoopTest, EscTakesEffectBeforeAnotherFrame) {
  push_mouse_motion(gl_window, 10, 10);
  push_mouse_motion(gl_window, 20, 20);
  push_key(gl_window, SDLK_ESCAPE);
  push_mouse_motion(gl_window, 30, 30);

  main_loop();
  EXPECT_EQ(quit_requests.load(), 1);
  ASSERT_EQ(seen_messages.size(), 3u) << "the loop ends right after the Esc";
  EXPECT_EQ(seen_messages[0].message, WM_MOUSEMOVE);
  EXPECT_EQ(seen_messages[1].message, WM_MOUSEMOVE);
  EXPECT_EQ(seen_messages[2].message, WM_KEYDOWN);
  EXPECT_EQ(seen_messages[2].wparam, VK_ESCAPE);
  EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION), 1)
      << "what came after the Esc is left in the queue";
  EXPECT_EQ(back_buffer_pixel(), RED) << "no frame after the queued messages";
  EXPECT_TRUE(IsWindow(gl_window)) << "Esc leaves the window to the shutdown";

  shut_down();
  EXPECT_EQ(current_display_mode(), "1920x1080") << "the desktop has its mode back";
}

TEST_F(MainLoopTest, WindowCloseEndsTheLoopThroughDestroyAndQuit) {
  push_close(gl_window);
  push_key(gl_window, SDLK_HOME);

  main_loop();
  EXPECT_EQ(quit_requests.load(), 1);
  ASSERT_EQ(seen_messages.size(), 2u);
  EXPECT_EQ(seen_messages[0].message, WM_CLOSE);
  EXPECT_EQ(seen_messages[1].message, WM_DESTROY);
  EXPECT_FALSE(IsWindow(gl_window));

  // The shutdown copes with a window that is already gone, and gives the display back.
  shut_down();
  EXPECT_EQ(gl_window, nullptr);
  EXPECT_EQ(gl_context, nullptr);
  EXPECT_EQ(current_display_mode(), "1920x1080");
}

TEST_F(MainLoopTest, FramesRunUntilAQuitArrivesFromElsewhere) {
  // The loop draws frames back to back while nothing is queued; an Esc pushed from
  // another thread once it is running still ends it. The frames draw the show at beat 0:
  // they need the entry points the start-up fetches (the extension loading's own are
  // fetched here, since it would replace the window), and the first intro picture, for
  // which a plain texture stands in.
  glActiveTextureARB =
      reinterpret_cast<decltype(glActiveTextureARB)>(wglGetProcAddress("glActiveTextureARB"));
  glClientActiveTextureARB = reinterpret_cast<decltype(glClientActiveTextureARB)>(
      wglGetProcAddress("glClientActiveTextureARB"));
  glMultiTexCoord2fARB =
      reinterpret_cast<decltype(glMultiTexCoord2fARB)>(wglGetProcAddress("glMultiTexCoord2fARB"));
  load_fbo_extensions();
  load_glsl_extensions();
  intro1_picture = make_solid_texture(1, 1, 255, 255, 255, 255, TEX_NO_MIPMAP);
  push_mouse_motion(gl_window, 1, 1);
  std::thread sender([] {
    while (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
      std::this_thread::yield();
    SDL_Event escape{};
    escape.type = SDL_KEYDOWN;
    escape.key.windowID = SDL_GetWindowID(sdl_window_of(gl_window));
    escape.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&escape);
  });
  main_loop();
  sender.join();
  EXPECT_EQ(quit_requests.load(), 1);
  ASSERT_EQ(seen_messages.size(), 2u);
  EXPECT_EQ(seen_messages[1].wparam, VK_ESCAPE);
}

}  // namespace
}  // namespace kiln
