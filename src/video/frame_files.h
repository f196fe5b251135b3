// The frame files of a capture: frame K is "zqwKKKKK.bmp" (five digits at least), a 24-bit
// BMP file whose rows run from the bottom up, each padded to four bytes. kiln writes them;
// kiln-render-video counts and checks those a render keeps.
#pragma once

#include <cstdio>
#include <string>

namespace kiln {

constexpr int BMP_HEADER_SIZE = 54;

// Bytes of one BMP row of width pixels: 3 a pixel, padded to a multiple of 4.
inline int bmp_row_size(int width) { return (width * 3 + 3) & ~3; }

// Bytes of the frame file of a width x height frame.
inline long long frame_file_bytes(int width, int height) {
  return BMP_HEADER_SIZE + static_cast<long long>(bmp_row_size(width)) * height;
}

// The file name of frame K.
inline std::string frame_file_name(int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "zqw%05d.bmp", frame);
  return name;
}

}  // namespace kiln
