// Text for the artwork, drawn with FreeType from a TrueType font file (the build passes
// DejaVu Sans Bold from fonts-dejavu-core).
//
// Only what the title needs: one line of text at a pixel size, with extra spacing
// between the letters, rendered into a coverage mask. Kerning is not applied.
#pragma once

#include <string>

#include "canvas.h"

namespace kiln::art {

// Draws text into the mask with its ink box centred on centre; returns false (and draws
// nothing) if the font cannot be loaded.
bool draw_text(Mask& m, const std::string& font_path, const std::string& text, int pixel_height,
               float letter_spacing, Vec2 centre);

}  // namespace kiln::art
