// Win32 stand-in on SDL2: display-mode enumeration.
#include "platform/win32_display.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xext.h>
#include <wayland-client.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/named_display.h"
#include "platform/session_bus.h"

namespace kiln {

namespace {

const VirtualDisplayMode OFFSCREEN_MODES[] = {
    {640, 360, 32, 60},   {640, 480, 32, 60},   {800, 450, 32, 60},   {800, 600, 32, 60},
    {1024, 576, 32, 60},  {1024, 768, 32, 60},  {1280, 720, 32, 60},  {1280, 800, 32, 60},
    {1366, 768, 32, 60},  {1600, 900, 32, 60},  {1920, 1080, 32, 60}, {1920, 1200, 32, 60},
};
const int OFFSCREEN_CURRENT = 10;
const int OFFSCREEN_COUNT = sizeof OFFSCREEN_MODES / sizeof OFFSCREEN_MODES[0];

// The off-screen modes with the requested video size after them when it is not one of them.
VirtualDisplayMode offscreen_modes_with_video[OFFSCREEN_COUNT + 1];

// Whether init_sdl_video took the off-screen driver because nothing else was named.
bool offscreen_by_default = false;

// The virtual display in use, if any.
struct {
  const VirtualDisplayMode* modes = nullptr;
  int count = 0;
  int current = 0;
  int desktop = 0;  // the current mode as set up, which a restore returns to
} virtual_display;

void fill_mode(DEVMODEA* mode, const char* name, int width, int height, int bits, int hz) {
  std::snprintf(mode->dmDeviceName, sizeof mode->dmDeviceName, "%s", name);
  mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  mode->dmBitsPerPel = static_cast<DWORD>(bits);
  mode->dmPelsWidth = static_cast<DWORD>(width);
  mode->dmPelsHeight = static_cast<DWORD>(height);
  mode->dmDisplayFrequency = static_cast<DWORD>(hz);
}

BOOL fill_sdl_mode(DEVMODEA* mode, const SDL_DisplayMode& sdl_mode) {
  char name[sizeof mode->dmDeviceName];
  display_name_for_modes(SDL_GetDisplayName(0), name, sizeof name);
  fill_mode(mode, name, sdl_mode.w, sdl_mode.h, SDL_BYTESPERPIXEL(sdl_mode.format) * 8,
            sdl_mode.refresh_rate);
  return TRUE;
}

// The off-screen driver's virtual display: its fixed modes, and the requested video size.
const VirtualDisplayMode* offscreen_modes(int* count) {
  *count = OFFSCREEN_COUNT;
  int width, height;
  if (requested_video_size(&width, &height) != 1) return OFFSCREEN_MODES;
  for (const VirtualDisplayMode& mode : OFFSCREEN_MODES)
    if (mode.width == width && mode.height == height) return OFFSCREEN_MODES;
  std::copy(std::begin(OFFSCREEN_MODES), std::end(OFFSCREEN_MODES), offscreen_modes_with_video);
  offscreen_modes_with_video[OFFSCREEN_COUNT] = {width, height, 32, 60};
  *count = OFFSCREEN_COUNT + 1;
  return offscreen_modes_with_video;
}

// Whether SDL will bring its video up on its Wayland driver: when asked to, or, left to
// choose, when a compositor is named and no X server is (SDL tries X11 first).
bool wayland_driver_ahead() {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (asked && *asked) return SDL_strcasecmp(asked, "wayland") == 0;
  return std::getenv("WAYLAND_DISPLAY") && !std::getenv("DISPLAY");
}

void note_seat(void* found, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool*>(found) = true;
}
void ignore_removal(void*, wl_registry*, uint32_t) {}

// Whether the compositor SDL would connect to has no seat (no keyboard or pointer), which
// SDL's Wayland driver does not survive: it crashes while it starts. False too where no
// compositor answers, which SDL reports itself.
bool compositor_without_seat() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  static const wl_registry_listener listener = {note_seat, ignore_removal};
  bool seat = false;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, &seat);
  bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return answered && !seat;
}

// Xlib's words for an X extension the server lacks ("Xlib: extension "RANDR" missing on
// display"), kept off the terminal: whoever needed the extension says in its own line what
// goes without it.
int quiet_missing_extension(Display*, _Xconst char*, _Xconst char*) { return 0; }

}  // namespace

int requested_video_size(int* width, int* height) {
  const char* text = std::getenv("KILN_VIDEO_SIZE");
  if (!text) return 0;
  int w = 0, h = 0;
  char extra = 0;
  if (std::sscanf(text, "%dx%d%c", &w, &h, &extra) != 2 || w < LEAST_VIDEO_SIDE ||
      h < LEAST_VIDEO_SIDE || w > MOST_VIDEO_SIDE || h > MOST_VIDEO_SIDE ||
      static_cast<long>(w) * h > MOST_VIDEO_PIXELS)
    return -1;
  *width = w;
  *height = h;
  return 1;
}

