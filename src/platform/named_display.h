// The display the environment names (DISPLAY for an X server, WAYLAND_DISPLAY for a
// compositor), and why it cannot be opened when it cannot.
//
// SDL and GTK each look for a display by themselves, and where the one named is dead
// (a stale DISPLAY after a logout, a number mistyped) SDL quietly comes up on its
// off-screen driver instead: a show nobody sees. The stand-in asks here, once SDL or GTK
// has failed to find what was named, for the one line that says so, the way X and Wayland
// programs end ("cannot open display :66: ..."). Only a machine that names no display at
// all runs off-screen by itself.
//
// libwayland prints its own complaint of a failed connection ("XDG_RUNTIME_DIR is invalid
// or not set"), which is no use beside that line and misleads when the display that failed
// was an X server; WaylandLogKept keeps such words for the line instead. Main thread only.
#pragma once

#include <string>

namespace kiln {

// Whether DISPLAY or WAYLAND_DISPLAY names a display (an empty value names none).
bool display_named();

// The line that says why the named display cannot be opened, such as "cannot open display
// :66: no X server listens on /tmp/.X11-unix/X66"; empty when none is named or when one
// that is named opens. driver is the SDL video driver the caller asked for: "x11" looks
// at DISPLAY alone, "wayland" at WAYLAND_DISPLAY alone, anything else (null included) at
// both, and each that is named must fail.
std::string unopened_display_problem(const char* driver);

// The socket of a display on this machine that an X display name (":66", "unix:3.1")
// names, such as /tmp/.X11-unix/X66; "" for a display on another host. False when name is
// no X display name at all.
bool x_display_socket(const std::string& name, std::string* socket);

// While one lives, what libwayland says of a connection that fails is kept (the last
// message, for unopened_display_problem's reason) instead of printed.
struct WaylandLogKept {
  WaylandLogKept();
  ~WaylandLogKept();
  WaylandLogKept(const WaylandLogKept&) = delete;
  WaylandLogKept& operator=(const WaylandLogKept&) = delete;
};

}  // namespace kiln
