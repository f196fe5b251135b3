// JPEG encoding of the artwork's pictures through libjpeg's compression API.
//
// Baseline colour JPEGs (three components, YCbCr, no chroma subsampling so that thin
// coloured lines and letters stay sharp) at quality 90 with optimised Huffman tables.
#pragma once

#include <vector>

#include "canvas.h"

namespace kiln::art {

// The encoded file; empty if libjpeg failed.
std::vector<unsigned char> encode_jpeg(const Image& img, int quality);

}  // namespace kiln::art
