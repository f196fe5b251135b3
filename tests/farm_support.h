// Private render farms for the tests of the farm recipes: an sshd on 127.0.0.1 with its own
// host key and a login key of its own for whoever runs the tests, whose logins start in a
// folder of the test's; and a one-node Slurm cluster (munged, slurmctld, slurmd) with a
// configuration of the test's own: the node's processors and memory as slurmd finds them,
// select/cons_tres, its state, spool, sockets and logs in the test's folder, on free ports.
// Every daemon is tied to the test process and ended with it; nothing of the machine's own
// (its sshd, its munge key, /etc/slurm) is used or touched. And the README's recipes for
// them, as the tests run them.
#pragma once

#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "sound_server_support.h"
#include "test_support.h"
#include "xvfb_support.h"

namespace kiln::testing_support {

// The recipe of the README that starts with the line first, down to the end of its block,
// without the block's indent, for a short section (beats 100 to last_beat, at 640 x 360) in
// three parts: the section's options and the number of parts are the only changes.
inline std::string readme_recipe(const std::string& first, int last_beat) {
  std::string readme = read_text(std::filesystem::path(KILN_SOURCE_DIR) / "README.md");
  std::size_t start = readme.find("\n    " + first);
  EXPECT_NE(start, std::string::npos) << first;
  if (start == std::string::npos) return "";
  std::size_t end = readme.find("\n\n", start + 1);
  std::string recipe =
      std::regex_replace(readme.substr(start + 1, end - start), std::regex("(^|\n)    "), "$1");
  recipe = std::regex_replace(recipe, std::regex("--size 1920x1080 --fps 60"),
                              "--size 640x360 --from 100 --to " + std::to_string(last_beat));
  return std::regex_replace(recipe, std::regex("\\b16\\b"), "3");
}

// The whole video the recipes end with, kiln-hd.mp4 in folder: the section's frames, from
// three parts, as the join said.
inline void expect_whole_video(const std::filesystem::path& folder, const std::string& said,
                               int seconds) {
  const std::string frames = std::to_string(25 * seconds);
  EXPECT_THAT(said, ::testing::HasSubstr("kiln-hd.mp4: " + frames + " frames at 25 frames/s, " +
                                         std::to_string(seconds) + ".000 s, from 3 parts"));
  CommandResult counted = run_command(
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
      "-of default=noprint_wrappers=1:nokey=1 '" +
      (folder / "kiln-hd.mp4").string() + "' 2>&1");
  EXPECT_EQ(counted.output, frames + "\n");
}

// A TCP port on 127.0.0.1 that nothing listens on now, as the kernel hands one out.
inline int free_port() {
  int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (probe >= 0) close(probe);
  return port;
}

// Whether something accepts connections on 127.0.0.1:port.
inline bool port_answers(int port) {
  int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answers = probe >= 0 &&
                 connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (probe >= 0) close(probe);
  return answers;
}

// A daemon of the test's (or any process it runs in the background), ended (SIGTERM, then
// SIGKILL) with the object unless it has ended by itself.
class Daemon {
 public:
  Daemon() = default;
  Daemon(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
         const std::filesystem::path& error_file)
      : pid_(spawn_tied(argv, environment, error_file)) {}
  Daemon(Daemon&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  Daemon& operator=(Daemon&& other) noexcept {
    std::swap(pid_, other.pid_);
    return *this;
  }
  // Its exit status once it has ended by itself, within timeout; none if it has not.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
    int status = 0;
    if (pid_ <= 0 || !poll_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout))
      return std::nullopt;
    pid_ = -1;
    return status;
  }
  ~Daemon() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!poll_until([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; },
                    std::chrono::seconds(10))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// The environment of this process with entries added or replaced.
inline std::vector<std::string> environment_with(const std::vector<std::string>& entries) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; entry++) {
    std::string e = *entry;
    bool replaced = false;
    for (const std::string& added : entries)
      replaced = replaced || e.compare(0, added.find('=') + 1, added, 0, added.find('=') + 1) == 0;
    if (!replaced) environment.push_back(e);
  }
  environment.insert(environment.end(), entries.begin(), entries.end());
  return environment;
}

// An sshd on 127.0.0.1 for whoever runs the tests, who logs in with a key of the test's:
// every login starts in remote, with path (unless empty) before the PATH sshd gives it, as
// a render machine's login starts in its home with the program installed. ssh_command() is the ssh
// a client runs (its own configuration, which knows the host key), and HOST the login's name there.
class PrivateSshd {
 public:
  static constexpr const char* HOST = "kilnfarm";

