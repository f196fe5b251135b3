// JPEG loading on the real library and the off-screen GL: decoding, padding, scales, the
// alpha picture, and damaged or unusable files ending in a clear message (in a child
// process) or, under the developer override, returning null with nothing left open.
#include "image/jpeg_loader.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/jpeg_fixtures.h"
#include "image/texture_readback.h"
#include "show/loading.h"
#include "show_context.h"
#include "test_support.h"

namespace kiln {
namespace {

using namespace testing_support;

// Checks a JPEG loader from compressed file to texels read back from GL. The tests write small
// pictures with the library's own compressor, then load them either as plain RGB bytes or as a
// texture. Since JPEG is lossy, generated colours are compared with a tolerance, while texels are
// compared exactly with a separate decode of the same file. A derived fixture adds unusable files,
// and one table of them drives two tests: one where loading ends a child process, one where it
// returns null. Setup must run before a path is built, because the folder name comes from the
// running test.
class JpegLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_show_context();
    // Tests run side by side in one work folder: each writes its pictures into its own.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::string("jpeg_") + info->name();
    // The result is ignored because the folder may remain from an earlier run. Pictures are then
    // overwritten in place, but anything that cannot be overwritten has to be removed first.
    mkdir(dir.c_str(), 0755);
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }

  // Decodes path, failing the test when it does not decode.
  std::vector<unsigned char> decoded(const std::string& file, int* w, int* h) {
    unsigned char* rgb = read_jpeg(file.c_str(), w, h);
    // EXPECT, not ASSERT: ASSERT returns without a value, so it cannot be used in a function that
    // returns a vector.
    EXPECT_NE(rgb, nullptr);
    if (!rgb) return {};
    // The buffer holds three bytes per pixel with no gap between rows, also for a one-component
    // file. Copying it lets the malloc'd block be freed here, so a later ASSERT that leaves the
    // test early cannot leak it.
    std::vector<unsigned char> copy(rgb, rgb + static_cast<std::size_t>(*w) * *h * 3);
    std::free(rgb);
    return copy;
  }

  std::string dir;
};

// Samples are taken in the first and last rows, far from the colour edge at row 8, where
// compression and halved chroma would blur the values.
TEST_F(JpegLoaderTest, DecodesRgbTopRowFirstAndGrayscaleAsRgb) {
  // Red over blue in RGB, and a grey ramp down the rows in a one-component file.
  ASSERT_TRUE(write_jpeg(
      path("colour.jpg"), 24, 16, 3,
      [](int, int y, unsigned char* out) {
        out[0] = y < 8 ? 230 : 20;
        out[1] = 20;
        out[2] = y < 8 ? 20 : 230;
      },
      100));
  ASSERT_TRUE(write_jpeg(
      path("grey.jpg"), 16, 16, 1,
      [](int, int y, unsigned char* out) { out[0] = static_cast<unsigned char>(y * 16); }, 100));

  int w = 0, h = 0;
  std::vector<unsigned char> rgb = decoded(path("colour.jpg"), &w, &h);
  ASSERT_EQ(w, 24);
  ASSERT_EQ(h, 16);
  EXPECT_NEAR(rgb[0], 230, 6);
  EXPECT_NEAR(rgb[2], 20, 6);
  // Byte offset of the bottom right pixel: (16 * 24 - 1) * 3 = 1149 of 1152 bytes. It must be
  // blue, which fails if rows come bottom first.
  std::size_t last = (16 * 24 - 1) * 3;
  EXPECT_NEAR(rgb[last], 20, 6);
  EXPECT_NEAR(rgb[last + 2], 230, 6);

  rgb = decoded(path("grey.jpg"), &w, &h);
  ASSERT_EQ(w, 16);
  ASSERT_EQ(h, 16);
  for (int y = 0; y < 16; y++) {
    for (int x = 0; x < 16; x++) {
      const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * 16 + x) * 3];
      ASSERT_EQ(p[0], p[1]) << "at " << x << ", " << y;
      ASSERT_EQ(p[0], p[2]) << "at " << x << ", " << y;
    }
    // The ramp runs from 0 to 240 in steps of 16, so a tolerance of 4 still tells neighbouring
    // rows apart.
    EXPECT_NEAR(rgb[(static_cast<std::size_t>(y) * 16 + 8) * 3], y * 16, 4) << "row " << y;
  }
}

