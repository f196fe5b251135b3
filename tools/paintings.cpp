// The title and the four intro pictures (see pictures.h).
//
// Each picture is a per-pixel background (gradients, glows and noise) with shapes painted
// over it through coverage masks. The intro pictures tell a short story that leads into the
// 3D scene: a fire seen far off at night, the kiln towers in the city of blocks at dusk,
// the view up through a tower, and finally the pencil plan of the place, which fades into
// the show's own pencil-sketch rendering of it.
#include <algorithm>
#include <cmath>

#include "pictures.h"
#include "text.h"

namespace kiln::art {

namespace {

constexpr int W = PICTURE_WIDTH;
constexpr int H = PICTURE_HEIGHT;

// Sets every pixel from shade(x, y) with x, y at the pixel's centre in pixels.
template <class Shade>
void shade_all(Image& img, Shade&& shade) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      img.px[static_cast<std::size_t>(y) * img.width + x] =
          shade(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
}

// Film grain, so that the gradients do not band after 8-bit rounding and JPEG coding.
void grain(Image& img, float amount, std::uint32_t seed) {
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      float g = (hash01(x, y, seed) - 0.5f) * amount;
      Rgb& p = img.px[static_cast<std::size_t>(y) * img.width + x];
      p = Rgb{p.r + g, p.g + g, p.b + g};
    }
  }
}

// Rising embers: short strokes, brighter at the head, added as light.
void sparks(Image& img, int count, float x0, float x1, float y0, float y1, Rgb colour,
            std::uint32_t seed, Vec2 towards = Vec2{0.0f, -1.0f}, bool radial = false) {
  Mask m = make_mask(img.width, img.height);
  for (int i = 0; i < count; ++i) {
    float x = x0 + (x1 - x0) * hash01(i, 1, seed);
    float y = y0 + (y1 - y0) * hash01(i, 2, seed);
    float len = 3.0f + 22.0f * hash01(i, 3, seed) * hash01(i, 4, seed);
    float width = 0.8f + 1.6f * hash01(i, 5, seed);
    Vec2 dir = towards;
    if (radial) {
      float dx = towards.x - x, dy = towards.y - y;
      float d = std::sqrt(dx * dx + dy * dy) + 1e-3f;
      dir = Vec2{dx / d, dy / d};
    }
    float bright = 0.3f + 0.7f * hash01(i, 6, seed);
    stroke_line(m, Vec2{x, y}, Vec2{x - dir.x * len, y - dir.y * len}, width, 0.35f * bright);
    fill_disc(m, Vec2{x, y}, width * 0.8f, bright);
  }
  Mask glow = m;
  blur_mask(glow, 3.0f);
  paint_add(img, glow, scale(colour, 0.8f));
  paint_add(img, m, colour);
}

// A perspective ground grid seen from above the plane, converging on the vanishing point.
void ground_grid(Mask& m, float horizon, float vanish_x, int lines, float spacing_px,
                 float width) {
  // Lines running into the distance, spread evenly along the bottom edge.
  for (int i = -lines; i <= lines; ++i) {
    float bottom_x = vanish_x + static_cast<float>(i) * spacing_px;
    stroke_line(m, Vec2{vanish_x + (bottom_x - vanish_x) * 0.02f, horizon + 2.0f},
                Vec2{bottom_x, static_cast<float>(m.height)}, width);
  }
  // Cross lines: equal steps on the ground become 1 / distance on the screen.
  for (int k = 1; k <= 40; ++k) {
    float y = horizon + (static_cast<float>(m.height) - horizon) * 1.5f / static_cast<float>(k);
    if (y > static_cast<float>(m.height) + 5.0f) continue;
    float fade = std::min(1.0f, 2.5f / static_cast<float>(k));
    stroke_line(m, Vec2{0.0f, y}, Vec2{static_cast<float>(m.width), y}, width * (0.5f + 0.5f * fade), fade);
  }
}

}  // namespace

