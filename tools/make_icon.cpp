// Makes the program's icon from the title picture, at build time.
//
//   make_icon TITLE.jpg OUT_DIR SIZE...
//
// The icon is the title's glowing K on its kiln-fire background: a square around the
// letter, cut from the title picture and scaled down by averaging the area each icon pixel
// covers, written as OUT_DIR/kiln-SIZE.png for each SIZE. The whole word would be a thin
// strip at the sizes a desktop shows; one letter of it stays legible down to 32 pixels.
// Stands on libjpeg and libpng; deterministic.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

// The square around the K, in pixels of the 1280 x 720 title; a title of another size is
// cut at the same place in proportion.
const double TITLE_WIDTH = 1280;
const double K_LEFT = 152;
const double K_TOP = 138;
const double K_SIDE = 320;

struct Picture {
  int width = 0, height = 0;
  std::vector<double> rgb;  // 0..255, rows top first
};

Picture read_jpeg(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    std::fprintf(stderr, "make_icon: cannot open %s\n", path);
    std::exit(1);
  }
  jpeg_decompress_struct decoder;
  jpeg_error_mgr errors;
  // The library's own error exit reports damaged data and ends the tool.
  decoder.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&decoder);
  jpeg_stdio_src(&decoder, file);
  jpeg_read_header(&decoder, TRUE);
  decoder.out_color_space = JCS_RGB;
  jpeg_start_decompress(&decoder);
  Picture picture;
  picture.width = static_cast<int>(decoder.output_width);
  picture.height = static_cast<int>(decoder.output_height);
  std::vector<unsigned char> row(static_cast<std::size_t>(picture.width) * 3);
  while (decoder.output_scanline < decoder.output_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&decoder, rows, 1);
    picture.rgb.insert(picture.rgb.end(), row.begin(), row.end());
  }
  jpeg_finish_decompress(&decoder);
  jpeg_destroy_decompress(&decoder);
  std::fclose(file);
  return picture;
}

// Which source pixels each of n output pixels covers along one axis, starting at start
// and spanning span source pixels, with the share of each.
struct Cover {
  int index;
  double weight;
};
std::vector<std::vector<Cover>> covers(double start, double span, int n, int limit) {
  std::vector<std::vector<Cover>> out(static_cast<std::size_t>(n));
  double step = span / n;
  for (int i = 0; i < n; i++) {
    double a = start + i * step, b = a + step;
    for (int s = static_cast<int>(a); s < b; s++) {
      double overlap = std::min<double>(b, s + 1) - std::max<double>(a, s);
      if (overlap > 0)
        out[static_cast<std::size_t>(i)].push_back({std::clamp(s, 0, limit - 1), overlap / step});
    }
  }
  return out;
}

std::vector<unsigned char> icon(const Picture& title, int size) {
  double scale = title.width / TITLE_WIDTH;
  auto across = covers(K_LEFT * scale, K_SIDE * scale, size, title.width);
  auto down = covers(K_TOP * scale, K_SIDE * scale, size, title.height);
  std::vector<unsigned char> pixels(static_cast<std::size_t>(size) * size * 3);
  for (int y = 0; y < size; y++) {
    for (int x = 0; x < size; x++) {
      double sum[3] = {0, 0, 0};
      for (const Cover& row : down[static_cast<std::size_t>(y)])
        for (const Cover& column : across[static_cast<std::size_t>(x)]) {
          std::size_t at = (static_cast<std::size_t>(row.index) * title.width + column.index) * 3;
          for (int c = 0; c < 3; c++) sum[c] += title.rgb[at + c] * row.weight * column.weight;
        }
      for (int c = 0; c < 3; c++) {
        double v = sum[c] + 0.5;
        pixels[(static_cast<std::size_t>(y) * size + x) * 3 + c] =
            static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return pixels;
}

void write_png(const std::string& path, const std::vector<unsigned char>& pixels, int size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) {
    std::fprintf(stderr, "make_icon: cannot write %s: %s\n", path.c_str(), image.message);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_icon TITLE.jpg OUT_DIR SIZE...\n");
    return 2;
  }
  Picture title = read_jpeg(argv[1]);
  double scale = title.width / TITLE_WIDTH;
  if ((K_LEFT + K_SIDE) * scale > title.width || (K_TOP + K_SIDE) * scale > title.height) {
    std::fprintf(stderr, "make_icon: %s (%d x %d) is too small for the icon's square\n", argv[1],
                 title.width, title.height);
    return 1;
  }
  for (int i = 3; i < argc; i++) {
    int size = std::atoi(argv[i]);
    if (size < 1 || size > 1024) {
      std::fprintf(stderr, "make_icon: icon size %s is not 1 to 1024\n", argv[i]);
      return 2;
    }
    write_png(std::string(argv[2]) + "/kiln-" + argv[i] + ".png", icon(title, size), size);
  }
  return 0;
}
