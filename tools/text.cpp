// Text for the artwork through FreeType (see text.h).
#include "text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace kiln::art {

bool draw_text(Mask& m, const std::string& font_path, const std::string& text, int pixel_height,
               float letter_spacing, Vec2 centre) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return false;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, font_path.c_str(), 0, &face) != 0) {
    FT_Done_FreeType(lib);
    return false;
  }
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_height));

  // Two passes: the first finds the ink box of the whole line, the second draws it there.
  struct Glyph {
    // A copy, because the face has a single glyph slot that the next FT_Load_Char overwrites.
    std::vector<unsigned char> pixels;
    int width, rows, left, top;
    float pen;
  };
  std::vector<Glyph> glyphs;
  float pen = 0.0f;
  int ink_left = INT_MAX, ink_right = INT_MIN, ink_top = INT_MIN, ink_bottom = INT_MAX;
  bool ok = true;
  // Each byte is taken as one character code, so multi-byte UTF-8 would come out as several
  // glyphs. Unsigned keeps bytes above 127 from turning negative.
  for (unsigned char ch : text) {
    if (FT_Load_Char(face, ch, FT_LOAD_RENDER) != 0) {
      ok = false;
      break;
    }
    FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    Glyph gl{{}, static_cast<int>(bm.width), static_cast<int>(bm.rows), g->bitmap_left, g->bitmap_top, pen};
    gl.pixels.resize(static_cast<std::size_t>(gl.width) * gl.rows);
    // Source rows are pitch bytes apart, which can differ from the width; the copy is packed
    // tightly.
    for (int r = 0; r < gl.rows; ++r)
      for (int c = 0; c < gl.width; ++c)
        gl.pixels[static_cast<std::size_t>(r) * gl.width + c] =
            bm.buffer[static_cast<std::ptrdiff_t>(r) * bm.pitch + c];
    // Blank glyphs such as spaces move the pen but do not widen the ink box.
    if (gl.width > 0) {
      int x0 = static_cast<int>(std::floor(pen)) + gl.left;
      ink_left = std::min(ink_left, x0);
      ink_right = std::max(ink_right, x0 + gl.width);
      ink_top = std::max(ink_top, gl.top);
      // Heights count upwards from the baseline here: top 20 with 24 rows reaches -4, a descender.
      ink_bottom = std::min(ink_bottom, gl.top - gl.rows);
    }
    glyphs.push_back(std::move(gl));
    // FreeType gives the advance in 64ths of a pixel, so 640 moves the pen by 10.
    pen += static_cast<float>(g->advance.x) / 64.0f + letter_spacing;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  // Text without ink also fails, and the mask is still untouched at this point.
  if (!ok || glyphs.empty() || ink_left == INT_MAX) return false;

  // Baseline placement so that the ink box's centre lands on centre (y grows downwards).
  int origin_x = static_cast<int>(std::lround(centre.x - (ink_left + ink_right) * 0.5f));
  // With ink from 30 above to 10 below the baseline and centre.y 100, the baseline is 110 and the
  // ink spans 80 to 120.
  int baseline = static_cast<int>(std::lround(centre.y + (ink_top + ink_bottom) * 0.5f));
  for (const Glyph& g : glyphs) {
    int x0 = origin_x + static_cast<int>(std::floor(g.pen)) + g.left;
    int y0 = baseline - g.top;
    for (int r = 0; r < g.rows; ++r) {
      int y = y0 + r;
      if (y < 0 || y >= m.height) continue;
      for (int c = 0; c < g.width; ++c) {
        int x = x0 + c;
        if (x < 0 || x >= m.width) continue;
        float v = g.pixels[static_cast<std::size_t>(r) * g.width + c] / 255.0f;
        float& a = m.a[static_cast<std::size_t>(y) * m.width + x];
        // Overlapping coverage combines without exceeding 1: 0.5 over 0.5 gives 0.75.
        a = a + v - a * v;
      }
    }
  }
  return true;
}

}  // namespace kiln::art
