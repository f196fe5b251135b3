// Writes a small seed corpus for the JPEG fuzz target into the folder given on the command
// line: baseline, progressive, arithmetic-coded, grayscale, with restart markers and with
// the chroma at full size, so that the fuzzer starts on each of the decoder's paths.
#include <cstdio>
#include <string>

#include "image/jpeg_fixtures.h"

using kiln::testing_support::busy_pixel;
using kiln::testing_support::JpegCoding;
using kiln::testing_support::write_jpeg;

namespace {

struct Seed {
  const char* name;
  int w, h, components;
  JpegCoding coding;
};

// The busy test pattern, on as many components as the seed has.
bool write_seed(const std::string& path, const Seed& seed) {
  int components = seed.components;
  return write_jpeg(path, seed.w, seed.h, components, [components](int x, int y,
                                                                   unsigned char* out) {
    unsigned char rgb[3];
    busy_pixel(x, y, rgb);
    for (int c = 0; c < components; c++) out[c] = rgb[c];
  }, seed.coding);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_jpeg_seeds FOLDER\n");
    return 2;
  }
  const Seed seeds[] = {
      {"baseline", 32, 24, 3, {.quality = 75}},
      {"progressive", 32, 24, 3, {.quality = 75, .progressive = true}},
      {"arithmetic", 24, 16, 3, {.quality = 75, .arithmetic = true}},
      {"progressive_arithmetic", 24, 16, 3,
       {.quality = 75, .progressive = true, .arithmetic = true}},
      {"grayscale", 17, 9, 1, {.quality = 75}},
      {"restarts", 48, 32, 3, {.quality = 75, .restart_rows = 1}},
      {"full_chroma", 16, 16, 3, {.quality = 75, .full_chroma = true}},
      {"tiny", 2, 2, 3, {.quality = 75}},
  };
  for (const Seed& seed : seeds) {
    std::string path = std::string(argv[1]) + "/" + seed.name + ".jpg";
    if (!write_seed(path, seed)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
