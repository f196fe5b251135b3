// Win32 stand-in on GTK 3: message boxes.
//
// GTK is brought up on first use and only when a display is named in the environment;
// without one (a server, CI) messages go to standard error alone. Everything here runs on
// the main thread.
#include <gtk/gtk.h>

#include "platform/win32_dialog.h"

#include <cstdio>
#include <cstdlib>

namespace kiln {

namespace {

// Whether GTK is up: unknown until the first box asks.
enum class GtkState { untried, ready, unavailable };
GtkState gtk_state = GtkState::untried;

bool gtk_ready() {
  if (gtk_state == GtkState::untried) {
    bool named = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
    gtk_state = named && gtk_init_check(nullptr, nullptr) ? GtkState::ready : GtkState::unavailable;
  }
  return gtk_state == GtkState::ready;
}

// Lets GTK finish drawing and unmapping, so a dismissed box leaves the screen at once.
void drain_gtk_events() {
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  bool is_error = (type & 0xF0) == MB_ICONERROR;
  std::fprintf(stderr, "%s: %s: %s\n", caption, is_error ? "error" : "warning", text);
  std::fflush(stderr);

  if (!gtk_ready()) return IDOK;
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL,
                                          is_error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_WARNING,
                                          GTK_BUTTONS_OK, "%s", text);
  gtk_window_set_title(GTK_WINDOW(box), caption);
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  // GTK 3 message dialogs show no icon of their own any more; the box should, as a
  // message box does, so the themed error or warning icon is set explicitly.
  GtkWidget* icon = gtk_image_new_from_icon_name(is_error ? "dialog-error" : "dialog-warning",
                                                 GTK_ICON_SIZE_DIALOG);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box), icon);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_show(icon);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  drain_gtk_events();
  return IDOK;
}

}  // namespace kiln
