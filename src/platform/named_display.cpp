// The named display and why it cannot be opened (see named_display.h).
//
// Xlib says nothing of why a display does not open, so the reason is found by trying the
// socket of a local display ourselves: nothing listening there is a dead or mistyped
// display, while a server that listens and still refuses has said why itself (Xlib prints
// an X server's refusal, such as missing authorization). libwayland's reason is its own
// message, or else the socket it looked for.
#include "platform/named_display.h"

#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kiln {

namespace {

// The environment variable's value when it names something, else null.
const char* named(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value ? value : nullptr;
}

// What libwayland said last while a WaylandLogKept lived, and how many live (they nest).
std::string wayland_words;
int wayland_log_keepers = 0;

void keep_wayland_log(const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  wayland_words = text;
}

// libwayland's own handler, which cannot be asked for: its messages on standard error.
void print_wayland_log(const char* format, va_list args) { std::vfprintf(stderr, format, args); }

// Whether something accepts connections on the Unix socket at path; abstract for the
// Linux namespace that X servers listen on beside the file.
bool socket_listens(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  bool listens = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
  close(fd);
  return listens;
}

// Why the X display name cannot be opened; "" when it opens.
std::string x_display_problem(const std::string& name) {
  if (Display* display = XOpenDisplay(name.c_str())) {
    XCloseDisplay(display);
    return "";
  }
  std::string socket;
  if (!x_display_socket(name, &socket))
    return "it is not an X display name (such as :0, or host:0 for another machine)";
  if (socket.empty()) {
    std::string host = name.substr(0, name.rfind(':'));
    return "no X server on " + host + " took the connection";
  }
  if (!socket_listens(socket, true) && !socket_listens(socket, false))
    return "no X server listens on " + socket;
  return "the X server on " + socket + " refused the connection";
}

// Why the Wayland display name cannot be opened; "" when it opens.
std::string wayland_display_problem(const std::string& name) {
  WaylandLogKept kept;
  wayland_words.clear();
  if (wl_display* display = wl_display_connect(name.c_str())) {
    wl_display_disconnect(display);
    return "";
  }
  std::string words = wayland_words;
  if (words.rfind("error: ", 0) == 0) words.erase(0, 7);
  while (!words.empty() && (words.back() == '\n' || words.back() == '.')) words.pop_back();
  if (!words.empty()) return words;
  const char* runtime = named("XDG_RUNTIME_DIR");
  std::string socket = name[0] == '/' || !runtime ? name : std::string(runtime) + "/" + name;
  return "no Wayland compositor listens on " + socket;
}

}  // namespace

bool display_named() { return named("DISPLAY") || named("WAYLAND_DISPLAY"); }

bool x_display_socket(const std::string& name, std::string* socket) {
  // [host]:display[.screen]; "unix" as the host is this machine's socket too.
  std::size_t colon = name.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = name.substr(0, colon);
  std::string number = name.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  std::string screen = name.substr(colon + 1 + number.size());
  auto digits = [](const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
  };
  if (!digits(number) || (!screen.empty() && !digits(screen.substr(1)))) return false;
  *socket = host.empty() || host == "unix" ? "/tmp/.X11-unix/X" + number : "";
  return true;
}

std::string unopened_display_problem(const char* driver) {
  bool x11_only = driver && std::strcmp(driver, "x11") == 0;
  bool wayland_only = driver && std::strcmp(driver, "wayland") == 0;
  const char* x_name = wayland_only ? nullptr : named("DISPLAY");
  const char* wayland_name = x11_only ? nullptr : named("WAYLAND_DISPLAY");
  if (!x_name && !wayland_name) return "";
  std::string x_problem = x_name ? x_display_problem(x_name) : "";
  if (x_name && x_problem.empty()) return "";
  std::string wayland_problem = wayland_name ? wayland_display_problem(wayland_name) : "";
  if (wayland_name && wayland_problem.empty()) return "";
  std::string wayland_part =
      wayland_name ? std::string("the Wayland display ") + wayland_name + ": " + wayland_problem
                   : "";
  if (!x_name) return "cannot open " + wayland_part;
  std::string x_part = std::string("cannot open display ") + x_name + ": " + x_problem;
  return wayland_name ? x_part + ", nor " + wayland_part : x_part;
}

WaylandLogKept::WaylandLogKept() {
  if (wayland_log_keepers++ == 0) wl_log_set_handler_client(keep_wayland_log);
}

WaylandLogKept::~WaylandLogKept() {
  if (--wayland_log_keepers == 0) wl_log_set_handler_client(print_wayland_log);
}

}  // namespace kiln
