// Win32 stand-in on SDL2: window classes and windows, the message queue, display-mode
// switching, the cursor, device contexts and pixel formats.
//
// Window records are never freed: a destroyed window keeps its record, marked dead, so a
// handle that outlives its window (the shell clears its handles only at shutdown) is
// refused by every call instead of pointing at freed memory. The program makes two
// windows in a run, so the records cost nothing worth reclaiming.
//
// SDL ties a mode switch to a full-screen window, so ChangeDisplaySettingsA keeps the mode
// asked for and puts every popup window into it; SDL gives the desktop mode back when the
// last such window closes or leaves full screen. A virtual display (the off-screen driver)
// is switched by making the asked-for mode its current one. On X11 a display watcher
// (display_watcher.h) starts before the first switch, to give the desktop its mode back
// should the process die without doing so.
//
// A Wayland compositor keeps the output's mode for itself, whether the windows reach it
// through SDL's Wayland driver or through Xwayland: a client's switch is at best emulated
// by stretching its window over the output, or ignored while the window gets the whole
// output anyway. There the switch is not made at all: the popups become borderless
// windows over the whole desktop, the show goes on drawing at the mode's size, and the
// shell scales its picture to the window (GetClientRect tells it the window's real size).
// No watcher is needed, since the desktop's mode never changes; one line says so.
#include "platform/win32_window.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display_watcher.h"
#include "platform/win32_display.h"

namespace kiln {

struct DeviceContextRecord {
  WindowRecord* window;
};

struct WindowRecord {
  char class_name[64];
  char title[256];
  WNDPROC procedure;
  DWORD style;
  int x, y, width, height;  // the outer rectangle, frame included
  bool visible;
  bool alive;
  bool destroying;           // between WM_DESTROY and the end of DestroyWindow
  SDL_Window* sdl;           // made by SetPixelFormat
  int pixel_format;          // 0 until SetPixelFormat
  DeviceContextRecord dc;    // the window's one device context
};

struct ModuleRecord {};
struct IconRecord {};
struct CursorRecord {};
struct GdiObjectRecord {};

namespace {

constexpr int MAX_WINDOW_CLASSES = 16;
constexpr int MAX_PIXEL_FORMATS = 16;

struct WindowClass {
  bool registered;
  char name[64];
  WNDCLASSA record;
};
WindowClass window_classes[MAX_WINDOW_CLASSES];

// Every window made, alive or not (see the banner). The list itself is never destroyed,
// so the records stay reachable after exit has run the destructors of the statics.
std::vector<WindowRecord*>& windows = *new std::vector<WindowRecord*>;

PixelFormat pixel_formats[MAX_PIXEL_FORMATS];
int pixel_format_count = 0;

// The mode ChangeDisplaySettingsA switched a real display to, if any; scaled when the
// display is a Wayland compositor's output, which keeps its own mode.
struct {
  bool active;
  bool scaled;
  SDL_DisplayMode mode;
} forced_mode;

// A WM_QUIT asked for and not yet handed out.
struct {
  bool posted;
  int exit_code;
} quit_message;

int cursor_count = 0;

ModuleRecord program_module;
IconRecord winlogo_icon;
CursorRecord arrow_cursor;
GdiObjectRecord black_brush;

bool video_ready() {
  if (!init_sdl_video()) return false;
  // A closed window reaches the shell as WM_CLOSE; SDL's own quit event is left to the
  // termination signals it stands for.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  return true;
}

WindowClass* find_class(LPCSTR name) {
  if (!name) return nullptr;
  for (WindowClass& entry : window_classes)
    if (entry.registered && std::strcmp(entry.name, name) == 0) return &entry;
  return nullptr;
}

bool is_live(HWND window) {
  if (!window) return false;
  for (WindowRecord* record : windows)
    if (record == window) return record->alive;
  return false;
}

WindowRecord* live_window_of(HDC dc) {
  if (!dc) return nullptr;
  for (WindowRecord* record : windows)
    if (&record->dc == dc) return record->alive ? record : nullptr;
  return nullptr;
}

WindowRecord* window_by_sdl_id(Uint32 id) {
  for (WindowRecord* record : windows)
    if (record->alive && record->sdl && SDL_GetWindowID(record->sdl) == id) return record;
  return nullptr;
}

bool has_caption(const WindowRecord* window) {
  return (window->style & WS_CAPTION) == WS_CAPTION;
}

bool is_popup(const WindowRecord* window) { return (window->style & WS_POPUP) != 0; }

void client_size(const WindowRecord* window, int* width, int* height) {
  *width = window->width - (has_caption(window) ? CAPTION_FRAME_WIDTH : 0);
  *height = window->height - (has_caption(window) ? CAPTION_FRAME_HEIGHT : 0);
}

// SDL reads its GL attributes when it makes a window, and they persist between windows, so
// every one of them is set each time.
void apply_gl_attributes(const PixelFormat& format) {
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, format.red_bits);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, format.green_bits);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, format.blue_bits);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, format.alpha_bits);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, format.depth_bits);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, format.stencil_bits);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, format.double_buffer);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, format.sample_buffers);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, format.sample_buffers ? format.samples : 0);
}

