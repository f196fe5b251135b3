// Render state on the real off-screen GL: draw flags read back with glGet, clears and
// pictures read back as pixels, the viewport rule, and the save and restore of state.
#include "gfx/render_state.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <vector>

#include "image/textures.h"
#include "render/render_targets.h"
#include "show_context.h"

namespace kiln {
namespace {

using namespace testing_support;

// Each test begins with use_show_context and then sets the state it depends on, mostly through
// reset_render_state, because GL state outlives the test that set it.
class RenderStateTest : public ::testing::Test {
 protected:
  void SetUp() override { use_show_context(); }
};

// What set_draw_flags should leave behind for one flag word.
struct DrawFlagsCase {
  const char* name;
  std::uint32_t flags;
  bool cull;
  GLenum cull_face;  // looked at only with culling on
  bool depth_test;
  bool depth_write;
  GLenum depth_func;
  bool blend;
  GLenum blend_src, blend_dst;  // looked at only with blending on
  bool alpha_test;
};

// Each row applies one flag word and reads the resulting GL state back. The rows show how the
// switches hang together: any blending mode also moves the depth function from LESS to LEQUAL, and
// the alpha test comes on only when ALPHA is the mode that wins.
TEST_F(RenderStateTest, DrawFlagsSetCullingDepthBlendingAndAlphaTest) {
  // Combined flags have a fixed winner: NO_CULL beats CULL_FRONT, ADD beats ALPHA and so leaves
  // the alpha test off, and INV_DST_ALPHA beats DST_ALPHA.
  const DrawFlagsCase cases[] = {
      {"0", 0, true, GL_BACK, true, true, GL_LESS, false, 0, 0, false},
      {"ADD|ALPHA", DRAW_ADD | DRAW_ALPHA, true, GL_BACK, true, true, GL_LEQUAL, true, GL_ONE,
       GL_ONE, false},
      {"NO_DEPTH|NO_DEPTH_WRITE", DRAW_NO_DEPTH | DRAW_NO_DEPTH_WRITE, true, GL_BACK, false,
       false, GL_LESS, false, 0, 0, false},
      {"NO_DEPTH_WRITE", DRAW_NO_DEPTH_WRITE, true, GL_BACK, true, false, GL_LESS, false, 0, 0,
       false},
      {"NO_CULL|CULL_FRONT", DRAW_NO_CULL | DRAW_CULL_FRONT, false, 0, true, true, GL_LESS,
       false, 0, 0, false},
      {"CULL_FRONT", DRAW_CULL_FRONT, true, GL_FRONT, true, true, GL_LESS, false, 0, 0, false},
      {"ADD", DRAW_ADD, true, GL_BACK, true, true, GL_LEQUAL, true, GL_ONE, GL_ONE, false},
      {"INV_MULTIPLY", DRAW_INV_MULTIPLY, true, GL_BACK, true, true, GL_LEQUAL, true, GL_ZERO,
       GL_ONE_MINUS_SRC_COLOR, false},
      {"MULTIPLY", DRAW_MULTIPLY, true, GL_BACK, true, true, GL_LEQUAL, true, GL_ZERO,
       GL_SRC_COLOR, false},
      {"ALPHA", DRAW_ALPHA, true, GL_BACK, true, true, GL_LEQUAL, true, GL_SRC_ALPHA,
       GL_ONE_MINUS_SRC_ALPHA, true},
      {"INV_ALPHA", DRAW_INV_ALPHA, true, GL_BACK, true, true, GL_LEQUAL, true,
       GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, false},
      {"SCREEN", DRAW_SCREEN, true, GL_BACK, true, true, GL_LEQUAL, true, GL_ONE,
       GL_ONE_MINUS_SRC_COLOR, false},
      {"INVERT", DRAW_INVERT, true, GL_BACK, true, true, GL_LEQUAL, true, GL_ONE_MINUS_DST_COLOR,
       GL_ZERO, false},
      {"EXCLUSION", DRAW_EXCLUSION, true, GL_BACK, true, true, GL_LEQUAL, true,
       GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR, false},
      {"DST_ALPHA", DRAW_DST_ALPHA, true, GL_BACK, true, true, GL_LEQUAL, true, GL_DST_ALPHA,
       GL_ONE_MINUS_DST_ALPHA, false},
      {"INV_DST_ALPHA", DRAW_INV_DST_ALPHA, true, GL_BACK, true, true, GL_LEQUAL, true,
       GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA, false},
      // When several blending bits are set, the earlier mode of the priority order wins.
      {"INVERT|MULTIPLY", DRAW_INVERT | DRAW_MULTIPLY, true, GL_BACK, true, true, GL_LEQUAL, true,
       GL_ONE_MINUS_DST_COLOR, GL_ZERO, false},
      {"ALPHA|INV_ALPHA", DRAW_ALPHA | DRAW_INV_ALPHA, true, GL_BACK, true, true, GL_LEQUAL, true,
       GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, true},
      {"DST_ALPHA|INV_DST_ALPHA", DRAW_DST_ALPHA | DRAW_INV_DST_ALPHA, true, GL_BACK, true, true,
       GL_LEQUAL, true, GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA, false},
      {"SCREEN|EXCLUSION", DRAW_SCREEN | DRAW_EXCLUSION, true, GL_BACK, true, true, GL_LEQUAL,
       true, GL_ONE, GL_ONE_MINUS_SRC_COLOR, false},
      // Texture-flag bits in the same word change nothing here.
      {"texture bits only", 0x0C00003F, true, GL_BACK, true, true, GL_LESS, false, 0, 0, false},
  };
  for (const DrawFlagsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Start from the opposite of the expectation where possible, so every switch is set.
    reset_render_state(nullptr);
    // With flag word 0, set_draw_flags has to turn blending off and culling and depth writing on.
    // Without these three lines it could pass by doing nothing, since the reset state may already
    // match.
    glEnable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    set_draw_flags(c.flags);

    EXPECT_EQ(gl_enabled(GL_CULL_FACE), c.cull);
    // With culling off, the face mode has no effect on drawing, so its value is left open. The
    // blend factors below are treated the same way.
    if (c.cull) {
      EXPECT_EQ(gl_integer(GL_CULL_FACE_MODE), static_cast<GLint>(c.cull_face));
    }
    EXPECT_EQ(gl_enabled(GL_DEPTH_TEST), c.depth_test);
    EXPECT_EQ(gl_integer(GL_DEPTH_WRITEMASK), c.depth_write ? GL_TRUE : GL_FALSE);
    EXPECT_EQ(gl_integer(GL_DEPTH_FUNC), static_cast<GLint>(c.depth_func));
    EXPECT_EQ(gl_enabled(GL_BLEND), c.blend);
    if (c.blend) {
      EXPECT_EQ(gl_integer(GL_BLEND_SRC), static_cast<GLint>(c.blend_src));
      EXPECT_EQ(gl_integer(GL_BLEND_DST), static_cast<GLint>(c.blend_dst));
    }
    EXPECT_EQ(gl_enabled(GL_ALPHA_TEST), c.alpha_test);
    if (c.alpha_test) {
      EXPECT_EQ(gl_integer(GL_ALPHA_TEST_FUNC), GL_GREATER);
    }
  }
}

// Stencil differs from the other switches: a later set_draw_flags without stencil bits leaves the
// test enabled, and only reset_render_state turns it off. Draws after a stencil pass therefore
// keep changing the stencil buffer until the reset.
TEST_F(RenderStateTest, StencilStaysOnUntilTheDefaultsReturn) {
  reset_render_state(nullptr);
  set_draw_flags(DRAW_STENCIL_DECR);
  EXPECT_TRUE(gl_enabled(GL_STENCIL_TEST));
  EXPECT_EQ(gl_integer(GL_STENCIL_FUNC), GL_ALWAYS);
  EXPECT_EQ(gl_integer(GL_STENCIL_PASS_DEPTH_PASS), GL_DECR);
  EXPECT_EQ(gl_integer(GL_STENCIL_FAIL), GL_KEEP);

  set_draw_flags(0);
  EXPECT_TRUE(gl_enabled(GL_STENCIL_TEST));
  reset_render_state(nullptr);
  EXPECT_FALSE(gl_enabled(GL_STENCIL_TEST));
}

TEST_F(RenderStateTest, ViewportIsLetterboxedOnTheScreenAndFullInATarget) {
  // The height is 768 times the letterbox scale, cut to a whole number, and the rest is split
  // between the bars. 768 * 0.75 = 576 leaves bars of 96; 768 * 0.90000004 = 691.2 becomes 691,
  // and half of the remaining 77 is cut to 38.
  const struct {
    float aspect, letterbox;
    std::array<GLint, 4> viewport;
  } cases[] = {
      {4.0f / 3.0f, 0.75f, {0, 96, 1024, 576}},
      {1.6f, 0.90000004f, {0, 38, 1024, 691}},
      {16.0f / 9.0f, 1.0f, {0, 0, 1024, 768}},
  };
  for (const auto& c : cases) {
    screen_aspect = c.aspect;
    letterbox_scale = c.letterbox;
    set_viewport();
    EXPECT_EQ(current_viewport(), c.viewport) << "letterbox " << c.letterbox;
  }

  // The scale is still 0.75 while the target is bound, so a full 512 x 384 viewport proves that it
  // is ignored there.
  letterbox_scale = 0.75f;
  RenderTarget* half = create_render_target(512, 384, 0);
  push_render_target(half);
  set_viewport();
  EXPECT_EQ(current_viewport(), (std::array<GLint, 4>{0, 0, 512, 384}));
  // The next check comes without a call to set_viewport: popping has to restore the screen's
  // letterboxed viewport by itself.
  pop_render_target();
  EXPECT_EQ(current_viewport(), (std::array<GLint, 4>{0, 96, 1024, 576}));
}

// reset_render_state recognises clear_black by its address, not its values. Passing a copy of it
// would add the fill and leave a different alpha in the picture area.
TEST_F(RenderStateTest, ClearBlackClearsOnlyAnEqualRecordAlsoFills) {
  // clear_black itself: everything (0, 0, 0, 0), bars and picture alike.
  reset_render_state(&clear_black);
  EXPECT_EQ(read_pixel(512, 384), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(read_pixel(5, 5), (Pixel{0, 0, 0, 0}));

  // Another record with the very same values adds its colour over the viewport only.
  const Rgba same_values = {0, 0, 0, 1};
  // Alpha tells the two steps apart: the clear leaves 0 and the fill writes 255. Row 96 is the
  // first of the viewport and row 95 the last of the lower bar, so the edge is checked to the
  // pixel.
  reset_render_state(&same_values);
  EXPECT_EQ(read_pixel(512, 384), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(read_pixel(512, 96), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(read_pixel(512, 95), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(read_pixel(512, 767), (Pixel{0, 0, 0, 0}));

  // 0.25 and 0.5 come to 63.75 and 127.5 of 255, hence the tolerance of 1 below. Row 700 lies in
  // the upper bar, which starts at 96 + 576 = 672.
  const Rgba colour = {0.25f, 0.5f, 1.0f, 1.0f};
  reset_render_state(&colour);
  Pixel inside = read_pixel(100, 300);
  EXPECT_NEAR(inside.r, 64, 1);
  EXPECT_NEAR(inside.g, 128, 1);
  EXPECT_EQ(inside.b, 255);
  EXPECT_EQ(inside.a, 255);
  EXPECT_EQ(read_pixel(100, 700), (Pixel{0, 0, 0, 0}));
}

TEST_F(RenderStateTest, PictureShowsExactlyThePictureTopRowAtTheTop) {
  // A 1024 x 576 picture padded to 1024 x 1024 (white padding), drawn 1:1 into the 4:3
  // screen's letterboxed viewport with nearest filtering: every viewport pixel must be
  // its own picture texel, and no padding may show.
  const int width = 1024, height = 576, padded = 1024;
  std::vector<unsigned char> texels(static_cast<std::size_t>(padded) * padded * 4, 255);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      unsigned char* texel = &texels[(static_cast<std::size_t>(y) * padded + x) * 4];
      // Red and green hold the low eight bits of x and y, and blue holds the rest: x >> 8 reaches
      // 3 and y >> 8 reaches 2, so blue is at most 3 * 64 + 2 * 16 = 224. Every texel is therefore
      // unique, and none can be mistaken for the white padding.
      texel[0] = static_cast<unsigned char>(x & 255);
      texel[1] = static_cast<unsigned char>(y & 255);
      texel[2] = static_cast<unsigned char>((x >> 8) * 64 + (y >> 8) * 16);
      texel[3] = 255;
    }
  }
  // The two fractions give the part of the texture the picture fills: the full width and 576 /
  // 1024 = 0.5625 of the height.
  Texture* picture = create_texture(padded, padded, TEX_NO_MIPMAP, 1.0f,
                                    static_cast<float>(height) / padded, texels.data(), nullptr);

  reset_render_state(&clear_black);
  draw_picture(picture, 1.0f, TEX_NEAREST);

  std::vector<unsigned char> screen = read_pixels(1024, 768);
  int wrong = 0;
  for (int row = 0; row < height; row++) {
    // GL counts rows from the bottom, so picture row 0 is expected at 96 + 575 = 671 and row 575
    // at 96.
    int screen_y = 96 + (height - 1 - row);  // picture row 0 at the top of the viewport
    for (int x = 0; x < width; x++) {
      const unsigned char* got = &screen[(static_cast<std::size_t>(screen_y) * 1024 + x) * 4];
      const unsigned char* want = &texels[(static_cast<std::size_t>(row) * padded + x) * 4];
      // Mismatches are counted and checked once, so a shifted picture gives one failure instead of
      // hundreds of thousands.
      if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) wrong++;
    }
  }
  EXPECT_EQ(wrong, 0);
  // Nothing is drawn in the bars.
  EXPECT_EQ(read_pixel(0, 95), (Pixel{0, 0, 0, 0}));
  // Row 672 is the first above the viewport, as row 95 is the last below it.
  EXPECT_EQ(read_pixel(1023, 672), (Pixel{0, 0, 0, 0}));
}

TEST_F(RenderStateTest, PictureBrightnessModulatesAndFadesWithAlpha) {
  std::vector<unsigned char> white(4 * 4 * 4, 255);
  Texture* picture = create_texture(4, 4, TEX_NO_MIPMAP, 1.0f, 1.0f, white.data(), nullptr);

  reset_render_state(&clear_black);
  // Flag word 0 means no blending, so the pixel read back is the modulated texel itself.
  // Brightness scales alpha along with colour: 255 * 0.5 gives about 128 in both.
  draw_picture(picture, 0.5f, 0);
  Pixel half = read_pixel(512, 384);
  EXPECT_NEAR(half.r, 128, 1);
  EXPECT_NEAR(half.a, 128, 1);

  // With alpha blending a brightness of 0 is rejected by the alpha test: nothing changes.
  const Rgba grey = {0.5f, 0.5f, 0.5f, 1.0f};
  // A grey background makes a picture drawn at brightness 0 visible as black if it were not
  // rejected.
  reset_render_state(&grey);
  draw_picture(picture, 0.0f, DRAW_ALPHA);
  EXPECT_NEAR(read_pixel(512, 384).r, 128, 1);
}

// push_gl_state and pop_gl_state bracket the enable switches, the matrix mode and the projection
// matrix, but not the blend function. Code that blends after a pop has to set its own factors
// again.
TEST_F(RenderStateTest, PopRestoresSwitchesButNotTheBlendFunction) {
  reset_render_state(nullptr);
  // The destination factor ZERO differs from the ONE that DRAW_ADD sets, so the last blend check
  // below tells a kept function from a restored one. The source factor is ONE in both cases.
  glBlendFunc(GL_ONE, GL_ZERO);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);

  push_gl_state();
  EXPECT_EQ(gl_integer(GL_MATRIX_MODE), GL_MODELVIEW);
  set_draw_flags(DRAW_ADD | DRAW_NO_CULL);
  // Leaves the bracket with the wrong matrix mode and a scaled projection on purpose. Without a
  // restore, the mode would still be GL_PROJECTION and projection[0] would be 2.
  glMatrixMode(GL_PROJECTION);
  glScalef(2, 2, 2);
  pop_gl_state();

  EXPECT_EQ(gl_integer(GL_MATRIX_MODE), GL_MODELVIEW);
  EXPECT_FALSE(gl_enabled(GL_BLEND));
  EXPECT_TRUE(gl_enabled(GL_CULL_FACE));
  EXPECT_EQ(gl_integer(GL_BLEND_SRC), GL_ONE);  // the bracket's blend function stays
  EXPECT_EQ(gl_integer(GL_BLEND_DST), GL_ONE);
  GLfloat projection[16];
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  EXPECT_EQ(projection[0], 1.0f);
}

TEST_F(RenderStateTest, Begin2dTurnsCullingAndDepthOffWhateverTheWord) {
  reset_render_state(nullptr);
  // DRAW_ALPHA carries neither the no-cull nor the no-depth bits, so the switches found off below
  // were turned off by begin_2d itself.
  begin_2d(DRAW_ALPHA);
  EXPECT_FALSE(gl_enabled(GL_CULL_FACE));
  EXPECT_FALSE(gl_enabled(GL_DEPTH_TEST));
  EXPECT_EQ(gl_integer(GL_DEPTH_WRITEMASK), GL_FALSE);
  EXPECT_TRUE(gl_enabled(GL_BLEND));
  EXPECT_EQ(current_viewport(), (std::array<GLint, 4>{0, 96, 1024, 576}));

  disable_texture_units();
  // Each texture unit has its own GL_TEXTURE_2D switch, and a query sees only the active one, so
  // every unit is selected in turn. Counting down leaves unit 0 active afterwards.
  for (GLenum unit : {GL_TEXTURE3_ARB, GL_TEXTURE2_ARB, GL_TEXTURE1_ARB, GL_TEXTURE0_ARB}) {
    glActiveTextureARB(unit);
    EXPECT_FALSE(gl_enabled(GL_TEXTURE_2D));
  }
}

}  // namespace
}  // namespace kiln
