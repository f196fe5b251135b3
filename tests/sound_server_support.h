// Private sound servers for tests of the sound output: PulseAudio, or PipeWire with its
// session manager (on a D-Bus session bus of its own), each playing into a null sink. The
// server's sockets are in a runtime folder of the test's own, named in XDG_RUNTIME_DIR
// (and SDL's audio driver set to the server's) for the server's lifetime, so nothing of the
// machine's or another test's is used. Every process is tied to the test, and kill() ends
// the server as a crash would (SIGKILL), for the tests of a server that goes away.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "xvfb_support.h"

namespace kiln::testing_support {

// Whether something listens on the Unix socket at path.
inline bool socket_answers(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.string().size() >= sizeof address.sun_path) return false;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  bool answers = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  return answers;
}

class SoundServer {
 public:
  enum Kind { PULSEAUDIO, PIPEWIRE };

  // Starts the server; ok() tells whether it came up and plays, why_not() why not.
  explicit SoundServer(Kind kind)
      : folder_(fresh_folder(std::string(kind == PULSEAUDIO ? "pulse-" : "pipewire-") +
                             std::to_string(getpid()))),
        runtime_(folder_ / "run") {
    std::filesystem::create_directories(runtime_);
    chmod(runtime_.c_str(), 0700);
    environment_ = {"HOME=" + folder_.string(), "XDG_RUNTIME_DIR=" + runtime_.string(),
                    "XDG_CONFIG_HOME=" + (folder_ / "config").string(),
                    "XDG_STATE_HOME=" + (folder_ / "state").string(),
                    "PATH=/usr/bin:/bin"};
    if (kind == PULSEAUDIO)
      start_pulseaudio();
    else
      start_pipewire();
    if (!why_not_.empty()) return;
    runtime_env_ = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime_.c_str());
    driver_env_ = std::make_unique<ScopedEnv>("SDL_AUDIODRIVER",
                                              kind == PULSEAUDIO ? "pulseaudio" : "pipewire");
    no_server_env_ = std::make_unique<ScopedEnv>("PULSE_SERVER", nullptr);
    no_remote_env_ = std::make_unique<ScopedEnv>("PIPEWIRE_REMOTE", nullptr);
  }
  ~SoundServer() {
    no_remote_env_.reset();
    no_server_env_.reset();
    driver_env_.reset();
    runtime_env_.reset();
    for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) {
      kill(*pid, SIGTERM);
      waitpid(*pid, nullptr, 0);
    }
  }
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  bool ok() const { return why_not_.empty(); }
  const std::string& why_not() const { return why_not_; }
  // The folder to point XDG_RUNTIME_DIR at, for programs the test starts.
  const std::filesystem::path& runtime_folder() const { return runtime_; }

  // Kills the sound server itself with SIGKILL and waits until it is gone; its socket stays
  // behind, as after any crash.
  void kill_server() {
    kill(server_pid_, SIGKILL);
    waitpid(server_pid_, nullptr, 0);
    std::erase(pids_, server_pid_);
  }

 private:
  pid_t start(std::vector<std::string> argv, std::vector<std::string> extra_environment,
              const std::string& log) {
    std::vector<std::string> environment = environment_;
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
    pid_t pid = spawn_tied(argv, environment, folder_ / log);
    if (pid > 0) pids_.push_back(pid);
    return pid;
  }

  void start_pulseaudio() {
    server_pid_ = start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                         "--log-target=stderr", "-L", "module-null-sink", "-L",
                         "module-native-protocol-unix"},
                        {}, "pulseaudio.log");
    if (!poll_until([&] { return socket_answers(runtime_ / "pulse" / "native"); },
                    std::chrono::seconds(10)))
      why_not_ = "PulseAudio did not start (the Debian package pulseaudio; scripts/test.sh "
                 "installs it); its log is " + (folder_ / "pulseaudio.log").string();
  }

  void start_pipewire() {
    std::string bus = "unix:path=" + (folder_ / "bus").string();
    start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus}, {},
          "dbus.log");
    if (!poll_until([&] { return socket_answers(folder_ / "bus"); }, std::chrono::seconds(10))) {
      why_not_ = "dbus-daemon did not start (the Debian package dbus-daemon)";
      return;
    }
    std::string bus_env = "DBUS_SESSION_BUS_ADDRESS=" + bus;
    server_pid_ = start({"pipewire"}, {bus_env}, "pipewire.log");
    if (!poll_until([&] { return socket_answers(runtime_ / "pipewire-0"); },
                    std::chrono::seconds(10))) {
      why_not_ = "PipeWire did not start (the Debian packages pipewire and pipewire-bin)";
      return;
    }
    start({"wireplumber"}, {bus_env}, "wireplumber.log");
    // A sink for streams to play into, which the session manager links them to.
    std::string command = "env -i HOME=" + folder_.string() + " XDG_RUNTIME_DIR=" +
                          runtime_.string() + " " + bus_env +
                          " timeout 20 pw-cli create-node adapter '{ factory.name="
                          "support.null-audio-sink node.name=kiln-test-sink media.class="
                          "Audio/Sink object.linger=true audio.position=[FL FR] }' >/dev/null";
    if (run_command(command).status != 0) {
      why_not_ = "pw-cli could not make a null sink in PipeWire";
      return;
    }
    // The session manager needs a moment to take the new sink as the default.
    std::string list = "env -i XDG_RUNTIME_DIR=" + runtime_.string() +
                       " timeout 5 pw-cli ls Node 2>/dev/null";
    if (!poll_until([&] { return run_command(list).output.find("kiln-test-sink") !=
                                 std::string::npos; },
                    std::chrono::seconds(10)))
      why_not_ = "PipeWire's null sink did not appear";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  std::filesystem::path folder_;
  std::filesystem::path runtime_;
  std::vector<std::string> environment_;
  std::vector<pid_t> pids_;
  pid_t server_pid_ = -1;
  std::string why_not_;
  std::unique_ptr<ScopedEnv> runtime_env_, driver_env_, no_server_env_, no_remote_env_;
};

}  // namespace kiln::testing_support
