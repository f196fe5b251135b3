// The video writer on its own: the colour tags and square pixels of the files it makes, the
// sizes it refuses and why, the ids of its IDR pictures, x264's own reasons when it
// refuses, an encoder that fails on a full disk without ever holding the caller up, and a
// thread that cannot start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "video/render_support.h"
#include "video/video_writer.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Hands count frames of seeded noise to the open video; false once it refuses one.
bool hand_over_noise(int width, int height, int count, unsigned* seed, std::string* error) {
  const std::size_t bytes = static_cast<std::size_t>((width * 3 + 3) & ~3) * height;
  for (int i = 0; i < count; i++) {
    unsigned char* pixels = video_frame_buffer();
    for (std::size_t b = 0; b < bytes; b++)
      pixels[b] = static_cast<unsigned char>((*seed = *seed * 1103515245u + 12345u) >> 16);
    if (!submit_video_frame(error)) return false;
  }
  return true;
}

// ffprobe's values of the video stream's entries, one a line.
std::string probe(const fs::path& video, const std::string& entries) {
  testing_support::CommandResult result = testing_support::run_command(
      "ffprobe -v error -select_streams v:0 -show_entries stream=" + entries +
      " -of default=noprint_wrappers=1:nokey=1 '" + video.string() + "'");
  EXPECT_EQ(result.status, 0);
  return result.output;
}

TEST(VideoWriterTest, TheVideosSayTheirColoursAndOnlyTheLosslessOneTakesAnOddSize) {
  fs::path folder = testing_support::fresh_folder("video_writer_sizes");
  VideoSettings lossy;
  lossy.width = 64;
  lossy.height = 36;
  lossy.threads = 1;
  std::string error;
  unsigned seed = 1;
  ASSERT_TRUE(open_video((folder / "lossy.mp4").string(), lossy, &error)) << error;
  ASSERT_TRUE(hand_over_noise(64, 36, 3, &seed, &error)) << error;
  ASSERT_TRUE(close_video(&error)) << error;
  EXPECT_EQ(probe(folder / "lossy.mp4",
                  "width,height,pix_fmt,color_range,color_space,color_transfer,color_primaries,"
                  "sample_aspect_ratio"),
            "64\n36\n1:1\nyuv420p\ntv\nbt709\nbt709\nbt709\n");
  EXPECT_NE(testing_support::read_text(folder / "lossy.mp4").find("pasp"), std::string::npos)
      << "no pasp box";

  VideoSettings odd = lossy;
  odd.width = 65;
  EXPECT_FALSE(open_video((folder / "odd.mp4").string(), odd, &error));
  EXPECT_EQ(error, "a video needs even sides (H.264's 4:2:0 pictures keep one colour for each "
                   "2 x 2 pixels), not 65 x 36");
  EXPECT_FALSE(video_open());
  EXPECT_FALSE(fs::exists(folder / "odd.mp4.part"));
  EXPECT_FALSE(fs::exists(folder / "odd.mp4"));

  odd.lossless = true;
  odd.height = 37;
  ASSERT_TRUE(open_video((folder / "odd.mp4").string(), odd, &error)) << error;
  ASSERT_TRUE(hand_over_noise(65, 37, 3, &seed, &error)) << error;
  ASSERT_TRUE(close_video(&error)) << error;
  EXPECT_EQ(probe(folder / "odd.mp4",
                  "width,height,pix_fmt,color_range,color_space,color_transfer,color_primaries,"
                  "sample_aspect_ratio"),
            "65\n37\n1:1\ngbrp\npc\ngbr\nbt709\nbt709\n");
}

// Hands count frames of a picture that moves, with a cut to another every seven frames,
// to the open video, the first of them frame first.
void hand_over_scenes(int width, int height, int first, int count) {
  const int row = (width * 3 + 3) & ~3;
  for (int k = first; k < first + count; k++) {
    unsigned char* pixels = video_frame_buffer();
    const unsigned scene = static_cast<unsigned>(k / 7) * 2654435761u;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        for (int c = 0; c < 3; c++)
          pixels[y * row + x * 3 + c] = static_cast<unsigned char>(
              (scene >> (8 * c)) + (x + 2 * k) * (c + 1) + y * (3 - c) + ((x ^ y) & 7));
    std::string error;
    ASSERT_TRUE(submit_video_frame(&error)) << error;
  }
}

