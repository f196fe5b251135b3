// The ids of a video's IDR pictures. Two IDR pictures in a row must carry different
// idr_pic_ids, also where a render's chunks meet; but x264 numbers them afresh in every
// encoder, 0, 1, 0, ..., so every chunk would start with 0. A chunk's ids therefore follow
// from its place on the show's grid of one-second chunks: the videos that start in an odd
// second have every IDR picture's id flipped (0 and 1 swapped), and as each chunk holds one
// IDR picture (at its start), neighbours always differ, however the chunks were drawn.
//
// The id sits in the slice header, coded in a variable number of bits (1 bit for 0, 3 for
// 1), so flipping it rewrites the header: its fields are read as the stream's sequence and
// picture parameter sets lay them out, the new id put in, and the slice data after it
// moved (a CABAC slice's data stays byte-aligned after the header, a CAVLC slice's moves bit
// by bit). The packets are Annex B byte streams (start codes before each NAL unit), as
// libx264 gives them; emulation prevention bytes are taken out and put back.
#pragma once

#include <string>
#include <vector>

namespace kiln {

// What the slice headers need of a stream's sequence and picture parameter sets.
struct SliceSyntax {
  int profile_idc = 0, level_idc = 0;
  bool separate_colour_planes = false;
  int frame_num_bits = 0;
  bool frame_mbs_only = true;
  int poc_type = 0;
  int poc_lsb_bits = 0;
  bool delta_poc_always_zero = false;
  int pps_id = 0;
  bool cabac = false;
  bool bottom_field_poc_present = false;
  bool redundant_pic_cnt_present = false;
  bool deblocking_control_present = false;
};

// Reads the syntax from the encoder's headers (the SPS and PPS, Annex B); false with the
// reason in error when they cannot be read.
bool read_slice_syntax(const unsigned char* headers, int size, SliceSyntax* syntax,
                       std::string* error);

// The packet with the idr_pic_id of every IDR slice in it XOR-ed with flip (0 leaves it as it
// is); false with the reason in error when a slice header cannot be read.
bool flip_idr_pic_ids(const SliceSyntax& syntax, const std::vector<unsigned char>& packet, int flip,
                      std::vector<unsigned char>* out, std::string* error);

// The flip of a video whose first frame is first, at fps frames a second: 1 when it starts
// in an odd second of the show.
inline int idr_flip(long long first, int fps) { return static_cast<int>((first / fps) % 2); }

}  // namespace kiln
