// WGL stand-in on SDL2: GL contexts for the stand-in's windows, entry points, and the
// ARB pixel-format choice.
//
// A context is made on a window whose pixel format is set (its SDL window exists) and, as
// with WGL, is not made current by its creation. wglGetProcAddress hands out the driver's
// entry points through SDL while a context is current, and the stand-in's own WGL
// extension, wglChoosePixelFormatARB, which maps its attributes onto SDL's GL attributes.
// Through SDL the driver answers every "gl" name with an entry point, so a missing GL
// entry point is not reported as null here; the extension string is the reliable check.
// Main thread only.
#pragma once

#include "platform/win32_types.h"

namespace kiln {

using FLOAT = float;
using PROC = void (*)();

// wglChoosePixelFormatARB's integer attributes and values.
constexpr int WGL_DRAW_TO_WINDOW_ARB = 0x2001;
constexpr int WGL_ACCELERATION_ARB = 0x2003;
constexpr int WGL_SUPPORT_OPENGL_ARB = 0x2010;
constexpr int WGL_DOUBLE_BUFFER_ARB = 0x2011;
constexpr int WGL_PIXEL_TYPE_ARB = 0x2013;
constexpr int WGL_COLOR_BITS_ARB = 0x2014;
constexpr int WGL_ALPHA_BITS_ARB = 0x201B;
constexpr int WGL_DEPTH_BITS_ARB = 0x2022;
constexpr int WGL_STENCIL_BITS_ARB = 0x2023;
constexpr int WGL_NO_ACCELERATION_ARB = 0x2025;
constexpr int WGL_GENERIC_ACCELERATION_ARB = 0x2026;
constexpr int WGL_FULL_ACCELERATION_ARB = 0x2027;
constexpr int WGL_TYPE_RGBA_ARB = 0x202B;
constexpr int WGL_SAMPLE_BUFFERS_ARB = 0x2041;
constexpr int WGL_SAMPLES_ARB = 0x2042;

// The signature of wglChoosePixelFormatARB.
using PFNWGLCHOOSEPIXELFORMATARBPROC = BOOL (*)(HDC dc, const int* int_attributes,
                                                const FLOAT* float_attributes, UINT max_formats,
                                                int* formats, UINT* format_count);

// A new context for the device context's window; null when its pixel format is not set or
// the driver refuses. The current context stays as it was.
HGLRC wglCreateContext(HDC dc);
// Makes context current on the device context's window; (null, null) makes none current.
BOOL wglMakeCurrent(HDC dc, HGLRC context);
BOOL wglDeleteContext(HGLRC context);
// The entry point called name, or null; null for every name while no context is current.
PROC wglGetProcAddress(LPCSTR name);

}  // namespace kiln
