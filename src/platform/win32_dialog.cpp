// Win32 stand-in: the dialog manager's core. Dialog and control records, the messages
// controls answer, the modal run of a dialog, and the unattended answers of KILN_DIALOG.
//
// The GTK window that shows a dialog lives in win32_dialog_gtk.cpp, the painting calls
// in win32_gdi.cpp. Only what the program's dialogs use is here: list boxes (single
// selection, strings with item data), auto check boxes and push buttons.
#include "platform/win32_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "platform/named_display.h"
#include "platform/win32_dialog_internal.h"

namespace kiln {

namespace {

// Every record that a handle may point at now; anything else is refused.
std::vector<DialogWindow*> live_windows;

// One planned failure. An id of 0 matches whatever control the call names; seen counts the
// matching calls so far, and the call that brings it to nth is the one that fails.
struct Fault {
  DialogCall call;
  int id;
  int nth;
  int seen;
};
std::vector<Fault> faults;

// Tells senders which failure value to give when no list box takes the message: LB_ERR here, since
// 0 would read as a valid index, and 0 for other messages.
bool is_list_message(UINT message) { return message >= LB_ADDSTRING && message <= 0x01B0; }

// Multiplies then divides, rounding halves away from zero, as dialog units are scaled.
int mul_div(int value, int numerator, int denominator) {
  // Widened before multiplying, so the product of two ints cannot overflow. Division truncates
  // towards zero, so half the divisor is added or, below zero, subtracted: 7 * 6 / 4 is (42 + 2) /
  // 4 = 11, and -7 gives -11.
  long long product = static_cast<long long>(value) * numerator;
  long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : (product - half) / denominator);
}

// Class names compare without regard to case. Other classes and other button types fall through to
// static_text, which is kept as a record but answers no message usefully.
ControlKind kind_of(const DialogItemTemplate& item) {
  if (strcasecmp(item.class_name, "LISTBOX") == 0) return ControlKind::list_box;
  if (strcasecmp(item.class_name, "BUTTON") == 0) {
    DWORD type = item.style & BS_TYPEMASK;
    if (type == BS_AUTOCHECKBOX) return ControlKind::check_box;
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) return ControlKind::push_button;
  }
  return ControlKind::static_text;
}

// Takes null and control records too, answering null, so callers can pass from_hwnd's result
// unchecked. Where two controls share an id, the first in template order wins.
DialogWindow* find_control(DialogWindow* dialog, int id) {
  if (!dialog || dialog->kind != ControlKind::dialog) return nullptr;
  for (auto& control : dialog->controls)
    if (control->id == id) return control.get();
  return nullptr;
}

// Builds the dialog and its controls in pixels. A horizontal unit is a quarter of base_x and a
// vertical one an eighth of base_y: on the 6 by 13 fallback, 200 by 100 units become 300 by 163
// pixels. The caller owns the result, but live_windows keeps bare pointers into it, so
// forget_dialog must run before it is freed.
std::unique_ptr<DialogWindow> build_dialog(const DialogTemplate& dialog_template, DLGPROC proc) {
  int base_x = 0, base_y = 0;
  const char* face = dialog_template.style & DS_SETFONT ? dialog_template.font_name : "System";
  int points = dialog_template.style & DS_SETFONT ? dialog_template.font_points : 10;
  if (!dialog_font_base_units(face, points, &base_x, &base_y)) {
    // Without a measurable font, the units of an 8-point dialog font on a 96 dpi screen.
    base_x = 6;
    base_y = 13;
  }

  auto dialog = std::make_unique<DialogWindow>();
  dialog->kind = ControlKind::dialog;
  dialog->id = dialog_template.id;
  dialog->style = dialog_template.style;
  dialog->ex_style = dialog_template.ex_style;
  dialog->text = dialog_template.caption ? dialog_template.caption : "";
  // The dialog points at itself, so forget_dialog's single test on this field matches it along
  // with its controls.
  dialog->dialog = dialog.get();
  dialog->width = mul_div(dialog_template.cx, base_x, 4);
  dialog->height = mul_div(dialog_template.cy, base_y, 8);
  // Kept by address, not copied: the template must outlive the record.
  dialog->dialog_template = &dialog_template;
  dialog->proc = proc;
  live_windows.push_back(dialog.get());

  for (int i = 0; i < dialog_template.item_count; i++) {
    const DialogItemTemplate& item = dialog_template.items[i];
    // Allocated one by one because a handle is the record's address: it must stay put while the
    // controls vector grows.
    auto control = std::make_unique<DialogWindow>();
    control->kind = kind_of(item);
    control->id = item.id;
    control->style = item.style | WS_CHILD | WS_VISIBLE;
    control->ex_style = item.ex_style;
    control->text = item.text ? item.text : "";
    control->dialog = dialog.get();
    control->x = mul_div(item.x, base_x, 4);
    control->y = mul_div(item.y, base_y, 8);
    control->width = mul_div(item.cx, base_x, 4);
    control->height = mul_div(item.cy, base_y, 8);
    live_windows.push_back(control.get());
    dialog->controls.push_back(std::move(control));
  }
  return dialog;
}

