// The colours of kiln's videos as players show them: a video decoded by its own tags (by
// ffmpeg's zscale filter, which takes the matrix, range and chroma siting from the stream
// and fails on a stream that does not say them) is compared frame by frame with the BMP
// frames of the same capture, on a warm picture at the default quality and on grey frames of the 3D
// scene at crf 0; the comparison is shown to be one that a picture upside down, mirrored,
// with red and blue swapped or shifted would fail by far. Every video (a kiln's chunk, a
// part, a join, the whole, the lossless one) says its colours in the H.264 stream's VUI,
// in the MP4's 'colr' box and to ffprobe. A size whose sides are odd is refused saying why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kiln_process.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
using testing_support::read_text;

// Runs a shell command; its standard output and error, and its exit status.
std::string run(const std::string& command, int* status) {
  testing_support::CommandResult result = testing_support::run_command(command + " 2>&1");
  *status = result.status;
  return result.output;
}

// kiln-render-video in folder, drawing with the build's kiln and the folder's data.
std::string render_video(const fs::path& folder) {
  return "cd '" + folder.string() + "' && " KILN_RENDER_VIDEO " --kiln " KILN_PROGRAM " --data data ";
}

// A picture: top row first, red-green-blue.
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  int at(int x, int y, int channel) const {
    return rgb[(static_cast<std::size_t>(y) * width + x) * 3 + channel];
  }
};

// A BMP frame file's picture (bottom row first, blue-green-red, padded rows).
Picture read_bmp(const fs::path& path) {
  std::string bytes = read_text(path);
  auto u32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; i--) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return static_cast<int>(value);
  };
  Picture p;
  p.width = u32(18);
  p.height = u32(22);
  const int row = (p.width * 3 + 3) & ~3;
  p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      for (int c = 0; c < 3; c++)
        p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3 + c] = static_cast<unsigned char>(
            bytes.at(54 + static_cast<std::size_t>(p.height - 1 - y) * row + 3 * x + 2 - c));
  return p;
}

// The pictures of a video decoded as a player shows them: converted to RGB by zscale with
// the matrix, range, primaries, transfer and chroma siting the stream gives.
std::vector<Picture> decoded_by_tags(const fs::path& video, int width, int height) {
  fs::path planes = video;
  planes += ".gbrp";
  int status = 0;
  std::string said = run("ffmpeg -v error -y -i '" + video.string() +
                             "' -vf zscale,format=gbrp -f rawvideo '" + planes.string() + "'",
                         &status);
  EXPECT_EQ(status, 0) << said;
  std::string bytes = read_text(planes);
  fs::remove(planes);
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  std::vector<Picture> pictures;
  for (std::size_t at = 0; at + 3 * plane <= bytes.size(); at += 3 * plane) {
    Picture p;
    p.width = width;
    p.height = height;
    p.rgb.resize(3 * plane);
    // gbrp's planes are green, blue, red.
    for (std::size_t i = 0; i < plane; i++) {
      p.rgb[3 * i] = static_cast<unsigned char>(bytes[at + 2 * plane + i]);
      p.rgb[3 * i + 1] = static_cast<unsigned char>(bytes[at + i]);
      p.rgb[3 * i + 2] = static_cast<unsigned char>(bytes[at + plane + i]);
    }
    pictures.push_back(std::move(p));
  }
  return pictures;
}

// How far a picture is from another, per channel (red, green, blue), in levels of 255:
// the mean of the signed differences and of their sizes.
struct Difference {
  double mean[3] = {0, 0, 0};
  double absolute[3] = {0, 0, 0};
};
Difference difference(const Picture& got, const Picture& wanted) {
  Difference d;
  const std::size_t pixels = wanted.rgb.size() / 3;
  for (std::size_t i = 0; i < pixels; i++)
    for (int c = 0; c < 3; c++) {
      int e = got.rgb[3 * i + c] - wanted.rgb[3 * i + c];
      d.mean[c] += e;
      d.absolute[c] += std::abs(e);
    }
  for (int c = 0; c < 3; c++) {
    d.mean[c] /= pixels;
    d.absolute[c] /= pixels;
  }
  return d;
}
std::ostream& operator<<(std::ostream& out, const Difference& d) {
  char text[160];
  std::snprintf(text, sizeof text, "mean %+.3f %+.3f %+.3f, absolute %.3f %.3f %.3f", d.mean[0],
                d.mean[1], d.mean[2], d.absolute[0], d.absolute[1], d.absolute[2]);
  return out << text;
}