TEST_F(JpegLoaderTest, PicturesSitInTheCornerOfAWhitePowerOfTwoTexture) {
  // Sides grow to the next power of two and the scale is the used share: 640 / 1024 = 0.625 and
  // 480 / 512 = 0.9375. These fractions are exact in binary, so the floats can be compared with
  // EXPECT_EQ. A full chain from 1024 down to 1 has 11 levels; TEX_NO_MIPMAP leaves one. The kept
  // column lists the flags expected to remain on the texture.
  const struct {
    int w, h;
    std::uint32_t flags;
    int width, height;
    float scale_x, scale_y;
    std::uint32_t kept;
    int levels;
  } cases[] = {
      {640, 480, 0, 1024, 512, 0.625f, 0.9375f, 0, 11},
      {512, 512, TEX_CLAMP | TEX_NEAREST | TEX_NO_MIPMAP | TEX_REFLECTION_MAP, 512, 512, 1.0f, 1.0f,
       TEX_NO_MIPMAP | TEX_REFLECTION_MAP, 1},
      {3, 5, TEX_SPHERE_MAP, 4, 8, 0.75f, 0.625f, 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
    std::string file = path(std::to_string(c.w) + "x" + std::to_string(c.h) + ".jpg");
    ASSERT_TRUE(write_jpeg(file, c.w, c.h, 3, busy_pixel));
    int w = 0, h = 0;
    std::vector<unsigned char> rgb = decoded(file, &w, &h);

    // The counter is global and keeps growing, so only its change across the load is checked.
    int steps = loading_step_count;
    Texture* texture = load_jpeg_texture(file.c_str(), nullptr, c.flags);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(loading_step_count, steps + 1);
    EXPECT_EQ(texture->width, c.width);
    EXPECT_EQ(texture->height, c.height);
    EXPECT_EQ(texture->scale_x, c.scale_x);
    EXPECT_EQ(texture->scale_y, c.scale_y);
    EXPECT_EQ(texture->scale_z, 1.0f);
    EXPECT_EQ(texture->flags, c.kept);
    EXPECT_EQ(level_sizes(texture->gl_name).size(), static_cast<std::size_t>(c.levels));

    Level level = read_level(texture->gl_name, 0);
    ASSERT_EQ(level.width, c.width);
    ASSERT_EQ(level.height, c.height);
    // Mismatches are counted and reported once; a check per texel could print over half a million
    // failures for the 1024 x 512 case.
    int wrong_picture = 0, wrong_padding = 0;
    for (int y = 0; y < c.height; y++) {
      for (int x = 0; x < c.width; x++) {
        const unsigned char* t = level.texel(x, y);
        // Texture row y is compared with picture row y, so the picture must start at texel 0, 0
        // and must not be flipped.
        if (x < w && y < h) {
          const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
          wrong_picture += t[0] != p[0] || t[1] != p[1] || t[2] != p[2] || t[3] != 255;
        } else {
          wrong_padding += t[0] != 255 || t[1] != 255 || t[2] != 255 || t[3] != 255;
        }
      }
    }
    EXPECT_EQ(wrong_picture, 0) << "picture texels that are not the decoded pixel, opaque";
    EXPECT_EQ(wrong_padding, 0) << "padding texels that are not opaque white";
  }
}

TEST_F(JpegLoaderTest, AlphaComesFromTheAlphaPicturesRedChannel) {
  ASSERT_TRUE(write_jpeg(path("colour.jpg"), 20, 12, 3, busy_pixel));
  // Red, green and blue all differ, so reading the wrong channel shows.
  ASSERT_TRUE(write_jpeg(path("alpha.jpg"), 20, 12, 3, [](int x, int y, unsigned char* out) {
    out[0] = static_cast<unsigned char>(x * 12);
    out[1] = static_cast<unsigned char>(255 - y * 20);
    out[2] = 128;
  }));
  int w = 0, h = 0;
  std::vector<unsigned char> colour = decoded(path("colour.jpg"), &w, &h);
  // This overwrites w and h, which is harmless only because both pictures are 20 x 12.
  std::vector<unsigned char> alpha = decoded(path("alpha.jpg"), &w, &h);

  const struct {
    const char* name;
    bool with_colour;
  } cases[] = {{"colour and alpha", true}, {"alpha only: a white picture", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string colour_path = path("colour.jpg");
    std::string alpha_path = path("alpha.jpg");
    Texture* texture =
        load_jpeg_texture(c.with_colour ? colour_path.c_str() : nullptr, alpha_path.c_str(), 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 32);
    EXPECT_EQ(texture->height, 16);
    Level level = read_level(texture->gl_name, 0);
    int wrong = 0;
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        std::size_t source = (static_cast<std::size_t>(y) * w + x) * 3;
        const unsigned char* t = level.texel(x, y);
        for (int channel = 0; channel < 3; channel++)
          wrong += t[channel] != (c.with_colour ? colour[source + channel] : 255);
        // The source offset points at the first byte of an RGB triple, which is red.
        wrong += t[3] != alpha[source];
      }
    }
    EXPECT_EQ(wrong, 0);
    // Column 20 is the first one right of the 20-pixel picture in the 32-texel row.
    EXPECT_EQ(level.texel(20, 0)[3], 255) << "the padding stays opaque";
  }
}

