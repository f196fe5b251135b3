// The kiln program on a real X server that switches modes (Xorg with the dummy video
// driver, tests/xorg_support.h): the launcher lists the server's modes, full screen
// switches to exactly the chosen one and covers it with the letterboxed picture and no
// cursor, and however the show ends (in order, by a fatal error, by a fatal signal or a
// kill) the desktop is back at its mode within two seconds, switched back once, with no
// process of the show's left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kiln_process.h"
#include "xorg_support.h"

// After GoogleTest, whose names the X headers' macros (None) would clash with.
#include <X11/Xatom.h>

namespace kiln {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::children_of;
using testing_support::DESKTOP_MODE;
using testing_support::ending;
using testing_support::KilnProcess;
using testing_support::XorgClient;
using testing_support::XorgServer;

// The show's windows carry a class of their own, to be told from anything else.
const char* const SHOW_CLASS = "kiln-show";

// kiln on the test server, answered by answers, its sound written to folder/sound.raw:
// the file appears when the music starts, the moment the show proper begins.
std::vector<std::string> on_server(const XorgServer& server, const fs::path& folder,
                                   const std::string& answers) {
  return {"DISPLAY=" + server.display(),
          "SDL_VIDEODRIVER=x11",
          std::string("SDL_VIDEO_X11_WMCLASS=") + SHOW_CLASS,
          "SDL_AUDIODRIVER=disk",
          "SDL_DISKAUDIOFILE=" + (folder / "sound.raw").string(),
          "KILN_DIALOG=" + answers};
}

// Waits until the show's music plays; false when kiln ended first or it took too long.
bool wait_for_music(KilnProcess& kiln, const fs::path& folder) {
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!fs::exists(folder / "sound.raw")) {
    if (kiln.wait_for_exit(0ms) || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// What kiln wrote to standard error, without the two lines of SDL's disk output that say
// where the sound goes.
std::string said_by(const KilnProcess& kiln) {
  std::istringstream text(kiln.error_text());
  std::string line, said;
  while (std::getline(text, line))
    if (line.rfind("CRITICAL: You are using the SDL disk i/o audio driver!", 0) != 0 &&
        line.rfind("CRITICAL:  Writing to file [", 0) != 0)
      said += line + "\n";
  return said;
}

class FullScreenProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.ok()) GTEST_SKIP() << server_.why_not();
  }
  XorgServer server_;
};

// The launcher lists every mode of the server within the show's sizes, once for each of its
// refresh rates, and nothing else.
TEST_F(FullScreenProgramTest, LauncherListsTheServersModesWithinItsSizes) {
  std::vector<std::string> expected;
  for (const auto& mode : testing_support::XORG_MODES)
    if (mode.width >= 640 && mode.width <= 1280 && mode.height >= 360 && mode.height <= 800)
      expected.push_back("\"DUMMY0: " + std::to_string(mode.width) + " x " +
                         std::to_string(mode.height) + ", 32 bpp " + std::to_string(mode.refresh) +
                         " Hz\"");
  fs::path folder = testing_support::fresh_folder("full_screen_modes");
  // An answer that finds no item makes the launcher name all of them, and end the program
  // as a launcher that could not be answered.
  KilnProcess kiln(folder, {}, on_server(server_, folder, "find:1005:no such mode"));
  ASSERT_TRUE(kiln.started());
  auto status = kiln.wait_for_exit(60s);
  ASSERT_EQ(ending(status), "exit code 1");
  std::string said = kiln.error_text();
  std::size_t items = said.find("its items: ");
  ASSERT_NE(items, std::string::npos) << said;
  std::vector<std::string> listed;
  std::string rest = said.substr(items + 11);
  rest = rest.substr(0, rest.find('\n'));
  for (std::size_t start = 0; start < rest.size();) {
    std::size_t end = rest.find("\", \"", start);
    end = end == std::string::npos ? rest.size() : end + 1;
    listed.push_back(rest.substr(start, end - start));
    start = end + 2;
  }
  std::sort(expected.begin(), expected.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);
}