bool enter_full_screen(SDL_Window* sdl) {
  if (forced_mode.scaled) return SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
  return SDL_SetWindowDisplayMode(sdl, &forced_mode.mode) == 0 &&
         SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN) == 0;
}

// A full-screen window destroyed while the forced mode holds, kept until another
// window has taken the mode over or the mode is given back: SDL gives the desktop its mode
// back as soon as its last full-screen window goes, so destroying the start-up's first
// window at once would switch the display back and forth before the final window appears.
SDL_Window* parked_window = nullptr;

void release_parked_window() {
  if (parked_window) SDL_DestroyWindow(parked_window);
  parked_window = nullptr;
}

void close_sdl_window(SDL_Window* sdl) {
  if (forced_mode.active && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN)) {
    release_parked_window();
    parked_window = sdl;
    // Under the window that comes next, which will most likely have the same title: two
    // windows of one name make a window manager number the newer one ("KILN <2>").
    std::string title = SDL_GetWindowTitle(sdl);
    SDL_SetWindowTitle(sdl, (title + " (closing)").c_str());
  } else {
    SDL_DestroyWindow(sdl);
  }
}

// Shows a window's SDL window; a popup that goes full screen takes the mode over from a
// parked window.
void show_sdl_window(WindowRecord* window) {
  SDL_ShowWindow(window->sdl);
  if (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_FULLSCREEN) release_parked_window();
}

bool x11_video_driver() {
  const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
  return driver && std::strcmp(driver, "x11") == 0;
}

// Whether the windows go to a Wayland compositor: through SDL's Wayland driver, or through
// Xwayland, whose outputs are the only ones named XWAYLAND0, XWAYLAND1, ... (SDL names a
// display after its output).
bool wayland_session() {
  const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
  if (!driver) return false;
  if (std::strcmp(driver, "wayland") == 0) return true;
  const char* display = SDL_GetDisplayName(0);
  return std::strcmp(driver, "x11") == 0 && display &&
         std::strncmp(display, "XWAYLAND", std::strlen("XWAYLAND")) == 0;
}

// Says once, on the first full-screen run on a compositor, what full screen does there.
void report_scaled_full_screen(const SDL_DisplayMode& mode) {
  static bool reported = false;
  if (reported) return;
  reported = true;
  std::fprintf(stderr,
               "KILN: full screen on Wayland is scaled, not switched: the output keeps its "
               "mode, and the show, drawn at %d x %d, fills it in its shape\n",
               mode.w, mode.h);
  std::fflush(stderr);
}

bool make_sdl_window(WindowRecord* window, const PixelFormat& format) {
  apply_gl_attributes(format);
  int width, height;
  client_size(window, &width, &height);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  int x = window->x, y = window->y;
  if (has_caption(window)) {
    x += CAPTION_FRAME_LEFT;
    y += CAPTION_FRAME_TOP;
    // The client area goes where the platform's frame would put it, but no further than
    // keeps it on the display: where no window manager frames and places the window (a
    // bare X server), a window as large as the screen would lose its right and bottom
    // edges by the frame's size.
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
      x = std::max(usable.x, std::min(x, usable.x + usable.w - width));
      y = std::max(usable.y, std::min(y, usable.y + usable.h - height));
    }
  } else {
    // On a HiDPI output a full-screen window's drawable gets the output's real pixels,
    // more of them than the window has points, and the shell scales the picture onto them
    // rather than into the points for the compositor to enlarge. A window with a caption
    // stays a window of the mode's size in points, drawn as on any output: more pixels
    // would only be the same picture enlarged by the show instead of by the compositor.
    flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALLOW_HIGHDPI;
  }
  window->sdl = SDL_CreateWindow(window->title, x, y, width, height, flags);
  if (!window->sdl) return false;
  // SDL gives its windows the cursor's visibility only as the pointer enters one, which it
  // learns when its events are next read: a window made after ShowCursor(FALSE) would show
  // the cursor until then, all through the loading screen. It is given it at once.
  SDL_SetCursor(nullptr);
  if (is_popup(window) && forced_mode.active && !enter_full_screen(window->sdl)) {
    SDL_DestroyWindow(window->sdl);
    window->sdl = nullptr;
    return false;
  }
  if (window->visible) show_sdl_window(window);
  return true;
}

