// Display modes: the off-screen virtual display, and a table that replaces it.
#include "platform/win32_display.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace kiln {
namespace {

TEST(DisplayModesTest, OffscreenDriverListsTheVirtualDisplay) {
  ASSERT_TRUE(init_sdl_video());
  DEVMODEA mode{};
  int count = 0;
  while (EnumDisplaySettingsA(nullptr, static_cast<DWORD>(count), &mode)) {
    EXPECT_EQ(mode.dmBitsPerPel, 32u);
    EXPECT_EQ(mode.dmDisplayFrequency, 60u);
    count++;
  }
  EXPECT_EQ(count, 12);
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, 0, &mode));
  EXPECT_EQ(mode.dmPelsWidth, 640u);
  EXPECT_EQ(mode.dmPelsHeight, 360u);
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPelsWidth, 1920u);
  EXPECT_EQ(mode.dmPelsHeight, 1080u);
}

// A video size within what the show can render: sides of 16 to 8192 pixels, and no more
// pixels than 8192 x 4320 (8K) in whatever shape.
TEST(DisplayModesTest, VideoSizesAreBoundedByWhatTheShowCanRender) {
  const struct {
    const char* text;  // null: unset
    int answer;
  } cases[] = {
      {nullptr, 0},        {"1920x1080", 1},   {"7680x4320", 1},   {"8192x4320", 1},
      {"4320x8192", 1},    {"16x16", 1},       {"8192x4321", -1},  {"8193x16", -1},
      {"16384x16384", -1}, {"15x100", -1},     {"100x15", -1},     {"1920x1080x", -1},
      {"1920", -1},        {"", -1},           {"-1920x1080", -1}, {"99999999999x1", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    testing_support::ScopedEnv size("KILN_VIDEO_SIZE", c.text);
    int width = 0, height = 0;
    EXPECT_EQ(requested_video_size(&width, &height), c.answer);
    if (c.answer == 1) {
      EXPECT_EQ(std::to_string(width) + "x" + std::to_string(height), c.text);
    }
  }
}

// Display names as the launcher lists them, each in quotation marks in its reports: SDL's
// X11 driver adds the screen's diagonal in inches, Xwayland's a meaningless one, and some
// compositors name no display at all.
TEST(DisplayModesTest, DisplayNamesAreListedWithoutInchesOrQuotes) {
  const struct {
    const char* sdl;  // null: SDL has no name
    const char* listed;
  } cases[] = {
      {"DUMMY0", "DUMMY0"},
      {"DELL U2415 24\"", "DELL U2415"},
      {"XWAYLAND0 169093200\"", "XWAYLAND0"},
      {"Built-in \"Retina\" 13\"", "Built-in 'Retina'"},
      {"Monitor\"", "Monitor'"},        // no size: only the mark goes
      {"  HDMI-1\t", "HDMI-1"},
      {"", "Display"},
      {"   ", "Display"},
      {nullptr, "Display"},
      {"A name far longer than a mode record holds", "A name far longer than a mode r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sdl ? c.sdl : "(none)");
    DEVMODEA mode{};
    display_name_for_modes(c.sdl, mode.dmDeviceName, sizeof mode.dmDeviceName);
    EXPECT_STREQ(mode.dmDeviceName, c.listed);
  }
}

TEST(DisplayModesTest, VirtualTableReplacesTheList) {
  ASSERT_TRUE(init_sdl_video());
  const VirtualDisplayMode modes[] = {{1024, 768, 16, 60}, {1280, 720, 32, 75}};
  set_virtual_display(modes, 2, 1);
  DEVMODEA mode{};
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, 0, &mode));
  EXPECT_EQ(mode.dmBitsPerPel, 16u);
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPelsWidth, 1280u);
  EXPECT_EQ(mode.dmDisplayFrequency, 75u);
  EXPECT_FALSE(EnumDisplaySettingsA(nullptr, 2, &mode));
  set_virtual_display(nullptr, 0, 0);
}

}  // namespace
}  // namespace kiln
