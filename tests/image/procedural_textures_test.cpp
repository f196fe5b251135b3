// Procedural textures and the filtered mipmap builder on the real off-screen GL: the
// kernel to the last bit, worked examples read back level by level, the chain's sizes,
// the sizes refused, the scratch arena, the noise ranges, draws and GLU chains, and the
// start-up's three textures.
#include "image/procedural_textures.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gfx/random_math.h"
#include "image/scratch_files.h"
#include "image/texture_readback.h"
#include "shell/entry.h"
#include "show/loading.h"
#include "show_context.h"
#include "test_support.h"

namespace kiln {
namespace {

using namespace testing_support;

using Sizes = std::vector<std::pair<int, int>>;

class ProceduralTexturesTest : public ::testing::Test {
 protected:
  void SetUp() override { use_show_context(); }

  // A fresh texture, bound, with the chain that build_filtered_mipmaps makes of pixels.
  GLuint filtered(int w, int h, std::vector<unsigned char> pixels) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    build_filtered_mipmaps(w, h, pixels.data());
    return name;
  }

  // How far any byte of level lies from the average of the (up to) 2 x 2 bytes of the
  // level above that it stands for.
  static double farthest_from_box_average(const Level& above, const Level& level) {
    double farthest = 0;
    for (int y = 0; y < level.height; y++)
      for (int x = 0; x < level.width; x++)
        for (int c = 0; c < 4; c++) {
          double sum = 0;
          int count = 0;
          for (int v = 2 * y; v < std::min(2 * y + 2, above.height); v++)
            for (int u = 2 * x; u < std::min(2 * x + 2, above.width); u++, count++)
              sum += above.texel(u, v)[c];
          farthest = std::max(farthest, std::fabs(level.texel(x, y)[c] - sum / count));
        }
    return farthest;
  }

