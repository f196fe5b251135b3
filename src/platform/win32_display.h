// Win32 stand-in, display modes: the list of modes of the one display the show uses.
//
// On a real display the modes are SDL's modes of display 0. Where the video driver has no
// real display (the off-screen driver of a server or CI), a fixed virtual display is
// listed instead: common sizes from 640 x 360 to 1920 x 1200, all 32 bpp at 60 Hz, with
// 1920 x 1080 as the current mode. A virtual display can also be switched to another of
// its modes and back (the window half of the stand-in does that for full-screen runs), so
// that a run without a monitor still shows what the show did to the display.
#pragma once

#include <cstddef>

#include "platform/win32_types.h"

namespace kiln {

constexpr DWORD ENUM_CURRENT_SETTINGS = static_cast<DWORD>(-1);

constexpr DWORD DM_BITSPERPEL = 0x00040000;
constexpr DWORD DM_PELSWIDTH = 0x00080000;
constexpr DWORD DM_PELSHEIGHT = 0x00100000;
constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;

// The fields of a display-mode record that the show reads and writes.
struct DEVMODEA {
  char dmDeviceName[32];     // the display's name, NUL-terminated
  WORD dmSize;               // sizeof(DEVMODEA), set by the caller
  DWORD dmFields;            // which of the fields below a mode switch should honour
  DWORD dmBitsPerPel;        // colour depth: the mode's bytes per pixel times 8
  DWORD dmPelsWidth;         // width in pixels
  DWORD dmPelsHeight;        // height in pixels
  DWORD dmDisplayFrequency;  // refresh rate in Hz, as the driver reports it
};

// Fills mode with mode number mode_num (0, 1, ...) or the current mode
// (ENUM_CURRENT_SETTINGS) of the display; device must be null. FALSE past the last mode.
BOOL EnumDisplaySettingsA(LPCSTR device, DWORD mode_num, DEVMODEA* mode);

// One mode of a virtual display.
struct VirtualDisplayMode {
  int width, height, bits_per_pixel, refresh_rate;
};

// Lists modes[0..count) as the display's modes, with modes[current] as the current one,
// whatever the video driver; a count of 0 returns to the driver's own list, which for the
// off-screen driver is the fixed virtual display. Used by the off-screen driver and by
// tests that need a particular set of modes.
void set_virtual_display(const VirtualDisplayMode* modes, int count, int current);

// True while a virtual display stands in for the driver's own list.
bool virtual_display_in_use();
// Makes mode number index of the virtual display its current mode; -1 returns to the
// mode that was current when the virtual display was set up. False when no virtual
// display is in use or index is not one of its modes.
bool switch_virtual_display(int index);

// The sizes KILN_VIDEO_SIZE may name: every render target of the show is screen-sized, and
// the show needs about 80 bytes of memory a pixel, so the largest video size (8K, 8192 x
// 4320, or the same number of pixels in another shape) takes about 3 GB.
constexpr int LEAST_VIDEO_SIDE = 16;
constexpr int MOST_VIDEO_SIDE = 8192;
constexpr long MOST_VIDEO_PIXELS = 8192L * 4320;

// Stand-in extension for video captures: the size that KILN_VIDEO_SIZE names, as
// "WIDTHxHEIGHT" within the bounds above. The off-screen virtual display offers it as one
// more mode when it is not among its own, and the launcher lists it whatever its size, so
// that a capture can be made at a video size without the developer override. 1 with the
// size, 0 when the variable is unset, -1 when it is malformed or out of bounds.
int requested_video_size(int* width, int* height);

// The display's name as a mode record gives it (fill for dmDeviceName, of size bytes), from
// SDL's name: without the screen's size in inches that SDL's X11 driver adds ("DELL
// U2415 24\"", and nonsense from Xwayland), with quotation marks and control characters
// made harmless for lists that quote each name, and "Display" for a name that is empty.
void display_name_for_modes(const char* sdl_name, char* name, std::size_t size);

// Brings up SDL's video subsystem once: the off-screen driver when no display is named
// in the environment and no driver is chosen. A display that is named and cannot be
// opened (named_display.h) ends the process with 1 and a line that says why, unless a
// driver other than X11 or Wayland is asked for. False when SDL video cannot start.
bool init_sdl_video();
// True while SDL's video runs on its off-screen driver, which has no screen.
bool offscreen_video_driver();
// True when that driver was taken because the environment names neither a display nor a
// driver (rather than asked for by SDL_VIDEODRIVER): nobody set out to draw unseen.
bool offscreen_for_want_of_display();

}  // namespace kiln
