// Win32 stand-in on GTK 3: message boxes, and the window that shows a dialog.
//
// GTK is brought up on first use and only when a display is named in the environment;
// without one (a server, CI) messages go to standard error alone and dialogs are left to
// KILN_DIALOG. A dialog is a top-level window with its own compact title bar (so it has a
// caption even where no window manager runs), a fixed layout that places each control at
// its pixel position, and the keyboard of a dialog: Tab and Shift+Tab through the tab
// stops in template order, Space clicks the focused button or box, Return the focused
// push button or else the default one, Esc asks the procedure to cancel. A quit waiting
// in the window stand-in's queue (SDL's answer to Ctrl+C and SIGTERM) ends the dialog
// with 0. The widgets only show the records of win32_dialog.cpp and report clicks back
// to them.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/named_display.h"
#include "platform/session_bus.h"
#include "platform/win32_dialog.h"
#include "platform/win32_dialog_internal.h"

namespace kiln {

namespace {

// Whether GTK is up: unknown until the first box or dialog asks.
enum class GtkState { untried, ready, unavailable };
GtkState gtk_state = GtkState::untried;

bool gtk_ready() {
  if (gtk_state == GtkState::untried) {
    bool named = display_named();
    if (named) forgo_autolaunched_session_bus();
    // A display that does not open is named by the dialog manager in a line of its own.
    WaylandLogKept kept;
    gtk_state = named && gtk_init_check(nullptr, nullptr) ? GtkState::ready : GtkState::unavailable;
  }
  return gtk_state == GtkState::ready;
}

// Lets GTK finish drawing and unmapping, so a dismissed window leaves the screen at once.
void drain_gtk_events() {
  while (gtk_events_pending()) gtk_main_iteration();
}

// Set while the record's state is copied into a widget, so that the widget's own signals
// are not taken for the user's clicks.
bool syncing_view = false;

GtkCssProvider* dialog_css = nullptr;

// The look of a dialog: its own font at its own size, and controls packed as tightly as
// the pixel sizes the template gives them.
void install_dialog_css(const DialogWindow& dialog) {
  const DialogTemplate& dialog_template = *dialog.dialog_template;
  const char* face = substitute_font_face(
      dialog_template.style & DS_SETFONT ? dialog_template.font_name : "System");
  int points = dialog_template.style & DS_SETFONT ? dialog_template.font_points : 10;
  char css[2048];
  std::snprintf(css, sizeof css,
                ".kiln-dialog, .kiln-dialog * { font-family: \"%s\"; font-size: %dpt; }\n"
                ".kiln-dialog headerbar { min-height: 0; padding: 1px 6px; }\n"
                ".kiln-dialog headerbar .title { font-weight: bold; }\n"
                ".kiln-dialog button { min-height: 0; min-width: 0; padding: 0 2px; }\n"
                ".kiln-dialog button.kiln-flat { border-radius: 0; box-shadow: none; }\n"
                ".kiln-dialog button.default { border-color: @theme_selected_bg_color; }\n"
                ".kiln-dialog checkbutton { min-height: 0; padding: 0; }\n"
                ".kiln-dialog checkbutton check { margin: 0 3px 0 0; min-width: 13px;"
                " min-height: 13px; }\n"
                ".kiln-dialog treeview.view { padding: 0; }\n",
                face, points);
  if (!dialog_css) {
    dialog_css = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(dialog_css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  gtk_css_provider_load_from_data(dialog_css, css, -1, nullptr);
}

DialogWindow* control_with_focus(DialogWindow* dialog) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog->view.widget));
  for (auto& control : dialog->controls)
    if (focus && control->view.focus == focus) return control.get();
  return nullptr;
}

// Moves the focus to the next (or previous) tab stop after the focused control.
void move_focus(DialogWindow* dialog, bool backwards) {
  int count = static_cast<int>(dialog->controls.size());
  if (count == 0) return;
  int at = -1;
  DialogWindow* focused = control_with_focus(dialog);
  for (int i = 0; i < count; i++)
    if (dialog->controls[i].get() == focused) at = i;
  for (int step = 1; step <= count; step++) {
    int next = at < 0 ? (backwards ? count - step : step - 1)
                      : ((at + (backwards ? -step : step)) % count + count) % count;
    DialogWindow* control = dialog->controls[next].get();
    if ((control->style & WS_TABSTOP) && control->view.focus) {
      gtk_widget_grab_focus(control->view.focus);
      return;
    }
  }
}

DialogWindow* default_button(DialogWindow* dialog) {
  for (auto& control : dialog->controls)
    if (control->kind == ControlKind::push_button &&
        (control->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
      return control.get();
  return nullptr;
}

void send_command(DialogWindow* dialog, int id) {
  dialog->proc(to_hwnd(dialog), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* dialog = static_cast<DialogWindow*>(data);
  if (dialog->ended) return TRUE;
  bool plain = (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) == 0;
  if (!plain) return FALSE;
  DialogWindow* focused = control_with_focus(dialog);
  switch (event->keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_ISO_Left_Tab:
      move_focus(dialog, event->keyval == GDK_KEY_ISO_Left_Tab ||
                             (event->state & GDK_SHIFT_MASK) != 0);
      return TRUE;
    case GDK_KEY_Escape:
      send_command(dialog, IDCANCEL);
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      if (focused && focused->kind == ControlKind::push_button) {
        click_button(focused);
      } else if (DialogWindow* button = default_button(dialog)) {
        click_button(button);
      } else {
        send_command(dialog, IDOK);
      }
      return TRUE;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      if (focused && (focused->kind == ControlKind::push_button ||
                      focused->kind == ControlKind::check_box)) {
        click_button(focused);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// A close asked for by the window manager (Alt+F4) is a cancel, as Esc is.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* dialog = static_cast<DialogWindow*>(data);
  if (!dialog->ended) send_command(dialog, IDCANCEL);
  return TRUE;
}

// The client area is painted by the procedure first; the controls are drawn over it.
gboolean on_client_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* dialog = static_cast<DialogWindow*>(data);
  if (!dialog->ended) paint_dialog(dialog, cr);
  return FALSE;
}

void on_clicked(GtkButton*, gpointer data) {
  if (!syncing_view) click_button(static_cast<DialogWindow*>(data));
}

void on_toggled(GtkToggleButton*, gpointer data) {
  if (!syncing_view) click_button(static_cast<DialogWindow*>(data));
}

void on_selection_changed(GtkTreeSelection* selection, gpointer data) {
  if (syncing_view) return;
  auto* list = static_cast<DialogWindow*>(data);
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  if (!gtk_tree_selection_get_selected(selection, &model, &iter)) {
    list->selection = -1;
    return;
  }
  GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
  list->selection = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
}

GtkWidget* make_list_box(DialogWindow* list) {
  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  GtkWidget* tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  g_object_unref(store);
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(tree), FALSE);
  gtk_tree_view_set_enable_search(GTK_TREE_VIEW(tree), FALSE);
  GtkCellRenderer* cell = gtk_cell_renderer_text_new();
  g_object_set(cell, "ypad", 0, "xpad", 2, nullptr);
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(tree), -1, "", cell, "text", 0,
                                              nullptr);
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(tree));
  gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
  g_signal_connect(selection, "changed", G_CALLBACK(on_selection_changed), list);

  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_shadow_type(
      GTK_SCROLLED_WINDOW(scrolled),
      list->ex_style & WS_EX_CLIENTEDGE ? GTK_SHADOW_IN : GTK_SHADOW_NONE);
  // Without WS_VSCROLL a list still scrolls with the keys and the wheel, but shows no bar.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 list->style & WS_VSCROLL ? GTK_POLICY_AUTOMATIC
                                                          : GTK_POLICY_EXTERNAL);
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), FALSE);
  gtk_container_add(GTK_CONTAINER(scrolled), tree);
  list->view.focus = tree;
  return scrolled;
}

