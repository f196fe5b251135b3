// H.264's levels and the choice of a video's level and rate limit.
#include "video/h264_level.h"

#include <cstdio>

namespace kiln {

namespace {

// Table A-1, level 1b left out (a stream of kiln's is never that small and slow).
constexpr H264Level LEVELS[] = {
    {10, 1485, 99, 64, 175},
    {11, 3000, 396, 192, 500},
    {12, 6000, 396, 384, 1000},
    {13, 11880, 396, 768, 2000},
    {20, 11880, 396, 2000, 2000},
    {21, 19800, 792, 4000, 4000},
    {22, 20250, 1620, 4000, 4000},
    {30, 40500, 1620, 10000, 10000},
    {31, 108000, 3600, 14000, 14000},
    {32, 216000, 5120, 20000, 20000},
    {40, 245760, 8192, 20000, 25000},
    {41, 245760, 8192, 50000, 62500},
    {42, 522240, 8704, 50000, 62500},
    {50, 589824, 22080, 135000, 135000},
    {51, 983040, 36864, 240000, 240000},
    {52, 2073600, 36864, 240000, 240000},
    {60, 4177920, 139264, 240000, 240000},
    {61, 8355840, 139264, 480000, 480000},
    {62, 16711680, 139264, 800000, 800000},
};

// Whether a frame of the size, at the rate, is within the level's frame size (neither side
// longer than the square root of eight frames' worth) and macroblock rate.
bool holds_frames(const H264Level& level, long long across, long long down, int fps) {
  const long long mbs = across * down;
  // The side limit is compared squared, which keeps it in whole numbers. For 1920 x 1080, 120 x 68
  // macroblocks make 8160 a frame: at 30 frames/s that is 244800 a second, within level 4.0's
  // 245760, but at 60 it is 489600, which takes level 4.2.
  return mbs <= level.max_fs && across * across <= 8 * level.max_fs &&
         down * down <= 8 * level.max_fs && mbs * fps <= level.max_mbps;
}

}  // namespace

// The pointer goes into the constant table, so it stays valid and the caller must not free it.
const H264Level* find_h264_level(int idc) {
  for (const H264Level& level : LEVELS)
    if (level.idc == idc) return &level;
  return nullptr;
}

std::string h264_level_name(int idc) {
  return std::to_string(idc / 10) + "." + std::to_string(idc % 10);
}

long long h264_bits(long long units, H264Profile profile) {
  switch (profile) {
    case H264Profile::constrained_baseline:
      return units * 1000;
    case H264Profile::high:
      return units * 1250;
    case H264Profile::high_444:
      return units * 4000;
  }
  // Reached only by a value that is none of the enumerators.
  return 0;
}

std::string choose_video_level(int width, int height, int fps, H264Profile profile,
                               VideoLevel* chosen) {
  // A partly filled macroblock counts as a whole one: 1080 rows make 68, not 67.5.
  const long long across = (width + 15) / 16, down = (height + 15) / 16;
  // The LL makes the whole product 64 bits wide; 1920 x 1080 at 60 gives 2985984000, too much for
  // a 32-bit int.
  const long long uncompressed = 24LL * width * height * fps;
  const H264Level* found = nullptr;
  for (const H264Level& level : LEVELS) {
    if (!holds_frames(level, across, down, fps)) continue;
    found = &level;
    // The rows rise, so a lossy video stops at the lowest level that holds its frames. A lossless
    // one goes on until the rate suffices, and found keeps the last fitting row if none does: 1920
    // x 1080 at 60 passes 6.1 (1920000000) and ends at 6.2 (3200000000).
    if (profile != H264Profile::high_444 || h264_bits(level.max_br, profile) >= uncompressed) break;
  }
  if (!found) {
    const H264Level& top = LEVELS[sizeof LEVELS / sizeof LEVELS[0] - 1];
    char text[300];
    std::snprintf(text, sizeof text,
                  "H.264 has no level for %d x %d at %d frames/s: its highest, %s, decodes at "
                  "most %lld macroblocks a frame and %lld a second (this needs %lld and %lld)",
                  width, height, fps, h264_level_name(top.idc).c_str(), top.max_fs, top.max_mbps,
                  across * down, across * down * fps);
    // On this path chosen is left untouched.
    return text;
  }
  *chosen = VideoLevel{};
  chosen->idc = found->idc;
  chosen->rate = h264_bits(found->max_br, profile);
  chosen->buffer = h264_bits(found->max_cpb, profile);
  if (profile != H264Profile::high_444) {
    chosen->vbv_start = chosen->buffer / 8;
    chosen->vbv_buffer = chosen->buffer / 2;
    // High at level 4.2 has a rate of 62500000 and a buffer of 78125000, so the start is 9765625
    // and this rate 52734375: together, one second brings exactly the level's rate.
    chosen->vbv_rate = chosen->rate - chosen->vbv_start / SHORTEST_JOINED_SECONDS;
  }
  return "";
}

}  // namespace kiln