// After this from_hwnd refuses the handles of the dialog and its controls. The test reads each
// registered record, so it must run while they still exist.
void forget_dialog(DialogWindow* dialog) {
  auto gone = [dialog](DialogWindow* window) { return window->dialog == dialog; };
  live_windows.erase(std::remove_if(live_windows.begin(), live_windows.end(), gone),
                     live_windows.end());
  if (dialog->client) cairo_surface_destroy(dialog->client);
  dialog->client = nullptr;
}

LRESULT list_message(DialogWindow* list, UINT message, WPARAM wparam, LPARAM lparam) {
  int count = static_cast<int>(list->items.size());
  // Through a signed type of pointer width, so a caller's -1 arrives as -1 and not as a huge
  // index.
  int index = static_cast<int>(static_cast<std::intptr_t>(wparam));
  bool in_range = index >= 0 && index < count;
  switch (message) {
    case LB_ADDSTRING: {
      const char* text = reinterpret_cast<const char*>(lparam);
      // The fault check stands first here and in the cases below, so a call with bad arguments
      // still counts towards a planned failure.
      if (dialog_call_fails(DialogCall::lb_addstring, list->id) || !text) return LB_ERR;
      int at = count;
      if (list->style & LBS_SORT) {
        // Sorted lists ignore case and put a new string after its equals: adding "ALPHA" to
        // "Alpha", "beta" lands at 1. The returned index is therefore needed to attach item data,
        // and a later insertion can shift it.
        at = 0;
        while (at < count && strcasecmp(list->items[at].text.c_str(), text) <= 0) at++;
      }
      list->items.insert(list->items.begin() + at, ListItem{text, 0});
      // The selection follows its item, not its index: with item 2 selected, an insertion at 1 or
      // 2 makes it 3. No selection is -1, below any at, and stays so.
      if (list->selection >= at) list->selection++;
      view_list_added(list, at);
      return at;
    }
    case LB_SETITEMDATA:
      if (dialog_call_fails(DialogCall::lb_setitemdata, list->id) || !in_range) return LB_ERR;
      list->items[index].data = lparam;
      return TRUE;
    case LB_GETITEMDATA:
      if (dialog_call_fails(DialogCall::lb_getitemdata, list->id) || !in_range) return LB_ERR;
      // Handed back as stored, so data equal to LB_ERR cannot be told from a failure.
      return list->items[index].data;
    case LB_SETCURSEL:
      if (dialog_call_fails(DialogCall::lb_setcursel, list->id)) return LB_ERR;
      if (index == -1) {
        // Clearing the selection answers LB_ERR although nothing failed.
        list->selection = -1;
        view_list_selected(list);
        return LB_ERR;
      }
      // An index out of range leaves the present selection untouched.
      if (!in_range) return LB_ERR;
      list->selection = index;
      view_list_selected(list);
      return index;
    case LB_GETCURSEL:
      if (dialog_call_fails(DialogCall::lb_getcursel, list->id)) return LB_ERR;
      return list->selection >= 0 ? list->selection : LB_ERR;
    case LB_GETCOUNT:
      return count;
    case LB_GETTEXTLEN:
      return in_range ? static_cast<LRESULT>(list->items[index].text.size()) : LB_ERR;
    case LB_GETTEXT: {
      // The caller's buffer holds LB_GETTEXTLEN + 1 bytes, as the call's contract says.
      char* out = reinterpret_cast<char*>(lparam);
      if (!in_range || !out) return LB_ERR;
      const std::string& text = list->items[index].text;
      // The extra byte is the terminating zero, which the returned length leaves out.
      std::memcpy(out, text.c_str(), text.size() + 1);
      return static_cast<LRESULT>(text.size());
    }
    default:
      return LB_ERR;
  }
}

