// The frames of a video, as pure arithmetic: which frames a section of the show holds, the
// grid of chunks it is cut into (the unit a kiln draws and encodes into a video of its
// own, and the unit a render keeps), how the chunks are shared out into parts (--part
// I/N), the beat a kiln is given for a frame, and the tag a part carries so that a join can
// check it. Frame k shows the music at k x 1000 / fps ms, truncated, as capture draws it;
// at the show's tempo of 60 a beat is one second.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kiln {

// The latest beat a section may reach: kiln takes no later one in a setting or an order.
constexpr double MOST_BEATS = 1e6;

// A section of the show at a frame rate: its frames are first .. first + total - 1.
struct Section {
  double from = 0;     // the first beat asked for
  double seconds = 0;  // its length in seconds, to the millisecond
  int fps = 25;
  int first = 0;       // the first frame at or after `from`
  int total = 0;       // frames in the section: its length times fps, rounded up
};

// A run of frames begin .. end - 1.
struct FrameRange {
  int begin = 0, end = 0;
  int frames() const { return end - begin; }
};

// Music time of frame k in milliseconds.
int frame_ms(int frame, int fps);
// The section from beat `from` for `seconds` seconds (rounded to the millisecond); from
// and from + seconds no later than MOST_BEATS.
Section make_section(double from, double seconds, int fps);
// The frames of a section.
inline FrameRange section_frames(const Section& s) { return {s.first, s.first + s.total}; }

// The grid: the show's frames cut every chunk_grid(fps) frames from frame 0, whatever the
// section, the parts and the kilns, so that a chunk's video depends on nothing but its
// frames and the encoder's settings.
int chunk_grid(int fps);
// The range cut on the grid of grid frames, in order: the first and last chunks are
// shorter where the range does not begin or end on the grid.
std::vector<FrameRange> grid_chunks(FrameRange range, int grid);
// Part index (1-based) of count: the grid's chunks of the section shared out in order,
// chunks (index - 1) x C / count up to index x C / count of its C, so that the parts of
// any split follow each other without a gap or an overlap and are cut as the whole is.
// Empty when count is more than C.
FrameRange part_frames(const Section& section, int index, int count, int grid);
// The beat given to kiln for the start of frame k: half a millisecond before the frame's
// own whole millisecond, so that rounding can put it on neither side of its neighbours.
// Written with four decimals.
std::string frame_beat(int frame, int fps);

// The comment a part made by --part carries: "kiln-video-part I/N frames=F section
// from=... seconds=... fps=... size=... aspect=... total=T pictures=HEX", the digest of its
// pictures added by the join that makes it (mp4_join.h).
struct PartTag {
  int index = 0, count = 0, frames = 0;
  std::string section;  // "section from=... total=T", the same for every part of a section
  Section settings;     // what `section` says of from, seconds, fps and total
  std::string pictures; // the digest of its pictures
};
std::string section_text(const Section& section, const std::string& size,
                         const std::string& aspect);
std::string part_tag(int index, int count, int frames, const std::string& section_text);
// The tag read back; nothing when the comment is not one.
std::optional<PartTag> read_part_tag(const std::string& comment);

}  // namespace kiln