Image paint_title(const std::string& font_path) {
  Image img = make_image(W, H, Rgb{0, 0, 0});
  const float horizon = 0.66f * H;
  // The kiln's glow: a warm radial light behind the name, stirred by smoke.
  shade_all(img, [&](float x, float y) {
    float t = y / H;
    Rgb c = mix(Rgb{0.02f, 0.012f, 0.014f}, Rgb{0.07f, 0.03f, 0.02f}, t);
    float dx = (x - 0.5f * W) / 420.0f, dy = (y - 0.42f * H) / 250.0f;
    float glow = std::exp(-(dx * dx + dy * dy));
    float smoke = fbm(x / 160.0f, y / 110.0f - x / 900.0f, 7, 5);
    c = add(c, scale(Rgb{0.55f, 0.17f, 0.04f}, glow * (0.45f + 0.75f * smoke)));
    // The molten line of the horizon and its light on the ground below.
    float h = std::exp(-std::fabs(y - horizon) / (y < horizon ? 10.0f : 40.0f));
    float across = std::exp(-std::pow((x - 0.5f * W) / 520.0f, 2.0f));
    c = add(c, scale(Rgb{0.9f, 0.35f, 0.08f}, 0.55f * h * across));
    if (y > horizon) c = scale(c, 0.75f);
    return c;
  });

  Mask grid = make_mask(W, H);
  ground_grid(grid, horizon, 0.5f * W, 14, 150.0f, 1.2f);
  for (int y = 0; y < H; ++y) {
    float fade = smoothstep(horizon, H, static_cast<float>(y));
    for (int x = 0; x < W; ++x) grid.a[static_cast<std::size_t>(y) * W + x] *= 0.25f + 0.5f * fade;
  }
  paint_add(img, grid, Rgb{0.5f, 0.18f, 0.05f});

  sparks(img, 220, 0.15f * W, 0.85f * W, 0.05f * H, 0.62f * H, Rgb{1.0f, 0.55f, 0.18f}, 17);

  // The name: hot metal, white-yellow at the top cooling to orange, with a wide glow.
  Mask letters = make_mask(W, H);
  if (!draw_text(letters, font_path, "KILN", 300, 46.0f, Vec2{0.5f * W, 0.41f * H}))
    return Image{0, 0, {}};
  Mask wide = letters, near = letters;
  blur_mask(wide, 55.0f);
  blur_mask(near, 12.0f);
  paint_add(img, wide, Rgb{0.75f, 0.25f, 0.05f});
  paint_add(img, near, Rgb{0.9f, 0.4f, 0.08f});
  float top = 0.41f * H - 115.0f, bottom = 0.41f * H + 115.0f;
  for (int y = 0; y < H; ++y) {
    float t = clamp01((static_cast<float>(y) - top) / (bottom - top));
    Rgb hot = mix(Rgb{1.0f, 0.97f, 0.82f}, Rgb{1.0f, 0.5f, 0.1f}, t * t);
    for (int x = 0; x < W; ++x) {
      std::size_t i = static_cast<std::size_t>(y) * W + x;
      float a = letters.a[i];
      if (a <= 0.0f) continue;
      float crust = 0.85f + 0.15f * fbm(x / 9.0f, y / 9.0f, 29, 3);
      img.px[i] = mix(img.px[i], scale(hot, crust), a);
    }
  }

  // The loading bar's track: a dark slot in a thin bright frame, so that the white bar
  // that grows inside it stands out from the first step to the last.
  const float x0 = TITLE_BAR_X0 * W, x1 = TITLE_BAR_X1 * W;
  const float y0 = TITLE_BAR_Y0 * H, y1 = TITLE_BAR_Y1 * H;
  auto rect = [](float l, float t, float r, float b) {
    return std::vector<Vec2>{{l, t}, {r, t}, {r, b}, {l, b}};
  };
  Mask halo = make_mask(W, H);
  fill_polygon(halo, rect(x0 - 9, y0 - 9, x1 + 9, y1 + 9));
  blur_mask(halo, 10.0f);
  paint_add(img, halo, Rgb{0.35f, 0.12f, 0.03f});
  Mask frame = make_mask(W, H);
  fill_polygon(frame, rect(x0 - 8, y0 - 8, x1 + 8, y1 + 8));
  paint(img, frame, Rgb{0.98f, 0.8f, 0.55f});
  Mask slot = make_mask(W, H);
  fill_polygon(slot, rect(x0 - 6, y0 - 6, x1 + 6, y1 + 6));
  paint(img, slot, Rgb{0.025f, 0.018f, 0.016f});

  grain(img, 0.012f, 31);
  return img;
}