  PrivateSshd(const std::filesystem::path& folder, const std::filesystem::path& remote,
              const std::string& path)
      : folder_(folder) {
    namespace fs = std::filesystem;
    fs::create_directories(folder_);
    fs::create_directories(remote);
    for (const char* key : {"host_key", "login_key"}) {
      CommandResult made = run_command("ssh-keygen -q -t ed25519 -N '' -C kiln-test -f '" +
                                       (folder_ / key).string() + "' 2>&1");
      if (made.status != 0) {
        why_not_ = "ssh-keygen: " + made.output;
        return;
      }
    }
    // sshd started by root keeps its privilege separation in /run/sshd, which the system's
    // own sshd makes at its start.
    if (getuid() == 0) mkdir("/run/sshd", 0755);
    const int port = free_port();
    std::string user = run_command("id -un").output;
    user.erase(user.find_last_not_of('\n') + 1);
    std::ofstream(folder_ / "authorized_keys")
        << "command=\"cd '" << remote.string() << "' && "
        << (path.empty() ? "" : "PATH='" + path + "':$PATH && ")
        << "eval \\\"$SSH_ORIGINAL_COMMAND\\\"\",no-port-forwarding,"
           "no-agent-forwarding,no-X11-forwarding "
        << read_text(folder_ / "login_key.pub");
    std::ofstream(folder_ / "sshd_config")
        << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey "
        << (folder_ / "host_key").string() << "\nPidFile " << (folder_ / "sshd.pid").string()
        << "\nAuthorizedKeysFile " << (folder_ / "authorized_keys").string()
        << "\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
           "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\n"
           "PermitRootLogin prohibit-password\nAllowUsers "
        << user << "\nLogLevel VERBOSE\n";
    std::ofstream(folder_ / "known_hosts")
        << "[127.0.0.1]:" << port << " " << read_text(folder_ / "host_key.pub");
    std::ofstream(folder_ / "ssh_config")
        << "Host " << HOST << "\n  HostName 127.0.0.1\n  Port " << port << "\n  User " << user
        << "\n  IdentityFile " << (folder_ / "login_key").string()
        << "\n  IdentitiesOnly yes\n  UserKnownHostsFile " << (folder_ / "known_hosts").string()
        << "\n  StrictHostKeyChecking yes\n  BatchMode yes\n";
    sshd_ = Daemon({"/usr/sbin/sshd", "-D", "-e", "-f", (folder_ / "sshd_config").string()},
                   environment_with({}), folder_ / "sshd.log");
    if (!poll_until([&] { return port_answers(port); }, std::chrono::seconds(20))) {
      why_not_ = "sshd did not start: " + read_text(folder_ / "sshd.log");
      return;
    }
    ok_ = true;
  }

  bool ok() const { return ok_; }
  const std::string& why_not() const { return why_not_; }
  std::string ssh_command() const { return "ssh -F " + (folder_ / "ssh_config").string(); }
  std::string log() const { return read_text(folder_ / "sshd.log"); }

 private:
  std::filesystem::path folder_;
  Daemon sshd_;
  bool ok_ = false;
  std::string why_not_;
};

