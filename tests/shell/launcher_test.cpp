// The launcher dialog, answered through KILN_DIALOG on a virtual display: which modes it
// lists, the settings Run stores, Exit and Esc, the picture, and the message of every
// step that can fail.
#include "shell/launcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32_dialog.h"
#include "platform/win32_display.h"
#include "platform/win32_gdi.h"
#include "platform/win32_resources.h"
#include "test_support.h"

namespace kiln {
namespace {

using testing_support::FatalErrorsReturn;
using testing_support::ScopedEnv;

// One row of the mode list: its text and the number kept as the row's item data. The defaulted
// comparison lets whole lists be checked with one EXPECT_EQ.
struct ListedMode {
  std::string text;
  LPARAM mode_number;
  bool operator==(const ListedMode&) const = default;
};
// GoogleTest picks this up by its namespace, so a failed comparison prints rows such as "text" ->
// 7 instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const ListedMode& mode) {
  return out << '"' << mode.text << "\" -> " << mode.mode_number;
}

// Filled anew by inspecting_proc at each WM_INITDIALOG, so after several runs it holds the list of
// the last one. With inspect_lists off it keeps what it had.
std::vector<ListedMode> listed_modes;
// Starts at -2 because LB_GETCURSEL answers -1 when nothing is selected; the two cases stay
// distinguishable.
LRESULT first_selection = -2;
// In the order full screen, loop, antialias.
UINT boxes_after_init[3];
// Whether to read the lists back; off where a test counts the calls that fail on demand.
bool inspect_lists = true;
// What a test adds after the launcher has handled a message.
std::function<void(HWND, UINT)> after;

// The launcher's procedure, with a look at its lists once it has filled them.
BOOL inspecting_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // The launcher must handle the message first: its lists are empty until its own WM_INITDIALOG
  // code has run.
  BOOL handled = launcher_dialog_proc(dialog, message, wparam, lparam);
  if (message == WM_INITDIALOG && inspect_lists) {
    listed_modes.clear();
    HWND modes = GetDlgItem(dialog, LAUNCHER_MODE_LIST);
    LRESULT count = SendMessageA(modes, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++) {
      // LB_GETTEXTLEN leaves out the terminating null, while LB_GETTEXT writes it. That extra byte
      // lands on the null std::string keeps behind its last character.
      std::string text(static_cast<std::size_t>(SendMessageA(modes, LB_GETTEXTLEN, i, 0)), '\0');
      SendMessageA(modes, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
      listed_modes.push_back({text, SendMessageA(modes, LB_GETITEMDATA, i, 0)});
    }
    first_selection = SendMessageA(modes, LB_GETCURSEL, 0, 0);
    boxes_after_init[0] = IsDlgButtonChecked(dialog, LAUNCHER_FULLSCREEN);
    boxes_after_init[1] = IsDlgButtonChecked(dialog, LAUNCHER_LOOP);
    boxes_after_init[2] = IsDlgButtonChecked(dialog, LAUNCHER_ANTIALIAS);
  }
  // Called for every message, not just WM_INITDIALOG, so each hook filters for the one it wants.
  // The result returned to the dialog stays the launcher's own.
  if (after) after(dialog, message);
  return handled;
}

class LauncherTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running. The settings are globals shared by
  // all tests, hence the reset before each one.
  void SetUp() override {
    ASSERT_TRUE(init_sdl_video());
    use_modes(STANDARD_MODES);
    forget_settings();
  }
  // Hooks capture locals of the test body by reference, so they must be dropped before another
  // test opens a dialog. Faults, modes and inspect_lists are global too and would leak into the
  // next test.
  void TearDown() override {
    after = nullptr;
    inspect_lists = true;
    clear_dialog_faults();
    set_virtual_display(nullptr, 0, 0);
  }
  // N is deduced from the array, so the count passed on cannot disagree with the table.
  template <int N>
  void use_modes(const VirtualDisplayMode (&modes)[N]) {
    set_virtual_display(modes, N, 0);
  }
  // Values no run of the launcher writes, to see what it did write.
  static void forget_settings() {
    fullscreen = loop_music = antialias = -5;
    display_mode_index = -5;
    screen_aspect = letterbox_scale = -5.0f;
  }
  // Runs the dialog to its end and returns its result: IDOK for Run, 0 for Exit. The answers are
  // steps parted by semicolons. In them 1001 is Run, 1002 Exit, 1003 full screen, 1004 loop, 102
  // antialias, 1005 the mode list and 1006 the aspect list; select takes a row from 0, find a
  // piece of the row's text. The variable stays set until the dialog has returned.
  static INT_PTR run(const char* answers) {
    ScopedEnv env("KILN_DIALOG", answers);
    return DialogBoxParamA(nullptr, MAKEINTRESOURCEA(LAUNCHER_DIALOG), nullptr, inspecting_proc,
                           0);
  }