Image paint_intro1() {
  Image img = make_image(W, H, Rgb{0, 0, 0});
  const float horizon = 0.62f * H;
  const Vec2 fire{0.68f * W, horizon};
  shade_all(img, [&](float x, float y) {
    Rgb c;
    if (y < horizon) {
      float t = y / horizon;
      c = mix(Rgb{0.004f, 0.008f, 0.03f}, Rgb{0.05f, 0.045f, 0.11f}, t * t);
      // The milky way: a faint band of cloudy light across the sky.
      float d = ((x - 0.1f * W) * 0.6f - y * 0.8f + 0.05f * H) / 95.0f;
      float band = std::exp(-d * d) * fbm(x / 70.0f, y / 70.0f, 3, 5);
      c = add(c, scale(Rgb{0.10f, 0.10f, 0.15f}, band * band * 2.2f));
    } else {
      float t = (y - horizon) / (H - horizon);
      c = mix(Rgb{0.02f, 0.018f, 0.03f}, Rgb{0.008f, 0.008f, 0.014f}, t);
    }
    // The fire's glow, wide along the horizon and lighting the smoke above it.
    float dx = (x - fire.x) / 300.0f, dy = (y - fire.y) / (y < horizon ? 80.0f : 30.0f);
    float glow = std::exp(-(dx * dx + dy * dy));
    float smoke = fbm(x / 90.0f, y / 45.0f, 5, 5);
    c = add(c, scale(Rgb{0.75f, 0.26f, 0.06f}, glow * (0.55f + 0.5f * smoke)));
    return c;
  });

  // Stars, most faint, a few bright ones with a cross of light.
  Mask stars = make_mask(W, H), bright = make_mask(W, H);
  for (int i = 0; i < 1100; ++i) {
    float x = W * hash01(i, 1, 41), y = horizon * hash01(i, 2, 41);
    float m = hash01(i, 3, 41);
    float level = 0.15f + 0.85f * m * m * m;
    if (y > horizon - 25.0f) level *= 0.4f;
    fill_disc(stars, Vec2{x, y}, 0.45f + 0.9f * m * m, level);
    if (m > 0.985f) {
      stroke_line(bright, Vec2{x - 9, y}, Vec2{x + 9, y}, 0.8f, 0.5f);
      stroke_line(bright, Vec2{x, y - 9}, Vec2{x, y + 9}, 0.8f, 0.5f);
    }
  }
  paint_add(img, stars, Rgb{0.85f, 0.88f, 1.0f});
  Mask star_glow = bright;
  blur_mask(star_glow, 2.0f);
  paint_add(img, star_glow, Rgb{0.5f, 0.6f, 0.9f});
  paint_add(img, bright, Rgb{0.8f, 0.85f, 1.0f});

  // A thin crescent moon.
  Mask moon = make_mask(W, H), bite = make_mask(W, H);
  fill_disc(moon, Vec2{0.17f * W, 0.2f * H}, 30.0f);
  fill_disc(bite, Vec2{0.17f * W + 11.0f, 0.2f * H - 6.0f}, 28.0f);
  for (std::size_t i = 0; i < moon.a.size(); ++i) moon.a[i] *= 1.0f - bite.a[i];
  Mask moon_glow = moon;
  blur_mask(moon_glow, 14.0f);
  paint_add(img, moon_glow, Rgb{0.25f, 0.27f, 0.35f});
  paint(img, moon, Rgb{0.95f, 0.93f, 0.82f});

  // The ground grid, faint, fading into the dark toward the horizon.
  Mask grid = make_mask(W, H);
  ground_grid(grid, horizon, 0.45f * W, 16, 140.0f, 1.0f);
  for (int y = 0; y < H; ++y) {
    float fade = smoothstep(horizon, H, static_cast<float>(y));
    for (int x = 0; x < W; ++x) grid.a[static_cast<std::size_t>(y) * W + x] *= 0.15f + 0.6f * fade;
  }
  paint_add(img, grid, Rgb{0.10f, 0.12f, 0.2f});

  // Far away on the horizon, black against the fire: the blocks and the two towers.
  Mask city = make_mask(W, H);
  for (int i = 0; i < 70; ++i) {
    float x = fire.x - 230.0f + 460.0f * hash01(i, 7, 43);
    float w = 3.0f + 12.0f * hash01(i, 8, 43);
    float h = 2.0f + (hash01(i, 9, 43) < 0.3f ? 16.0f : 6.0f) * hash01(i, 10, 43);
    fill_polygon(city, {{x, horizon + 1}, {x + w, horizon + 1}, {x + w, horizon - h}, {x, horizon - h}});
  }
  auto tower = [&](float cx, float height, float base, float top_w) {
    std::vector<Vec2> pts;
    for (int k = 0; k <= 10; ++k) {
      float t = static_cast<float>(k) / 10.0f;
      float half = 0.5f * (top_w + (base - top_w) * std::pow(1.0f - t, 1.7f));
      pts.push_back(Vec2{cx + half, horizon + 1 - t * height});
    }
    for (int k = 10; k >= 0; --k) {
      float t = static_cast<float>(k) / 10.0f;
      float half = 0.5f * (top_w + (base - top_w) * std::pow(1.0f - t, 1.7f));
      pts.push_back(Vec2{cx - half, horizon + 1 - t * height});
    }
    fill_polygon(city, pts);
  };
  tower(fire.x - 28.0f, 44.0f, 34.0f, 21.0f);
  tower(fire.x + 24.0f, 38.0f, 30.0f, 19.0f);
  paint(img, city, Rgb{0.012f, 0.008f, 0.01f});
  // Fire light at the towers' mouths.
  Mask mouths = make_mask(W, H);
  fill_disc(mouths, Vec2{fire.x - 28.0f, horizon - 44.0f}, 7.0f);
  fill_disc(mouths, Vec2{fire.x + 24.0f, horizon - 38.0f}, 6.0f);
  blur_mask(mouths, 9.0f);
  paint_add(img, mouths, Rgb{1.6f, 0.6f, 0.15f});

  grain(img, 0.012f, 47);
  return img;
}

