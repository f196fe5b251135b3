// Procedural textures and the filtered mipmap builder.
//
// The builder works one channel at a time on one float plane: bytes to floats (squared
// for colour, so the filter averages light rather than gamma-encoded values), a vertical
// pass that keeps every other row, a horizontal pass on the kept rows only, and back to
// bytes in the first texels of the caller's buffer. The filter pads with zeros and does
// not renormalise at the borders, so a flat colour darkens (or, where the missing weights
// are negative, brightens) within eight texels of an edge. The planes are sized for even
// sides above 1; sides that are not powers of two lose their last odd row or column, and
// sides below 1 are refused.
#include "image/procedural_textures.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gfx/random_math.h"
#include "image/scratch_files.h"
#include "shell/errors.h"

namespace kiln {

float mipmap_kernel[16];

namespace {

constexpr int KERNEL_TAPS = 16;
// The two middle taps fall on the two source texels a new texel sits between.
constexpr int KERNEL_CENTRE = 8;

// The bytes of channel c (every fourth byte from c) as floats in 0..1, squared for the
// colour channels.
void channel_to_plane(const unsigned char* pixels, int count, int c, float* plane) {
  for (int i = 0; i < count; i++) {
    float v = static_cast<float>(pixels[i * 4 + c] * 0.00392156862745098);
    plane[i] = c < 3 ? v * v : v;
  }
}

// Back to bytes in channel c, with a little headroom so that every byte survives the round
// trip; negative ringing (and its undefined root) gives 0.
void plane_to_channel(const float* plane, int count, int c, unsigned char* pixels) {
  for (int i = 0; i < count; i++) {
    double v = plane[i];
    double x = c < 3 ? std::sqrt(v) * 255.9 : v * 255.9;
    int byte;
    if (!(x >= 0))
      byte = 0;
    else if (x > 255)
      byte = 255;
    else
      byte = static_cast<int>(x);
    pixels[i * 4 + c] = static_cast<unsigned char>(byte);
  }
}

// Halves the height of a plane of rows of w floats: new row j gathers source rows
// 2j + 8 - k under weight k. accumulation holds at least (h + 15) rows of w.
void filter_rows(float* plane, int w, int h, float* accumulation) {
  std::memset(accumulation, 0, sizeof(float) * static_cast<std::size_t>(w) * (h + KERNEL_TAPS));
  for (int k = 0; k < KERNEL_TAPS; k++) {
    for (int y = 0; y < h; y++) {
      const float* __restrict source = plane + static_cast<std::size_t>(y) * w;
      float* __restrict target = accumulation + static_cast<std::size_t>(k + y) * w;
      float weight = mipmap_kernel[k];
      for (int x = 0; x < w; x++) target[x] += weight * source[x];
    }
  }
  for (int j = 0; j < h / 2; j++)
    std::memcpy(plane + static_cast<std::size_t>(j) * w,
                accumulation + static_cast<std::size_t>(KERNEL_CENTRE + 2 * j) * w,
                sizeof(float) * w);
}

// Halves the width of h rows of w floats, leaving them packed with rows of w / 2.
void filter_columns(float* plane, int w, int h, float* accumulation) {
  int stride = w + KERNEL_TAPS;
  std::memset(accumulation, 0, sizeof(float) * static_cast<std::size_t>(stride) * h);
  for (int y = 0; y < h; y++) {
    const float* __restrict source = plane + static_cast<std::size_t>(y) * w;
    float* __restrict target = accumulation + static_cast<std::size_t>(y) * stride;
    for (int i = 0; i < w; i++) {
      float value = source[i];
      for (int j = 0; j < KERNEL_TAPS; j++) target[i + j] += mipmap_kernel[j] * value;
    }
  }
  int half = w / 2;
  for (int y = 0; y < h; y++) {
    const float* row = accumulation + static_cast<std::size_t>(y) * stride + KERNEL_CENTRE;
    float* out = plane + static_cast<std::size_t>(y) * half;
    for (int m = 0; m < half; m++) out[m] = row[2 * m];
  }
}

// Fatal unless both sides hold at least one texel: a level of no texels still gets a
// 1 x 1 level below it, which would be written into a buffer of no bytes.
bool texture_size_usable(const char* what, int width, int height) {
  if (width >= 1 && height >= 1) return true;
  fatal_errorf("%s is %d x %d texels: its sides must be at least 1 texel", what, width, height);
  return false;
}

}  // namespace

Texture* make_solid_texture(int width, int height, int red, int green, int blue, int alpha,
                            std::uint32_t flags) {
  if (!texture_size_usable("solid texture", width, height)) return nullptr;
  std::size_t count = static_cast<std::size_t>(width) * height;
  auto* texels = static_cast<unsigned char*>(std::malloc(count * 4));
  for (std::size_t i = 0; i < count; i++) {
    texels[i * 4 + 0] = static_cast<unsigned char>(red);
    texels[i * 4 + 1] = static_cast<unsigned char>(green);
    texels[i * 4 + 2] = static_cast<unsigned char>(blue);
    texels[i * 4 + 3] = static_cast<unsigned char>(alpha);
  }
  Texture* texture =
      create_texture(width, height, flags, 1.0f, 1.0f, texels, build_filtered_mipmaps);
  std::free(texels);
  return texture;
}

Texture* make_noise_texture(int width, int height, int lowest, int bound, std::uint32_t flags) {
  std::size_t count = static_cast<std::size_t>(width) * height;
  auto* texels = static_cast<unsigned char*>(std::malloc(count * 4));
  // An empty range (bound not above lowest) gives flat lowest. Its numbers are drawn all
  // the same, so what the makers after it draw does not depend on its range.
  long long range = static_cast<long long>(bound) - lowest;
  for (std::size_t i = 0; i < count; i++) {
    long long draw = random_int();
    auto g = static_cast<unsigned char>(lowest + (range > 0 ? draw % range : 0));
    texels[i * 4 + 0] = g;
    texels[i * 4 + 1] = g;
    texels[i * 4 + 2] = g;
    texels[i * 4 + 3] = 255;
  }
  Texture* texture = create_texture(width, height, flags, 1.0f, 1.0f, texels, build_glu_mipmaps);
  std::free(texels);
  return texture;
}

void compute_mipmap_kernel() {
  double sum = 0;
  for (int i = 0; i < KERNEL_TAPS; i++) {
    double t = i - 7.5;
    // 1.4279921 is the float nearest to the engine's pi / 2.2.
    auto a = static_cast<float>(t * 1.4279921f);
    float s = sinc(a);
    double c = std::cos(t * (ENGINE_PI / 16));
    mipmap_kernel[i] = static_cast<float>(c * c * s);
    sum += mipmap_kernel[i];
  }
  auto reciprocal = static_cast<float>(1.0 / sum);
  for (float& weight : mipmap_kernel) weight *= reciprocal;
}

void build_filtered_mipmaps(int width, int height, unsigned char* pixels) {
  if (!texture_size_usable("filtered mipmap chain", width, height)) return;
  void* mark = tempmalloc(0);
  compute_mipmap_kernel();
  // Counted in size_t: at 32768 x 32768 a plane alone is 4 GiB.
  std::size_t plane_bytes = static_cast<std::size_t>(width) * height * sizeof(float);
  std::size_t accumulation_bytes = static_cast<std::size_t>(width + KERNEL_TAPS) *
                                   (height + KERNEL_TAPS) * sizeof(float);
  auto* plane = static_cast<float*>(tempmalloc(scratch_bytes(plane_bytes)));
  auto* accumulation = static_cast<float*>(tempmalloc(scratch_bytes(accumulation_bytes)));

  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  // Out of scratch under the developer override: the texture keeps its one level.
  if (!plane || !accumulation) {
    tmpfree(mark);
    return;
  }

  int level = 1;
  int w = width, h = height;
  do {
    int new_w = w > 1 ? w / 2 : 1;
    int new_h = h > 1 ? h / 2 : 1;
    // Each channel reads its whole lane of the current level before writing it back, so
    // the other lanes are still intact for their turn.
    for (int c = 0; c < 4; c++) {
      channel_to_plane(pixels, w * h, c, plane);
      if (h > 1) filter_rows(plane, w, h, accumulation);
      if (w > 1) filter_columns(plane, w, new_h, accumulation);
      plane_to_channel(plane, new_w * new_h, c, pixels);
    }
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, new_w, new_h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels);
    level++;
    w = new_w;
    h = new_h;
  } while (w > 1 || h > 1);

  tmpfree(mark);
}

}  // namespace kiln
