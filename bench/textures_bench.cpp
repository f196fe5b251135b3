// Texture making on the off-screen GL: the filtered mipmap builder for a start-up sized and
// a large texture, and a full-HD picture from file to texture (decode, padding, GLU
// chain), with the decode alone beside it.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_context.h"
#include "image/jpeg_fixtures.h"
#include "image/jpeg_loader.h"
#include "image/procedural_textures.h"

namespace kiln {
namespace {

using bench_support::use_bench_context;

const char* const HD_PICTURE = "bench_1920x1080.jpg";

void BM_build_filtered_mipmaps(benchmark::State& state) {
  if (!use_bench_context()) return state.SkipWithError("no GL context");
  int side = static_cast<int>(state.range(0));
  std::vector<unsigned char> picture(static_cast<std::size_t>(side) * side * 4);
  for (std::size_t i = 0; i < picture.size(); i++) picture[i] = static_cast<unsigned char>(i * 7);
  std::vector<unsigned char> pixels(picture.size());
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  for (auto _ : state) {
    // The builder works in place, so each run starts from a fresh copy (a small share).
    std::memcpy(pixels.data(), picture.data(), pixels.size());
    build_filtered_mipmaps(side, side, pixels.data());
  }
  glFinish();
  glDeleteTextures(1, &name);
}
BENCHMARK(BM_build_filtered_mipmaps)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond);

bool write_hd_picture() {
  return testing_support::write_jpeg(HD_PICTURE, 1920, 1080, 3, testing_support::busy_pixel, 90);
}

void BM_read_jpeg_1920x1080(benchmark::State& state) {
  if (!write_hd_picture()) return state.SkipWithError("cannot write the picture");
  for (auto _ : state) {
    int w = 0, h = 0;
    unsigned char* rgb = read_jpeg(HD_PICTURE, &w, &h);
    benchmark::DoNotOptimize(rgb);
    std::free(rgb);
  }
}
BENCHMARK(BM_read_jpeg_1920x1080)->Unit(benchmark::kMillisecond);

void BM_load_jpeg_texture_1920x1080(benchmark::State& state) {
  if (!use_bench_context()) return state.SkipWithError("no GL context");
  if (!write_hd_picture()) return state.SkipWithError("cannot write the picture");
  for (auto _ : state) {
    Texture* texture = load_jpeg_texture(HD_PICTURE, nullptr, 0);
    glFinish();
    // A 2048 x 2048 chain a run: give it back, or the runs fill the memory.
    glDeleteTextures(1, &texture->gl_name);
    delete texture;
  }
}
BENCHMARK(BM_load_jpeg_texture_1920x1080)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kiln
