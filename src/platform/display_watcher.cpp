// The display watcher and the fatal-signal handlers, on Xlib, XRandR and POSIX processes.
//
// The show notes the layout on a connection of its own, starts the watcher with
// posix_spawn (this program again, from /proc/self/exe, with argv[0] naming its role, so
// that it starts from a clean slate: none of the show's threads, X connection or GL state)
// and writes the layout into the socket at once, so it never waits for the watcher to be
// ready. The watcher reads it, then blocks on the socket until a message or the end of it.
//
// What the signal handler relies on: it calls only send, poll, recv and raise, which are
// async-signal-safe, and reads one integer written before the handlers are installed. So a
// crash inside malloc, Xlib or the GL driver cannot deadlock it; the layout is put back by
// the watcher, on its own connection, never by the crashed process.
#include "platform/display_watcher.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern char** environ;

namespace kiln {

namespace {

// The watcher's argv[0]: how the program knows the role it runs in, and what ps shows.
const char* const WATCHER_NAME = "kiln: display watcher";
// The watcher's end of the socket, as the watcher sees it.
constexpr int WATCHER_SOCKET = 3;

// One-byte messages on the socket, after the layout.
constexpr char DESKTOP_BACK = 'D';  // show to watcher: the mode is back; end now
constexpr char RESTORE_NOW = 'R';   // show to watcher: a fatal signal; restore, then answer
constexpr char RESTORED = 'A';      // watcher to show: the layout is back

// How long a dying show waits for the watcher's answer: long enough for any X server
// that answers at all, short enough that a crash still ends promptly when it does not.
constexpr int ANSWER_WAIT_MS = 2000;
// How long the watcher may take to restore before it gives up (a server that never
// answers must not keep it alive).
constexpr unsigned RESTORE_TIME_LIMIT_S = 10;
// How long an orderly end waits for the watcher to leave before ending it.
constexpr int LEAVE_WAIT_MS = 2000;

constexpr int MOST_CRTCS = 32;
constexpr int MOST_CRTC_OUTPUTS = 16;

struct CrtcLayout {
  RRCrtc crtc;
  RRMode mode;  // None while the CRTC is off
  int x, y;
  Rotation rotation;
  int output_count;
  RROutput outputs[MOST_CRTC_OUTPUTS];
};

// The desktop as it was before the first switch. Plain bytes: the show writes them to the
// socket and the watcher, the same program, reads them back.
struct DesktopLayout {
  int width, height;        // the screen, in pixels
  int mm_width, mm_height;  // and in millimetres
  int crtc_count;
  CrtcLayout crtcs[MOST_CRTCS];
};

const int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// What a terminal or a whole process group may send, which the watcher outlasts.
const int SIGNALS_WATCHER_IGNORES[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE};
constexpr int FATAL_SIGNAL_COUNT = sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0];

// The watcher as the show sees it.
struct {
  bool program_can_watch = false;     // main asked display_watcher_main first
  pid_t pid = 0;                      // 0 while none runs
  volatile sig_atomic_t socket = -1;  // the show's end; read by the signal handler
  struct sigaction previous[FATAL_SIGNAL_COUNT];
} watcher;

// The handler's own stack, so that a stack overflow on the main thread still reaches it.
alignas(16) char handler_stack[64 * 1024];

// The first X error the watcher's requests met, 0 for none.
int x_error = 0;

int note_x_error(Display*, XErrorEvent* event) {
  if (!x_error) x_error = event->error_code;
  return 0;
}

bool write_all(int socket, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t sent = send(socket, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool read_all(int socket, void* data, std::size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    ssize_t got = recv(socket, bytes, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// The screen's layout as the server has it now; false with the reason in why.
bool read_layout(Display* display, DesktopLayout* layout, const char** why) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base) ||
      !XRRQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 2)) {
    *why = "the X server offers no XRandR 1.2";
    return false;
  }
  Window root = DefaultRootWindow(display);
  Window unused_root;
  int unused_x, unused_y;
  unsigned width, height, border, depth;
  if (!XGetGeometry(display, root, &unused_root, &unused_x, &unused_y, &width, &height, &border,
                    &depth)) {
    *why = "the root window's size could not be read";
    return false;
  }
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (!resources) {
    *why = "XRandR gave no screen resources";
    return false;
  }
  *layout = DesktopLayout{};
  layout->width = static_cast<int>(width);
  layout->height = static_cast<int>(height);
  layout->mm_width = DisplayWidthMM(display, DefaultScreen(display));
  layout->mm_height = DisplayHeightMM(display, DefaultScreen(display));
  bool complete = resources->ncrtc <= MOST_CRTCS;
  for (int i = 0; complete && i < resources->ncrtc; i++) {
    XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
    complete = info && info->noutput <= MOST_CRTC_OUTPUTS;
    if (complete) {
      CrtcLayout& crtc = layout->crtcs[layout->crtc_count++];
      crtc.crtc = resources->crtcs[i];
      crtc.mode = info->mode;
      crtc.x = info->x;
      crtc.y = info->y;
      crtc.rotation = info->rotation;
      crtc.output_count = info->noutput;
      for (int j = 0; j < info->noutput; j++) crtc.outputs[j] = info->outputs[j];
    }
    if (info) XRRFreeCrtcInfo(info);
  }
  XRRFreeScreenResources(resources);
  if (!complete) *why = "the X server has more CRTCs or outputs than are noted";
  return complete;
}

bool same_crtc(const CrtcLayout& saved, const XRRCrtcInfo& now) {
  if (saved.mode != now.mode || saved.x != now.x || saved.y != now.y ||
      saved.rotation != now.rotation || saved.output_count != now.noutput)
    return false;
  for (int i = 0; i < saved.output_count; i++)
    if (saved.outputs[i] != now.outputs[i]) return false;
  return true;
}

// Puts saved back, touching only what differs from it, under a server grab so that no
// client sees a half-restored screen. CRTCs that reach past the saved screen go off first,
// so that the screen can shrink; then the screen takes its size, then every CRTC that
// differs its saved mode, position, rotation and outputs. Each step is tried even when one
// before it failed: as much of the desktop as can be given back is.
bool restore_layout(Display* display, const DesktopLayout& saved) {
  Window root = DefaultRootWindow(display);
  XGrabServer(display);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (!resources) {
    XUngrabServer(display);
    return false;
  }
  bool changed[MOST_CRTCS] = {};
  bool ok = true;
  for (int i = 0; i < saved.crtc_count; i++) {
    const CrtcLayout& crtc = saved.crtcs[i];
    XRRCrtcInfo* now = XRRGetCrtcInfo(display, resources, crtc.crtc);
    if (!now) {
      ok = false;
      continue;
    }
    changed[i] = !same_crtc(crtc, *now);
    bool reaches_past = now->mode != None && (now->x + static_cast<int>(now->width) > saved.width ||
                                              now->y + static_cast<int>(now->height) > saved.height);
    if (changed[i] && reaches_past)
      ok &= XRRSetCrtcConfig(display, resources, crtc.crtc, CurrentTime, 0, 0, None, RR_Rotate_0,
                             nullptr, 0) == RRSetConfigSuccess;
    XRRFreeCrtcInfo(now);
  }
  Window unused_root;
  int unused_x, unused_y;
  unsigned width = 0, height = 0, border, depth;
  XGetGeometry(display, root, &unused_root, &unused_x, &unused_y, &width, &height, &border,
               &depth);
  if (static_cast<int>(width) != saved.width || static_cast<int>(height) != saved.height)
    XRRSetScreenSize(display, root, saved.width, saved.height, saved.mm_width, saved.mm_height);
  for (int i = 0; i < saved.crtc_count; i++) {
    const CrtcLayout& crtc = saved.crtcs[i];
    if (changed[i])
      ok &= XRRSetCrtcConfig(display, resources, crtc.crtc, CurrentTime, crtc.x, crtc.y,
                             crtc.mode, crtc.rotation, const_cast<RROutput*>(crtc.outputs),
                             crtc.output_count) == RRSetConfigSuccess;
  }
  XRRFreeScreenResources(resources);
  XUngrabServer(display);
  XSync(display, False);
  return ok && x_error == 0;
}

// The watcher's whole life; its exit code.
int run_watcher() {
  // A terminal's Ctrl+C, Ctrl+\ or hang-up, and a SIGTERM to the whole process group,
  // reach the watcher too; the show may die of some of them without restoring, so the
  // watcher outlasts them all and ends only with the show.
  for (int number : SIGNALS_WATCHER_IGNORES) signal(number, SIG_IGN);

  DesktopLayout layout;
  // Without the whole layout the show ended before switching anything.
  if (!read_all(WATCHER_SOCKET, &layout, sizeof layout)) return 0;
  char request = 0;
  ssize_t got;
  do {
    got = recv(WATCHER_SOCKET, &request, 1, 0);
  } while (got < 0 && errno == EINTR);
  if (got == 1 && request == DESKTOP_BACK) return 0;

  // The show is dying (RESTORE_NOW) or gone (the end of the socket).
  alarm(RESTORE_TIME_LIMIT_S);
  Display* display = XOpenDisplay(nullptr);
  bool restored = false;
  if (!display) {
    std::fprintf(stderr, "KILN: display watcher: cannot connect to the X server %s to give the "
                 "desktop its mode back\n", XDisplayName(nullptr));
  } else {
    XSetErrorHandler(note_x_error);
    restored = restore_layout(display, layout);
    if (!restored)
      std::fprintf(stderr, "KILN: display watcher: the X server refused to give the desktop "
                   "its mode back (error %d)\n", x_error);
    XCloseDisplay(display);
  }
  if (got == 1 && request == RESTORE_NOW) write_all(WATCHER_SOCKET, &RESTORED, 1);
  return restored ? 0 : 1;
}

// A fatal signal: the watcher restores the layout, then the process dies of the signal.
void on_fatal_signal(int number) {
  int saved_errno = errno;
  int socket = watcher.socket;
  if (socket >= 0 && send(socket, &RESTORE_NOW, 1, MSG_NOSIGNAL) == 1) {
    pollfd answer = {socket, POLLIN, 0};
    char byte;
    if (poll(&answer, 1, ANSWER_WAIT_MS) > 0) recv(socket, &byte, 1, MSG_DONTWAIT);
  }
  // SA_RESETHAND has put back the default action, and the signal stays blocked until the
  // handler returns: raised again here, it is delivered then, in the context it came from
  // (the faulting instruction, for a fault), and ends the process as if no handler had
  // run, with the exit status and core dump the system gives that signal.
  raise(number);
  errno = saved_errno;
}

void install_fatal_signal_handlers() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t own{};
    own.ss_sp = handler_stack;
    own.ss_size = sizeof handler_stack;
    sigaltstack(&own, nullptr);
  }
  struct sigaction action{};
  action.sa_handler = on_fatal_signal;
  action.sa_flags = SA_RESETHAND | SA_ONSTACK;
  // A second fatal signal while the first is handled waits; a fault in the handler itself,
  // blocked, ends the process at once.
  sigemptyset(&action.sa_mask);
  for (int number : FATAL_SIGNALS) sigaddset(&action.sa_mask, number);
  for (int i = 0; i < FATAL_SIGNAL_COUNT; i++)
    sigaction(FATAL_SIGNALS[i], &action, &watcher.previous[i]);
}

