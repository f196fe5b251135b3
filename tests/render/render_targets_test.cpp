// Render targets on the real off-screen GL: what a target is made of, its depth buffer at
// work, the draw buffers each kind selects, the stack's framebuffer and viewport on push
// and pop, its limits, and the message for every framebuffer status.
#include "render/render_targets.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/render_state.h"
#include "image/textures.h"
#include "show/loading.h"
#include "show_context.h"
#include "test_support.h"

namespace kiln {
namespace {

using namespace testing_support;

class RenderTargetsTest : public ::testing::Test {
 protected:
  void SetUp() override { use_show_context(); }
};

GLint level_width(GLuint texture, int level) {
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint width = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
  return width;
}

TEST_F(RenderTargetsTest, TargetsAreCompleteScreenSizedAndTakeALoadingStep) {
  int steps_before = loading_step_count;
  RenderTarget* single = create_render_target(1024, 768, 0);
  RenderTarget* double_output = create_mrt_target(1024, 768, TEX_NO_MIPMAP);
  EXPECT_EQ(loading_step_count, steps_before + 2);
  EXPECT_EQ(gl_integer(GL_FRAMEBUFFER_BINDING_EXT), 0);

  EXPECT_NE(single->fbo, 0u);
  EXPECT_NE(single->depth_rb, 0u);
  EXPECT_NE(single->color_tex, 0u);
  EXPECT_EQ(single->color_tex2, 0u);
  EXPECT_EQ(single->width, 1024);
  EXPECT_EQ(single->height, 768);
  EXPECT_NE(double_output->color_tex2, 0u);
  EXPECT_NE(double_output->color_tex2, double_output->color_tex);

  // Mipmaps are made unless TEX_NO_MIPMAP; the colour textures are nearest-filtered RGBA.
  EXPECT_EQ(level_width(single->color_tex, 1), 512);
  EXPECT_EQ(level_width(double_output->color_tex, 1), 0);
  EXPECT_EQ(level_width(double_output->color_tex2, 0), 1024);
  GLint filter = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
  EXPECT_EQ(filter, GL_NEAREST);
}

TEST_F(RenderTargetsTest, EachKindSelectsItsDrawBuffers) {
  RenderTarget* single = create_render_target(64, 32, 0);
  RenderTarget* double_output = create_mrt_target(64, 32, 0);
  RenderTarget no_colour = *single;
  no_colour.color_tex = 0;

  push_render_target(double_output);
  EXPECT_EQ(gl_integer(GL_DRAW_BUFFER0_ARB), GL_COLOR_ATTACHMENT0_EXT);
  EXPECT_EQ(gl_integer(GL_DRAW_BUFFER1_ARB), GL_COLOR_ATTACHMENT1_EXT);
  pop_render_target();

  push_render_target(single);
  EXPECT_EQ(gl_integer(GL_DRAW_BUFFER0_ARB), GL_COLOR_ATTACHMENT0_EXT);
  EXPECT_EQ(gl_integer(GL_DRAW_BUFFER1_ARB), GL_NONE);
  pop_render_target();

  push_render_target(&no_colour);
  EXPECT_EQ(gl_integer(GL_DRAW_BUFFER0_ARB), GL_NONE);
  EXPECT_EQ(gl_integer(GL_DRAW_BUFFER1_ARB), GL_NONE);
  pop_render_target();
}

TEST_F(RenderTargetsTest, NestedPushesAndPopsRestoreFramebufferAndViewport) {
  RenderTarget* outer = create_render_target(1024, 768, 0);
  RenderTarget* inner = create_render_target(512, 384, 0);

  push_render_target(outer);
  EXPECT_EQ(target_depth, 1);
  EXPECT_EQ(gl_integer(GL_FRAMEBUFFER_BINDING_EXT), static_cast<GLint>(outer->fbo));
  EXPECT_EQ(current_viewport(), (std::array<GLint, 4>{0, 0, 1024, 768}));
  push_render_target(inner);
  EXPECT_EQ(gl_integer(GL_FRAMEBUFFER_BINDING_EXT), static_cast<GLint>(inner->fbo));
  EXPECT_EQ(current_viewport(), (std::array<GLint, 4>{0, 0, 512, 384}));

  pop_render_target();
  EXPECT_EQ(gl_integer(GL_FRAMEBUFFER_BINDING_EXT), static_cast<GLint>(outer->fbo));
  EXPECT_EQ(current_viewport(), (std::array<GLint, 4>{0, 0, 1024, 768}));
  pop_render_target();
  EXPECT_EQ(target_depth, 0);
  EXPECT_EQ(gl_integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
  // Back on the screen: the letterboxed viewport, not the screen entry's full size.
  EXPECT_EQ(current_viewport(), (std::array<GLint, 4>{0, 96, 1024, 576}));
}

TEST_F(RenderTargetsTest, DrawingGoesIntoTheTargetsTextures) {
  RenderTarget* target = create_mrt_target(64, 64, TEX_NO_MIPMAP);
  push_render_target(target);
  const Rgba colour = {1.0f, 0.5f, 0.0f, 1.0f};
  reset_render_state(&colour);
  pop_render_target();

  for (GLuint texture : {target->color_tex, target->color_tex2}) {
    std::vector<unsigned char> texels(64 * 64 * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(texels[0], 255);
    EXPECT_NEAR(texels[1], 128, 1);
    EXPECT_EQ(texels[2], 0);
    EXPECT_EQ(texels[3], 255);
  }
}

TEST_F(RenderTargetsTest, StackHolds255TargetsAboveTheScreen) {
  RenderTarget* target = create_render_target(16, 16, 0);
  for (int i = 0; i < 255; i++) push_render_target(target);
  EXPECT_EQ(target_depth, 255);
  EXPECT_EXIT(push_render_target(target), ::testing::ExitedWithCode(1),
              "KILN: error: fbo stack overflow");

  FatalErrorsReturn override_errors;
  ::testing::internal::CaptureStderr();
  push_render_target(target);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(target_depth, 255);
  for (int i = 0; i < 255; i++) pop_render_target();
  EXPECT_EQ(target_depth, 0);
}

TEST_F(RenderTargetsTest, PopAtTheScreenUnderflows) {
  EXPECT_EXIT(pop_render_target(), ::testing::ExitedWithCode(1),
              "KILN: error: fbo stack underflow");

  FatalErrorsReturn override_errors;
  ::testing::internal::CaptureStderr();
  pop_render_target();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(target_depth, 0);
  EXPECT_EQ(gl_integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
}

// Two quads over the whole target, the nearer one drawn first or last, with the depth test
// every draw gets by default: the nearer one must win either way, which it does only when
// the target has its depth buffer.
TEST_F(RenderTargetsTest, TheNearerQuadWinsInEitherOrder) {
  struct Quad {
    float z;  // the ortho matrices map z straight to depth: -1 nearest, 1 farthest
    Pixel colour;
  };
  const Quad near_quad = {-0.5f, {255, 0, 0, 255}};
  const Quad far_quad = {0.5f, {0, 0, 255, 255}};
  auto draw = [](const Quad& quad) {
    glColor4ub(static_cast<GLubyte>(quad.colour.r), static_cast<GLubyte>(quad.colour.g),
               static_cast<GLubyte>(quad.colour.b), 255);
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, quad.z);
    glVertex3f(1, -1, quad.z);
    glVertex3f(1, 1, quad.z);
    glVertex3f(-1, 1, quad.z);
    glEnd();
  };
  const struct {
    const char* kind;
    RenderTarget* target;
  } kinds[] = {{"one output", create_render_target(16, 16, TEX_NO_MIPMAP)},
               {"two outputs", create_mrt_target(16, 16, TEX_NO_MIPMAP)}};
  for (const auto& kind : kinds) {
    for (bool near_first : {true, false}) {
      SCOPED_TRACE(::testing::Message() << kind.kind
                                        << (near_first ? ", near first" : ", far first"));
      push_render_target(kind.target);
      reset_render_state(&clear_black);
      set_draw_flags(0);
      set_ortho_matrices();
      draw(near_first ? near_quad : far_quad);
      draw(near_first ? far_quad : near_quad);
      EXPECT_EQ(read_pixel(8, 8), near_quad.colour);
      pop_render_target();
    }
  }
}

// A driver that answers every framebuffer check with the status a test chose.
GLenum chosen_status = 0;
GLenum answer_chosen_status(GLenum) { return chosen_status; }

TEST_F(RenderTargetsTest, EveryIncompleteStatusIsNamed) {
  const struct {
    GLenum status;
    const char* message;  // null for none; each one ends in a line feed of its own
  } cases[] = {
      {GL_FRAMEBUFFER_COMPLETE_EXT, nullptr},
      {GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT, "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT\n"},
      {GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT,
       "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT\n"},
      {GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT, "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT\n"},
      {GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT, "GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT\n"},
      {GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT, "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT\n"},
      {GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT, "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT\n"},
      {GL_FRAMEBUFFER_UNSUPPORTED_EXT, "GL_FRAMEBUFFER_UNSUPPORTED_EXT\n"},
      // The duplicate-attachment status of early revisions of the extension, which today's
      // headers no longer name, statuses that later GL versions added, and 0.
      {0x8CD8, "UNKNWON\n"},
      {GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE, "UNKNWON\n"},
      {GL_FRAMEBUFFER_UNDEFINED, "UNKNWON\n"},
      {0, "UNKNWON\n"},
  };
  auto driver_check = glCheckFramebufferStatusEXT;
  glCheckFramebufferStatusEXT = answer_chosen_status;
  FatalErrorsReturn override_errors;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "status 0x" << std::hex << c.status);
    chosen_status = c.status;
    ::testing::internal::CaptureStderr();
    check_framebuffer_status();
    // The error box's copy on standard error adds a line feed of its own.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              c.message ? "KILN: error: " + std::string(c.message) + "\n" : "");
  }
  glCheckFramebufferStatusEXT = driver_check;
}

TEST_F(RenderTargetsTest, IncompleteFramebufferNamesItsStatus) {
  GLuint empty = 0;
  glGenFramebuffersEXT(1, &empty);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, empty);
  EXPECT_EXIT(check_framebuffer_status(), ::testing::ExitedWithCode(1),
              "KILN: error: GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT\n");
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

}  // namespace
}  // namespace kiln
