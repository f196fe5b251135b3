// The progress line of a render: a rate that leaves out the kilns' start and follows the
// last half minute, the time left at that rate, kept frames counted from the start, and
// lines in a log only every few percent.
#include "video/render_progress.h"

#include <gtest/gtest.h>

namespace kiln {
namespace {

TEST(RenderProgressTest, TheRateIsTheLastHalfMinutesFromTheFirstFrameOn) {
  RenderProgress p = start_progress(1000, 100, true);
  EXPECT_EQ(progress_text(p), "frame 100 of 1000   0.0 frames/s   --:-- left");
  // The kilns take 20 s to start, then give 10 frames a second.
  for (int k = 0; k <= 100; k++) add_frames(&p, 1, 20 + k * 0.1);
  EXPECT_DOUBLE_EQ(progress_rate(p), 10);
  EXPECT_EQ(progress_text(p), "frame 201 of 1000   10.0 frames/s   1:20 left");
  // Then 2 frames a second for a minute: the rate follows within the window.
  for (int k = 1; k <= 120; k++) add_frames(&p, 1, 30 + k * 0.5);
  EXPECT_NEAR(progress_rate(p), 2, 0.05);
  EXPECT_EQ(progress_text(p).substr(0, 38), "frame 321 of 1000   2.0 frames/s   5:4");
  // A kiln that died takes its frames back.
  add_frames(&p, -21, 90.5);
  EXPECT_EQ(progress_text(p).substr(0, 19), "frame 300 of 1000  ");
  RenderProgress hours = start_progress(100000, 0, true);
  add_frames(&hours, 1, 0);
  add_frames(&hours, 1, 1);
  EXPECT_EQ(progress_text(hours), "frame 2 of 100000   1.0 frames/s   27:46:38 left");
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

}  // namespace
}  // namespace kiln