// Full screen at 1024 x 768 and 75 Hz, laid out for 4:3: the server switches to exactly that
// mode (another mode has the same size at 60 Hz), the show's window covers the screen
// without a cursor, and the intro's 16:9 picture fills the middle three quarters of the
// height, with black bars above and below.
TEST_F(FullScreenProgramTest, RunSwitchesToExactlyTheChosenModeAndCoversTheScreen) {
  XorgClient client(server_.display());
  ASSERT_TRUE(client.ok());
  // The desktop's own cursor shows, so a hidden one later is the show's doing.
  ASSERT_TRUE(client.cursor_visible_at(960, 540));

  fs::path folder = testing_support::show_folder("full_screen_run");
  KilnProcess kiln(folder, {},
                   on_server(server_, folder, "find:1005:1024 x 768, 32 bpp 75 Hz;"
                                              "select:1006:0;press:1001"));
  ASSERT_TRUE(kiln.started());
  // The cursor goes with the first sight of the show's window, before the loading screen.
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!client.window_of_class(SHOW_CLASS) && std::chrono::steady_clock::now() < deadline &&
         !kiln.wait_for_exit(0ms))
    std::this_thread::sleep_for(20ms);
  ASSERT_NE(client.window_of_class(SHOW_CLASS), 0u) << "kiln said: " << said_by(kiln);
  EXPECT_FALSE(client.cursor_visible_at(512, 384)) << "while the show loads";
  ASSERT_TRUE(wait_for_music(kiln, folder)) << "kiln said: " << said_by(kiln);

  EXPECT_EQ(client.current_mode(), "1024x768_75");
  EXPECT_EQ(client.screen_size(), "1024x768");
  Window window = client.window_of_class(SHOW_CLASS);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(client.geometry(window), "0,0 1024x768");
  EXPECT_FALSE(client.cursor_visible_at(512, 384)) << "while the show runs";

  // The first picture fades in from black as the music starts.
  const int width = 1024, height = 768, bar = 96;
  auto lit = [&](const std::vector<std::uint32_t>& pixels, int y) {
    int count = 0;
    for (int x = 0; x < width; x++) count += pixels[static_cast<std::size_t>(y) * width + x] != 0;
    return count;
  };
  bool picture_seen = false;
  deadline = std::chrono::steady_clock::now() + 20s;
  while (!picture_seen && std::chrono::steady_clock::now() < deadline) {
    std::vector<std::uint32_t> pixels = client.screenshot(width, height);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width) * height);
    int bar_pixels_lit = 0, picture_pixels_lit = 0;
    for (int y = 0; y < height; y++) {
      if (y < bar || y >= height - bar)
        bar_pixels_lit += lit(pixels, y);
      else
        picture_pixels_lit += lit(pixels, y);
    }
    ASSERT_EQ(bar_pixels_lit, 0) << "the bars above and below the picture are not black";
    picture_seen = picture_pixels_lit > width * (height - 2 * bar) / 2 && lit(pixels, bar) > 0 &&
                   lit(pixels, height - bar - 1) > 0;
    if (!picture_seen) std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(picture_seen) << "the intro's picture did not fill the rows between the bars";

  kiln.terminate();
  EXPECT_EQ(ending(kiln.wait_for_exit(60s)), "exit code 0");
}

// A window manager tells windows of one title apart by numbering the newer ("KILN <2>").
// The start-up's full-screen window stays under the final one until that one has taken the
// mode over, and must not carry the final one's title meanwhile. Watched in the X server's
// own order of events: as each window of the show is mapped, no other mapped window has
// its name.
TEST_F(FullScreenProgramTest, NoTwoWindowsOfTheShowShareATitle) {
  Display* x = XOpenDisplay(server_.display().c_str());
  ASSERT_NE(x, nullptr);
  // Windows come and go faster than they can be asked about: a gone one is simply left.
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
  XSync(x, False);
  struct Seen {
    std::string name;
    bool mapped = false;
  };
  std::map<Window, Seen> windows;
  auto name_of = [&](Window window) {
    char* name = nullptr;
    std::string text;
    if (XFetchName(x, window, &name) && name) text = name;
    if (name) XFree(name);
    return text;
  };
  std::vector<std::string> maps, shared;

  fs::path folder = testing_support::show_folder("full_screen_titles");
  KilnProcess kiln(folder, {}, on_server(server_, folder, "find:1005:640 x 360;press:1001"));
  ASSERT_TRUE(kiln.started());
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!fs::exists(folder / "sound.raw") && !kiln.wait_for_exit(0ms) &&
         std::chrono::steady_clock::now() < deadline) {
    while (XPending(x)) {
      XEvent event;
      XNextEvent(x, &event);
      if (event.type == CreateNotify) {
        Window window = event.xcreatewindow.window;
        XSelectInput(x, window, PropertyChangeMask);
        windows[window].name = name_of(window);
      } else if (event.type == PropertyNotify && event.xproperty.atom == XA_WM_NAME) {
        windows[event.xproperty.window].name = name_of(event.xproperty.window);
      } else if (event.type == MapNotify) {
        Seen& mapped = windows[event.xmap.window];
        mapped.mapped = true;
        maps.push_back(mapped.name);
        for (const auto& [window, other] : windows)
          if (window != event.xmap.window && other.mapped && other.name == mapped.name)
            shared.push_back(mapped.name);
      } else if (event.type == UnmapNotify) {
        windows[event.xunmap.window].mapped = false;
      } else if (event.type == DestroyNotify) {
        windows.erase(event.xdestroywindow.window);
      }
    }
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(fs::exists(folder / "sound.raw")) << "kiln said: " << said_by(kiln);
  kiln.terminate();
  EXPECT_EQ(ending(kiln.wait_for_exit(60s)), "exit code 0");
  XSetErrorHandler(previous);
  XCloseDisplay(x);
  EXPECT_EQ(maps, (std::vector<std::string>{"KILN", "KILN"}))
      << "the start-up's window, then the final one";
  EXPECT_EQ(shared, std::vector<std::string>{}) << "titles shown twice at once";
}

