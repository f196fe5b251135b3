// The progress line of a render, as pure arithmetic over the frames done and when: the rate
// of the last half minute (from the first frame of this run, so that the kilns' start is not
// counted as slowness); the time left, from what the frames of each stretch of the section
// have cost so far; and when a line is due: on a terminal with every frame, in place; in a
// log (a batch system's), a plain line every few percent.
//
// The time left is not the frames left at the recent rate: the show's stretches differ many
// times over in what a frame costs (the pictures' against the 3D scene's), and the kilns
// start spread over the section, so that every stretch is measured early. Each chunk not yet
// kept costs its frames left at the seconds a frame took in the nearest chunk measured.
#pragma once

#include <deque>
#include <string>
#include <utility>

#include "video/task_table.h"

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

// The seconds a frame of each chunk took its kiln, from the chunk's last try that reported
// two frames at least: for a chunk done, all its kiln took for it (its encoder's opening
// and closing too) but a kiln's start; for one being drawn, its frames so far. 0 where no
// try has.
std::vector<double> frame_seconds(const TaskTable& table);
// The seconds the rest of the run takes as the table's frames so far say: the frames left of
// each chunk not kept, at the seconds a frame took in its chunk, or for one not measured,
// in the runs of measured chunks on either side of it (each run by its mean, the nearer
// counting the more); the rest of the run played out on those costs as the table hands the
// chunks out to the kilns drawing. Negative until every kiln drawing has reported two
// frames (so that every stretch the kilns started on is measured).
double seconds_left(const TaskTable& table);

// "frame 612 of 7200   6.1 frames/s   18:00 left"; "--:--" while seconds_left is negative.
std::string progress_text(const RenderProgress& progress, double seconds_left);
// What a run that stops keeps, as its last progress line: "250 of 750 frames kept".
std::string kept_progress_text(int kept, int total);
// Whether a line is due now: every change on a terminal; else once at each
// PROGRESS_LOG_PERCENT step (and at the end), which it then counts as written.
bool progress_due(RenderProgress* progress);

}  // namespace kiln
