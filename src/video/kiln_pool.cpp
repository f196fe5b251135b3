// A pool of kiln processes drawing a render's chunks.
#include "video/kiln_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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

// The most a pipe is read in one round, so that a kiln that floods one cannot keep the
// pool from the others; and the longest line passed on (a longer one is cut there).
const std::size_t MOST_READ = 1 << 16;
const std::size_t MOST_LINE = 4096;
// What a kiln's reported refusal begins with: a fatal error, said before it ends with 1.
const char REFUSAL[] = "KILN: error: ";
// How often the time left is worked out again, in seconds of the run.
const double LEFT_EVERY_SECONDS = 0.25;
// How long the kilns being stopped get to end before they are killed.
const auto STOP_WAIT = std::chrono::seconds(5);

// What has come on a pipe of a line not yet whole.
struct PipeText {
  std::string text;
  bool cut = false;  // the line's first MOST_LINE bytes are taken: the rest of it is dropped
};

// The process of one kiln of the table, from its start until it has been reaped.
struct Kiln {
  int task = -1;        // its row in the task table
  pid_t pid = -1;       // until reaped; -1 after; also its process group
  int orders = -1;      // the write end of its standard input; -1 once closed
  int replies = -1;     // the read end of its standard output
  int messages = -1;    // the read end of its standard error
  PipeText reply_text, message_text;
  bool renderer_said = false;  // it has said what draws its pictures
  bool killed = false;         // SIGKILL has been sent, on the table's word
  std::string refusal;         // the last fatal error it said
};

// What the pool's loop keeps between events.
struct Pool {
  const PoolSettings* settings = nullptr;
  TaskTable* table = nullptr;
  std::vector<Kiln> kilns;
  RenderProgress progress;
  RunClock clock;
  bool progress_shown = false;   // the progress line is on the terminal, without a newline
  std::size_t last_shown = 0;    // the length of the last progress line on a terminal
  double left = -1, left_at = -1e9;  // the time left said, and the run's seconds it was made at
  bool stopping = false;         // the kilns are being ended: what they say is not passed on
  std::set<std::string> said;    // the kilns' lines passed on, each once
  std::string stop_now;          // why the run must stop at once, without finishing chunks
};

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double now(Pool* pool) { return read_clock(&pool->clock, steady_seconds()); }

void stop_now(Pool* pool, const std::string& why) {
  if (pool->stop_now.empty()) pool->stop_now = why;
}

// A line on this program's standard error, below the progress line.
void say(Pool* pool, const std::string& line) {
  std::fprintf(stderr, "%s%s\n", pool->progress_shown ? "\n" : "", line.c_str());
  pool->progress_shown = false;
}

