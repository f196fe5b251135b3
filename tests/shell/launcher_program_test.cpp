// The kiln program and its launcher, end to end: on a private X server a person's keys
// choose 16:9, untick Fullscreen and press Run, and the show's window then opens windowed
// (or full screen when the box stays ticked) before Esc ends it; headless, KILN_DIALOG's
// answers decide whether the program goes on, and Exit or a failed answer ends it with
// code 0 before any window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/mp3_fixture.h"
#include "kiln_process.h"
#include "xvfb_support.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;
using testing_support::fresh_folder;
using testing_support::KilnProcess;
using testing_support::XvfbDisplay;

// The output of an xdotool command on the test's X server, "" when it fails.
std::string xdotool_output(const XvfbDisplay& x_server, const std::string& arguments) {
  std::string command = "DISPLAY=" + x_server.display() + " timeout 30 xdotool " + arguments;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  return pclose(pipe) == 0 ? output : "";
}

bool ended_with(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

TEST(LauncherProgramTest, KeysChooseHowTheShowRuns) {
  XvfbDisplay x_server;
  ASSERT_TRUE(x_server.ok()) << "Xvfb did not start";
  std::filesystem::path folder = testing_support::show_folder("launcher_keys");
  std::filesystem::remove(folder / "data" / testing_support::MUSIC_FILE);
  testing_support::write_file(folder / "data" / testing_support::MUSIC_FILE,
                              testing_support::make_tone_mp3(30, 220, 0.25));

  const struct {
    const char* keys;
    const char* geometry;  // of the show's window, as xdotool reports it
  } cases[] = {
      // To the aspect list, down to 16:9, to Fullscreen and untick it, then Run: a window
      // with a caption, its client area the display's only mode, and on the screen whole
      // where no window manager frames it.
      {"Tab Down Down Tab space Return", "X=0\nY=0\nWIDTH=1280\nHEIGHT=800\nSCREEN=0\n"},
      // Run at once: full screen.
      {"Return", "X=0\nY=0\nWIDTH=1280\nHEIGHT=800\nSCREEN=0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // On the X server, with nobody's answers; the show's windows carry a class of their
    // own, so that they are told apart from the launcher's (both belong to kiln, and
    // SDL's titles are not always readable by xdotool).
    KilnProcess kiln(folder, {},
                     {"DISPLAY=" + x_server.display(), "SDL_VIDEODRIVER=x11", "KILN_DIALOG",
                      "SDL_VIDEO_X11_WMCLASS=kiln-show"});
    ASSERT_TRUE(kiln.started());

    // The launcher comes first, before any window of the show.
    std::string dialog =
        xdotool_output(x_server, "search --sync --onlyvisible --name '^Korvatrix$'");
    ASSERT_NE(dialog, "") << "no launcher; kiln said: " << kiln.error_text();
    EXPECT_EQ(xdotool_output(x_server, "search --onlyvisible --class '^kiln-show$'"), "");
    ASSERT_TRUE(x_server.xdotool("windowfocus --sync " + dialog.substr(0, dialog.find('\n'))));
    ASSERT_TRUE(x_server.xdotool(std::string("key --delay 80 ") + c.keys));

    // The show's window. The start-up's first window is replaced by the final one: a
    // window found may be gone when it is asked about, and for a moment both may be
    // shown (a full-screen first window stays until the final one has taken its place),
    // so it is looked for again until exactly one is there.
    std::string geometry;
    auto one_window = [](const std::string& found) {
      std::size_t first = found.find("WINDOW=");
      return first != std::string::npos && found.find("WINDOW=", first + 1) == std::string::npos;
    };
    for (int attempt = 0; attempt < 50 && !one_window(geometry) && !kiln.wait_for_exit(0ms);
         attempt++) {
      if (attempt) std::this_thread::sleep_for(100ms);
      geometry = xdotool_output(
          x_server,
          "search --sync --onlyvisible --class '^kiln-show$' getwindowgeometry --shell %@");
    }
    ASSERT_NE(geometry.find("X="), std::string::npos) << "kiln said: " << kiln.error_text();
    EXPECT_EQ(geometry.substr(geometry.find("X=")), c.geometry);

    // Esc in the show's window ends the show in order. The keys go where the pointer is,
    // now that the launcher, which had the focus, has gone; Esc is pressed again until
    // it is heard, since one that reaches the start-up's first window is lost with it.
    std::optional<int> status;
    for (int attempt = 0; attempt < 60 && !status; attempt++) {
      ASSERT_TRUE(x_server.xdotool("mousemove 640 400 key Escape"));
      status = kiln.wait_for_exit(1s);
    }
    ASSERT_TRUE(status) << "kiln did not end after Esc";
    EXPECT_TRUE(ended_with(status, 0));
    EXPECT_EQ(kiln.error_text(), "");
  }
}

// Ctrl+C in the terminal, or SIGTERM, while the launcher waits for a person: the program
// ends at once with code 0, as Exit does, before any window of the show.
TEST(LauncherProgramTest, TerminationSignalsEndTheLauncher) {
  XvfbDisplay x_server;
  ASSERT_TRUE(x_server.ok()) << "Xvfb did not start";
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    // No data/ folder: a show that went on past the launcher would stop at its music.
    KilnProcess kiln(fresh_folder("launcher_signal"), {},
                     {"DISPLAY=" + x_server.display(), "SDL_VIDEODRIVER=x11", "KILN_DIALOG"});
    ASSERT_TRUE(kiln.started());
    ASSERT_NE(xdotool_output(x_server, "search --sync --onlyvisible --name '^Korvatrix$'"), "")
        << "no launcher; kiln said: " << kiln.error_text();

    kiln.signal(signal);
    // Ten seconds only tell an ended program from one that waits for a click for ever.
    auto status = kiln.wait_for_exit(10s);
    ASSERT_TRUE(status) << "the launcher stayed open";
    EXPECT_TRUE(ended_with(status, 0));
    EXPECT_EQ(kiln.error_text(), "");
  }
}

// An X server whose only mode is beyond the launcher's sizes ends a windowed show too,
// with the show's message and a line that names the mode and the ways out.
TEST(LauncherProgramTest, ADisplayWithNoModeInRangeSaysWhichModesItHas) {
  for (const char* size : {"1280x1024", "1920x1080"}) {
    SCOPED_TRACE(size);
    XvfbDisplay x_server((std::string(size) + "x24").c_str());
    ASSERT_TRUE(x_server.ok()) << "Xvfb did not start";
    KilnProcess kiln(fresh_folder("launcher_no_mode"), {},
                     {"DISPLAY=" + x_server.display(), "SDL_VIDEODRIVER=x11",
                      "KILN_DIALOG=uncheck:1003;press:1001"});
    ASSERT_TRUE(kiln.started());
    auto status = kiln.wait_for_exit(60s);
    EXPECT_TRUE(ended_with(status, 1));
    std::string mode = size;
    mode.replace(mode.find('x'), 1, " x ");
    EXPECT_EQ(kiln.error_text(),
              "KILN: error: Could not find any suitable display modes\nThe display \"screen\" "
              "has one mode: " +
                  mode +
                  ", 32 bpp 0 Hz. The launcher lists widths of 640 to 1280 and heights of 360 to "
                  "800 pixels at 32 bits per pixel or more, windowed too (the window takes the "
                  "mode's size). FUCK_KILN=1 lists modes of every size, KILN_VIDEO_SIZE=" +
                  size + " lists that size, or give the display a mode in that range.\n");
  }
}

TEST(LauncherProgramTest, HeadlessAnswersDecideWhetherTheShowStarts) {
  const struct {
    const char* answers;  // null: KILN_DIALOG unset
    const char* said;     // the start of what kiln writes to standard error
    int code;             // 0 for Exit, 1 for a launcher that could not be answered
  } cases[] = {
      {"press:1002", "", 0},
      {nullptr, "KILN: error: No display to show the dialog \"Korvatrix\" on. Set KILN_DIALOG", 1},
      {"uncheck:1003;find:1005:1281 x 720;press:1001",
       "KILN: error: KILN_DIALOG: action 2 \"find:1005:1281 x 720\" failed: no item of list box "
       "1005 contains \"1281 x 720\"; its items: \"Virtual display: 640 x 360, 32 bpp 60 Hz\"", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers ? c.answers : "(unset)");
    // No data/ folder: a show that went on past the launcher would stop at its first picture.
    KilnProcess kiln(fresh_folder("launcher_headless"), {},
                     {c.answers ? std::string("KILN_DIALOG=") + c.answers : "KILN_DIALOG"});
    ASSERT_TRUE(kiln.started());
    auto status = kiln.wait_for_exit(60s);
    ASSERT_TRUE(status) << "kiln did not end";
    EXPECT_TRUE(ended_with(status, c.code));
    std::string said = kiln.error_text();
    EXPECT_EQ(said.substr(0, std::string(c.said).size()), c.said);
    if (!*c.said) {
      EXPECT_EQ(said, "");
    }
  }
}

}  // namespace
}  // namespace kiln
