// Giving the desktop its display mode back however the show ends, on X11 with XRandR.
//
// The orderly ends (Esc, a closed window, Ctrl+C or SIGTERM, the end of the music, a fatal
// error) give the mode back through ChangeDisplaySettingsA. For every other end, just before
// the first full-screen switch the stand-in notes the screen's XRandR layout (its size, and
// each CRTC's mode, position, rotation and outputs) and hands it to a watcher: this same
// program started again in a role of its own, joined to the show by a socket whose show end
// only the show holds. Then:
// - after an orderly restore the show tells the watcher the desktop is back; the watcher
//   ends at once, and the show waits for it;
// - a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) asks the watcher to put the
//   layout back and waits for its answer, then the process dies of that same signal;
// - a death no handler sees (SIGKILL, the OOM killer) closes the show's end of the socket:
//   the watcher reads the end of it, puts the layout back and ends.
// The watcher connects to the X server only to restore, and outlives the show by no more
// than that; after a death it is reaped by the process that adopts it.
//
// Limits: X11 with XRandR 1.2 or later only; elsewhere no watcher starts, and only the
// orderly ends give the mode back. Only a program whose main calls display_watcher_main
// first thing can start the watcher, since the watcher is that program run again.
#pragma once

#include <sys/types.h>

namespace kiln {

// For main(), before anything else: when this process was started as the display watcher,
// runs it and returns the exit code for main to return; otherwise returns -1 and notes that
// this program can serve as its own watcher.
int display_watcher_main(int argc, char** argv);

// Notes the X display's layout, starts the watcher and installs the fatal-signal handlers;
// to be called before the first mode switch. Does nothing while a watcher runs. False, after
// one line on standard error saying why, when none could be started (the switch may still
// go ahead: the orderly ends restore the mode without it).
bool start_display_watcher();
// Once the desktop has its mode back: tells the watcher, waits for it to end and takes the
// handlers away again. Does nothing when no watcher runs.
void end_display_watcher();
// The watcher's process id, or 0 when none runs.
pid_t display_watcher_pid();

}  // namespace kiln
