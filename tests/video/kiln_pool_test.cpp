// The pool's own arithmetic: how many kilns a machine takes by default, and how long a kiln
// may deliver no frame.
#include "video/kiln_pool.h"

#include <gtest/gtest.h>

namespace kiln {
namespace {

TEST(KilnPoolTest, TheDefaultIsAKilnAProcessorAsFarAsTheMemoryHoldsThem) {
  const long long gb = 1LL << 30;
  const struct {
    int processors;
    long long available;
    int width, height;
    int kilns;
  } cases[] = {
      {15, 23 * gb, 1280, 720, 15},
      {15, 23 * gb, 3840, 2160, 15},  // 1.0 GB each
      {15, 23 * gb, 7680, 4320, 6},   // 3.4 GB each
      {2, 23 * gb, 1920, 1080, 2},
      {4, 1 * gb, 1920, 1080, 2},
      {2, gb / 4, 3840, 2160, 1},     // not even one fits: one all the same
  };
  for (const auto& c : cases)
    EXPECT_EQ(default_kilns(c.processors, c.available, c.width, c.height), c.kilns)
        << c.processors << " processors, " << c.available / gb << " GB, " << c.width;
}

TEST(KilnPoolTest, AKilnIsStuckAfterTwentyOfItsSlowestFramesAndAtLeastAMinute) {
  EXPECT_EQ(stall_limit_seconds(0.4), 60);
  EXPECT_EQ(stall_limit_seconds(3), 60);
  EXPECT_EQ(stall_limit_seconds(60), 1200);
}

}  // namespace
}  // namespace kiln
