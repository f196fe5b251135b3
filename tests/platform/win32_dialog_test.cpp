// The dialog manager without a display: dialogs answered by KILN_DIALOG, the messages a
// procedure receives, list boxes and check boxes, and what is refused.
#include "platform/win32_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win32_gdi.h"
#include "test_support.h"

namespace kiln {
namespace {

using testing_support::ScopedEnv;
using ::testing::HasSubstr;

// The launcher's template serves as the test dialog; these are its controls.
constexpr WORD DIALOG = 101;
// The KILN_DIALOG strings below spell these numbers out, so a changed ID has to be changed there
// too: press:1002 clicks EXIT, check:1004 ticks LOOP and select:1006:1 picks from ASPECTS.
constexpr int RUN = 1001, EXIT = 1002, FULLSCREEN = 1003, LOOP = 1004, MODES = 1005,
              ASPECTS = 1006;

// One message as the dialog procedure got it. Handles kept in wparam or lparam are only compared
// as values later, when the dialog is gone.
struct Received {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  UINT loop_checked;  // the Loop box's state when the message arrived
};

// Oldest first. It lives outside the fixture because a dialog procedure is a plain function, with
// no object to record into.
std::vector<Received> received;
// What the test's procedure does besides recording, per message.
std::function<void(HWND, UINT, WPARAM, LPARAM)> behaviour;

// Records before calling behaviour, so loop_checked is the state the message found and not one
// that behaviour made. Only the two messages it answers TRUE count as handled.
BOOL recording_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  received.push_back({message, wparam, lparam, IsDlgButtonChecked(dialog, LOOP)});
  if (behaviour) behaviour(dialog, message, wparam, lparam);
  return message == WM_INITDIALOG || message == WM_COMMAND;
}

// Three items in the aspect list, and Exit ending the dialog with 7.
void three_items_and_exit(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  // The items must go in now: the answers are played after this message, and select or find would
  // otherwise meet an empty list.
  if (message == WM_INITDIALOG) {
    for (const char* text : {"alpha: one", "beta: two", "gamma"})
      SendDlgItemMessageA(dialog, ASPECTS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  // The low word of wparam is the control's ID; the high word, the notification code, is not
  // looked at.
  if (message == WM_COMMAND && LOWORD(wparam) == EXIT) EndDialog(dialog, 7);
}

class DialogManagerTest : public ::testing::Test {
 protected:
  // A test that puts its own behaviour here still has to call three_items_and_exit from it, or
  // press:1002 would no longer close the dialog.
  void SetUp() override {
    received.clear();
    behaviour = three_items_and_exit;
  }
  // The tests' lambdas capture locals by reference, and those are gone by now, so behaviour must
  // not outlive the test.
  void TearDown() override {
    behaviour = nullptr;
    clear_dialog_faults();
  }
  // Returns once the dialog is over, with EndDialog's value, or -1 if an answer failed. The 42 is
  // the creation parameter, which comes back as the lparam of WM_INITDIALOG.
  INT_PTR run(const char* answers) {
    ScopedEnv env("KILN_DIALOG", answers);
    return DialogBoxParamA(nullptr, MAKEINTRESOURCEA(DIALOG), nullptr, recording_proc, 42);
  }
  std::vector<UINT> messages() const {
    std::vector<UINT> kinds;
    for (const Received& r : received) kinds.push_back(r.message);
    return kinds;
  }
};

TEST_F(DialogManagerTest, AnswersArriveAsClicksInOrder) {
  HWND first_tab_stop = nullptr, loop_box = nullptr;
  // -2 is neither an item index nor LB_ERR (-1), so a value that was never set cannot pass for an
  // answer.
  LRESULT selected_at_exit = -2;
  behaviour = [&](HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    three_items_and_exit(dialog, message, wparam, lparam);
    if (message == WM_INITDIALOG) {
      first_tab_stop = GetDlgItem(dialog, MODES);
      loop_box = GetDlgItem(dialog, LOOP);
    }
    if (message == WM_COMMAND && LOWORD(wparam) == EXIT)
      selected_at_exit = SendDlgItemMessageA(dialog, ASPECTS, LB_GETCURSEL, 0, 0);
    // An EndDialog made while the dialog is torn down does not change its result.
    if (message == WM_DESTROY) EndDialog(dialog, 99);
  };

  // Five actions but three WM_COMMANDs: the second check finds the box already ticked, and select
  // sends no command. That leaves check, uncheck and press, at received[2] to received[4].
  EXPECT_EQ(run("check:1004;check:1004;uncheck:1004;select:1006:1;press:1002"), 7);

  EXPECT_EQ(messages(), (std::vector<UINT>{WM_INITDIALOG, WM_PAINT, WM_COMMAND, WM_COMMAND,
                                           WM_COMMAND, WM_DESTROY}));
  // WM_INITDIALOG carries in wparam the control that is to get the focus, here the mode list.
  EXPECT_EQ(received[0].wparam, reinterpret_cast<WPARAM>(first_tab_stop));
  EXPECT_EQ(received[0].lparam, 42);
  // An auto check box has already changed when its click is reported; a box that is
  // already in the asked state is not clicked again.
  EXPECT_EQ(received[2].wparam, MAKEWPARAM(LOOP, BN_CLICKED));
  EXPECT_EQ(received[2].lparam, reinterpret_cast<LPARAM>(loop_box));
  EXPECT_EQ(received[2].loop_checked, BST_CHECKED);
  EXPECT_EQ(received[3].wparam, MAKEWPARAM(LOOP, BN_CLICKED));
  EXPECT_EQ(received[3].loop_checked, BST_UNCHECKED);
  EXPECT_EQ(received[4].wparam, MAKEWPARAM(EXIT, BN_CLICKED));
  EXPECT_EQ(selected_at_exit, 1);
}

TEST_F(DialogManagerTest, FindTakesTheRestOfTheActionAndEmptyActionsAreSkipped) {
  LRESULT selected_at_exit = -2;
  behaviour = [&](HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    three_items_and_exit(dialog, message, wparam, lparam);
    if (message == WM_COMMAND && LOWORD(wparam) == EXIT)
      selected_at_exit = SendDlgItemMessageA(dialog, ASPECTS, LB_GETCURSEL, 0, 0);
  };
  // Both texts contain a colon themselves. "a: one" picks item 0, then "ta: t" matches inside
  // "beta: two" and moves the selection to item 1, which is what Exit sees.
  EXPECT_EQ(run(";find:1006:a: one;;find:1006:ta: t;press:1002;"), 7);
  EXPECT_EQ(selected_at_exit, 1);
}

TEST_F(DialogManagerTest, ActionsThatCannotBeDoneAreReported) {
  struct Case {
    const char* answers;
    const char* message;
    // Actions ahead of the failing one really take effect: in "check:1004;press:1005" the tick has
    // already sent its one command.
    int commands_before;  // WM_COMMANDs delivered before the failing action
  };
  const char* usage = "expected check:ID, uncheck:ID, select:ID:N, find:ID:TEXT or press:ID";
  // Actions are numbered from 1 but list items from 0, so with three items both 3 and -1 are out
  // of range.
  const Case cases[] = {
      {"press:1009", "action 1 \"press:1009\" failed: the dialog has no control 1009", 0},
      {"check:1004;press:1005", "action 2 \"press:1005\" failed: control 1005 is not a push button", 1},
      {"check:1001", "action 1 \"check:1001\" failed: control 1001 is not a check box", 0},
      {"select:1003:0", "action 1 \"select:1003:0\" failed: control 1003 is not a list box", 0},
      {"select:1006:3", "failed: list box 1006 has no item 3 (it has 3)", 0},
      {"select:1006:-1", "failed: list box 1006 has no item -1 (it has 3)", 0},
      {"select:1006:two", "failed: \"two\" is not an item number", 0},
      {"find:1006:delta",
       "failed: no item of list box 1006 contains \"delta\"; its items: \"alpha: one\", "
       "\"beta: two\", \"gamma\"",
       0},
      {"frob:1", usage, 0},
      {"press", usage, 0},
      {"press:x1", usage, 0},
      {"select:1006", usage, 0},
      {"check:1004", "the dialog \"Korvatrix\" is still open after the last action", 1},
      {"press:1002;check:1004", "action 2 \"check:1004\" comes after the dialog was closed", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    // SetUp runs once for the whole test, so each case has to drop the messages of the one before.
    received.clear();
    ::testing::internal::CaptureStderr();
    // This holds for the last case too, although its Exit click had already ended the dialog with
    // 7.
    EXPECT_EQ(run(c.answers), -1);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(said, HasSubstr("KILN: error: KILN_DIALOG: "));
    EXPECT_THAT(said, HasSubstr(c.message));
    std::vector<UINT> kinds = messages();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), WM_COMMAND), c.commands_before);
    // The dialog is torn down all the same.
    EXPECT_EQ(kinds.back(), static_cast<UINT>(WM_DESTROY));
  }
}

TEST_F(DialogManagerTest, ListBoxesAndCheckBoxesAnswerAsControlsDo) {
  HWND list = nullptr, dialog_handle = nullptr;
  // The checks run inside WM_INITDIALOG because the handles work only while the dialog exists. A
  // failed ASSERT here leaves the lambda, not the test.
  behaviour = [&](HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    three_items_and_exit(dialog, message, wparam, lparam);
    if (message != WM_INITDIALOG) return;
    dialog_handle = dialog;
    list = GetDlgItem(dialog, MODES);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
    // Items keep the order they were added in: the list is not sorted.
    EXPECT_EQ(SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("zeta")), 0);
    EXPECT_EQ(SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("alpha")), 1);
    // A null text is refused and adds nothing, so the count below stays at 2.
    EXPECT_EQ(SendMessageA(list, LB_ADDSTRING, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 2);
    char text[8] = {};
    // The length leaves out the terminator. LB_GETTEXT is not told the buffer's size, so this must
    // hold before "zeta" and its null go into the 8 bytes.
    ASSERT_EQ(SendMessageA(list, LB_GETTEXTLEN, 0, 0), 4);
    EXPECT_EQ(SendMessageA(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text)), 4);
    EXPECT_STREQ(text, "zeta");

