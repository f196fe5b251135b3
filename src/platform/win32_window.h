// Win32 stand-in, window half: window classes and windows, the message queue, display-mode
// switching, the cursor, device contexts with pixel formats, SwapBuffers and Sleep, on SDL2.
//
// A window is a record of ours; its SDL window is made when its pixel format is set,
// because SDL fixes a window's pixel format when it creates it. SDL events become the
// messages the shell expects: keys as WM_KEYDOWN / WM_KEYUP with VK_ codes (the keys the
// show uses, letters, digits, arrows, F1-F12 and a few more; other keys give no message),
// pointer motion as WM_MOUSEMOVE, a close request as WM_CLOSE (DefWindowProcA then destroys
// the window, which sends WM_DESTROY), and a termination signal (Ctrl+C, kill) as WM_QUIT.
// A window with the caption style has a frame of 3 pixels at the sides and bottom and 22 at
// the top, 6 by 25 in all, so its client area, the GL drawable, is its size less 6 by 25.
// Main thread only.
#pragma once

#include "platform/win32_display.h"
#include "platform/win32_types.h"

struct SDL_Window;

namespace kiln {

// Window messages.
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_MOUSEMOVE = 0x0200;

// Virtual-key codes.
constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_PAUSE = 0x13;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_PRIOR = 0x21;
constexpr WPARAM VK_NEXT = 0x22;
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_HOME = 0x24;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_F1 = 0x70;

// Mouse-button bits of WM_MOUSEMOVE's wParam.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_MBUTTON = 0x0010;

constexpr UINT PM_REMOVE = 0x0001;

// Class and window styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWDEFAULT = 10;

// The frame of a window with the caption style.
constexpr int CAPTION_FRAME_LEFT = 3;
constexpr int CAPTION_FRAME_TOP = 22;
constexpr int CAPTION_FRAME_WIDTH = 6;
constexpr int CAPTION_FRAME_HEIGHT = 25;

// Display-mode switching.
constexpr DWORD CDS_FULLSCREEN = 0x00000004;
constexpr LONG DISP_CHANGE_SUCCESSFUL = 0;
constexpr LONG DISP_CHANGE_RESTART = 1;
constexpr LONG DISP_CHANGE_FAILED = -1;
constexpr LONG DISP_CHANGE_BADMODE = -2;
constexpr LONG DISP_CHANGE_NOTUPDATED = -3;
constexpr LONG DISP_CHANGE_BADFLAGS = -4;
constexpr LONG DISP_CHANGE_BADPARAM = -5;
constexpr LONG DISP_CHANGE_BADDUALVIEW = -6;

// Pixel-format descriptor flags and values.
constexpr DWORD PFD_DOUBLEBUFFER = 0x00000001;
constexpr DWORD PFD_DRAW_TO_WINDOW = 0x00000004;
constexpr DWORD PFD_SUPPORT_OPENGL = 0x00000020;
constexpr BYTE PFD_TYPE_RGBA = 0;
constexpr BYTE PFD_MAIN_PLANE = 0;

constexpr int BLACK_BRUSH = 4;

// Stock resources, kept by a window class; the GL drawable covers the whole client area,
// so the brush is never painted, and SDL's own arrow and icon are shown.
struct IconRecord;
struct CursorRecord;
struct GdiObjectRecord;
struct MenuRecord;
using HICON = IconRecord*;
using HCURSOR = CursorRecord*;
using HGDIOBJ = GdiObjectRecord*;
using HBRUSH = HGDIOBJ;
using HMENU = MenuRecord*;
using ATOM = WORD;
using LPVOID = void*;

inline LPCSTR MAKEINTRESOURCEA(WORD id) {
  return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id));
}
inline const LPCSTR IDI_WINLOGO = MAKEINTRESOURCEA(32517);
inline const LPCSTR IDC_ARROW = MAKEINTRESOURCEA(32512);

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

struct WNDCLASSA {
  UINT style;            // CS_ bits
  WNDPROC lpfnWndProc;   // the procedure every window of the class gets
  int cbClsExtra;        // extra bytes after the class (not kept)
  int cbWndExtra;        // extra bytes after each window (not kept)
  HINSTANCE hInstance;   // the module that owns the class
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;   // no menu bars here
  LPCSTR lpszClassName;  // the name windows are created with, at most 63 characters
};

struct POINT {
  LONG x, y;
};

struct RECT {
  LONG left, top, right, bottom;
};

struct MSG {
  HWND hwnd;        // the window the message is for; null for WM_QUIT
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;       // milliseconds since SDL started
  POINT pt;         // pointer position in the window
};