// A Slurm cluster of one node, "kilnnode", whose jobs run as whoever runs the tests (root:
// slurmd starts jobs as their users). environment() names its configuration (SLURM_CONF)
// for the clients (sbatch, squeue, scontrol).
class PrivateSlurm {
 public:
  explicit PrivateSlurm(const std::filesystem::path& folder) : folder_(folder) {
    namespace fs = std::filesystem;
    for (const char* sub : {"state", "spool"}) fs::create_directories(folder_ / sub);
    chmod(folder_.c_str(), 0755);
    const fs::path key = folder_ / "munge.key", socket = folder_ / "munge.socket";
    CommandResult made = run_command("mungekey -c -k '" + key.string() + "' 2>&1");
    if (made.status != 0) {
      why_not_ = "mungekey: " + made.output;
      return;
    }
    chmod(key.c_str(), 0600);
    munged_ =
        Daemon({"munged", "-F", "-f", "--key-file=" + key.string(), "--socket=" + socket.string(),
                "--pid-file=" + (folder_ / "munged.pid").string(),
                "--log-file=" + (folder_ / "munged.log").string(),
                "--seed-file=" + (folder_ / "munged.seed").string()},
               environment_with({}), folder_ / "munged.err");
    if (!poll_until([&] { return socket_answers(socket); }, std::chrono::seconds(20))) {
      why_not_ = "munged did not start: " + read_text(folder_ / "munged.err");
      return;
    }

    // The node as slurmd finds it: its processors and memory (RealMemory, which --mem
    // needs).
    std::string node = run_command("slurmd -C 2>/dev/null | head -1").output;
    std::smatch got;
    if (!std::regex_search(node, got, std::regex("CPUs=.* RealMemory=[0-9]+"))) {
      why_not_ = "slurmd -C said: " + node;
      return;
    }
    std::string host = run_command("hostname -s").output;
    host.erase(host.find_last_not_of('\n') + 1);
    const fs::path conf = folder_ / "slurm.conf";
    std::ofstream(folder_ / "plugstack.conf");
    std::ofstream(conf) << "ClusterName=kilntest\nSlurmctldHost=" << host << "(127.0.0.1)\n"
                        << "SlurmUser=root\nSlurmdUser=root\nSlurmctldPort=" << free_port()
                        << "\nSlurmdPort=" << free_port()
                        << "\nAuthType=auth/munge\nAuthInfo=socket=" << socket.string()
                        << "\nCredType=cred/munge\nStateSaveLocation="
                        << (folder_ / "state").string()
                        << "\nSlurmdSpoolDir=" << (folder_ / "spool").string()
                        << "\nSlurmctldPidFile=" << (folder_ / "slurmctld.pid").string()
                        << "\nSlurmdPidFile=" << (folder_ / "slurmd.pid").string()
                        << "\nSlurmctldLogFile=" << (folder_ / "slurmctld.log").string()
                        << "\nSlurmdLogFile=" << (folder_ / "slurmd.log").string()
                        << "\nPlugStackConfig=" << (folder_ / "plugstack.conf").string()
                        << "\nProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
                           "JobAcctGatherType=jobacct_gather/"
                           "none\nAccountingStorageType=accounting_storage/none\n"
                           "SelectType=select/cons_tres\nSelectTypeParameters=CR_Core_Memory\n"
                           "SchedulerType=sched/"
                           "backfill\nReturnToService=2\nMpiDefault=none\nSwitchType=switch/"
                           "none\n"
                        << "NodeName=kilnnode NodeAddr=127.0.0.1 " << got[0] << " State=UNKNOWN\n"
                        << "PartitionName=kiln Nodes=kilnnode Default=YES MaxTime=INFINITE "
                           "State=UP\n";
    environment_ = {"SLURM_CONF=" + conf.string()};
    slurmctld_ = Daemon({"slurmctld", "-D", "-i", "-f", conf.string()},
                        environment_with(environment_), folder_ / "slurmctld.err");
    slurmd_ = Daemon({"slurmd", "-D", "-N", "kilnnode", "-f", conf.string()},
                     environment_with(environment_), folder_ / "slurmd.err");
    if (!poll_until([&] { return run("sinfo -h -o %t").output == "idle\n"; },
                    std::chrono::seconds(60))) {
      why_not_ = "the node did not come up: " + run("sinfo 2>&1").output +
                 read_text(folder_ / "slurmctld.log") + read_text(folder_ / "slurmd.log");
      return;
    }
    ok_ = true;
  }

  // The jobs still there are cancelled before the daemons end, so that none of their
  // processes (one a test has stopped, say) outlives the test.
  ~PrivateSlurm() {
    if (!ok_) return;
    run("scancel -u \"$(id -un)\" 2>&1");
    poll_until([&] { return run("squeue -h | wc -l").output == "0\n"; }, std::chrono::seconds(60));
  }

  bool ok() const { return ok_; }
  const std::string& why_not() const { return why_not_; }
  // NAME=VALUE entries a client of this cluster needs.
  const std::vector<std::string>& environment() const { return environment_; }
  // Runs a shell command as a client of this cluster.
  CommandResult run(const std::string& command) const {
    return run_command("export SLURM_CONF='" + (folder_ / "slurm.conf").string() + "'; " + command);
  }
  std::string logs() const {
    return read_text(folder_ / "slurmctld.log") + read_text(folder_ / "slurmd.log");
  }

 private:
  std::filesystem::path folder_;
  Daemon munged_, slurmctld_, slurmd_;
  std::vector<std::string> environment_;
  bool ok_ = false;
  std::string why_not_;
};

}  // namespace kiln::testing_support
