// The program's resources: the launcher dialog's template (dialog 101) and its title
// strip (bitmap 2001).
//
// The template is written out as a resource compiler would compile it. The picture is
// drawn at build time by tools/make_launcher_bitmap.cpp, which writes it into
// launcher_picture.cpp in the build folder.
#include <cstddef>
#include <cstdint>

#include "platform/win32_dialog.h"
#include "platform/win32_resources.h"
#include "shell/launcher.h"

namespace kiln {

extern const std::uint8_t LAUNCHER_PICTURE_DIB[];
extern const std::size_t LAUNCHER_PICTURE_DIB_SIZE;

namespace {

constexpr DWORD LIST_STYLE = WS_TABSTOP | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT;

// In tab order: the lists, the three boxes, Exit; Run is reached with Return. A list box
// shows no caption, but its name tells the two lists apart where the controls are listed
// in words (the help for a dialog that cannot be shown).
const DialogItemTemplate LAUNCHER_ITEMS[] = {
    {"LISTBOX", "display modes", LAUNCHER_MODE_LIST, 2, 64, 174, 37, LIST_STYLE | WS_VSCROLL,
     WS_EX_CLIENTEDGE},
    {"LISTBOX", "aspect", LAUNCHER_ASPECT_LIST, 180, 64, 34, 37, LIST_STYLE, WS_EX_CLIENTEDGE},
    {"BUTTON", "Fullscreen", LAUNCHER_FULLSCREEN, 6, 105, 44, 15, BS_AUTOCHECKBOX | WS_TABSTOP, 0},
    {"BUTTON", "Loop", LAUNCHER_LOOP, 54, 105, 30, 15, BS_AUTOCHECKBOX | WS_TABSTOP, 0},
    {"BUTTON", "Anti-alias", LAUNCHER_ANTIALIAS, 92, 105, 46, 15, BS_AUTOCHECKBOX | WS_TABSTOP, 0},
    {"BUTTON", "Exit", LAUNCHER_EXIT, 142, 105, 34, 15, BS_PUSHBUTTON | BS_FLAT | WS_TABSTOP, 0},
    {"BUTTON", "Run", LAUNCHER_RUN, 180, 105, 34, 15, BS_DEFPUSHBUTTON | BS_FLAT, 0},
};

const DialogTemplate DIALOGS[] = {
    {LAUNCHER_DIALOG, WS_VISIBLE | WS_CAPTION | DS_CENTER | DS_SETFONT,
     WS_EX_TOPMOST | WS_EX_TOOLWINDOW, 6, 5, 216, 121, "Korvatrix", "MS Sans Serif", 8,
     LAUNCHER_ITEMS, static_cast<int>(sizeof LAUNCHER_ITEMS / sizeof LAUNCHER_ITEMS[0])},
};

const BitmapResource BITMAPS[] = {
    {LAUNCHER_PICTURE, LAUNCHER_PICTURE_DIB, LAUNCHER_PICTURE_DIB_SIZE},
};

}  // namespace

const DialogTemplate* find_dialog_resource(WORD id) {
  for (const DialogTemplate& dialog : DIALOGS)
    if (dialog.id == id) return &dialog;
  return nullptr;
}

const BitmapResource* find_bitmap_resource(WORD id) {
  for (const BitmapResource& bitmap : BITMAPS)
    if (bitmap.id == id) return &bitmap;
  return nullptr;
}

}  // namespace kiln
