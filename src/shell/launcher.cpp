// The launcher dialog's procedure and the settings it writes.
//
// Display modes come from EnumDisplaySettingsA: sizes from 640 x 360 to 1280 x 800 at 32
// bits per pixel or more (any size under the "FUCK_KILN" override, and the video size a
// capture names in KILN_VIDEO_SIZE), one entry per mode number, so a size offered at
// several refresh rates is listed once per rate. Every step that fails is fatal with its
// own short numbered message; a display with no mode to list is told which modes it has
// and the ways to one that is listed.
#include "shell/launcher.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32_dialog.h"
#include "platform/win32_display.h"
#include "platform/win32_gdi.h"
#include "shell/errors.h"

namespace kiln {

int fullscreen = 0;
int loop_music = 0;
int antialias = 0;
int display_mode_index = -1;
// Until the launcher has run, the screen is taken to be 16:9, which needs no letterbox.
float screen_aspect = 16.0f / 9.0f;
float letterbox_scale = 1.0f;

namespace {

// The aspect list: each choice's text, its shape, and the messages for failing to add it
// and to store its number (the item data, its place in this table).
struct AspectChoice {
  const char* text;
  double aspect;
  const char* add_error;
  const char* data_error;
};
const AspectChoice ASPECT_CHOICES[] = {
    {"4:3", 4.0 / 3.0, "Error 7989", "Error 7619"},
    {"16:10", 16.0 / 10.0, "Error 8661", "Error 6561"},
    {"16:9", 16.0 / 9.0, "Error 8491", "Error 9914"},
};
const int ASPECT_COUNT = sizeof ASPECT_CHOICES / sizeof ASPECT_CHOICES[0];

// Whether a mode is listed: a size within the show's range (any size under the override,
// or the video size a capture asks for), at 32 bits per pixel or more.
bool mode_fits(const DEVMODEA& mode, bool any_size, int video_width, int video_height) {
  int width = static_cast<int>(mode.dmPelsWidth), height = static_cast<int>(mode.dmPelsHeight);
  bool size_fits = width >= LAUNCHER_LEAST_WIDTH && width <= LAUNCHER_MOST_WIDTH &&
                   height >= LAUNCHER_LEAST_HEIGHT && height <= LAUNCHER_MOST_HEIGHT;
  bool video_size = width == video_width && height == video_height;
  return (size_fits || any_size || video_size) &&
         static_cast<int>(mode.dmBitsPerPel) >= LAUNCHER_LEAST_BITS;
}

// A mode as the list would show it, without the display's name.
std::string mode_text(const DEVMODEA& mode) {
  char text[96];
  std::snprintf(text, sizeof text, "%d x %d, %d bpp %d Hz", static_cast<int>(mode.dmPelsWidth),
                static_cast<int>(mode.dmPelsHeight), static_cast<int>(mode.dmBitsPerPel),
                static_cast<int>(mode.dmDisplayFrequency));
  return text;
}

// Whether KILN_VIDEO_SIZE may name the mode's size.
bool video_size_allowed(const DEVMODEA& mode) {
  long width = mode.dmPelsWidth, height = mode.dmPelsHeight;
  return width >= LEAST_VIDEO_SIDE && height >= LEAST_VIDEO_SIDE && width <= MOST_VIDEO_SIDE &&
         height <= MOST_VIDEO_SIDE && width * height <= MOST_VIDEO_PIXELS;
}

BOOL init_launcher(HWND dialog) {
  CheckDlgButton(dialog, LAUNCHER_FULLSCREEN, BST_CHECKED);
  bool any_size = std::getenv("FUCK_KILN") != nullptr;
  int video_width = 0, video_height = 0;
  if (requested_video_size(&video_width, &video_height) < 0)
    fatal_errorf("KILN_VIDEO_SIZE must be WIDTHxHEIGHT, such as 1920x1080, with sides from %d "
                 "to %d pixels and at most %ld pixels in all (8192x4320), not \"%s\"",
                 LEAST_VIDEO_SIDE, MOST_VIDEO_SIDE, MOST_VIDEO_PIXELS,
                 std::getenv("KILN_VIDEO_SIZE"));

  HWND modes = GetDlgItem(dialog, LAUNCHER_MODE_LIST);
  if (!modes) fatal_error("Error 7251");
  int listed = 0;
  std::vector<DEVMODEA> unlisted;  // for the advice when nothing is listed
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  for (DWORD number = 0; EnumDisplaySettingsA(nullptr, number, &mode); number++) {
    if (!mode_fits(mode, any_size, video_width, video_height)) {
      unlisted.push_back(mode);
      continue;
    }
    char text[128];
    std::snprintf(text, sizeof text, "%s: %d x %d, %d bpp %d Hz", mode.dmDeviceName,
                  static_cast<int>(mode.dmPelsWidth), static_cast<int>(mode.dmPelsHeight),
                  static_cast<int>(mode.dmBitsPerPel), static_cast<int>(mode.dmDisplayFrequency));
    LRESULT index = SendMessageA(modes, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (index == LB_ERR) fatal_error("Error 5127");
    if (SendMessageA(modes, LB_SETITEMDATA, static_cast<WPARAM>(index), number) == LB_ERR)
      fatal_error("Error 1189");
    if (listed == 0 && SendMessageA(modes, LB_SETCURSEL, 0, 0) == LB_ERR)
      fatal_error("Error 8812");
    listed++;
  }
  if (listed == 0)
    fatal_errorf("Could not find any suitable display modes\n%s",
                 no_suitable_mode_advice(unlisted).c_str());

  HWND aspects = GetDlgItem(dialog, LAUNCHER_ASPECT_LIST);
  if (!aspects) fatal_error("Error 6109");
  for (int i = 0; i < ASPECT_COUNT; i++) {
    const AspectChoice& choice = ASPECT_CHOICES[i];
    LRESULT index = SendMessageA(aspects, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choice.text));
    if (index == LB_ERR) fatal_error(choice.add_error);
    if (SendMessageA(aspects, LB_SETITEMDATA, static_cast<WPARAM>(index), i) == LB_ERR)
      fatal_error(choice.data_error);
    // The first choice, 4:3, starts selected.
    if (i == 0 && SendMessageA(aspects, LB_SETCURSEL, static_cast<WPARAM>(index), 0) == LB_ERR)
      fatal_error("Error 1231");
  }
  return TRUE;
}

// The picture across the top, at (2, 2) in pixels whatever the dialog's font.
void paint_launcher(HWND dialog) {
  PAINTSTRUCT paint;
  HDC screen = BeginPaint(dialog, &paint);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP picture = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(LAUNCHER_PICTURE));
  if (!picture) fatal_error("Error 1299");
  HGDIOBJ previous = SelectObject(memory, picture);
  BITMAP size{};
  if (!GetObjectA(picture, sizeof size, &size)) fatal_error("Error 8162");
  if (!BitBlt(screen, 2, 2, size.bmWidth, size.bmHeight, memory, 0, 0, SRCCOPY))
    fatal_error("Error 1712");
  SelectObject(memory, previous);
  DeleteDC(memory);
  // The picture is loaded afresh for every paint, and the dialog is painted often (every
  // focus change and hover), so each copy is freed once painted.
  DeleteObject(picture);
  EndPaint(dialog, &paint);
}

// Run: the settings from the dialog's controls, then the dialog ends with IDOK.
void run_pressed(HWND dialog) {
  fullscreen = IsDlgButtonChecked(dialog, LAUNCHER_FULLSCREEN) ? 1 : 0;
  loop_music = IsDlgButtonChecked(dialog, LAUNCHER_LOOP) ? 1 : 0;
  antialias = IsDlgButtonChecked(dialog, LAUNCHER_ANTIALIAS) ? 1 : 0;

  HWND modes = GetDlgItem(dialog, LAUNCHER_MODE_LIST);
  if (!modes) fatal_error("Error 9456");
  LRESULT selected = SendMessageA(modes, LB_GETCURSEL, 0, 0);
  if (selected == LB_ERR) fatal_error("Error 7678");
  LRESULT data = SendMessageA(modes, LB_GETITEMDATA, static_cast<WPARAM>(selected), 0);
  if (data == LB_ERR) fatal_error("Error 3256");
  display_mode_index = static_cast<int>(data);

  HWND aspects = GetDlgItem(dialog, LAUNCHER_ASPECT_LIST);
  if (!aspects) fatal_error("Error 4589");
  selected = SendMessageA(aspects, LB_GETCURSEL, 0, 0);
  if (selected == LB_ERR) fatal_error("Error 9822");
  data = SendMessageA(aspects, LB_GETITEMDATA, static_cast<WPARAM>(selected), 0);
  // After a failure under the override, the previous aspect is kept.
  if (data == LB_ERR)
    fatal_error("Error 6123");
  else if (data < 0 || data >= ASPECT_COUNT)
    fatal_error("Error 9218");
  else
    screen_aspect = static_cast<float>(ASPECT_CHOICES[data].aspect);
  letterbox_scale = static_cast<float>(screen_aspect / (16.0 / 9.0));

  EndDialog(dialog, IDOK);
}

}  // namespace

