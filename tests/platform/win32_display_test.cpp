// Display modes: the off-screen virtual display, and a table that replaces it.
#include "platform/win32_display.h"

#include <gtest/gtest.h>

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
