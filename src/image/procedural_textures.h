// Textures made from nothing: one solid colour, or grey noise from the engine's generator,
// and the engine's own mipmap builder, which shrinks every level with a 16-tap
// windowed-sinc filter in gamma-2 light rather than a box filter.
//
// Stands on the texture records, the scratch arena (the builder's float planes, released
// in one step) and the shared random generator (noise draws one number per texel, in
// order, so the order of the makers is part of the show's look). Main thread, with the GL
// context current.
#pragma once

#include <cstdint>

#include "image/textures.h"

namespace kiln {

// The builder's filter weights, recomputed at every build_filtered_mipmaps call.
extern float mipmap_kernel[16];

// A texture filled with one colour (the low 8 bits of each value). With mipmaps, the
// chain comes from build_filtered_mipmaps. A side below 1 is a fatal error; null, with
// no loading step, when the override lets it return.
Texture* make_solid_texture(int width, int height, int red, int green, int blue, int alpha,
                            std::uint32_t flags);
// Opaque grey noise from lowest to bound - 1, one random_int a texel, row by row; mipmaps
// from GLU. A bound not above lowest gives flat lowest, its numbers still drawn.
Texture* make_noise_texture(int width, int height, int lowest, int bound, std::uint32_t flags);
// Fills mipmap_kernel: a sinc under a squared-cosine window, normalised to sum to 1.
void compute_mipmap_kernel();
// Uploads pixels (RGBA, power-of-two sides) as level 0 of the bound texture and every
// smaller level down to 1 x 1, building each level in place in pixels. A 1 x 1 texture
// gets a 1 x 1 level 1 as well. A side below 1 is a fatal error, and nothing is uploaded
// when the override lets it return.
void build_filtered_mipmaps(int width, int height, unsigned char* pixels);

}  // namespace kiln