GtkWidget* make_control(DialogWindow* control, GtkWindow* window) {
  GtkWidget* widget = nullptr;
  switch (control->kind) {
    case ControlKind::list_box:
      return make_list_box(control);
    case ControlKind::check_box:
      widget = gtk_check_button_new_with_label(control->text.c_str());
      g_signal_connect(widget, "toggled", G_CALLBACK(on_toggled), control);
      break;
    case ControlKind::push_button:
      widget = gtk_button_new_with_label(control->text.c_str());
      if (control->style & BS_FLAT)
        gtk_style_context_add_class(gtk_widget_get_style_context(widget), "kiln-flat");
      if ((control->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        gtk_widget_set_can_default(widget, TRUE);
        gtk_window_set_default(window, widget);
      }
      g_signal_connect(widget, "clicked", G_CALLBACK(on_clicked), control);
      break;
    default:
      widget = gtk_label_new(control->text.c_str());
      gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
      return widget;
  }
  control->view.focus = widget;
  return widget;
}

// A termination signal reaches the program as a quit message in the window stand-in's
// queue, which GTK's loop never looks at; the modal loop looks for it this often.
const guint QUIT_POLL_MS = 50;

gboolean end_on_quit(gpointer data) {
  auto* dialog = static_cast<DialogWindow*>(data);
  // Ended with 0, the result of a dialog left without a choice; the quit stays queued.
  if (!dialog->ended && quit_message_waiting()) EndDialog(to_hwnd(dialog), 0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  bool is_error = (type & 0xF0) == MB_ICONERROR;
  std::fprintf(stderr, "%s: %s: %s\n", caption, is_error ? "error" : "warning", text);
  std::fflush(stderr);

  // An unattended run has nobody to dismiss a box: standard error is all it gets.
  if (std::getenv("KILN_DIALOG") || !gtk_ready()) return IDOK;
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

bool dialog_display_available() { return gtk_ready(); }

void create_dialog_view(DialogWindow* dialog) {
  install_dialog_css(*dialog);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window);
  gtk_style_context_add_class(gtk_widget_get_style_context(window), "kiln-dialog");
  gtk_window_set_title(gtk_window, dialog->text.c_str());
  gtk_window_set_resizable(gtk_window, FALSE);
  gtk_window_set_type_hint(gtk_window, GDK_WINDOW_TYPE_HINT_DIALOG);
  // No system menu means no close box.
  gtk_window_set_deletable(gtk_window, (dialog->style & WS_SYSMENU) != 0);
  if (dialog->ex_style & WS_EX_TOPMOST) gtk_window_set_keep_above(gtk_window, TRUE);
  if (dialog->ex_style & WS_EX_TOOLWINDOW) gtk_window_set_skip_taskbar_hint(gtk_window, TRUE);
  if (dialog->style & DS_CENTER) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);

  if ((dialog->style & WS_CAPTION) == WS_CAPTION) {
    GtkWidget* title_bar = gtk_header_bar_new();
    gtk_header_bar_set_title(GTK_HEADER_BAR(title_bar), dialog->text.c_str());
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(title_bar),
                                         (dialog->style & WS_SYSMENU) != 0);
    gtk_window_set_titlebar(gtk_window, title_bar);
  }

  GtkWidget* client = gtk_fixed_new();
  gtk_widget_set_size_request(client, dialog->width, dialog->height);
  g_signal_connect(client, "draw", G_CALLBACK(on_client_draw), dialog);
  gtk_container_add(GTK_CONTAINER(window), client);
  for (auto& control : dialog->controls) {
    GtkWidget* widget = make_control(control.get(), gtk_window);
    gtk_widget_set_size_request(widget, control->width, control->height);
    gtk_fixed_put(GTK_FIXED(client), widget, control->x, control->y);
    control->view.widget = widget;
  }

  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), dialog);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), dialog);
  dialog->view.widget = window;
  dialog->view.focus = client;
}

