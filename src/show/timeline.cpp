// The show's timeline.
#include "show/timeline.h"

#include <algorithm>

#include "audio/music.h"
#include "audio/spectrum.h"
#include "gfx/render_state.h"
#include "render/post_passes.h"
#include "render/render_targets.h"
#include "shell/capture.h"
#include "shell/entry.h"
#include "shell/gl_window.h"
#include "show/assets.h"
#include "show/scenes.h"

namespace kiln {

namespace {

float clamp01(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

Texture* intro_picture(int number) {
  Texture* const pictures[] = {intro1_picture, intro2_picture, intro3_picture, intro4_picture};
  return pictures[number - 1];
}

// The 3D scene into the scene target, then sketched, blurred and contrast-stretched onto
// the screen.
void draw_3d_pipeline(float b) {
  push_render_target(scene_target);
  draw_3d_scene(b / 16, b / 4, 1.0f);
  pop_render_target();
  draw_sketch_chain(scene_target, post_target_a, post_target_b, raita_picture);
}

}  // namespace

TimelineStep timeline_at(float b, int width) {
  const double w = width;
  TimelineStep step{};
  step.brightness = 1.0f;
  step.streaks = true;
  step.streak_amount = 1.0f;
  // The intro: a picture on black, the streaks getting thicker with every picture; the
  // first picture fades in over beats 0 to 8 and its streaks over beats 18 to 19.
  if (b < 33) {
    step.picture = 1;
    step.brightness = clamp01(b * 0.125);
    step.streak_amount = clamp01(b - 18.0);
    step.streak_width = static_cast<float>(w / 640);
  } else if (b < 47) {
    step.picture = 2;
    step.streak_width = static_cast<float>(w / 320);
  } else if (b < 57) {
    step.picture = 3;
    step.streak_width = static_cast<float>(w / 213.3);
  } else if (b < 64) {
    step.picture = 4;
    step.streak_width = static_cast<float>(w / 160);
  } else if (b < 96) {
    // The 3D scene, with the last picture fading out over 5 beats (below 0 the alpha test
    // rejects it) and the streaks thinning out over 20 (none from beat 84).
    step.scene = true;
    step.picture = 4;
    step.brightness = static_cast<float>(1 - 0.2 * (b - 64.0));
    step.flags = DRAW_ALPHA;
    step.streak_amount = static_cast<float>(1 - 0.05 * (b - 64.0));
    step.streak_width = 4.0f;
  } else {
    step.scene = true;
    step.streaks = false;
  }
  return step;
}

void show_frame() {
  float show_time = music_time();
  if (capture_mode) show_time = capture_time();
  analyse_spectrum();
  const float b = show_time * 16.0f;

  TimelineStep step = timeline_at(b, screen_width);
  // The 3D branch clears its own targets; the pictures are drawn on a cleared screen.
  if (step.scene)
    draw_3d_pipeline(b);
  else
    reset_render_state(&clear_black);
  if (step.picture) draw_picture(intro_picture(step.picture), step.brightness, step.flags);
  if (step.streaks) draw_line_streaks(b, step.streak_amount, step.streak_width);
  if (capture_mode) capture_frame_to_bmp();
}

}  // namespace kiln
