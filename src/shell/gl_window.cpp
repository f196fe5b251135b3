// The show's display mode, window and GL context, on the Win32 and WGL stand-ins.
//
// Both windows are made the same way: full screen as a popup of the mode's size at (0, 0),
// windowed with a caption at the given position and a fixed frame allowance of 6 by 25
// pixels on top of the mode's size, so that the client area, and with it the frame
// buffer, is the mode's size. The allowance is not measured: the platform's frame is that
// size. Where the window still ends up another size (a Wayland compositor's full screen,
// a tiling window manager), the screen is drawn apart from it at the mode's size and
// scaled onto it at every swap (fit_screen_to_window).
#include "shell/gl_window.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>

#include "gfx/extensions.h"
#include "render/render_targets.h"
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

// The screen as the show draws it while the window is another size: a framebuffer of the
// mode's size whose colour is a texture, so that it can be drawn onto the window scaled
// and filtered. With anti-aliasing the screen is multisampled like the window and resolved
// into the texture's framebuffer first. The scaled picture is drawn, not blitted, since
// no blit may write into a multisampled window.
struct {
  GLuint fbo;          // the screen entry's framebuffer; 0 while drawing into the window
  GLuint colour_rb;    // its multisampled colour, with anti-aliasing
  GLuint depth_rb;
  GLuint texture_fbo;  // the framebuffer of the texture: fbo itself without anti-aliasing
  GLuint texture;      // the finished screen, RGBA, filtered linearly
} drawn_screen;

// Samples of the window's frame buffer, which the drawn screen copies.
int window_samples() {
  ::GLint sample_buffers = 0, samples = 0;
  glGetIntegerv(GL_SAMPLE_BUFFERS_ARB, &sample_buffers);
  glGetIntegerv(GL_SAMPLES_ARB, &samples);
  return sample_buffers ? samples : 0;
}

// A colour or depth render buffer of the screen's size.
GLuint screen_renderbuffer(GLenum format, int samples) {
  GLuint name = 0;
  glGenRenderbuffersEXT(1, &name);
  glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, name);
  if (samples)
    glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, samples, format, screen_width,
                                        screen_height);
  else
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, format, screen_width, screen_height);
  glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
  return name;
}

// Makes the drawn screen: RGBA with 8 alpha bits and 16 depth bits, as the window's pixel
// format asks; false, with nothing kept, when the driver cannot make it whole.
bool make_drawn_screen() {
  int samples = window_samples();
  if (samples && (!glRenderbufferStorageMultisampleEXT || !glBlitFramebufferEXT)) return false;
  GLint previous_texture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_texture);
  glGenTextures(1, &drawn_screen.texture);
  glBindTexture(GL_TEXTURE_2D, drawn_screen.texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, screen_width, screen_height, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_texture));

  glGenFramebuffersEXT(1, &drawn_screen.texture_fbo);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, drawn_screen.texture_fbo);
  glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                            drawn_screen.texture, 0);
  bool complete = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
  drawn_screen.fbo = drawn_screen.texture_fbo;
  if (samples) {
    drawn_screen.colour_rb = screen_renderbuffer(GL_RGBA8, samples);
    glGenFramebuffersEXT(1, &drawn_screen.fbo);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, drawn_screen.fbo);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                 GL_RENDERBUFFER_EXT, drawn_screen.colour_rb);
  }
  drawn_screen.depth_rb = screen_renderbuffer(GL_DEPTH_COMPONENT16, samples);
  glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                               drawn_screen.depth_rb);
  complete = complete &&
             glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
  if (complete) return true;
  // Without anti-aliasing both framebuffer names are the same one; GL skips a name that is
  // already gone, as it skips 0.
  const GLuint framebuffers[] = {drawn_screen.fbo, drawn_screen.texture_fbo};
  const GLuint renderbuffers[] = {drawn_screen.colour_rb, drawn_screen.depth_rb};
  glDeleteFramebuffersEXT(2, framebuffers);
  glDeleteRenderbuffersEXT(2, renderbuffers);
  glDeleteTextures(1, &drawn_screen.texture);
  drawn_screen = {};
  return false;
}

// The drawable's size, as the window really has it.
void window_size(int* width, int* height) {
  RECT client{};
  GetClientRect(gl_window, &client);
  *width = static_cast<int>(client.right - client.left);
  *height = static_cast<int>(client.bottom - client.top);
}

// Resolves a multisampled drawn screen into its texture, the whole screen; leaves the
// texture's framebuffer bound for reading.
void resolve_drawn_screen() {
  glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, drawn_screen.fbo);
  glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, drawn_screen.texture_fbo);
  glPushAttrib(GL_SCISSOR_BIT);
  glDisable(GL_SCISSOR_TEST);
  glBlitFramebufferEXT(0, 0, screen_width, screen_height, 0, 0, screen_width, screen_height,
                       GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glPopAttrib();
  glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, drawn_screen.texture_fbo);
}

