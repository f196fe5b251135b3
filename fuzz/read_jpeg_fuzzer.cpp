// libFuzzer target for read_jpeg: each input is written to a file and decoded under the
// developer override, so that damaged data comes back as a null picture with its message
// on standard error instead of ending the process. A decoded picture is read to its last
// byte, so a buffer shorter than its size shows as an overflow.
//
// Inputs whose frame header asks for more than a million pixels are passed over: the
// decoder would only spend their run allocating the picture before the data runs out.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/jpeg_loader.h"

namespace {

std::string input_path;

// The largest width x height named by any frame header marker in the data.
std::uint64_t largest_declared_picture(const std::uint8_t* data, std::size_t size) {
  std::uint64_t largest = 0;
  for (std::size_t i = 0; i + 8 < size; i++) {
    std::uint8_t marker = data[i + 1];
    bool frame = data[i] == 0xFF && marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                 marker != 0xC8 && marker != 0xCC;
    if (!frame) continue;
    std::uint64_t h = (data[i + 5] << 8) | data[i + 6];
    std::uint64_t w = (data[i + 7] << 8) | data[i + 8];
    if (w * h > largest) largest = w * h;
  }
  return largest;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("FUCK_KILN", "1", 1);
  // No message boxes: errors go to standard error alone.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const char* folder = std::getenv("TMPDIR");
  input_path = std::string(folder ? folder : "/tmp") + "/kiln_read_jpeg_fuzz." +
               std::to_string(getpid()) + ".jpg";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (largest_declared_picture(data, size) > 1024u * 1024) return -1;
  std::FILE* file = std::fopen(input_path.c_str(), "wb");
  if (!file) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  int width = -1, height = -1;
  unsigned char* rgb = kiln::read_jpeg(input_path.c_str(), &width, &height);
  if (rgb) {
    if (width <= 0 || height <= 0) std::abort();
    std::size_t last = static_cast<std::size_t>(width) * height * 3 - 1;
    volatile unsigned char first_and_last = rgb[0] ^ rgb[last];
    (void)first_and_last;
    std::free(rgb);
  }
  return 0;
}
