// The H.264 stream of a joined render as a decoder meets it: its busiest stretch within the
// level it signals (the level's leaky bucket, run over every picture, never runs dry),
// lossy and lossless; consecutive IDR pictures with different ids where chunks meet, also
// at one frame a chunk and in parts joined; square pixels, said in the stream and in a
// 'pasp' box.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "video/render_support.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using testing_support::probe;
using testing_support::render_video;
using testing_support::run;

// A level's leaky bucket over a video's pictures, in decoding order: full at the start, it
// fills at the level's rate up to its size between pictures, and each takes its bits out.
struct Bucket {
  double least = 0;         // the least it held just after a picture; below 0 it ran dry
  long long busiest = 0;    // bits in the busiest second (fps pictures in a row)
  long long mean_rate = 0;  // bits a second over the whole video
};
Bucket run_bucket(const fs::path& video, int fps, double rate, double size) {
  int status = 0;
  std::istringstream sizes(
      run("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 '" +
              video.string() + "'",
          &status));
  EXPECT_EQ(status, 0);
  std::vector<long long> bits;
  for (long long bytes; sizes >> bytes;) bits.push_back(8 * bytes);
  Bucket b;
  double held = size;
  b.least = size;
  long long window = 0, total = 0;
  for (std::size_t i = 0; i < bits.size(); i++) {
    held -= static_cast<double>(bits[i]);
    b.least = std::min(b.least, held);
    held = std::min(size, held + rate / fps);
    window += bits[i];
    if (i >= static_cast<std::size_t>(fps)) window -= bits[i - fps];
    b.busiest = std::max(b.busiest, window);
    total += bits[i];
  }
  if (!bits.empty()) b.mean_rate = total * fps / static_cast<long long>(bits.size());
  return b;
}

// Beats 40 to 46, the show's busiest pictures for the encoder, at 640 x 360 in six chunks
// by three kilns: at crf 1, whose pictures would take far more than level 3.0's 12.5 Mbit/s
// unless held to it; at crf 0, which x264 makes lossless, and lossless RGB, which the level
// for 24 bits a pixel (4.1 in High 4:4:4, 200 Mbit/s) carries.
TEST(VideoStreamTest, TheBusiestSecondKeepsToTheSignalledLevel) {
  fs::path folder = testing_support::show_folder("video_stream_level");
  const struct {
    const char* options;
    const char* profile;
    int level;
    double rate, buffer;  // the level's, in bits (a second)
  } cases[] = {
      {"--crf 1", "High", 30, 10000 * 1250.0, 10000 * 1250.0},
      {"--crf 0", "High 4:4:4 Predictive", 41, 50000 * 4000.0, 62500 * 4000.0},
      {"--lossless", "High 4:4:4 Predictive", 41, 50000 * 4000.0, 62500 * 4000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    int status = 0;
    std::string said = run(render_video(folder) + "--size 640x360 --from 40 --to 46 --jobs 3 " +
                               c.options + " busy.mp4",
                           &status);
    ASSERT_EQ(status, 0) << said;
    EXPECT_EQ(probe(folder / "busy.mp4", "v:0", "profile,level"),
              std::string(c.profile) + "\n" + std::to_string(c.level) + "\n");
    Bucket b = run_bucket(folder / "busy.mp4", 25, c.rate, c.buffer);
    EXPECT_GE(b.least, 0) << "the decoder's buffer ran dry; the busiest second held " << b.busiest
                          << " bits, the level allows " << c.rate << " a second";
    if (c.level == 30) {
      // The pictures take most of the level's rate: the bucket is tried near its limit.
      EXPECT_GT(b.mean_rate, 0.6 * c.rate) << "crf 1 is no test of the limit here";
    }
    std::printf(
        "%s: busiest second %.2f Mbit, mean %.2f Mbit/s; level %d allows %.2f Mbit/s "
        "with a buffer of %.2f Mbit, which held %.0f %% at least\n",
        c.options, b.busiest / 1e6, b.mean_rate / 1e6, c.level, c.rate / 1e6, c.buffer / 1e6,
        100 * b.least / c.buffer);
  }
}

// Where chunks meet, at one frame a chunk (the section from 40.96 to 42.04 holds one frame
// of second 40, 25 of second 41 and one of second 42) and at one frame a second, where
// every picture is an IDR picture of a chunk of its own; rendered whole by three kilns and
// in two parts joined. The ids follow the seconds; the pixels are square.
TEST(VideoStreamTest, ConsecutiveIdrPicturesDifferInTheirIdsWhereChunksMeet) {
  fs::path folder = testing_support::show_folder("video_stream_idr");
  const struct {
    const char* section;
    std::vector<int> ids;
  } cases[] = {
      {"--from 40.96 --to 42.04", {0, 1, 0}},
      {"--fps 1 --from 40 --to 46", {0, 1, 0, 1, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    const std::string section = std::string("--size 640x360 ") + c.section + " ";
    int status = 0;
    std::string said = run(render_video(folder) + section + "--jobs 3 whole.mp4", &status);
    ASSERT_EQ(status, 0) << said;
    for (const char* part : {"1/2 first.mp4", "2/2 second.mp4"}) {
      said = run(render_video(folder) + section + "--jobs 2 --part " + part, &status);
      ASSERT_EQ(status, 0) << said;
    }
    said = run(render_video(folder) + "--join joined.mp4 first.mp4 second.mp4", &status);
    ASSERT_EQ(status, 0) << said;
    for (const char* video : {"whole.mp4", "joined.mp4"}) {
      SCOPED_TRACE(video);
      EXPECT_EQ(testing_support::idr_pic_ids(folder / video), c.ids);
      EXPECT_EQ(probe(folder / video, "v:0", "sample_aspect_ratio"), "1:1\n");
      EXPECT_NE(testing_support::read_text(folder / video).find("pasp"), std::string::npos)
          << "no pasp box";
    }
  }
}

}  // namespace
}  // namespace kiln