WPARAM virtual_key(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
  switch (key) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN: return VK_RETURN;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    default: return 0;
  }
}

// The message an SDL event stands for; false for events that give none.
bool translate_event(const SDL_Event& event, MSG* message) {
  *message = MSG{};
  message->time = event.common.timestamp;
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      WindowRecord* window = window_by_sdl_id(event.key.windowID);
      WPARAM key = virtual_key(event.key.keysym.sym);
      if (!window || !key) return false;
      bool up = event.type == SDL_KEYUP;
      // Repeat count 1, scan code, previous key state, transition state.
      DWORD bits = 1u | (static_cast<DWORD>(event.key.keysym.scancode & 0xFF) << 16);
      if (up || event.key.repeat) bits |= 1u << 30;
      if (up) bits |= 1u << 31;
      message->hwnd = window;
      message->message = up ? WM_KEYUP : WM_KEYDOWN;
      message->wParam = key;
      message->lParam = static_cast<LPARAM>(bits);
      return true;
    }
    case SDL_MOUSEMOTION: {
      WindowRecord* window = window_by_sdl_id(event.motion.windowID);
      if (!window) return false;
      WPARAM buttons = 0;
      if (event.motion.state & SDL_BUTTON_LMASK) buttons |= MK_LBUTTON;
      if (event.motion.state & SDL_BUTTON_RMASK) buttons |= MK_RBUTTON;
      if (event.motion.state & SDL_BUTTON_MMASK) buttons |= MK_MBUTTON;
      message->hwnd = window;
      message->message = WM_MOUSEMOVE;
      message->wParam = buttons;
      message->lParam =
          static_cast<LPARAM>(((event.motion.y & 0xFFFF) << 16) | (event.motion.x & 0xFFFF));
      message->pt = {event.motion.x, event.motion.y};
      return true;
    }
    case SDL_WINDOWEVENT: {
      if (event.window.event != SDL_WINDOWEVENT_CLOSE) return false;
      WindowRecord* window = window_by_sdl_id(event.window.windowID);
      if (!window) return false;
      message->hwnd = window;
      message->message = WM_CLOSE;
      return true;
    }
    case SDL_QUIT:
      PostQuitMessage(0);
      return false;
    default:
      return false;
  }
}

// The index of the enumerated mode that matches mode in the fields it names; -1 if none.
int matching_mode(const DEVMODEA& mode) {
  DEVMODEA candidate{};
  candidate.dmSize = sizeof candidate;
  for (DWORD index = 0; EnumDisplaySettingsA(nullptr, index, &candidate); index++) {
    if ((mode.dmFields & DM_PELSWIDTH) && candidate.dmPelsWidth != mode.dmPelsWidth) continue;
    if ((mode.dmFields & DM_PELSHEIGHT) && candidate.dmPelsHeight != mode.dmPelsHeight) continue;
    if ((mode.dmFields & DM_BITSPERPEL) && candidate.dmBitsPerPel != mode.dmBitsPerPel) continue;
    if ((mode.dmFields & DM_DISPLAYFREQUENCY) &&
        candidate.dmDisplayFrequency != mode.dmDisplayFrequency)
      continue;
    return static_cast<int>(index);
  }
  return -1;
}

}  // namespace

ATOM RegisterClassA(const WNDCLASSA* window_class) {
  if (!window_class || !window_class->lpszClassName || !window_class->lpfnWndProc) return 0;
  if (!video_ready()) return 0;
  if (find_class(window_class->lpszClassName)) return 0;
  if (std::strlen(window_class->lpszClassName) >= sizeof window_classes[0].name) return 0;
  for (int i = 0; i < MAX_WINDOW_CLASSES; i++) {
    WindowClass& entry = window_classes[i];
    if (entry.registered) continue;
    entry.registered = true;
    std::snprintf(entry.name, sizeof entry.name, "%s", window_class->lpszClassName);
    entry.record = *window_class;
    entry.record.lpszClassName = entry.name;
    return static_cast<ATOM>(0xC000 + i);
  }
  return 0;
}

BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE) {
  WindowClass* entry = find_class(class_name);
  if (!entry) return FALSE;
  for (WindowRecord* record : windows)
    if (record->alive && std::strcmp(record->class_name, entry->name) == 0) return FALSE;
  entry->registered = false;
  return TRUE;
}

HWND CreateWindowExA(DWORD, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
  const WindowClass* entry = find_class(class_name);
  if (!entry) return nullptr;
  auto* window = new WindowRecord{};
  std::snprintf(window->class_name, sizeof window->class_name, "%s", entry->name);
  std::snprintf(window->title, sizeof window->title, "%s", title ? title : "");
  window->procedure = entry->record.lpfnWndProc;
  window->style = style;
  window->x = x;
  window->y = y;
  window->width = width;
  window->height = height;
  window->visible = (style & WS_VISIBLE) != 0;
  window->dc.window = window;
  int client_width, client_height;
  client_size(window, &client_width, &client_height);
  if (client_width <= 0 || client_height <= 0) {
    delete window;
    return nullptr;
  }
  window->alive = true;
  windows.push_back(window);
  return window;
}

BOOL ShowWindow(HWND window, int command) {
  if (!is_live(window)) return FALSE;
  BOOL was_visible = window->visible ? TRUE : FALSE;
  window->visible = command != SW_HIDE;
  if (window->sdl) {
    if (window->visible)
      show_sdl_window(window);
    else
      SDL_HideWindow(window->sdl);
  }
  return was_visible;
}

BOOL UpdateWindow(HWND window) { return is_live(window) ? TRUE : FALSE; }

BOOL DestroyWindow(HWND window) {
  if (!is_live(window) || window->destroying) return FALSE;
  window->destroying = true;
  window->procedure(window, WM_DESTROY, 0, 0);
  if (window->sdl) close_sdl_window(window->sdl);
  window->sdl = nullptr;
  window->alive = false;
  return TRUE;
}

BOOL IsWindow(HWND window) { return is_live(window) ? TRUE : FALSE; }

BOOL GetClientRect(HWND window, RECT* rect) {
  if (!is_live(window) || !rect) return FALSE;
  int width, height;
  if (window->sdl)
    SDL_GL_GetDrawableSize(window->sdl, &width, &height);
  else
    client_size(window, &width, &height);
  *rect = RECT{0, 0, width, height};
  return TRUE;
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  return !instance && name == IDI_WINLOGO ? &winlogo_icon : nullptr;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  return !instance && name == IDC_ARROW ? &arrow_cursor : nullptr;
}

HGDIOBJ GetStockObject(int object) { return object == BLACK_BRUSH ? &black_brush : nullptr; }

HINSTANCE GetModuleHandleA(LPCSTR module_name) {
  return module_name ? nullptr : &program_module;
}

BOOL PeekMessageA(MSG* message, HWND window, UINT filter_min, UINT filter_max, UINT remove) {
  if (!message || window || filter_min || filter_max || remove != PM_REMOVE) return FALSE;
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    SDL_Event event;
    while (SDL_PollEvent(&event))
      if (translate_event(event, message)) return TRUE;
  }
  if (quit_message.posted) {
    quit_message.posted = false;
    *message = MSG{};
    message->message = WM_QUIT;
    message->wParam = static_cast<WPARAM>(quit_message.exit_code);
    return TRUE;
  }
  return FALSE;
}

bool quit_message_waiting() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    // Pumping is what turns a caught signal into SDL's quit event; only that is taken, so
    // whatever else SDL holds stays queued for PeekMessageA.
    SDL_PumpEvents();
    SDL_Event event;
    if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT) > 0) PostQuitMessage(0);
  }
  return quit_message.posted;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* message) {
  if (!message || !is_live(message->hwnd)) return 0;
  return message->hwnd->procedure(message->hwnd, message->message, message->wParam,
                                  message->lParam);
}

