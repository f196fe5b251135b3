// The launcher's settings: how the show runs, chosen once before anything else appears
// and read-only afterwards.
#pragma once

namespace kiln {

// 1 when the show runs full screen, else windowed.
extern int fullscreen;
// 1 when the music loops, so the show runs until Esc or the window closes.
extern int loop_music;
// 1 when the final pixel format asks for 4 samples; may be switched off at start-up.
extern int antialias;
// The chosen display mode's number for EnumDisplaySettingsA; -1 is the current mode.
extern int display_mode_index;
// The screen's shape: 4/3, 16/10 or 16/9.
extern float screen_aspect;
// screen_aspect / (16/9): the share of the screen height that a 16:9 picture covers.
extern float letterbox_scale;

}  // namespace kiln
