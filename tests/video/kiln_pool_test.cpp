// The pool's own arithmetic: how many kilns a machine takes by default, and the processors
// each gets.
#include "video/kiln_pool.h"

#include <gtest/gtest.h>

namespace kiln {
namespace {

TEST(KilnPoolTest, TheDefaultIsAKilnAProcessorOrFewerAtLargeSizesAsTheMemoryHoldsThem) {
  const long long gb = 1LL << 30;
  const struct {
    int processors;
    long long available;
    int width, height;
    int kilns;
  } cases[] = {
      {15, 23 * gb, 1280, 720, 15},  {15, 23 * gb, 1920, 1080, 15},
      {15, 23 * gb, 2560, 1440, 15}, {15, 23 * gb, 3840, 2160, 7},  // a kiln for two processors
      {15, 23 * gb, 7680, 4320, 3},                                 // for four (and 3.4 GB each)
      {15, 5 * gb, 3840, 2160, 4},  // as many as 1.0 GB each fit in nine tenths
      {2, 23 * gb, 1920, 1080, 2},   {4, 1 * gb, 1920, 1080, 2},
      {2, gb / 4, 3840, 2160, 1},  // not even one fits: one all the same
  };
  for (const auto& c : cases)
    EXPECT_EQ(default_kilns(c.processors, c.available, c.width, c.height), c.kilns)
        << c.processors << " processors, " << c.available / gb << " GB, " << c.width;
}

TEST(KilnPoolTest, KilnsShareTheProcessorsOutRoundedUp) {
  EXPECT_EQ(drawing_threads(15, 15), 1);
  EXPECT_EQ(drawing_threads(15, 7), 3);
  EXPECT_EQ(drawing_threads(15, 10), 2);
  EXPECT_EQ(drawing_threads(2, 1), 2);
}

}  // namespace
}  // namespace kiln
