// The progress line of a render, as pure arithmetic over the frames done and when: the rate
// of the last half minute (from the first frame of this run, so that the kilns' start is not
// counted as slowness), the time left at that rate, and when a line is due: on a terminal
// with every frame, in place; in a log (a batch system's), a plain line every few percent.
#pragma once

#include <deque>
#include <string>
#include <utility>

namespace kiln {

// How far back the rate looks, in seconds.
constexpr double PROGRESS_WINDOW_SECONDS = 30;
// How often a line is written where it cannot be rewritten in place: every this many percent.
constexpr int PROGRESS_LOG_PERCENT = 5;

struct RenderProgress {
  int total = 0;                               // frames of the run, kept ones included
  int done = 0;                                // frames done, kept ones included
  bool terminal = false;                       // lines are rewritten in place
  int logged_percent = -1;                     // the last step a plain line was written for
  std::deque<std::pair<double, int>> samples;  // (seconds, done) since the window's start
};

// The progress of a run of total frames, kept of them done already.
RenderProgress start_progress(int total, int kept, bool terminal);
// Frames done (a negative count for frames lost with a kiln) at time now, in seconds.
void add_frames(RenderProgress* progress, int frames, double now);
// Frames a second over the last PROGRESS_WINDOW_SECONDS; 0 until two frames have come.
double progress_rate(const RenderProgress& progress);
// "frame 612 of 7200   6.1 frames/s   18:00 left"; "--:--" while the rate is not known.
std::string progress_text(const RenderProgress& progress);
// Whether a line is due now: every change on a terminal; else once at each
// PROGRESS_LOG_PERCENT step (and at the end), which it then counts as written.
bool progress_due(RenderProgress* progress);

}  // namespace kiln
