// The video writer on its own: the colour tags of the files it makes, the sizes it refuses
// and why, x264's own reasons when it refuses, an encoder that fails on a full disk
// without ever holding the caller up, and a thread that cannot start.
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

#include "test_support.h"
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
  EXPECT_EQ(probe(folder / "lossy.mp4", "width,height,pix_fmt,color_range,color_space,color_transfer,color_primaries"),
            "64\n36\nyuv420p\ntv\nbt709\nbt709\nbt709\n");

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
  EXPECT_EQ(probe(folder / "odd.mp4", "width,height,pix_fmt,color_range,color_space,color_transfer,color_primaries"),
            "65\n37\ngbrp\npc\ngbr\nbt709\nbt709\n");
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
