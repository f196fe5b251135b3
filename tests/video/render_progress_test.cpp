// The progress line of a render: a rate that leaves out the kilns' start and follows the
// last half minute; a time left that holds from early on however unevenly the section's
// stretches cost, since it prices each chunk left by the nearest stretch measured; kept
// frames counted from the start; and lines in a log only every few percent.
#include "video/render_progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace kiln {
namespace {

TEST(RenderProgressTest, TheRateIsTheLastHalfMinutesFromTheFirstFrameOn) {
  RenderProgress p = start_progress(1000, 100, true);
  EXPECT_EQ(progress_text(p, -1), "frame 100 of 1000   0.0 frames/s   --:-- left");
  // The kilns take 20 s to start, then give 10 frames a second.
  for (int k = 0; k <= 100; k++) add_frames(&p, 1, 20 + k * 0.1);
  EXPECT_DOUBLE_EQ(progress_rate(p), 10);
  EXPECT_EQ(progress_text(p, 80), "frame 201 of 1000   10.0 frames/s   1:20 left");
  // Then 2 frames a second for a minute: the rate follows within the window.
  for (int k = 1; k <= 120; k++) add_frames(&p, 1, 30 + k * 0.5);
  EXPECT_NEAR(progress_rate(p), 2, 0.05);
  // A kiln that died takes its frames back.
  add_frames(&p, -21, 90.5);
  EXPECT_EQ(progress_text(p, 340).substr(0, 19), "frame 300 of 1000  ");
  EXPECT_EQ(progress_text(p, 100000).substr(35), "27:46:40 left");
  EXPECT_EQ(kept_progress_text(250, 750), "250 of 750 frames kept");
}

TEST(RenderProgressTest, ALogGetsALineEveryFivePercentATerminalEveryFrame) {
  RenderProgress log = start_progress(200, 30, false), terminal = start_progress(200, 30, true);
  int lines = 0, updates = 0;
  for (int k = 0; k < 170; k++) {
    add_frames(&log, 1, k);
    add_frames(&terminal, 1, k);
    lines += progress_due(&log);
    updates += progress_due(&terminal);
  }
  EXPECT_EQ(updates, 170);
  // From 15 % (the kept frames) to 100 %: 20 %, 25 %, ... 100 %.
  EXPECT_EQ(lines, 17);
}

// A render played out as the pool plays it, on the task table's own hand-outs: kilns kilns
// drawing chunks of 25 frames whose frames cost cost(chunk) seconds each, a kiln's start
// START_SECONDS, a jump a frame's worth, and the end of every chunk (its encoder's last
// frames) CLOSE_FRAMES' worth after its last frame. At 10 %, 25 % and 50 % of the frames the
// time left it said is set against what followed.
const double START_SECONDS = 1;
const double CLOSE_FRAMES = 4;
struct Estimate {
  double said, followed;
};
std::vector<Estimate> play(int chunks, int kilns, const std::function<double(int)>& cost) {
  std::vector<FrameRange> ranges;
  for (int c = 0; c < chunks; c++) ranges.push_back({25 * c, 25 * c + 25});
  TaskTable table = make_tasks(ranges, {}, 25, kilns, 10);
  std::vector<double> next;  // each kiln's next frame's time
  for (int chunk : chunks_to_start(table)) {
    kiln_started(&table, chunk, 0);
    next.push_back(START_SECONDS + cost(chunk));
  }
  const int total = 25 * chunks;
  int done = 0;
  std::vector<std::pair<int, double>> said;  // (percent, seconds left said) at the marks
  std::vector<double> marks;                 // the time of each
  for (;;) {
    int k = -1;
    for (std::size_t i = 0; i < next.size(); i++)
      if (table.kilns[i].chunk >= 0 && (k < 0 || next[i] < next[k])) k = static_cast<int>(i);
    if (k < 0) break;
    const double now = next[k];
    KilnTask& kiln = table.kilns[k];
    const int chunk = kiln.chunk;
    frame_written(&table, k, table.chunks[chunk].frames.begin + kiln.reported, now);
    done++;
    for (int percent : {10, 25, 50})
      if (done == total * percent / 100) {
        said.push_back({percent, seconds_left(table)});
        marks.push_back(now);
      }
    if (kiln.reported < 25) {
      next[k] = now + cost(chunk);
      continue;
    }
    std::string fault;
    const double done_at = now + CLOSE_FRAMES * cost(chunk);
    int following = chunk_done(&table, k, 25, done_at, &fault);
    next[k] = done_at;
    if (following >= 0) next[k] = done_at + cost(following) * (following == chunk + 1 ? 1 : 2);
  }
  const double end = *std::max_element(next.begin(), next.end());
  std::vector<Estimate> estimates;
  for (std::size_t i = 0; i < said.size(); i++)
    estimates.push_back({said[i].second, end - marks[i]});
  return estimates;
}

// The whole show's shape (a minute of pictures, cheap, then four of the 3D scene, whose
// frames cost about five times as much and vary), and a section across the change, on 15
// kilns and on 2: from 10 % on, the time left said is within a quarter of what followed.
TEST(RenderProgressTest, TheTimeLeftHoldsFromTenPercentOnHoweverUnevenTheStretches) {
  auto show = [](int c) { return c < 64 ? 1.0 / 120 : (1 + 0.3 * std::sin(c / 7.0)) / 26; };
  auto section = [](int c) { return c < 8 ? 1.0 / 120 : 1.0 / 26; };
  const struct {
    const char* name;
    int chunks, kilns;
    std::function<double(int)> cost;
  } cases[] = {
      {"the whole show on 15 kilns", 300, 15, show},
      {"the whole show on 2 kilns", 300, 2, show},
      {"a section across the change on 15 kilns", 30, 15, section},
      {"a section across the change on 2 kilns", 30, 2, section},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Estimate> estimates = play(c.chunks, c.kilns, c.cost);
    ASSERT_EQ(estimates.size(), 3u);
    for (const Estimate& e : estimates)
      EXPECT_NEAR(e.said, e.followed, 0.25 * e.followed) << e.said << " s said, " << e.followed;
  }
}

}  // namespace
}  // namespace kiln