void remove_fatal_signal_handlers() {
  for (int i = 0; i < FATAL_SIGNAL_COUNT; i++)
    sigaction(FATAL_SIGNALS[i], &watcher.previous[i], nullptr);
}

// Starts the watcher with its end of a new socket and hands it the layout; the show's end,
// or -1 with the reason in why.
int spawn_watcher(const DesktopLayout& layout, pid_t* pid, const char** why) {
  int ends[2];
  // Close-on-exec from the start: no other program this process starts may hold the
  // show's end, or the watcher would not see the show go.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    *why = std::strerror(errno);
    return -1;
  }
  // Duplicated onto its own number, a descriptor would keep close-on-exec.
  if (ends[1] == WATCHER_SOCKET) {
    int moved = fcntl(ends[1], F_DUPFD_CLOEXEC, WATCHER_SOCKET + 1);
    close(ends[1]);
    ends[1] = moved;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], WATCHER_SOCKET);
  // Nothing else of the show's: an X connection held open by the watcher would keep the
  // show's window on the screen after the show had died.
  posix_spawn_file_actions_addclosefrom_np(&actions, WATCHER_SOCKET + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  for (int number : SIGNALS_WATCHER_IGNORES) sigaddset(&signals, number);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>(WATCHER_NAME), nullptr};
  int error = ends[1] < 0 ? EMFILE
                          : posix_spawn(pid, "/proc/self/exe", &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (ends[1] >= 0) close(ends[1]);
  if (error != 0) {
    close(ends[0]);
    *why = std::strerror(error);
    return -1;
  }
  // The socket holds the whole layout at once, whether or not the watcher runs yet.
  if (!write_all(ends[0], &layout, sizeof layout)) {
    *why = "the layout could not be handed over";
    close(ends[0]);
    kill(*pid, SIGKILL);
    waitpid(*pid, nullptr, 0);
    return -1;
  }
  return ends[0];
}

}  // namespace

