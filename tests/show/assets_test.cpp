// The loading screen over the whole start-up: 35 frames, the first four black, then the
// title picture with a bar that grows by a 35th each frame and never reaches its end.
#include "show/assets.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "show/loading.h"
#include "show_fixture.h"

namespace kiln {
namespace {

using testing_support::enter_show_folder;
using testing_support::use_show_context;

struct LoadingFrame {
  float progress;
  bool black;     // nothing but black on the screen
  int bar_right;  // the last white pixel of the bar's middle row, or -1
};
std::vector<LoadingFrame> frames;

// The 1024 x 768 screen shown 4:3 letterboxes the title picture into rows 96 to 671 from
// the bottom; the bar's middle row lies 0.796 of the picture's height from its top.
const int BAR_ROW = 96 + static_cast<int>(576 * (1 - 0.7959)) ;

void draw_and_look(float progress) {
  draw_loading_screen(progress);
  std::vector<unsigned char> rgba = testing_support::read_pixels(1024, 768);
  LoadingFrame frame{progress, true, -1};
  for (unsigned char byte : rgba)
    if (byte && frame.black) frame.black = false;
  for (int x = 0; x < 1024; x++) {
    const unsigned char* p = &rgba[(static_cast<std::size_t>(BAR_ROW) * 1024 + x) * 4];
    if (p[0] == 255 && p[1] == 255 && p[2] == 255) frame.bar_right = x;
  }
  frames.push_back(frame);
}

TEST(LoadingScreenTest, ThirtyFiveFramesFirstFourBlackBarNeverFull) {
  use_show_context();
  enter_show_folder();
  loading_callback = draw_and_look;
  make_startup_textures();
  load_assets();
  loading_callback = nullptr;

  ASSERT_EQ(frames.size(), 35u);
  EXPECT_EQ(loading_step_count, 35);
  for (int i = 0; i < 35; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].progress, static_cast<float>(i / 35.0));
    EXPECT_EQ(frames[i].black, i < 4);
    if (i < 4) continue;
    // The bar's right end at (progress x 0.333 + 0.34668) of the width.
    double right = (i / 35.0 * 0.333 + 0.34668) * 1024;
    EXPECT_NEAR(frames[i].bar_right, right, 1.5);
  }
  // The last frame's bar stops short of its full length, 0.333 of the width.
  EXPECT_LT(frames[34].bar_right, (0.34668 + 0.333) * 1024 - 8);
}

}  // namespace
}  // namespace kiln