// A damaged or unusable picture, and the message that must name it.
struct BadPicture {
  const char* name;
  const char* colour;  // file names in the test's folder, or null
  const char* alpha;
  const char* message;  // a fragment of the error text, also used as a pattern
};

// Messages are regular expressions. The folder part is matched by letters only, since the two
// tests that share this table have different names; a test name with a digit or underscore would
// break those rows. The file missing.jpg is the one name here that the fixture never creates.
const BadPicture BAD_PICTURES[] = {
    {"missing file", "missing.jpg", nullptr,
     "error opening file: jpeg_[A-Za-z]+/missing.jpg: No such file or directory"},
    {"a folder", "folder.jpg", nullptr,
     "error opening file: jpeg_[A-Za-z]+/folder.jpg: Is a directory"},
    {"a link to itself", "loop.jpg", nullptr,
     "error opening file: jpeg_[A-Za-z]+/loop.jpg: Too many levels of symbolic links"},
    {"empty file", "empty.jpg", nullptr,
     "error reading JPEG file jpeg_[A-Za-z]+/empty.jpg: Empty input file"},
    {"truncated in its picture data", "truncated.jpg", nullptr,
     "truncated.jpg: Premature end of JPEG file"},
    {"random bytes", "random.jpg", nullptr, "random.jpg: Not a JPEG file: starts with 0x3c 0x1f"},
    {"a PNG file renamed", "png.jpg", nullptr, "png.jpg: Not a JPEG file: starts with 0x89 0x50"},
    {"wider than the library decodes", "wide.jpg", nullptr,
     "wide.jpg: Maximum supported image dimension is 65500 pixels"},
    {"CMYK", "cmyk.jpg", nullptr, "cmyk.jpg: Unsupported color conversion request"},
    {"1 x 1", "one.jpg", nullptr,
     "picture jpeg_[A-Za-z]+/one.jpg is 1 x 1 pixels: its sides must be 2 to 65536 pixels"},
    {"one row", "row.jpg", nullptr, "row.jpg is 64 x 1 pixels"},
    {"alpha of another size", "good.jpg", "narrow.jpg",
     "alpha picture jpeg_[A-Za-z]+/narrow.jpg is 8 x 16 pixels but colour picture "
     "jpeg_[A-Za-z]+/good.jpg is 16 x 16"},
    {"damaged colour after a good alpha", "truncated.jpg", "good.jpg",
     "truncated.jpg: Premature end"},
    {"neither path", nullptr, nullptr, "stoopid"},
};

