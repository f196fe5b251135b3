// The show's pictures: the title behind the loading bar, the four intro pictures, the box
// field's texture and the stroke texture of the sketch look.
//
// The title and the intro pictures are 1280 x 720 (16:9, drawn over the whole letterboxed
// view). The two textures are square powers of two, 512 and 256: the 3D scene binds them
// with an identity texture matrix, so any padding of a non-power-of-two picture would show
// on every box face and in every stroke. Everything is painted from code; the only input
// is the font for the title's lettering.
#pragma once

#include <string>

#include "canvas.h"

namespace kiln::art {

constexpr int PICTURE_WIDTH = 1280;
constexpr int PICTURE_HEIGHT = 720;
constexpr int PIER_SIZE = 512;
constexpr int RAITA_SIZE = 256;
// The stroke texture's mean grey. The sketch turns a stroke value s over a scene whose red
// is r into 4 (s - 0.5) + r and then stretches the blurred result four times about 0.5, so
// the strokes decide, with a gain of about 16, which parts of the scene come out as paper.
// The show's scene is dark (its lit planks read about 0.3 to 0.45 in red, the ground much
// less): strokes a little above neutral let lit faces become paper and shadows dense
// graphite; at 0.5 nearly everything was black, at 0.6 nearly everything white.
constexpr float RAITA_MEAN = 0.56f;

// Where the loading screen draws its white bar over the title, in fractions of the picture
// (x to the right, y downwards); the bar grows from BAR_X0 toward BAR_X1.
constexpr float TITLE_BAR_X0 = 0.34668f;
constexpr float TITLE_BAR_X1 = 0.34668f + 0.333f;
constexpr float TITLE_BAR_Y0 = 0.78515625f;
constexpr float TITLE_BAR_Y1 = 0.806640625f;

// The name over a glowing kiln-fire background, with a dark, framed track for the bar.
// Returns an empty image (width 0) if the font cannot be read.
Image paint_title(const std::string& font_path);
// Night: a dark plain under the stars, a fire glowing far away on the horizon.
Image paint_intro1();
// Dusk: the city of blocks and the two flared kiln towers against a burning sky.
Image paint_intro2();
// Inside a tower, looking up through rings of glowing brick at the sky, sparks rising.
Image paint_intro3();
// The plan: a pencil drawing of the scene on paper, the towers among the blocks.
Image paint_intro4();
// Planks in a dark frame: the box field's texture.
Image paint_pier();
// Seamless grey pencil hatching: the stroke texture of the sketch look.
Image paint_raita();

}  // namespace kiln::art
