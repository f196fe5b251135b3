// Makes the launcher's 320 x 100 title strip, deterministically, at build time.
//
//   make_launcher_bitmap OUT.cpp [OUT.bmp]
//
// The picture is drawn the way the show looks: graphite strokes on paper. The word KILN
// in heavy, re-traced pencil letters (straight strokes only, which these four letters
// need), a receding row of hatched boxes, long line streaks across the strip and one warm
// streak of kiln glow under the title. OUT.cpp receives the picture as a 24-bit DIB (a
// BITMAPINFOHEADER, then bottom-up BGR rows) in the table the program's resources list;
// OUT.bmp, if named, the same picture as a file to look at. Standard C++ only.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

const int WIDTH = 320;
const int HEIGHT = 100;
const double PI = 3.14159265358979323846;

// A small fixed generator, so the picture is the same on every build.
struct Rng {
  std::uint64_t state;
  double next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
  double range(double low, double high) { return low + (high - low) * next(); }
};

// Per-pixel hash in 0..1: the tooth of the paper.
double hash2(int x, int y, std::uint32_t seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return (h & 0xFFFFFF) / 16777215.0;
}

// Smooth value noise for the paper's cloudiness.
double value_noise(double x, double y, std::uint32_t seed) {
  int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  double fx = x - x0, fy = y - y0;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  double a = hash2(x0, y0, seed), b = hash2(x0 + 1, y0, seed);
  double c = hash2(x0, y0 + 1, seed), d = hash2(x0 + 1, y0 + 1, seed);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Coverage of one layer of ink, 0 (none) to 1 (solid); strokes add up like graphite.
struct Layer {
  std::vector<double> ink = std::vector<double>(WIDTH * HEIGHT, 0.0);
  void add(int x, int y, double amount) {
    if (x < 0 || y < 0 || x >= WIDTH || y >= HEIGHT || amount <= 0) return;
    double& at = ink[y * WIDTH + x];
    at = 1.0 - (1.0 - at) * (1.0 - std::min(amount, 1.0));
  }
};

// One straight piece of a stroke with a soft edge; the paper's tooth lets some through.
void segment(Layer& layer, double x0, double y0, double x1, double y1, double width,
             double strength, std::uint32_t grain_seed) {
  int left = static_cast<int>(std::floor(std::min(x0, x1) - width - 1));
  int right = static_cast<int>(std::ceil(std::max(x0, x1) + width + 1));
  int top = static_cast<int>(std::floor(std::min(y0, y1) - width - 1));
  int bottom = static_cast<int>(std::ceil(std::max(y0, y1) + width + 1));
  double dx = x1 - x0, dy = y1 - y0;
  double length2 = std::max(dx * dx + dy * dy, 1e-9);
  for (int y = top; y <= bottom; y++) {
    for (int x = left; x <= right; x++) {
      double px = x + 0.5, py = y + 0.5;
      double t = std::clamp(((px - x0) * dx + (py - y0) * dy) / length2, 0.0, 1.0);
      double ex = x0 + dx * t - px, ey = y0 + dy * t - py;
      double distance = std::sqrt(ex * ex + ey * ey);
      double coverage = std::clamp(width * 0.5 + 0.5 - distance, 0.0, 1.0);
      double tooth = 0.45 + 0.55 * hash2(x, y, grain_seed);
      layer.add(x, y, coverage * strength * tooth);
    }
  }
}

// A hand-drawn line: it wobbles a little, presses harder in the middle than at its ends,
// and may overshoot its corners as quick pencil work does.
void stroke(Layer& layer, Rng& rng, double x0, double y0, double x1, double y1, double width,
            double strength, double wobble = 0.6) {
  double overshoot = rng.range(0.0, 2.5);
  double length = std::hypot(x1 - x0, y1 - y0);
  if (length < 0.5) return;
  double ux = (x1 - x0) / length, uy = (y1 - y0) / length;
  x0 -= ux * overshoot * rng.next();
  y0 -= uy * overshoot * rng.next();
  x1 += ux * overshoot * rng.next();
  y1 += uy * overshoot * rng.next();
  length = std::hypot(x1 - x0, y1 - y0);
  int pieces = std::max(2, static_cast<int>(length / 3));
  double phase = rng.range(0, 2 * PI), waves = rng.range(0.5, 1.5);
  auto grain = static_cast<std::uint32_t>(rng.next() * 1e9);
  double px = x0, py = y0;
  for (int i = 1; i <= pieces; i++) {
    double t = static_cast<double>(i) / pieces;
    double bend = wobble * std::sin(phase + t * waves * 2 * PI) + rng.range(-0.15, 0.15);
    double x = x0 + (x1 - x0) * t - uy * bend;
    double y = y0 + (y1 - y0) * t + ux * bend;
    double pressure = 0.55 + 0.45 * std::sin(PI * (t - 0.5 / pieces));
    segment(layer, px, py, x, y, width, strength * pressure, grain);
    px = x;
    py = y;
  }
}

// The same line traced several times, each pass a little off the last.
void traced(Layer& layer, Rng& rng, double x0, double y0, double x1, double y1, double width,
            double strength, int passes, double spread) {
  for (int i = 0; i < passes; i++)
    stroke(layer, rng, x0 + rng.range(-spread, spread), y0 + rng.range(-spread, spread),
           x1 + rng.range(-spread, spread), y1 + rng.range(-spread, spread), width, strength);
}

struct Point {
  double x, y;
};

// Parallel strokes at angle across a convex polygon, spacing apart.
void hatch(Layer& layer, Rng& rng, const std::vector<Point>& polygon, double angle,
           double spacing, double width, double strength) {
  double nx = -std::sin(angle), ny = std::cos(angle);  // across the strokes
  double low = 1e9, high = -1e9;
  for (const Point& p : polygon) {
    low = std::min(low, p.x * nx + p.y * ny);
    high = std::max(high, p.x * nx + p.y * ny);
  }
  for (double offset = low + spacing * 0.5; offset < high; offset += spacing) {
    // Where the line offset = n . p crosses the polygon's edges.
    std::vector<Point> crossings;
    for (std::size_t i = 0; i < polygon.size(); i++) {
      Point a = polygon[i], b = polygon[(i + 1) % polygon.size()];
      double da = a.x * nx + a.y * ny - offset, db = b.x * nx + b.y * ny - offset;
      if ((da < 0) == (db < 0) || da == db) continue;
      double t = da / (da - db);
      crossings.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
    }
    if (crossings.size() < 2) continue;
    Point a = crossings[0], b = crossings[1];
    double shrink = rng.range(0.0, 1.5);
    double length = std::hypot(b.x - a.x, b.y - a.y);
    if (length <= 2 * shrink + 1) continue;
    double ux = (b.x - a.x) / length, uy = (b.y - a.y) / length;
    stroke(layer, rng, a.x + ux * shrink, a.y + uy * shrink, b.x - ux * shrink, b.y - uy * shrink,
           width, strength * rng.range(0.7, 1.0), 0.25);
  }
}

// A box seen from above and to the left: outline, and its two visible sides hatched.
void sketch_box(Layer& layer, Rng& rng, double cx, double base_y, double size, double depth) {
  double half = size * 0.5;
  double rise = size * 0.9;
  double shift_x = depth * 0.55, shift_y = -depth * 0.35;
  Point f0{cx - half, base_y}, f1{cx + half, base_y};
  Point f2{cx + half, base_y - rise}, f3{cx - half, base_y - rise};
  Point b1{f1.x + shift_x, f1.y + shift_y}, b2{f2.x + shift_x, f2.y + shift_y};
  Point b3{f3.x + shift_x, f3.y + shift_y};
  hatch(layer, rng, {f0, f1, f2, f3}, PI * 0.25, 2.6, 0.8, 0.35);
  hatch(layer, rng, {f1, b1, b2, f2}, -PI * 0.3, 1.8, 0.8, 0.5);
  hatch(layer, rng, {f3, f2, b2, b3}, PI * 0.05, 4.0, 0.7, 0.18);
  const Point edges[][2] = {{f0, f1}, {f1, f2}, {f2, f3}, {f3, f0}, {f1, b1},
                            {b1, b2}, {b2, f2}, {b2, b3}, {b3, f3}};
  for (const auto& edge : edges)
    traced(layer, rng, edge[0].x, edge[0].y, edge[1].x, edge[1].y, 1.0, 0.75, 2, 0.4);
}

void draw(std::vector<std::uint8_t>& rgb) {
  Rng rng{0x6B696C6E5F6C6175ull};
  Layer graphite, glow;

  // Line streaks across the strip, fading in and out.
  for (int i = 0; i < 9; i++) {
    double y = rng.range(8, 94);
    double start = rng.range(-40, 120), end = start + rng.range(140, 320);
    double slope = rng.range(-0.03, 0.03);
    stroke(graphite, rng, start, y, end, y + (end - start) * slope, rng.range(0.5, 1.1),
           rng.range(0.12, 0.3), 0.3);
  }

  // A row of boxes receding to the right, smaller and fainter as they go.
  double size = 30;
  double x = 214;
  for (int i = 0; i < 4; i++) {
    Layer box;
    sketch_box(box, rng, x, 88 - i * 9, size, size * 0.7);
    double fade = 1.0 - i * 0.16;
    for (int p = 0; p < WIDTH * HEIGHT; p++)
      graphite.ink[p] = 1.0 - (1.0 - graphite.ink[p]) * (1.0 - box.ink[p] * fade);
    double next = size * 0.72;
    x += size * 0.5 + size * 0.7 * 0.55 + 5 + next * 0.5;
    size = next;
  }

  // KILN, 54 pixels high, each stroke traced three times.
  const double top = 18, bottom = 72, weight = 2.6;
  auto letter_stroke = [&](double x0, double y0, double x1, double y1) {
    traced(graphite, rng, x0, y0, x1, y1, weight, 0.85, 3, 0.9);
  };
  double k = 22;
  letter_stroke(k, top, k, bottom);
  letter_stroke(k + 30, top, k + 2, (top + bottom) * 0.5 + 2);
  letter_stroke(k + 10, (top + bottom) * 0.5 - 4, k + 32, bottom);
  double i_x = 74;
  letter_stroke(i_x, top, i_x, bottom);
  letter_stroke(i_x - 8, top, i_x + 8, top);
  letter_stroke(i_x - 8, bottom, i_x + 8, bottom);
  double l = 102;
  letter_stroke(l, top, l, bottom);
  letter_stroke(l, bottom, l + 26, bottom);
  double n = 144;
  letter_stroke(n, bottom, n, top);
  letter_stroke(n, top, n + 30, bottom);
  letter_stroke(n + 30, bottom, n + 30, top);

  // The glow: a soft warm streak under the title, brightest near its middle, tapering
  // to nothing at its ends.
  for (int y = 0; y < HEIGHT; y++) {
    for (int xx = 0; xx < WIDTH; xx++) {
      double t = (xx - 14.0) / (186.0 - 14.0);
      if (t <= 0 || t >= 1) continue;
      double centre = 82.0 - 2.0 * t;
      double across = (y + 0.5 - centre) / 1.6;
      double along = std::sin(PI * t);
      glow.add(xx, y, 0.8 * std::sqrt(along) * std::exp(-across * across) *
                          (0.85 + 0.15 * hash2(xx, y, 5)));
    }
  }

  const double graphite_rgb[3] = {38, 40, 48};
  const double glow_rgb[3] = {214, 92, 34};
  for (int y = 0; y < HEIGHT; y++) {
    for (int xx = 0; xx < WIDTH; xx++) {
      // Paper: warm white, faintly clouded, darker towards the edges.
      double cloud = value_noise(xx / 23.0, y / 17.0, 7) * 0.6 + value_noise(xx / 7.0, y / 5.0, 11) * 0.4;
      double ex = (xx - WIDTH * 0.5) / (WIDTH * 0.5), ey = (y - HEIGHT * 0.5) / (HEIGHT * 0.5);
      double vignette = 1.0 - 0.10 * (ex * ex * 0.6 + ey * ey);
      double paper = (0.90 + 0.05 * cloud + 0.025 * hash2(xx, y, 3)) * vignette;
      const double paper_rgb[3] = {247 * paper, 240 * paper, 226 * paper};
      double g = graphite.ink[y * WIDTH + xx];
      double w = glow.ink[y * WIDTH + xx];
      for (int c = 0; c < 3; c++) {
        double value = paper_rgb[c];
        value = value + (glow_rgb[c] - value) * w;
        value = value + (graphite_rgb[c] - value) * g;
        rgb[(y * WIDTH + xx) * 3 + c] =
            static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
      }
    }
  }
}

void put16(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(value & 0xFF);
  out.push_back((value >> 8) & 0xFF);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// A BITMAPINFOHEADER and bottom-up BGR rows padded to 4 bytes.
std::vector<std::uint8_t> make_dib(const std::vector<std::uint8_t>& rgb) {
  const std::uint32_t stride = (WIDTH * 3 + 3) & ~3u;
  std::vector<std::uint8_t> dib;
  put32(dib, 40);
  put32(dib, WIDTH);
  put32(dib, HEIGHT);
  put16(dib, 1);
  put16(dib, 24);
  put32(dib, 0);
  put32(dib, stride * HEIGHT);
  put32(dib, 3780);  // 96 dpi in pixels per metre
  put32(dib, 3780);
  put32(dib, 0);
  put32(dib, 0);
  for (int y = HEIGHT - 1; y >= 0; y--) {
    for (int x = 0; x < WIDTH; x++) {
      const std::uint8_t* p = &rgb[(y * WIDTH + x) * 3];
      dib.push_back(p[2]);
      dib.push_back(p[1]);
      dib.push_back(p[0]);
    }
    for (std::uint32_t pad = WIDTH * 3; pad < stride; pad++) dib.push_back(0);
  }
  return dib;
}

bool write_source(const char* path, const std::vector<std::uint8_t>& dib) {
  std::FILE* out = std::fopen(path, "w");
  if (!out) return false;
  std::fprintf(out,
               "// Made by tools/make_launcher_bitmap.cpp at build time; do not edit.\n"
               "#include <cstddef>\n#include <cstdint>\n\n"
               "namespace kiln {\n\nextern const std::uint8_t LAUNCHER_PICTURE_DIB[];\n"
               "extern const std::size_t LAUNCHER_PICTURE_DIB_SIZE;\n\n"
               "const std::uint8_t LAUNCHER_PICTURE_DIB[] = {");
  for (std::size_t i = 0; i < dib.size(); i++)
    std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n  " : "", dib[i]);
  std::fprintf(out, "\n};\nconst std::size_t LAUNCHER_PICTURE_DIB_SIZE = %zu;\n\n}  // namespace kiln\n",
               dib.size());
  return std::fclose(out) == 0;
}

bool write_bmp(const char* path, const std::vector<std::uint8_t>& dib) {
  std::vector<std::uint8_t> header;
  header.push_back('B');
  header.push_back('M');
  put32(header, static_cast<std::uint32_t>(14 + dib.size()));
  put32(header, 0);
  put32(header, 14 + 40);
  std::FILE* out = std::fopen(path, "wb");
  if (!out) return false;
  bool written = std::fwrite(header.data(), 1, header.size(), out) == header.size() &&
                 std::fwrite(dib.data(), 1, dib.size(), out) == dib.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s OUT.cpp [OUT.bmp]\n", argv[0]);
    return 2;
  }
  std::vector<std::uint8_t> rgb(WIDTH * HEIGHT * 3);
  draw(rgb);
  std::vector<std::uint8_t> dib = make_dib(rgb);
  if (!write_source(argv[1], dib)) {
    std::fprintf(stderr, "make_launcher_bitmap: cannot write %s\n", argv[1]);
    return 1;
  }
  if (argc == 3 && !write_bmp(argv[2], dib)) {
    std::fprintf(stderr, "make_launcher_bitmap: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
