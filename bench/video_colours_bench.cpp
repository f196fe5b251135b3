// The video's colour conversion, one frame at a time, at 1280 x 720 and 3840 x 2160: kiln's
// own (BT.709, rounded to the nearest level, chroma sited left) beside libswscale's
// defaults that it replaced and libswscale's accurate flag sets, which it was measured
// against.
// The frame is a fixed pattern of busy pixels, bottom row first, blue-green-red, as the
// encoder thread gets them; the conversion's time does not depend on what they show.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "video/video_colours.h"

namespace kiln {
namespace {

// A frame buffer laid out as a BMP file's pixels, and the picture it converts into.
struct Frame {
  int width, height, row;
  std::vector<unsigned char> pixels;
  AVFrame* picture = nullptr;

  Frame(int w, int h) : width(w), height(h), row((w * 3 + 3) & ~3) {
    pixels.resize(static_cast<std::size_t>(row) * h);
    std::uint32_t state = 12345;
    for (unsigned char& p : pixels) p = static_cast<unsigned char>((state = state * 1664525u + 1013904223u) >> 24);
    picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = w;
    picture->height = h;
    av_frame_get_buffer(picture, 0);
  }
  ~Frame() { av_frame_free(&picture); }
};

// A libswscale converter with these flags, BT.709 into limited range unless bt601 (the
// library's default), chroma at libswscale's default place (centred) unless left.
SwsContext* converter_with(const Frame& f, int flags, bool bt601, bool left) {
  SwsContext* c = sws_alloc_context();
  av_opt_set_int(c, "srcw", f.width, 0);
  av_opt_set_int(c, "srch", f.height, 0);
  av_opt_set_int(c, "src_format", AV_PIX_FMT_BGR24, 0);
  av_opt_set_int(c, "dstw", f.width, 0);
  av_opt_set_int(c, "dsth", f.height, 0);
  av_opt_set_int(c, "dst_format", AV_PIX_FMT_YUV420P, 0);
  av_opt_set_int(c, "sws_flags", flags, 0);
  if (left) {
    av_opt_set_int(c, "dst_h_chr_pos", 0, 0);
    av_opt_set_int(c, "dst_v_chr_pos", 128, 0);
  }
  if (sws_init_context(c, nullptr, nullptr) < 0) {
    sws_freeContext(c);
    return nullptr;
  }
  if (!bt601) {
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(c, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  }
  return c;
}

void run(benchmark::State& state, SwsContext* converter, Frame& f) {
  if (!converter) return state.SkipWithError("no converter");
  // Bottom row first, as kiln's frames come.
  const uint8_t* source[1] = {f.pixels.data() + static_cast<std::size_t>(f.height - 1) * f.row};
  const int stride[1] = {-f.row};
  for (auto _ : state) {
    sws_scale(converter, source, stride, 0, f.height, f.picture->data, f.picture->linesize);
    benchmark::DoNotOptimize(f.picture->data[0][0]);
  }
  sws_freeContext(converter);
}

// kiln's conversion.
void BM_colours_kiln(benchmark::State& state) {
  Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<std::uint16_t> sums;
  for (auto _ : state) {
    convert_frame_colours(f.pixels.data(), f.row, f.width, f.height, f.picture->data,
                          f.picture->linesize, &sums);
    benchmark::DoNotOptimize(f.picture->data[0][0]);
  }
}

// What kiln used before: sws_getContext's BT.601, fast rounding, pairs of columns averaged.
void BM_colours_defaults_before(benchmark::State& state) {
  Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  run(state, converter_with(f, SWS_BICUBIC, true, false), f);
}

// BT.709 with accurate rounding alone.
void BM_colours_accurate(benchmark::State& state) {
  Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  run(state, converter_with(f, SWS_BICUBIC | SWS_ACCURATE_RND, false, false), f);
}

// BT.709 with accurate rounding and full chroma interpolation (an output-side flag).
void BM_colours_accurate_full_chroma_int(benchmark::State& state) {
  Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  run(state, converter_with(f, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, false, false), f);
}

// The same with full chroma input as well (the input-side flag), chroma centred.
void BM_colours_accurate_full_chroma_int_inp(benchmark::State& state) {
  Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  run(state,
      converter_with(f, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP,
                     false, false),
      f);
}

// Accurate rounding and full chroma input, chroma sited left as kiln's.
void BM_colours_accurate_full_chroma_inp_left(benchmark::State& state) {
  Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  run(state, converter_with(f, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, false, true), f);
}

#define SIZES ->Args({1280, 720})->Args({3840, 2160})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_colours_kiln) SIZES;
BENCHMARK(BM_colours_defaults_before) SIZES;
BENCHMARK(BM_colours_accurate) SIZES;
BENCHMARK(BM_colours_accurate_full_chroma_int) SIZES;
BENCHMARK(BM_colours_accurate_full_chroma_int_inp) SIZES;
BENCHMARK(BM_colours_accurate_full_chroma_inp_left) SIZES;

}  // namespace
}  // namespace kiln