// The picture as a mistake in reading a frame would give it: upside down, mirrored, with
// red and blue swapped, or moved right and down by shift pixels (the edge repeated).
Picture mistaken(const Picture& p, const std::string& how, int shift = 0) {
  Picture m = p;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      for (int c = 0; c < 3; c++) {
        int sx = x, sy = y, sc = c;
        if (how == "upside down") sy = p.height - 1 - y;
        if (how == "mirrored") sx = p.width - 1 - x;
        if (how == "red and blue swapped") sc = 2 - c;
        if (how == "shifted") {
          sx = std::max(0, x - shift);
          sy = std::max(0, y - shift);
        }
        m.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3 + c] =
            static_cast<unsigned char>(p.at(sx, sy, sc));
      }
  return m;
}

// The frame files a render kept, in order.
std::vector<Picture> kept_frames(const fs::path& folder) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path());
  std::sort(names.begin(), names.end());
  std::vector<Picture> frames;
  for (const fs::path& name : names) frames.push_back(read_bmp(name));
  return frames;
}

// Each decoded picture against its frame: every channel's mean signed difference within
// most_mean, and its mean absolute difference within most_absolute.
void expect_close(const std::vector<Picture>& decoded, const std::vector<Picture>& frames,
                  double most_mean, double most_absolute) {
  ASSERT_EQ(decoded.size(), frames.size());
  for (std::size_t k = 0; k < frames.size(); k++) {
    Difference d = difference(decoded[k], frames[k]);
    for (int c = 0; c < 3; c++) {
      EXPECT_LE(std::abs(d.mean[c]), most_mean) << "frame " << k << ", channel " << c << ": " << d;
      EXPECT_LE(d.absolute[c], most_absolute) << "frame " << k << ", channel " << c << ": " << d;
    }
  }
}