class BadPictureTest : public JpegLoaderTest {
 protected:
  void SetUp() override {
    // Has to come first: it sets the folder that path() puts in front of the names below.
    JpegLoaderTest::SetUp();
    ASSERT_TRUE(write_jpeg(path("good.jpg"), 16, 16, 3, busy_pixel));
    ASSERT_TRUE(write_jpeg(path("narrow.jpg"), 8, 16, 3, busy_pixel));
    ASSERT_TRUE(write_jpeg(path("one.jpg"), 1, 1, 3, busy_pixel));
    ASSERT_TRUE(write_jpeg(path("row.jpg"), 64, 1, 3, busy_pixel));
    write_bytes(path("empty.jpg"), {});
    std::filesystem::create_directories(path("folder.jpg"));
    // Creating a symlink throws if the name is taken, so a link left by an earlier run is removed
    // first. The removal acts on the link itself and does nothing if there is none.
    std::filesystem::remove(path("loop.jpg"));
    // A relative target is resolved from the link's own folder, so the bare name makes the link
    // point at itself. With path() as the target it would name a file in a nested folder that does
    // not exist, and the error would be a different one.
    std::filesystem::create_symlink("loop.jpg", path("loop.jpg"));
    ASSERT_TRUE(write_jpeg(path("cmyk.jpg"), 16, 16, 4, [](int x, int y, unsigned char* out) {
      out[0] = static_cast<unsigned char>(x * 16);
      out[1] = static_cast<unsigned char>(y * 16);
      out[2] = 40;
      out[3] = 10;
    }));

    ASSERT_TRUE(write_jpeg(path("whole.jpg"), 64, 64, 3, busy_pixel));
    std::vector<unsigned char> whole = read_bytes(path("whole.jpg"));
    // Headers and tables come first in the file, so the cut at half, at least 1000 bytes in,
    // should fall in the scan data and not in a header.
    ASSERT_GT(whole.size(), 2000u) << "most of the file should be picture data";
    write_bytes(path("truncated.jpg"),
                std::vector<unsigned char>(whole.begin(), whole.begin() + whole.size() / 2));

    // The frame header's width (two bytes, five after the marker's length) set to 65535.
    std::vector<unsigned char> wide = read_bytes(path("good.jpg"));
    bool patched = false;
    // From the marker at i, the length is at i + 2, the precision at i + 4, the height at i + 5
    // and the width at i + 7 and i + 8. The bound keeps the last write inside the file. 0xC0 marks
    // a baseline frame, which is how good.jpg is coded.
    for (std::size_t i = 0; i + 9 < wide.size() && !patched; i++) {
      if (wide[i] == 0xFF && wide[i + 1] == 0xC0) {
        wide[i + 7] = 0xFF;
        wide[i + 8] = 0xFF;
        patched = true;
      }
    }
    ASSERT_TRUE(patched);
    write_bytes(path("wide.jpg"), wide);

    std::vector<unsigned char> noise(4096);
    // A fixed seed gives the same bytes on each run; the unsigned arithmetic wraps by definition.
    unsigned state = 12345;
    for (auto& byte : noise) {
      state = state * 1103515245u + 12345u;
      byte = static_cast<unsigned char>(state >> 16);
    }
    // The expected message quotes these two bytes, and they also keep the noise from starting like
    // a JPEG.
    noise[0] = 0x3C;
    noise[1] = 0x1F;
    write_bytes(path("random.jpg"), noise);

    // A PNG signature and a 16 x 16 header followed directly by the end chunk; the message quotes
    // the first two bytes, 0x89 and 'P' (0x50).
    write_bytes(path("png.jpg"), {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0,    0, 0, 0x0D,
                                  'I',  'H', 'D', 'R', 0,    0,    0,    16,   0,    0, 0, 16,
                                  8,    2,   0,   0,   0,    0x90, 0x91, 0x68, 0x36, 0, 0, 0,
                                  0,    'I', 'E', 'N', 'D',  0xAE, 0x42, 0x60, 0x82});
  }

  Texture* load(const BadPicture& bad) {
    // The strings are named locals so that their c_str() pointers stay valid during the call. A
    // null name is passed on as null, not as an empty path.
    std::string colour = bad.colour ? path(bad.colour) : "";
    std::string alpha = bad.alpha ? path(bad.alpha) : "";
    return load_jpeg_texture(bad.colour ? colour.c_str() : nullptr,
                             bad.alpha ? alpha.c_str() : nullptr, 0);
  }
};

TEST_F(BadPictureTest, EndsTheProgramWithAClearMessage) {
  for (const BadPicture& bad : BAD_PICTURES) {
    SCOPED_TRACE(bad.name);
    // The load runs in a child process, so its exit does not stop the loop, and the pattern is
    // matched against the child's stderr.
    EXPECT_EXIT(load(bad), ::testing::ExitedWithCode(1),
                std::string("KILN: error: .*") + bad.message);
  }
}

TEST_F(BadPictureTest, UnderTheOverrideReturnsNullWithNothingLeftOpen) {
  FatalErrorsReturn override_errors;
  // Taken once before the loop, so a descriptor leaked by one row also fails the rows after it;
  // the first failing row is the one to look at.
  int descriptors = open_descriptor_count();
  for (const BadPicture& bad : BAD_PICTURES) {
    SCOPED_TRACE(bad.name);
    int steps = loading_step_count;
    ::testing::internal::CaptureStderr();
    Texture* texture = load(bad);
    // Ends the capture before the checks. The capture holds descriptors of its own, so counting
    // them earlier would give a false leak.
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(loading_step_count, steps) << "no step for a picture that was not made";
    EXPECT_EQ(open_descriptor_count(), descriptors) << "a file was left open";
    EXPECT_TRUE(::testing::internal::RE::PartialMatch(said, bad.message)) << said;
  }
}

}  // namespace
}  // namespace kiln
