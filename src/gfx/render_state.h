// Render state: the engine's default GL state, the DrawFlags word with which every draw
// chooses culling, depth and blending, the save and restore around self-contained draws,
// the viewport rule and the two full-screen primitives.
//
// Every routine issues its whole list of GL calls each time; there is no state cache. On
// the screen the viewport is letterboxed to a 16:9 picture; inside a render target it is
// the target's full size. Main thread, with the GL context current.
#pragma once

#include <cstdint>

namespace kiln {

struct Texture;

// A colour: four 32-bit floats.
struct Rgba {
  float r, g, b, a;
};

// (0, 0, 0, 1). Handing this very record (compared by address, not by value) to
// reset_render_state or clear_target clears without the additive colour fill.
extern const Rgba clear_black;

// DrawFlags: bits of the 32-bit word that callers share with their TextureFlags.
constexpr std::uint32_t DRAW_NO_CULL = 0x40;           // culling off
constexpr std::uint32_t DRAW_CULL_FRONT = 0x80;        // cull front faces instead of back
constexpr std::uint32_t DRAW_NO_DEPTH = 0x100;         // no depth test, no depth writes
constexpr std::uint32_t DRAW_NO_DEPTH_WRITE = 0x200;   // depth test without writes
constexpr std::uint32_t DRAW_ADD = 0x400;              // one, one
constexpr std::uint32_t DRAW_INV_MULTIPLY = 0x800;     // zero, one minus source colour
constexpr std::uint32_t DRAW_MULTIPLY = 0x1000;        // zero, source colour
constexpr std::uint32_t DRAW_ALPHA = 0x2000;           // alpha blending with alpha test
constexpr std::uint32_t DRAW_INV_ALPHA = 0x4000;       // one minus source alpha, source alpha
constexpr std::uint32_t DRAW_SCREEN = 0x40000;         // one, one minus source colour
constexpr std::uint32_t DRAW_INVERT = 0x80000;         // one minus destination colour, zero
constexpr std::uint32_t DRAW_STENCIL_DECR = 0x200000;  // stencil test on, decrement on pass
constexpr std::uint32_t DRAW_EXCLUSION = 0x10000000;   // one minus dst colour, one minus src colour
constexpr std::uint32_t DRAW_DST_ALPHA = 0x20000000;   // destination alpha, one minus it
constexpr std::uint32_t DRAW_INV_DST_ALPHA = 0x40000000;  // one minus destination alpha, it

// What push_gl_state saves: everything but the line, transform, colour-buffer, evaluator
// and scissor groups, so a restore brings back the blend and alpha-test switches but not
// the blend function, the alpha function or the colour mask.
constexpr unsigned int PUSH_ATTRIB_MASK = 0x6AFFB;

// The engine's default GL state; with a colour, the current target cleared too.
void reset_render_state(const Rgba* colour);
// The smaller default set before each post-processing pass.
void reset_pass_state(const Rgba* colour);
// Viewport set, colour and depth cleared; then, unless colour is clear_black itself, the
// colour added over the viewport.
void clear_target(const Rgba* colour);
// Culling, depth, alpha test, blending and stencil from a DrawFlags word.
void set_draw_flags(std::uint32_t flags);
// Saves the attribute groups of PUSH_ATTRIB_MASK and the texture, projection and modelview
// matrices; the matrix mode is GL_MODELVIEW afterwards.
void push_gl_state();
// Restores what push_gl_state saved; the matrix mode is GL_MODELVIEW afterwards.
void pop_gl_state();
// 2D and 3D texturing off on units 3 to 0; unit 0 stays active.
void disable_texture_units();
// A rectangle of pixels, its corner at the bottom left.
struct PixelRect {
  int x, y, width, height;
};
// The part of a width x height screen that the 16:9 picture covers when letterboxed by
// scale (letterbox_scale): the whole width, and that share of the height, centred.
PixelRect letterboxed_picture(int width, int height, double scale);
// The letterboxed screen area, or the whole render target on top of the stack.
void set_viewport();
// Viewport set, and -1..1 on x and y spanning it.
void set_ortho_matrices();
// State for a full-screen 2D draw: no culling, no depth test, the flags' blending.
void begin_2d(std::uint32_t flags);
// The texture over the whole viewport, row 0 at the top, modulated by brightness in all
// four channels; the saved state is restored afterwards.
void draw_picture(const Texture* texture, float brightness, std::uint32_t flags);
// One quad over the viewport with texture coordinates 0..1 (t = 0 at the bottom) on units
// 0 and 1.
void draw_fullscreen_quad();

}  // namespace kiln
