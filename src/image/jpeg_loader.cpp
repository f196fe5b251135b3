// JPEG image loading.
//
// The library reports damaged data through its error manager, whose standard error exit
// ends the process on the spot, with the display mode still switched. Ours formats the
// library's reason and jumps back into read_jpeg, which releases the decoder, the file and
// the picture buffer before it reports the problem through fatal_errorf. The same goes for
// the library's warnings that mean picture data was lost (data that ends early or does not
// decode): the library would fill the gap with grey and carry on. Its other warnings
// (unknown marker revisions and the like) leave the pixels intact and are only printed.
// Nothing with a destructor lives in read_jpeg, so the jump skips no clean-up.
#include "image/jpeg_loader.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>
// After jpeglib.h: its list of messages depends on the configuration that jpeglib.h reads.
#include <jerror.h>

#include "gfx/random_math.h"
#include "image/scratch_files.h"
#include "platform/data_folder.h"
#include "shell/errors.h"

static_assert(JPEG_LIB_VERSION == 62, "the pictures are decoded through the version 62 API");

namespace kiln {

namespace {

// The library's error manager with the way back into read_jpeg and the reason it gave.
struct JpegErrors {
  jpeg_error_mgr library;  // first: the library sees only this part
  void (*library_emit)(j_common_ptr, int);
  std::jmp_buf jump;
  char reason[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpeg_error_exit(j_common_ptr decoder) {
  auto* errors = reinterpret_cast<JpegErrors*>(decoder->err);
  decoder->err->format_message(decoder, errors->reason);
  std::longjmp(errors->jump, 1);
}

// Warnings after which the decoded picture is not the file's picture.
bool picture_data_lost(int message_code) {
  switch (message_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
      return true;
    default:
      return false;
  }
}

void jpeg_emit_message(j_common_ptr decoder, int message_level) {
  if (message_level < 0 && picture_data_lost(decoder->err->msg_code)) jpeg_error_exit(decoder);
  reinterpret_cast<JpegErrors*>(decoder->err)->library_emit(decoder, message_level);
}

// Fatal unless the picture can make a texture: next_pow2 covers sides of 2 to 65536.
bool picture_size_usable(const char* path, int w, int h) {
  if (w >= 2 && h >= 2 && w <= 65536 && h <= 65536) return true;
  fatal_errorf("picture %s is %d x %d pixels: its sides must be 2 to 65536 pixels", path, w, h);
  return false;
}

}  // namespace

unsigned char* read_jpeg(const char* path, int* width, int* height) {
  std::FILE* file = open_file(path);
  if (!file) return nullptr;

  jpeg_decompress_struct decoder;
  JpegErrors errors;
  decoder.err = jpeg_std_error(&errors.library);
  errors.library.error_exit = jpeg_error_exit;
  errors.library_emit = errors.library.emit_message;
  errors.library.emit_message = jpeg_emit_message;
  // Written after the jump point and read after a jump, so kept out of registers.
  unsigned char* volatile pixels = nullptr;

  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&decoder);
    std::fclose(file);
    std::free(pixels);
    fatal_errorf("error reading JPEG file %s: %s", path, errors.reason);
    return nullptr;
  }

  jpeg_CreateDecompress(&decoder, JPEG_LIB_VERSION, sizeof decoder);
  jpeg_stdio_src(&decoder, file);
  jpeg_read_header(&decoder, TRUE);
  // RGB whatever the file holds: a grayscale picture is spread over the three channels,
  // and a picture the library cannot turn into RGB is an error it reports itself.
  decoder.out_color_space = JCS_RGB;
  jpeg_start_decompress(&decoder);

