// H.264's levels, and the level and rate limit a video of kiln's is encoded to, so that the
// level its stream signals is one the stream keeps to.
//
// A level bounds a stream's frame size and macroblock rate, and its bit rate through a
// leaky bucket (the decoder's coded picture buffer): the bucket, full at the start, fills at
// the level's bit rate up to its size, each picture takes its bits out at its decoding
// time, and it must never run dry. Phones, TVs and hardware decoders size their buffers by
// the level, so a stream that breaks its level stalls there.
//
// The lossy video is held to its level by x264's VBV. A render joins videos of one-second
// chunks, each from an encoder that starts with its own buffer; a bucket held by each
// chunk alone would not hold the join (every chunk may start from a full buffer and end
// with an empty one). So each chunk's encoder gets a buffer of half the level's, starting
// an eighth of the level's full, and a bit rate lower than the level's by that eighth a
// second: a whole chunk then brings no more than the level's rate, and a stretch across
// chunks no more than their rate and the ends of two chunks' buffers, within the level's
// one bucket. A lossless video (RGB, or crf 0, which x264 makes lossless) cannot be held
// to a rate: it gets the lowest level whose rate carries the frames uncompressed (24 bits a
// pixel, of which x264's lossless pictures of the show take at most about half), or the
// highest there is where none does.
#pragma once

#include <string>

namespace kiln {

// One row of the standard's table of levels.
struct H264Level {
  int idc;             // level_idc: ten times the level, 31 for level 3.1
  long long max_mbps;  // macroblocks a second
  long long max_fs;    // macroblocks a frame
  long long max_br;    // bit rate, in units of the profile's factor (H264Profile)
  long long max_cpb;   // coded picture buffer, in the same units
};

// The streams x264 makes: Constrained Baseline (the ultrafast preset), High (every other
// preset) and High 4:4:4 Predictive (lossless RGB). The rates of a level are its units
// times 1000, 1250 and 4000 bits for each.
enum class H264Profile { constrained_baseline, high, high_444 };

// The shortest video joined to others in the middle of a stream: the render's chunks of one
// second of show (section_plan.h's grid).
constexpr int SHORTEST_JOINED_SECONDS = 1;

// What a video's stream is encoded to: the level it signals and, for lossy pictures, the
// VBV that keeps it to it (all zero for lossless).
struct VideoLevel {
  int idc = 0;         // the level's level_idc
  long long rate = 0;  // the level's bit rate and buffer, in bits (a second)
  long long buffer = 0;
  long long vbv_rate = 0;    // the encoder's VBV rate, bits a second
  long long vbv_buffer = 0;  // its buffer, bits
  long long vbv_start = 0;   // what its buffer holds at the start, bits
};

// The row of level_idc, or null.
const H264Level* find_h264_level(int idc);
// A level's name, "3.1" for 31.
std::string h264_level_name(int idc);
// Bits a second (or of buffer) that count units of a level's max_br (max_cpb) stand for.
long long h264_bits(long long units, H264Profile profile);

// The level for a stream of width x height pixels at fps frames a second, and its rate limit
// (see above); an empty string, or why no level of H.264 holds the stream.
std::string choose_video_level(int width, int height, int fps, H264Profile profile,
                               VideoLevel* level);

}  // namespace kiln