bool init_sdl_video() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (asked && !*asked) asked = nullptr;
  bool no_display = !display_named() && !asked;
  if (no_display) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  // libwayland's complaints while SDL looks for a compositor are kept for the line below.
  WaylandLogKept kept;
  // Nothing is on the screen yet and nothing could be shown: the process ends here rather
  // than in SDL's crash.
  if (wayland_driver_ahead() && compositor_without_seat()) {
    std::fprintf(stderr,
                 "KILN: the Wayland compositor has no seat (no keyboard or pointer), which "
                 "SDL's Wayland driver cannot start without; give the show a compositor with "
                 "a seat, or an X server through DISPLAY\n");
    std::exit(1);
  }
  XSetExtensionErrorHandler(quiet_missing_extension);
  forgo_autolaunched_session_bus();
  bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  // Left to choose, SDL falls through a display that is named and dead to its off-screen
  // driver, where the show would play unseen; asked for X11 or Wayland, it fails. Either
  // way the display is named in one line and the program ends, as X and Wayland programs
  // do. A driver asked for by name (offscreen among them) is used whatever DISPLAY says.
  const char* driver = started ? SDL_GetCurrentVideoDriver() : "";
  bool on_a_display = std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0;
  bool display_asked =
      !asked || std::strcmp(asked, "x11") == 0 || std::strcmp(asked, "wayland") == 0;
  if (!on_a_display && display_asked) {
    std::string problem = unopened_display_problem(asked);
    if (!problem.empty()) {
      std::fprintf(stderr, "KILN: error: %s\n", problem.c_str());
      std::exit(1);
    }
  }
  if (!started) return false;
  offscreen_by_default = no_display && offscreen_video_driver();
  if (offscreen_video_driver() && !virtual_display.modes)
    set_virtual_display(nullptr, 0, 0);
  return true;
}

bool offscreen_for_want_of_display() { return offscreen_by_default; }

bool offscreen_video_driver() {
  const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
  return driver && std::strcmp(driver, "offscreen") == 0;
}

void set_virtual_display(const VirtualDisplayMode* modes, int count, int current) {
  // The off-screen driver's own list is the fixed virtual display.
  if (count <= 0 && offscreen_video_driver()) {
    modes = offscreen_modes(&count);
    current = OFFSCREEN_CURRENT;
  }
  virtual_display.modes = count > 0 ? modes : nullptr;
  virtual_display.count = count;
  virtual_display.current = current;
  virtual_display.desktop = current;
}

bool virtual_display_in_use() { return virtual_display.modes != nullptr; }

bool switch_virtual_display(int index) {
  if (!virtual_display.modes) return false;
  if (index == -1) index = virtual_display.desktop;
  if (index < 0 || index >= virtual_display.count) return false;
  virtual_display.current = index;
  return true;
}

void display_name_for_modes(const char* sdl_name, char* name, std::size_t size) {
  std::string text = sdl_name ? sdl_name : "";
  // SDL's X11 driver ends a name with the screen's diagonal, " 24\"".
  std::size_t end = text.size();
  if (end > 0 && text[end - 1] == '"') {
    std::size_t digits = end - 1;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(text[digits - 1]))) digits--;
    if (digits < end - 1 && digits > 0 && text[digits - 1] == ' ') text.erase(digits - 1);
  }
  for (char& c : text) {
    if (c == '"') c = '\'';
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  std::size_t first = text.find_first_not_of(' ');
  std::size_t last = text.find_last_not_of(' ');
  text = first == std::string::npos ? "Display" : text.substr(first, last - first + 1);
  std::snprintf(name, size, "%s", text.c_str());
}

BOOL EnumDisplaySettingsA(LPCSTR, DWORD mode_num, DEVMODEA* mode) {
  if (!init_sdl_video()) return FALSE;

  if (virtual_display.modes) {
    int index = mode_num == ENUM_CURRENT_SETTINGS ? virtual_display.current
                                                  : static_cast<int>(mode_num);
    if (index < 0 || index >= virtual_display.count) return FALSE;
    const VirtualDisplayMode& row = virtual_display.modes[index];
    fill_mode(mode, "Virtual display", row.width, row.height, row.bits_per_pixel,
              row.refresh_rate);
    return TRUE;
  }

  SDL_DisplayMode sdl_mode;
  if (mode_num == ENUM_CURRENT_SETTINGS)
    return SDL_GetCurrentDisplayMode(0, &sdl_mode) == 0 && fill_sdl_mode(mode, sdl_mode);
  if (mode_num >= static_cast<DWORD>(SDL_GetNumDisplayModes(0))) return FALSE;
  return SDL_GetDisplayMode(0, static_cast<int>(mode_num), &sdl_mode) == 0 &&
         fill_sdl_mode(mode, sdl_mode);
}

}  // namespace kiln