  static constexpr VirtualDisplayMode STANDARD_MODES[] = {
      {800, 600, 32, 60}, {1920, 1080, 32, 60}, {1280, 720, 32, 60}};
};

// The first line that is an error message, without its prefix.
std::string first_error(const std::string& said) {
  std::istringstream lines(said);
  std::string line;
  const std::string prefix = "KILN: error: ";
  // rfind with position 0 matches only at the start of the line, so a line that merely contains
  // the prefix further on is skipped.
  while (std::getline(lines, line))
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  return "";
}

TEST_F(LauncherTest, ModeFilterKeepsSizesInRangeAtThirtyTwoBitsOrMore) {
  // Modes 0 and 7 sit exactly on the bounds, 1280 x 800 and 640 x 360. The others miss by one
  // pixel (801, 1281, 639, 359), by a whole size (1920 x 1200) or by depth (16 and 24 bits). The
  // second row kept must carry 7, its place in this table, not its row number 1.
  const VirtualDisplayMode modes[] = {
      {1280, 800, 32, 60},  {1280, 801, 32, 60}, {1281, 800, 32, 60}, {639, 480, 32, 60},
      {640, 359, 32, 60},   {1024, 768, 16, 60}, {1920, 1200, 32, 60}, {640, 360, 32, 75},
      {1024, 768, 24, 60},
  };
  use_modes(modes);

  EXPECT_EQ(run("press:1002"), 0);
  EXPECT_EQ(listed_modes, (std::vector<ListedMode>{
                              {"Virtual display: 1280 x 800, 32 bpp 60 Hz", 0},
                              {"Virtual display: 640 x 360, 32 bpp 75 Hz", 7},
                          }));
  EXPECT_EQ(first_selection, 0);
  EXPECT_EQ(boxes_after_init[0], BST_CHECKED);
  EXPECT_EQ(boxes_after_init[1], BST_UNCHECKED);
  EXPECT_EQ(boxes_after_init[2], BST_UNCHECKED);

  // The override lists every size, but still never fewer than 32 bits per pixel.
  FatalErrorsReturn override_errors;
  // This run follows the override's declaration, so only it sees the wider list; the run above
  // used the normal range.
  EXPECT_EQ(run("press:1002"), 0);
  std::vector<LPARAM> numbers;
  for (const ListedMode& mode : listed_modes) numbers.push_back(mode.mode_number);
  EXPECT_EQ(numbers, (std::vector<LPARAM>{0, 1, 2, 3, 4, 6, 7}));
  // Row 5 holds mode 6, because mode 5 with its 16 bits is left out even here.
  EXPECT_EQ(listed_modes[5].text, "Virtual display: 1920 x 1200, 32 bpp 60 Hz");
}

