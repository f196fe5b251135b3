// JPEG pictures: decoding a file into RGB, and turning it into a padded texture.
//
// Stands on libjpeg (API 62, libjpeg-turbo here), decoding one scan line at a time. A
// picture keeps its pixel size and sits in the corner of a power-of-two texture padded
// in opaque white; the texture's scales make coordinates 0..1 cover the picture alone.
// Damaged data (a library error, or data that ends early or is corrupt) is a fatal error
// naming the file and the library's reason, never a crash; under the developer override
// the functions then return null. Main thread only; load_jpeg_texture needs the GL
// context current.
#pragma once

#include <cstdint>

#include "image/textures.h"

namespace kiln {

// Decodes the JPEG file at path into a new malloc'd buffer of width x height RGB pixels
// (3 bytes each, rows packed, top row first) that the caller frees. Grayscale pictures
// come out as RGB too. Null after a fatal error when the override lets it return.
unsigned char* read_jpeg(const char* path, int* width, int* height);

// A texture of the colour picture, with the red channel of the alpha picture as its alpha
// (255 without one; a white picture without a colour path). Either path may be null, not
// both. Pictures must be 2 to 65536 pixels on a side and the two of the same size. Takes
// one loading step; null, with no step, after a fatal error under the override.
Texture* load_jpeg_texture(const char* colour_path, const char* alpha_path, std::uint32_t flags);

}  // namespace kiln
