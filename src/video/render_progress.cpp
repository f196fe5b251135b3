// The progress line of a render.
#include "video/render_progress.h"

#include <cstdio>

namespace kiln {

RenderProgress start_progress(int total, int kept, bool terminal) {
  RenderProgress p;
  p.total = total;
  p.done = kept;
  p.terminal = terminal;
  // This is a count of steps, not a percentage: 612 kept of 7200 gives 8 percent, so step 1. A
  // resumed run therefore writes no line for steps it had already passed.
  p.logged_percent = total > 0 ? kept * 100 / total / PROGRESS_LOG_PERCENT : 0;
  return p;
}

void add_frames(RenderProgress* p, int frames, double now) {
  p->done += frames;
  // Stores the running total, so kept frames cancel out when the rate subtracts one sample from
  // another.
  p->samples.emplace_back(now, p->done);
  // The oldest sample stays as the window's start: the window reaches back to it.
  while (p->samples.size() > 2 && now - p->samples[1].first >= PROGRESS_WINDOW_SECONDS)
    p->samples.pop_front();
}

double progress_rate(const RenderProgress& p) {
  if (p.samples.size() < 2) return 0;
  const auto& first = p.samples.front();
  const auto& last = p.samples.back();
  double seconds = last.first - first.first;
  // Samples that share one time give 0 rather than a division by zero.
  return seconds > 0 ? (last.second - first.second) / seconds : 0;
}

std::string progress_text(const RenderProgress& p) {
  double rate = progress_rate(p);
  char left[32] = "--:--";
  // Lost frames can make the rate negative, which also leaves the dashes.
  if (rate > 0) {
    // Adding 0.5 rounds to the nearest second.
    auto seconds = static_cast<long>((p.total - p.done) / rate + 0.5);
    if (seconds >= 3600)
      std::snprintf(left, sizeof left, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                    seconds % 60);
    else
      std::snprintf(left, sizeof left, "%ld:%02ld", seconds / 60, seconds % 60);
  }
  char text[128];
  std::snprintf(text, sizeof text, "frame %d of %d   %.1f frames/s   %s left", p.done, p.total,
                rate, left);
  return text;
}

bool progress_due(RenderProgress* p) {
  if (p->terminal) return true;
  if (p->total <= 0) return false;
  int step = p->done * 100 / p->total / PROGRESS_LOG_PERCENT;
  // Frames lost and drawn again do not repeat a step's line.
  if (step <= p->logged_percent) return false;
  p->logged_percent = step;
  return true;
}

}  // namespace kiln