struct PIXELFORMATDESCRIPTOR {
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits, cRedShift, cGreenBits, cGreenShift, cBlueBits, cBlueShift;
  BYTE cAlphaBits, cAlphaShift;
  BYTE cAccumBits, cAccumRedBits, cAccumGreenBits, cAccumBlueBits, cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerType;
  BYTE bReserved;
  DWORD dwLayerMask, dwVisibleMask, dwDamageMask;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "a pixel-format descriptor is 40 bytes");

// Window classes and windows.
ATOM RegisterClassA(const WNDCLASSA* window_class);
// Forgets a class whose windows are all destroyed, so it can be registered again.
BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE instance);
// A window of a registered class; the extended style, parent, menu and creation parameter
// are not used, and no creation messages are sent (the show's procedure handles none).
// Null when the class is unknown or the client area would be empty.
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
// Shows or hides the window; returns whether it was visible before.
BOOL ShowWindow(HWND window, int command);
// Nothing to paint in a GL window: TRUE for a live window.
BOOL UpdateWindow(HWND window);
// Sends WM_DESTROY to the window's procedure, then closes its SDL window. The handle stays
// safe to pass around afterwards: every call treats it as a window that no longer exists.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
// The client area as the window really has it: (0, 0) to the GL drawable's size in pixels,
// which a window manager or compositor may have made other than the size asked for (a
// Wayland compositor gives a full-screen window the whole output). Before the pixel format
// is set, the size asked for.
BOOL GetClientRect(HWND window, RECT* rect);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HGDIOBJ GetStockObject(int object);
// The program's own module for a null name; null for any other.
HINSTANCE GetModuleHandleA(LPCSTR module_name);

// The message queue. Only the form the shell uses is offered: any window, all messages,
// PM_REMOVE; any other filter or flag takes nothing and returns FALSE.
BOOL PeekMessageA(MSG* message, HWND window, UINT filter_min, UINT filter_max, UINT remove);
// No character messages are made (nothing reads them): returns FALSE.
BOOL TranslateMessage(const MSG* message);
// Calls the procedure of the message's window; a message for no window (WM_QUIT) or for a
// destroyed window goes nowhere and gives 0.
LRESULT DispatchMessageA(const MSG* message);
// Asks for a WM_QUIT, handed out once the queue holds nothing else.
void PostQuitMessage(int exit_code);
// The default handling: WM_CLOSE destroys the window; everything else gives 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Switches the display to mode (its size, depth and refresh rate, as far as dmFields names
// them; it must be one of the enumerated modes) for the full-screen windows, or restores the
// desktop mode when mode is null. Only the temporary switch (CDS_FULLSCREEN) is offered.
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags);
// Raises or lowers the cursor's display count; the cursor shows while it is 0 or more.
int ShowCursor(BOOL show);

// Device contexts and pixel formats.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// The live window a device context belongs to; null for any other handle.
HWND WindowFromDC(HDC dc);
// The number (1 and up) of the pixel format closest to the descriptor; 0 on failure.
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor);
// Gives the window its pixel format once and creates its SDL window with it.
BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor);
BOOL SwapBuffers(HDC dc);

void Sleep(DWORD milliseconds);
// Makes path the working folder; FALSE (with errno saying why) when it cannot.
BOOL SetCurrentDirectoryA(LPCSTR path);

// Between the stand-in's files (WGL, the dialog manager, tests): the pending quit, the
// pixel formats it hands out and the SDL windows behind its handles.

// Whether a WM_QUIT waits in the queue, after taking in the quit that SDL makes of Ctrl+C
// or SIGTERM; takes nothing out. A dialog's modal loop ends on it, as it does on WM_QUIT,
// and leaves the message for the program's own loop.
bool quit_message_waiting();

// What a pixel format asks of the GL drawable.
struct PixelFormat {
  int red_bits, green_bits, blue_bits, alpha_bits;
  int depth_bits, stencil_bits;
  int double_buffer;
  int sample_buffers, samples;
};

// The number (1 and up) of a pixel format with these attributes, adding it to the table of
// formats when new; 0 when the table is full.
int register_pixel_format(const PixelFormat& format);
// The attributes of format number format; null when there is no such format.
const PixelFormat* pixel_format(int format);
// Whether the GL driver can make a drawable with these attributes: tried on a hidden window.
bool pixel_format_available(const PixelFormat& format);
// The SDL window behind a window or device context; null before its pixel format is set,
// and after it is destroyed.
SDL_Window* sdl_window_of(HWND window);
SDL_Window* sdl_window_of(HDC dc);

}  // namespace kiln
