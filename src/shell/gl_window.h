// The show's output surface: the display mode, the window and its GL context.
//
// Start-up makes two windows. create_gl_window switches the display (full screen), opens
// the first window with a plain pixel format and makes its context current, so that the
// extensions can be checked and fetched. recreate_gl_window then replaces it with the
// final window, whose pixel format (8 alpha bits, 4 samples with anti-aliasing) is chosen
// through wglChoosePixelFormatARB; the show draws into that one until the end, when
// destroy_gl_window releases it and gives the desktop its mode back. Main thread only.
#pragma once

#include "gfx/render_state.h"
#include "platform/wgl.h"
#include "platform/win32_window.h"

namespace kiln {

// The chosen display mode's size in pixels: the size of the screen and of the frame buffer.
extern int screen_width;
extern int screen_height;

// The start-up window, from create_gl_window until recreate_gl_window.
extern HWND first_window;
extern HDC first_dc;
extern HGLRC first_context;
// The final window, which the show draws into.
extern HWND gl_window;
extern HDC gl_dc;
extern HGLRC gl_context;

// Registers window_class (filled from the other arguments) and creates a window of it;
// null, after the warning "RegisterClass failed", when either step fails.
HWND create_app_window(WNDCLASSA* window_class, LPCSTR class_name, LPCSTR title,
                       LPCSTR menu_name, int class_extra, int window_extra, UINT class_style,
                       HBRUSH background, HCURSOR cursor, HICON icon, DWORD style, int x, int y,
                       int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                       WNDPROC procedure, LPVOID param);
// The first window in display mode display_mode_index, with a current context; null on
// any failure.
HWND create_gl_window(int full_screen, int depth_bits, const char* title, int x, int y,
                      WNDPROC procedure);
// Replaces the first window by the final one; 1 on success, 0 on failure.
int recreate_gl_window(int full_screen, int depth_bits, const char* title, int x, int y,
                       WNDPROC procedure, int multisample);
// The frame buffer must have an alpha channel: fatal if it has none.
void check_alpha_bits();
// Fatal when the screen is larger than the GL driver's viewport, render buffers or
// textures can be, naming the largest size it takes.
void check_screen_size();
// Presents the frame drawn into the final window's back buffer, scaled to the window
// first when the screen is drawn apart from it (fit_screen_to_window).
void swap_buffers();
// Where the window's drawable is not the mode's size (a compositor's full screen, a window
// manager that resized the window), the show still draws the mode's size: into a
// framebuffer object of that size, which becomes the screen entry's, and which
// swap_buffers scales onto the window, the picture in its 16:9 shape, centred, with black
// bars, filtered linearly. Nothing changes while the drawable is the mode's size. Made once,
// when first needed, and kept; only where the driver can blit between framebuffers.
void fit_screen_to_window();
// Makes the finished screen readable by glReadPixels: a multisampled drawn screen is
// resolved and its copy bound for reading (drawing still goes to the screen). Nothing to
// do for a screen that is the window itself.
void make_screen_readable();
// The largest 16:9 rectangle centred in a width x height window, where the picture goes.
PixelRect picture_in_window(int width, int height);
// Releases the final window's context and window, shows the cursor and, full screen,
// restores the desktop mode; safe at any point, before any window exists included.
void destroy_gl_window();

}  // namespace kiln
