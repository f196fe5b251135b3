// The two textures of the 3D part: the box field's planks and the pencil strokes of the
// sketch look (see pictures.h).
//
// The sketch pass reads the red channel of the lit scene as its brightness, so the planks
// carry their light and dark in red as much as in the other channels. The stroke texture
// is tiled many times across the screen and mostly seen through its small mipmap levels
// (about 16 x 16 texels on a 1280-pixel screen), so besides the fine pencil lines it has
// broad, soft strokes that survive that filtering; its mean grey is set to 0.5, the
// sketch's neutral point, and every stroke is drawn with its copies one tile to each side,
// which makes the texture tile without seams.
#include <algorithm>
#include <cmath>

#include "pictures.h"

namespace kiln::art {

Image paint_pier() {
  const int S = PIER_SIZE;
  Image img = make_image(S, S, Rgb{0, 0, 0});
  const float frame = 40.0f;
  const int planks = 6;
  const float plank_w = (S - 2.0f * frame) / planks;
  for (int y = 0; y < S; ++y) {
    for (int x = 0; x < S; ++x) {
      float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
      Rgb c;
      float edge = std::min(std::min(fx, fy), std::min(S - fx, S - fy));
      if (edge < frame) {
        // The iron frame: dark, with a bevel that catches light on its inner top-left.
        float grit = fbm(fx / 6.0f, fy / 6.0f, 131, 3);
        c = scale(Rgb{0.16f, 0.14f, 0.13f}, 0.75f + 0.4f * grit);
        if (edge > frame - 5.0f) c = add(c, Rgb{0.12f, 0.11f, 0.1f});
        if (edge < 4.0f) c = scale(c, 0.5f);
      } else {
        float u = (fx - frame) / plank_w;
        int k = static_cast<int>(u);
        float in = (u - static_cast<float>(k)) * plank_w;  // pixels across this plank
        // Wood grain: long wavy stripes down the plank with knots here and there.
        float warp = fbm(fx / 50.0f, fy / 260.0f, 137 + static_cast<std::uint32_t>(k), 4) * 40.0f;
        float grain = 0.5f + 0.5f * std::sin((in + warp) * 0.45f + static_cast<float>(k));
        float fine = fbm(fx / 3.0f, fy / 40.0f, 139, 3);
        float tone = 0.55f + 0.45f * hash01(k, 0, 149);
        Rgb wood = scale(Rgb{0.84f, 0.6f, 0.36f}, tone * (0.8f + 0.12f * grain + 0.16f * fine));
        // Dark gaps between the planks, and a shadow under the frame's lip.
        float gap = 1.0f - smoothstep(1.0f, 4.0f, std::min(in, plank_w - in));
        float lip = 1.0f - smoothstep(0.0f, 14.0f, edge - frame);
        wood = scale(wood, 1.0f - 0.85f * gap);
        c = scale(wood, 1.0f - 0.5f * lip);
      }
      img.px[static_cast<std::size_t>(y) * S + x] = c;
    }
  }
  // Bolts at the frame's corners and halfway along each side.
  Mask bolts = make_mask(S, S), shadow = make_mask(S, S);
  const float at[3] = {frame * 0.5f, S * 0.5f, S - frame * 0.5f};
  for (float bx : at)
    for (float by : at) {
      if (bx == S * 0.5f && by == S * 0.5f) continue;
      fill_disc(shadow, Vec2{bx + 2.0f, by + 2.0f}, 8.0f);
      fill_disc(bolts, Vec2{bx, by}, 7.0f);
    }
  paint(img, shadow, Rgb{0.03f, 0.03f, 0.03f}, 0.8f);
  paint(img, bolts, Rgb{0.7f, 0.68f, 0.62f});
  return img;
}

Image paint_raita() {
  const int S = RAITA_SIZE;
  const float fs = static_cast<float>(S);
  // Strokes run mostly along one slant, each within a few degrees of it.
  const float slant = -0.35f;
  Mask broad = make_mask(S, S), medium = make_mask(S, S), fine = make_mask(S, S);
  // One stroke and its copies one tile away on every side.
  auto tiled_line = [&](Mask& m, Vec2 c, float angle, float len, float width, float opacity) {
    Vec2 d{std::cos(angle) * len * 0.5f, std::sin(angle) * len * 0.5f};
    for (int oy = -1; oy <= 1; ++oy)
      for (int ox = -1; ox <= 1; ++ox) {
        Vec2 p{c.x + ox * fs, c.y + oy * fs};
        stroke_line(m, Vec2{p.x - d.x, p.y - d.y}, Vec2{p.x + d.x, p.y + d.y}, width, opacity);
      }
  };
  // Broad strokes with soft sides: the same stroke four times, narrower and fainter.
  for (int i = 0; i < 14; ++i) {
    Vec2 c{fs * hash01(i, 1, 151), fs * hash01(i, 2, 151)};
    float a = slant + 0.2f * (hash01(i, 3, 151) - 0.5f);
    float len = 120.0f + 140.0f * hash01(i, 4, 151);
    float w = 16.0f + 16.0f * hash01(i, 5, 151);
    for (int k = 1; k <= 4; ++k) tiled_line(broad, c, a, len, w * 0.25f * k, 0.25f);
  }
  // Hatching: patches of five to nine parallel strokes a few pixels apart, as a hand lays
  // them down, each patch at its own small angle to the common slant.
  for (int i = 0; i < 30; ++i) {
    Vec2 c{fs * hash01(i, 1, 157), fs * hash01(i, 2, 157)};
    float a = slant + 0.3f * (hash01(i, 3, 157) - 0.5f);
    int count = 5 + static_cast<int>(hash01(i, 4, 157) * 5.0f);
    float spacing = 3.5f + 2.0f * hash01(i, 5, 157);
    float len = 60.0f + 80.0f * hash01(i, 6, 157);
    float opacity = 0.5f + 0.5f * hash01(i, 7, 157);
    Vec2 across{-std::sin(a), std::cos(a)}, along{std::cos(a), std::sin(a)};
    for (int j = 0; j < count; ++j) {
      float off = (static_cast<float>(j) - 0.5f * count) * spacing;
      float shift = 12.0f * (hash01(i * 16 + j, 8, 157) - 0.5f);
      Vec2 p{c.x + across.x * off + along.x * shift, c.y + across.y * off + along.y * shift};
      float l = len * (0.75f + 0.4f * hash01(i * 16 + j, 9, 157));
      float w = 1.2f + 1.0f * hash01(i * 16 + j, 10, 157);
      tiled_line(medium, p, a, l, w, opacity * (0.7f + 0.3f * hash01(i * 16 + j, 11, 157)));
    }
  }
  // Loose single strokes between the patches.
  for (int i = 0; i < 140; ++i) {
    Vec2 c{fs * hash01(i, 1, 163), fs * hash01(i, 2, 163)};
    float a = slant + 0.35f * (hash01(i, 3, 163) - 0.5f);
    tiled_line(fine, c, a, 20.0f + 70.0f * hash01(i, 4, 163), 0.8f + 0.6f * hash01(i, 5, 163),
               0.4f + 0.6f * hash01(i, 6, 163));
  }

  std::vector<float> v(static_cast<std::size_t>(S) * S);
  for (int y = 0; y < S; ++y) {
    for (int x = 0; x < S; ++x) {
      std::size_t i = static_cast<std::size_t>(y) * S + x;
      float fx = static_cast<float>(x), fy = static_cast<float>(y);
      // Graphite catches on the paper's tooth, so every layer is broken up by noise
      // (periodic with the tile, as everything here).
      float tooth = value_noise(fx / 2.0f, fy / 2.0f, 167, S / 2);
      float paper = 1.0f - 0.05f * value_noise(fx / 4.0f, fy / 4.0f, 173, S / 4);
      float ink = 1.0f;
      ink *= 1.0f - 0.4f * broad.a[i];
      ink *= 1.0f - 0.6f * medium.a[i] * (0.6f + 0.4f * tooth);
      ink *= 1.0f - 0.5f * fine.a[i] * (0.4f + 0.6f * tooth);
      v[i] = paper * ink;
    }
  }
  // Spread the tones around RAITA_MEAN with a fixed contrast, clamped into the displayable
  // range, then the mean set again after the clamp.
  double mean = 0.0, var = 0.0;
  for (float x : v) mean += x;
  mean /= static_cast<double>(v.size());
  for (float x : v) var += (x - mean) * (x - mean);
  float sd = static_cast<float>(std::sqrt(var / static_cast<double>(v.size())));
  for (float& x : v)
    x = std::clamp(RAITA_MEAN + (x - static_cast<float>(mean)) * (0.16f / sd), 0.02f, 0.98f);
  for (int round = 0; round < 4; ++round) {
    double m2 = 0.0;
    for (float x : v) m2 += x;
    float shift = RAITA_MEAN - static_cast<float>(m2 / static_cast<double>(v.size()));
    for (float& x : v) x = std::clamp(x + shift, 0.02f, 0.98f);
  }
  Image img = make_image(S, S, Rgb{0, 0, 0});
  for (std::size_t i = 0; i < v.size(); ++i) img.px[i] = Rgb{v[i], v[i], v[i]};
  return img;
}

}  // namespace kiln::art
