// WGL stand-in on SDL2's GL functions.
//
// wglChoosePixelFormatARB understands the attributes the shell asks with: drawing to a
// window, GL support, the pixel type, colour, alpha, depth and stencil bits, double
// buffering and multisampling. Acceleration is accepted and not asked of SDL: the GL of a
// machine without a GPU is a software rasteriser, which a demand for acceleration could
// turn away. Whether a format exists is tried on a hidden window, so a request the driver
// cannot meet (too many samples, say) is answered with no format, as WGL would.
#include "platform/wgl.h"

#include <SDL2/SDL.h>

#include <cstring>

#include "platform/win32_window.h"

namespace kiln {

struct GLContextRecord {
  SDL_GLContext context;
};

namespace {

BOOL choose_pixel_format_arb(HDC dc, const int* int_attributes, const FLOAT* float_attributes,
                             UINT max_formats, int* formats, UINT* format_count) {
  if (!WindowFromDC(dc) || !formats || !format_count) return FALSE;
  *format_count = 0;

  // Unnamed attributes are taken as a window's usual: 8-bit colour, double buffered.
  PixelFormat format{};
  format.red_bits = format.green_bits = format.blue_bits = 8;
  format.double_buffer = 1;
  for (const int* pair = int_attributes; pair && pair[0]; pair += 2) {
    int value = pair[1];
    switch (pair[0]) {
      case WGL_DRAW_TO_WINDOW_ARB:
      case WGL_SUPPORT_OPENGL_ARB:
      case WGL_ACCELERATION_ARB:
        break;
      case WGL_PIXEL_TYPE_ARB:
        if (value != WGL_TYPE_RGBA_ARB) return FALSE;
        break;
      case WGL_COLOR_BITS_ARB:
        format.red_bits = format.green_bits = format.blue_bits = value >= 24 ? 8 : 5;
        break;
      case WGL_ALPHA_BITS_ARB: format.alpha_bits = value; break;
      case WGL_DEPTH_BITS_ARB: format.depth_bits = value; break;
      case WGL_STENCIL_BITS_ARB: format.stencil_bits = value; break;
      case WGL_DOUBLE_BUFFER_ARB: format.double_buffer = value ? 1 : 0; break;
      case WGL_SAMPLE_BUFFERS_ARB: format.sample_buffers = value ? 1 : 0; break;
      case WGL_SAMPLES_ARB: format.samples = value; break;
      default:
        return FALSE;  // an attribute this stand-in does not know
    }
  }
  if (float_attributes && float_attributes[0] != 0) return FALSE;
  if (!format.sample_buffers) format.samples = 0;

  if (max_formats == 0 || !pixel_format_available(format)) return TRUE;
  int number = register_pixel_format(format);
  if (!number) return TRUE;
  formats[0] = number;
  *format_count = 1;
  return TRUE;
}

}  // namespace

HGLRC wglCreateContext(HDC dc) {
  SDL_Window* window = sdl_window_of(dc);
  if (!window) return nullptr;
  // SDL makes a new context current; WGL does not, so the current one is put back.
  SDL_Window* previous_window = SDL_GL_GetCurrentWindow();
  SDL_GLContext previous_context = SDL_GL_GetCurrentContext();
  SDL_GLContext context = SDL_GL_CreateContext(window);
  SDL_GL_MakeCurrent(previous_window, previous_context);
  if (!context) return nullptr;
  return new GLContextRecord{context};
}

BOOL wglMakeCurrent(HDC dc, HGLRC context) {
  if (!context) return SDL_GL_MakeCurrent(nullptr, nullptr) == 0 ? TRUE : FALSE;
  SDL_Window* window = sdl_window_of(dc);
  if (!window) return FALSE;
  return SDL_GL_MakeCurrent(window, context->context) == 0 ? TRUE : FALSE;
}

BOOL wglDeleteContext(HGLRC context) {
  if (!context) return FALSE;
  SDL_GL_DeleteContext(context->context);
  delete context;
  return TRUE;
}

PROC wglGetProcAddress(LPCSTR name) {
  if (!name || !SDL_WasInit(SDL_INIT_VIDEO) || !SDL_GL_GetCurrentContext()) return nullptr;
  if (std::strcmp(name, "wglChoosePixelFormatARB") == 0)
    return reinterpret_cast<PROC>(choose_pixel_format_arb);
  if (std::strncmp(name, "wgl", 3) == 0) return nullptr;
  return reinterpret_cast<PROC>(SDL_GL_GetProcAddress(name));
}

}  // namespace kiln