LRESULT button_message(DialogWindow* button, UINT message, WPARAM wparam) {
  switch (message) {
    case BM_GETCHECK:
      return button->kind == ControlKind::check_box ? button->check : BST_UNCHECKED;
    case BM_SETCHECK:
      if (button->kind != ControlKind::check_box) return 0;
      // Whatever is not BST_CHECKED clears the box, so there are only two states. Unlike BM_CLICK,
      // setting the state sends the procedure no WM_COMMAND.
      button->check = wparam == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
      view_check_changed(button);
      return 0;
    case BM_CLICK:
      click_button(button);
      return 0;
    default:
      return 0;
  }
}

// ---- Unattended answers ---------------------------------------------------------------

void report(const std::string& text) {
  MessageBoxA(nullptr, text.c_str(), "KILN", MB_ICONERROR);
}

// Reads a whole decimal number; false for anything else.
bool read_number(const std::string& text, int* value) {
  // Without this an empty text would pass as 0, since strtol stops at once on the terminating
  // zero.
  if (text.empty()) return false;
  char* end = nullptr;
  long number = std::strtol(text.c_str(), &end, 10);
  // Trailing characters, as in "12a", leave end short of the zero. A number too big for long comes
  // back as the limit of long and fails the range test.
  if (*end != '\0' || number < -65536 || number > 65535) return false;
  *value = static_cast<int>(number);
  return true;
}