TEST_F(LauncherTest, EveryRefreshRateIsAnEntryWithItsOwnModeNumber) {
  const VirtualDisplayMode modes[] = {
      {1024, 768, 32, 60}, {800, 600, 32, 60}, {1024, 768, 32, 75}, {1024, 768, 32, 85}};
  use_modes(modes);
  // All four modes are in range, so row and mode number agree. The first case selects nothing and
  // gets row 0; the find cases match text from the middle of an entry, so 85 Hz picks mode 3 among
  // three entries of the same size.
  const struct {
    const char* answers;
    int mode;
  } cases[] = {
      {"press:1001", 0},
      {"select:1005:2;press:1001", 2},
      {"find:1005:768, 32 bpp 85 Hz;press:1001", 3},
      {"find:1005:800 x 600;press:1001", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    EXPECT_EQ(run(c.answers), IDOK);
    EXPECT_EQ(display_mode_index, c.mode);
  }
  EXPECT_EQ(listed_modes, (std::vector<ListedMode>{
                              {"Virtual display: 1024 x 768, 32 bpp 60 Hz", 0},
                              {"Virtual display: 800 x 600, 32 bpp 60 Hz", 1},
                              {"Virtual display: 1024 x 768, 32 bpp 75 Hz", 2},
                              {"Virtual display: 1024 x 768, 32 bpp 85 Hz", 3},
                          }));
}

TEST_F(LauncherTest, RunStoresTheChosenSettings) {
  // The letterbox scale is the aspect divided by 16:9: 4:3 gives 0.75, 16:10 gives 0.9 and 16:9
  // gives 1. In the last case 1280 x 720 is the second row but stores mode 2, since 1920 x 1080,
  // mode 1, is too large to be listed.
  const struct {
    const char* answers;
    int fullscreen, loop_music, antialias, mode;
    float aspect, letterbox;
  } cases[] = {
      {"press:1001", 1, 0, 0, 0, 1.3333334f, 0.75f},
      {"check:1004;select:1006:1;press:1001", 1, 1, 0, 0, 1.6f, 0.90000004f},
      {"uncheck:1003;check:102;find:1005:1280 x 720;select:1006:2;press:1001", 0, 0, 1, 2,
       1.7777778f, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    // Without this, a setting that Run failed to store could pass on the value left by the case
    // before.
    forget_settings();
    EXPECT_EQ(run(c.answers), IDOK);
    EXPECT_EQ(fullscreen, c.fullscreen);
    EXPECT_EQ(loop_music, c.loop_music);
    EXPECT_EQ(antialias, c.antialias);
    EXPECT_EQ(display_mode_index, c.mode);
    // Exactly these floats, not merely close to them.
    EXPECT_EQ(screen_aspect, c.aspect);
    EXPECT_EQ(letterbox_scale, c.letterbox);
  }
}

TEST_F(LauncherTest, ExitEndsWithZeroAndEscDoesNothing) {
  // The answers change the controls before Exit, so the untouched -5 values show that settings are
  // stored by Run and not as controls change.
  EXPECT_EQ(run("uncheck:1003;check:1004;select:1006:2;press:1002"), 0);
  EXPECT_EQ(fullscreen, -5);
  EXPECT_EQ(loop_music, -5);
  EXPECT_EQ(display_mode_index, -5);
  EXPECT_EQ(screen_aspect, -5.0f);

  // Esc reaches the procedure as IDCANCEL; it is taken, and the dialog stays open for Run.
  BOOL esc_handled = FALSE;
  // Calls the launcher's procedure directly rather than inspecting_proc, so the hook does not call
  // itself. Had Esc closed the dialog, the run below would not return IDOK.
  after = [&](HWND dialog, UINT message) {
    if (message == WM_INITDIALOG)
      esc_handled = launcher_dialog_proc(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  };
  EXPECT_EQ(run("press:1001"), IDOK);
  EXPECT_EQ(esc_handled, TRUE);
  EXPECT_EQ(fullscreen, 1);
}

// The show's own message, then a line with the display's modes and the ways out.
TEST_F(LauncherTest, NoSuitableModeIsFatal) {
  // One mode fails on depth, the other on size. With the override on, the second would be listed
  // and the run would not end here, so the variable is cleared first.
  const VirtualDisplayMode modes[] = {{1024, 768, 16, 60}, {1920, 1080, 32, 60}};
  use_modes(modes);
  ScopedEnv no_override("FUCK_KILN", nullptr);
  // The run happens in a child process, which leaves this process's settings and dialog state
  // alone. The pattern skips the middle of the advice, which NoSuitableModeTest checks word for
  // word.
  EXPECT_EXIT(run("press:1001"), ::testing::ExitedWithCode(1),
              "KILN: error: Could not find any suitable display modes\nThe display \"Virtual "
              "display\" has 2 modes: 1024 x 768, 16 bpp 60 Hz; 1920 x 1080, 32 bpp 60 Hz. The "
              "launcher lists .* KILN_VIDEO_SIZE=1920x1080 lists that size");
}

// Needs no dialog or display, as the advice is built from the records passed in.
TEST(NoSuitableModeTest, TheAdviceNamesTheModesTheRangeAndTheWaysOut) {
  auto mode = [](int width, int height, int bits) {
    DEVMODEA record{};
    std::snprintf(record.dmDeviceName, sizeof record.dmDeviceName, "screen");
    record.dmPelsWidth = width;
    record.dmPelsHeight = height;
    record.dmBitsPerPel = bits;
    record.dmDisplayFrequency = 60;
    return record;
  };
  // Begins with the full stop that closes the list of modes, so each case can append it directly.
  const std::string range =
      ". The launcher lists widths of 640 to 1280 and heights of 360 to 800 pixels at 32 bits "
      "per pixel or more, windowed too (the window takes the mode's size). ";
  // At most eight modes are spelled out: ten give eight and "and 2 more". The size suggested is
  // the first with enough bits and sides the show can render, so of 1024 x 768 at 16 bits, 9000 x
  // 600 and 1920 x 1200 it is the last; 9000 exceeds the 8192 limit. An empty list gets one
  // sentence without range or advice.
  const struct {
    std::vector<DEVMODEA> modes;
    std::string advice;
  } cases[] = {
      {{mode(1280, 1024, 32)},
       "The display \"screen\" has one mode: 1280 x 1024, 32 bpp 60 Hz" + range +
           "FUCK_KILN=1 lists modes of every size, KILN_VIDEO_SIZE=1280x1024 lists that size, or "
           "give the display a mode in that range."},
      // Too few bits: no setting lists them.
      {{mode(1920, 1080, 16), mode(1024, 768, 24)},
       "The display \"screen\" has 2 modes: 1920 x 1080, 16 bpp 60 Hz; 1024 x 768, 24 bpp 60 Hz" +
           range +
           "No setting lists a mode of fewer bits: give the display one of 32 bits per pixel "
           "(depth 24 on an X server)."},
      // KILN_VIDEO_SIZE names the first size it can; where none, it is not offered.
      {{mode(1024, 768, 16), mode(9000, 600, 32), mode(1920, 1200, 32)},
       "The display \"screen\" has 3 modes: 1024 x 768, 16 bpp 60 Hz; 9000 x 600, 32 bpp 60 Hz; "
       "1920 x 1200, 32 bpp 60 Hz" +
           range +
           "FUCK_KILN=1 lists modes of every size, KILN_VIDEO_SIZE=1920x1200 lists that size, or "
           "give the display a mode in that range."},
      {{mode(9000, 600, 32)},
       "The display \"screen\" has one mode: 9000 x 600, 32 bpp 60 Hz" + range +
           "FUCK_KILN=1 lists modes of every size, or give the display a mode in that range."},
      {{mode(2000, 1000, 32), mode(2000, 1001, 32), mode(2000, 1002, 32), mode(2000, 1003, 32),
        mode(2000, 1004, 32), mode(2000, 1005, 32), mode(2000, 1006, 32), mode(2000, 1007, 32),
        mode(2000, 1008, 32), mode(2000, 1009, 32)},
       "The display \"screen\" has 10 modes: 2000 x 1000, 32 bpp 60 Hz; 2000 x 1001, 32 bpp 60 "
       "Hz; 2000 x 1002, 32 bpp 60 Hz; 2000 x 1003, 32 bpp 60 Hz; 2000 x 1004, 32 bpp 60 Hz; "
       "2000 x 1005, 32 bpp 60 Hz; 2000 x 1006, 32 bpp 60 Hz; 2000 x 1007, 32 bpp 60 Hz and 2 "
       "more" +
           range +
           "FUCK_KILN=1 lists modes of every size, KILN_VIDEO_SIZE=2000x1000 lists that size, or "
           "give the display a mode in that range."},
      {{}, "The display offers no modes at all."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.advice);
    EXPECT_EQ(no_suitable_mode_advice(c.modes), c.advice);
  }
}

TEST_F(LauncherTest, AVideoSizeBeyondWhatTheShowRendersIsFatalNamingTheBounds) {
  ScopedEnv no_override("FUCK_KILN", nullptr);
  // Breaks both bounds at once: the sides exceed 8192, and the area exceeds 8192 x 4320 = 35389440
  // pixels.
  ScopedEnv size("KILN_VIDEO_SIZE", "16384x16384");
  EXPECT_EXIT(run("press:1001"), ::testing::ExitedWithCode(1),
              "KILN: error: KILN_VIDEO_SIZE must be WIDTHxHEIGHT, such as 1920x1080, with sides "
              "from 16 to 8192 pixels and at most 35389440 pixels in all \\(8192x4320\\), not "
              "\"16384x16384\"");
}

TEST_F(LauncherTest, PictureIsPaintedAtTwoTwoInItsOwnSize) {
  const BitmapResource* resource = find_bitmap_resource(LAUNCHER_PICTURE);
  ASSERT_NE(resource, nullptr);
  auto stored = [&](int x, int y) {
    // The pixels follow a 40-byte header, stored bottom row first, 320 pixels of 3 bytes to a row:
    // 960 bytes, a multiple of 4, so no padding. The top left pixel is thus at 40 + 960 * 99 =
    // 95080. Bytes run blue, green, red, while RGB takes red first.
    const BYTE* bgr = resource->dib + 40 + 960 * (99 - y) + 3 * x;
    return RGB(bgr[2], bgr[1], bgr[0]);
  };
  // The dialog's background, expected wherever the picture does not reach.
  COLORREF face = RGB(0xF0, 0xF0, 0xF0);
  std::vector<std::pair<COLORREF, COLORREF>> seen;  // (painted, expected)
  after = [&](HWND dialog, UINT message) {
    // The launcher has already handled this WM_PAINT when the hook runs, so the pixels read below
    // are its result.
    if (message != WM_PAINT) return;
    PAINTSTRUCT paint;
    HDC client = BeginPaint(dialog, &paint);
    // At (2, 2) a 320 x 100 picture covers x 2 to 321 and y 2 to 101. The samples take two
    // opposite corners and an inner point, then points just outside the top left corner, the right
    // edge and the bottom edge. A shifted or stretched picture would change some of them.
    seen = {{GetPixel(client, 2, 2), stored(0, 0)},       {GetPixel(client, 321, 101), stored(319, 99)},
            {GetPixel(client, 170, 60), stored(168, 58)}, {GetPixel(client, 1, 1), face},
            {GetPixel(client, 322, 50), face},            {GetPixel(client, 100, 102), face}};
    EndPaint(dialog, &paint);
  };
  EXPECT_EQ(run("press:1002"), 0);
  // If no WM_PAINT came, the list would be empty and the loop below would pass without checking
  // anything.
  ASSERT_EQ(seen.size(), 6u);
  for (std::size_t i = 0; i < seen.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].first, seen[i].second);
  }
}

TEST_F(LauncherTest, EveryFailingStepSaysItsOwnMessage) {
  FatalErrorsReturn override_errors;
  // Faults count calls per control, and the inspection makes calls of its own. For example, the
  // second GetDlgItem for the mode list is meant to be the one made on Run; with inspection on it
  // would be the one in inspecting_proc.
  inspect_lists = false;
  // Each case fails the nth call of one kind on one control; id 0 stands where the call concerns
  // no control. The cases follow the launcher's course: filling the modes, filling the three
  // aspects, reading both lists on Run, then the picture.
  const struct {
    DialogCall call;
    int id, nth;
    const char* message;
  } cases[] = {
      {DialogCall::get_dlg_item, LAUNCHER_MODE_LIST, 1, "Error 7251"},
      {DialogCall::lb_addstring, LAUNCHER_MODE_LIST, 2, "Error 5127"},
      {DialogCall::lb_setitemdata, LAUNCHER_MODE_LIST, 1, "Error 1189"},
      {DialogCall::lb_setcursel, LAUNCHER_MODE_LIST, 1, "Error 8812"},
      {DialogCall::get_dlg_item, LAUNCHER_ASPECT_LIST, 1, "Error 6109"},
      {DialogCall::lb_addstring, LAUNCHER_ASPECT_LIST, 1, "Error 7989"},
      {DialogCall::lb_setitemdata, LAUNCHER_ASPECT_LIST, 1, "Error 7619"},
      {DialogCall::lb_setcursel, LAUNCHER_ASPECT_LIST, 1, "Error 1231"},
      {DialogCall::lb_addstring, LAUNCHER_ASPECT_LIST, 2, "Error 8661"},
      {DialogCall::lb_setitemdata, LAUNCHER_ASPECT_LIST, 2, "Error 6561"},
      {DialogCall::lb_addstring, LAUNCHER_ASPECT_LIST, 3, "Error 8491"},
      {DialogCall::lb_setitemdata, LAUNCHER_ASPECT_LIST, 3, "Error 9914"},
      {DialogCall::get_dlg_item, LAUNCHER_MODE_LIST, 2, "Error 9456"},
      {DialogCall::lb_getcursel, LAUNCHER_MODE_LIST, 1, "Error 7678"},
      {DialogCall::lb_getitemdata, LAUNCHER_MODE_LIST, 1, "Error 3256"},
      {DialogCall::get_dlg_item, LAUNCHER_ASPECT_LIST, 2, "Error 4589"},
      {DialogCall::lb_getcursel, LAUNCHER_ASPECT_LIST, 1, "Error 9822"},
      {DialogCall::lb_getitemdata, LAUNCHER_ASPECT_LIST, 1, "Error 6123"},
      {DialogCall::load_bitmap, LAUNCHER_PICTURE, 1, "Error 1299"},
      {DialogCall::get_object, 0, 1, "Error 8162"},
      {DialogCall::bit_blt, 0, 1, "Error 1712"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Drops the previous case's fault, so that just one step is set to fail in each run.
    clear_dialog_faults();
    fail_dialog_call(c.call, c.id, c.nth);
    ::testing::internal::CaptureStderr();
    // Under the override every step goes on, so Run still ends the dialog.
    EXPECT_EQ(run("press:1001"), IDOK);
    // Since the launcher goes on after a failure, later steps may complain too; the first message
    // is the one that belongs to the failed step.
    EXPECT_EQ(first_error(::testing::internal::GetCapturedStderr()), c.message);
  }
}

TEST_F(LauncherTest, WithoutOverrideAFailingStepEndsTheProgram) {
  ScopedEnv no_override("FUCK_KILN", nullptr);
  inspect_lists = false;
  fail_dialog_call(DialogCall::lb_addstring, LAUNCHER_ASPECT_LIST, 2);
  // The closing $ requires the message to be the last output: without the override nothing may be
  // reported after it.
  EXPECT_EXIT(run("press:1001"), ::testing::ExitedWithCode(1), "KILN: error: Error 8661\n$");
  // The fault was used up in the child process only. Here it is still armed and would strike
  // before the next one, as the aspect list is filled before Run reads the mode list.
  clear_dialog_faults();
  fail_dialog_call(DialogCall::lb_getcursel, LAUNCHER_MODE_LIST, 1);
  EXPECT_EXIT(run("press:1001"), ::testing::ExitedWithCode(1), "KILN: error: Error 7678\n$");
}

TEST_F(LauncherTest, UnreadableOrUnknownAspectKeepsThePreviousOne) {
  FatalErrorsReturn override_errors;
  inspect_lists = false;
  // Two ways to get no usable aspect: the item's data cannot be read, or it is read and matches
  // none of the known values. Each has its own message.
  const struct {
    bool unreadable;
    const char* message;
  } cases[] = {{true, "Error 6123"}, {false, "Error 9218"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    clear_dialog_faults();
    if (c.unreadable) fail_dialog_call(DialogCall::lb_getitemdata, LAUNCHER_ASPECT_LIST, 1);
    // Changes row 0, the row selected by default, after the launcher has filled the list and
    // before Run reads it.
    after = [&](HWND dialog, UINT message) {
      // An aspect item whose data is none of the three known ones.
      if (message == WM_INITDIALOG && !c.unreadable)
        SendDlgItemMessageA(dialog, LAUNCHER_ASPECT_LIST, LB_SETITEMDATA, 0, 3);
    };
    // 1.6 differs from the 4:3 that row 0 would normally store, so keeping it is visible. The
    // scale starts at a wrong 0.5 and must end at 1.6 * 9 / 16 = 0.9: it is worked out again from
    // the kept aspect, not kept itself.
    screen_aspect = 1.6f;
    letterbox_scale = 0.5f;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run("press:1001"), IDOK);
    EXPECT_EQ(first_error(::testing::internal::GetCapturedStderr()), c.message);
    EXPECT_EQ(screen_aspect, 1.6f);
    EXPECT_EQ(letterbox_scale, 0.90000004f);
  }
}

}  // namespace
}  // namespace kiln
