// The artwork painter's canvas (see canvas.h).
#include "canvas.h"

#include <algorithm>
#include <cmath>

namespace kiln::art {

// Shapes are first drawn as coverage into a Mask, and only then laid over an Image as colour. The
// polygon, line and disc routines compute coverage per pixel and hand it to one shared helper,
// which clips to the mask and unions it with what is there. A mask may be blurred between drawing
// and painting. Painting pairs mask and image pixels by index, so both must have the same
// dimensions. Channels may leave 0..1 while painting; they are clamped when the picture is turned
// into bytes. The noise functions stand apart and keep no state.
Image make_image(int width, int height, Rgb fill) {
  return Image{width, height, std::vector<Rgb>(static_cast<std::size_t>(width) * height, fill)};
}

Mask make_mask(int width, int height) {
  return Mask{width, height, std::vector<float>(static_cast<std::size_t>(width) * height, 0.0f)};
}

// t is not clamped, so values outside 0..1 extrapolate past the two colours; paint caps it at 1
// for that reason.
Rgb mix(Rgb a, Rgb b, float t) {
  return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb scale(Rgb c, float k) { return Rgb{c.r * k, c.g * k, c.b * k}; }

Rgb add(Rgb a, Rgb b) { return Rgb{a.r + b.r, a.g + b.g, a.b + b.b}; }

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The edges must differ, or the division is by zero. With edge0 above edge1 the ramp falls instead
// of rising. For example, edges 0 and 2 at x = 0.5 give t = 0.25 and a result of 0.15625.
float smoothstep(float edge0, float edge1, float x) {
  float t = clamp01((x - edge0) / (edge1 - edge0));
  return t * t * (3.0f - 2.0f * t);
}

namespace {

void add_coverage(Mask& m, int x, int y, float c) {
  // Clipping here lets callers pass pixels outside the mask.
  if (x < 0 || y < 0 || x >= m.width || y >= m.height || c <= 0.0f) return;
  float& a = m.a[static_cast<std::size_t>(y) * m.width + x];
  // With c capped at 1, the union below cannot push coverage past 1: 0.5 over 0.5 gives 0.75.
  c = std::min(c, 1.0f);
  a = a + c - a * c;
}

}  // namespace

void fill_polygon(Mask& m, const std::vector<Vec2>& points) {
  // Four sub-rows per pixel row; along each sub-row the covered spans are exact, so edges
  // get 4 levels of vertical and continuous horizontal anti-aliasing.
  const int SUB = 4;
  std::size_t n = points.size();
  if (n < 3) return;
  float top = points[0].y, bottom = points[0].y;
  for (const Vec2& p : points) {
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  int y0 = std::max(0, static_cast<int>(std::floor(top)));
  int y1 = std::min(m.height - 1, static_cast<int>(std::ceil(bottom)));
  std::vector<float> row(static_cast<std::size_t>(m.width) + 2);
  std::vector<std::pair<float, int>> cross;
  for (int y = y0; y <= y1; ++y) {
    std::fill(row.begin(), row.end(), 0.0f);
    bool any = false;
    for (int s = 0; s < SUB; ++s) {
      // Sub-rows are sampled at their centres: 0.125, 0.375, 0.625 and 0.875 below the top of the
      // pixel.
      float sy = static_cast<float>(y) + (static_cast<float>(s) + 0.5f) / SUB;
      cross.clear();
      for (std::size_t i = 0; i < n; ++i) {
        Vec2 a = points[i], b = points[(i + 1) % n];
        // The test is half-open, so a vertex lying exactly on the sub-row is not counted for both
        // its edges when the outline passes through it. It also skips horizontal edges, which
        // keeps the division below from being by zero.
        if ((a.y <= sy) == (b.y <= sy)) continue;
        float x = a.x + (sy - a.y) * (b.x - a.x) / (b.y - a.y);
        cross.emplace_back(x, b.y > a.y ? 1 : -1);
      }
      // Winding is summed from left to right, so the crossings must be in x order.
      std::sort(cross.begin(), cross.end());
      int winding = 0;
      for (std::size_t i = 0; i + 1 < cross.size(); ++i) {
        winding += cross[i].second;
        // Between two neighbouring crossings the winding is constant, and zero means outside the
        // outline.
        if (winding == 0) continue;
        float xa = std::max(0.0f, cross[i].first);
        float xb = std::min(static_cast<float>(m.width), cross[i + 1].first);
        if (xb <= xa) continue;
        any = true;
        int ia = static_cast<int>(xa), ib = static_cast<int>(xb);
        if (ia == ib) {
          row[static_cast<std::size_t>(ia)] += (xb - xa) / SUB;
          continue;
        }
        // A span from 2.25 to 4.5 gives pixel 2 0.75 / 4, pixel 3 a full 1 / 4 and pixel 4 0.5 /
        // 4.
        row[static_cast<std::size_t>(ia)] += (static_cast<float>(ia + 1) - xa) / SUB;
        for (int x = ia + 1; x < ib; ++x) row[static_cast<std::size_t>(x)] += 1.0f / SUB;
        // A span clipped at the right border has ib equal to the width, where no pixel is left to
        // cover.
        if (ib < m.width) row[static_cast<std::size_t>(ib)] += (xb - static_cast<float>(ib)) / SUB;
      }
    }
    if (!any) continue;
    // The four sub-rows are summed before the union. Uniting them one by one would leave a fully
    // covered pixel at 1 - 0.75^4, about 0.68, instead of 1.
    for (int x = 0; x < m.width; ++x) add_coverage(m, x, y, row[static_cast<std::size_t>(x)]);
  }
}

void stroke_line(Mask& m, Vec2 a, Vec2 b, float width, float opacity) {
  float r = width * 0.5f;
  int x0 = std::max(0, static_cast<int>(std::floor(std::min(a.x, b.x) - r - 1.0f)));
  int x1 = std::min(m.width - 1, static_cast<int>(std::ceil(std::max(a.x, b.x) + r + 1.0f)));
  int y0 = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - r - 1.0f)));
  int y1 = std::min(m.height - 1, static_cast<int>(std::ceil(std::max(a.y, b.y) + r + 1.0f)));
  float dx = b.x - a.x, dy = b.y - a.y;
  float len2 = dx * dx + dy * dy;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      float px = static_cast<float>(x) + 0.5f - a.x, py = static_cast<float>(y) + 0.5f - a.y;
      // Projects the pixel centre onto the segment; clamping t to the end points makes the round
      // ends. A zero-length line becomes a dot around a.
      float t = len2 > 0.0f ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0.0f;
      float ex = px - t * dx, ey = py - t * dy;
      // Signed distance to the stroke's edge, negative inside. Coverage ramps over one pixel
      // across that edge: at width 3, a centre 1.2 from the line has d = -0.3 and coverage 0.8.
      float d = std::sqrt(ex * ex + ey * ey) - r;
      // Lines thinner than a pixel keep their width's worth of ink, spread over a pixel.
      float c = clamp01(0.5f - d) * std::min(1.0f, width);
      add_coverage(m, x, y, c * opacity);
    }
  }
}

