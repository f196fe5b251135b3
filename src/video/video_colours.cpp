// The frames' colours as H.264 pictures, and their tags.
#include "video/video_colours.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

// The two loops below are written for the compiler to vectorise; on x86-64 they are also
// built for AVX2, chosen at run time where the processor has it, which makes the
// conversion about twice as fast as SSE2 alone can. Sanitized builds keep to one build of
// them: the clones' resolver runs while the program is being loaded, before a sanitizer's
// run-time is up, and instrumented it crashes there (the thread sanitizer's does).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define KILN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KILN_VECTOR_CLONES
#endif

namespace kiln {

namespace {

// BT.709's luma weights of red and blue; green's is the rest.
constexpr double KR = 0.2126, KB = 0.0722, KG = 1 - KR - KB;

// Luma in fixed point with LUMA_SHIFT fraction bits:
// Y' = 16 + 219 (KR R + KG G + KB B) / 255. Green's factor is what the others leave of
// their sum, so that white is 235 exactly.
constexpr int LUMA_SHIFT = 16;
constexpr int fixed(double value, int shift) {
  return static_cast<int>(value * (1 << shift) + (value < 0 ? -0.5 : 0.5));
}
constexpr int LUMA_R = fixed(219.0 / 255 * KR, LUMA_SHIFT);
constexpr int LUMA_B = fixed(219.0 / 255 * KB, LUMA_SHIFT);
constexpr int LUMA_G = fixed(219.0 / 255, LUMA_SHIFT) - LUMA_R - LUMA_B;
constexpr int LUMA_OFFSET = (16 << LUMA_SHIFT) + (1 << (LUMA_SHIFT - 1));

// Chroma from the sum of eight weighted pixels (1, 2, 1 across the left, own and right
// columns of a chroma sample's two rows), hence three more fraction bits:
// Cb = 128 + 224 (B - Y) / (255 x 2 (1 - KB)), Cr = 128 + 224 (R - Y) / (255 x 2 (1 - KR)),
// Y here unrounded. Green's factor is what the others leave, so that grey has none.
constexpr int CHROMA_SHIFT = 19;
constexpr double CB_SCALE = 224.0 / 255 / (2 * (1 - KB));
constexpr double CR_SCALE = 224.0 / 255 / (2 * (1 - KR));
constexpr int CB_R = fixed(-KR * CB_SCALE, 16);
constexpr int CB_B = fixed((1 - KB) * CB_SCALE, 16);
constexpr int CB_G = -CB_R - CB_B;
constexpr int CR_R = fixed((1 - KR) * CR_SCALE, 16);
constexpr int CR_B = fixed(-KB * CR_SCALE, 16);
constexpr int CR_G = -CR_R - CR_B;
constexpr int CHROMA_OFFSET = (128 << CHROMA_SHIFT) + (1 << (CHROMA_SHIFT - 1));

// The luma of two rows of width pixels, a above b, and each column's two pixels summed
// per channel into red, green and blue from index 1 (index 0 is left for the column
// before the first).
KILN_VECTOR_CLONES void luma_rows(const std::uint8_t* __restrict a,
                                  const std::uint8_t* __restrict b, int width,
                                  std::uint8_t* __restrict luma_a, std::uint8_t* __restrict luma_b,
                                  std::uint16_t* __restrict red, std::uint16_t* __restrict green,
                                  std::uint16_t* __restrict blue) {
  for (int x = 0; x < width; x++) {
    const std::int32_t b0 = a[3 * x], g0 = a[3 * x + 1], r0 = a[3 * x + 2];
    const std::int32_t b1 = b[3 * x], g1 = b[3 * x + 1], r1 = b[3 * x + 2];
    luma_a[x] = static_cast<std::uint8_t>((LUMA_R * r0 + LUMA_G * g0 + LUMA_B * b0 + LUMA_OFFSET) >>
                                          LUMA_SHIFT);
    luma_b[x] = static_cast<std::uint8_t>((LUMA_R * r1 + LUMA_G * g1 + LUMA_B * b1 + LUMA_OFFSET) >>
                                          LUMA_SHIFT);
    red[x + 1] = static_cast<std::uint16_t>(r0 + r1);
    green[x + 1] = static_cast<std::uint16_t>(g0 + g1);
    blue[x + 1] = static_cast<std::uint16_t>(b0 + b1);
  }
}

// A row of count chroma samples from the column sums: sample i sits on column 2i, and
// weighs columns 2i - 1, 2i and 2i + 1 (sums i * 2, i * 2 + 1 and i * 2 + 2) by 1, 2, 1.
KILN_VECTOR_CLONES void chroma_row(const std::uint16_t* __restrict red,
                                   const std::uint16_t* __restrict green,
                                   const std::uint16_t* __restrict blue, int count,
                                   std::uint8_t* __restrict cb, std::uint8_t* __restrict cr) {
  for (int i = 0; i < count; i++) {
    const std::int32_t r = red[2 * i] + 2 * red[2 * i + 1] + red[2 * i + 2];
    const std::int32_t g = green[2 * i] + 2 * green[2 * i + 1] + green[2 * i + 2];
    const std::int32_t b = blue[2 * i] + 2 * blue[2 * i + 1] + blue[2 * i + 2];
    cb[i] =
        static_cast<std::uint8_t>((CB_R * r + CB_G * g + CB_B * b + CHROMA_OFFSET) >> CHROMA_SHIFT);
    cr[i] =
        static_cast<std::uint8_t>((CR_R * r + CR_G * g + CR_B * b + CHROMA_OFFSET) >> CHROMA_SHIFT);
  }
}

}  // namespace

void tag_video_colours(AVCodecContext* encoder, bool rgb) {
  encoder->color_primaries = AVCOL_PRI_BT709;
  encoder->color_trc = AVCOL_TRC_BT709;
  if (rgb) {
    encoder->colorspace = AVCOL_SPC_RGB;
    encoder->color_range = AVCOL_RANGE_JPEG;
  } else {
    encoder->colorspace = AVCOL_SPC_BT709;
    encoder->color_range = AVCOL_RANGE_MPEG;
    encoder->chroma_sample_location = AVCHROMA_LOC_LEFT;
  }
}

void convert_frame_colours(const unsigned char* pixels, int row, int width, int height,
                           unsigned char* const planes[3], const int strides[3],
                           std::vector<std::uint16_t>* sums) {
  // Each pair of rows' column sums; the first column's stands in for the one before it.
  sums->resize(3 * static_cast<std::size_t>(width + 2));
  std::uint16_t* red = sums->data();
  std::uint16_t* green = red + width + 2;
  std::uint16_t* blue = green + width + 2;
  // Rows run from the bottom up: start at the last and step back, so the picture is
  // upright.
  const unsigned char* top = pixels + static_cast<std::size_t>(height - 1) * row;
  for (int y = 0; y < height; y += 2) {
    const unsigned char* a = top - static_cast<std::ptrdiff_t>(y) * row;
    unsigned char* luma = planes[0] + static_cast<std::ptrdiff_t>(y) * strides[0];
    luma_rows(a, a - row, width, luma, luma + strides[0], red, green, blue);
    red[0] = red[1];
    green[0] = green[1];
    blue[0] = blue[1];
    chroma_row(red, green, blue, width / 2,
               planes[1] + static_cast<std::ptrdiff_t>(y / 2) * strides[1],
               planes[2] + static_cast<std::ptrdiff_t>(y / 2) * strides[2]);
  }
}

}  // namespace kiln
