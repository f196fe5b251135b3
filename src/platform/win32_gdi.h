// Win32 stand-in, painting: the few GDI calls a dialog procedure makes to put a bitmap
// resource on its client area, on cairo.
//
// A paint device context draws on whatever the dialog manager paints the client area
// with (the GTK window's surface, or an image of the client area when the dialog is
// answered unattended). A memory device context holds one selected bitmap. Bitmaps are
// loaded from the program's resources (24-bit DIBs). BitBlt copies only (SRCCOPY); other
// raster operations are refused. Main thread only.
#pragma once

#include "platform/win32_types.h"
#include "platform/win32_window.h"

namespace kiln {

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;  // the part of the client area to paint
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

// A bitmap is one of the GDI objects behind HGDIOBJ.
using HBITMAP = HGDIOBJ;
using HANDLE = void*;
using COLORREF = DWORD;

// The description of a bitmap that GetObjectA gives.
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;
};

constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
         (static_cast<COLORREF>(b) << 16);
}

// A device context for painting window's client area, and the area to paint in paint.
// Null for a window that is not a dialog.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// A memory device context holding a 1 x 1 stock bitmap until another is selected.
HDC CreateCompatibleDC(HDC like);
BOOL DeleteDC(HDC context);
// Bitmap resource name (MAKEINTRESOURCEA(id)) of the program; the instance is not used.
// Null when there is no such bitmap or it cannot be read.
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
// Selects a bitmap into a memory device context; returns the one it replaces, or null.
HGDIOBJ SelectObject(HDC context, HGDIOBJ object);
// Fills a BITMAP for a bitmap; returns the bytes written, 0 on failure.
int GetObjectA(HANDLE object, int size, void* out);
// Frees a bitmap that no device context holds.
BOOL DeleteObject(HGDIOBJ object);
// Copies width x height pixels from (source_x, source_y) of source to (x, y) of dest.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x,
            int source_y, DWORD operation);
// The colour at (x, y); CLR_INVALID outside the context's pixels or where they cannot be
// read back (a window on the screen).
COLORREF GetPixel(HDC context, int x, int y);

}  // namespace kiln
