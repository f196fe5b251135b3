// Capture mode in the test process: the BMP header, frames that come out upright and in
// their colours, the fixed-step clock and its settings, and the fatal error when a frame
// cannot be written.
#include "shell/capture.h"

#include <GL/gl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "shell/errors.h"
#include "show_context.h"
#include "show/show_fixture.h"
#include "test_support.h"

namespace kiln {
namespace {

using ::testing::HasSubstr;
using testing_support::FatalErrorsReturn;
using testing_support::ScopedEnv;
using testing_support::use_show_context;

// Drives frame capture through the shell's global state: the tests set the capture settings,
// counters, width or mode, call the function under test, then read back header bytes, BMP files,
// counters or standard error. The file tests create a folder and make it the current directory
// first, because frames are written under bare names such as zqw00007.bmp. Those globals outlive a
// test, so settings, screen width and capture mode are put back at the end of the tests that
// change them.
std::uint32_t u32(const unsigned char* at) {
  // Little-endian: the bytes 00 00 24 00 give 36 << 16 = 2359296. The top byte is made unsigned
  // before its shift, since a value of 128 or more shifted by 24 does not fit a signed int.
  return at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
unsigned u16(const unsigned char* at) { return at[0] | at[1] << 8; }

// A file that cannot be opened yields an empty vector rather than an error, so callers have to
// check the size or emptiness themselves.
std::vector<unsigned char> read_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(BmpHeaderTest, FieldsForAPlainAndAPaddedWidth) {
  const struct {
    int width, height;
    // Rows are rounded up to a multiple of four bytes, then multiplied by the height: 1023 pixels
    // take 3069 bytes, padded to 3072; one pixel takes 3, padded to 4; 2 x 3 gives 8 * 3 = 24.
    std::uint32_t pixel_bytes;
  } cases[] = {{1024, 768, 2359296}, {1023, 768, 3072 * 768}, {1, 1, 4}, {2, 3, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    unsigned char h[BMP_HEADER_SIZE];
    make_bmp_header(h, c.width, c.height);
    EXPECT_EQ(h[0], 'B');
    EXPECT_EQ(h[1], 'M');
    EXPECT_EQ(u32(h + 2), 54 + c.pixel_bytes);       // bfSize
    EXPECT_EQ(u32(h + 6), 0u);                       // reserved
    EXPECT_EQ(u32(h + 10), 54u);                     // bfOffBits
    EXPECT_EQ(u32(h + 14), 40u);                     // biSize
    EXPECT_EQ(u32(h + 18), static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(u32(h + 22), static_cast<std::uint32_t>(c.height));  // positive: bottom up
    EXPECT_EQ(u16(h + 26), 1u);
    EXPECT_EQ(u16(h + 28), 24u);
    EXPECT_EQ(u32(h + 30), 0u);                      // BI_RGB
    EXPECT_EQ(u32(h + 34), c.pixel_bytes);           // biSizeImage
    // The last four 32-bit fields start at 38, 42, 46 and 50, so the loop stops exactly at the end
    // of the 54-byte header.
    for (int at = 38; at < 54; at += 4) EXPECT_EQ(u32(h + at), 0u);
  }
}

TEST(CaptureClockTest, FramesShowWholeMillisecondsOfTheirRate) {
  const struct {
    // The fraction is cut off, but from the frame's whole time and not from each step: at 60 fps
    // frame 1 is 16 ms (16.67), yet frame 3 is 50, not 3 * 16 = 48. Adding up a rounded step would
    // drift from the music.
    int fps, frame, ms;
  } cases[] = {{25, 0, 0}, {25, 1, 40}, {25, 25, 1000}, {25, 2500, 100000},
               {60, 1, 16}, {60, 3, 50}, {60, 60, 1000}, {30, 1, 33}, {30, 2, 66}};
  for (const auto& c : cases) {
    capture_settings.fps = c.fps;
    EXPECT_EQ(capture_frame_ms(c.frame), c.ms) << c.fps << " fps, frame " << c.frame;
  }
  capture_settings = CaptureSettings{};
}

TEST(CaptureSettingsTest, ReadFromTheEnvironmentAndRefusedWhenOutOfRange) {
  {
    ScopedEnv fps("KILN_CAPTURE_FPS", "60"), from("KILN_CAPTURE_FROM", "96.5"),
        to("KILN_CAPTURE_TO", "100"), crf("KILN_CAPTURE_CRF", "30"),
        preset("KILN_CAPTURE_PRESET", "veryslow"), lossless("KILN_CAPTURE_LOSSLESS", "1"),
        threads("KILN_CAPTURE_THREADS", "3");
    read_capture_settings();
    EXPECT_EQ(capture_settings.fps, 60);
    EXPECT_EQ(capture_settings.from_beat, 96.5);
    EXPECT_EQ(capture_settings.to_beat, 100);
    EXPECT_EQ(capture_settings.encoding.crf, 30);
    EXPECT_EQ(capture_settings.encoding.preset, "veryslow");
    EXPECT_TRUE(capture_settings.encoding.lossless);
    EXPECT_EQ(capture_settings.encoding.threads, 3);
  }
  // The ScopedEnv objects have ended with their block, so this read must bring back the defaults
  // and not keep the values of the read before.
  read_capture_settings();
  EXPECT_EQ(capture_settings.fps, 25);
  EXPECT_EQ(capture_settings.from_beat, 0);
  // Negative means that no end was given; the variable itself accepts only numbers from 0, so the
  // two cannot be confused.
  EXPECT_LT(capture_settings.to_beat, 0);
  EXPECT_EQ(capture_settings.encoding.crf, DEFAULT_CRF);
  EXPECT_EQ(capture_settings.encoding.preset, DEFAULT_PRESET);
  EXPECT_FALSE(capture_settings.encoding.lossless);
  EXPECT_EQ(capture_settings.encoding.threads, 0);

  // Lets a fatal error return to its caller, so that one process can go through all the refused
  // values below.
  FatalErrorsReturn override;
  // Covers values just outside a range (0, 52), trailing text, a fraction where a whole number is
  // needed, and nan, which a plain "less than 0" test would let through because its comparisons
  // are false.
  const struct {
    const char* name;
    const char* value;
    const char* said;
  } bad[] = {
      {"KILN_CAPTURE_FPS", "0",
       "KILN_CAPTURE_FPS must be a whole number from 1 to 1000, not \"0\""},
      {"KILN_CAPTURE_FPS", "25x", "not \"25x\""},
      {"KILN_CAPTURE_FPS", "2.5", "not \"2.5\""},
      {"KILN_CAPTURE_FROM", "-3", "KILN_CAPTURE_FROM must be a number from 0"},
      {"KILN_CAPTURE_TO", "nan", "KILN_CAPTURE_TO must be a number from 0"},
      {"KILN_CAPTURE_CRF", "52", "KILN_CAPTURE_CRF must be a whole number from 0 to 51"},
      {"KILN_CAPTURE_PRESET", "quick",
       "KILN_CAPTURE_PRESET must be one of ultrafast superfast veryfast faster fast medium "
       "slow slower veryslow, not \"quick\""},
  };
  for (const auto& c : bad) {
    ScopedEnv setting(c.name, c.value);
    ::testing::internal::CaptureStderr();
    read_capture_settings();
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr(c.said));
  }
  // Each value is valid alone; only the pair is refused, as beat 90 comes before beat 100.
  ScopedEnv from("KILN_CAPTURE_FROM", "100"), to("KILN_CAPTURE_TO", "90");
  ::testing::internal::CaptureStderr();
  read_capture_settings();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("KILN_CAPTURE_TO (90) must be a later beat than KILN_CAPTURE_FROM (100)"));
  capture_settings = CaptureSettings{};
}

// Red above, green below-left, blue below-right, over the whole 1024 x 768 frame buffer.
void draw_pattern() {
  // glClear obeys the scissor box, so it is off for the blue layer and on for the red and green
  // ones painted over it.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  // GL counts y from the bottom, so a box starting at 384 is the upper half.
  glScissor(0, 384, 1024, 384);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(0, 0, 512, 384);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

TEST(CaptureFileTest, FramesAreUprightBlueGreenRedBottomUpAndPadded) {
  use_show_context();
  std::filesystem::path folder = std::filesystem::absolute("capture_files");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  draw_pattern();

  // 1024 pixels fill a row of 3072 bytes exactly; 1023 need 3069 and three bytes of padding. Both
  // files therefore have the same size, and only the narrower one exercises the padding check.
  for (int width : {1024, 1023}) {
    SCOPED_TRACE(width);
    screen_width = width;
    capture_count = 7;
    capture_frame_to_bmp();
    EXPECT_EQ(capture_count, 8);
    std::vector<unsigned char> file = read_bytes(folder / "zqw00007.bmp");
    const int row = (width * 3 + 3) / 4 * 4;
    ASSERT_EQ(file.size(), 54u + static_cast<std::size_t>(row) * 768);
    // The BGR bytes of pixel (x, y), y counted from the top of the picture.
    auto pixel = [&](int x, int y) {
      // The file stores the bottom row first, so picture row 700 is stored row 767 - 700 = 67.
      const unsigned char* p = &file[54 + static_cast<std::size_t>(767 - y) * row + x * 3];
      return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(10, 10), (std::vector<int>{0, 0, 255})) << "red at the top";
    EXPECT_EQ(pixel(10, 700), (std::vector<int>{0, 255, 0})) << "green at the bottom left";
    EXPECT_EQ(pixel(width - 10, 700), (std::vector<int>{255, 0, 0})) << "blue at the bottom right";
    // Each row's padding is zero.
    for (int y = 0; y < 768 && row > width * 3; y++)
      ASSERT_EQ(file[54 + static_cast<std::size_t>(y) * row + width * 3], 0) << "row " << y;
  }
  screen_width = 1024;
}

// A folder in the frame's place, a device that is always full, and a disk that fills up
// in the middle of the frame (a file-size limit of 300,000 bytes): the run ends naming the
// frame and the reason, and no part of a frame is left on the disk.
TEST(CaptureFileTest, AFrameThatCannotBeWrittenEndsTheRunNamingItAndLeavesNoPart) {
  // The index of a case is also its frame number, so the order here must match the obstacles set
  // up for zqw00000 and zqw00001 below.
  const struct {
    const char* said;
    rlim_t size_limit;  // 0: none
    bool left;          // whether something stays under the frame's name
  } cases[] = {
      {"KILN: error: error writing frame zqw00000.bmp: Is a directory", 0, true},
      {"KILN: error: error writing frame zqw00001.bmp: No space left on device", 0, false},
      {"KILN: error: error writing frame zqw00002.bmp: File too large", 300000, false},
  };
  std::filesystem::path folder = std::filesystem::absolute("capture_file_unwritable");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "zqw00000.bmp");
  // The file a frame is written into before it takes its name, on a full disk.
  std::filesystem::create_symlink("/dev/full", folder / "zqw00001.bmp.part");
  for (int i = 0; i < 3; i++) {
    // The statement runs in a child process, which keeps the file-size limit, the ignored signal
    // and the changed directory out of the other tests. Exit code 3 would show that the capture
    // returned instead of ending the run.
    EXPECT_EXIT(
        {
          use_show_context();
          std::filesystem::current_path(folder);
          if (cases[i].size_limit) {
            // By default SIGXFSZ kills the process at the limit; ignored, it lets the write fail
            // with "File too large", which the capture can then report.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            // A frame takes 54 + 2359296 bytes, so this limit is hit part of the way through.
            limit.rlim_cur = limit.rlim_max = cases[i].size_limit;
            setrlimit(RLIMIT_FSIZE, &limit);
          }
          capture_count = i;
          capture_frame_to_bmp();
          std::exit(3);  // not reached
        },
        ::testing::ExitedWithCode(1), HasSubstr(cases[i].said));
    char name[32];
    std::snprintf(name, sizeof name, "zqw%05d.bmp", i);
    // symlink_status looks at the name itself without following it, so even a link left under the
    // frame's name would count as present.
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(folder / name)),
              cases[i].left)
        << name;
  }
}

TEST(CaptureFileTest, AFrameThatCannotBeWrittenKeepsItsNumberWhenFatalErrorsReturn) {
  use_show_context();
  std::filesystem::path folder = std::filesystem::absolute("capture_file_unwritable_override");
  std::filesystem::remove_all(folder);
  // A directory under the frame's final name makes frame 3 fail, while frame 4 has nothing in its
  // way.
  std::filesystem::create_directories(folder / "zqw00003.bmp");
  std::filesystem::current_path(folder);
  FatalErrorsReturn override;

  draw_pattern();
  capture_count = 3;
  ::testing::internal::CaptureStderr();
  capture_frame_to_bmp();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("zqw00003.bmp"));
  // The next frame goes to its own file, not to the failed one's name.
  EXPECT_EQ(capture_count, 4);
  capture_frame_to_bmp();
  EXPECT_EQ(capture_count, 5);
  EXPECT_EQ(read_bytes(folder / "zqw00004.bmp").size(), 54u + 1024 * 768 * 3);
  EXPECT_TRUE(std::filesystem::is_directory(folder / "zqw00003.bmp"));
}

