// Loading progress: every asset creator takes one step, and each step draws the loading
// screen through the installed drawer and presents it.
#pragma once

namespace kiln {

// The number of steps the start-up takes: 3 start-up textures and 32 assets.
constexpr int LOADING_STEP_TOTAL = 35;

// The loading-screen drawer, given the progress before the step, in [0, 1).
extern void (*loading_callback)(float progress);
// Presents the frame a step drew: the window's swap_buffers. Tests put in their own to
// count the frames that loading presents, which the off-screen window cannot show them.
extern void (*loading_present)();
// Steps taken so far.
extern int loading_step_count;
// Raised once loading is over; from then on a step does nothing.
extern int loading_done;

// Draws the loading screen for the next step and presents it.
void loading_step();

}  // namespace kiln
