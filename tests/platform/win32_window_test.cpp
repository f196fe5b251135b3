// The Win32 window stand-in: SDL events as window messages, the close sequence, the quit
// message's place in the queue, the caption frame, and display-mode switching on the
// virtual display.
#include "platform/win32_window.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "gl_fixture.h"

namespace kiln {
namespace {

using testing_support::current_display_mode;
using testing_support::push_close;
using testing_support::push_key;
using testing_support::push_mouse_motion;
using testing_support::SeenMessage;

// Holds what reached the window procedure. A message that was only taken with PeekMessageA does
// not appear here until it is dispatched.
std::vector<SeenMessage> received;

// The message is recorded before DefWindowProcA runs, because for WM_CLOSE that call destroys the
// window and re-enters this procedure with WM_DESTROY. Recording afterwards would reverse the two.
// Each destroyed window also requests a quit with code 7.
LRESULT recording_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  received.push_back({window, message, wparam, lparam});
  if (message == WM_DESTROY) PostQuitMessage(7);
  return DefWindowProcA(window, message, wparam, lparam);
}

// A visible window of the test class with its pixel format set, so it has an SDL window.
class StandInWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(init_sdl_video());
    // SDL's event queue is shared by the whole process, so events left by an earlier test would
    // otherwise show up as this test's messages.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    received.clear();
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = recording_proc;
    window_class.lpszClassName = "stand-in test";
    ASSERT_NE(RegisterClassA(&window_class), 0);
  }

  void TearDown() override {
    // Tests may have destroyed some windows themselves, and those are skipped. The windows go
    // before the class, since Win32 does not unregister a class that still has windows.
    for (HWND window : windows_)
      if (IsWindow(window)) DestroyWindow(window);
    UnregisterClassA("stand-in test", nullptr);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    MSG message;
    // Destroying the windows above made recording_proc post a quit. It is drained here so that the
    // next test does not find a stray WM_QUIT.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    switch_virtual_display(-1);
  }

  // Takes the outer size, caption frame included, and returns null if creation or the pixel format
  // fails.
  HWND open(DWORD style, int width, int height) {
    HWND window = CreateWindowExA(0, "stand-in test", "test", style | WS_VISIBLE, 0, 0, width,
                                  height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!window) return nullptr;
    // Noted before the pixel format is set, so that TearDown destroys the window even if that step
    // fails.
    windows_.push_back(window);
    PIXELFORMATDESCRIPTOR descriptor{};
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    descriptor.cColorBits = 32;
    descriptor.cDepthBits = 16;
    HDC dc = GetDC(window);
    if (!SetPixelFormat(dc, ChoosePixelFormat(dc, &descriptor), &descriptor)) return nullptr;
    return window;
  }

  std::vector<HWND> windows_;
};

// The frame takes 6 from the width and 25 from the height: 1030 x 793 leaves 1024 x 768. A popup
// has no frame and keeps its full size.
TEST_F(StandInWindowTest, CaptionFrameTakesSixByTwentyFive) {
  struct Case {
    DWORD style;
    int width, height;
    int client_width, client_height;
  };
  const Case cases[] = {
      {WS_CAPTION | WS_SYSMENU, 1030, 793, 1024, 768},
      {WS_POPUP, 800, 600, 800, 600},
  };
  for (const Case& c : cases) {
    HWND window = open(c.style, c.width, c.height);
    ASSERT_NE(window, nullptr);
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(sdl_window_of(window), &width, &height);
    EXPECT_EQ(width, c.client_width) << "style " << std::hex << c.style;
    EXPECT_EQ(height, c.client_height) << "style " << std::hex << c.style;
  }
  // 6 x 25 is exactly the frame, which leaves a client area of 0 x 0, so creation is refused.
  EXPECT_EQ(CreateWindowExA(0, "stand-in test", "", WS_CAPTION, 0, 0, 6, 25, nullptr, nullptr,
                            nullptr, nullptr),
            nullptr)
      << "a caption window with no client area";
  EXPECT_EQ(CreateWindowExA(0, "no such class", "", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                            nullptr, nullptr),
            nullptr);
}