// Does one KILN_DIALOG action; on failure sets why.
bool do_action(DialogWindow* dialog, const std::string& action, std::string* why) {
  const char* usage =
      "expected check:ID, uncheck:ID, select:ID:N, find:ID:TEXT or press:ID";
  std::size_t first = action.find(':');
  if (first == std::string::npos) {
    *why = usage;
    return false;
  }
  std::string verb = action.substr(0, first);
  std::string rest = action.substr(first + 1);
  bool takes_argument = verb == "select" || verb == "find";
  std::string argument;
  if (takes_argument) {
    std::size_t second = rest.find(':');
    if (second == std::string::npos) {
      *why = usage;
      return false;
    }
    // Only the first two colons separate; later ones belong to the argument. "find:12:Side: B"
    // searches list 12 for "Side: B".
    argument = rest.substr(second + 1);
    rest = rest.substr(0, second);
  }
  int id = 0;
  // Unknown verbs are caught here, and so is a surplus argument: in "press:1:2" the rest is "1:2",
  // which is no number.
  if (!read_number(rest, &id) ||
      (verb != "check" && verb != "uncheck" && verb != "press" && !takes_argument)) {
    *why = usage;
    return false;
  }

  DialogWindow* control = find_control(dialog, id);
  if (!control) {
    *why = "the dialog has no control " + std::to_string(id);
    return false;
  }

  if (verb == "check" || verb == "uncheck") {
    if (control->kind != ControlKind::check_box) {
      *why = "control " + std::to_string(id) + " is not a check box";
      return false;
    }
    UINT wanted = verb == "check" ? BST_CHECKED : BST_UNCHECKED;
    // Clicks only when the state differs, so checking a checked box changes nothing and sends the
    // procedure no message.
    if (control->check != wanted) click_button(control);
    return true;
  }
  if (verb == "press") {
    if (control->kind != ControlKind::push_button) {
      *why = "control " + std::to_string(id) + " is not a push button";
      return false;
    }
    // The procedure runs inside this call and may end the dialog; answer_dialog looks at that
    // before the next action.
    click_button(control);
    return true;
  }

  if (control->kind != ControlKind::list_box) {
    *why = "control " + std::to_string(id) + " is not a list box";
    return false;
  }
  int count = static_cast<int>(control->items.size());
  int index = -1;
  if (verb == "select") {
    if (!read_number(argument, &index)) {
      *why = "\"" + argument + "\" is not an item number";
      return false;
    }
    if (index < 0 || index >= count) {
      *why = "list box " + std::to_string(id) + " has no item " + argument + " (it has " +
             std::to_string(count) + ")";
      return false;
    }
  } else {
    // The first item containing the text wins, with case respected. An empty text, as in
    // "find:12:", matches the first item of a list that has one.
    for (int i = 0; i < count && index < 0; i++)
      if (control->items[i].text.find(argument) != std::string::npos) index = i;
    if (index < 0) {
      *why = "no item of list box " + std::to_string(id) + " contains \"" + argument + "\"";
      for (int i = 0; i < count; i++)
        *why += (i == 0 ? "; its items: \"" : ", \"") + control->items[i].text + "\"";
      if (count == 0) *why += "; it has no items";
      return false;
    }
  }
  user_selected(control, index);
  return true;
}

// Delivers the actions of answers in order; false, after saying why, when one fails or
// when they leave the dialog open.
bool answer_dialog(DialogWindow* dialog, const char* answers) {
  std::string list = answers;
  int number = 0;
  std::size_t start = 0;
  while (start <= list.size()) {
    // Semicolons always separate, so a find text cannot contain one. Empty pieces are skipped and
    // not numbered: "check:3;;press:1;" holds actions 1 and 2. Setting start past the end of the
    // list finishes the loop.
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string action = list.substr(start, end - start);
    start = end + 1;
    if (action.empty()) continue;
    number++;
    std::string label = "KILN_DIALOG: action " + std::to_string(number) + " \"" + action + "\"";
    // Also met when WM_INITDIALOG itself ended the dialog and an action is still given.
    if (dialog->ended) {
      report(label + " comes after the dialog was closed");
      return false;
    }
    std::string why;
    if (!do_action(dialog, action, &why)) {
      report(label + " failed: " + why);
      return false;
    }
  }
  if (!dialog->ended) {
    report("KILN_DIALOG: the dialog \"" + dialog->text +
           "\" is still open after the last action; end the list with press:ID of the "
           "button that closes it");
    return false;
  }
  return true;
}

// What to tell someone who runs the program where no dialog can be shown.
std::string no_display_message(const DialogWindow& dialog) {
  std::string text = "No display to show the dialog \"" + dialog.text +
                     "\" on. Set KILN_DIALOG to answer it without one: actions separated by "
                     "';' among check:ID, uncheck:ID, select:ID:N, find:ID:TEXT and press:ID. "
                     "Its controls:";
  for (auto& control : dialog.controls) {
    const char* kind = control->kind == ControlKind::list_box      ? "list box"
                       : control->kind == ControlKind::check_box   ? "check box"
                       : control->kind == ControlKind::push_button ? "button"
                                                                   : nullptr;
    if (!kind) continue;
    text += ' ';
    text += std::to_string(control->id);
    text += ' ';
    text += kind;
    if (!control->text.empty()) {
      text += " \"";
      text += control->text;
      text += '"';
    }
    text += ',';
  }
  // Turns the comma after the last control into a full stop, or the colon of "Its controls:" when
  // none was listed.
  text.back() = '.';
  text += " kiln --help has an example; man kiln says more.";
  return text;
}

}  // namespace