int display_watcher_main(int argc, char** argv) {
  if (argc == 1 && argv[0] && std::strcmp(argv[0], WATCHER_NAME) == 0) return run_watcher();
  watcher.program_can_watch = true;
  return -1;
}

bool start_display_watcher() {
  if (watcher.pid > 0) return true;
  const char* why = nullptr;
  DesktopLayout layout;
  if (!watcher.program_can_watch) {
    why = "this program cannot serve as its own display watcher";
  } else if (Display* display = XOpenDisplay(nullptr)) {
    read_layout(display, &layout, &why);
    XCloseDisplay(display);
  } else {
    why = "no connection to the X server";
  }
  pid_t pid = 0;
  int socket = why ? -1 : spawn_watcher(layout, &pid, &why);
  if (socket < 0) {
    std::fprintf(stderr, "KILN: no display watcher (%s): should the show crash, the desktop "
                 "keeps the show's mode\n", why);
    return false;
  }
  watcher.pid = pid;
  watcher.socket = socket;
  install_fatal_signal_handlers();
  return true;
}

void end_display_watcher() {
  if (watcher.pid <= 0) return;
  remove_fatal_signal_handlers();
  int socket = watcher.socket;
  watcher.socket = -1;
  write_all(socket, &DESKTOP_BACK, 1);
  // The watcher's end closes as it exits, which ends the wait.
  pollfd gone = {socket, POLLIN, 0};
  int ready;
  do {
    ready = poll(&gone, 1, LEAVE_WAIT_MS);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) kill(watcher.pid, SIGKILL);
  close(socket);
  while (waitpid(watcher.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  watcher.pid = 0;
}

pid_t display_watcher_pid() { return watcher.pid; }

}  // namespace kiln