// However the show ends, the desktop is back at its mode within two seconds, switched back
// exactly once, and no process of the show's (its display watcher included) is left, not
// even one waiting to be reaped. A windowed run never touches the mode and starts no
// watcher.
TEST_F(FullScreenProgramTest, EveryEndingGivesTheDesktopBackOnce) {
  // Whatever the show leaves behind when it dies becomes this process's child, so that it
  // can be seen, and reaped, here.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // No core files from the crashes this test makes.
  rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  std::vector<pid_t> ours = children_of(getpid());

  const int ESCAPE = -1;
  const struct {
    const char* name;
    bool full_screen;
    int ending;             // a signal sent once the music plays, ESCAPE, or 0 for none
    const char* missing;    // a picture taken away from data/, or null
    const char* expected;   // how kiln ends
    const char* said;       // all it writes to standard error
  } cases[] = {
      {"Esc", true, ESCAPE, nullptr, "exit code 0", ""},
      {"Ctrl+C", true, SIGINT, nullptr, "exit code 0", ""},
      {"SIGTERM", true, SIGTERM, nullptr, "exit code 0", ""},
      {"a fatal error", true, 0, "raita.jpg", "exit code 1",
       "KILN: error: error opening file: data/raita.jpg: No such file or directory\n"},
      {"SIGSEGV", true, SIGSEGV, nullptr, "killed by SEGV", ""},
      {"SIGKILL", true, SIGKILL, nullptr, "killed by KILL", ""},
      {"windowed, Esc", false, ESCAPE, nullptr, "exit code 0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path folder = testing_support::show_folder("full_screen_ending");
    if (c.missing) fs::remove(folder / "data" / c.missing);
    XorgClient client(server_.display());
    ASSERT_TRUE(client.ok());
    const std::string mode = "640x360_60";
    KilnProcess kiln(folder, {},
                     on_server(server_, folder,
                               std::string(c.full_screen ? "" : "uncheck:1003;") +
                                   "find:1005:640 x 360, 32 bpp 60 Hz;press:1001"));
    ASSERT_TRUE(kiln.started());

    if (c.ending != 0) {
      ASSERT_TRUE(wait_for_music(kiln, folder)) << "kiln said: " << said_by(kiln);
      EXPECT_EQ(client.current_mode(), c.full_screen ? mode : DESKTOP_MODE);
      // Only a full-screen show has a watcher at its side.
      EXPECT_EQ(children_of(kiln.pid()).size(), c.full_screen ? 1u : 0u);
    }
    if (c.ending > 0) kiln.signal(c.ending);
    std::optional<int> status;
    for (int attempt = 0; attempt < 60 && !status; attempt++) {
      // Keys go where the pointer is; Esc is pressed until it is heard.
      if (c.ending == ESCAPE) {
        ASSERT_TRUE(server_.xdotool("mousemove 320 180 key Escape"));
      }
      status = kiln.wait_for_exit(1s);
    }
    EXPECT_EQ(ending(status), c.expected);
    EXPECT_EQ(said_by(kiln), c.said);

    EXPECT_TRUE(client.wait_for_mode(DESKTOP_MODE, 2s)) << "the screen shows "
                                                        << client.current_mode();
    EXPECT_EQ(client.screen_size(), "1920x1080");
    std::vector<std::string> expected_switches;
    if (c.full_screen) expected_switches = {mode, DESKTOP_MODE};
    EXPECT_EQ(client.modes_switched_to(), expected_switches);

    // A watcher left by a death is this process's child now: it must end within the same
    // two seconds (and is reaped here); one that the show itself waited for is gone already.
    auto deadline = std::chrono::steady_clock::now() + 2s;
    std::vector<pid_t> left;
    do {
      while (waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      left = children_of(getpid());
      std::erase_if(left, [&](pid_t pid) {
        return std::find(ours.begin(), ours.end(), pid) != ours.end();
      });
    } while (!left.empty() && std::chrono::steady_clock::now() < deadline &&
             (std::this_thread::sleep_for(20ms), true));
    EXPECT_TRUE(left.empty()) << left.size() << " process(es) of the show left behind";
  }
}

}  // namespace
}  // namespace kiln
