// The show's display mode, window and GL context, on the Win32 and WGL stand-ins.
//
// Both windows are made the same way: full screen as a popup of the mode's size at (0, 0),
// windowed with a caption at the given position and a fixed frame allowance of 6 by 25
// pixels on top of the mode's size, so that the client area, and with it the frame
// buffer, is the mode's size. The allowance is not measured: the platform's frame is that
// size.
#include "shell/gl_window.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>

#include "gfx/extensions.h"
#include "shell/entry.h"
#include "shell/errors.h"
#include "shell/launcher.h"

namespace kiln {

int screen_width = 0;
int screen_height = 0;

HWND first_window = nullptr;
HDC first_dc = nullptr;
HGLRC first_context = nullptr;
HWND gl_window = nullptr;
HDC gl_dc = nullptr;
HGLRC gl_context = nullptr;

namespace {

constexpr int WINDOWED_WIDTH_ALLOWANCE = 6;
constexpr int WINDOWED_HEIGHT_ALLOWANCE = 25;
static_assert(WINDOWED_WIDTH_ALLOWANCE == CAPTION_FRAME_WIDTH &&
                  WINDOWED_HEIGHT_ALLOWANCE == CAPTION_FRAME_HEIGHT,
              "the windowed allowance must be exactly the platform's frame");

WNDCLASSA first_class;
WNDCLASSA final_class;
PIXELFORMATDESCRIPTOR first_pixel_format;
PIXELFORMATDESCRIPTOR final_pixel_format;

// The attribute lists of the final window's pixel format, with and without multisampling.
constexpr int ATTRIBUTE_LIST_LENGTH = 22;

void fill_attributes(int* list, int depth_bits, int multisample) {
  const int common[] = {
      WGL_DRAW_TO_WINDOW_ARB, 1,
      WGL_SUPPORT_OPENGL_ARB, 1,
      WGL_ACCELERATION_ARB,   WGL_FULL_ACCELERATION_ARB,
      WGL_COLOR_BITS_ARB,     24,
      WGL_ALPHA_BITS_ARB,     8,
      WGL_DEPTH_BITS_ARB,     depth_bits,
      WGL_STENCIL_BITS_ARB,   0,
      WGL_DOUBLE_BUFFER_ARB,  1,
  };
  int n = 0;
  for (int value : common) list[n++] = value;
  if (multisample) {
    list[n++] = WGL_SAMPLE_BUFFERS_ARB;
    list[n++] = 1;
    list[n++] = WGL_SAMPLES_ARB;
    list[n++] = 4;
  }
  list[n++] = 0;
  list[n++] = 0;
}

void fill_pixel_format(PIXELFORMATDESCRIPTOR* descriptor, int color_bits, int depth_bits) {
  *descriptor = PIXELFORMATDESCRIPTOR{};
  descriptor->nSize = sizeof(PIXELFORMATDESCRIPTOR);
  descriptor->nVersion = 1;
  descriptor->dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  descriptor->iPixelType = PFD_TYPE_RGBA;
  descriptor->cColorBits = static_cast<BYTE>(color_bits);
  descriptor->cDepthBits = static_cast<BYTE>(depth_bits);
  descriptor->iLayerType = PFD_MAIN_PLANE;
}

// A window of class_name for a mode of width x height, full screen or windowed.
HWND open_window(WNDCLASSA* window_class, LPCSTR class_name, const char* title, int full_screen,
                 int x, int y, int width, int height, WNDPROC procedure) {
  HBRUSH background = GetStockObject(BLACK_BRUSH);
  HCURSOR cursor = LoadCursorA(nullptr, IDC_ARROW);
  HICON icon = LoadIconA(nullptr, IDI_WINLOGO);
  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (full_screen)
    return create_app_window(window_class, class_name, title, nullptr, 0, 0, 0, background,
                             cursor, icon, WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                             nullptr, instance, procedure, nullptr);
  return create_app_window(window_class, class_name, title, nullptr, 0, 0,
                           CS_HREDRAW | CS_VREDRAW, background, cursor, icon,
                           WS_VISIBLE | WS_CAPTION | WS_SYSMENU, x, y,
                           width + WINDOWED_WIDTH_ALLOWANCE, height + WINDOWED_HEIGHT_ALLOWANCE,
                           nullptr, nullptr, instance, procedure, nullptr);
}

const char* display_change_name(LONG result) {
  switch (result) {
    case DISP_CHANGE_RESTART: return "DISP_CHANGE_RESTART";
    case DISP_CHANGE_BADFLAGS: return "DISP_CHANGE_BADFLAGS";
    case DISP_CHANGE_FAILED: return "DISP_CHANGE_FAILED";
    case DISP_CHANGE_BADMODE: return "DISP_CHANGE_BADMODE";
    case DISP_CHANGE_NOTUPDATED: return "DISP_CHANGE_NOTUPDATED";
    case DISP_CHANGE_BADPARAM: return "DISP_CHANGE_BADPARAM";
    case DISP_CHANGE_BADDUALVIEW: return "DISP_CHANGE_BADDUALVIEW";
    default: {
      static char unknown[32];
      std::snprintf(unknown, sizeof unknown, "unknown result %ld", static_cast<long>(result));
      return unknown;
    }
  }
}

}  // namespace

HWND create_app_window(WNDCLASSA* window_class, LPCSTR class_name, LPCSTR title,
                       LPCSTR menu_name, int class_extra, int window_extra, UINT class_style,
                       HBRUSH background, HCURSOR cursor, HICON icon, DWORD style, int x, int y,
                       int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                       WNDPROC procedure, LPVOID param) {
  window_class->style = class_style;
  window_class->lpfnWndProc = procedure;
  window_class->cbClsExtra = class_extra;
  window_class->cbWndExtra = window_extra;
  window_class->hInstance = instance;
  window_class->hIcon = icon;
  window_class->hCursor = cursor;
  window_class->hbrBackground = background;
  window_class->lpszMenuName = menu_name;
  window_class->lpszClassName = class_name;
  HWND window = nullptr;
  if (RegisterClassA(window_class))
    window = CreateWindowExA(0, class_name, title, style, x, y, width, height, parent, menu,
                             instance, param);
  if (!window) warning_box("RegisterClass failed");
  return window;
}

HWND create_gl_window(int full_screen, int depth_bits, const char* title, int x, int y,
                      WNDPROC procedure) {
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  if (!EnumDisplaySettingsA(nullptr, static_cast<DWORD>(display_mode_index), &mode))
    return nullptr;
  screen_width = static_cast<int>(mode.dmPelsWidth);
  screen_height = static_cast<int>(mode.dmPelsHeight);
  int color_bits = static_cast<int>(mode.dmBitsPerPel);

  first_window = open_window(&first_class, "KILN", title, full_screen, x, y, screen_width,
                             screen_height, procedure);
  if (!first_window) return nullptr;
  if (full_screen) {
    // Switched exactly as enumerated: size, depth and refresh rate.
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) return nullptr;
  }
  ShowCursor(full_screen ? FALSE : TRUE);
  ShowWindow(first_window, SW_SHOWNORMAL);
  UpdateWindow(first_window);

