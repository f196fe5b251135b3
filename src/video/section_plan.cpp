// The frames of a video, as pure arithmetic.
#include "video/section_plan.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>

namespace kiln {

int frame_ms(int frame, int fps) { return static_cast<int>(frame * 1000.0 / fps); }

Section make_section(double from, double seconds, int fps) {
  Section s;
  s.from = from;
  s.seconds = std::round(seconds * 1000) / 1000;
  s.fps = fps;
  // The first frame whose time is not before the section's start, in whole milliseconds
  // as capture counts them: at most a frame or two past from x fps.
  s.first = static_cast<int>(from * fps);
  while (frame_ms(s.first, fps) < std::round(from * 1000 * 1e6) / 1e6) s.first++;
  double frames = s.seconds * fps;
  s.total = static_cast<int>(std::ceil(frames - 1e-9));
  return s;
}

// A chunk is a second of show: short enough that the kilns of a render end within a few
// frames' time of each other, long enough that a chunk's start (its encoder opened, its
// first picture encoded whole) costs little.
int chunk_grid(int fps) { return std::max(1, fps); }

std::vector<FrameRange> grid_chunks(FrameRange range, int grid) {
  std::vector<FrameRange> chunks;
  for (int begin = range.begin; begin < range.end;) {
    int end = std::min((begin / grid + 1) * grid, range.end);
    chunks.push_back({begin, end});
    begin = end;
  }
  return chunks;
}

FrameRange part_frames(const Section& section, int index, int count, int grid) {
  std::vector<FrameRange> chunks = grid_chunks(section_frames(section), grid);
  const auto c = static_cast<long long>(chunks.size());
  if (count > c) return {};
  auto first = static_cast<std::size_t>((index - 1) * c / count);
  auto last = static_cast<std::size_t>(index * c / count) - 1;
  return {chunks[first].begin, chunks[last].end};
}

std::string frame_beat(int frame, int fps) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", frame ? (frame_ms(frame, fps) - 0.5) / 1000 : 0.0);
  return text;
}

std::string section_text(const Section& section, const std::string& size,
                         const std::string& aspect) {
  // The start with every decimal --from takes (six) and no trailing zeros: the join finds
  // the section's first frame from it, and a start rounded to fewer digits can fall on the
  // other side of a frame's time, which would put the music a frame off the pictures.
  char from[32];
  std::snprintf(from, sizeof from, "%.6f", section.from);
  std::size_t end = std::strlen(from);
  while (from[end - 1] == '0') end--;
  if (from[end - 1] == '.') end--;
  from[end] = '\0';
  char text[256];
  std::snprintf(text, sizeof text, "section from=%s seconds=%.3f fps=%d size=%s aspect=%s total=%d",
                from, section.seconds, section.fps, size.c_str(), aspect.c_str(), section.total);
  return text;
}

std::string part_tag(int index, int count, int frames, const std::string& section_text) {
  return "kiln-video-part " + std::to_string(index) + "/" + std::to_string(count) +
         " frames=" + std::to_string(frames) + " " + section_text;
}

std::optional<PartTag> read_part_tag(const std::string& comment) {
  // Numbers as section_text writes them, so that each one reads as a whole.
  static const std::regex form(
      "kiln-video-part ([0-9]{1,6})/([0-9]{1,6}) frames=([0-9]{1,9}) "
      "(section from=([0-9]{1,7}(?:[.][0-9]{1,6})?) seconds=([0-9]{1,7}[.][0-9]{3}) "
      "fps=([0-9]{1,4}) .* total=([0-9]{1,9})) pictures=([0-9a-f]{64})");
  std::smatch got;
  if (!std::regex_match(comment, got, form)) return std::nullopt;
  PartTag tag;
  tag.index = std::stoi(got[1]);
  tag.count = std::stoi(got[2]);
  tag.frames = std::stoi(got[3]);
  tag.section = got[4];
  int fps = std::stoi(got[7]);
  double from = std::stod(got[5]), seconds = std::stod(got[6]);
  // Numbers no render gives are no tag: a section past any show's end, a part of none.
  if (fps < 1 || tag.index < 1 || tag.index > tag.count || from + seconds > MOST_BEATS)
    return std::nullopt;
  tag.settings = make_section(from, seconds, fps);
  tag.settings.total = std::stoi(got[8]);
  tag.pictures = got[9];
  return tag;
}

}  // namespace kiln
