// A pool of kiln processes drawing a video's chunks.
#include "video/kiln_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>

#include "video/render_options.h"

namespace kiln {

namespace {

// One kiln of the pool, from its start until it has been reaped.
struct Kiln {
  pid_t pid = -1;       // until reaped; -1 after
  int orders = -1;      // the write end of its standard input; -1 once closed
  int replies = -1;     // the read end of its standard output
  int messages = -1;    // the read end of its standard error
  std::string reply_text, message_text;  // what came of a line not yet whole
  int chunk = -1;       // the chunk it draws, -1 once it has no more
};

// What the pool's loop keeps between events.
struct Pool {
  const PoolSettings* settings = nullptr;
  std::vector<Kiln> kilns;
  std::size_t next_chunk = 0;
  int done_frames = 0, all_frames = 0;
  bool progress_shown = false;  // the progress line is on the terminal, without a newline
  bool size_refused = false;    // the launcher's refusal has been said once
  std::string failure;          // the first reason the run fails
  std::chrono::steady_clock::time_point started;
};

// "frames 100 to 199 (beats 4 to 8)": a chunk, as a message names it.
std::string chunk_name(const Pool& pool, int chunk) {
  const FrameRange& range = pool.settings->chunks[chunk];
  int fps = pool.settings->fps;
  char text[96];
  std::snprintf(text, sizeof text, "frames %d to %d (beats %.3f to %.3f)", range.begin,
                range.end - 1, frame_ms(range.begin, fps) / 1000.0, frame_ms(range.end, fps) / 1000.0);
  return text;
}

void fail(Pool* pool, const std::string& why) {
  if (pool->failure.empty()) pool->failure = why;
}

// A line on this program's standard error, below the progress line.
void say(Pool* pool, const std::string& line) {
  std::fprintf(stderr, "%s%s\n", pool->progress_shown ? "\n" : "", line.c_str());
  pool->progress_shown = false;
}

// Frames done, frames a second and time left, in place.
void show_progress(Pool* pool) {
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - pool->started).count();
  double rate = seconds > 0 ? pool->done_frames / seconds : 0;
  int left = rate > 0 ? static_cast<int>((pool->all_frames - pool->done_frames) / rate) : 0;
  std::fprintf(stderr, "\r  frame %d of %d   %.1f frames/s   %d:%02d left  ", pool->done_frames,
               pool->all_frames, rate, left / 60, left % 60);
  std::fflush(stderr);
  pool->progress_shown = true;
}

// Reads what a pipe has; false at its end (or on an error).
bool read_some(int fd, std::string* into) {
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into->append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && errno == EAGAIN;
  }
}

// Takes the whole lines out of text.
std::vector<std::string> whole_lines(std::string* text) {
  std::vector<std::string> lines;
  std::size_t end;
  while ((end = text->find('\n')) != std::string::npos) {
    lines.push_back(text->substr(0, end));
    text->erase(0, end + 1);
  }
  return lines;
}

void pass_on(Pool* pool, const std::string& line) {
  std::string refusal = size_refusal(line, pool->settings->program, pool->settings->size);
  if (refusal.empty()) {
    say(pool, line);
  } else if (!pool->size_refused) {
    pool->size_refused = true;
    say(pool, refusal);
  }
}

void close_fd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Gives the kiln its next chunk, or ends its orders when none is left.
void give_next_chunk(Pool* pool, Kiln* k) {
  const PoolSettings& s = *pool->settings;
  if (pool->next_chunk >= s.chunks.size()) {
    k->chunk = -1;
    close_fd(&k->orders);
    return;
  }
  k->chunk = static_cast<int>(pool->next_chunk++);
  const FrameRange& range = s.chunks[k->chunk];
  std::string order = "next " + frame_beat(range.begin, s.fps) + " " +
                      frame_beat(range.end, s.fps) + " " + s.chunk_files[k->chunk] + "\n";
  // A kiln that has died cannot take it; its end is seen and said where it is reaped.
  if (write(k->orders, order.data(), order.size()) != static_cast<ssize_t>(order.size()))
    close_fd(&k->orders);
}

