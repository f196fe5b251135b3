// A private X server for GUI tests: Xvfb on a display number it picks itself (so tests
// and developers running at the same time never collide), named in DISPLAY for the
// test's lifetime, and xdotool commands run against it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "test_support.h"

extern char** environ;

namespace kiln::testing_support {

class XvfbDisplay {
 public:
  // Starts Xvfb with one screen of the given size; ok() tells whether it came up.
  explicit XvfbDisplay(const char* screen = "1280x800x24") {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return;
    std::string fd = std::to_string(pipe_fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen,
                          "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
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