Image paint_intro2() {
  Image img = make_image(W, H, Rgb{0, 0, 0});
  const float horizon = 0.72f * H;
  const Vec2 sun{0.5f * W, 0.6f * H};
  shade_all(img, [&](float x, float y) {
    float t = y / horizon;
    Rgb c = t < 0.55f ? mix(Rgb{0.07f, 0.04f, 0.16f}, Rgb{0.45f, 0.13f, 0.28f}, t / 0.55f)
                      : mix(Rgb{0.45f, 0.13f, 0.28f}, Rgb{1.0f, 0.5f, 0.18f}, std::min(1.0f, (t - 0.55f) / 0.45f));
    // Long clouds, darker than the sky, their lower edges lit by the sun.
    float band = fbm(x / 260.0f, y / 28.0f, 9, 5);
    float cloud = smoothstep(0.52f, 0.7f, band) * smoothstep(0.05f * H, 0.3f * H, y) * (1.0f - smoothstep(0.5f * H, 0.66f * H, y));
    c = mix(c, Rgb{0.2f, 0.06f, 0.15f}, 0.7f * cloud);
    float dx = x - sun.x, dy = y - sun.y;
    float d = std::sqrt(dx * dx + dy * dy);
    c = add(c, scale(Rgb{1.0f, 0.55f, 0.2f}, 0.6f * std::exp(-d / 220.0f)));
    c = add(c, scale(Rgb{1.0f, 0.75f, 0.4f}, 0.9f * cloud * std::exp(-d / 300.0f)));
    if (y > horizon) {
      // The ground, with the sun's light on it in a long band below the sun.
      float g = (y - horizon) / (H - horizon);
      c = scale(Rgb{0.09f, 0.03f, 0.05f}, 1.0f - 0.6f * g);
      float across = (x - sun.x) / (120.0f + 260.0f * g);
      c = add(c, scale(Rgb{0.6f, 0.25f, 0.1f}, 0.5f * std::exp(-across * across) * (1.0f - g)));
    }
    return c;
  });
  Mask disc = make_mask(W, H);
  fill_disc(disc, sun, 95.0f);
  paint(img, disc, Rgb{1.0f, 0.88f, 0.62f});
  Mask grid = make_mask(W, H);
  ground_grid(grid, horizon, sun.x, 14, 160.0f, 1.1f);
  for (int y = 0; y < static_cast<int>(horizon); ++y)
    for (int x = 0; x < W; ++x) grid.a[static_cast<std::size_t>(y) * W + x] = 0.0f;
  paint_add(img, grid, Rgb{0.25f, 0.08f, 0.08f});

  // Three rows of blocks, hazy far away and black close by, with lit windows in front.
  struct Layer {
    float base, max_h, haze;
    int count;
    std::uint32_t seed;
  };
  const Layer layers[2] = {{horizon + 4, 70, 0.55f, 90, 51}, {horizon + 30, 130, 0.25f, 60, 53}};
  for (const Layer& layer : layers) {
    Mask blocks = make_mask(W, H), windows = make_mask(W, H);
    for (int i = 0; i < layer.count; ++i) {
      float x = -40.0f + (W + 80.0f) * hash01(i, 1, layer.seed);
      bool post = hash01(i, 2, layer.seed) < 0.35f;
      float w = post ? 14.0f + 20.0f * hash01(i, 3, layer.seed) : 40.0f + 90.0f * hash01(i, 3, layer.seed);
      float h = post ? layer.max_h * (0.6f + 0.4f * hash01(i, 4, layer.seed))
                     : layer.max_h * (0.12f + 0.3f * hash01(i, 4, layer.seed));
      float top = layer.base - h;
      fill_polygon(blocks, {{x, layer.base}, {x + w, layer.base}, {x + w, top}, {x, top}});
      if (layer.haze > 0.5f) continue;
      for (float wy = top + 7.0f; wy < layer.base - 6.0f; wy += 11.0f) {
        for (float wx = x + 4.0f; wx < x + w - 6.0f; wx += 9.0f) {
          int ix = static_cast<int>(wx), iy = static_cast<int>(wy);
          if (hash01(ix, iy, layer.seed + 1) < 0.82f) continue;
          fill_polygon(windows, {{wx, wy}, {wx + 4, wy}, {wx + 4, wy + 5}, {wx, wy + 5}});
        }
      }
    }
    Rgb dark{0.05f, 0.02f, 0.05f};
    Rgb haze{0.55f, 0.22f, 0.3f};
    paint(img, blocks, mix(dark, haze, layer.haze));
    paint_add(img, windows, Rgb{0.9f, 0.6f, 0.25f});
  }

  // The two kiln towers, flaring to their feet, the smoke of their fires drifting off.
  struct Tower {
    float cx, height, base, top_w;
  };
  const Tower towers[2] = {{0.36f * W, 330.0f, 200.0f, 118.0f}, {0.63f * W, 285.0f, 176.0f, 104.0f}};
  const float foot = horizon + 34.0f;
  for (const Tower& t : towers) {
    float top_y = foot - t.height;
    Mask smoke = make_mask(W, H);
    for (int y = 0; y < static_cast<int>(top_y) + 4; ++y) {
      float rise = top_y - static_cast<float>(y);
      float centre = t.cx + 0.004f * rise * rise;
      float width = 0.5f * t.top_w * 0.8f + rise * 0.45f;
      for (int x = 0; x < W; ++x) {
        float u = (static_cast<float>(x) - centre) / width;
        if (std::fabs(u) > 1.6f) continue;
        float n = fbm(static_cast<float>(x) / 45.0f, (static_cast<float>(y) + 0.5f * rise) / 45.0f, 61, 5);
        float density = std::exp(-u * u * 1.6f) * smoothstep(0.35f, 0.7f, n) * std::exp(-rise / 420.0f);
        smoke.a[static_cast<std::size_t>(y) * W + x] = std::min(1.0f, density * 1.4f);
      }
    }
    paint(img, smoke, Rgb{0.22f, 0.09f, 0.14f}, 0.85f);
    std::vector<Vec2> outline;
    for (int k = 0; k <= 24; ++k) {
      float f = static_cast<float>(k) / 24.0f;
      float half = 0.5f * (t.top_w + (t.base - t.top_w) * std::pow(1.0f - f, 1.8f));
      outline.push_back(Vec2{t.cx + half, foot - f * t.height});
    }
    for (int k = 24; k >= 0; --k) {
      float f = static_cast<float>(k) / 24.0f;
      float half = 0.5f * (t.top_w + (t.base - t.top_w) * std::pow(1.0f - f, 1.8f));
      outline.push_back(Vec2{t.cx - half, foot - f * t.height});
    }
    Mask body = make_mask(W, H);
    fill_polygon(body, outline);
    paint(img, body, Rgb{0.06f, 0.022f, 0.045f});
    // Sunlight catching the edge that faces the sun.
    Mask rim = make_mask(W, H);
    float side = t.cx < sun.x ? 1.0f : -1.0f;
    for (int k = 0; k < 24; ++k) {
      const Vec2& a = outline[static_cast<std::size_t>(side > 0 ? k : 49 - k)];
      const Vec2& b = outline[static_cast<std::size_t>(side > 0 ? k + 1 : 48 - k)];
      stroke_line(rim, a, b, 2.0f, 0.8f);
    }
    blur_mask(rim, 1.2f);
    paint_add(img, rim, Rgb{0.9f, 0.45f, 0.15f});
    // The glowing mouth.
    Mask mouth = make_mask(W, H);
    fill_polygon(mouth, {{t.cx - t.top_w * 0.5f + 4, top_y + 1}, {t.cx + t.top_w * 0.5f - 4, top_y + 1},
                         {t.cx + t.top_w * 0.5f - 4, top_y + 5}, {t.cx - t.top_w * 0.5f + 4, top_y + 5}});
    Mask mouth_glow = mouth;
    blur_mask(mouth_glow, 16.0f);
    paint_add(img, mouth_glow, Rgb{1.2f, 0.45f, 0.1f});
    paint_add(img, mouth, Rgb{1.0f, 0.7f, 0.3f});
  }
  sparks(img, 90, 0.28f * W, 0.72f * W, 0.05f * H, 0.35f * H, Rgb{1.0f, 0.6f, 0.25f}, 67);
  grain(img, 0.014f, 71);
  return img;
}

