// The launcher as a real GTK window on a private X server, driven by xdotool as a person
// at the keyboard would drive it: the focus starts on the mode list, Tab and Shift+Tab
// walk the tab stops in template order, arrows move list selections, Space clicks the
// focused box or button, Esc does nothing and Return presses Run. And the same display
// left alone when KILN_DIALOG answers instead.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/win32_dialog.h"
#include "platform/win32_display.h"
#include "shell/launcher.h"
#include "test_support.h"
#include "xvfb_support.h"

namespace kiln {
namespace {

using testing_support::ScopedEnv;
using testing_support::XvfbDisplay;

// Ends the test run if the dialog never closes (keys that went astray would otherwise
// leave it waiting for a person); not a measure of speed.
class HangGuard {
 public:
  explicit HangGuard(const char* what)
      : thread_([this, what] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_changed_.wait_for(lock, std::chrono::seconds(90), [this] { return done_; })) {
            std::fprintf(stderr, "%s: the dialog is still open; giving up\n", what);
            _exit(1);
          }
        }) {}
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

TEST(DialogOnScreenTest, KeyboardWorksTheLauncherAsANativeDialog) {
  XvfbDisplay x_server;
  ASSERT_TRUE(x_server.ok()) << "Xvfb did not start";
  ScopedEnv no_answers("KILN_DIALOG", nullptr);
  ASSERT_TRUE(init_sdl_video());
  const VirtualDisplayMode modes[] = {{800, 600, 32, 60}, {1024, 768, 32, 60}, {1280, 720, 32, 60}};
  set_virtual_display(modes, 3, 0);

  const struct {
    const char* keys;
    INT_PTR result;
    int fullscreen, loop_music, antialias, mode;
    float aspect;
  } cases[] = {
      // To the aspect list, down to 16:9, to Fullscreen and untick it; Esc is ignored.
      {"Tab Down Down Tab space Escape Return", IDOK, 0, 0, 0, 0, 1.7777778f},
      // The focus starts on the mode list.
      {"Down Down Up Return", IDOK, 1, 0, 0, 1, 1.3333334f},
      // Backwards from the mode list: Exit (Run is no tab stop), then Anti-alias.
      {"shift+Tab shift+Tab space Return", IDOK, 1, 0, 1, 0, 1.3333334f},
      // Through Loop to Exit, which Space presses.
      {"Tab Tab Tab space Tab Tab space", 0, -5, -5, -5, -5, -5.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    fullscreen = loop_music = antialias = display_mode_index = -5;
    screen_aspect = -5.0f;
    bool typed = false;
    std::thread person([&] {
      // The keys go to the window with the input focus, as a person's typing does.
      typed = x_server.xdotool("search --sync --onlyvisible --name '^Korvatrix$' "
                               "windowfocus --sync %1") &&
              x_server.xdotool(std::string("key --delay 80 ") + c.keys);
    });
    INT_PTR result;
    {
      HangGuard guard(c.keys);
      result = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(LAUNCHER_DIALOG), nullptr,
                               launcher_dialog_proc, 0);
    }
    person.join();
    EXPECT_TRUE(typed);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(fullscreen, c.fullscreen);
    EXPECT_EQ(loop_music, c.loop_music);
    EXPECT_EQ(antialias, c.antialias);
    EXPECT_EQ(display_mode_index, c.mode);
    EXPECT_EQ(screen_aspect, c.aspect);
  }
  set_virtual_display(nullptr, 0, 0);
}

// With KILN_DIALOG set the run is unattended even on a display: the launcher is answered
// without a window, and a message box only writes, instead of waiting for a click; either
// would otherwise wait here until the guard gives up.
TEST(DialogOnScreenTest, UnattendedRunOpensNothingOnTheDisplay) {
  XvfbDisplay x_server;
  ASSERT_TRUE(x_server.ok()) << "Xvfb did not start";
  ScopedEnv answers("KILN_DIALOG", "uncheck:1003;select:1006:1;press:1001");
  ASSERT_TRUE(init_sdl_video());
  HangGuard guard("unattended run");

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(nullptr, "RegisterClass failed", "KILN", MB_ICONWARNING), IDOK);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "KILN: warning: RegisterClass failed\n");

  fullscreen = -5;
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(LAUNCHER_DIALOG), nullptr,
                            launcher_dialog_proc, 0),
            IDOK);
  EXPECT_EQ(fullscreen, 0);
  EXPECT_EQ(screen_aspect, 1.6f);
}

}  // namespace
}  // namespace kiln