void fill_disc(Mask& m, Vec2 centre, float radius, float opacity) {
  int x0 = std::max(0, static_cast<int>(std::floor(centre.x - radius - 1.0f)));
  int x1 = std::min(m.width - 1, static_cast<int>(std::ceil(centre.x + radius + 1.0f)));
  int y0 = std::max(0, static_cast<int>(std::floor(centre.y - radius - 1.0f)));
  int y1 = std::min(m.height - 1, static_cast<int>(std::ceil(centre.y + radius + 1.0f)));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      float dx = static_cast<float>(x) + 0.5f - centre.x, dy = static_cast<float>(y) + 0.5f - centre.y;
      float d = std::sqrt(dx * dx + dy * dy) - radius;
      // The same edge ramp as stroke_line, with the diameter in place of the line width, so a
      // radius of 0 draws nothing.
      add_coverage(m, x, y, clamp01(0.5f - d) * std::min(1.0f, 2.0f * radius) * opacity);
    }
  }
}

namespace {

// One running-sum box pass of half width r along a row or column, edges clamped.
void box_pass(float* data, int count, int stride, int r, std::vector<float>& tmp) {
  // Results go to tmp first, because the running sum still needs the unblurred samples behind i.
  // count must be at least 1.
  tmp.resize(static_cast<std::size_t>(count));
  double sum = 0.0;
  auto at = [&](int i) { return data[static_cast<std::ptrdiff_t>(std::clamp(i, 0, count - 1)) * stride]; };
  for (int i = -r; i <= r; ++i) sum += at(i);
  for (int i = 0; i < count; ++i) {
    tmp[static_cast<std::size_t>(i)] = static_cast<float>(sum / (2 * r + 1));
    // Slides the window one step, adding the sample that enters and dropping the one that leaves.
    // With r = 1, the data 0 0 3 0 becomes 0 1 1 1.
    sum += at(i + r + 1) - at(i - r);
  }
  for (int i = 0; i < count; ++i) data[static_cast<std::ptrdiff_t>(i) * stride] = tmp[static_cast<std::size_t>(i)];
}

}  // namespace