// The MD5 of a video's decoded pictures.
std::string decoded_md5(const fs::path& video) {
  testing_support::CommandResult result =
      testing_support::run_command("ffmpeg -v error -i '" + video.string() + "' -f md5 -");
  EXPECT_EQ(result.status, 0);
  return result.output;
}

// A video that starts in an odd second of the show has every IDR picture's id flipped,
// with the very pictures of one that starts in an even second: in CABAC's and CAVLC's
// slices (the default preset and ultrafast), lossy and lossless. At two frames a second an
// IDR picture comes every 20 frames at most, and the cuts bring more.
TEST(VideoWriterTest, AVideoStartingInAnOddSecondHasItsIdrIdsFlippedAndTheSamePictures) {
  fs::path folder = testing_support::fresh_folder("video_writer_idr_ids");
  for (const char* preset : {DEFAULT_PRESET, "ultrafast"}) {
    for (bool lossless : {false, true}) {
      SCOPED_TRACE(std::string(preset) + (lossless ? ", lossless" : ", lossy"));
      std::vector<int> ids[2];
      std::string pictures[2];
      for (int odd = 0; odd < 2; odd++) {
        VideoSettings settings;
        settings.width = 160;
        settings.height = 96;
        settings.fps = 2;
        settings.threads = 1;
        settings.preset = preset;
        settings.lossless = lossless;
        settings.first_frame = odd ? 3 : 4;
        fs::path video = folder / (std::string(preset) + (lossless ? "_lossless_" : "_") +
                                   (odd ? "odd" : "even") + ".mp4");
        std::string error;
        ASSERT_TRUE(open_video(video.string(), settings, &error)) << error;
        hand_over_scenes(160, 96, 0, 45);
        ASSERT_TRUE(close_video(&error)) << error;
        ids[odd] = testing_support::idr_pic_ids(video);
        pictures[odd] = decoded_md5(video);
      }
      ASSERT_GE(ids[0].size(), 3u);
      ASSERT_EQ(ids[1].size(), ids[0].size());
      EXPECT_EQ(ids[0][0], 0);
      for (std::size_t i = 0; i < ids[0].size(); i++) {
        EXPECT_EQ(ids[1][i], ids[0][i] ^ 1) << "IDR picture " << i;
        if (i > 0) {
          EXPECT_NE(ids[0][i], ids[0][i - 1]) << "IDR picture " << i;
        }
      }
      EXPECT_THAT(pictures[0], HasSubstr("MD5="));
      EXPECT_EQ(pictures[1], pictures[0]);
    }
  }
}

// The same frames make the same bytes whatever the process encoded before: x264's slower
// presets at small sizes are where they did not (its AVX-512 code read memory it did not
// own, which the video before had left as it was).
TEST(VideoWriterTest, TheSameFramesMakeTheSameBytesWhateverWasEncodedBefore) {
  fs::path folder = testing_support::fresh_folder("video_writer_history");
  std::string made[3];
  for (int i = 0; i < 3; i++) {
    for (const char* preset : {"medium", DEFAULT_PRESET}) {
      for (int size : {320, 160}) {
        VideoSettings settings;
        settings.width = size;
        settings.height = size * 3 / 5;
        settings.fps = 2;
        settings.threads = 1;
        settings.preset = preset;
        fs::path video = folder / "video.mp4";
        std::string error;
        ASSERT_TRUE(open_video(video.string(), settings, &error)) << error;
        hand_over_scenes(settings.width, settings.height, 0, 45);
        ASSERT_TRUE(close_video(&error)) << error;
        made[i] += testing_support::read_text(video);
      }
    }
    // Between the rounds, another video uses the memory.
    VideoSettings other;
    other.width = 64;
    other.height = 36;
    std::string error;
    unsigned seed = 3 + i;
    ASSERT_TRUE(open_video((folder / "other.mp4").string(), other, &error)) << error;
    ASSERT_TRUE(hand_over_noise(64, 36, 10, &seed, &error)) << error;
    ASSERT_TRUE(close_video(&error)) << error;
  }
  EXPECT_TRUE(made[1] == made[0]) << "the second round made other bytes";
  EXPECT_TRUE(made[2] == made[0]) << "the third round made other bytes";
}

