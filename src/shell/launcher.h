// The launcher: a small modal dialog, shown before anything else, that asks how to run
// the show (display mode, screen aspect, full screen or windowed, music looping,
// anti-aliasing) and keeps the answers in the settings below.
#pragma once

#include <string>
#include <vector>

#include "platform/win32_display.h"
#include "platform/win32_types.h"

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

// The launcher's resources: the dialog, its picture and its controls.
constexpr WORD LAUNCHER_DIALOG = 101;
constexpr WORD LAUNCHER_PICTURE = 2001;
constexpr WORD LAUNCHER_RUN = 1001;
constexpr WORD LAUNCHER_EXIT = 1002;
constexpr WORD LAUNCHER_FULLSCREEN = 1003;
constexpr WORD LAUNCHER_LOOP = 1004;
constexpr WORD LAUNCHER_ANTIALIAS = 102;
constexpr WORD LAUNCHER_MODE_LIST = 1005;
constexpr WORD LAUNCHER_ASPECT_LIST = 1006;

// The sizes the launcher lists, both limits included, at LAUNCHER_LEAST_BITS or more.
constexpr int LAUNCHER_LEAST_WIDTH = 640;
constexpr int LAUNCHER_MOST_WIDTH = 1280;
constexpr int LAUNCHER_LEAST_HEIGHT = 360;
constexpr int LAUNCHER_MOST_HEIGHT = 800;
constexpr int LAUNCHER_LEAST_BITS = 32;

// The line that follows "Could not find any suitable display modes": the display's modes
// (every one the display offers, none of them listed), the range the launcher lists, and
// the ways out, FUCK_KILN, KILN_VIDEO_SIZE where a mode has the bits for it, or a mode in
// range.
std::string no_suitable_mode_advice(const std::vector<DEVMODEA>& modes);

// The dialog procedure of dialog LAUNCHER_DIALOG. Run stores the settings and ends the
// dialog with IDOK; Exit ends it with 0; Esc does nothing.
BOOL launcher_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace kiln