// Draws the drawn screen's picture onto the window's back buffer, scaled into its place,
// black around it. Every piece of GL state it touches is given back, so the show's next
// frame starts from the state its last one left.
void present_drawn_screen() {
  int width, height;
  window_size(&width, &height);
  PixelRect from = letterboxed_picture(screen_width, screen_height, letterbox_scale);
  PixelRect to = picture_in_window(width, height);
  if (drawn_screen.fbo != drawn_screen.texture_fbo) resolve_drawn_screen();
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);

  glPushAttrib(GL_ALL_ATTRIB_BITS);
  // The shader entry points are fetched just after the screen is made.
  bool shaders = glGetHandleARB && glUseProgramObjectARB;
  GLhandleARB program = shaders ? glGetHandleARB(GL_PROGRAM_OBJECT_ARB) : 0;
  if (shaders) glUseProgramObjectARB(0);
  const GLenum off[] = {GL_DEPTH_TEST, GL_BLEND,      GL_ALPHA_TEST,   GL_CULL_FACE,
                        GL_LIGHTING,   GL_FOG,        GL_STENCIL_TEST, GL_SCISSOR_TEST,
                        GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R,
                        GL_TEXTURE_GEN_Q, GL_TEXTURE_3D, GL_DITHER};
  for (GLenum unit : {GL_TEXTURE3_ARB, GL_TEXTURE2_ARB, GL_TEXTURE1_ARB, GL_TEXTURE0_ARB}) {
    glActiveTextureARB(unit);
    for (GLenum capability : off) glDisable(capability);
    glDisable(GL_TEXTURE_2D);
  }
  // Unit 0 is active from here to the end, so the texture matrix pushed is the one popped;
  // the attributes give the frame back its own active unit.
  const GLenum matrices[] = {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW};
  for (GLenum matrix : matrices) {
    glMatrixMode(matrix);
    glPushMatrix();
    glLoadIdentity();
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, drawn_screen.texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Only the bars are cleared: the picture covers the rest.
  glClearColor(0, 0, 0, 1);
  glEnable(GL_SCISSOR_TEST);
  const PixelRect bars[] = {{0, 0, width, to.y},
                            {0, to.y + to.height, width, height - to.y - to.height},
                            {0, 0, to.x, height},
                            {to.x + to.width, 0, width - to.x - to.width, height}};
  for (const PixelRect& bar : bars) {
    if (bar.width <= 0 || bar.height <= 0) continue;
    glScissor(bar.x, bar.y, bar.width, bar.height);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
  glViewport(to.x, to.y, to.width, to.height);
  double s0 = static_cast<double>(from.x) / screen_width;
  double s1 = static_cast<double>(from.x + from.width) / screen_width;
  double t0 = static_cast<double>(from.y) / screen_height;
  double t1 = static_cast<double>(from.y + from.height) / screen_height;
  glBegin(GL_QUADS);
  glTexCoord2d(s0, t0);
  glVertex2f(-1, -1);
  glTexCoord2d(s1, t0);
  glVertex2f(1, -1);
  glTexCoord2d(s1, t1);
  glVertex2f(1, 1);
  glTexCoord2d(s0, t1);
  glVertex2f(-1, 1);
  glEnd();

  for (GLenum matrix : matrices) {
    glMatrixMode(matrix);
    glPopMatrix();
  }
  if (shaders) glUseProgramObjectARB(program);
  glPopAttrib();
}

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

void swap_buffers() {
  if (drawn_screen.fbo) present_drawn_screen();
  SwapBuffers(gl_dc);
  fit_screen_to_window();
}

void fit_screen_to_window() {
  RenderTarget* screen = target_stack[0];
  if (!screen || !gl_window) return;
  if (!drawn_screen.fbo) {
    int width, height;
    window_size(&width, &height);
    if ((width == screen_width && height == screen_height) || !glBlitFramebufferEXT ||
        !make_drawn_screen())
      return;
  }
  screen->fbo = drawn_screen.fbo;
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target_stack[target_depth]->fbo);
}

void make_screen_readable() {
  if (drawn_screen.fbo && drawn_screen.fbo != drawn_screen.texture_fbo) {
    resolve_drawn_screen();
    glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, drawn_screen.fbo);
  }
}

PixelRect picture_in_window(int width, int height) {
  // Rounded to the nearest pixel, and never past the window.
  int picture_width = width, picture_height = height;
  if (static_cast<long>(width) * 9 > static_cast<long>(height) * 16)
    picture_width = std::min(width, static_cast<int>((height * 16L + 4) / 9));
  else
    picture_height = std::min(height, static_cast<int>((width * 9L + 8) / 16));
  return {(width - picture_width) / 2, (height - picture_height) / 2, picture_width,
          picture_height};
}

void destroy_gl_window() {
  if (gl_context) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(gl_context);
    gl_context = nullptr;
    drawn_screen = {};  // its names went with the context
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