  fill_pixel_format(&first_pixel_format, color_bits, depth_bits);
  first_dc = GetDC(first_window);
  if (!first_dc) return nullptr;
  int format = ChoosePixelFormat(first_dc, &first_pixel_format);
  if (!format || !SetPixelFormat(first_dc, format, &first_pixel_format)) return nullptr;
  first_context = wglCreateContext(first_dc);
  if (!first_context || !wglMakeCurrent(first_dc, first_context)) return nullptr;
  return first_window;
}

int recreate_gl_window(int full_screen, int depth_bits, const char* title, int x, int y,
                       WNDPROC procedure, int multisample) {
  int plain_attributes[ATTRIBUTE_LIST_LENGTH];
  int multisample_attributes[ATTRIBUTE_LIST_LENGTH];
  fill_attributes(plain_attributes, depth_bits, 0);
  fill_attributes(multisample_attributes, depth_bits, 1);
  const FLOAT float_attributes[] = {0, 0};

  if (first_context) wglDeleteContext(first_context);
  if (first_dc) ReleaseDC(first_window, first_dc);
  if (first_window) {
    // Its WM_DESTROY must not end the program.
    recreating_window = 1;
    DestroyWindow(first_window);
    recreating_window = 0;
  }
  first_context = nullptr;
  first_dc = nullptr;
  first_window = nullptr;

  // The display stays in the mode create_gl_window set; the size is looked up again.
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  if (!EnumDisplaySettingsA(nullptr, static_cast<DWORD>(display_mode_index), &mode)) return 0;

  gl_window = open_window(&final_class, "KILN (FSAA)", title, full_screen, x, y,
                          static_cast<int>(mode.dmPelsWidth), static_cast<int>(mode.dmPelsHeight),
                          procedure);
  if (!gl_window) return 0;
  ShowWindow(gl_window, SW_SHOWNORMAL);
  UpdateWindow(gl_window);

  fill_pixel_format(&final_pixel_format, static_cast<int>(mode.dmBitsPerPel), depth_bits);
  gl_dc = GetDC(gl_window);
  if (!gl_dc) return 0;

  int format = 0;
  if (wglChoosePixelFormatARB) {
    UINT count = 0;
    BOOL found = wglChoosePixelFormatARB(gl_dc, multisample ? multisample_attributes
                                                            : plain_attributes,
                                         float_attributes, 1, &format, &count);
    if (!found || count == 0)
      fatal_error(multisample
                      ? "Did not find any suitable pixelformats with multisampling, try without FSAA"
                      : "Did not find any suitable pixelformats without multisampling, try with FSAA");
  } else {
    // Without the ARB choice (anti-aliasing is then off) the plain choice is asked for the
    // same thing the ARB list asks: the descriptor's colour and depth, and 8 alpha bits,
    // which the show cannot do without.
    PIXELFORMATDESCRIPTOR with_alpha = final_pixel_format;
    with_alpha.cAlphaBits = 8;
    format = ChoosePixelFormat(gl_dc, &with_alpha);
  }

  if (!SetPixelFormat(gl_dc, format, &final_pixel_format)) return 0;
  gl_context = wglCreateContext(gl_dc);
  if (!gl_context || !wglMakeCurrent(gl_dc, gl_context)) return 0;
  return 1;
}