void blur_mask(Mask& m, float sigma) {
  // Three boxes of width w have the variance of a Gaussian with sigma^2 = (w^2 - 1) / 4.
  int r = std::max(1, static_cast<int>(std::lround((std::sqrt(4.0f * sigma * sigma + 1.0f) - 1.0f) * 0.5f)));
  std::vector<float> tmp;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < m.height; ++y) box_pass(&m.a[static_cast<std::size_t>(y) * m.width], m.width, 1, r, tmp);
    for (int x = 0; x < m.width; ++x) box_pass(&m.a[static_cast<std::size_t>(x)], m.height, m.width, r, tmp);
  }
}

void paint(Image& img, const Mask& m, Rgb colour, float opacity) {
  for (std::size_t i = 0; i < img.px.size(); ++i) {
    float a = m.a[i] * opacity;
    if (a > 0.0f) img.px[i] = mix(img.px[i], colour, std::min(a, 1.0f));
  }
}

void paint_add(Image& img, const Mask& m, Rgb colour) {
  for (std::size_t i = 0; i < img.px.size(); ++i) {
    float a = m.a[i];
    if (a <= 0.0f) continue;
    img.px[i].r += colour.r * a;
    img.px[i].g += colour.g * a;
    img.px[i].b += colour.b * a;
  }
}

float hash01(int x, int y, std::uint32_t seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8DA6B343u ^ static_cast<std::uint32_t>(y) * 0xD8163841u ^
                    seed * 0xCB1AB31Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  // Keeps the top 24 bits, which a float holds exactly, so the largest result is 16777215 /
  // 16777216 and never rounds up to 1.
  return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

float value_noise(float x, float y, std::uint32_t seed, int period) {
  // Flooring rather than truncating keeps the fractions in 0..1 for negative coordinates too:
  // -0.25 lies in cell -1 at 0.75.
  float fx = std::floor(x), fy = std::floor(y);
  int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  float tx = x - fx, ty = y - fy;
  tx = tx * tx * (3.0f - 2.0f * tx);
  ty = ty * ty * (3.0f - 2.0f * ty);
  auto corner = [&](int cx, int cy) {
    if (period > 0) {
      // The second modulo brings negative cells into range: with period 4, cell -1 becomes 3 and
      // cell 4 becomes 0.
      cx = ((cx % period) + period) % period;
      cy = ((cy % period) + period) % period;
    }
    return hash01(cx, cy, seed);
  };
  float a = corner(ix, iy), b = corner(ix + 1, iy);
  float c = corner(ix, iy + 1), d = corner(ix + 1, iy + 1);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

float fbm(float x, float y, std::uint32_t seed, int octaves, int period) {
  float sum = 0.0f, weight = 0.5f, total = 0.0f;
  for (int o = 0; o < octaves; ++o) {
    // Each octave has its own seed, so that the layers do not repeat one another's lattice values.
    sum += weight * value_noise(x, y, seed + static_cast<std::uint32_t>(o) * 101u, period);
    total += weight;
    x *= 2.0f;
    y *= 2.0f;
    // Coordinates double each octave, so the period must double with them for all layers to tile
    // over the same distance.
    if (period > 0) period *= 2;
    weight *= 0.5f;
  }
  // Dividing by the summed weights restores the 0..1 range; three octaves sum to 0.875. octaves
  // must be at least 1.
  return sum / total;
}

std::vector<unsigned char> image_bytes(const Image& img) {
  std::vector<unsigned char> out(img.px.size() * 3);
  for (std::size_t i = 0; i < img.px.size(); ++i) {
    const Rgb& c = img.px[i];
    out[3 * i] = static_cast<unsigned char>(std::lround(clamp01(c.r) * 255.0f));
    out[3 * i + 1] = static_cast<unsigned char>(std::lround(clamp01(c.g) * 255.0f));
    out[3 * i + 2] = static_cast<unsigned char>(std::lround(clamp01(c.b) * 255.0f));
  }
  return out;
}

}  // namespace kiln::art