  // One channel of a level, row by row.
  static std::vector<int> channel(const Level& level, int c) {
    std::vector<int> values;
    for (int y = 0; y < level.height; y++)
      for (int x = 0; x < level.width; x++) values.push_back(level.texel(x, y)[c]);
    return values;
  }
};

// The kernel worked out afresh from its definition: weight i at t = i - 7.5 is the window
// cos(t x pi / 16) squared, in double, times the sinc of t x 1.4279921 rounded to float
// (sin a / a in double, rounded to float), rounded to float; then every weight times the
// float reciprocal of their sum. pi is the engine's 3.141582653589793, and 1.4279921 the
// float nearest to its pi / 2.2.
std::vector<float> kernel_from_its_definition() {
  const double engine_pi = 3.141582653589793;
  std::vector<float> weights;
  double sum = 0;
  for (int i = 0; i < 16; i++) {
    double t = i - 7.5;
    float a = std::fabs(static_cast<float>(t * 1.4279921f));
    float s = a < 0.0001 ? 1.0f : static_cast<float>(std::sin(static_cast<double>(a)) / a);
    double window = std::cos(t * (engine_pi / 16));
    weights.push_back(static_cast<float>(window * window * s));
    sum += weights.back();
  }
  auto reciprocal = static_cast<float>(1.0 / sum);
  for (float& weight : weights) weight *= reciprocal;
  return weights;
}

TEST_F(ProceduralTexturesTest, KernelIsTheNormalisedWindowedSinc) {
  const double expected[16] = {-0.000391, 0.000587, 0.012856, 0.004049, -0.052123, -0.041122,
                               0.163414,  0.412730, 0.412730, 0.163414, -0.041122, -0.052123,
                               0.004049,  0.012856, 0.000587, -0.000391};
  compute_mipmap_kernel();
  double sum = 0;
  for (int i = 0; i < 16; i++) {
    EXPECT_NEAR(mipmap_kernel[i], expected[i], 0.5e-6) << "weight " << i;
    EXPECT_EQ(mipmap_kernel[i], mipmap_kernel[15 - i]) << "weight " << i;
    sum += mipmap_kernel[i];
  }
  EXPECT_NEAR(sum, 1.0, 1e-6);

  // To the last bit: a true pi in the window, or pi / 2.2 not rounded to float, stays
  // within the printed values' tolerance yet changes bytes of the levels.
  EXPECT_EQ(std::vector<float>(mipmap_kernel, mipmap_kernel + 16), kernel_from_its_definition());
}

TEST_F(ProceduralTexturesTest, WhiteLosesLightWithinTheBorderOfTheFirstLevel) {
  // The worked example: opaque white 8 x 8. Colour is filtered in light (squared), alpha
  // as it is, so the two darken differently near the edges.
  int steps = loading_step_count;
  Texture* white = make_solid_texture(8, 8, 255, 255, 255, 255, 0);
  EXPECT_EQ(loading_step_count, steps + 1);
  EXPECT_EQ(white->flags, 0u);
  EXPECT_EQ(white->scale_x, 1.0f);
  EXPECT_EQ(white->scale_y, 1.0f);
  EXPECT_EQ(level_sizes(white->gl_name), (Sizes{{8, 8}, {4, 4}, {2, 2}, {1, 1}}));

  Level level0 = read_level(white->gl_name, 0);
  EXPECT_EQ(level0.rgba, std::vector<unsigned char>(8 * 8 * 4, 255));

  Level level1 = read_level(white->gl_name, 1);
  const std::vector<int> colour = {233, 247, 247, 233, 247, 255, 255, 247,
                                   247, 255, 255, 247, 233, 247, 247, 233};
  const std::vector<int> alpha = {213, 238, 238, 213, 238, 255, 255, 238,
                                  238, 255, 255, 238, 213, 238, 238, 213};
  EXPECT_EQ(channel(level1, 0), colour);
  EXPECT_EQ(channel(level1, 1), colour);
  EXPECT_EQ(channel(level1, 2), colour);
  EXPECT_EQ(channel(level1, 3), alpha);
}

TEST_F(ProceduralTexturesTest, WorkedLevelsFromGivenPixels) {
  // Opaque white on one diagonal, opaque black on the other.
  GLuint diagonal = filtered(2, 2,
                             {255, 255, 255, 255, 0, 0, 0, 255,  //
                              0, 0, 0, 255, 255, 255, 255, 255});
  EXPECT_EQ(level_sizes(diagonal), (Sizes{{2, 2}, {1, 1}}));
  EXPECT_EQ(read_level(diagonal, 1).rgba, (std::vector<unsigned char>{149, 149, 149, 174}));

  // Channels are filtered apart: a pure red 4 x 4 keeps green and blue at 0, and red and
  // alpha follow their own curves.
  std::vector<unsigned char> red(4 * 4 * 4, 0);
  for (int i = 0; i < 16; i++) {
    red[i * 4] = 255;
    red[i * 4 + 3] = 255;
  }
  Level red1 = read_level(filtered(4, 4, red), 1);
  for (int i = 0; i < 4; i++) {
    const unsigned char* t = &red1.rgba[i * 4];
    EXPECT_GT(t[0], 200) << "texel " << i;
    EXPECT_EQ(t[1], 0) << "texel " << i;
    EXPECT_EQ(t[2], 0) << "texel " << i;
    EXPECT_GT(t[3], 150) << "texel " << i;
    EXPECT_NE(t[0], t[3]) << "colour in light, alpha linear";
  }
}

TEST_F(ProceduralTexturesTest, EveryByteSurvivesTheRoundTripThroughLight) {
  // A 1 x 1 texture skips both passes, so its level 1 is its level 0 converted to floats
  // and back, in the colour lanes (squared and rooted) and the alpha lane.
  GLuint name = 0;
  glGenTextures(1, &name);
  int changed = 0;
  for (int v = 0; v < 256; v++) {
    auto b = static_cast<unsigned char>(v);
    auto other = static_cast<unsigned char>(255 - v);
    std::vector<unsigned char> pixel = {b, other, b, b};
    glBindTexture(GL_TEXTURE_2D, name);
    build_filtered_mipmaps(1, 1, pixel.data());
    Level level1 = read_level(name, 1);
    ASSERT_EQ(level1.width, 1);
    if (level1.rgba != std::vector<unsigned char>{b, other, b, b}) {
      changed++;
      ADD_FAILURE() << "byte " << v << " became " << int(level1.rgba[0]) << ", "
                    << int(level1.rgba[1]) << ", " << int(level1.rgba[3]);
    }
  }
  EXPECT_EQ(changed, 0);
}

TEST_F(ProceduralTexturesTest, ChainsGoDownToOneByOne) {
  const struct {
    int w, h;
    Sizes sizes;
  } cases[] = {
      {64, 8, {{64, 8}, {32, 4}, {16, 2}, {8, 1}, {4, 1}, {2, 1}, {1, 1}}},
      {1, 4, {{1, 4}, {1, 2}, {1, 1}}},
      {1, 1, {{1, 1}, {1, 1}}},
      {128, 128, {{128, 128}, {64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
    unsigned char* top = scratch_top;
    Texture* texture = make_solid_texture(c.w, c.h, 10, 20, 30, 40, 0);
    EXPECT_EQ(level_sizes(texture->gl_name), c.sizes);
    EXPECT_EQ(scratch_top, top) << "the working planes are released";
  }
}

// 32768 x 32768 needs working planes of 4 GiB and more, byte counts that do not fit in 32
// bits: the request must be refused by the arena, not wrap round into a small one.
TEST_F(ProceduralTexturesTest, PlanesBeyondTheArenaAreRefusedByIt) {
  std::vector<unsigned char> pixels(64);
  EXPECT_EXIT(filtered(32768, 32768, pixels), ::testing::ExitedWithCode(1),
              "KILN: error: out of tempmalloc");

  // Under the developer override the texture keeps the level that could be uploaded (none:
  // GL refuses the size before it reads a pixel) and the arena is left as it was.
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  if (largest >= 32768) GTEST_SKIP() << "GL would read the whole level 0";
  FatalErrorsReturn override_errors;
  unsigned char* top = scratch_top;
  while (glGetError() != GL_NO_ERROR) {
  }
  ::testing::internal::CaptureStderr();
  GLuint name = filtered(32768, 32768, pixels);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("out of tempmalloc"), std::string::npos) << said;
  EXPECT_EQ(scratch_top, top);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
  EXPECT_EQ(level_sizes(name), Sizes{});
}

TEST_F(ProceduralTexturesTest, SidesBelowOneTexelAreRefused) {
  EXPECT_EXIT(make_solid_texture(0, 8, 1, 2, 3, 4, 0), ::testing::ExitedWithCode(1),
              "KILN: error: solid texture is 0 x 8 texels: its sides must be at least 1 texel");

  // Under the developer override: no texture, no step, and nothing written where a level
  // of no texels would have had its 1 x 1 (or 1 x 4, or 4 x 1) level below it.
  const struct { int w, h; } sizes[] = {{0, 8}, {8, 0}, {0, 0}, {-2, 4}};
  FatalErrorsReturn override_errors;
  for (const auto& size : sizes) {
    std::string area = std::to_string(size.w) + " x " + std::to_string(size.h);
    SCOPED_TRACE(area);
    const std::string refusal = area + " texels: its sides must be at least 1 texel\n";
    int steps = loading_step_count;
    for (std::uint32_t flags : {0u, TEX_NO_MIPMAP}) {
      ::testing::internal::CaptureStderr();
      Texture* texture = make_solid_texture(size.w, size.h, 1, 2, 3, 4, flags);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                "KILN: error: solid texture is " + refusal);
      EXPECT_EQ(texture, nullptr);
    }
    EXPECT_EQ(loading_step_count, steps);

    std::vector<unsigned char> guard(64, 0xA5);
    unsigned char* top = scratch_top;
    ::testing::internal::CaptureStderr();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    build_filtered_mipmaps(size.w, size.h, guard.data());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "KILN: error: filtered mipmap chain is " + refusal);
    EXPECT_EQ(guard, std::vector<unsigned char>(64, 0xA5));
    EXPECT_EQ(level_sizes(name), Sizes{});
    EXPECT_EQ(scratch_top, top);
  }
}

TEST_F(ProceduralTexturesTest, OneLevelSolidTexturesLeaveTheScratchArenaAlone) {
  // The arena is never cleared, so a pattern above its top shows whether a maker used it.
  auto mark_arena = [] { std::memset(scratch_top, 0xA5, 4096); };
  auto arena_marked = [] {
    return std::all_of(scratch_top, scratch_top + 4096, [](unsigned char b) { return b == 0xA5; });
  };

  unsigned char* top = scratch_top;
  mark_arena();
  Texture* one = make_solid_texture(16, 16, 0x1FF, 0x100, -1, 0x42, TEX_NO_MIPMAP);
  EXPECT_EQ(scratch_top, top);
  EXPECT_TRUE(arena_marked()) << "a one-level texture touched the arena";
  EXPECT_EQ(one->flags, TEX_NO_MIPMAP);
  EXPECT_EQ(level_sizes(one->gl_name), (Sizes{{16, 16}}));
  Level level0 = read_level(one->gl_name, 0);
  EXPECT_EQ(std::vector<unsigned char>(level0.rgba.begin(), level0.rgba.begin() + 4),
            (std::vector<unsigned char>{0xFF, 0x00, 0xFF, 0x42}))
      << "the low 8 bits of each value";

  make_solid_texture(16, 16, 1, 2, 3, 4, 0);
  EXPECT_EQ(scratch_top, top);
  EXPECT_FALSE(arena_marked()) << "while a chain is built in it";
}

TEST_F(ProceduralTexturesTest, NoiseDrawsOneNumberPerTexelInOrder) {
  const struct { int w, h, lowest, bound; } cases[] = {{64, 8, 180, 256}, {256, 256, 0, 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << " from " << c.lowest);
    std::uint32_t start = random_state;
    // The values the texture should hold, from a replay of the generator.
    std::vector<int> expected;
    for (int i = 0; i < c.w * c.h; i++)
      expected.push_back(c.lowest + random_int() % (c.bound - c.lowest));
    std::uint32_t after = random_state;
    random_state = start;

    int steps = loading_step_count;
    Texture* noise = make_noise_texture(c.w, c.h, c.lowest, c.bound, 0);
    EXPECT_EQ(random_state, after) << "one draw per texel";
    EXPECT_EQ(loading_step_count, steps + 1);
    // Its chain is GLU's: every level the plain average of the 2 x 2 texels above it (to
    // within rounding), down to 1 x 1, not the filtered builder's sinc in light.
    Sizes sizes = level_sizes(noise->gl_name);
    EXPECT_EQ(sizes.back(), (std::pair<int, int>{1, 1}));
    for (std::size_t n = 1; n < sizes.size(); n++) {
      EXPECT_LE(farthest_from_box_average(read_level(noise->gl_name, static_cast<int>(n - 1)),
                                          read_level(noise->gl_name, static_cast<int>(n))),
                1.0)
          << "level " << n;
    }

    Level level0 = read_level(noise->gl_name, 0);
    EXPECT_EQ(channel(level0, 0), expected);
    EXPECT_EQ(channel(level0, 1), expected);
    EXPECT_EQ(channel(level0, 2), expected);
    std::vector<int> alpha = channel(level0, 3);
    EXPECT_TRUE(std::all_of(alpha.begin(), alpha.end(), [](int a) { return a == 255; }));
    auto [least, most] = std::minmax_element(expected.begin(), expected.end());
    EXPECT_EQ(*least, c.lowest);
    EXPECT_EQ(*most, 255);
  }
}

TEST_F(ProceduralTexturesTest, NoiseWithAnEmptyRangeIsFlatLowest) {
  // No grey lies from lowest up to below a bound that is not above it: every texel is
  // lowest, and the texel's number is still drawn, so later draws do not shift.
  const struct { int lowest, bound; } cases[] = {{100, 100}, {200, 100}, {300, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "from " << c.lowest << " below " << c.bound);
    std::uint32_t start = random_state;
    for (int i = 0; i < 8 * 4; i++) random_int();
    std::uint32_t after = random_state;
    random_state = start;

    Texture* noise = make_noise_texture(8, 4, c.lowest, c.bound, TEX_NO_MIPMAP);
    EXPECT_EQ(random_state, after) << "one draw per texel";
    Level level0 = read_level(noise->gl_name, 0);
    std::vector<unsigned char> flat;
    for (int i = 0; i < 8 * 4; i++) {
      auto grey = static_cast<unsigned char>(c.lowest);
      flat.insert(flat.end(), {grey, grey, grey, 255});
    }
    EXPECT_EQ(level0.rgba, flat);
  }
}

// Runs the platform start-up and writes what it made to stderr, then ends the process.
// A fresh context hands out texture names in order, so the second black overlay is the
// name just before the white texture's.
[[noreturn]] void start_up_and_report() {
  // The launcher, answered unattended, picks the mode.
  setenv("KILN_DIALOG", "find:1005:1024 x 768;press:1001", 1);
  init_platform();
  Level white = read_level(white_texture->gl_name, 0);
  GLuint overlay = white_texture->gl_name - 1;
  Sizes black_sizes = level_sizes(overlay);
  bool black = glIsTexture(overlay) && !black_sizes.empty();
  for (std::size_t level = 0; level < black_sizes.size(); level++) {
    Level l = read_level(overlay, static_cast<int>(level));
    black = black && std::all_of(l.rgba.begin(), l.rgba.end(), [](auto b) { return b == 0; });
  }
  std::fprintf(stderr, "steps %d; white %dx%d %d %d %d %d flags %u levels %zu; ",
               loading_step_count, white.width, white.height, white.rgba[0], white.rgba[1],
               white.rgba[2], white.rgba[3], white_texture->flags,
               level_sizes(white_texture->gl_name).size());
  std::fprintf(stderr, "overlay %dx%d levels %zu all zero %d\n",
               black_sizes.empty() ? 0 : black_sizes[0].first,
               black_sizes.empty() ? 0 : black_sizes[0].second, black_sizes.size(), black);
  std::exit(0);
}

TEST(StartUpTexturesTest, StartUpMakesTwoBlackOverlaysAndTheWhiteTexture) {
  // The whole platform start-up runs in a child, which reports what it made.
  EXPECT_EXIT(start_up_and_report(), ::testing::ExitedWithCode(0),
              "steps 3; white 1x1 255 255 255 255 flags 32 levels 1; "
              "overlay 128x128 levels 8 all zero 1");
}

}  // namespace
}  // namespace kiln
