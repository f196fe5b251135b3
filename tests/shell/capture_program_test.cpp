// Capture mode end to end: the real kiln, headless, answered by KILN_DIALOG, writing its
// frames in a folder of its own. One file per frame of music, the same bytes on every run,
// sections that equal the same frames of a whole capture, the timeline's pictures where
// they belong, and a clear end when a frame cannot be written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/mp3_fixture.h"
#include "kiln_process.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::KilnProcess;
using testing_support::MUSIC_FILE;
using testing_support::show_folder;

// Windowed, in the virtual display's 640 x 360 mode, laid out for the given aspect item.
std::string answers(int aspect_item) {
  return "KILN_DIALOG=uncheck:1003;find:1005: 640 x 360,;select:1006:" +
         std::to_string(aspect_item) + ";press:1001";
}

// Runs kiln dw in folder with the extra settings until it ends; false when it fails.
::testing::AssertionResult capture(const fs::path& folder, std::vector<std::string> settings) {
  KilnProcess kiln(folder, {"dw"}, settings);
  if (!kiln.started()) return ::testing::AssertionFailure() << "kiln did not start";
  auto status = kiln.wait_for_exit(240s);
  if (!status) return ::testing::AssertionFailure() << "kiln did not end";
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0 || !kiln.error_text().empty())
    return ::testing::AssertionFailure() << "kiln failed: " << kiln.error_text();
  return ::testing::AssertionSuccess();
}

std::vector<unsigned char> read_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

fs::path frame_file(const fs::path& folder, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "zqw%05d.bmp", number);
  return folder / name;
}

int frames_in(const fs::path& folder) {
  int count = 0;
  while (fs::exists(frame_file(folder, count))) count++;
  return count;
}

// A 640 x 360 frame's pixels: 24-bit, bottom row first, no padding.
struct Frame {
  std::vector<unsigned char> bytes;
  // Red, green and blue of pixel (x, y), y from the top.
  const unsigned char* bgr(int x, int y) const {
    return &bytes[54 + (static_cast<std::size_t>(359 - y) * 640 + x) * 3];
  }
  double mean() const {
    double sum = 0;
    for (std::size_t i = 54; i < bytes.size(); i++) sum += bytes[i];
    return sum / (bytes.size() - 54);
  }
  bool row_black(int y) const {
    for (int x = 0; x < 640; x++)
      if (bgr(x, y)[0] || bgr(x, y)[1] || bgr(x, y)[2]) return false;
    return true;
  }
  bool grey() const {
    for (std::size_t i = 54; i + 2 < bytes.size(); i += 3)
      if (bytes[i] != bytes[i + 1] || bytes[i] != bytes[i + 2]) return false;
    return true;
  }
};

Frame frame(const fs::path& folder, int number) {
  Frame f{read_bytes(frame_file(folder, number))};
  EXPECT_EQ(f.bytes.size(), 54u + 640 * 360 * 3) << frame_file(folder, number);
  if (f.bytes.size() != 54u + 640 * 360 * 3) f.bytes.assign(54 + 640 * 360 * 3, 0);
  return f;
}

TEST(CaptureProgramTest, ShortMusicGivesOneFilePerFortyMsAndTheSameBytesTwice) {
  std::vector<fs::path> folders;
  for (const char* name : {"capture_short_a", "capture_short_b"}) {
    fs::path folder = show_folder(name);
    fs::remove(folder / "data" / MUSIC_FILE);
    testing_support::write_file(folder / "data" / MUSIC_FILE,
                                testing_support::make_tone_mp3(2.0, 440, 0.5));
    ASSERT_TRUE(capture(folder, {answers(2)}));
    folders.push_back(folder);
  }
  // Two seconds of music: 50 frames of 40 ms, and frame 50, whose time is the music's end.
  int count = frames_in(folders[0]);
  EXPECT_EQ(count, 51);
  EXPECT_EQ(frames_in(folders[1]), count);
  for (int i = 0; i < count; i++)
    ASSERT_TRUE(read_bytes(frame_file(folders[0], i)) == read_bytes(frame_file(folders[1], i)))
        << "frame " << i << " differs between two runs";
}

