// The frames' colours as H.264 pictures, against BT.709's definition worked out here in
// floating point: every colour's luma and the chroma of colours across the cube, rounded
// to the nearest level; the chroma's place among the pixels (left column of each pair,
// halfway between rows); and the frame's layout (bottom row first, blue-green-red, padded
// rows) turned into upright planes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "video/video_colours.h"

namespace kiln {
namespace {

// BT.709's Y'CbCr of a colour (channels 0 to 255), in limited range, unrounded.
struct Exact {
  double y, cb, cr;
};
Exact bt709(double r, double g, double b) {
  const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
  double luma = (kr * r + kg * g + kb * b) / 255;  // 0 to 1
  return {16 + 219 * luma, 128 + 224 * (b / 255 - luma) / (2 * (1 - kb)),
          128 + 224 * (r / 255 - luma) / (2 * (1 - kr))};
}

// A frame as kiln reads it back: bottom row first, blue-green-red, rows padded to four
// bytes; and the planes it converts into, with strides wider than their rows.
struct Frame {
  int width, height, row;
  std::vector<unsigned char> pixels;
  std::vector<unsigned char> luma, cb, cr;
  int strides[3];

  Frame(int w, int h)
      : width(w), height(h), row((w * 3 + 3) & ~3), pixels(static_cast<std::size_t>(row) * h),
        luma(static_cast<std::size_t>(w + 8) * h), cb(static_cast<std::size_t>(w / 2 + 8) * h / 2),
        cr(cb.size()), strides{w + 8, w / 2 + 8, w / 2 + 8} {}
  // The pixel at column x of row y counted from the top.
  void set(int x, int y, int r, int g, int b) {
    unsigned char* p = &pixels[static_cast<std::size_t>(height - 1 - y) * row + 3 * x];
    p[0] = static_cast<unsigned char>(b);
    p[1] = static_cast<unsigned char>(g);
    p[2] = static_cast<unsigned char>(r);
  }
  void fill(int r, int g, int b) {
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) set(x, y, r, g, b);
  }
  void convert() {
    unsigned char* planes[3] = {luma.data(), cb.data(), cr.data()};
    std::vector<std::uint16_t> sums;
    convert_frame_colours(pixels.data(), row, width, height, planes, strides, &sums);
  }
  int y_at(int x, int y) const { return luma[static_cast<std::size_t>(y) * strides[0] + x]; }
  int cb_at(int i, int j) const { return cb[static_cast<std::size_t>(j) * strides[1] + i]; }
  int cr_at(int i, int j) const { return cr[static_cast<std::size_t>(j) * strides[2] + i]; }
};

// Whether got is value rounded to the nearest whole number, or value lies within a
// hundredth of a half, where either neighbour will do.
bool rounded(int got, double value) {
  double nearest = std::floor(value + 0.5);
  if (got == nearest) return true;
  return std::abs(value - std::floor(value) - 0.5) < 0.01 && std::abs(got - value) < 0.51;
}

TEST(VideoColoursTest, EveryColoursLumaIsBt709sRoundedToTheNearestLevel) {
  // All 2^24 colours, one a pixel: red and green across the frame's 4096 columns, blue
  // down its 4096 rows in steps.
  Frame frame(4096, 4096);
  for (int y = 0; y < 4096; y++)
    for (int x = 0; x < 4096; x++) frame.set(x, y, x & 255, ((x >> 4) & 0xf0) | (y & 15), y >> 4);
  frame.convert();
  long wrong = 0, ties = 0;
  for (int y = 0; y < 4096; y++)
    for (int x = 0; x < 4096; x++) {
      int r = x & 255, g = ((x >> 4) & 0xf0) | (y & 15), b = y >> 4;
      double exact = bt709(r, g, b).y;
      if (!rounded(frame.y_at(x, y), exact) && wrong++ < 5)
        ADD_FAILURE() << "colour " << r << " " << g << " " << b << ": luma " << frame.y_at(x, y)
                      << ", not " << exact;
      if (frame.y_at(x, y) != std::floor(exact + 0.5)) ties++;
    }
  EXPECT_EQ(wrong, 0);
  // Near a half either way is right, and rare.
  EXPECT_LT(ties, 16777216 / 1000);
  // The ends of the range.
  EXPECT_EQ(frame.y_at(0, 0), 16);
  EXPECT_EQ(frame.y_at(4095, 4095), 235);
}

TEST(VideoColoursTest, TheChromaOfColoursAcrossTheCubeIsBt709sRoundedToTheNearestLevel) {
  // Levels 0, 5, ..., 255 of each channel: 52^3 colours, each in a block of 4 x 2 pixels,
  // whose chroma sample on the block's column 2 weighs the block's pixels alone.
  const int levels = 52, blocks = levels * levels * levels, across = 512;
  Frame frame(across * 4, 2 * ((blocks + across - 1) / across));
  auto level = [](int i) { return i * 5; };
  for (int n = 0; n < blocks; n++) {
    int r = level(n % levels), g = level(n / levels % levels), b = level(n / levels / levels);
    for (int dy = 0; dy < 2; dy++)
      for (int dx = 0; dx < 4; dx++) frame.set(n % across * 4 + dx, n / across * 2 + dy, r, g, b);
  }
  frame.convert();
  long wrong = 0;
  for (int n = 0; n < blocks; n++) {
    int r = level(n % levels), g = level(n / levels % levels), b = level(n / levels / levels);
    Exact exact = bt709(r, g, b);
    int i = n % across * 2 + 1, j = n / across;
    if ((!rounded(frame.cb_at(i, j), exact.cb) || !rounded(frame.cr_at(i, j), exact.cr)) &&
        wrong++ < 5)
      ADD_FAILURE() << "colour " << r << " " << g << " " << b << ": Cb " << frame.cb_at(i, j)
                    << " Cr " << frame.cr_at(i, j) << ", not " << exact.cb << " " << exact.cr;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(VideoColoursTest, PrimariesAndGreysHaveTheirBt709Values) {
  const struct {
    int r, g, b;
    int y, cb, cr;
  } cases[] = {
      {0, 0, 0, 16, 128, 128},      {255, 255, 255, 235, 128, 128}, {128, 128, 128, 126, 128, 128},
      {255, 0, 0, 63, 102, 240},    {0, 255, 0, 173, 42, 26},       {0, 0, 255, 32, 240, 118},
      {255, 255, 0, 219, 16, 138},  {0, 255, 255, 188, 154, 16},    {255, 0, 255, 78, 214, 230},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.r << " " << c.g << " " << c.b);
    Frame frame(16, 16);
    frame.fill(c.r, c.g, c.b);
    frame.convert();
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) ASSERT_EQ(frame.y_at(x, y), c.y) << x << "," << y;
    for (int j = 0; j < 8; j++)
      for (int i = 0; i < 8; i++) {
        ASSERT_EQ(frame.cb_at(i, j), c.cb) << i << "," << j;
        ASSERT_EQ(frame.cr_at(i, j), c.cr) << i << "," << j;
      }
  }
}

// A frame of one colour with red only at the top row and blue only in the left column
// (pixels of the first row the file holds are the picture's bottom): the planes come out
// upright and unmirrored, with red and blue where they were.
TEST(VideoColoursTest, TheBottomUpBlueGreenRedFrameComesOutUprightWithRedAndBlueInPlace) {
  Frame frame(18, 10);  // rows of 54 bytes padded to 56
  frame.fill(0, 0, 0);
  for (int x = 0; x < 18; x++) {
    frame.set(x, 0, 255, 0, 0);
    frame.set(x, 1, 255, 0, 0);
  }
  for (int y = 2; y < 10; y++) {
    frame.set(0, y, 0, 0, 255);
    frame.set(1, y, 0, 0, 255);
    frame.set(2, y, 0, 0, 255);
  }
  frame.convert();
  EXPECT_EQ(frame.y_at(5, 0), 63);   // red
  EXPECT_EQ(frame.y_at(5, 9), 16);   // black
  EXPECT_EQ(frame.y_at(0, 9), 32);   // blue
  EXPECT_EQ(frame.y_at(17, 9), 16);  // black
  EXPECT_EQ(frame.cr_at(4, 0), 240);
  EXPECT_EQ(frame.cb_at(4, 0), 102);
  EXPECT_EQ(frame.cb_at(0, 4), 240);
  EXPECT_EQ(frame.cr_at(0, 4), 118);
  EXPECT_EQ(frame.cb_at(8, 4), 128);
  EXPECT_EQ(frame.cr_at(8, 4), 128);
}

// Each chroma sample sits on the left column of its pair and halfway down its two rows:
// a single red column weighs half where a sample sits on it and a quarter in the samples
// beside it; a single red row weighs half in its pair's samples.
TEST(VideoColoursTest, ChromaSitsOnTheLeftColumnAndHalfwayBetweenTheRows) {
  auto red_share = [](double share) { return bt709(255 * share, 0, 0); };
  auto expect_chroma = [](const Frame& frame, int i, int j, const Exact& exact) {
    EXPECT_EQ(frame.cb_at(i, j), std::floor(exact.cb + 0.5)) << "sample " << i << "," << j;
    EXPECT_EQ(frame.cr_at(i, j), std::floor(exact.cr + 0.5)) << "sample " << i << "," << j;
  };
  Frame even(16, 4);
  for (int y = 0; y < 4; y++) even.set(6, y, 255, 0, 0);
  even.convert();
  expect_chroma(even, 3, 0, red_share(0.5));
  expect_chroma(even, 2, 0, red_share(0));
  expect_chroma(even, 4, 0, red_share(0));

  Frame odd(16, 4);
  for (int y = 0; y < 4; y++) odd.set(7, y, 255, 0, 0);
  odd.convert();
  expect_chroma(odd, 3, 1, red_share(0.25));
  expect_chroma(odd, 4, 1, red_share(0.25));
  expect_chroma(odd, 2, 1, red_share(0));

  // The first column stands for the one before it too: weighed three quarters.
  Frame first(16, 4);
  for (int y = 0; y < 4; y++) first.set(0, y, 255, 0, 0);
  first.convert();
  expect_chroma(first, 0, 0, red_share(0.75));

  Frame row(16, 4);
  for (int x = 0; x < 16; x++) row.set(x, 2, 255, 0, 0);
  row.convert();
  expect_chroma(row, 5, 1, red_share(0.5));
  expect_chroma(row, 5, 0, red_share(0));
}

TEST(VideoColoursTest, TheTagsSayBt709LimitedRangeOrRgb) {
  AVCodecContext* encoder = avcodec_alloc_context3(nullptr);
  ASSERT_NE(encoder, nullptr);
  tag_video_colours(encoder, false);
  EXPECT_EQ(encoder->color_primaries, AVCOL_PRI_BT709);
  EXPECT_EQ(encoder->color_trc, AVCOL_TRC_BT709);
  EXPECT_EQ(encoder->colorspace, AVCOL_SPC_BT709);
  EXPECT_EQ(encoder->color_range, AVCOL_RANGE_MPEG);
  EXPECT_EQ(encoder->chroma_sample_location, AVCHROMA_LOC_LEFT);
  tag_video_colours(encoder, true);
  EXPECT_EQ(encoder->color_primaries, AVCOL_PRI_BT709);
  EXPECT_EQ(encoder->color_trc, AVCOL_TRC_BT709);
  EXPECT_EQ(encoder->colorspace, AVCOL_SPC_RGB);
  EXPECT_EQ(encoder->color_range, AVCOL_RANGE_JPEG);
  avcodec_free_context(&encoder);
}

}  // namespace
}  // namespace kiln
