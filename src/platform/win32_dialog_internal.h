// Inside the dialog manager: the records behind dialog and control handles, shared by
// its core (win32_dialog.cpp), its GTK view (win32_dialog_gtk.cpp) and the painting calls
// (win32_gdi.cpp). Nothing outside src/platform includes this.
//
// The records are the truth: a list box's items and selection, a check box's state and a
// dialog's result live here, and the GTK widgets, when there are any, only show them and
// report clicks and keys back. An unattended dialog is the same records with no widgets.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/win32_dialog.h"
#include "platform/win32_resources.h"

typedef struct _GtkWidget GtkWidget;

namespace kiln {

enum class ControlKind { dialog, list_box, check_box, push_button, static_text };

struct ListItem {
  std::string text;
  LPARAM data = 0;
};

struct DialogWindow;

// The GTK widgets of one dialog or control; null members when unattended.
struct DialogView {
  GtkWidget* widget = nullptr;  // the control's widget, or the dialog's top-level window
  GtkWidget* focus = nullptr;   // what takes the keyboard focus (a list's tree view)
};

// The record behind a dialog's handle and behind each of its controls' handles. The
// window stand-in has records of its own behind HWND; these are a separate kind, handed
// out and taken back only by the dialog manager.
struct DialogWindow {
  ControlKind kind = ControlKind::static_text;
  int id = 0;
  DWORD style = 0;
  DWORD ex_style = 0;
  std::string text;
  DialogWindow* dialog = nullptr;  // the dialog a control belongs to; itself for a dialog
  int x = 0, y = 0, width = 0, height = 0;  // in pixels, relative to the client area

  std::vector<ListItem> items;  // list box
  int selection = -1;           // list box: selected item, -1 for none
  UINT check = BST_UNCHECKED;   // check box

  // Dialog only.
  const DialogTemplate* dialog_template = nullptr;
  DLGPROC proc = nullptr;
  std::vector<std::unique_ptr<DialogWindow>> controls;  // in template order
  bool ended = false;
  INT_PTR result = 0;
  cairo_surface_t* client = nullptr;  // unattended: the client area the dialog paints
  cairo_t* paint_target = nullptr;    // set while WM_PAINT is being handled

  DialogView view;
};

HWND to_hwnd(DialogWindow* window);
// The live record behind a handle, or null for anything else (a stale or foreign handle).
DialogWindow* from_hwnd(HWND window);

// A button's click, from the mouse, the keyboard or KILN_DIALOG: a check box toggles, then
// the dialog procedure gets WM_COMMAND with the id and BN_CLICKED.
void click_button(DialogWindow* button);
// A list box's selection changed by the user; no notification (the lists have no LBS_NOTIFY).
void user_selected(DialogWindow* list, int index);
// Sends WM_PAINT to the dialog procedure with target as what BeginPaint paints on.
void paint_dialog(DialogWindow* dialog, cairo_t* target);

// True when the nth call of this kind for id is due to fail (see fail_dialog_call).
bool dialog_call_fails(DialogCall call, int id);

// Pixel per dialog unit: base_x / 4 across and base_y / 8 down, from the average width and
// the height of the dialog font. False when the font cannot be measured.
bool dialog_font_base_units(const char* face, int points, int* base_x, int* base_y);
// The installed face that stands in for a face of the original platform.
const char* substitute_font_face(const char* face);

// GTK view: whether a display can show dialogs (GTK is brought up on first ask).
bool dialog_display_available();
// Builds the widgets of dialog and its controls, hidden.
void create_dialog_view(DialogWindow* dialog);
// Shows the dialog, focuses its first tab stop when focus_first, and runs GTK until the
// dialog has ended.
void run_dialog_view(DialogWindow* dialog, bool focus_first);
void destroy_dialog_view(DialogWindow* dialog);
// Bring the widgets up to date with the record after the procedure changed it.
void view_list_added(DialogWindow* list, int index);
void view_list_selected(DialogWindow* list);
void view_check_changed(DialogWindow* box);

}  // namespace kiln
