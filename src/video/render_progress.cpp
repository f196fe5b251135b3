// The progress line of a render.
#include "video/render_progress.h"

#include <algorithm>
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

std::vector<double> frame_seconds(const TaskTable& table) {
  std::vector<double> seconds(table.chunks.size(), 0);
  for (std::size_t c = 0; c < table.chunks.size(); c++) {
    const std::vector<Attempt>& tries = table.chunks[c].attempts;
    for (auto a = tries.rbegin(); a != tries.rend(); ++a) {
      if (a->frames < 2) continue;
      // A chunk done costs all its kiln took for it: from the end of the chunk before (its
      // encoder opened, its frames, the encoder's last frames when it closes), or, for a
      // kiln's first, from its first frame on (its start and warm-up are the kiln's own).
      // One being drawn costs what its frames took so far.
      if (a->outcome == Outcome::kept && !a->kilns_first)
        seconds[c] = std::max(0.0, a->ended - a->started) / a->frames;
      else if (a->outcome == Outcome::kept)
        seconds[c] = std::max(0.0, a->ended - a->first_frame) / (a->frames - 1);
      else
        seconds[c] = std::max(0.0, a->last_frame - a->first_frame) / (a->frames - 1);
      break;
    }
  }
  return seconds;
}

double seconds_left(const TaskTable& table) {
  const std::vector<double> measured = frame_seconds(table);
  const int count = static_cast<int>(measured.size());
  // Until every kiln drawing has measured a frame's cost where it is, some stretch of the
  // section may be unmeasured (the kilns that start on the 3D scene warm up longest).
  for (const KilnTask& kiln : table.kilns)
    if (!kiln.ended && kiln.chunk >= 0 && kiln.frames < 2) return -1;
  if (std::none_of(measured.begin(), measured.end(), [](double s) { return s > 0; })) return -1;
  // A run of chunks measured one after another (a kiln's way through a stretch) stands for
  // its stretch by its mean. A chunk not measured costs what the runs on either side of it
  // do, each the more the nearer it is (or what the run on its only side does).
  std::vector<double> run_mean(count, 0);
  for (int c = 0; c < count;) {
    if (measured[c] <= 0) {
      c++;
      continue;
    }
    int end = c;
    double sum = 0;
    for (; end < count && measured[end] > 0; end++) sum += measured[end];
    for (int i = c; i < end; i++) run_mean[i] = sum / (end - c);
    c = end;
  }
  std::vector<int> before(count, -1), after(count, -1);
  for (int c = 0, last = -1; c < count; c++) {
    if (measured[c] > 0) last = c;
    before[c] = last;
  }
  for (int c = count - 1, last = -1; c >= 0; c--) {
    if (measured[c] > 0) last = c;
    after[c] = last;
  }
  auto cost = [&](int c) {
    if (measured[c] > 0) return measured[c];
    const int b = before[c], a = after[c];
    if (b < 0 || a < 0) return run_mean[std::max(a, b)];
    return run_mean[b] + (run_mean[a] - run_mean[b]) * (c - b) / (a - b);
  };
  // The rest of the run played out on those costs, as the table hands chunks out: each
  // kiln drawing goes on with the chunk after its last while it is free, else jumps (a
  // frame's warm-up) to the middle of the longest free run, until none is free.
  std::vector<ChunkState> state;
  for (const Chunk& chunk : table.chunks) state.push_back(chunk.state);
  struct Drawing {
    int chunk;
    double done;  // seconds from now when it has drawn that chunk
  };
  std::vector<Drawing> kilns;
  for (const KilnTask& kiln : table.kilns)
    if (!kiln.ended && !kiln.ending && kiln.chunk >= 0)
      kilns.push_back({kiln.chunk, (table.chunks[kiln.chunk].frames.frames() - kiln.reported) *
                                       cost(kiln.chunk)});
  // Kilns still to start on free chunks (in place of ones that ended) start now.
  const int missing = table.failure.empty() ? table.most_kilns - static_cast<int>(kilns.size()) : 0;
  for (int k = 0; k < missing; k++) {
    int chunk = next_free_chunk(state, -1);
    if (chunk < 0) break;
    state[chunk] = ChunkState::drawing;
    kilns.push_back({chunk, (table.chunks[chunk].frames.frames() + 1) * cost(chunk)});
  }
  double end = 0;
  while (!kilns.empty()) {
    auto first = std::min_element(kilns.begin(), kilns.end(), [](const Drawing& a, const Drawing& b) {
      return a.done < b.done;
    });
    state[first->chunk] = ChunkState::kept;
    end = std::max(end, first->done);
    int next = table.failure.empty() ? next_free_chunk(state, first->chunk) : -1;
    if (next < 0) {
      kilns.erase(first);
      continue;
    }
    state[next] = ChunkState::drawing;
    const int frames = table.chunks[next].frames.frames() + (next == first->chunk + 1 ? 0 : 1);
    first->done += frames * cost(next);
    first->chunk = next;
  }
  return end;
}

std::string progress_text(const RenderProgress& p, double seconds_left) {
  double rate = progress_rate(p);
  char left[32] = "--:--";
  if (seconds_left >= 0) {
    auto seconds = static_cast<long>(seconds_left + 0.5);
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

std::string kept_progress_text(int kept, int total) {
  return std::to_string(kept) + " of " + std::to_string(total) + " frames kept";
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