HWND to_hwnd(DialogWindow* window) { return reinterpret_cast<HWND>(window); }

// Compares addresses only and never looks inside an unknown pointer, so a handle kept after its
// dialog has gone gives null.
DialogWindow* from_hwnd(HWND window) {
  auto* record = reinterpret_cast<DialogWindow*>(window);
  if (!record) return nullptr;
  return std::find(live_windows.begin(), live_windows.end(), record) != live_windows.end()
             ? record
             : nullptr;
}

// Each fault counts its own matches and fires once: with nth 2 the first call passes, the second
// fails and the third passes. A fault that fires ends the search, so those registered after it do
// not count that call.
bool dialog_call_fails(DialogCall call, int id) {
  for (Fault& fault : faults) {
    if (fault.call != call || (fault.id != 0 && fault.id != id)) continue;
    if (++fault.seen == fault.nth) return true;
  }
  return false;
}

// Counting starts now, not from earlier calls. The entry stays after firing, until
// clear_dialog_faults.
void fail_dialog_call(DialogCall call, int id, int nth) {
  faults.push_back(Fault{call, id, nth, 0});
}

void clear_dialog_faults() { faults.clear(); }

// The one path for clicks, from BM_CLICK and KILN_DIALOG alike. The box is toggled before
// WM_COMMAND goes out, so the procedure already reads the new state; once the dialog has ended,
// clicks do nothing.
void click_button(DialogWindow* button) {
  DialogWindow* dialog = button->dialog;
  if (dialog->ended) return;
  if (button->kind == ControlKind::check_box) {
    button->check = button->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    view_check_changed(button);
  }
  dialog->proc(to_hwnd(dialog), WM_COMMAND,
               MAKEWPARAM(static_cast<WORD>(button->id), BN_CLICKED),
               reinterpret_cast<LPARAM>(to_hwnd(button)));
}

// Stores index unchecked, so the caller must have tested its range. The procedure is not notified
// and learns of the choice when it asks for LB_GETCURSEL.
void user_selected(DialogWindow* list, int index) {
  list->selection = index;
  view_list_selected(list);
}