// "done FRAMES" from a kiln: its chunk is whole. Anything else a library may have printed
// on kiln's standard output is passed on as a message.
void take_reply(Pool* pool, Kiln* k, const std::string& line) {
  int frames = -1;
  char extra = 0;
  if (std::sscanf(line.c_str(), "done %d%c", &frames, &extra) != 1) {
    pass_on(pool, line);
    return;
  }
  if (k->chunk < 0) {
    fail(pool, "kiln said it was done with a chunk it was not given");
    return;
  }
  int wanted = pool->settings->chunks[k->chunk].frames();
  if (frames != wanted) {
    fail(pool, chunk_name(*pool, k->chunk) + ": kiln gave " + std::to_string(frames) + " of its " +
                   std::to_string(wanted) + " frames");
    return;
  }
  pool->done_frames += frames;
  show_progress(pool);
  give_next_chunk(pool, k);
}

// Reads what a kiln has said on both pipes; at their end (the kiln gone) closes them.
void read_kiln(Pool* pool, Kiln* k) {
  if (k->replies >= 0) {
    bool open = read_some(k->replies, &k->reply_text);
    for (const std::string& line : whole_lines(&k->reply_text)) take_reply(pool, k, line);
    if (!open) close_fd(&k->replies);
  }
  if (k->messages >= 0) {
    bool open = read_some(k->messages, &k->message_text);
    for (const std::string& line : whole_lines(&k->message_text)) pass_on(pool, line);
    if (!open) {
      if (!k->message_text.empty()) pass_on(pool, k->message_text);
      k->message_text.clear();
      close_fd(&k->messages);
    }
  }
}

// A kiln has ended: what it still said, and whether its end fails the run.
void ended(Pool* pool, Kiln* k, int status) {
  k->pid = -1;
  read_kiln(pool, k);
  close_fd(&k->orders);
  close_fd(&k->replies);
  close_fd(&k->messages);
  std::string what = k->chunk >= 0 ? chunk_name(*pool, k->chunk) + ": " : "";
  if (WIFSIGNALED(status)) {
    fail(pool, what + "kiln was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                   strsignal(WTERMSIG(status)) + ")");
  } else if (WEXITSTATUS(status) != 0) {
    fail(pool, what + "kiln failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
  } else if (k->chunk >= 0) {
    fail(pool, what + "kiln ended before its video was done");
  }
}

// Reaps the kilns that have ended.
void reap(Pool* pool) {
  for (Kiln& k : pool->kilns) {
    int status = 0;
    if (k.pid > 0 && waitpid(k.pid, &status, WNOHANG) == k.pid) ended(pool, &k, status);
  }
}

int running(const Pool& pool) {
  int count = 0;
  for (const Kiln& k : pool.kilns) count += k.pid > 0;
  return count;
}

// Starts a kiln on the next chunk; false (with the reason kept) when it cannot start.
bool start_kiln(Pool* pool) {
  const PoolSettings& s = *pool->settings;
  int chunk = static_cast<int>(pool->next_chunk++);
  const FrameRange& range = s.chunks[chunk];
  std::vector<std::string> environment = s.environment;
  environment.push_back("KILN_CAPTURE_FROM=" + frame_beat(range.begin, s.fps));
  environment.push_back("KILN_CAPTURE_TO=" + frame_beat(range.end, s.fps));
  environment.push_back("KILN_CAPTURE_VIDEO=" + s.chunk_files[chunk]);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = s.kiln;
  std::string word = "dw";
  char* argv[] = {program.data(), word.data(), nullptr};

  int orders[2], replies[2], messages[2];
  if (pipe2(orders, O_CLOEXEC) != 0) return fail(pool, "cannot make a pipe"), false;
  if (pipe2(replies, O_CLOEXEC) != 0) {
    close(orders[0]), close(orders[1]);
    return fail(pool, "cannot make a pipe"), false;
  }
  if (pipe2(messages, O_CLOEXEC) != 0) {
    close(orders[0]), close(orders[1]), close(replies[0]), close(replies[1]);
    return fail(pool, "cannot make a pipe"), false;
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Only calls that are safe between fork and exec from here on.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    dup2(orders[0], 0);
    dup2(replies[1], 1);
    dup2(messages[1], 2);
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &plain, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(s.folder.c_str()) == 0) execve(program.c_str(), argv, envp.data());
    static const char cannot[] = "cannot start the kiln program\n";
    ssize_t ignored = write(2, cannot, sizeof cannot - 1);
    (void)ignored;
    _exit(127);
  }
  close(orders[0]);
  close(replies[1]);
  close(messages[1]);
  if (pid < 0) {
    close(orders[1]), close(replies[0]), close(messages[0]);
    return fail(pool, std::string("cannot start kiln: ") + std::strerror(errno)), false;
  }
  Kiln k;
  k.pid = pid;
  k.orders = orders[1];
  k.replies = replies[0];
  k.messages = messages[0];
  k.chunk = chunk;
  fcntl(k.replies, F_SETFL, O_NONBLOCK);
  fcntl(k.messages, F_SETFL, O_NONBLOCK);
  pool->kilns.push_back(k);
  return true;
}

