// The timeline: which interval a beat falls in and what it draws there, and whole frames
// of the show drawn from the build's artwork at chosen beats.
#include "show/timeline.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "gfx/camera.h"
#include "gfx/render_state.h"
#include "platform/fsound.h"
#include "show/assets.h"
#include "show/scenes.h"
#include "show_fixture.h"

namespace kiln {
namespace {

using testing_support::draw_beat;
using testing_support::load_show;
using testing_support::screen_pixels;

TEST(TimelineTest, EachBeatDrawsItsIntervalWithItsValues) {
  struct Case {
    float b;
    bool scene;
    int picture;
    float brightness;
    bool streaks;
    float amount;
    float width;  // on a 1024-pixel screen
  };
  const Case cases[] = {
      {0, false, 1, 0.0f, true, 0.0f, 1.6f},      // black: the first picture at 0
      {4, false, 1, 0.5f, true, 0.0f, 1.6f},
      {8, false, 1, 1.0f, true, 0.0f, 1.6f},      // faded in
      {18.5f, false, 1, 1.0f, true, 0.5f, 1.6f},  // the streaks half in
      {32.99f, false, 1, 1.0f, true, 1.0f, 1.6f},
      {33, false, 2, 1.0f, true, 1.0f, 3.2f},     // a boundary belongs to the later interval
      {46.99f, false, 2, 1.0f, true, 1.0f, 3.2f},
      {47, false, 3, 1.0f, true, 1.0f, static_cast<float>(1024 / 213.3)},
      {56.99f, false, 3, 1.0f, true, 1.0f, static_cast<float>(1024 / 213.3)},
      {57, false, 4, 1.0f, true, 1.0f, 6.4f},
      {63.99f, false, 4, 1.0f, true, 1.0f, 6.4f},
      {64, true, 4, 1.0f, true, 1.0f, 4.0f},      // the 3D scene, the picture on top
      {66, true, 4, 0.6f, true, 0.9f, 4.0f},
      {70, true, 4, -0.2f, true, 0.7f, 4.0f},     // the picture gone: alpha below 0
      {90, true, 4, -4.2f, true, -0.3f, 4.0f},    // no streak drawn any more
      {95.99f, true, 4, -5.398f, true, -0.5995f, 4.0f},
      {96, true, 0, 1.0f, false, 1.0f, 0.0f},     // the 3D scene alone
      {250, true, 0, 1.0f, false, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b);
    TimelineStep step = timeline_at(c.b, 1024);
    EXPECT_EQ(step.scene, c.scene);
    EXPECT_EQ(step.picture, c.picture);
    EXPECT_EQ(step.streaks, c.streaks);
    if (c.picture) {
      EXPECT_NEAR(step.brightness, c.brightness, 1e-5);
      EXPECT_EQ(step.flags, c.scene ? DRAW_ALPHA : 0u);
    }
    if (c.streaks) {
      EXPECT_NEAR(step.streak_amount, c.amount, 1e-5);
      EXPECT_FLOAT_EQ(step.streak_width, c.width);
    }
  }
  // The widths follow the screen; 4.0 in the 3D interval does not.
  EXPECT_FLOAT_EQ(timeline_at(40, 640).streak_width, 2.0f);
  EXPECT_FLOAT_EQ(timeline_at(70, 640).streak_width, 4.0f);
}

TEST(SceneCameraTest, CirclesJumpsClimbsAndMovesAway) {
  auto horizontal = [](const Camera& c) { return std::hypot(c.eye.x, c.eye.z); };
  // t = 4, beat 64: distance 1.9, low.
  Camera at4 = scene_camera(4);
  EXPECT_NEAR(horizontal(at4), 1.9, 1e-5);
  EXPECT_NEAR(at4.eye.y, 0.19 + 0.5, 1e-5);
  EXPECT_EQ(at4.target.y, 0.25f);
  EXPECT_EQ(at4.fov_y, 40.0f);
  EXPECT_NEAR(at4.roll, 15 * std::sin(5.5), 1e-4);
  // At t = 8 it jumps to the other side of its circle.
  Camera before = scene_camera(7.9999f), after = scene_camera(8);
  double dot = (before.eye.x * after.eye.x + before.eye.z * after.eye.z) /
               (horizontal(before) * horizontal(after));
  EXPECT_LT(dot, -0.9999);
  // Low and high by turns every 2 units of t until 12, then high.
  EXPECT_NEAR(scene_camera(9).eye.y - 0.1 * horizontal(scene_camera(9)), 0.5, 1e-5);
  EXPECT_NEAR(scene_camera(10).eye.y, 0.3 + 3.0, 1e-5);  // distance 3.0 at t = 10
  EXPECT_NEAR(horizontal(scene_camera(10)), 3.0, 1e-5);
  EXPECT_NEAR(scene_camera(13).eye.y - 0.1 * horizontal(scene_camera(13)), 3.0, 1e-5);
  EXPECT_NEAR(scene_camera(12).eye.y - 0.1 * horizontal(scene_camera(12)), 3.0, 1e-5);
  // The additive ball grows from nothing at t = 9.5.
  EXPECT_EQ(additive_ball_scale(0), 0.0f);
  EXPECT_NEAR(additive_ball_scale(0.5f), 0.5 / 64 + 0.05 * 0.4999975, 1e-6);
}

// The 4:3 screen's bars, rows 0 to 95 and 672 to 767, are black (but for the edges next to
// the picture, which wide streak lines may reach: a viewport does not clip them).
bool letterbox_bars_black(const std::vector<unsigned char>& rgba) {
  for (int y : {0, 50, 90, 677, 700, 767})
    for (int x = 0; x < 1024; x += 7) {
      const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * 1024 + x) * 4];
      if (p[0] || p[1] || p[2]) return false;
    }
  return true;
}

