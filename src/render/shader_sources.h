// The GLSL 1.10 texts of the ten built-in programs: four vertex programs that the programs
// share and one fragment program each.
//
// Depth travels from the 3D scene to the post passes packed into the red, green and blue
// channels of an ordinary RGBA8 texture (alpha 1): pakZ packs, textureZ reads back
// r + g/256 + b/65536 from one sample. The decoded value is close to, not exactly, the
// depth written: red carries the depth to 1/256 but is stored to 1/255, so a read-back is
// within about 1/500 of what was packed. The texts reach GL behind a header and a line
// feed (build_program), so a leading "#extension" line sits on the second line.
#pragma once

namespace kiln {

// gl_TexCoord[0] from texture unit 0's coordinates and matrix; the fixed-function position.
extern const char* const PASS_THROUGH_VS;
// The same, plus gl_TexCoord[1] from unit 1.
extern const char* const PASS_THROUGH_TWO_SETS_VS;
// Diffuse light from light 0 times the vertex colour, and the depth `zed` between the
// uniforms `near` and `far` (clip-space z, not divided by w).
extern const char* const LIT_DEPTH_VS;
// The vertex colour unlit, and `zed` as above.
extern const char* const UNLIT_DEPTH_VS;

// Box blur along `direction`: the plain average of 2 x `radius` samples, from -radius to
// radius - 1 steps. A radius below 1 divides by zero; the blur pass never draws with one.
extern const char* const BLUR_FS;
// The same box blur over packed depth, packed again.
extern const char* const BLURZED_FS;
// Box blur whose step shrinks with the centre's alpha, to a tenth at alpha 0.
extern const char* const FBLUR_FS;
// Contrast stretch by `k` about `apex`: the even mix of a stretch of green alone (red and
// blue keep their differences to green) and a stretch of every channel.
extern const char* const CONTRAST_FS;
// 3 x 3 filter, weights 1/16 at the corners, 1/8 at the edges and 1/4 at the centre.
extern const char* const DOWNZ_FS;
// The same filter over packed depth, packed again.
extern const char* const DOWNZED_FS;
// Lit, textured colour to output 0 and packed depth to output 1.
extern const char* const MRTZED_FS;
// Textured colour darkened by depth to output 0 and packed depth to output 1.
extern const char* const MRTZEDNL_FS;
// Unsharp mask darkened where the depth drops against its blurred version.
extern const char* const FAKESHIT_FS;
// The pencil look: a stroke texture oriented by the screen-space depth gradient, shaded by
// the scene's brightness and brightened along depth edges by `outline` times the depth
// step; grey out.
extern const char* const SKETCH_FS;

}  // namespace kiln