// The progress line, as the frames kept and in flight now stand: on a terminal in place,
// else a line now and then.
void show_progress(Pool* pool) {
  int done = frames_in(*pool->table, ChunkState::kept) + frames_in_flight(*pool->table);
  if (done == pool->progress.done) return;
  add_frames(&pool->progress, done - pool->progress.done, pool->clock.seconds);
  if (!progress_due(&pool->progress)) return;
  // The time left plays the rest of the run out: worked out a few times a second, not for
  // every frame of every kiln.
  if (pool->clock.seconds - pool->left_at >= LEFT_EVERY_SECONDS || !pool->progress.terminal) {
    pool->left = seconds_left(*pool->table);
    pool->left_at = pool->clock.seconds;
  }
  std::string text = progress_text(pool->progress, pool->left);
  if (pool->progress.terminal) {
    std::fprintf(stderr, "\r  %s  ", text.c_str());
    std::fflush(stderr);
    pool->progress_shown = true;
    pool->last_shown = text.size() + 2;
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

// Sends a signal to a kiln's process group, while the kiln has not been reaped.
void signal_kiln(const Kiln& k, int signal) {
  if (k.pid > 0) kill(-k.pid, signal);
}

// Gives a kiln the chunk the table handed it after its last ("next FROM TO FILE"), or ends
// its orders when it has none.
void give_order(Pool* pool, Kiln* k, int chunk) {
  if (chunk < 0) return close_fd(&k->orders);
  const FrameRange& range = pool->table->chunks[chunk].frames;
  const int fps = pool->table->fps;
  std::string order = "next " + frame_beat(range.begin, fps) + " " + frame_beat(range.end, fps) +
                      " " + pool->settings->chunk_files[chunk] + "\n";
  // A kiln that has died cannot take it; its end is seen, and the chunk given back, where it
  // is reaped.
  if (write(k->orders, order.data(), order.size()) != static_cast<ssize_t>(order.size()))
    close_fd(&k->orders);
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

// "renderer TEXT", "frame K" or "done FRAMES" from a kiln, taken to the table. Anything else
// a library may have printed on kiln's standard output is passed on as a message.
void take_reply(Pool* pool, Kiln* k, const std::string& line) {
  TaskTable* table = pool->table;
  // A run that stops at once (a kiln of another renderer, say) credits nothing more.
  if (!pool->stop_now.empty()) return;
  if (line.rfind("renderer ", 0) == 0 && !k->renderer_said) {
    k->renderer_said = true;
    std::string refused = pool->settings->check_renderer(line.substr(9));
    if (!refused.empty()) stop_now(pool, refused);
    return;
  }
  int number = reply_number(line, "frame");
  if (number >= 0) {
    // A frame counts only from a kiln whose renderer has been taken.
    if (!k->renderer_said) {
      stop_now(pool, "kiln wrote frame " + std::to_string(number) +
                         " before saying what draws its pictures");
      return;
    }
    frame_written(table, k->task, number, now(pool));
    return show_progress(pool);
  }
  number = reply_number(line, "done");
  if (number < 0) return pass_on(pool, line);
  std::string fault;
  int next = chunk_done(table, k->task, number, now(pool), &fault);
  if (fault.empty()) give_order(pool, k, next);
}

void take_message(Pool* pool, Kiln* k, const std::string& line) {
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
    for (const std::string& line : whole_lines(&k->message_text)) take_message(pool, k, line);
    if (!open) {
      if (!k->message_text.text.empty()) take_message(pool, k, k->message_text.text);
      k->message_text = {};
      close_fd(&k->messages);
    }
  }
}

// How a kiln's end looks to the table, and why, from its status.
KilnEnd judge_end(const Kiln& k, const KilnTask& task, int status, std::string* why) {
  if (task.broke_protocol) return KilnEnd::orderly;
  if (task.stuck > 0) {
    *why = "kiln delivered no frame for " + std::to_string(static_cast<int>(task.stuck)) +
           " s, far longer than frames take, and was ended";
    return KilnEnd::lost;
  }
  if (WIFSIGNALED(status)) {
    *why = "kiln was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
    return KilnEnd::lost;
  }
  if (WEXITSTATUS(status) != 0) {
    *why = "kiln failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    // Its own refusal (a size the display lacks, broken artwork, a full disk) is said in its
    // words already, and no other kiln would do better.
    return WEXITSTATUS(status) == 1 && !k.refusal.empty() ? KilnEnd::refused : KilnEnd::lost;
  }
  if (task.chunk < 0) return KilnEnd::orderly;
  *why = "kiln ended before its video was done";
  return KilnEnd::lost;
}

// A kiln has ended: what it still said, and what the table makes of its end.
void ended(Pool* pool, Kiln* k, int status) {
  k->pid = -1;
  read_kiln(pool, k);
  close_fd(&k->orders);
  close_fd(&k->replies);
  close_fd(&k->messages);
  std::string why;
  KilnEnd how = pool->stopping ? KilnEnd::orderly
                               : judge_end(*k, pool->table->kilns[k->task], status, &why);
  std::string line = kiln_ended(pool->table, k->task, how, why, now(pool));
  if (!line.empty()) say(pool, pool->settings->program + ": " + line);
  if (!pool->stopping) show_progress(pool);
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

// In a new kiln, between fork and exec: only the descriptors it is given stay open (kept,
// in ascending order, each from 3 up); they are left open across exec.
void keep_only(const std::vector<int>& kept) {
  unsigned from = 3;
  for (int fd : kept) {
    if (static_cast<unsigned>(fd) < from) continue;
    if (from < static_cast<unsigned>(fd)) close_range(from, static_cast<unsigned>(fd) - 1, 0);
    fcntl(fd, F_SETFD, 0);
    from = static_cast<unsigned>(fd) + 1;
  }
  close_range(from, ~0U, 0);
}

// Starts a kiln on chunk; false when it cannot start (the run must stop, and says why).
bool start_kiln(Pool* pool, int chunk) {
  const PoolSettings& s = *pool->settings;
  const FrameRange& range = pool->table->chunks[chunk].frames;
  const int fps = pool->table->fps;
  std::vector<std::string> environment = s.environment;
  environment.push_back("KILN_CAPTURE_FROM=" + frame_beat(range.begin, fps));
  environment.push_back("KILN_CAPTURE_TO=" + frame_beat(range.end, fps));
  environment.push_back("KILN_CAPTURE_VIDEO=" + s.chunk_files[chunk]);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = s.kiln;
  std::string word = "dw";
  char* argv[] = {program.data(), word.data(), nullptr};

  int orders[2], replies[2], messages[2];
  if (pipe2(orders, O_CLOEXEC) != 0) return stop_now(pool, "cannot make a pipe"), false;
  if (pipe2(replies, O_CLOEXEC) != 0) {
    close(orders[0]), close(orders[1]);
    return stop_now(pool, "cannot make a pipe"), false;
  }
  if (pipe2(messages, O_CLOEXEC) != 0) {
    close(orders[0]), close(orders[1]), close(replies[0]), close(replies[1]);
    return stop_now(pool, "cannot make a pipe"), false;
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
    keep_only(s.inherited);
    // The kiln starts with every signal as it comes by default: what this program ignores
    // or watches is its own business, and the pool ends kilns with SIGTERM.
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaction(signal, &plain, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (fchdir(s.folder) == 0) execve(program.c_str(), argv, envp.data());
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
    return stop_now(pool, std::string("cannot start kiln: ") + std::strerror(errno)), false;
  }
  // Its group exists from here on, whichever of the two runs first.
  setpgid(pid, pid);
  Kiln k;
  k.pid = pid;
  k.orders = orders[1];
  k.replies = replies[0];
  k.messages = messages[0];
  fcntl(k.replies, F_SETFL, O_NONBLOCK);
  fcntl(k.messages, F_SETFL, O_NONBLOCK);
  k.task = kiln_started(pool->table, chunk, now(pool));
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

// Kills the kilns the table gives up on: those stuck (a stopped process takes no other
// signal) and those that broke the protocol. Their ends are seen where they are reaped.
void end_given_up_kilns(Pool* pool) {
  take_stuck_kilns(pool->table, now(pool));
  for (Kiln& k : pool->kilns) {
    const KilnTask& task = pool->table->kilns[k.task];
    if (k.pid > 0 && task.ending && !k.killed) {
      close_fd(&k.orders);
      signal_kiln(k, SIGKILL);
      k.killed = true;
    }
    // A kiln the table gives no more chunks (the run fails, or none is free) ends.
    if (task.orders_ended) close_fd(&k.orders);
  }
}

// Starts kilns on the chunks the table hands out now.
void start_kilns(Pool* pool) {
  for (int chunk : chunks_to_start(*pool->table))
    if (!start_kiln(pool, chunk)) return;
}

int running(const Pool& pool) {
  return static_cast<int>(std::count_if(pool.kilns.begin(), pool.kilns.end(),
                                        [](const Kiln& k) { return k.pid > 0; }));
}

// Ends every kiln still running: SIGTERM to its group, then, after a few seconds, SIGKILL.
void stop_all(Pool* pool, int signals) {
  pool->stopping = true;
  for (Kiln& k : pool->kilns) {
    close_fd(&k.orders);
    signal_kiln(k, SIGTERM);
  }
  auto deadline = std::chrono::steady_clock::now() + STOP_WAIT;
  while (running(*pool) > 0 && std::chrono::steady_clock::now() < deadline)
    wait_for_events(pool, signals, 100);
  for (Kiln& k : pool->kilns) {
    if (k.pid <= 0) continue;
    signal_kiln(k, SIGKILL);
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

std::string run_pool(const PoolSettings& settings, TaskTable* table, int signals,
                     int* stopped_by) {
  Pool pool;
  pool.settings = &settings;
  pool.table = table;
  now(&pool);
  int all_frames = 0;
  for (const Chunk& chunk : table->chunks) all_frames += chunk.frames.frames();
  pool.progress = start_progress(all_frames, frames_in(*table, ChunkState::kept), isatty(2) == 1);
  *stopped_by = 0;
  while (pool.stop_now.empty() && !pool_finished(*table)) {
    start_kilns(&pool);
    if (running(pool) == 0) {
      if (!pool_finished(*table) && pool.stop_now.empty())
        stop_now(&pool, table->failure.empty() ? "the kilns ended before every chunk was drawn"
                                               : table->failure);
      break;
    }
    int signal = wait_for_events(&pool, signals, 1000);
    if (signal) {
      *stopped_by = signal;
      break;
    }
    end_given_up_kilns(&pool);
  }
  stop_all(&pool, signals);
  // What is drawing now is not kept: the chunks stand as their files do, and a run that
  // stops says so last, so that no progress line counts frames that are gone.
  drop_chunks_in_flight(table);
  if (!all_kept(*table)) {
    std::string kept = kept_progress_text(frames_in(*table, ChunkState::kept), all_frames);
    if (pool.progress.terminal)
      std::fprintf(stderr, "\r  %-*s\n", static_cast<int>(pool.last_shown), kept.c_str());
    else
      std::fprintf(stderr, "  %s\n", kept.c_str());
  } else if (pool.progress_shown) {
    std::fputc('\n', stderr);
  }
  if (*stopped_by) return "";
  if (!pool.stop_now.empty()) return pool.stop_now;
  return table->failure;
}

}  // namespace kiln
