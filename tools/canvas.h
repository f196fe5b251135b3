// The artwork painter's canvas: a float RGB picture, coverage masks and the few drawing
// operations the pictures are made of (anti-aliased polygons, lines and discs, blurs,
// blending) plus smooth noise for textures, clouds and grain.
//
// Colours are plain 0..1 values in the picture's own (sRGB) space; nothing here converts
// to linear light, which is accurate enough for painting. Masks hold coverage 0..1 per
// pixel and are combined by "union" (a + b - a b). Coordinates are in pixels with the
// origin at the top-left corner of the top-left pixel, so pixel (x, y) has its centre at
// (x + 0.5, y + 0.5). Noise comes from a hash of the lattice point and a seed; an optional
// period makes it tile.
#pragma once

#include <cstdint>
#include <vector>

namespace kiln::art {

struct Rgb {
  float r, g, b;
};
struct Vec2 {
  float x, y;
};

struct Image {
  int width, height;
  std::vector<Rgb> px;  // rows top to bottom
};
struct Mask {
  int width, height;
  std::vector<float> a;
};

Image make_image(int width, int height, Rgb fill);
Mask make_mask(int width, int height);
Rgb mix(Rgb a, Rgb b, float t);
Rgb scale(Rgb c, float k);
Rgb add(Rgb a, Rgb b);
float clamp01(float v);
float smoothstep(float edge0, float edge1, float x);

// Adds the polygon's coverage (non-zero winding of its closed outline) to the mask.
void fill_polygon(Mask& m, const std::vector<Vec2>& points);
// A line of the given width with round ends.
void stroke_line(Mask& m, Vec2 a, Vec2 b, float width, float opacity = 1.0f);
void fill_disc(Mask& m, Vec2 centre, float radius, float opacity = 1.0f);
// Approximately Gaussian blur (three box passes each way) with this standard deviation.
void blur_mask(Mask& m, float sigma);

// Blends colour over the image where the mask covers it, scaled by opacity.
void paint(Image& img, const Mask& m, Rgb colour, float opacity = 1.0f);
// Adds colour times coverage: light, glows and sparks.
void paint_add(Image& img, const Mask& m, Rgb colour);

// Smooth value noise in [0, 1] at (x, y) in lattice cells; with period > 0 it repeats
// every period cells along both axes.
float value_noise(float x, float y, std::uint32_t seed, int period = 0);
// Octaves of value noise, each twice the frequency and half the weight, in [0, 1].
float fbm(float x, float y, std::uint32_t seed, int octaves, int period = 0);
// A hash of two integers and a seed to [0, 1).
float hash01(int x, int y, std::uint32_t seed);

// The picture as 8-bit RGB rows, rounding and clamping every channel.
std::vector<unsigned char> image_bytes(const Image& img);

}  // namespace kiln::art
