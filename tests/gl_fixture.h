// A fixture for tests that open the show's windows on the real off-screen GL (Mesa through
// SDL's off-screen driver), plus helpers that inject SDL events and record what a window
// procedure receives.
//
// Every test starts windowed, without anti-aliasing, in the virtual display's current mode,
// with the current context's driver answering the extension loaders; it ends with every
// window destroyed, both window classes unregistered (so the next test can register them
// again), the display back in its mode and no quit message left in the queue.
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "gfx/extensions.h"
#include "platform/wgl.h"
#include "platform/win32_display.h"
#include "platform/win32_window.h"
#include "shell/entry.h"
#include "shell/gl_window.h"
#include "shell/launcher.h"

namespace kiln::testing_support {

// One message as a window procedure saw it.
struct SeenMessage {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

// What recording_window_proc has seen since the fixture started.
inline std::vector<SeenMessage> seen_messages;

// Records the message, then hands it to the show's own window procedure.
inline LRESULT recording_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  seen_messages.push_back({window, message, wparam, lparam});
  return window_proc(window, message, wparam, lparam);
}

// Takes every message out of the queue; true when a WM_QUIT was among them.
inline bool drain_messages() {
  bool quit = false;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) quit = true;
    DispatchMessageA(&message);
  }
  return quit;
}

inline Uint32 sdl_id_of(HWND window) { return SDL_GetWindowID(sdl_window_of(window)); }

inline void push_key(HWND window, SDL_Keycode key, bool down = true) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.windowID = sdl_id_of(window);
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.sym = key;
  event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

inline void push_mouse_motion(HWND window, int x, int y, Uint32 buttons = 0) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.windowID = sdl_id_of(window);
  event.motion.x = x;
  event.motion.y = y;
  event.motion.state = buttons;
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

inline void push_close(HWND window) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  event.window.windowID = sdl_id_of(window);
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

// The current mode of the display as "WIDTHxHEIGHT".
inline std::string current_display_mode() {
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode)) return "none";
  return std::to_string(mode.dmPelsWidth) + "x" + std::to_string(mode.dmPelsHeight);
}

// Destroys the final window and the start-up window with their contexts and unregisters
// both window classes, so that the next first window can be made.
inline void destroy_show_windows() {
  destroy_gl_window();
  if (first_context) wglDeleteContext(first_context);
  if (first_window) DestroyWindow(first_window);
  first_context = nullptr;
  first_dc = nullptr;
  first_window = nullptr;
  UnregisterClassA("KILN", nullptr);
  UnregisterClassA("KILN (FSAA)", nullptr);
}

class GLWindowTest : public ::testing::Test {
 protected:
  // The off-screen virtual display's modes used by the tests.
  static constexpr int MODE_1280_720 = 6;
  static constexpr int MODE_1920_1080 = 10;

  void SetUp() override {
    ASSERT_TRUE(init_sdl_video());
    ASSERT_TRUE(virtual_display_in_use()) << "the GL tests run on the off-screen driver";
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    fullscreen = 0;
    antialias = 0;
    display_mode_index = -1;
    quit_requests = 0;
    recreating_window = 0;
    extension_driver = CURRENT_CONTEXT_DRIVER;
    seen_messages.clear();
  }

  void TearDown() override {
    destroy_show_windows();
    ChangeDisplaySettingsA(nullptr, 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    drain_messages();
    extension_driver = CURRENT_CONTEXT_DRIVER;
    fullscreen = 0;
    antialias = 0;
    display_mode_index = -1;
    quit_requests = 0;
  }
};

}  // namespace kiln::testing_support
