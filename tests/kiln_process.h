// Runs the real kiln program for end-to-end tests: headless (off-screen video, dummy
// audio, no desktop display, no developer override, the launcher answered with Run)
// unless the test says otherwise, in a working folder of the test's choosing, with its
// standard error kept in a file there. The build's kiln unless the test names another
// (an installed one).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace kiln::testing_support {

class KilnProcess {
 public:
  // Starts kiln with arguments in folder; extra holds NAME=VALUE entries added to (or
  // replacing) the headless environment, and bare NAMEs taken out of it. Its standard input
  // is the test's, or the file given.
  KilnProcess(const std::filesystem::path& folder, std::vector<std::string> arguments = {},
              std::vector<std::string> extra = {}, std::string program = KILN_PROGRAM,
              const std::filesystem::path& input = {})
      : error_file_(folder / "kiln_stderr.txt") {
    auto overridden = [&](const std::string& name) {
      for (const std::string& entry : extra)
        if (entry == name || entry.compare(0, name.size() + 1, name + "=") == 0) return true;
      return false;
    };
    std::vector<std::string> variables;
    for (const char* entry :
         {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "KILN_DIALOG=press:1001"}) {
      std::string text = entry;
      if (!overridden(text.substr(0, text.find('=')))) variables.push_back(text);
    }
    for (char** variable = environ; *variable; variable++) {
      std::string entry = *variable;
      std::string name = entry.substr(0, entry.find('='));
      if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "SDL_VIDEODRIVER" &&
          name != "SDL_AUDIODRIVER" && name != "FUCK_KILN" && name != "KILN_DIALOG" &&
          !overridden(name))
        variables.push_back(entry);
    }
    for (const std::string& entry : extra)
      if (entry.find('=') != std::string::npos) variables.push_back(entry);

    std::vector<char*> environment;
    for (std::string& entry : variables) environment.push_back(entry.data());
    environment.push_back(nullptr);
    std::vector<std::string> argument_text = {program};
    argument_text.insert(argument_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argument_text) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 2, error_file_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!input.empty())
      posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    started_ = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(),
                           environment.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~KilnProcess() {
    if (started_ && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return started_; }
  pid_t pid() const { return pid_; }

  // The exit status once kiln has ended, waiting at most timeout; nothing if it still runs.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return status_;
  }

  // Asks kiln to end, as a window manager would; signal(SIGINT) is a terminal's Ctrl+C.
  void terminate() { signal(SIGTERM); }
  void signal(int number) { kill(pid_, number); }

  // What kiln wrote to standard error so far.
  std::string error_text() const { return read_text(error_file_); }

 private:
  std::filesystem::path error_file_;
  pid_t pid_ = 0;
  bool started_ = false;
  std::optional<int> status_;
};

// The running children of parent, by process id.
inline std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...", where the name may hold blanks and brackets.
    std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(line.c_str() + name_end + 1, " %c %d", &state, &ppid) == 2 &&
        ppid == parent)
      children.push_back(std::stoi(line));
  }
  return children;
}

// The live processes (zombies left out) that are in session or whose environment holds
// marker, a NAME=VALUE entry: a daemon that left the session still carries it. Each as
// "PID NAME".
inline std::vector<std::string> processes_of_session(pid_t session, const std::string& marker) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid pgrp session ...", where the name may hold blanks and brackets.
    std::size_t name_start = line.find('('), name_end = line.rfind(')');
    if (name_start == std::string::npos || name_end == std::string::npos) continue;
    char state = 0;
    int ppid = 0, group = 0, in_session = 0;
    if (std::sscanf(line.c_str() + name_end + 1, " %c %d %d %d", &state, &ppid, &group,
                    &in_session) != 4 ||
        state == 'Z')
      continue;
    std::string environment = read_text(entry.path() / "environ");
    std::string wanted = std::string(1, '\0') + marker + '\0';
    if (in_session == session || ('\0' + environment).find(wanted) != std::string::npos)
      found.push_back(line.substr(0, name_start - 1) + " " +
                      line.substr(name_start + 1, name_end - name_start - 1));
  }
  return found;
}

// How a process ended, as a test reads it.
inline std::string ending(const std::optional<int>& status) {
  if (!status) return "still running";
  if (WIFEXITED(*status)) return "exit code " + std::to_string(WEXITSTATUS(*status));
  if (WIFSIGNALED(*status)) return std::string("killed by ") + sigabbrev_np(WTERMSIG(*status));
  return "stopped";
}

// The music file's name in a data folder.
constexpr const char* MUSIC_FILE = "korvatmaindemobiisiv3.mp3";

// A fresh folder like fresh_folder whose data/ links to the build's artwork: the seven
// pictures and the music. A test that wants music of its own replaces data/MUSIC_FILE.
inline std::filesystem::path show_folder(const std::string& name) {
  std::filesystem::path folder = fresh_folder(name);
  std::filesystem::create_directories(folder / "data");
  for (const auto& entry : std::filesystem::directory_iterator(KILN_ARTWORK_DATA_DIR))
    std::filesystem::create_symlink(entry.path(), folder / "data" / entry.path().filename());
  return folder;
}

}  // namespace kiln::testing_support