void run_dialog_view(DialogWindow* dialog, bool focus_first) {
  gtk_widget_show_all(dialog->view.widget);
  if (focus_first) {
    for (auto& control : dialog->controls) {
      if ((control->style & WS_TABSTOP) && control->view.focus) {
        gtk_widget_grab_focus(control->view.focus);
        break;
      }
    }
  }
  gtk_window_present(GTK_WINDOW(dialog->view.widget));
  guint quit_poll = g_timeout_add(QUIT_POLL_MS, end_on_quit, dialog);
  while (!dialog->ended) gtk_main_iteration();
  g_source_remove(quit_poll);
}

void destroy_dialog_view(DialogWindow* dialog) {
  gtk_widget_destroy(dialog->view.widget);
  for (auto& control : dialog->controls) control->view = DialogView{};
  dialog->view = DialogView{};
  drain_gtk_events();
}

void view_list_added(DialogWindow* list, int index) {
  if (!list->view.focus) return;
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(list->view.focus));
  syncing_view = true;
  gtk_list_store_insert_with_values(GTK_LIST_STORE(model), nullptr, index, 0,
                                    list->items[index].text.c_str(), -1);
  syncing_view = false;
}

void view_list_selected(DialogWindow* list) {
  if (!list->view.focus) return;
  GtkTreeView* tree = GTK_TREE_VIEW(list->view.focus);
  syncing_view = true;
  if (list->selection < 0) {
    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(tree));
  } else {
    GtkTreePath* path = gtk_tree_path_new_from_indices(list->selection, -1);
    gtk_tree_view_set_cursor(tree, path, nullptr, FALSE);
    if (gtk_widget_get_realized(list->view.focus))
      gtk_tree_view_scroll_to_cell(tree, path, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(path);
  }
  syncing_view = false;
}

void view_check_changed(DialogWindow* box) {
  if (!box->view.focus) return;
  syncing_view = true;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box->view.focus), box->check == BST_CHECKED);
  syncing_view = false;
}

}  // namespace kiln