TEST(CaptureShowTest, PauseSlowsCaptureButChangesNoFile) {
  testing_support::load_show();
  capture_mode = 1;
  // The frame to show and the number of the file are separate counters, set together here so that
  // frame 40 goes to zqw00040.bmp.
  capture_frame = capture_count = 40;
  show_frame();
  std::vector<unsigned char> plain = read_bytes("zqw00040.bmp");
  // Without this, two unreadable files would both come back empty and compare as equal below.
  ASSERT_FALSE(plain.empty());

  // Held by Pause: the frame after it is the same file, and the sequence goes on.
  capture_frame = capture_count = 40;
  // A nonzero frozen_time stands for Pause being held. With both counters wound back to 40, the
  // next call draws the same frame again and overwrites its file for the comparison.
  frozen_time = 0.3f;
  show_frame();
  EXPECT_TRUE(read_bytes("zqw00040.bmp") == plain);
  // A second frame under Pause writes number 41 and leaves both counters at 42, so holding Pause
  // neither repeats nor skips a number.
  show_frame();
  frozen_time = 0;
  EXPECT_EQ(capture_frame, 42);
  EXPECT_EQ(capture_count, 42);
  EXPECT_TRUE(std::filesystem::exists("zqw00041.bmp"));
  capture_mode = 0;
}

}  // namespace
}  // namespace kiln
