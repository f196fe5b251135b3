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
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "xvfb_support.h"

namespace kiln {
namespace {

using testing_support::XvfbDisplay;

// kiln started with the test's environment minus the variables that choose a display,
// drivers, answers or the override, plus extra; its standard error goes to a file.
class KilnProcess {
 public:
  explicit KilnProcess(const std::vector<std::string>& extra) {
    std::vector<std::string> variables = extra;
    for (char** variable = environ; *variable; variable++) {
      std::string entry = *variable;
      std::string name = entry.substr(0, entry.find('='));
      if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "SDL_VIDEODRIVER" &&
          name != "SDL_AUDIODRIVER" && name != "FUCK_KILN" && name != "KILN_DIALOG")
        variables.push_back(entry);
    }
    std::vector<char*> environment;
    for (std::string& entry : variables) environment.push_back(entry.data());
    environment.push_back(nullptr);
    const char* argv[] = {KILN_PROGRAM, nullptr};
    pid_ = testing_support::spawn_tied(argv, environment.data(), error_file_.c_str());
  }
  ~KilnProcess() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::remove(error_file_.c_str());
  }
  KilnProcess(const KilnProcess&) = delete;
  KilnProcess& operator=(const KilnProcess&) = delete;

  bool started() const { return pid_ > 0; }
  bool running() {
    if (pid_ > 0 && !ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return pid_ > 0 && !ended_;
  }

  // Waits for the end, at most seconds (a hang is cut short rather than left to the test's
  // own time limit); true when it ended.
  bool wait(int seconds) {
    for (int i = 0; i < seconds * 10 && !ended_; i++) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_)
        ended_ = true;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ended_;
  }
  // The exit code after a normal end, -1 otherwise.
  int exit_code() const { return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

  std::string said() const {
    std::ifstream file(error_file_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  // One file per test process, as tests run side by side in the same folder.
  std::string error_file_ = "kiln_stderr_" + std::to_string(getpid()) + ".txt";
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

// The output of an xdotool command on display, "" when it fails.
std::string xdotool_output(const XvfbDisplay& x_server, const std::string& arguments) {
  std::string command = "DISPLAY=" + x_server.display() + " timeout 30 xdotool " + arguments;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  return pclose(pipe) == 0 ? output : "";
}

TEST(LauncherProgramTest, KeysChooseHowTheShowRuns) {
  XvfbDisplay x_server;
  ASSERT_TRUE(x_server.ok()) << "Xvfb did not start";
  const struct {
    const char* keys;
    const char* geometry;  // of the show's window, as xdotool reports it
  } cases[] = {
      // To the aspect list, down to 16:9, to Fullscreen and untick it, then Run: a window
      // with a caption, its client area the display's only mode.
      {"Tab Down Down Tab space Return", "X=3\nY=22\nWIDTH=1280\nHEIGHT=800\nSCREEN=0\n"},
      // Run at once: full screen.
      {"Return", "X=0\nY=0\nWIDTH=1280\nHEIGHT=800\nSCREEN=0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // The show's windows carry a class of their own, so that they are told apart from the
    // launcher's (both belong to kiln, and SDL's titles are not always readable by xdotool).
    KilnProcess kiln({"DISPLAY=" + x_server.display(), "SDL_AUDIODRIVER=dummy",
                      "SDL_VIDEO_X11_WMCLASS=kiln-show"});
    ASSERT_TRUE(kiln.started());

    // The launcher comes first, before any window of the show.
    std::string dialog =
        xdotool_output(x_server, "search --sync --onlyvisible --name '^Korvatrix$'");
    ASSERT_NE(dialog, "") << "no launcher; kiln said: " << kiln.said();
    EXPECT_EQ(xdotool_output(x_server, "search --onlyvisible --class '^kiln-show$'"), "");
    ASSERT_TRUE(x_server.xdotool("windowfocus --sync " + dialog.substr(0, dialog.find('\n'))));
    ASSERT_TRUE(x_server.xdotool(std::string("key --delay 80 ") + c.keys));

    // The show's window (the start-up's first window is replaced by the final one, so a
    // window found may be gone when it is asked about; then it is looked for again).
    std::string geometry;
    for (int attempt = 0; attempt < 3 && geometry.empty() && kiln.running(); attempt++)
      geometry = xdotool_output(
          x_server,
          "search --sync --onlyvisible --class '^kiln-show$' getwindowgeometry --shell %@");
    ASSERT_NE(geometry.find("X="), std::string::npos) << "kiln said: " << kiln.said();
    EXPECT_EQ(geometry.substr(geometry.find("X=")), c.geometry);

    // Esc in the show's window ends the show in order. The keys go where the pointer is,
    // now that the launcher, which had the focus, has gone; Esc is pressed again until
    // it is heard, since one that reaches the start-up's first window is lost with it.
    EXPECT_TRUE(kiln.running()) << "kiln said: " << kiln.said();
    bool ended = false;
    for (int attempt = 0; attempt < 60 && !ended; attempt++) {
      ASSERT_TRUE(x_server.xdotool("mousemove 640 400 key Escape"));
      ended = kiln.wait(1);
    }
    ASSERT_TRUE(ended) << "kiln did not end after Esc";
    EXPECT_EQ(kiln.exit_code(), 0);
    EXPECT_EQ(kiln.said(), "");
  }
}

TEST(LauncherProgramTest, HeadlessAnswersDecideWhetherTheShowStarts) {
  const struct {
    const char* answers;  // null: KILN_DIALOG unset
    const char* said;     // the start of what kiln writes to standard error
  } cases[] = {
      {"press:1002", ""},
      {nullptr, "KILN: error: No display to show the dialog \"Korvatrix\" on. Set KILN_DIALOG"},
      {"uncheck:1003;find:1005:1281 x 720;press:1001",
       "KILN: error: KILN_DIALOG: action 2 \"find:1005:1281 x 720\" failed: no item of list box "
       "1005 contains \"1281 x 720\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers ? c.answers : "(unset)");
    std::vector<std::string> extra = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
    if (c.answers) extra.push_back(std::string("KILN_DIALOG=") + c.answers);
    KilnProcess kiln(extra);
    ASSERT_TRUE(kiln.started());
    // It ends by itself.
    ASSERT_TRUE(kiln.wait(60)) << "kiln went on past the launcher";
    EXPECT_EQ(kiln.exit_code(), 0);
    std::string said = kiln.said();
    EXPECT_EQ(said.substr(0, std::string(c.said).size()), c.said);
    if (!*c.said) {
      EXPECT_EQ(said, "");
    }
  }
}

}  // namespace
}  // namespace kiln
