// Joining videos by stream copy, with the music added once: the chunks a pool of kilns
// made into a part or a whole video, and the parts made apart (--part) into the whole.
//
// The pictures are not encoded again: each input's packets are copied in order, frame k of
// the result at time k in a time base of 1/fps, every frame one unit long, so the result
// has a constant frame rate of exactly fps/1 with no gap or overlap where the inputs meet.
// The music (music_encoding.h), from the section's first frame on and no further than its
// end, is interleaved with them. Stands on libavformat and libavcodec.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "video/music_encoding.h"

namespace kiln {

// One video to copy, the frames it must hold and the digest its pictures must have (the
// join fails otherwise).
struct JoinInput {
  std::string path;
  int frames = 0;
  std::string pictures;  // the digest of its pictures (PICTURES_TAG); empty: none to check
  std::string shown;     // its name in messages; empty for path
};

// What the join writes: the file (reached as path, named in messages as shown), its comment
// tag when not empty, and whether the pictures' digest is added to the comment as
// " pictures=HEX", so that a later join can tell the pictures from damaged ones.
struct JoinOutput {
  std::string path, shown;
  std::string comment;
  bool with_digest = false;
};

// Joins inputs into an MP4 file, with the music when given (else pictures alone; its
// packets are used up). Returns an empty string, or what went wrong; the output may then
// hold a partial file for the caller to remove. When an input is at fault (it cannot be
// read, holds other frames or other pictures than its digest says, or was encoded
// otherwise), the message names it and *faulty_input is its index, else -1. stop is asked
// between packets; when it says true, the join ends with "stopped".
std::string join_videos(const std::vector<JoinInput>& inputs, int fps, EncodedMusic* music,
                        const JoinOutput& output, const std::function<bool()>& stop,
                        int* faulty_input);

// What a comment with the pictures' digest ends with before the digest: the SHA-256 of
// every picture's packet as a join reads it (its size, whether it is a key frame, its
// bytes), in order.
constexpr const char PICTURES_TAG[] = " pictures=";

// What is wrong with an MP4 file's outline, or an empty string when its top-level boxes
// fill the file exactly. A file cut short (a copy or a transfer that stopped) ends inside
// its last box; the demuxer may not notice that before the frames run out, or at all when
// the cut falls in the index, whose metadata (the part's tag) is then simply missing.
std::string mp4_damage(const std::string& path);

// What a video file holds, as its index says, without reading its pictures.
struct VideoOutline {
  std::string codec;  // the pictures' codec, such as "h264"
  int width = 0, height = 0;
  long long frames = 0;  // pictures in the index
  std::string comment;   // its comment tag
  std::string encoding;  // a digest of how its pictures are encoded (codec, size, format and
                         // the stream's parameters): videos that join have the same
};
// The outline of a video file; false when the file is no video that can be read.
bool read_video_outline(const std::string& path, VideoOutline* outline);

}  // namespace kiln
