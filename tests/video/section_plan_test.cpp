// The frames of a video: a section's first frame and count, the grid of chunks and the parts
// made of them, the beats kiln is given, and the tag a part carries.
#include "video/section_plan.h"

#include <gtest/gtest.h>

namespace kiln {
namespace {

TEST(SectionPlanTest, ASectionsFirstFrameAndCount) {
  const struct {
    double from, seconds;
    int fps, first, total;
  } cases[] = {
      {0, 3, 30, 0, 90},
      {100, 6, 25, 2500, 150},
      {96.5, 1, 60, 5790, 60},
      // 1/3 s at 30 frames/s is 10 frames; rounding the length to the millisecond must not
      // make it 11.
      {1, 1.0 / 3, 30, 30, 10},
      // 0.28 x 25 is a hair above 7 in doubles: still 7 frames.
      {0, 0.28, 25, 0, 7},
      // A start between frames: the first frame after it.
      {0.01, 1, 25, 1, 25},
      // At 60 frames/s frame 1 is at 16 ms: a start at 16 ms is that frame.
      {0.016, 1, 60, 1, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " for " + std::to_string(c.seconds));
    Section s = make_section(c.from, c.seconds, c.fps);
    EXPECT_EQ(s.first, c.first);
    EXPECT_EQ(s.total, c.total);
  }
}

// The grid cuts every section at the same frames of the show, and parts are made of its
// chunks: a part's chunks are those of the whole, so that parts joined are the whole.
TEST(SectionPlanTest, ChunksAreCutOnTheShowsGridAndPartsShareThemOut) {
  const struct {
    int begin, end, grid;
    std::vector<int> ends;
  } cases[] = {
      {0, 100, 25, {25, 50, 75, 100}},
      {2510, 2560, 25, {2525, 2550, 2560}},  // neither end on the grid
      {2510, 2520, 25, {2520}},
      {7, 9, 1, {8, 9}},
  };
  for (const auto& c : cases) {
    std::vector<FrameRange> chunks = grid_chunks({c.begin, c.end}, c.grid);
    ASSERT_EQ(chunks.size(), c.ends.size()) << c.begin;
    int next = c.begin;
    for (std::size_t i = 0; i < chunks.size(); i++) {
      EXPECT_EQ(chunks[i].begin, next);
      EXPECT_EQ(chunks[i].end, c.ends[i]);
      next = chunks[i].end;
    }
  }

  Section s = make_section(100.5, 6, 60);  // frames 6030 to 6389: seven chunks of 60
  std::vector<FrameRange> whole = grid_chunks(section_frames(s), 60);
  ASSERT_EQ(whole.size(), 7u);
  for (int count : {1, 3, 7}) {
    SCOPED_TRACE(count);
    std::vector<FrameRange> joined;
    for (int i = 1; i <= count; i++) {
      FrameRange part = part_frames(s, i, count, 60);
      ASSERT_GT(part.frames(), 0);
      for (const FrameRange& chunk : grid_chunks(part, 60)) joined.push_back(chunk);
    }
    ASSERT_EQ(joined.size(), whole.size());
    for (std::size_t c = 0; c < whole.size(); c++) {
      EXPECT_EQ(joined[c].begin, whole[c].begin);
      EXPECT_EQ(joined[c].end, whole[c].end);
    }
  }
  EXPECT_EQ(part_frames(s, 1, 8, 60).frames(), 0) << "more parts than chunks";
}

// The beat given for a frame lies within half a millisecond before it, so that kiln's own
// rounding finds that frame and not a neighbour.
TEST(SectionPlanTest, TheBeatOfAFrameIsJustBeforeIt) {
  EXPECT_EQ(frame_beat(0, 25), "0.0000");
  EXPECT_EQ(frame_beat(2500, 25), "99.9995");
  EXPECT_EQ(frame_beat(1, 60), "0.0155");
  EXPECT_EQ(frame_beat(5790, 60), "96.4995");
}

TEST(SectionPlanTest, APartsTagReadsBackAndOthersAreNotTags) {
  Section s = make_section(56, 24, 60);
  std::string tag = part_tag(2, 3, 480, section_text(s, "640x360", "16:9"));
  EXPECT_EQ(tag,
            "kiln-video-part 2/3 frames=480 section from=56 seconds=24.000 fps=60 size=640x360 "
            "aspect=16:9 total=1440");
  // The join that makes the part adds its pictures' digest, without which it is no part.
  EXPECT_FALSE(read_part_tag(tag));
  const std::string digest(64, 'a');
  std::optional<PartTag> read = read_part_tag(tag + " pictures=" + digest);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->pictures, digest);
  EXPECT_EQ(read->index, 2);
  EXPECT_EQ(read->count, 3);
  EXPECT_EQ(read->frames, 480);
  EXPECT_EQ(read->settings.first, 3360);
  EXPECT_EQ(read->settings.total, 1440);
  EXPECT_EQ(read->settings.fps, 60);
  for (const std::string other : {"", "made by someone",
                            "kiln-video-part 4/3 frames=1 section from=0 "
                            "seconds=1.000 fps=25 size=640x360 aspect=16:9 total=25",
                            "kiln-video-part 1/1 frames=25 section from=0 seconds=1.000 fps=0 "
                            "size=640x360 aspect=16:9 total=25",
                            "kiln-video-part 1/1 frames=25 section from=. seconds=1.000 fps=25 "
                            "size=640x360 aspect=16:9 total=25",
                            "kiln-video-part 1/1 frames=25 section from=1 seconds=1..0 fps=25 "
                            "size=640x360 aspect=16:9 total=25",
                            // Past any show: a section that far would overflow a frame's time.
                            "kiln-video-part 1/1 frames=25 section from=9000000 seconds=1.000 "
                            "fps=25 size=640x360 aspect=16:9 total=25"})
    EXPECT_FALSE(read_part_tag(other + (other.empty() ? "" : " pictures=" + digest))) << other;
}

// The join starts the music at the first frame the tag's section gives: the start a part
// was rendered from must come back whole, however many decimals --from had, or the sound
// would be a frame off the pictures.
TEST(SectionPlanTest, APartsTagKeepsTheSectionsStartExactly) {
  const struct {
    double from;
    int fps;
    const char* text;
  } cases[] = {
      {100.00001, 25, "from=100.00001 "},  // just past frame 2500: frame 2501 is the first
      {1234.601, 25, "from=1234.601 "},    // seven digits: just past frame 30865
      {96.123456, 60, "from=96.123456 "},
      {56, 60, "from=56 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Section s = make_section(c.from, 2, c.fps);
    std::string text = section_text(s, "640x360", "16:9");
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    std::optional<PartTag> read =
        read_part_tag(part_tag(1, 1, s.total, text) + " pictures=" + std::string(64, '0'));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->settings.from, s.from);
    EXPECT_EQ(read->settings.first, s.first);
  }
}

}  // namespace
}  // namespace kiln
