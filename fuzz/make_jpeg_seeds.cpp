// Writes a small seed corpus for the JPEG fuzz target into the folder given on the command
// line: baseline, progressive, arithmetic-coded, grayscale, with restart markers and with
// the chroma at full size, so that the fuzzer starts on each of the decoder's paths.
#include <cstdio>
#include <string>

// After <cstdio>: jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "image/jpeg_fixtures.h"

namespace {

struct Seed {
  const char* name;
  int w, h, components;
  bool progressive, arithmetic, full_chroma;
  int restart_rows;
};

bool write_seed(const std::string& path, const Seed& seed) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct encoder;
  jpeg_error_mgr errors;
  encoder.err = jpeg_std_error(&errors);
  jpeg_create_compress(&encoder);
  jpeg_stdio_dest(&encoder, file);
  encoder.image_width = static_cast<JDIMENSION>(seed.w);
  encoder.image_height = static_cast<JDIMENSION>(seed.h);
  encoder.input_components = seed.components;
  encoder.in_color_space = seed.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&encoder);
  jpeg_set_quality(&encoder, 75, TRUE);
  if (seed.progressive) jpeg_simple_progression(&encoder);
  encoder.arith_code = seed.arithmetic ? TRUE : FALSE;
  encoder.restart_in_rows = seed.restart_rows;
  if (seed.full_chroma && seed.components == 3) {
    encoder.comp_info[0].h_samp_factor = 1;
    encoder.comp_info[0].v_samp_factor = 1;
  }
  jpeg_start_compress(&encoder, TRUE);
  unsigned char row[3 * 64];
  while (encoder.next_scanline < encoder.image_height) {
    int y = static_cast<int>(encoder.next_scanline);
    for (int x = 0; x < seed.w; x++) {
      unsigned char rgb[3];
      kiln::testing_support::busy_pixel(x, y, rgb);
      for (int c = 0; c < seed.components; c++) row[x * seed.components + c] = rgb[c];
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&encoder, rows, 1);
  }
  jpeg_finish_compress(&encoder);
  jpeg_destroy_compress(&encoder);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_jpeg_seeds FOLDER\n");
    return 2;
  }
  const Seed seeds[] = {
      {"baseline", 32, 24, 3, false, false, false, 0},
      {"progressive", 32, 24, 3, true, false, false, 0},
      {"arithmetic", 24, 16, 3, false, true, false, 0},
      {"progressive_arithmetic", 24, 16, 3, true, true, false, 0},
      {"grayscale", 17, 9, 1, false, false, false, 0},
      {"restarts", 48, 32, 3, false, false, false, 1},
      {"full_chroma", 16, 16, 3, false, false, true, 0},
      {"tiny", 2, 2, 3, false, false, false, 0},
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