std::string no_suitable_mode_advice(const std::vector<DEVMODEA>& modes) {
  if (modes.empty()) return "The display offers no modes at all.";
  // A display may offer dozens; the first few say enough.
  const std::size_t SHOWN = 8;
  std::string text = std::string("The display \"") + modes[0].dmDeviceName + "\" has " +
                     (modes.size() == 1 ? "one mode: " : std::to_string(modes.size()) + " modes: ");
  bool deep_enough = false;
  std::string video_size;  // the first size KILN_VIDEO_SIZE could name
  for (std::size_t i = 0; i < modes.size(); i++) {
    if (i < SHOWN) text += (i == 0 ? "" : "; ") + mode_text(modes[i]);
    if (static_cast<int>(modes[i].dmBitsPerPel) < LAUNCHER_LEAST_BITS) continue;
    deep_enough = true;
    if (video_size.empty() && video_size_allowed(modes[i]))
      video_size =
          std::to_string(modes[i].dmPelsWidth) + "x" + std::to_string(modes[i].dmPelsHeight);
  }
  if (modes.size() > SHOWN) {
    // One format string: a short literal joined on would be built by instructions in
    // pieces, which the Debian package's spelling check reads as misspelt words.
    char rest[48];
    std::snprintf(rest, sizeof rest, " and %zu more", modes.size() - SHOWN);
    text += rest;
  }
  char range[192];
  std::snprintf(range, sizeof range,
                ". The launcher lists widths of %d to %d and heights of %d to %d pixels at %d "
                "bits per pixel or more, windowed too (the window takes the mode's size). ",
                LAUNCHER_LEAST_WIDTH, LAUNCHER_MOST_WIDTH, LAUNCHER_LEAST_HEIGHT,
                LAUNCHER_MOST_HEIGHT, LAUNCHER_LEAST_BITS);
  text += range;
  if (!deep_enough)
    return text +
           "No setting lists a mode of fewer bits: give the display one of 32 bits per "
           "pixel (depth 24 on an X server).";
  text += "FUCK_KILN=1 lists modes of every size, ";
  if (!video_size.empty()) text += "KILN_VIDEO_SIZE=" + video_size + " lists that size, ";
  return text + "or give the display a mode in that range.";
}

BOOL launcher_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return init_launcher(dialog);
    case WM_PAINT:
      paint_launcher(dialog);
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(wparam) == LAUNCHER_RUN) {
        run_pressed(dialog);
      } else if (LOWORD(wparam) == LAUNCHER_EXIT) {
        EndDialog(dialog, 0);
      }
      // Anything else, IDCANCEL from Esc included, is taken and ignored: the dialog is
      // left through Run or Exit only.
      return TRUE;
    case WM_DESTROY:
      EndDialog(dialog, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace kiln
