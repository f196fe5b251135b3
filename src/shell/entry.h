// The program's spine: the entry point, the start-up sequence, the main loop that
// interleaves window messages with frames, the window procedure with the show's keys, and
// the shutdown. All on the main thread; only quit_requests is also raised from elsewhere.
#pragma once

#include <atomic>

#include "image/textures.h"
#include "platform/win32_window.h"

namespace kiln {

// 1 when the command line is exactly "dw": fixed-step time and frame capture.
extern int capture_mode;
// Raised by Esc, by a quit message and, from the sound library's thread, by the end of the
// music; the main loop ends once it is non-zero.
extern std::atomic<int> quit_requests;
// 1 only while the start-up window is being replaced, so its destruction does not quit.
extern int recreating_window;
// One opaque white texel, one level: made at start-up for the 3D scene.
extern Texture* white_texture;

// The entry point: command line, start-up, main loop, shutdown. Returns 0.
int WinMain(HINSTANCE instance, HINSTANCE previous_instance, LPSTR command_line, int show);
// Sets capture_mode when the command line is exactly "dw".
void read_command_line(const char* command_line);
// The command line WinMain gets: the arguments after the program's name joined by single
// blanks, leading blanks removed. Written to line (size bytes, always terminated).
void join_command_line(int argc, char** argv, char* line, int size);
// The whole start-up, from the loading screen to the music.
void start_show();
// The platform half of start-up: defaults, the launcher, window, extensions, alpha check,
// and the start-up textures.
void init_platform();
// The start-up textures, last step of init_platform: two for a diagnostic overlay the show
// never draws (they still take their loading steps), then white_texture.
void make_startup_textures();
// Until quit_requests is raised: drain every pending message, then draw a frame.
void main_loop();
// Draws and presents one frame.
void run_frame();
// The GL window's message procedure, with the show's keys: Esc quits; Pause freezes and
// releases the clock; Page Up and Page Down jump to the previous or next whole unit of
// ShowTime, or step a frozen clock by 1/16 beat; Home returns to the start.
LRESULT window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Closes the music and the sound library, releases the window and restores the display.
void shut_down();

}  // namespace kiln
