// A private X server for GUI tests: Xvfb on a display number it picks itself (so tests
// and developers running at the same time never collide), named in DISPLAY for the
// test's lifetime, and xdotool commands run against it; and starting programs that end
// with the test.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace kiln::testing_support {

// Starts argv[0] (found on PATH when it has no slash) with the environment envp (the
// test's own when null) and its standard error sent to error_file; the child is ended
// when the test process ends, even by a crash or a time limit, so nothing is left behind.
// The process id, or -1.
inline pid_t spawn_tied(const char* const* argv, char* const* envp, const char* error_file) {
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  int error = open(error_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (error >= 0) dup2(error, 2);
  char* const* environment = envp ? envp : environ;
  if (std::strchr(argv[0], '/'))
    execve(argv[0], const_cast<char* const*>(argv), environment);
  else
    execvpe(argv[0], const_cast<char* const*>(argv), environment);
  _exit(127);
}

// The same with the arguments and the whole environment given as lists of strings.
inline pid_t spawn_tied(const std::vector<std::string>& argv,
                        std::vector<std::string> environment,
                        const std::filesystem::path& error_file) {
  std::vector<const char*> args;
  for (const std::string& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  std::vector<char*> env;
  for (std::string& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  return spawn_tied(args.data(), env.data(), error_file.c_str());
}

// An X display name on this machine that no server has: no socket and no lock file, at a
// number far above those that servers started with -displayfd take (they count from 0).
inline std::string unused_x_display() {
  for (int number = 600; number < 700; number++) {
    std::string n = std::to_string(number);
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + n) &&
        !std::filesystem::exists("/tmp/.X" + n + "-lock"))
      return ":" + n;
  }
  return "";
}

class XvfbDisplay {
 public:
  // Starts Xvfb with one screen of the given size; ok() tells whether it came up.
  explicit XvfbDisplay(const char* screen = "1280x800x24") {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return;
    std::string fd = std::to_string(pipe_fds[1]);
    // No reset when the last client leaves: between two xdotool commands the server
    // would otherwise be regenerating just as the next one connects.
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen,
                          "-nolisten", "tcp", "-noreset", nullptr};
    pid_ = spawn_tied(argv, nullptr, "/dev/null");
    close(pipe_fds[1]);
    // Xvfb writes its display number once it accepts connections.
    char number[32] = {};
    ssize_t got = pid_ > 0 ? read(pipe_fds[0], number, sizeof number - 1) : -1;
    close(pipe_fds[0]);
    if (got <= 0) return;
    display_ = ":" + std::to_string(std::atoi(number));
    env_ = std::make_unique<ScopedEnv>("DISPLAY", display_.c_str());
  }
  ~XvfbDisplay() {
    env_.reset();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

  // Runs xdotool with arguments on this display; true when it succeeded.
  bool xdotool(const std::string& arguments) const {
    std::string command = "DISPLAY=" + display_ + " timeout 30 xdotool " + arguments;
    return std::system(command.c_str()) == 0;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::unique_ptr<ScopedEnv> env_;
};

}  // namespace kiln::testing_support