void check_alpha_bits() {
  ::GLint alpha_bits = 0;
  glGetIntegerv(GL_ALPHA_BITS, &alpha_bits);
  if (alpha_bits == 0)
    fatal_error("Failed to initialize 32bpp mode (framebuffer alpha channel is required)");
}

void check_screen_size() {
  // Every render target is screen-sized: the driver must take the screen as a viewport,
  // a render buffer and a texture.
  ::GLint viewport[2] = {0, 0}, renderbuffer = 0, texture = 0;
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &renderbuffer);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
  int most_width = std::min({viewport[0], renderbuffer, texture});
  int most_height = std::min({viewport[1], renderbuffer, texture});
  if (screen_width > most_width || screen_height > most_height)
    fatal_errorf("The screen of %d x %d pixels is larger than the GL driver can render: at "
                 "most %d x %d",
                 screen_width, screen_height, most_width, most_height);
}

void swap_buffers() { SwapBuffers(gl_dc); }

void destroy_gl_window() {
  if (gl_context) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(gl_context);
    gl_context = nullptr;
  }
  if (gl_dc) ReleaseDC(gl_window, gl_dc);
  gl_dc = nullptr;
  if (gl_window) {
    DestroyWindow(gl_window);
    gl_window = nullptr;
  }
  ShowCursor(TRUE);
  if (fullscreen == 1) {
    LONG result = ChangeDisplaySettingsA(nullptr, 0);
    if (result != DISP_CHANGE_SUCCESSFUL)
      warning_boxf("Error restoring display mode: %s", display_change_name(result));
  }
}

}  // namespace kiln
