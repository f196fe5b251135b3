// The show's conductor: once per frame the music position becomes a beat count, and the
// beat decides what is drawn. Until beat 64 an intro picture with line streaks over it;
// from beat 64 the 3D scene through the pencil-sketch passes, with the last picture and
// the streaks fading out on top until beats 69 and 84. A frame depends on its beat alone,
// apart from the scenes' first-use tables, so seeking may land anywhere. Main thread, with
// the GL context current.
#pragma once

#include <cstdint>

namespace kiln {

// What the timeline draws at one beat.
struct TimelineStep {
  bool scene;               // the 3D scene through the sketch passes, first
  int picture;              // 1 to 4 for intro1_picture to intro4_picture; 0 for none
  float brightness;         // the picture's brightness, in all four channels
  std::uint32_t flags;      // the picture's DrawFlags
  bool streaks;             // line streaks over it all
  float streak_amount;      // their share of the 2048 lines
  float streak_width;       // their width in pixels
};

// The step for beat b on a screen width pixels wide. A beat on a boundary (33, 47, 57,
// 64, 96) belongs to the later interval.
TimelineStep timeline_at(float b, int width);

// Reads the clock and the spectrum, and draws the frame for the beat.
void show_frame();

}  // namespace kiln
