// A pool of kiln processes drawing a render's chunks.
#include "video/kiln_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>

#include "video/render_options.h"
#include "video/render_progress.h"

namespace kiln {

namespace {

using Clock = std::chrono::steady_clock;

// The most a pipe is read in one round, so that a kiln that floods one cannot keep the
// pool from the others; and the longest line passed on (a longer one is cut there).
const std::size_t MOST_READ = 1 << 16;
const std::size_t MOST_LINE = 4096;
// What a kiln's reported refusal begins with: a fatal error, said before it ends with 1.
const char REFUSAL[] = "KILN: error: ";

// What has come on a pipe of a line not yet whole.
struct PipeText {
  std::string text;
  bool cut = false;  // the line's first MOST_LINE bytes are taken: the rest of it is dropped
};

// One kiln of the pool, from its start until it has been reaped.
struct Kiln {
  pid_t pid = -1;       // until reaped; -1 after
  int orders = -1;      // the write end of its standard input; -1 once closed
  int replies = -1;     // the read end of its standard output
  int messages = -1;    // the read end of its standard error
  PipeText reply_text, message_text;
  int chunk = -1;                        // the chunk it draws, -1 while it has none
  int reported = 0;                      // frames of that chunk it has reported written
  Clock::time_point waiting_since;       // its start, or its last report
  double stuck = 0;     // seconds it delivered no frame for, once the pool ended it for that
  std::string refusal;  // the last fatal error it said
};

// What the pool's loop keeps between events.
struct Pool {
  const PoolSettings* settings = nullptr;
  ChunkPlan* plan = nullptr;
  std::vector<Kiln> kilns;
  RenderProgress progress;
  double slowest_wait = 0;       // seconds, the longest a kiln took for a frame so far
  bool progress_shown = false;   // the progress line is on the terminal, without a newline
  bool stopping = false;         // the kilns are being ended: what they say is not passed on
  std::set<std::string> said;    // the kilns' lines passed on, each once
  std::set<std::string> deaths;  // why kilns died, to see a failure that repeats
  std::string failure;           // the first reason the run fails
  Clock::time_point started;
};

// "frames 100 to 199 (beats 4 to 8)": a chunk, as a message names it.
std::string chunk_name(const Pool& pool, int chunk) {
  const FrameRange& range = pool.plan->chunks[chunk];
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

double seconds_since(const Pool& pool, Clock::time_point when) {
  return std::chrono::duration<double>(when - pool.started).count();
}

// Frames done, frames a second and time left: on a terminal in place, else a line now and
// then.
void count_frames(Pool* pool, int frames) {
  add_frames(&pool->progress, frames, seconds_since(*pool, Clock::now()));
  if (!progress_due(&pool->progress)) return;
  std::string text = progress_text(pool->progress);
  if (pool->progress.terminal) {
    std::fprintf(stderr, "\r  %s  ", text.c_str());
    std::fflush(stderr);
    pool->progress_shown = true;
  } else {
    say(pool, "  " + text);
  }
}

// Reads what a pipe has, up to MOST_READ; false at its end (or on an error).
bool read_some(int fd, std::string* into) {
  char buffer[4096];
  for (std::size_t taken = 0; taken < MOST_READ;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into->append(buffer, static_cast<std::size_t>(got));
      taken += static_cast<std::size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && errno == EAGAIN;
  }
  return true;
}

// Takes the whole lines out of what came, and a line's first MOST_LINE bytes where it is
// longer (the rest of it, up to its newline, is dropped as it comes).
std::vector<std::string> whole_lines(PipeText* pipe) {
  std::vector<std::string> lines;
  std::string& text = pipe->text;
  for (;;) {
    std::size_t end = text.find('\n');
    if (pipe->cut) {
      text.erase(0, end == std::string::npos ? end : end + 1);
      if (end == std::string::npos) return lines;
      pipe->cut = false;
    } else if (end != std::string::npos && end <= MOST_LINE) {
      lines.push_back(text.substr(0, end));
      text.erase(0, end + 1);
    } else if (text.size() >= MOST_LINE) {
      lines.push_back(text.substr(0, MOST_LINE));
      pipe->cut = true;
    } else {
      return lines;
    }
  }
}

void pass_on(Pool* pool, const std::string& line) {
  if (pool->stopping) return;
  std::string refusal = size_refusal(line, pool->settings->program, pool->settings->size);
  const std::string& text = refusal.empty() ? line : refusal;
  if (pool->said.insert(text).second) say(pool, text);
}

void close_fd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// The order that gives a kiln a chunk after its last.
std::string order_for(const Pool& pool, int chunk) {
  const PoolSettings& s = *pool.settings;
  const FrameRange& range = pool.plan->chunks[chunk];
  return "next " + frame_beat(range.begin, s.fps) + " " + frame_beat(range.end, s.fps) + " " +
         s.chunk_files[chunk] + "\n";
}

void take_chunk(Pool* pool, Kiln* k, int chunk) {
  k->chunk = chunk;
  k->reported = 0;
  pool->plan->state[chunk] = ChunkState::drawing;
}

// Gives the kiln the next chunk the plan names after its last, or ends its orders when none
// is free.
void give_next_chunk(Pool* pool, Kiln* k) {
  int chunk = next_chunk(*pool->plan, k->chunk);
  if (chunk < 0) {
    k->chunk = -1;
    close_fd(&k->orders);
    return;
  }
  take_chunk(pool, k, chunk);
  std::string order = order_for(*pool, chunk);
  // A kiln that has died cannot take it; its end is seen, and its chunk given back, where
  // it is reaped.
  if (write(k->orders, order.data(), order.size()) != static_cast<ssize_t>(order.size()))
    close_fd(&k->orders);
}

// A frame reported: the wait for it is measured, and it counts when it is the next frame of
// the kiln's chunk.
void take_frame(Pool* pool, Kiln* k, int frame) {
  Clock::time_point now = Clock::now();
  pool->slowest_wait =
      std::max(pool->slowest_wait, std::chrono::duration<double>(now - k->waiting_since).count());
  k->waiting_since = now;
  if (k->chunk < 0 || frame != pool->plan->chunks[k->chunk].begin + k->reported) {
    fail(pool, "kiln wrote frame " + std::to_string(frame) + ", which it was not asked for" +
                   (k->chunk < 0 ? "" : " (" + chunk_name(*pool, k->chunk) + ")"));
    return;
  }
  k->reported++;
  count_frames(pool, 1);
}

// The number of a reply "WORD NUMBER" (up to nine digits); -1 when the line is no such reply.
int reply_number(const std::string& line, const std::string& word) {
  if (line.compare(0, word.size() + 1, word + " ") != 0) return -1;
  std::string digits = line.substr(word.size() + 1);
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stoi(digits);
}

// "frame K" or "done FRAMES" from a kiln. Anything else a library may have printed on
// kiln's standard output is passed on as a message.
void take_reply(Pool* pool, Kiln* k, const std::string& line) {
  int number = reply_number(line, "frame");
  if (number >= 0) return take_frame(pool, k, number);
  number = reply_number(line, "done");
  if (number < 0) return pass_on(pool, line);
  // A "done" answers the chunk whose every frame the kiln has reported; one that answers no
  // chunk (a second "done", say) is not credited to the next.
  if (k->chunk < 0 || number != k->reported || number != pool->plan->chunks[k->chunk].frames()) {
    fail(pool, (k->chunk < 0 ? std::string("kiln") : chunk_name(*pool, k->chunk) + ": kiln") +
                   " said it was done with " + std::to_string(number) + " frames, having written " +
                   std::to_string(k->chunk < 0 ? 0 : k->reported));
    return;
  }
  pool->plan->state[k->chunk] = ChunkState::done;
  give_next_chunk(pool, k);
}

void take_message(Kiln* k, Pool* pool, const std::string& line) {
  if (line.rfind(REFUSAL, 0) == 0) k->refusal = line;
  pass_on(pool, line);
}

// Reads what a kiln has said on both pipes; at their end (the kiln gone) closes them.
void read_kiln(Pool* pool, Kiln* k) {
  if (k->replies >= 0) {
    bool open = read_some(k->replies, &k->reply_text.text);
    for (const std::string& line : whole_lines(&k->reply_text)) take_reply(pool, k, line);
    if (!open) close_fd(&k->replies);
  }
  if (k->messages >= 0) {
    bool open = read_some(k->messages, &k->message_text.text);
    for (const std::string& line : whole_lines(&k->message_text)) take_message(k, pool, line);
    if (!open) {
      if (!k->message_text.text.empty()) take_message(k, pool, k->message_text.text);
      k->message_text = {};
      close_fd(&k->messages);
    }
  }
}

// Why a kiln that ended with status was not done; empty when it was (it ended as its
// orders ended).
std::string why_it_died(const Kiln& k, int status) {
  if (k.stuck > 0)
    return "kiln delivered no frame for " + std::to_string(static_cast<int>(k.stuck)) +
           " s, far longer than frames take, and was ended";
  if (WIFSIGNALED(status))
    return "kiln was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  if (WEXITSTATUS(status) != 0)
    return "kiln failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
  return k.chunk >= 0 ? "kiln ended before its video was done" : "";
}

// A kiln has ended: what it still said, and whether its chunk goes to a new kiln or its end
// fails the run.
void ended(Pool* pool, Kiln* k, int status) {
  k->pid = -1;
  read_kiln(pool, k);
  close_fd(&k->orders);
  close_fd(&k->replies);
  close_fd(&k->messages);
  if (pool->stopping) return;
  std::string why = why_it_died(*k, status);
  if (why.empty()) return;
  // Its own refusal (a size the display lacks, broken artwork, a full disk) is said in its
  // words already, and no other kiln would do better.
  if (k->stuck == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 1 && !k->refusal.empty())
    return fail(pool, why);
  if (k->chunk < 0) return;
  const int chunk = k->chunk;
  k->chunk = -1;
  count_frames(pool, -k->reported);
  if (!pool->deaths.insert(why).second)
    return fail(pool, chunk_name(*pool, chunk) + ": " + why + ", again");
  if (!give_back(pool->plan, chunk))
    return fail(pool, chunk_name(*pool, chunk) + ": " + why + " (on each of " +
                          std::to_string(MOST_RETRIES + 1) + " tries)");
  say(pool, pool->settings->program + ": " + chunk_name(*pool, chunk) + ": " + why +
                "; a new kiln draws them again");
}

// Reaps the kilns that have ended.
void reap(Pool* pool) {
  for (Kiln& k : pool->kilns) {
    int status = 0;
    if (k.pid <= 0) continue;
    pid_t got = waitpid(k.pid, &status, WNOHANG);
    // ECHILD: reaped by someone else (it cannot be here, as SIGCHLD is not ignored); gone.
    if (got == k.pid || (got < 0 && errno == ECHILD)) ended(pool, &k, status);
  }
}

int running(const Pool& pool) {
  int count = 0;
  for (const Kiln& k : pool.kilns) count += k.pid > 0;
  return count;
}

// Starts a kiln on chunk; false (with the reason kept) when it cannot start.
bool start_kiln(Pool* pool, int chunk) {
  const PoolSettings& s = *pool->settings;
  const FrameRange& range = pool->plan->chunks[chunk];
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
  k.waiting_since = Clock::now();
  fcntl(k.replies, F_SETFL, O_NONBLOCK);
  fcntl(k.messages, F_SETFL, O_NONBLOCK);
  take_chunk(pool, &k, chunk);
  pool->kilns.push_back(k);
  return true;
}

// Waits up to ms for events: kilns' pipes and the signals. Returns a stopping signal's
// number, or 0.
int wait_for_events(Pool* pool, int signals, int ms) {
  std::vector<pollfd> watched = {{signals, POLLIN, 0}};
  std::vector<std::size_t> owners = {0};
  for (std::size_t i = 0; i < pool->kilns.size(); i++)
    for (int fd : {pool->kilns[i].replies, pool->kilns[i].messages})
      if (fd >= 0) {
        watched.push_back({fd, POLLIN, 0});
        owners.push_back(i);
      }
  int stopping = 0;
  if (poll(watched.data(), watched.size(), ms) > 0) {
    for (std::size_t i = 1; i < watched.size(); i++)
      if (watched[i].revents) read_kiln(pool, &pool->kilns[owners[i]]);
    if (watched[0].revents & POLLIN) stopping = stopping_signal(signals);
  }
  reap(pool);
  return stopping;
}

// Ends the kilns that have delivered no frame for far longer than frames take. A stopped
// process takes no other signal, so SIGKILL; its end is seen where it is reaped.
void end_stuck_kilns(Pool* pool) {
  double slowest =
      pool->slowest_wait > 0 ? pool->slowest_wait : pool->settings->first_frame_seconds;
  const double limit = stall_limit_seconds(slowest);
  for (Kiln& k : pool->kilns)
    if (k.pid > 0 && k.chunk >= 0 && k.stuck == 0 &&
        std::chrono::duration<double>(Clock::now() - k.waiting_since).count() > limit) {
      k.stuck = limit;
      kill(k.pid, SIGKILL);
    }
}

// Starts kilns on free chunks while fewer than the pool's number run: at the start, spread
// over the section; later, in place of kilns that died.
void start_kilns(Pool* pool) {
  if (pool->kilns.empty()) {
    for (int chunk : starting_chunks(*pool->plan, pool->settings->kilns))
      if (!start_kiln(pool, chunk)) return;
    return;
  }
  while (pool->failure.empty() && running(*pool) < pool->settings->kilns) {
    int chunk = next_chunk(*pool->plan, -1);
    if (chunk < 0 || !start_kiln(pool, chunk)) return;
  }
}

bool all_done(const ChunkPlan& plan) {
  return std::all_of(plan.state.begin(), plan.state.end(),
                     [](ChunkState s) { return s == ChunkState::done; });
}

// Ends every kiln still running: SIGTERM, then, after a few seconds, SIGKILL.
void stop_all(Pool* pool, int signals) {
  pool->stopping = true;
  for (Kiln& k : pool->kilns) {
    close_fd(&k.orders);
    if (k.pid > 0) kill(k.pid, SIGTERM);
  }
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (running(*pool) > 0 && Clock::now() < deadline) wait_for_events(pool, signals, 100);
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

long long kiln_memory_bytes(int width, int height) { return (256LL << 20) + 96LL * width * height; }

int default_kilns(int processors, long long available_bytes, int width, int height) {
  const long long pixels = static_cast<long long>(width) * height;
  const long long processors_each = std::clamp(pixels / 4'000'000, 1LL, 4LL);
  long long fit = available_bytes / 10 * 9 / kiln_memory_bytes(width, height);
  return static_cast<int>(std::max(1LL, std::min(processors / processors_each, fit)));
}

int drawing_threads(int processors, int kilns) { return (processors + kilns - 1) / kilns; }

double stall_limit_seconds(double slowest_wait_seconds) {
  return std::max(60.0, 20 * slowest_wait_seconds);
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

std::string run_pool(const PoolSettings& settings, ChunkPlan* plan, int signals, int* stopped_by) {
  Pool pool;
  pool.settings = &settings;
  pool.plan = plan;
  pool.started = Clock::now();
  int all_frames = 0;
  for (const FrameRange& range : plan->chunks) all_frames += range.frames();
  pool.progress = start_progress(all_frames, frames_in(*plan, ChunkState::done), isatty(2) == 1);
  *stopped_by = 0;
  while (pool.failure.empty() && !all_done(*plan)) {
    start_kilns(&pool);
    if (running(pool) == 0) {
      fail(&pool, "the kilns ended before every chunk was drawn");
      break;
    }
    int signal = wait_for_events(&pool, signals, 1000);
    if (signal) {
      *stopped_by = signal;
      break;
    }
    end_stuck_kilns(&pool);
  }
  stop_all(&pool, signals);
  if (pool.progress_shown) std::fputc('\n', stderr);
  // What is drawing now is not done: the chunks stand as their files do.
  for (ChunkState& state : plan->state)
    if (state == ChunkState::drawing) state = ChunkState::free;
  return *stopped_by ? "" : pool.failure;
}

}  // namespace kiln
