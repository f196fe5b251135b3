// Win32 stand-in: the program's resources, compiled in as plain tables.
//
// A dialog template is the table a resource compiler would make of a DIALOGEX statement:
// the dialog's styles, size in dialog units, caption and font, then one row per control.
// A bitmap is kept as it is stored in a resource: a device-independent bitmap (a
// BITMAPINFOHEADER, then the rows bottom-up, each padded to 4 bytes). The tables live in
// resources/ and are found by number.
#pragma once

#include <cstddef>

#include "platform/win32_types.h"

namespace kiln {

// One control of a dialog template; position and size in dialog units.
struct DialogItemTemplate {
  const char* class_name;  // "LISTBOX" or "BUTTON"
  const char* text;        // the control's caption, "" for none
  WORD id;
  short x, y, cx, cy;
  DWORD style;  // WS_ and class styles; WS_CHILD | WS_VISIBLE are implied
  DWORD ex_style;
};

// A dialog template; x, y, cx, cy in dialog units, cx and cy the client area's size.
struct DialogTemplate {
  WORD id;
  DWORD style;
  DWORD ex_style;
  short x, y, cx, cy;
  const char* caption;
  const char* font_name;  // with DS_SETFONT: the face the dialog units are measured in
  WORD font_points;
  const DialogItemTemplate* items;
  int item_count;
};

// A bitmap resource: a DIB of size bytes.
struct BitmapResource {
  WORD id;
  const BYTE* dib;
  std::size_t size;
};

// The program's dialog template with this number, or null.
const DialogTemplate* find_dialog_resource(WORD id);
// The program's bitmap with this number, or null.
const BitmapResource* find_bitmap_resource(WORD id);

}  // namespace kiln