TEST(ShowFrameTest, TheSketchIsGreyAndSeekingBackDrawsThePicturesAgain) {
  load_show();
  draw_beat(40);
  std::vector<unsigned char> before = screen_pixels();
  EXPECT_TRUE(letterbox_bars_black(before));

  // The 3D interval: a grey picture, r = g = b everywhere, within the letterbox.
  draw_beat(100);
  std::vector<unsigned char> sketch = screen_pixels();
  EXPECT_TRUE(letterbox_bars_black(sketch));
  long grey_levels[256] = {};
  for (std::size_t i = 0; i < sketch.size(); i += 4) {
    ASSERT_EQ(sketch[i], sketch[i + 1]) << "pixel " << i / 4;
    ASSERT_EQ(sketch[i], sketch[i + 2]) << "pixel " << i / 4;
    grey_levels[sketch[i]]++;
  }
  int used = 0;
  for (long count : grey_levels) used += count > 0;
  EXPECT_GT(used, 32) << "a drawing, not a flat fill";

  // Back to beat 40: the same picture as before, nothing of the 3D targets left.
  draw_beat(40);
  EXPECT_TRUE(screen_pixels() == before);
}

// The streaks fall over the picture: they brighten it along their lines and darken it
// nowhere. Drawn first, the picture would cover them.
TEST(ShowFrameTest, TheStreaksAreDrawnOverThePicture) {
  load_show();
  draw_beat(40);
  std::vector<unsigned char> frame = screen_pixels();
  reset_render_state(&clear_black);
  draw_picture(intro2_picture, 1.0f, 0);
  std::vector<unsigned char> picture = screen_pixels();
  long brighter = 0;
  for (std::size_t i = 0; i < frame.size(); i += 4) {
    ASSERT_GE(frame[i + 1], picture[i + 1]) << "pixel " << i / 4;
    brighter += frame[i + 1] > picture[i + 1];
  }
  EXPECT_GT(brighter, 1000) << "streaks to be seen";
}

// The share of the picture's pixels, between the 4:3 screen's bars, darker than grey 40.
double dark_share(const std::vector<unsigned char>& rgba) {
  long dark = 0;
  for (std::size_t i = 96 * 1024 * 4; i < 672 * 1024 * 4; i += 4) dark += rgba[i] < 40;
  return dark / (576.0 * 1024);
}

// The frame of a beat whatever frame came before it: a picture (which leaves the identity
// on the model-view matrix), the frame just before (a 25 frames/s step), and a late frame
// of the scene (which leaves its own camera). The spectrum is held still, so that the
// additive ball's grey is the same each time.
TEST(ShowFrameTest, TheSceneIsLitByItsBeatAloneWhateverFrameCameBefore) {
  load_show();
  static const float spectrum[FSOUND_SPECTRUM_BINS] = {0.5f, 0.25f, 0.125f};
  fsound_seam.spectrum = spectrum;
  // Beat 96, where the streaks end; 130, after the camera's jump; 152.016, a 60 frames/s
  // frame right after the additive ball appears with its scale of 0 at beat 152.
  for (float beat : {96.0f, 130.0f, 152.016f}) {
    SCOPED_TRACE(beat);
    draw_beat(40);
    draw_beat(beat);
    std::vector<unsigned char> after_picture = screen_pixels();
    EXPECT_LT(dark_share(after_picture), 0.95);
    draw_beat(beat == 152.016f ? 152.0f : beat - 0.04f);
    draw_beat(beat);
    EXPECT_TRUE(screen_pixels() == after_picture) << "after the frame before it";
    draw_beat(200);
    draw_beat(beat);
    EXPECT_TRUE(screen_pixels() == after_picture) << "after a later frame";
  }
  fsound_seam.spectrum = nullptr;
}

// The additive ball's scale, 0 at beat 152, ends with its draw: the scene leaves its
// camera on the model-view matrix, not a matrix that collapses everything to a point.
TEST(ShowFrameTest, TheAdditiveBallsScaleDoesNotOutliveItsDraw) {
  load_show();
  auto modelview = [] {
    std::array<float, 16> m{};
    glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
    return m;
  };
  draw_beat(152);
  std::array<float, 16> left = modelview();
  Camera camera = scene_camera(9.5f);
  apply_camera(&camera);
  EXPECT_EQ(left, modelview());
}

}  // namespace
}  // namespace kiln
