// Helpers of the tests of kiln-render-video: a short show of our own, the program run in a
// folder with a relative TMPDIR (which it must not need), ffprobe's view of a video and
// ffmpeg's of its IDR pictures' ids, and a render run in the background that a test can
// stop, kill or watch.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/mp3_fixture.h"
#include "kiln_process.h"

extern char** environ;

namespace kiln::testing_support {

// Runs a shell command; its standard output and error, and its exit status.
inline std::string run(const std::string& command, int* status) {
  CommandResult result = run_command(command + " 2>&1");
  *status = result.status;
  return result.output;
}

// ffprobe's values of a stream's entries, one a line.
inline std::string probe(const std::filesystem::path& video, const std::string& stream,
                         const std::string& entries) {
  int status = 0;
  std::string out = run("ffprobe -v error -select_streams " + stream +
                            " -count_frames -show_entries stream=" + entries +
                            " -of default=noprint_wrappers=1:nokey=1 '" + video.string() + "'",
                        &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

// The idr_pic_id of every IDR picture of a video, in order, as ffmpeg traces its slice
// headers.
inline std::vector<int> idr_pic_ids(const std::filesystem::path& video) {
  int status = 0;
  std::string traced = run("ffmpeg -v verbose -i '" + video.string() +
                               "' -map 0:v -c copy -bsf:v trace_headers -f null - 2>&1 | "
                               "grep ' idr_pic_id '",
                           &status);
  std::vector<int> ids;
  for (std::size_t at = 0; (at = traced.find("= ", at)) != std::string::npos;)
    ids.push_back(std::stoi(traced.substr(at += 2)));
  return ids;
}

// Some seconds of music (three unless said) with the build's pictures, in a folder of its
// own, with an empty scratch/ for TMPDIR.
inline std::filesystem::path short_show(const std::string& name, double seconds = 3.0) {
  std::filesystem::path folder = show_folder(name);
  std::filesystem::remove(folder / "data" / MUSIC_FILE);
  write_file(folder / "data" / MUSIC_FILE, make_tone_mp3(seconds, 330, 0.4));
  std::filesystem::create_directories(folder / "scratch");
  return folder;
}

// The program in folder, drawing with the build's kiln (or the one given) and the folder's
// data, with TMPDIR relative to the folder, as a user may set it.
inline std::string render_video(const std::filesystem::path& folder,
                                const std::string& kiln = KILN_PROGRAM) {
  return "cd '" + folder.string() +
         "' && mkdir -p scratch && TMPDIR=scratch " KILN_RENDER_VIDEO " --kiln '" + kiln +
         "' --data data ";
}

// No file of the run is left but the video (and that only when it succeeded): no partial
// video, no kept folder, no frame file in the folder, nothing in scratch/.
inline void expect_no_leftovers(const std::filesystem::path& folder, const std::string& video,
                                bool succeeded = false) {
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::exists(folder / video), succeeded);
  EXPECT_FALSE(fs::exists(folder / (video + ".partial")));
  EXPECT_FALSE(fs::exists(folder / (video + ".chunks"))) << "the kept folder was left behind";
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_NE(entry.path().extension(), ".bmp") << entry.path();
  if (fs::exists(folder / "scratch")) {
    EXPECT_TRUE(fs::is_empty(folder / "scratch")) << "something was left in TMPDIR";
  }
}

// A render in the background, in a process group of its own as a terminal starts it, in
// folder with a relative TMPDIR; its standard error in a file. arguments is what follows
// the program's name (through a shell, so it may hold redirections of its own); shell, what
// the shell does first (such as "exec 0<&-;"), and start, what the program is started
// through (such as a program that sets its signals and execs it).
class Render {
 public:
  Render(const std::filesystem::path& folder, const std::string& arguments,
         const std::string& kiln = KILN_PROGRAM, const std::string& shell = "",
         const std::string& start = "")
      : error_file_(folder / "said.txt") {
    std::string command = "cd '" + folder.string() + "' && mkdir -p scratch && " + shell +
                          " TMPDIR=scratch exec " + start + " " KILN_RENDER_VIDEO " --kiln '" +
                          kiln + "' --data data " + arguments;
    const char* argv[] = {"bash", "-c", command.c_str(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, error_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    started_ = posix_spawnp(&pid_, "bash", &actions, &attributes, const_cast<char* const*>(argv),
                            environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  ~Render() {
    if (!started_) return;
    for (pid_t kiln : kilns_) kill(kiln, SIGKILL);
    kill(-pid_, SIGKILL);
    if (!status_) waitpid(pid_, nullptr, 0);
  }
  bool started() const { return started_; }
  pid_t pid() const { return pid_; }
  std::string said() const { return read_text(error_file_); }

  // Whether the program's standard error came to hold text within timeout.
  bool wait_for_text(const std::string& text, std::chrono::milliseconds timeout) {
    return poll_until([&] { return said().find(text) != std::string::npos; }, timeout);
  }
  // Whether the progress line came to count at least frames within timeout.
  bool wait_for_frames(int frames, std::chrono::milliseconds timeout) {
    return poll_until([&] { return frames_done() >= frames; }, timeout);
  }
  // The frames the progress line counts last.
  int frames_done() const {
    static const std::regex progress("frame ([0-9]+) of");
    std::string text = said();
    int frames = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), progress), end; it != end; ++it)
      frames = std::stoi((*it)[1]);
    return frames;
  }
  // The program's children (its kilns) now, remembered for all_gone.
  std::vector<pid_t> kilns() {
    std::vector<pid_t> now = children_of(pid_);
    kilns_.insert(now.begin(), now.end());
    return now;
  }
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_)
        status_ = status;
      else if (std::chrono::steady_clock::now() >= deadline)
        break;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return status_;
  }
  // Whether the program's process group and every kiln it was seen to have are gone.
  bool all_gone() const {
    if (!(kill(-pid_, 0) == -1 && errno == ESRCH)) return false;
    for (pid_t kiln : kilns_)
      if (!(kill(kiln, 0) == -1 && errno == ESRCH)) return false;
    return true;
  }

 private:
  std::filesystem::path error_file_;
  pid_t pid_ = 0;
  bool started_ = false;
  std::optional<int> status_;
  std::set<pid_t> kilns_;
};

}  // namespace kiln::testing_support
