// The README's frames: each committed doc/frames/beat-N.png is, pixel for pixel, the frame
// kiln draws at beat N now, shrunk as scripts/readme-frames.sh shrinks it, and the README
// shows every one of them; and the shrinking's rounding.
#include "readme_frames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kiln_process.h"
#include "test_support.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The beats come from the folder's own file names, so a frame added there is checked without a
// change here. All of them are drawn at once, one thread a beat, and only then compared one by one
// on the test's own thread.
TEST(ReadmeFramesTest, TheCommittedFramesAreTheOnesKilnDrawsNow) {
  const fs::path folder = fs::path(KILN_SOURCE_DIR) / "doc" / "frames";
  std::vector<int> beats;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    int beat = readme_frame_beat(name);
    ASSERT_GE(beat, 0) << folder / name << " is not a frame of the README";
    beats.push_back(beat);
  }
  // A directory is listed in no set order; sorted, the failures come in the order of the beats.
  std::sort(beats.begin(), beats.end());
  // Without a least count, an empty folder would pass, as the loops below would have nothing to
  // check.
  ASSERT_GE(beats.size(), 4u);
  const std::string readme = testing_support::read_text(fs::path(KILN_SOURCE_DIR) / "README.md");

  fs::path work = testing_support::show_folder("readme_frames");
  // Both are given their full size before a thread starts: each thread writes only to its own
  // index, so they need no lock and nothing moves under them.
  std::vector<Picture> drawn(beats.size());
  std::vector<std::string> failures(beats.size());
  std::vector<std::thread> kilns;
  for (std::size_t i = 0; i < beats.size(); i++)
    kilns.emplace_back([&, i] {
      // A failure is only noted here, and asserted after the join with its beat's name in the
      // trace.
      if (!draw_readme_frame(KILN_PROGRAM, work, work, beats[i], &drawn[i], &failures[i])) return;
      drawn[i] = shrink_picture(drawn[i], README_FRAME_SHRINK);
    });
  // Joined before the assertions below: a failed ASSERT returns at once, and destroying a thread
  // still joinable ends the whole program.
  for (std::thread& kiln : kilns) kiln.join();

  for (std::size_t i = 0; i < beats.size(); i++) {
    const std::string name = readme_frame_name(beats[i]);
    SCOPED_TRACE(name);
    EXPECT_THAT(readme, HasSubstr("(doc/frames/" + name + ")"));
    ASSERT_EQ(failures[i], "");
    Picture committed;
    std::string why;
    ASSERT_TRUE(read_png(folder / name, &committed, &why)) << why;
    ASSERT_EQ(committed.width, README_FRAME_DRAWN_WIDTH / README_FRAME_SHRINK);
    ASSERT_EQ(committed.height, README_FRAME_DRAWN_HEIGHT / README_FRAME_SHRINK);
    // Both pictures must be of one size before the loop below, which indexes drawn's bytes by
    // committed's count.
    ASSERT_EQ(drawn[i].width, committed.width);
    ASSERT_EQ(drawn[i].height, committed.height);
    std::size_t differing = 0, first = 0;
    for (std::size_t at = 0; at < committed.rgb.size(); at++)
      if (committed.rgb[at] != drawn[i].rgb[at] && differing++ == 0) first = at;
    // Three bytes make a pixel, row after row: in a picture 640 wide, byte 1925 is in pixel 641,
    // at (1, 1).
    EXPECT_EQ(differing, 0u) << "kiln draws beat " << beats[i] << " otherwise now: " << differing
                             << " bytes differ, the first at pixel (" << first / 3 % committed.width
                             << ", " << first / 3 / committed.width
                             << "); scripts/readme-frames.sh makes the frames afresh";
  }
}

// Each pixel is its block's mean, a half rounded up; PNG keeps it as it is.
TEST(ReadmeFramesTest, ShrinkingRoundsEachBlocksMeanHalfUp) {
  Picture picture;
  picture.width = 6;
  picture.height = 2;
  // Blocks of red summing to 0 + 1 + 1 + 1, 0 + 0 + 1 + 1 and 0 + 0 + 0 + 1; green 255s;
  // blue 10, 11, 12, 13 in each block.
  const unsigned char reds[2][6] = {{0, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 0, 1}};
  const unsigned char blues[2][6] = {{10, 11, 10, 11, 10, 11}, {12, 13, 12, 13, 12, 13}};
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 6; x++) {
      picture.rgb.push_back(reds[y][x]);
      picture.rgb.push_back(255);
      picture.rgb.push_back(blues[y][x]);
    }
  Picture small = shrink_picture(picture, 2);
  EXPECT_EQ(small.width, 3);
  EXPECT_EQ(small.height, 1);
  // Red's means are 0.75, 0.5 and 0.25, giving 1, 1 and 0; blue's is 46 / 4 = 11.5, giving 12.
  // Cutting off would give 11 there, and rounding halves to even would make the second red 0.
  EXPECT_EQ(small.rgb, (std::vector<unsigned char>{1, 255, 12, 1, 255, 12, 0, 255, 12}));

  fs::path file = testing_support::fresh_folder("readme_frames_png") / "small.png";
  std::string why;
  ASSERT_TRUE(write_png(file, small, &why)) << why;
  Picture back;
  ASSERT_TRUE(read_png(file, &back, &why)) << why;
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 1);
  EXPECT_EQ(back.rgb, small.rgb);
}

}  // namespace
}  // namespace kiln
