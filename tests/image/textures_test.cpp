// Texture records and binding on the real off-screen GL: parameters and generation state
// read back after a bind, the kept flags, the texture matrix and the units.
#include "image/textures.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <vector>

#include "gfx/render_state.h"
#include "show/loading.h"
#include "show_context.h"
#include "test_support.h"

namespace kiln {
namespace {

using namespace testing_support;

// Checks what bind_texture leaves behind in GL by asking GL itself, not by trusting the record.
// SetUp makes a mipmapped texture, a test binds it with a flag word, and the helpers then query
// the state. Those queries go to the active unit and the texture bound there, so a bind has to
// come first. GL state also carries over from one bind to the next, and several tests rely on that
// to show that a later bind clears what an earlier one set.
class TexturesTest : public ::testing::Test {
 protected:
  // The context comes first because create_texture needs GL. The creation flags are 0, so whatever
  // a test sees after a bind comes from the word it passes.
  void SetUp() override {
    use_show_context();
    std::vector<unsigned char> pixels(8 * 8 * 4, 200);
    texture = create_texture(8, 8, 0, 1.0f, 1.0f, pixels.data(), build_glu_mipmaps);
  }

  GLint parameter(GLenum name) {
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
  }

  // Unlike filters and wrapping, the generation mode belongs to the active texture unit and not to
  // the texture object.
  GLint generation_mode(GLenum coordinate) {
    GLint mode = 0;
    glGetTexGeniv(coordinate, GL_TEXTURE_GEN_MODE, &mode);
    return mode;
  }

  Texture* texture = nullptr;
};

// One texture takes all the words in turn, so each bind must also undo the one before.
// TEX_NO_MIPMAP beats TEX_MIPMAP_LINEAR, while TEX_NEAREST combines with it: nearest within a
// level, linear between levels. In the last row the extra bits must change nothing, leaving the
// result of TEX_CLAMP alone.
TEST_F(TexturesTest, BindAppliesFilteringAndWrappingFromTheWord) {
  const struct {
    const char* name;
    std::uint32_t flags;
    GLint min_filter, mag_filter, wrap;
  } cases[] = {
      {"0", 0, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_REPEAT},
      {"MIPMAP_LINEAR", TEX_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT},
      {"NO_MIPMAP|MIPMAP_LINEAR", TEX_NO_MIPMAP | TEX_MIPMAP_LINEAR, GL_LINEAR, GL_LINEAR,
       GL_REPEAT},
      {"NEAREST", TEX_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_REPEAT},
      {"NEAREST|MIPMAP_LINEAR", TEX_NEAREST | TEX_MIPMAP_LINEAR, GL_NEAREST_MIPMAP_LINEAR,
       GL_NEAREST, GL_REPEAT},
      {"NEAREST|NO_MIPMAP|CLAMP", TEX_NEAREST | TEX_NO_MIPMAP | TEX_CLAMP, GL_NEAREST, GL_NEAREST,
       GL_CLAMP_TO_EDGE},
      {"CLAMP|NO_MIPMAP (render-target reads)", TEX_CLAMP | TEX_NO_MIPMAP, GL_LINEAR, GL_LINEAR,
       GL_CLAMP_TO_EDGE},
      {"CLAMP with draw-flag bits", TEX_CLAMP | DRAW_ALPHA | DRAW_NO_DEPTH | 0x80000000u,
       GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_CLAMP_TO_EDGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bind_texture(texture, c.flags);
    EXPECT_EQ(parameter(GL_TEXTURE_MIN_FILTER), c.min_filter);
    EXPECT_EQ(parameter(GL_TEXTURE_MAG_FILTER), c.mag_filter);
    EXPECT_EQ(parameter(GL_TEXTURE_WRAP_S), c.wrap);
    EXPECT_EQ(parameter(GL_TEXTURE_WRAP_T), c.wrap);
  }
}

// When two bits are set, sphere wins over object, object over eye and eye over reflection. Only
// reflection generates R as well. The row without flags comes right after it, so that bind has
// three coordinates to switch off.
TEST_F(TexturesTest, GenerationFollowsItsPrecedence) {
  const struct {
    const char* name;
    std::uint32_t flags;
    bool s, t, r;
    GLint mode;  // of S (and T, and R when on)
  } cases[] = {
      {"SPHERE|OBJECT", TEX_SPHERE_MAP | TEX_OBJECT_LINEAR, true, true, false, GL_SPHERE_MAP},
      {"OBJECT|EYE", TEX_OBJECT_LINEAR | TEX_EYE_LINEAR, true, true, false, GL_OBJECT_LINEAR},
      {"EYE|REFLECTION", TEX_EYE_LINEAR | TEX_REFLECTION_MAP, true, true, false, GL_EYE_LINEAR},
      {"REFLECTION", TEX_REFLECTION_MAP, true, true, true, GL_REFLECTION_MAP_ARB},
      {"none, after generation was on", 0, false, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bind_texture(texture, c.flags);
    EXPECT_EQ(gl_enabled(GL_TEXTURE_GEN_S), c.s);
    EXPECT_EQ(gl_enabled(GL_TEXTURE_GEN_T), c.t);
    EXPECT_EQ(gl_enabled(GL_TEXTURE_GEN_R), c.r);
    EXPECT_FALSE(gl_enabled(GL_TEXTURE_GEN_Q));
    // GL keeps a coordinate's mode while its generation is disabled, so the mode is compared only
    // where generation should be on.
    if (c.s) {
      EXPECT_EQ(generation_mode(GL_S), c.mode);
      EXPECT_EQ(generation_mode(GL_T), c.mode);
    }
    if (c.r) {
      EXPECT_EQ(generation_mode(GL_R), c.mode);
    }
  }

  // S follows the object's x and T its z, so the texture lies along the x-z plane.
  bind_texture(texture, TEX_OBJECT_LINEAR);
  GLfloat s_plane[4], t_plane[4];
  glGetTexGenfv(GL_S, GL_OBJECT_PLANE, s_plane);
  glGetTexGenfv(GL_T, GL_OBJECT_PLANE, t_plane);
  EXPECT_EQ(s_plane[0], 1.0f);
  EXPECT_EQ(s_plane[2], 0.0f);
  EXPECT_EQ(t_plane[0], 0.0f);
  EXPECT_EQ(t_plane[2], 1.0f);
}

TEST_F(TexturesTest, TextureKeepsOnlyItsCreationFlags) {
  std::vector<unsigned char> pixels(4 * 4 * 4, 10);
  int steps_before = loading_step_count;
  Texture* made = create_texture(4, 4, TEX_CLAMP | TEX_NEAREST | TEX_SPHERE_MAP | TEX_NO_MIPMAP,
                                 1.0f, 1.0f, pixels.data(), nullptr);
  EXPECT_EQ(made->flags, TEX_NO_MIPMAP);
  EXPECT_EQ(loading_step_count, steps_before + 1);
  EXPECT_EQ(made->scale_z, 1.0f);

  // Kept TEX_NO_MIPMAP still applies when the caller's word lacks it; the clamp does not.
  bind_texture(made, 0);
  EXPECT_EQ(parameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(parameter(GL_TEXTURE_WRAP_S), GL_REPEAT);
  // One level only.
  GLint level1_width = -1;
  // Starting from -1 shows that the 0 came from GL, which reports width 0 for a level that does
  // not exist.
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &level1_width);
  EXPECT_EQ(level1_width, 0);

  bind_texture(texture, 0);
  // Halving from 8 gives widths 8, 4, 2 and 1 for levels 0 to 3.
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 3, GL_TEXTURE_WIDTH, &level1_width);
  EXPECT_EQ(level1_width, 1);  // the GLU chain goes down to 1 x 1
}

// The loop ends with unit 3 active, so the bind must return to unit 0 as well as turn off the
// others.
TEST_F(TexturesTest, BindLoadsTheScalesAndLeavesOnlyUnitZeroTexturing) {
  for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE2_ARB, GL_TEXTURE3_ARB}) {
    glActiveTextureARB(unit);
    glEnable(GL_TEXTURE_2D);
  }
  // Both scales are exact in binary (5/8 and 15/16), so the matrix can be compared without a
  // tolerance.
  texture->scale_x = 0.625f;
  texture->scale_y = 0.9375f;
  bind_texture(texture, 0);

