// The desktop's D-Bus session bus, as the libraries under the stand-in reach it.
//
// SDL connects to the session bus whenever one of its subsystems starts, and GTK's
// accessibility bridge does when GTK starts. Where no session bus runs (a compositor in an
// X server of its own, ssh -X, many CI set-ups), libdbus and GLib start one themselves,
// "autolaunched" for the X display: dbus-launch and a dbus-daemon, which outlive the
// program that started them. A bus started that way holds nothing the show could use (no
// screen saver to hold off, no input method), so where none runs the libraries are told
// there is none, and start nothing. A bus named in DBUS_SESSION_BUS_ADDRESS, or the
// user's bus at $XDG_RUNTIME_DIR/bus, is used as ever.
//
// Limits: sets DBUS_SESSION_BUS_ADDRESS for the process (and what it starts), so it must
// run before any other thread reads the environment; main thread only.
#pragma once

namespace kiln {

// Before SDL or GTK first starts: where no session bus runs, keeps them from starting one.
void forgo_autolaunched_session_bus();

}  // namespace kiln
