// The colours a video carries: the frames' blue-green-red pixels converted to H.264's
// Y'CbCr as players expect them, and the tags that say so in the stream.
//
// Players show a video by its tags, and take an untagged high-definition video as BT.709;
// so the pictures are converted with BT.709's coefficients into limited range (16 to 235
// for luma, 16 to 240 for chroma), rounded to the nearest level, with each chroma sample
// taken on the left column of its pair and halfway between its two rows (H.264's default
// siting, where players put it), and the stream says BT.709 primaries, transfer and
// matrix, limited range, left siting. The lossless video is the frames' own RGB, said as
// RGB, full range, with the same primaries and transfer.
//
// The conversion is our own rather than libswscale's, whose fast paths are 2.4 levels off
// on grey and whose accurate rounding takes up to four times as long; this one takes
// less than either (bench/README.md). In fixed point with sixteen fraction bits or more,
// it is within a hundredth of a level of the exact value before rounding.
#pragma once

#include <cstdint>
#include <vector>

struct AVCodecContext;

namespace kiln {

// Sets the encoder's colour tags (before it is opened): rgb for the lossless RGB video,
// else for the converted 4:2:0 pictures.
void tag_video_colours(AVCodecContext* encoder, bool rgb);

// Converts a frame laid out as a BMP file's pixels (bottom row first, blue-green-red, rows
// of row bytes), width x height with even sides, into upright 4:2:0 planes: planes[0] the
// luma, planes[1] Cb and planes[2] Cr at half the width and height, with their strides.
// sums is the caller's room for the column sums of two rows, kept from frame to frame so
// that no frame allocates (sized on the first).
void convert_frame_colours(const unsigned char* pixels, int row, int width, int height,
                           unsigned char* const planes[3], const int strides[3],
                           std::vector<std::uint16_t>* sums);

}  // namespace kiln