TEST_F(StandInWindowTest, KeysAndPointerBecomeWindowMessages) {
  HWND window = open(WS_POPUP, 320, 200);
  ASSERT_NE(window, nullptr);
  struct KeyCase {
    SDL_Keycode key;
    WPARAM virtual_key;
  };
  // Letters and digits use their upper-case ASCII codes as virtual keys. The function keys are
  // consecutive, so F5 is VK_F1 + 4.
  const KeyCase keys[] = {
      {SDLK_ESCAPE, VK_ESCAPE}, {SDLK_PAUSE, VK_PAUSE}, {SDLK_PAGEUP, VK_PRIOR},
      {SDLK_PAGEDOWN, VK_NEXT}, {SDLK_HOME, VK_HOME},   {SDLK_a, 'A'},
      {SDLK_7, '7'},            {SDLK_F5, VK_F1 + 4},
  };
  for (const KeyCase& k : keys) push_key(window, k.key);
  push_key(window, SDLK_CAPSLOCK);  // no message for it
  push_key(window, SDLK_ESCAPE, false);
  push_mouse_motion(window, 300, 17, SDL_BUTTON_LMASK | SDL_BUTTON_RMASK);

  MSG message;
  // The messages must come out in the order the keys were pushed. Caps Lock was pushed after them,
  // and the next message being the key release shows that it was dropped.
  for (const KeyCase& k : keys) {
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.hwnd, window);
    EXPECT_EQ(message.message, WM_KEYDOWN);
    EXPECT_EQ(message.wParam, k.virtual_key) << SDL_GetKeyName(k.key);
    EXPECT_EQ(message.lParam & 0xFFFF, 1) << "repeat count";
  }
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_KEYUP);
  EXPECT_EQ(message.wParam, VK_ESCAPE);
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_MOUSEMOVE);
  // The pointer position is packed with y in the high word and x in the low word: 17 x 65536 + 300
  // = 1114412.
  EXPECT_EQ(message.lParam, (17 << 16) | 300);
  EXPECT_EQ(message.wParam, MK_LBUTTON | MK_RBUTTON);
  DispatchMessageA(&message);
  // Ten messages were taken from the queue but only this one was dispatched, so the procedure has
  // seen just one.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, WM_MOUSEMOVE);
  EXPECT_EQ(received[0].window, window);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(StandInWindowTest, CloseGivesCloseThenDestroyAndTheHandleGoesDead) {
  HWND window = open(WS_CAPTION, 200, 100);
  HWND other = open(WS_POPUP, 64, 64);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(other, nullptr);
  push_close(window);
  push_key(window, SDLK_HOME);  // arrives after the window is gone: dropped

  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_CLOSE);
  EXPECT_EQ(message.hwnd, window);
  DispatchMessageA(&message);  // DefWindowProcA destroys the window
  // One dispatch gives two records: WM_CLOSE itself, and the WM_DESTROY sent from within it.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].message, WM_CLOSE);
  EXPECT_EQ(received[1].message, WM_DESTROY);
  EXPECT_EQ(received[1].window, window);

  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(IsWindow(other));
  EXPECT_EQ(GetDC(window), nullptr);
  EXPECT_FALSE(DestroyWindow(window));
  // The message still names the destroyed window, so dispatching it again answers 0 and calls
  // nothing.
  EXPECT_EQ(DispatchMessageA(&message), 0);
  EXPECT_EQ(received.size(), 2u) << "a dead window's procedure is not called";

  // The Home key was queued before the close was dispatched, yet WM_QUIT comes next: the key was
  // dropped with its window. The 7 is the code recording_proc posted at WM_DESTROY.
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.hwnd, nullptr);
  EXPECT_EQ(message.wParam, 7u);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(StandInWindowTest, QuitComesAfterPendingMessagesAndFromTerminationSignals) {
  HWND window = open(WS_POPUP, 64, 64);
  ASSERT_NE(window, nullptr);
  // The quit is requested before the key is pushed, but the key must still come out first.
  PostQuitMessage(3);
  push_key(window, SDLK_PAUSE);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_KEYDOWN);
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 3u);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) << "one quit per request";

  // SDL turns SIGTERM into its quit event, which reaches the shell as WM_QUIT.
  std::raise(SIGTERM);
  // std::raise returns only after the signal handler has run, so the request is already made when
  // this call looks for it.
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_QUIT);

  // Filters are not offered: such a call takes nothing.
  push_key(window, SDLK_HOME);
  EXPECT_FALSE(PeekMessageA(&message, window, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, 0));
  // The key is still there, which shows that the two refused calls above did not consume it.
  EXPECT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(StandInWindowTest, DisplaySwitchesToAnEnumeratedModeAndBack) {
  ASSERT_TRUE(virtual_display_in_use());
  ASSERT_EQ(current_display_mode(), "1920x1080");
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  mode.dmBitsPerPel = 32;
  mode.dmPelsWidth = 1280;
  mode.dmPelsHeight = 720;

  // The size and depth exist on the virtual display, but at 60 Hz only. The refresh rate therefore
  // takes part in the match.
  mode.dmDisplayFrequency = 75;
  EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
  mode.dmDisplayFrequency = 60;
  EXPECT_EQ(ChangeDisplaySettingsA(&mode, 0), DISP_CHANGE_BADFLAGS)
      << "only the temporary switch is offered";
  // Neither refused call may have changed the mode.
  EXPECT_EQ(current_display_mode(), "1920x1080");

  EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(current_display_mode(), "1280x720");
  // A null mode returns to the desktop's own mode. Flags of 0 are accepted here, though they are
  // refused together with a mode.
  EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(current_display_mode(), "1920x1080");
}

}  // namespace
}  // namespace kiln
