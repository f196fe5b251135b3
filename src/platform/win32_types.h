// The basic types of the Win32 subset that the shell is written against.
//
// Our own declarations, with the sizes and meanings the shell relies on; handles are
// opaque pointers owned by the stand-in that hands them out. TRUE and FALSE are macros,
// as on the original platform, and defer to GLib's when GTK was included first.
#pragma once

#include <cstdint>

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

namespace kiln {

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using LPCSTR = const char*;
using LPSTR = char*;

// Opaque handles: each stand-in defines the record behind its own kind.
struct WindowRecord;
struct DeviceContextRecord;
struct GLContextRecord;
struct ModuleRecord;
using HWND = WindowRecord*;
using HDC = DeviceContextRecord*;
using HGLRC = GLContextRecord*;
using HINSTANCE = ModuleRecord*;
using HMODULE = HINSTANCE;

// Dialog and message-box results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

}  // namespace kiln
