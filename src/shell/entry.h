// The program's spine: start-up, main loop and the state they share.
#pragma once

#include <atomic>

namespace kiln {

// 1 when the command line is exactly "dw": fixed-step time and frame capture.
extern int capture_mode;
// Raised by Esc, by a quit message and, from the sound library's thread, by the end of the
// music; the main loop ends once it is non-zero.
extern std::atomic<int> quit_requests;
// 1 only while the start-up window is being replaced, so its destruction does not quit.
extern int recreating_window;

}  // namespace kiln
