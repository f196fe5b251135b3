// The show's music: the arrangement of the instruments over the show's timeline, the
// effects and the mastering.
//
// The piece runs at 120 beats per minute, two of its beats to each of the show's beats,
// in D minor, and rises to E minor for its climax. Its sections start where the show's
// pictures and scenes change (in seconds, which are the show's beats): a quiet dawn while
// the first picture fades in, a new layer when the streaks appear at 18, a change at every
// new picture (33, 47, 57), the drop at 64 with the 3D scene, a breakdown when the camera
// jumps at 128, a bright section full of hi-hats and noise from 152, the climax from 192,
// and the last chord at 272, which rings out before the end at 288. From 0 to 272 there is
// a kick or a soft thump on every whole second.
#pragma once

#include "synth.h"

namespace kiln::art {

constexpr double MUSIC_SECONDS = 288.0;
constexpr double MUSIC_TARGET_LUFS = -14.0;
// Sample peaks stop here; the MP3 coder's overshoot between samples stays below -1 dBFS.
constexpr float MUSIC_CEILING_DB = -2.5f;

// Renders and masters the seconds of the piece from from (the whole piece is 0 and
// MUSIC_SECONDS). A shorter window is mastered on its own.
Stereo render_music(double from, double seconds);

}  // namespace kiln::art