void PostQuitMessage(int exit_code) {
  quit_message.posted = true;
  quit_message.exit_code = exit_code;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow(window);
  return 0;
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
  if (!video_ready()) return DISP_CHANGE_FAILED;
  if (!mode) {
    forced_mode.active = false;
    forced_mode.scaled = false;
    if (virtual_display_in_use()) return switch_virtual_display(-1) ? DISP_CHANGE_SUCCESSFUL
                                                                    : DISP_CHANGE_FAILED;
    release_parked_window();
    LONG result = DISP_CHANGE_SUCCESSFUL;
    for (WindowRecord* record : windows)
      if (record->alive && record->sdl &&
          (SDL_GetWindowFlags(record->sdl) & SDL_WINDOW_FULLSCREEN) &&
          SDL_SetWindowFullscreen(record->sdl, 0) != 0)
        result = DISP_CHANGE_FAILED;
    // The watcher stays when the mode could not be given back: it tries again as the
    // process ends.
    if (result == DISP_CHANGE_SUCCESSFUL) end_display_watcher();
    return result;
  }
  if (flags != CDS_FULLSCREEN) return DISP_CHANGE_BADFLAGS;
  int index = matching_mode(*mode);
  if (index < 0) return DISP_CHANGE_BADMODE;
  if (virtual_display_in_use())
    return switch_virtual_display(index) ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED;
  SDL_DisplayMode sdl_mode;
  if (SDL_GetDisplayMode(0, index, &sdl_mode) != 0) return DISP_CHANGE_FAILED;
  forced_mode.scaled = wayland_session();
  if (forced_mode.scaled)
    report_scaled_full_screen(sdl_mode);
  else if (x11_video_driver())
    start_display_watcher();  // before the desktop's mode is first left, it notes it
  forced_mode.active = true;
  forced_mode.mode = sdl_mode;
  for (WindowRecord* record : windows)
    if (record->alive && record->sdl && is_popup(record) && !enter_full_screen(record->sdl))
      return DISP_CHANGE_FAILED;
  return DISP_CHANGE_SUCCESSFUL;
}

int ShowCursor(BOOL show) {
  cursor_count += show ? 1 : -1;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(cursor_count >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return cursor_count;
}

HDC GetDC(HWND window) { return is_live(window) ? &window->dc : nullptr; }

int ReleaseDC(HWND window, HDC dc) { return is_live(window) && dc == &window->dc ? 1 : 0; }

HWND WindowFromDC(HDC dc) { return live_window_of(dc); }

int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor) {
  if (!live_window_of(dc) || !descriptor) return 0;
  int channel_bits = descriptor->cColorBits >= 24 ? 8 : 5;
  PixelFormat format{};
  format.red_bits = format.green_bits = format.blue_bits = channel_bits;
  format.alpha_bits = descriptor->cAlphaBits;
  format.depth_bits = descriptor->cDepthBits;
  format.stencil_bits = descriptor->cStencilBits;
  format.double_buffer = (descriptor->dwFlags & PFD_DOUBLEBUFFER) ? 1 : 0;
  return register_pixel_format(format);
}

BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR*) {
  WindowRecord* window = live_window_of(dc);
  const PixelFormat* attributes = pixel_format(format);
  if (!window || !attributes || window->pixel_format) return FALSE;
  if (!make_sdl_window(window, *attributes)) return FALSE;
  window->pixel_format = format;
  return TRUE;
}

BOOL SwapBuffers(HDC dc) {
  WindowRecord* window = live_window_of(dc);
  if (!window || !window->sdl) return FALSE;
  SDL_GL_SwapWindow(window->sdl);
  // The off-screen driver presents nothing, so nothing would ever wait for a frame to be
  // drawn: a driver that defers its drawing (llvmpipe) would queue frame after frame, in
  // memory, without end. Waiting for the frame here does what presenting it does.
  if (offscreen_video_driver()) glFinish();
  return TRUE;
}

void Sleep(DWORD milliseconds) { SDL_Delay(milliseconds); }

BOOL SetCurrentDirectoryA(LPCSTR path) { return path && chdir(path) == 0; }

int register_pixel_format(const PixelFormat& format) {
  for (int i = 0; i < pixel_format_count; i++)
    if (std::memcmp(&pixel_formats[i], &format, sizeof format) == 0) return i + 1;
  if (pixel_format_count == MAX_PIXEL_FORMATS) return 0;
  pixel_formats[pixel_format_count++] = format;
  return pixel_format_count;
}

const PixelFormat* pixel_format(int format) {
  return format >= 1 && format <= pixel_format_count ? &pixel_formats[format - 1] : nullptr;
}

bool pixel_format_available(const PixelFormat& format) {
  if (!video_ready()) return false;
  apply_gl_attributes(format);
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!probe) return false;
  SDL_DestroyWindow(probe);
  return true;
}

SDL_Window* sdl_window_of(HWND window) { return is_live(window) ? window->sdl : nullptr; }

SDL_Window* sdl_window_of(HDC dc) {
  WindowRecord* window = live_window_of(dc);
  return window ? window->sdl : nullptr;
}

}  // namespace kiln
