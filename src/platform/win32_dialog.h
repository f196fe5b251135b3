// Win32 stand-in, dialog half: message boxes (and, later, the dialog manager) on GTK 3.
//
// A message box is shown as a GTK message dialog when a display is available, and its
// title and text are always written to standard error as well, so that a terminal or a
// log of a headless run sees every message.
#pragma once

#include "platform/win32_types.h"

namespace kiln {

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONWARNING = 0x00000030;

// Shows text under caption and waits for OK; the owner window is not used. Returns IDOK.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

}  // namespace kiln
