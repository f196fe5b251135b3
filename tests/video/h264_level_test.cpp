// The level a video is encoded to, as a table of sizes and rates: the lowest level whose
// frame size and macroblock rate hold the frames (and for lossless frames, whose bit rate
// carries them uncompressed), with the encoder's rate limit inside it; none beyond the
// highest level's macroblock rate.
#include "video/h264_level.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kiln {
namespace {

TEST(H264LevelTest, TheLowestLevelThatHoldsTheFramesIsChosen) {
  using P = H264Profile;
  const struct {
    int width, height, fps;
    H264Profile profile;
    int level;
  } cases[] = {
      {640, 360, 1, P::high, 22},
      {640, 360, 25, P::high, 30},
      {1280, 720, 25, P::high, 31},
      {1280, 720, 30, P::high, 31},
      {1280, 720, 60, P::high, 32},
      {1280, 800, 60, P::high, 40},
      {1920, 1080, 25, P::high, 40},
      {1920, 1080, 60, P::high, 42},
      {2560, 1440, 25, P::high, 50},
      {3840, 2160, 25, P::high, 51},
      {3840, 2160, 60, P::high, 52},
      {3840, 2160, 240, P::high, 61},
      {7680, 4320, 25, P::high, 60},
      {7680, 4320, 60, P::high, 61},
      {7680, 4320, 120, P::high, 62},
      {1280, 720, 25, P::constrained_baseline, 31},
      // A frame that is too long for a level's frames, though few enough macroblocks.
      {2048, 16, 25, P::high, 31},
      // Lossless: the level whose rate carries 24 bits a pixel, or the highest.
      {640, 360, 25, P::high_444, 41},
      {1280, 720, 25, P::high_444, 51},
      {1920, 1080, 25, P::high_444, 61},
      {3840, 2160, 25, P::high_444, 62},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                 std::to_string(c.fps));
    VideoLevel level;
    ASSERT_EQ(choose_video_level(c.width, c.height, c.fps, c.profile, &level), "");
    EXPECT_EQ(level.idc, c.level);
  }
}

// Level 3.1's 14 Mbit/s and 14 Mbit are 17.5 of each in High: the encoder's buffer holds
// half of that, starts an eighth full, and its rate leaves room for that eighth a second;
// Constrained Baseline has the level's own units, and lossless no limit.
TEST(H264LevelTest, TheRateLimitLeavesRoomForTheChunksJoined) {
  VideoLevel high;
  ASSERT_EQ(choose_video_level(1280, 720, 25, H264Profile::high, &high), "");
  EXPECT_EQ(high.rate, 17500000);
  EXPECT_EQ(high.buffer, 17500000);
  EXPECT_EQ(high.vbv_buffer, 8750000);
  EXPECT_EQ(high.vbv_start, 2187500);
  EXPECT_EQ(high.vbv_rate, 15312500);

  VideoLevel baseline;
  ASSERT_EQ(choose_video_level(1280, 720, 25, H264Profile::constrained_baseline, &baseline), "");
  EXPECT_EQ(baseline.rate, 14000000);
  EXPECT_EQ(baseline.vbv_rate, 14000000 - 14000000 / 8);

  VideoLevel lossless;
  ASSERT_EQ(choose_video_level(1280, 720, 25, H264Profile::high_444, &lossless), "");
  EXPECT_EQ(lossless.rate, 960000000);
  EXPECT_EQ(lossless.vbv_rate, 0);
  EXPECT_EQ(lossless.vbv_buffer, 0);
}

TEST(H264LevelTest, AStreamBeyondTheHighestLevelIsRefusedSayingWhy) {
  VideoLevel level;
  EXPECT_EQ(choose_video_level(7680, 4320, 240, H264Profile::high, &level),
            "H.264 has no level for 7680 x 4320 at 240 frames/s: its highest, 6.2, decodes at "
            "most 139264 macroblocks a frame and 16711680 a second (this needs 129600 and "
            "31104000)");
  EXPECT_THAT(choose_video_level(8192, 8192, 1, H264Profile::high_444, &level),
              ::testing::HasSubstr("this needs 262144 and 262144"));
}

}  // namespace
}  // namespace kiln
