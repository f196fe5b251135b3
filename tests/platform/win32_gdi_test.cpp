// Painting calls: a bitmap resource read the right way up and in the right colours,
// copies clipped to their source, and bitmaps that stay alive while selected.
#include "platform/win32_gdi.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/win32_dialog.h"
#include "platform/win32_resources.h"

namespace kiln {
namespace {

constexpr WORD PICTURE = 2001;

// The colour of pixel (x, y), counted from the top, straight from the stored DIB.
COLORREF stored_pixel(int x, int y) {
  const BitmapResource* resource = find_bitmap_resource(PICTURE);
  const int stride = (320 * 3 + 3) & ~3;
  const BYTE* bgr = resource->dib + 40 + stride * (99 - y) + 3 * x;
  return RGB(bgr[2], bgr[1], bgr[0]);
}

TEST(GdiTest, BitmapResourceLoadsUprightInItsOwnColours) {
  ASSERT_NE(find_bitmap_resource(PICTURE), nullptr);
  HBITMAP picture = LoadBitmapA(nullptr, MAKEINTRESOURCEA(PICTURE));
  ASSERT_NE(picture, nullptr);

  BITMAP size{};
  ASSERT_EQ(GetObjectA(picture, sizeof size, &size), static_cast<int>(sizeof size));
  EXPECT_EQ(size.bmWidth, 320);
  EXPECT_EQ(size.bmHeight, 100);
  EXPECT_EQ(size.bmBitsPixel, 24);
  EXPECT_EQ(size.bmPlanes, 1);
  EXPECT_EQ(size.bmWidthBytes, 960);
  EXPECT_EQ(GetObjectA(picture, sizeof size - 1, &size), 0);
  EXPECT_EQ(GetObjectA(picture, 0, nullptr), static_cast<int>(sizeof size));

  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(memory, picture);
  ASSERT_NE(previous, nullptr);
  for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {0, 99}, {319, 99}, {100, 50}, {37, 71}}) {
    SCOPED_TRACE(::testing::Message() << x << ", " << y);
    EXPECT_EQ(GetPixel(memory, x, y), stored_pixel(x, y));
  }
  EXPECT_EQ(GetPixel(memory, 320, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(memory, 0, -1), CLR_INVALID);

  // A bitmap held by a device context is not freed under it.
  EXPECT_EQ(DeleteObject(picture), FALSE);
  EXPECT_EQ(SelectObject(memory, previous), picture);
  EXPECT_EQ(DeleteObject(picture), TRUE);
  EXPECT_EQ(GetObjectA(picture, sizeof size, &size), 0);
  EXPECT_EQ(DeleteDC(memory), TRUE);
  EXPECT_EQ(DeleteDC(memory), FALSE);

  EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(999)), nullptr);
}

TEST(GdiTest, CopyTakesOnlyWhatLiesInsideTheSource) {
  HBITMAP source_picture = LoadBitmapA(nullptr, MAKEINTRESOURCEA(PICTURE));
  HBITMAP target_picture = LoadBitmapA(nullptr, MAKEINTRESOURCEA(PICTURE));
  HDC source = CreateCompatibleDC(nullptr);
  HDC target = CreateCompatibleDC(nullptr);
  SelectObject(source, source_picture);
  SelectObject(target, target_picture);

  // 400 x 200 from (10, 5) of a 320 x 100 picture: only 310 x 95 of it exists.
  ASSERT_EQ(BitBlt(target, 0, 0, 400, 200, source, 10, 5, SRCCOPY), TRUE);
  EXPECT_EQ(GetPixel(target, 0, 0), stored_pixel(10, 5));
  EXPECT_EQ(GetPixel(target, 309, 94), stored_pixel(319, 99));
  EXPECT_EQ(GetPixel(target, 150, 40), stored_pixel(160, 45));
  EXPECT_EQ(GetPixel(target, 315, 2), stored_pixel(315, 2));
  EXPECT_EQ(GetPixel(target, 20, 97), stored_pixel(20, 97));

  EXPECT_EQ(BitBlt(target, 0, 0, 10, 10, source, 0, 0, 0x00EE0086 /* SRCPAINT */), FALSE);
  EXPECT_EQ(BitBlt(target, 0, 0, 10, 10, nullptr, 0, 0, SRCCOPY), FALSE);

  EXPECT_EQ(DeleteDC(source), TRUE);
  EXPECT_EQ(DeleteDC(target), TRUE);
  EXPECT_EQ(DeleteObject(source_picture), TRUE);
  EXPECT_EQ(DeleteObject(target_picture), TRUE);
}

}  // namespace
}  // namespace kiln