// A setting x264 refuses (a preset it does not know, which kiln's own settings never
// give) is said with x264's own words, not only FFmpeg's code for them.
TEST(VideoWriterTest, WhatTheEncoderSaidWhenItRefusedIsPassedOn) {
  fs::path folder = testing_support::fresh_folder("video_writer_refused");
  VideoSettings settings;
  settings.width = 64;
  settings.height = 36;
  settings.preset = "glacial";
  std::string error;
  EXPECT_FALSE(open_video((folder / "refused.mp4").string(), settings, &error));
  EXPECT_THAT(error, HasSubstr("cannot open the H.264 encoder: Invalid argument ("));
  EXPECT_THAT(error, HasSubstr("libx264: Error setting preset/tune glacial"));
  EXPECT_FALSE(video_open());
  EXPECT_FALSE(fs::exists(folder / "refused.mp4.part"));
}

// Files held to 16 kB (the process's file size limit, whose signal is ignored so that the
// write fails instead): the encoder fails once its frames reach the file, and a caller
// that goes on handing frames over (as capture does when fatal errors return) gets the
// reason each time and a buffer back at once, never waiting for the encoder; closing says
// the reason and removes the unfinished file.
TEST(VideoWriterTest, AFailedEncoderDropsTheFramesAfterAndNeverHoldsTheCallerUp) {
  fs::path folder = testing_support::fresh_folder("video_writer_full");
  rlimit usual{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &usual), 0);
  rlimit small = usual;
  small.rlim_cur = 16 * 1024;
  auto usual_signal = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  struct Restore {
    rlimit limit;
    void (*handler)(int);
    ~Restore() {
      setrlimit(RLIMIT_FSIZE, &limit);
      signal(SIGXFSZ, handler);
    }
  } restore{usual, usual_signal};
  VideoSettings settings;
  settings.width = 320;
  settings.height = 240;
  settings.threads = 1;
  std::string error;
  ASSERT_TRUE(open_video((folder / "full.mp4").string(), settings, &error)) << error;

  // A caller held up for ever cannot be failed from its own thread: the watch ends the
  // test program, saying why.
  std::atomic<bool> done{false};
  std::thread watch([&done] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "the caller waited for a buffer for a minute: the encoder was "
                             "never woken for the frames handed over after it failed\n");
        std::_Exit(1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  unsigned seed = 7;
  int handed = 0;
  while (handed < 500 && hand_over_noise(320, 240, 1, &seed, &error)) handed++;
  EXPECT_LT(handed, 500) << "the encoder never failed";
  EXPECT_THAT(error, HasSubstr("File too large"));
  for (int i = 0; i < 4 * VIDEO_QUEUE_FRAMES; i++) {
    std::string again;
    EXPECT_FALSE(hand_over_noise(320, 240, 1, &seed, &again));
    EXPECT_EQ(again, error);
  }
  std::string closing;
  EXPECT_FALSE(close_video(&closing));
  done = true;
  watch.join();
  EXPECT_EQ(closing, error);
  EXPECT_FALSE(fs::exists(folder / "full.mp4.part"));
  EXPECT_FALSE(fs::exists(folder / "full.mp4"));
}

// Threads made with a stack larger than the address space cannot start: the encoder's is
// said, and the file begun for it removed.
TEST(VideoWriterTest, AnEncoderThreadThatCannotStartIsSaidAndLeavesNoFile) {
  fs::path folder = testing_support::fresh_folder("video_writer_thread");
  pthread_attr_t usual, huge;
  ASSERT_EQ(pthread_getattr_default_np(&usual), 0);
  ASSERT_EQ(pthread_attr_init(&huge), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&huge, SIZE_MAX / 4), 0);
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
  VideoSettings settings;
  settings.width = 64;
  settings.height = 36;
  settings.threads = 1;  // x264 starts no threads of its own
  std::string error;
  bool opened = open_video((folder / "threadless.mp4").string(), settings, &error);
  pthread_setattr_default_np(&usual);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&usual);
  EXPECT_FALSE(opened);
  EXPECT_THAT(error, HasSubstr("cannot start the video's encoder thread: "));
  EXPECT_FALSE(video_open());
  EXPECT_FALSE(fs::exists(folder / "threadless.mp4.part"));
  EXPECT_FALSE(fs::exists(folder / "threadless.mp4"));
}

}  // namespace
}  // namespace kiln