// Waits up to ms for events: kilns' pipes and the signals. Returns a stopping signal's
// number, or 0.
int wait_for_events(Pool* pool, int signals, int ms) {
  std::vector<pollfd> watched = {{signals, POLLIN, 0}};
  std::vector<Kiln*> owners = {nullptr};
  for (Kiln& k : pool->kilns)
    for (int fd : {k.replies, k.messages})
      if (fd >= 0) {
        watched.push_back({fd, POLLIN, 0});
        owners.push_back(&k);
      }
  if (poll(watched.data(), watched.size(), ms) <= 0) return 0;
  for (std::size_t i = 1; i < watched.size(); i++)
    if (watched[i].revents) read_kiln(pool, owners[i]);
  int stopping = 0;
  if (watched[0].revents & POLLIN) {
    stopping = stopping_signal(signals);
    reap(pool);
  }
  return stopping;
}

// Ends every kiln still running: SIGTERM, then, after a few seconds, SIGKILL.
void stop_all(Pool* pool, int signals) {
  for (Kiln& k : pool->kilns) {
    close_fd(&k.orders);
    if (k.pid > 0) kill(k.pid, SIGTERM);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (running(*pool) > 0 && std::chrono::steady_clock::now() < deadline) {
    wait_for_events(pool, signals, 100);
    reap(pool);
  }
  for (Kiln& k : pool->kilns) {
    if (k.pid <= 0) continue;
    kill(k.pid, SIGKILL);
    int status = 0;
    waitpid(k.pid, &status, 0);
    ended(pool, &k, status);
  }
}

}  // namespace

int stopping_signal(int signals) {
  signalfd_siginfo info;
  int stopping = 0;
  while (read(signals, &info, sizeof info) == sizeof info)
    if (info.ssi_signo != SIGCHLD) stopping = static_cast<int>(info.ssi_signo);
  return stopping;
}

std::string size_refusal(const std::string& line, const std::string& program,
                         const std::string& size) {
  std::size_t at = line.find("no item of list box 1005");
  if (at == std::string::npos) return "";
  std::size_t items = line.find("its items: ", at);
  std::string offered;
  std::set<std::string> seen;
  if (items != std::string::npos) {
    static const std::regex mode("([0-9]+) x ([0-9]+)");
    std::string rest = line.substr(items);
    for (std::sregex_iterator it(rest.begin(), rest.end(), mode), end; it != end; ++it) {
      std::string item = (*it)[1].str() + "x" + (*it)[2].str();
      if (seen.insert(item).second) offered += item + " ";
    }
  }
  std::string video_sizes;
  for (const char* video_size : VIDEO_SIZES) video_sizes += std::string(" ") + video_size;
  return program + ": the display does not offer " + size + "; it offers " + offered +
         "and the video sizes" + video_sizes;
}

std::string run_pool(const PoolSettings& settings, int signals, int* stopped_by) {
  Pool pool;
  pool.settings = &settings;
  pool.started = std::chrono::steady_clock::now();
  for (const FrameRange& range : settings.chunks) pool.all_frames += range.frames();
  *stopped_by = 0;
  for (int i = 0; i < settings.kilns && pool.next_chunk < settings.chunks.size(); i++)
    if (!start_kiln(&pool)) break;
  while (pool.failure.empty() && running(pool) > 0) {
    int signal = wait_for_events(&pool, signals, 1000);
    if (signal) {
      *stopped_by = signal;
      break;
    }
  }
  if (pool.failure.empty() && !*stopped_by && pool.next_chunk < settings.chunks.size())
    fail(&pool, "the kilns ended before every chunk was drawn");
  stop_all(&pool, signals);
  if (pool.progress_shown) std::fputc('\n', stderr);
  return *stopped_by ? "" : pool.failure;
}

}  // namespace kiln