// The target is lent for the length of WM_PAINT only. It is cleared afterwards because the caller
// may destroy it at once, as DialogBoxParamA does.
void paint_dialog(DialogWindow* dialog, cairo_t* target) {
  dialog->paint_target = target;
  dialog->proc(to_hwnd(dialog), WM_PAINT, 0, 0);
  dialog->paint_target = nullptr;
}

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR template_name, HWND, DLGPROC proc,
                        LPARAM init_param) {
  // The number travels in the pointer's own value. Anything above 0xFFFF is taken for a real
  // string and ends in -1.
  auto number = reinterpret_cast<std::uintptr_t>(template_name);
  // Dialogs are found by number only, as the program names them.
  const DialogTemplate* dialog_template =
      number <= 0xFFFF ? find_dialog_resource(static_cast<WORD>(number)) : nullptr;
  if (!dialog_template || !proc) return -1;

  // Set but empty still means unattended: no window is made, and the run fails as still open
  // unless WM_INITDIALOG ended the dialog.
  const char* answers = std::getenv("KILN_DIALOG");
  std::unique_ptr<DialogWindow> dialog = build_dialog(*dialog_template, proc);
  DialogWindow* record = dialog.get();
  HWND handle = to_hwnd(record);

  if (!answers && !dialog_display_available()) {
    // A display that is named and dead is not the same as none: it is named, and why.
    std::string problem = unopened_display_problem(nullptr);
    report(problem.empty() ? no_display_message(*record)
                           : problem + "; the dialog \"" + record->text +
                                 "\" needs a display, or KILN_DIALOG to answer it without one");
    forget_dialog(record);
    return -1;
  }
  // Made before WM_INITDIALOG, so the view is already there when the procedure fills its lists and
  // sets its boxes.
  if (!answers) create_dialog_view(record);

  // The control that gets the focus unless the procedure sets it: the first tab stop.
  HWND first_tab_stop = nullptr;
  for (auto& control : record->controls)
    if (!first_tab_stop && (control->style & WS_TABSTOP)) first_tab_stop = to_hwnd(control.get());

  BOOL focus_first = proc(handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(first_tab_stop),
                          init_param);
  if (answers) {
    // Without a window the procedure still gets one WM_PAINT, drawn into this image. The record
    // holds the surface after the context is destroyed, and forget_dialog releases it.
    record->client =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, record->width, record->height);
    cairo_t* target = cairo_create(record->client);
    // The dialog face colour under whatever the procedure paints.
    cairo_set_source_rgb(target, 0xF0 / 255.0, 0xF0 / 255.0, 0xF0 / 255.0);
    cairo_paint(target);
    if (!record->ended) paint_dialog(record, target);
    cairo_destroy(target);
    // A failed script overrides what the procedure chose: in "press:1;check:5", if the press ends
    // the dialog with 1, the second action comes too late and the result is -1.
    if (!answer_dialog(record, answers)) {
      record->ended = true;
      record->result = -1;
    }
  } else if (!record->ended) {
    run_dialog_view(record, focus_first != FALSE);
  }

  // The result is taken before WM_DESTROY, so an EndDialog made then changes nothing.
  INT_PTR result = record->result;
  // Sent while the records are still registered, so the procedure can use its handles one last
  // time. The view goes next, then the registrations, and the records themselves are freed on
  // return.
  proc(handle, WM_DESTROY, 0, 0);
  if (record->view.widget) destroy_dialog_view(record);
  forget_dialog(record);
  return result;
}

// Only marks the dialog as ended: the teardown waits in DialogBoxParamA, so the procedure may go
// on using its controls after this call. A second call made before the result is taken replaces
// it.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  DialogWindow* record = from_hwnd(dialog);
  if (!record || record->kind != ControlKind::dialog) return FALSE;
  record->ended = true;
  record->result = result;
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  // Counted before the lookup, so a planned failure also counts requests for controls that do not
  // exist.
  if (dialog_call_fails(DialogCall::get_dlg_item, id)) return nullptr;
  return to_hwnd(find_control(from_hwnd(dialog), id));
}

// Runs the receiver directly and returns its answer; nothing is queued, so a procedure can be
// entered again from within its own message.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogWindow* record = from_hwnd(window);
  if (!record) return is_list_message(message) ? LB_ERR : 0;
  switch (record->kind) {
    case ControlKind::dialog:
      return record->proc(window, message, wparam, lparam);
    case ControlKind::list_box:
      return list_message(record, message, wparam, lparam);
    case ControlKind::check_box:
    case ControlKind::push_button:
      return button_message(record, message, wparam);
    default:
      return is_list_message(message) ? LB_ERR : 0;
  }
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  // Looks the control up without GetDlgItem, so failures planned for get_dlg_item do not touch
  // this call.
  DialogWindow* control = find_control(from_hwnd(dialog), id);
  if (!control) return is_list_message(message) ? LB_ERR : 0;
  return SendMessageA(to_hwnd(control), message, wparam, lparam);
}

// Goes by way of BM_SETCHECK, so the view is updated but the procedure gets no WM_COMMAND.
BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  DialogWindow* control = find_control(from_hwnd(dialog), id);
  if (!control || control->kind != ControlKind::check_box) return FALSE;
  button_message(control, BM_SETCHECK, check);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  DialogWindow* control = find_control(from_hwnd(dialog), id);
  // A missing control, or one that is no check box, reads as unchecked.
  return control && control->kind == ControlKind::check_box ? control->check : BST_UNCHECKED;
}

}  // namespace kiln