// Beats 44 to 44.5 at 1280 x 720, a warm picture behind the rain's streaks, at the
// default quality, by two kilns in chunks joined: the video decoded by its tags
// is within a level of every frame on average in every channel, as near as x264's losses
// allow; a frame read upside down, mirrored, with red and blue swapped or shifted by two
// pixels is much further from it than that. Then beats 100 to 100.2, grey frames of the
// 3D scene, at crf 0, where x264 loses nothing and only the conversion's rounding is left.
TEST(VideoColourTest, TheVideoDecodedByItsTagsShowsTheCapturesColours) {
  fs::path folder = testing_support::show_folder("video_colour");
  int status = 0;
  std::string said = run(render_video(folder) + "--size 1280x720 --from 44 --to 44.5 --jobs 2 "
                         "--keep-frames warm warm.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  std::vector<Picture> frames = kept_frames(folder / "warm");
  ASSERT_EQ(frames.size(), 13u);
  const double MOST_ABSOLUTE = 4.5;
  expect_close(decoded_by_tags(folder / "warm.mp4", 1280, 720), frames, 1.0, MOST_ABSOLUTE);

  // The frame is one such mistakes cannot pass for: each is at least two and a half times
  // as far from it, in at least one channel, as the video may be.
  for (const char* how : {"upside down", "mirrored", "red and blue swapped", "shifted"}) {
    Difference d = difference(mistaken(frames[0], how, 2), frames[0]);
    EXPECT_GT(std::max({d.absolute[0], d.absolute[1], d.absolute[2]}), 2.5 * MOST_ABSOLUTE)
        << how << ": " << d;
  }

  said = run(render_video(folder) + "--size 1280x720 --from 100 --to 100.2 --crf 0 --jobs 2 "
             "--keep-frames grey grey.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  frames = kept_frames(folder / "grey");
  ASSERT_EQ(frames.size(), 5u);
  for (const Picture& frame : frames) {
    Difference colour = difference(mistaken(frame, "red and blue swapped"), frame);
    ASSERT_EQ(colour.absolute[0], 0) << "the frame is not grey";
  }
  expect_close(decoded_by_tags(folder / "grey.mp4", 1280, 720), frames, 0.5, 0.5);
}

// The number after the last "= " of the first line of text holding name; -1 when none.
int traced_value(const std::string& text, const std::string& name) {
  std::size_t at = text.find(" " + name + " ");
  if (at == std::string::npos) return -1;
  std::size_t end = text.find('\n', at);
  std::size_t equals = text.rfind("= ", end);
  return equals == std::string::npos || equals < at ? -1 : std::stoi(text.substr(equals + 2));
}

// The video's colour tags, in all three places a player may read them: the H.264
// stream's VUI (its sequence parameter set, traced by ffmpeg), the MP4's 'colr' box
// (read from the file's bytes) and what ffprobe makes of both. BT.709 and limited range,
// or for the lossless video RGB in full range with BT.709's primaries and transfer.
void expect_colour_tags(const fs::path& video, bool rgb) {
  SCOPED_TRACE(video.filename().string());
  int status = 0;
  std::string probed = run("ffprobe -v error -select_streams v:0 -show_entries "
                           "stream=color_range,color_space,color_transfer,color_primaries "
                           "-of default=noprint_wrappers=1 '" + video.string() + "'",
                           &status);
  EXPECT_EQ(status, 0) << probed;
  EXPECT_EQ(probed, rgb ? "color_range=pc\ncolor_space=gbr\ncolor_transfer=bt709\n"
                          "color_primaries=bt709\n"
                        : "color_range=tv\ncolor_space=bt709\ncolor_transfer=bt709\n"
                          "color_primaries=bt709\n");

  std::string traced = run("ffmpeg -v trace -i '" + video.string() +
                               "' -map 0:v -c copy -bsf:v trace_headers -frames:v 1 -f null -",
                           &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(traced_value(traced, "video_signal_type_present_flag"), 1);
  EXPECT_EQ(traced_value(traced, "video_full_range_flag"), rgb ? 1 : 0);
  EXPECT_EQ(traced_value(traced, "colour_description_present_flag"), 1);
  EXPECT_EQ(traced_value(traced, "colour_primaries"), 1);
  EXPECT_EQ(traced_value(traced, "transfer_characteristics"), 1);
  EXPECT_EQ(traced_value(traced, "matrix_coefficients"), rgb ? 0 : 1);

  std::string bytes = read_text(video);
  std::size_t colr = bytes.find("colrnclx");
  ASSERT_NE(colr, std::string::npos) << "no colr box";
  EXPECT_EQ(bytes.find("colr", colr + 4), std::string::npos) << "more than one colr box";
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned char>(bytes.at(at)) << 8 | static_cast<unsigned char>(bytes.at(at + 1));
  };
  EXPECT_EQ(u16(colr + 8), 1) << "primaries";
  EXPECT_EQ(u16(colr + 10), 1) << "transfer";
  EXPECT_EQ(u16(colr + 12), rgb ? 0 : 1) << "matrix";
  EXPECT_EQ(static_cast<unsigned char>(bytes.at(colr + 14)), rgb ? 0x80 : 0) << "full range";
}

// A kiln's own video (a chunk, as the pool's kilns make them), parts made apart and their
// join, a whole render and a lossless one; the lossless one decoded by its tags is the
// frames, byte for byte.
TEST(VideoColourTest, EveryVideoPartAndJoinSaysItsColours) {
  fs::path folder = testing_support::show_folder("video_colour_tags");
  testing_support::KilnProcess kiln(
      folder, {"dw"},
      {"KILN_DIALOG=uncheck:1003;find:1005: 640 x 360,;select:1006:2;press:1001",
       "KILN_CAPTURE_FROM=44", "KILN_CAPTURE_TO=44.2", "KILN_CAPTURE_VIDEO=chunk.mp4"});
  ASSERT_TRUE(kiln.started());
  auto ended = kiln.wait_for_exit(120s);
  ASSERT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << kiln.error_text();
  expect_colour_tags(folder / "chunk.mp4", false);

  int status = 0;
  // Two seconds, so that each of two parts holds a whole chunk of the show's grid.
  const std::string section = "--size 640x360 --from 44 --to 46 ";
  for (const char* part : {"1/2 first.mp4", "2/2 second.mp4"}) {
    std::string said = run(render_video(folder) + section + "--jobs 1 --part " + part, &status);
    ASSERT_EQ(status, 0) << said;
  }
  std::string said = run(render_video(folder) + "--join joined.mp4 first.mp4 second.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  said = run(render_video(folder) + section + "--jobs 2 whole.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  said = run(render_video(folder) + section + "--jobs 2 --lossless --keep-frames kept lossless.mp4",
             &status);
  ASSERT_EQ(status, 0) << said;
  for (const char* video : {"first.mp4", "second.mp4", "joined.mp4", "whole.mp4"})
    expect_colour_tags(folder / video, false);
  expect_colour_tags(folder / "lossless.mp4", true);

  std::vector<Picture> frames = kept_frames(folder / "kept");
  std::vector<Picture> decoded = decoded_by_tags(folder / "lossless.mp4", 640, 360);
  ASSERT_EQ(decoded.size(), frames.size());
  for (std::size_t k = 0; k < frames.size(); k++)
    EXPECT_TRUE(decoded[k].rgb == frames[k].rgb) << "lossless frame " << k << " differs";
}

// Sides that H.264's 4:2:0 pictures cannot have: refused by kiln before it draws, and by
// kiln-render-video before it starts a kiln, each saying why; the lossless video takes
// them.
TEST(VideoColourTest, AnOddSizeIsRefusedSayingWhyButNotForTheLosslessVideo) {
  fs::path folder = testing_support::show_folder("video_colour_odd");
  const std::string why = "a video needs even sides (H.264's 4:2:0 pictures keep one colour "
                          "for each 2 x 2 pixels), not 641 x 361";
  for (bool lossless : {false, true}) {
    SCOPED_TRACE(lossless ? "lossless" : "lossy");
    testing_support::KilnProcess kiln(
        folder, {"dw"},
        {"KILN_DIALOG=uncheck:1003;find:1005: 641 x 361,;select:1006:2;press:1001",
         "KILN_VIDEO_SIZE=641x361", "KILN_CAPTURE_FROM=44", "KILN_CAPTURE_TO=44.1",
         "KILN_CAPTURE_VIDEO=odd.mp4", std::string("KILN_CAPTURE_LOSSLESS=") + (lossless ? "1" : "0")});
    ASSERT_TRUE(kiln.started());
    auto ended = kiln.wait_for_exit(120s);
    ASSERT_TRUE(ended && WIFEXITED(*ended)) << kiln.error_text();
    if (lossless) {
      EXPECT_EQ(WEXITSTATUS(*ended), 0) << kiln.error_text();
      int status = 0;
      EXPECT_EQ(run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                    "-of csv=p=0 '" + (folder / "odd.mp4").string() + "'", &status),
                "641,361\n");
    } else {
      EXPECT_EQ(WEXITSTATUS(*ended), 1);
      EXPECT_THAT(kiln.error_text(), HasSubstr("cannot write the video odd.mp4: " + why));
      EXPECT_FALSE(fs::exists(folder / "odd.mp4"));
      EXPECT_FALSE(fs::exists(folder / "odd.mp4.part"));
    }
    fs::remove(folder / "odd.mp4");
  }

  int status = 0;
  std::string said = run(render_video(folder) + "--size 641x361 odd.mp4", &status);
  EXPECT_EQ(status, 1);
  EXPECT_THAT(said, HasSubstr("--size: " + why));
  EXPECT_THAT(said, ::testing::Not(HasSubstr("kiln failed")));
}

}  // namespace
}  // namespace kiln