  EXPECT_EQ(gl_integer(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
  EXPECT_TRUE(gl_enabled(GL_TEXTURE_2D));
  EXPECT_EQ(gl_integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture->gl_name));
  EXPECT_EQ(gl_integer(GL_MATRIX_MODE), GL_MODELVIEW);
  GLint env_mode = 0;
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env_mode);
  EXPECT_EQ(env_mode, GL_MODULATE);
  GLfloat matrix[16];
  glGetFloatv(GL_TEXTURE_MATRIX, matrix);
  // GL stores matrices by column, and the scales sit on the diagonal at elements 0 and 5:
  // coordinate (1, 1) becomes (0.625, 0.9375).
  const GLfloat expected[16] = {0.625f, 0, 0, 0, 0, 0.9375f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; i++) EXPECT_EQ(matrix[i], expected[i]) << "element " << i;

  for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE2_ARB, GL_TEXTURE3_ARB}) {
    glActiveTextureARB(unit);
    EXPECT_FALSE(gl_enabled(GL_TEXTURE_2D));
  }
  glActiveTextureARB(GL_TEXTURE0_ARB);
}

// EXPECT_EXIT runs the bind in a child process, so the exit does not end the test program.
TEST_F(TexturesTest, NullTextureIsFatal) {
  EXPECT_EXIT(bind_texture(nullptr, 0), ::testing::ExitedWithCode(1),
              "KILN: error: error: NULL texture");
}

TEST_F(TexturesTest, NullTextureUnderOverrideBindsNothing) {
  FatalErrorsReturn override_errors;
  bind_texture(texture, 0);
  ::testing::internal::CaptureStderr();
  // TEX_CLAMP differs from the earlier word on purpose: if the flags were applied despite the
  // null, the texture still bound would no longer read GL_REPEAT.
  bind_texture(nullptr, TEX_CLAMP);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(gl_integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture->gl_name));
  EXPECT_EQ(parameter(GL_TEXTURE_WRAP_S), GL_REPEAT);
}

}  // namespace
}  // namespace kiln