// At one frame a second, frame k is beat k: the timeline's intervals frame by frame.
TEST(CaptureProgramTest, TheTimelineBeatByBeatTwiceAndASectionOfIt) {
  fs::path whole = show_folder("capture_whole");
  fs::path again = show_folder("capture_again");
  fs::path section = show_folder("capture_section");
  std::vector<std::string> settings = {answers(2), "KILN_CAPTURE_FPS=1", "KILN_CAPTURE_TO=161"};
  ASSERT_TRUE(capture(whole, settings));
  ASSERT_TRUE(capture(again, settings));
  settings.push_back("KILN_CAPTURE_FROM=150");
  ASSERT_TRUE(capture(section, settings));

  ASSERT_EQ(frames_in(whole), 161);
  // Beat 0 is black; the first picture fades in to full at beat 8 (half as bright at 4).
  EXPECT_EQ(frame(whole, 0).mean(), 0.0);
  double full = frame(whole, 8).mean();
  EXPECT_GT(full, 10.0);
  EXPECT_NEAR(frame(whole, 4).mean(), full / 2, full * 0.05);
  // 16:9 on a 16:9 mode: the picture reaches the top and bottom rows (beat 40's sunset).
  EXPECT_FALSE(frame(whole, 40).row_black(0));
  EXPECT_FALSE(frame(whole, 40).row_black(359));
  // The pencil sketch: grey once the last picture has faded (beat 69) and for good.
  EXPECT_FALSE(frame(whole, 64).grey()) << "the picture still on top at beat 64";
  for (int beat = 69; beat <= 160; beat++) ASSERT_TRUE(frame(whole, beat).grey()) << beat;

  for (int beat = 0; beat <= 160; beat++)
    ASSERT_TRUE(read_bytes(frame_file(whole, beat)) == read_bytes(frame_file(again, beat)))
        << "beat " << beat << " differs between two captures";
  // A section's files keep their numbers and equal the whole capture's, byte for byte,
  // the additive ball that follows the treble (from beat 152) included.
  EXPECT_FALSE(fs::exists(frame_file(section, 149)));
  for (int beat = 150; beat <= 160; beat++)
    ASSERT_TRUE(read_bytes(frame_file(section, beat)) == read_bytes(frame_file(whole, beat)))
        << "beat " << beat << " of the section differs from the whole capture";
  EXPECT_FALSE(fs::exists(frame_file(section, 161)));
}

TEST(CaptureProgramTest, FourThreeScreensGetBarsAboveAndBelow) {
  fs::path folder = show_folder("capture_bars");
  ASSERT_TRUE(capture(folder, {answers(0), "KILN_CAPTURE_FPS=1", "KILN_CAPTURE_FROM=40",
                               "KILN_CAPTURE_TO=41"}));
  // 640 x 360 laid out for 4:3: the 16:9 picture covers the middle 0.75 of the height.
  Frame f = frame(folder, 40);
  for (int y : {0, 20, 40, 320, 340, 359}) EXPECT_TRUE(f.row_black(y)) << "row " << y;
  for (int y : {46, 180, 313}) EXPECT_FALSE(f.row_black(y)) << "row " << y;
  EXPECT_FALSE(fs::exists(frame_file(folder, 41)));
}

TEST(CaptureProgramTest, AFrameThatCannotBeWrittenEndsTheRunWithItsReason) {
  fs::path folder = show_folder("capture_unwritable");
  fs::create_directory(frame_file(folder, 0));
  KilnProcess kiln(folder, {"dw"}, {answers(2)});
  ASSERT_TRUE(kiln.started());
  auto status = kiln.wait_for_exit(120s);
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status)) << "died of signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(kiln.error_text(), "KILN: error: error writing frame zqw00000.bmp: Is a directory\n");
  EXPECT_FALSE(fs::exists(frame_file(folder, 1)));
}

}  // namespace
}  // namespace kiln