    EXPECT_NE(SendMessageA(list, LB_SETITEMDATA, 1, 1280), LB_ERR);
    EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 1, 0), 1280);
    // Index 2 is one past the last item; -1 below turns into the largest WPARAM and must be
    // refused as well.
    EXPECT_EQ(SendMessageA(list, LB_SETITEMDATA, 2, 5), LB_ERR);
    EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 2, 0), LB_ERR);
    EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, static_cast<WPARAM>(-1), 0), LB_ERR);

    EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 1, 0), 1);
    // A refused index leaves the earlier selection in place, as the next line shows.
    EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 2, 0), LB_ERR);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
    // Clearing the selection answers LB_ERR, and then nothing is selected.
    EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);

    // Setting a box's state is not a click: nobody is told.
    EXPECT_EQ(CheckDlgButton(dialog, FULLSCREEN, BST_CHECKED), TRUE);
    EXPECT_EQ(IsDlgButtonChecked(dialog, FULLSCREEN), BST_CHECKED);
    EXPECT_EQ(SendDlgItemMessageA(dialog, FULLSCREEN, BM_GETCHECK, 0, 0), BST_CHECKED);
    // A list box has no check state to set, and a push button reads as unchecked.
    EXPECT_EQ(CheckDlgButton(dialog, MODES, BST_CHECKED), FALSE);
    EXPECT_EQ(IsDlgButtonChecked(dialog, RUN), BST_UNCHECKED);
    EXPECT_EQ(GetDlgItem(dialog, 4242), nullptr);
  };
  EXPECT_EQ(run("press:1002"), 7);
  // The one WM_COMMAND is the Exit click; CheckDlgButton added none.
  EXPECT_EQ(messages(), (std::vector<UINT>{WM_INITDIALOG, WM_PAINT, WM_COMMAND, WM_DESTROY}));

  // Handles of a dialog that has ended are refused, not followed.
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("late")), LB_ERR);
  EXPECT_EQ(SendMessageA(nullptr, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(GetDlgItem(dialog_handle, MODES), nullptr);
  EXPECT_EQ(EndDialog(dialog_handle, 1), FALSE);
}

TEST_F(DialogManagerTest, ClientAreaIsTheTemplateSizeInTheFontsDialogUnits) {
  // Starting at -1 shows that the zeros for left and top were really written by BeginPaint.
  RECT area{-1, -1, -1, -1};
  behaviour = [&](HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    three_items_and_exit(dialog, message, wparam, lparam);
    if (message != WM_PAINT) return;
    PAINTSTRUCT paint;
    ASSERT_NE(BeginPaint(dialog, &paint), nullptr);
    area = paint.rcPaint;
    EndPaint(dialog, &paint);
  };
  EXPECT_EQ(run("press:1002"), 7);
  // 216 x 121 units of an 8-point dialog font 6 pixels wide on average and 13 high.
  EXPECT_EQ(area.left, 0);
  EXPECT_EQ(area.top, 0);
  // A horizontal unit is a quarter of the average width and a vertical one an eighth of the
  // height: 216 * 6 / 4 = 324, and 121 * 13 / 8 = 196.6, rounded to 197.
  EXPECT_EQ(area.right, 324);
  EXPECT_EQ(area.bottom, 197);
}

TEST_F(DialogManagerTest, WithoutDisplayOrAnswersTheDialogIsRefusedWithHelp) {
  ScopedEnv no_display("DISPLAY", nullptr);
  ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
  // All three variables have to be unset, since a display or a set of answers would each give the
  // dialog a way to run.
  ScopedEnv no_answers("KILN_DIALOG", nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(DIALOG), nullptr, recording_proc, 0), -1);
  std::string said = ::testing::internal::GetCapturedStderr();
  // The refusal comes before the procedure is called at all, so not even WM_INITDIALOG arrives.
  EXPECT_TRUE(received.empty());
  EXPECT_THAT(said, HasSubstr("KILN: error: No display to show the dialog \"Korvatrix\" on. "
                              "Set KILN_DIALOG to answer it"));
  // The controls are listed starting from the mode list, not by number.
  EXPECT_THAT(said, HasSubstr("1005 list box \"display modes\", 1006 list box \"aspect\", "
                              "1003 check box \"Fullscreen\""));
  EXPECT_THAT(said, HasSubstr("1001 button \"Run\". kiln --help has an example; man kiln says "
                              "more."));
}

TEST_F(DialogManagerTest, UnknownTemplateIsRefused) {
  // With answers supplied, the unknown template number is what is left to cause the refusal.
  ScopedEnv answers("KILN_DIALOG", "press:1002");
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(999), nullptr, recording_proc, 0), -1);
  EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace kiln
