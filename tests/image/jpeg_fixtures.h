// Pictures for the JPEG tests and benchmarks, written with the library's own compressor,
// and a few byte-level file helpers. No GoogleTest here, so benchmarks can use it too.
#pragma once

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

// After <cstdio>: jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace kiln::testing_support {

// Fills the components (1, 3 or 4) of the pixel at column x, row y (row 0 at the top).
using PixelMaker = std::function<void(int x, int y, unsigned char* out)>;

// How a picture is coded: baseline at quality 95 unless asked otherwise.
struct JpegCoding {
  int quality = 95;
  bool progressive = false;
  bool arithmetic = false;    // arithmetic instead of Huffman coding
  bool full_chroma = false;   // colour at full size instead of halved
  int restart_rows = 0;       // a restart marker every so many rows of blocks; 0 for none
};

// Writes a JPEG of w x h pixels, grayscale, RGB or (4 components) CMYK, coded as asked.
inline bool write_jpeg(const std::string& path, int w, int h, int components,
                       const PixelMaker& make_pixel, const JpegCoding& coding) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct encoder;
  jpeg_error_mgr errors;
  encoder.err = jpeg_std_error(&errors);
  jpeg_create_compress(&encoder);
  jpeg_stdio_dest(&encoder, file);
  encoder.image_width = static_cast<JDIMENSION>(w);
  encoder.image_height = static_cast<JDIMENSION>(h);
  encoder.input_components = components;
  encoder.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&encoder);
  jpeg_set_quality(&encoder, coding.quality, TRUE);
  if (coding.progressive) jpeg_simple_progression(&encoder);
  encoder.arith_code = coding.arithmetic ? TRUE : FALSE;
  encoder.restart_in_rows = coding.restart_rows;
  if (coding.full_chroma && components == 3) {
    encoder.comp_info[0].h_samp_factor = 1;
    encoder.comp_info[0].v_samp_factor = 1;
  }
  jpeg_start_compress(&encoder, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(w) * components);
  while (encoder.next_scanline < encoder.image_height) {
    int y = static_cast<int>(encoder.next_scanline);
    for (int x = 0; x < w; x++) make_pixel(x, y, &row[static_cast<std::size_t>(x) * components]);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&encoder, rows, 1);
  }
  jpeg_finish_compress(&encoder);
  jpeg_destroy_compress(&encoder);
  return std::fclose(file) == 0;
}

// A baseline JPEG at the given quality.
inline bool write_jpeg(const std::string& path, int w, int h, int components,
                       const PixelMaker& make_pixel, int quality = 95) {
  JpegCoding coding;
  coding.quality = quality;
  return write_jpeg(path, w, h, components, make_pixel, coding);
}

inline std::vector<unsigned char> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A busy RGB pattern, so that most of a file is entropy-coded scan data.
inline void busy_pixel(int x, int y, unsigned char* out) {
  out[0] = static_cast<unsigned char>(x * 7 + y * 3);
  out[1] = static_cast<unsigned char>((x ^ y) * 5);
  out[2] = static_cast<unsigned char>(x * y);
}

}  // namespace kiln::testing_support
