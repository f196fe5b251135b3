// The post-processing passes that turn the 3D scene into the pencil-sketch picture, and
// the chain in which the timeline runs them: sketch into a target, blur it there with a
// partner, then a contrast stretch to the screen.
//
// Each pass draws one full-screen quad per step with one of the built-in programs, inside
// a frame that saves both matrices, resets the pass state, clears the colour (to the
// (0, 0, 0, 0) that the render state leaves as clear colour; depth is left alone) and sets
// up 2D drawing. Render-target textures are read clamped and without mipmaps, with linear
// filtering; where a target is read into one of its own size, so that every sample falls
// on a texel centre, with nearest filtering, which gives the same picture for less work.
// The passes keep nothing between frames. Main thread, with the GL context current and the
// programs built.
#pragma once

#include <cstdint>

namespace kiln {

struct RenderTarget;
struct Texture;

// The grey pencil picture from source's colour (output 0) and packed depth (output 1),
// into the current target: the stroke texture, oriented by the depth gradient, shaded by
// the scene's red channel; contrast stretches the strokes, tiheys is their density,
// normalscale scales the depth gradient and outline weighs depth edges.
void sketch_pass(const RenderTarget* source, const Texture* stroke, float contrast,
                 float tiheys, float normalscale, float outline);
// Blurs target's picture in four box-blur steps of 2 x radius texels (horizontal, vertical
// and the two diagonals), drawing alternately into partner, whose contents are lost. The
// steps' directions come from target's size. Pushes and pops the targets itself. A radius
// below 1 (a screen narrower than 160 pixels) would divide by zero in the blur: the
// picture is then left as it is.
void blur_pass(RenderTarget* target, RenderTarget* partner, int radius);
// source's picture stretched by k about apex into the current target; flags are extra
// TextureFlags for reading source.
void contrast_pass(const RenderTarget* source, float k, float apex, std::uint32_t flags);

// The blur radius for a screen width: the width over 160, truncated.
int sketch_blur_radius(int width);
// The pencil-sketch chain after the scene has been drawn into scene (colour and packed
// depth): sketch into target_a, blur it with target_b, and the contrast stretch to the
// screen. Called with the screen current; leaves the target stack at the screen.
void draw_sketch_chain(RenderTarget* scene, RenderTarget* target_a, RenderTarget* target_b,
                       const Texture* stroke);

}  // namespace kiln
