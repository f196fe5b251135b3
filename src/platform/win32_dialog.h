// Win32 stand-in, dialog half: message boxes and the dialog manager, on GTK 3.
//
// A message box is shown as a GTK message dialog when a display is available, and its
// title and text are always written to standard error as well, so that a terminal or a
// log of a headless run sees every message. When KILN_DIALOG is set the run is unattended
// and message boxes go to standard error only.
//
// The dialog manager builds a modal dialog from a template in the program's resources,
// creates its list boxes, check boxes and push buttons, and drives the dialog procedure
// with WM_INITDIALOG, WM_COMMAND, WM_PAINT and WM_DESTROY. With a display it is a GTK
// window; without one, or whenever KILN_DIALOG is set, the dialog exists only as records
// and KILN_DIALOG answers it (see DialogBoxParamA). Main thread only.
#pragma once

#include "platform/win32_types.h"
#include "platform/win32_window.h"

namespace kiln {

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONWARNING = 0x00000030;

// Shows text under caption and waits for OK; the owner window is not used. Returns IDOK.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Messages a dialog procedure receives or a list box answers. WM_DESTROY, the styles
// WS_VISIBLE, WS_CAPTION and WS_SYSMENU, and MAKEINTRESOURCEA are the window stand-in's.
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;

constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_GETITEMDATA = 0x0199;
constexpr UINT LB_SETITEMDATA = 0x019A;
constexpr LRESULT LB_ERR = -1;

constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;
// The notification code a button sends in the high word of WM_COMMAND's wParam.
constexpr WORD BN_CLICKED = 0;

// Window and dialog styles that dialog templates use.
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_HASSTRINGS = 0x0040;
constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr DWORD BS_TYPEMASK = 0x000F;
constexpr DWORD BS_FLAT = 0x8000;

constexpr WORD LOWORD(std::uintptr_t value) { return static_cast<WORD>(value & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
  return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16);
}

// A dialog procedure: TRUE when it handled the message.
using DLGPROC = BOOL (*)(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Runs dialog template_name (MAKEINTRESOURCEA(id)) of the program's resources modally
// and returns the value given to EndDialog. The instance and owner are not used (the
// program is one module, and its dialogs have no owner). init_param reaches the procedure
// as WM_INITDIALOG's lParam.
//
// With KILN_DIALOG set, nobody is asked: its value lists actions separated by ';', done in
// order after WM_INITDIALOG and the first WM_PAINT, each delivered as the matching click
// would be: check:ID and uncheck:ID click a check box when it is not already in that
// state; select:ID:N selects item N (from 0) of a list box; find:ID:TEXT selects the
// first item whose text contains TEXT (the rest of the action, colons and blanks
// included); press:ID clicks a button. An action that cannot be done, a dialog still open
// after the last action or an action after it closed is reported, and the result is -1.
// Without KILN_DIALOG and without a display the result is -1 too, with a message that
// says how to set it. -1 also when the template does not exist.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc,
                        LPARAM init_param);
// Ends the dialog with result once the current message is handled. FALSE for a handle
// that is not a dialog.
BOOL EndDialog(HWND dialog, INT_PTR result);
// The control with this id, or null.
HWND GetDlgItem(HWND dialog, int id);
// Sends message to a dialog (its procedure) or a control: list boxes answer the LB_
// messages, buttons BM_GETCHECK, BM_SETCHECK and BM_CLICK. An unknown handle or message
// gives LB_ERR for the LB_ messages and 0 otherwise.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);
// Sets the state of a check box (BST_CHECKED or BST_UNCHECKED) without notifying anyone.
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
// BST_CHECKED or BST_UNCHECKED; BST_UNCHECKED for anything that is not a check box.
UINT IsDlgButtonChecked(HWND dialog, int id);

// Test seam: calls that fail on demand, as the real calls can. The nth call (from 1)
// of the kind that concerns id (a control id, or a resource id for LoadBitmapA; 0
// matches any) fails once; the list is emptied by clear_dialog_faults.
enum class DialogCall {
  get_dlg_item,
  lb_addstring,
  lb_setitemdata,
  lb_setcursel,
  lb_getcursel,
  lb_getitemdata,
  load_bitmap,
  get_object,
  bit_blt,
};
void fail_dialog_call(DialogCall call, int id, int nth);
void clear_dialog_faults();

}  // namespace kiln
