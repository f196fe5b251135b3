// A CPU model, in double, of the pencil-sketch chain: the sketch of a scene's colour and
// packed depth with a stroke texture, the four box-blur steps and the contrast stretch,
// each result stored to 8 bits as an RGBA8 target or the screen stores it. Every value
// and choice of the chain is a field of ChainModel, so that a test can hold a wrong one
// against what GL drew and show that the comparison would have caught it.
//
// Pictures are grey, one level a pixel, row 0 at the bottom as GL reads them. The scene's
// colour and depth are read where the passes read them, on texel centres (a one-texel step
// left or down clamps at the edge); the stroke texture is read bilinearly, repeating, from
// its first level.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "image/texture_readback.h"

namespace kiln::testing_support {

// Grey levels, one a pixel, row 0 at the bottom.
using GreyPicture = std::vector<int>;

// The order of the three passes after the scene.
enum class PassOrder {
  SKETCH_BLUR_CONTRAST,  // the show's
  BLUR_SKETCH_CONTRAST,  // the scene's colour blurred before the sketch reads it
  SKETCH_CONTRAST_BLUR,  // the stretch before the blur
};

// The values and choices of the chain, those of the show unless a test changes one.
struct ChainModel {
  double contrast = 4.0;       // stretch of the stroke texture about 0.5
  double tiheys = 128.0;       // stroke density
  double normalscale = 1024.0; // scale of the depth differences that orient the strokes
  double outline = 4.0;        // weight of the depth differences in the brightness
  bool stroke_by_uv_x = true;  // the stroke coordinate grows with uv.x across the picture
  bool normalise = true;       // the stroke direction is a unit vector
  int radius = 0;              // blur radius: the screen width over 160
  int directions[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};  // blur steps, in texels
  int blur_shift = 0;          // blur samples run from -radius + shift to radius - 1 + shift
  double k = 4.0;              // the final stretch
  double apex = 0.5;           // and the level it keeps
  PassOrder order = PassOrder::SKETCH_BLUR_CONTRAST;
};

// The scene's two outputs and the stroke texture's first level.
struct SketchInput {
  int width = 0, height = 0;
  std::vector<unsigned char> colour;  // RGBA; the sketch reads red
  std::vector<unsigned char> depth;   // packed depth in red, green and blue
  Level stroke;
};

// A value from 0 to 1 as an 8-bit channel stores it.
inline int to_byte(double value) {
  return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// The blur's four steps; each averages 2 x radius samples one texel apart along its
// direction, clamped at the borders, and is stored to 8 bits.
inline GreyPicture model_blur(GreyPicture picture, int width, int height,
                              const ChainModel& model) {
  const int r = model.radius;
  for (const auto& d : model.directions) {
    GreyPicture out(picture.size());
    for (int y = 0; y < height; y++) {
      for (int x = 0; x < width; x++) {
        double sum = 0;
        for (int i = -r + model.blur_shift; i < r + model.blur_shift; i++) {
          int sx = std::clamp(x + i * d[0], 0, width - 1);
          int sy = std::clamp(y + i * d[1], 0, height - 1);
          sum += picture[static_cast<std::size_t>(sy) * width + sx];
        }
        out[static_cast<std::size_t>(y) * width + x] =
            static_cast<int>(std::lround(sum / (2.0 * r)));
      }
    }
    picture = out;
  }
  return picture;
}

// The stretch of a grey picture by k about apex (for grey, both stretches of the
// "contrast" program are the same one).
inline GreyPicture model_contrast(GreyPicture picture, const ChainModel& model) {
  for (int& level : picture) level = to_byte((level / 255.0 - model.apex) * model.k + model.apex);
  return picture;
}

// The stroke texture's red at (s, t): bilinear between the four nearest texel centres of
// its first level, the texture repeating.
inline double stroke_at(const Level& stroke, double s, double t) {
  const int w = stroke.width, h = stroke.height;
  double u = s * w - 0.5, v = t * h - 0.5;
  double i0 = std::floor(u), j0 = std::floor(v);
  double a = u - i0, b = v - j0;
  auto texel = [&](double i, double j) {
    int x = static_cast<int>(i - std::floor(i / w) * w);
    int y = static_cast<int>(j - std::floor(j / h) * h);
    return stroke.texel(x, y)[0] / 255.0;
  };
  return (1 - a) * (1 - b) * texel(i0, j0) + a * (1 - b) * texel(i0 + 1, j0) +
         (1 - a) * b * texel(i0, j0 + 1) + a * b * texel(i0 + 1, j0 + 1);
}

// The sketch of red (the scene's red, or a picture standing in for it) and the scene's
// packed depth.
inline GreyPicture model_sketch(const SketchInput& in, const GreyPicture& red,
                                const ChainModel& model) {
  const int w = in.width, h = in.height;
  auto depth = [&](int x, int y) {
    const unsigned char* t =
        &in.depth[(static_cast<std::size_t>(std::max(y, 0)) * w + std::max(x, 0)) * 4];
    return t[0] / 255.0 + t[1] / 255.0 / 256.0 + t[2] / 255.0 / 65536.0;
  };
  GreyPicture out(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      double z0 = depth(x, y), zx = depth(x - 1, y), zy = depth(x, y - 1);
      double nx = ((zx - z0) * model.normalscale + 1.0) * 0.5 + 0.5;
      double ny = ((zy - z0) * model.normalscale + 1.0) * 0.5;
      if (model.normalise) {
        double length = std::hypot(nx, ny);
        nx /= length;
        ny /= length;
      }
      double along = model.stroke_by_uv_x ? (x + 0.5) / w : 1.0;
      double stroke = stroke_at(in.stroke, nx * model.tiheys * along,
                                ny * model.tiheys * along);
      std::size_t at = static_cast<std::size_t>(y) * w + x;
      double kirkkaus = red[at] / 255.0 - 0.5 +
                        (std::fabs(zx - z0) + std::fabs(zy - z0)) * model.outline;
      out[at] = to_byte((stroke - 0.5) * model.contrast + 0.5 + kirkkaus);
    }
  }
  return out;
}

// What the chain leaves on the screen.
inline GreyPicture model_chain(const SketchInput& in, const ChainModel& model) {
  GreyPicture red(static_cast<std::size_t>(in.width) * in.height);
  for (std::size_t i = 0; i < red.size(); i++) red[i] = in.colour[i * 4];
  switch (model.order) {
    case PassOrder::BLUR_SKETCH_CONTRAST:
      return model_contrast(
          model_sketch(in, model_blur(red, in.width, in.height, model), model), model);
    case PassOrder::SKETCH_CONTRAST_BLUR:
      return model_blur(model_contrast(model_sketch(in, red, model), model), in.width,
                        in.height, model);
    case PassOrder::SKETCH_BLUR_CONTRAST:
      break;
  }
  return model_contrast(
      model_blur(model_sketch(in, red, model), in.width, in.height, model), model);
}

}  // namespace kiln::testing_support