  JSAMPARRAY row = decoder.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&decoder), JPOOL_IMAGE,
                                             decoder.output_width * decoder.output_components, 1);
  std::size_t row_bytes = static_cast<std::size_t>(decoder.output_width) * 3;
  std::size_t picture_bytes = row_bytes * decoder.output_height;
  pixels = static_cast<unsigned char*>(std::malloc(picture_bytes));
  if (!pixels) {
    // The size comes from the file, so a header can ask for more than there is.
    std::snprintf(errors.reason, sizeof errors.reason, "no memory for %u x %u pixels",
                  decoder.output_width, decoder.output_height);
    std::longjmp(errors.jump, 1);
  }

  unsigned char* out = pixels;
  while (decoder.output_scanline < decoder.output_height) {
    jpeg_read_scanlines(&decoder, row, 1);
    std::memcpy(out, row[0], row_bytes);
    out += row_bytes;
  }

  *width = static_cast<int>(decoder.output_width);
  *height = static_cast<int>(decoder.output_height);
  jpeg_finish_decompress(&decoder);
  jpeg_destroy_decompress(&decoder);
  std::fclose(file);
  return pixels;
}

Texture* load_jpeg_texture(const char* colour_path, const char* alpha_path, std::uint32_t flags) {
  if (!colour_path && !alpha_path) {
    fatal_error("stoopid");
    return nullptr;
  }
  // Each picture is read, and named in every report, where it was found: the working
  // folder's data/ or the artwork installed with the program.
  std::string colour_found = colour_path ? data_file_path(colour_path) : std::string();
  std::string alpha_found = alpha_path ? data_file_path(alpha_path) : std::string();
  if (colour_path) colour_path = colour_found.c_str();
  if (alpha_path) alpha_path = alpha_found.c_str();

  int w = 0, h = 0;
  unsigned char* alpha = nullptr;
  if (alpha_path) {
    alpha = read_jpeg(alpha_path, &w, &h);
    if (!alpha) return nullptr;
    if (!picture_size_usable(alpha_path, w, h)) {
      std::free(alpha);
      return nullptr;
    }
  }

  unsigned char* colour = nullptr;
  if (colour_path) {
    int alpha_w = w, alpha_h = h;
    colour = read_jpeg(colour_path, &w, &h);
    if (!colour) {
      std::free(alpha);
      return nullptr;
    }
    bool usable = picture_size_usable(colour_path, w, h);
    if (usable && alpha && (w != alpha_w || h != alpha_h)) {
      fatal_errorf("alpha picture %s is %d x %d pixels but colour picture %s is %d x %d",
                   alpha_path, alpha_w, alpha_h, colour_path, w, h);
      usable = false;
    }
    if (!usable) {
      std::free(colour);
      std::free(alpha);
      return nullptr;
    }
  } else {
    // A white picture, read with the same stride as a decoded one.
    colour = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(w) * h * 3));
    std::memset(colour, 255, static_cast<std::size_t>(w) * h * 3);
  }

  int width = next_pow2(w);
  int height = next_pow2(h);
  std::size_t texel_bytes = static_cast<std::size_t>(width) * height * 4;
  auto* texels = static_cast<unsigned char*>(std::malloc(texel_bytes));
  if (!texels) {
    fatal_errorf("no memory for the %d x %d texture of picture %s", width, height,
                 colour_path ? colour_path : alpha_path);
    std::free(colour);
    std::free(alpha);
    return nullptr;
  }
  std::memset(texels, 255, texel_bytes);
  for (int i = 0; i < h; i++) {
    for (int j = 0; j < w; j++) {
      std::size_t source = (static_cast<std::size_t>(i) * w + j) * 3;
      unsigned char* texel = texels + (static_cast<std::size_t>(i) * width + j) * 4;
      texel[0] = colour[source];
      texel[1] = colour[source + 1];
      texel[2] = colour[source + 2];
      texel[3] = alpha ? alpha[source] : 255;
    }
  }

  // The picture's share of the padded size, worked out in double and kept as float.
  float scale_x = static_cast<float>(static_cast<double>(w) / width);
  float scale_y = static_cast<float>(static_cast<double>(h) / height);
  Texture* texture =
      create_texture(width, height, flags, scale_x, scale_y, texels, build_glu_mipmaps);

  std::free(colour);
  std::free(alpha);
  std::free(texels);
  return texture;
}

}  // namespace kiln