Image paint_intro3() {
  Image img = make_image(W, H, Rgb{0, 0, 0});
  const Vec2 c{0.5f * W, 0.47f * H};
  const float opening = 66.0f;   // radius of the sky at the top, in pixels
  const float focal = 900.0f;    // the wall at height z appears at radius focal / z
  const float row_h = 0.115f;    // brick course height, in units of the tower's radius
  const int bricks = 44;         // bricks around one course
  shade_all(img, [&](float x, float y) {
    float dx = x - c.x, dy = y - c.y;
    float r = std::sqrt(dx * dx + dy * dy);
    if (r < opening) {
      // The sky seen through the mouth: pale, warmer toward the rim.
      float t = r / opening;
      return mix(Rgb{0.95f, 0.97f, 1.0f}, Rgb{1.0f, 0.72f, 0.45f}, t * t);
    }
    // Heat shimmer: the wall's coordinates wobble a little.
    float wobble = (fbm(x / 60.0f, y / 60.0f, 73, 3) - 0.5f) * 0.015f;
    float z = focal / r * (1.0f + wobble);
    float angle = std::atan2(dy, dx) / (2.0f * 3.14159265f) + 0.5f + wobble * 0.3f;
    float course = z / row_h;
    int row = static_cast<int>(std::floor(course));
    float along = angle * bricks + (row % 2 ? 0.5f : 0.0f);
    int col = static_cast<int>(std::floor(along));
    // Mortar width in pixels, so that the joints stay crisp near and fade far away.
    float course_px = row_h * r * r / focal;
    float col_px = 2.0f * 3.14159265f * r / bricks;
    float fy = (course - static_cast<float>(row)) * course_px;
    float fx = (along - std::floor(along)) * col_px;
    float joint_y = std::min(fy, course_px - fy), joint_x = std::min(fx, col_px - fx);
    float mortar_w = 0.09f * course_px;
    float joint = std::max(1.0f - smoothstep(0.0f, mortar_w, joint_y), 1.0f - smoothstep(0.0f, mortar_w, joint_x));
    float detail = smoothstep(2.0f, 6.0f, course_px);  // below a few pixels only the average remains
    float brick_tone = 0.75f + 0.5f * hash01(col, row, 79);
    float hot = hash01(col, row, 83) > 0.94f ? 1.0f : 0.0f;
    // Fire from below lights the near wall; sky light from above the far wall.
    float fire = std::exp(-(z - 1.0f) / 2.2f);
    float sky = std::exp(-(focal / opening - z) / 1.5f);
    Rgb brick = scale(Rgb{0.55f, 0.22f, 0.1f}, brick_tone);
    Rgb lit = add(scale(mix(brick, Rgb{0.8f, 0.3f, 0.08f}, 0.3f), 1.6f * fire),
                  scale(Rgb{0.35f, 0.35f, 0.42f}, 0.7f * sky * brick_tone));
    lit = add(lit, scale(Rgb{1.0f, 0.45f, 0.1f}, hot * 0.8f * fire));
    Rgb mortar_col = scale(lit, 0.25f);
    float j = joint * detail + (1.0f - detail) * 0.15f;
    Rgb col_out = mix(lit, mortar_col, j);
    // The bottom of the picture is nearest the fire; the corners fall into shadow.
    float above = 0.75f - 0.25f * smoothstep(-0.3f * H, 0.3f * H, dy);
    float vignette = 1.0f - 0.6f * smoothstep(0.45f * H, 0.95f * W * 0.5f, r) * above;
    return scale(col_out, vignette);
  });
  // The sky's glare spilling over the rim.
  Mask glare = make_mask(W, H);
  fill_disc(glare, c, opening + 4.0f);
  blur_mask(glare, 30.0f);
  paint_add(img, glare, Rgb{0.55f, 0.5f, 0.45f});
  sparks(img, 380, 0.0f, static_cast<float>(W), 0.0f, static_cast<float>(H), Rgb{1.0f, 0.62f, 0.22f}, 89, c, true);
  grain(img, 0.012f, 97);
  return img;
}

}  // namespace kiln::art
