// Shader programs on the real off-screen GL: the ten built-in programs compile and link
// with the uniforms their users set, texts reach GL behind their header, failures name
// the program with the driver's log, and "mrtzed" writes lit colour and packed depth that
// read back within the format's precision. Also the texture-binding helpers.
#include "render/shader_programs.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "gfx/camera.h"
#include "gfx/extensions.h"
#include "gfx/render_state.h"
#include "image/procedural_textures.h"
#include "image/texture_readback.h"
#include "render/render_targets.h"
#include "render/shader_sources.h"
#include "show_context.h"
#include "test_support.h"

namespace kiln {
namespace {

using namespace testing_support;

class ShaderProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_show_context();
    if (!sketch_program) build_builtin_programs();
  }
  void TearDown() override {
    glUseProgramObjectARB(0);
    while (glGetError() != GL_NO_ERROR) {
    }
  }
};

GLint object_parameter(GLhandleARB object, GLenum name) {
  GLint value = 0;
  glGetObjectParameterivARB(object, name, &value);
  return value;
}

// The texts GL holds for a program's shaders, in the order they were attached.
std::vector<std::string> attached_sources(GLhandleARB program) {
  GLhandleARB shaders[4] = {};
  GLsizei count = 0;
  glGetAttachedObjectsARB(program, 4, &count, shaders);
  std::vector<std::string> sources;
  for (GLsizei i = 0; i < count; i++) {
    std::string text(SHADER_TEXT_SIZE, '\0');
    GLsizei length = 0;
    glGetShaderSourceARB(shaders[i], SHADER_TEXT_SIZE, &length, text.data());
    text.resize(length);
    sources.push_back(text);
  }
  return sources;
}

// The driver's own compile log for text.
std::string driver_compile_log(GLenum type, const std::string& text) {
  GLhandleARB shader = glCreateShaderObjectARB(type);
  const char* source = text.c_str();
  glShaderSourceARB(shader, 1, &source, nullptr);
  glCompileShaderARB(shader);
  char log[SHADER_LOG_SIZE] = {};
  glGetInfoLogARB(shader, SHADER_LOG_SIZE, nullptr, log);
  glDeleteObjectARB(shader);
  return log;
}

TEST_F(ShaderProgramsTest, BuiltinProgramsLinkInOrderWithTheUniformsTheirUsersSet) {
  // Built again here, to see that nothing is reported on the way.
  ::testing::internal::CaptureStderr();
  build_builtin_programs();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  const std::pair<const char*, std::uint32_t> slots[] = {
      {"blur", blur_program},         {"blurzed", blurzed_program},
      {"fblur", fblur_program},       {"contrast", contrast_program},
      {"downz", downz_program},       {"downzed", downzed_program},
      {"mrtzed", mrtzed_program},     {"mrtzednl", mrtzednl_program},
      {"fakeshit", fakeshit_program}, {"sketch", sketch_program},
  };
  std::uint32_t previous = 0;
  for (const auto& [name, program] : slots) {
    SCOPED_TRACE(name);
    ASSERT_NE(program, 0u);
    EXPECT_EQ(object_parameter(program, GL_OBJECT_LINK_STATUS_ARB), 1);
    EXPECT_EQ(object_parameter(program, GL_OBJECT_ATTACHED_OBJECTS_ARB), 2);
    EXPECT_GT(program, previous);
    previous = program;
  }

  // A misspelt uniform would be ignored silently by GL; these are the names the passes
  // and the scene set.
  const std::pair<std::uint32_t, std::vector<const char*>> uniforms[] = {
      {blur_program, {"t_color", "direction", "radius"}},
      {blurzed_program, {"t_color", "direction", "radius"}},
      {fblur_program, {"t_color", "direction", "radius"}},
      {contrast_program, {"colortex", "k", "apex"}},
      {downz_program, {"colortex", "radiusx", "radiusy"}},
      {downzed_program, {"colortex", "radiusx", "radiusy"}},
      {mrtzed_program, {"near", "far", "colortex"}},
      {mrtzednl_program, {"near", "far", "colortex"}},
      {fakeshit_program, {"t_orig", "t_blur", "t_origzed", "t_blurzed", "varjopier", "magic"}},
      {sketch_program,
       {"contrast", "tiheys", "normalscale", "outline", "pixel", "zbuf", "colbuf", "raitatex"}},
  };
  for (const auto& [program, names] : uniforms)
    for (const char* name : names)
      EXPECT_NE(glGetUniformLocationARB(program, name), -1) << name << " in " << program;
}

TEST_F(ShaderProgramsTest, TextsReachGLAfterTheirHeaderAndALineFeed) {
  std::uint32_t program = build_program("mrtzed", LIT_DEPTH_VS, MRTZED_FS, "");
  ASSERT_NE(program, 0u);
  // With the empty header the "#extension" line of "mrtzed" is the text's second line.
  EXPECT_EQ(attached_sources(program),
            (std::vector<std::string>{std::string("\n") + LIT_DEPTH_VS,
                                      std::string("\n") + MRTZED_FS}));

  program = build_program("contrast", PASS_THROUGH_VS, CONTRAST_FS, "#version 110");
  ASSERT_NE(program, 0u);
  EXPECT_EQ(attached_sources(program),
            (std::vector<std::string>{std::string("#version 110\n") + PASS_THROUGH_VS,
                                      std::string("#version 110\n") + CONTRAST_FS}));
}

TEST_F(ShaderProgramsTest, CompileErrorsNameTheProgramAndKindWithTheDriversLog) {
  const std::string broken_fs = "void main() { gl_FragColor = no_such_colour; }\n";
  const std::string broken_vs = "void main() { gl_Position = no_such_place; }\n";
  struct Case {
    const char* vertex;
    const char* fragment;
    GLenum broken_type;
    const char* kind;
  };
  const Case cases[] = {
      {PASS_THROUGH_VS, broken_fs.c_str(), GL_FRAGMENT_SHADER_ARB, "FS"},
      {broken_vs.c_str(), CONTRAST_FS, GL_VERTEX_SHADER_ARB, "VS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EXIT(build_program("broken", c.vertex, c.fragment, ""), ::testing::ExitedWithCode(1),
                std::string("KILN: error: Error compiling shader broken \\[") + c.kind +
                    "\\]: .*no_such_");

    // Under the override the broken shader is still attached and the link is tried, which
    // fails in its turn: the slot gets 0.
    std::string log = driver_compile_log(
        c.broken_type, std::string("\n") + (c.broken_type == GL_VERTEX_SHADER_ARB ? c.vertex
                                                                                  : c.fragment));
    ASSERT_NE(log.find("no_such_"), std::string::npos) << log;
    FatalErrorsReturn override_errors;
    ::testing::internal::CaptureStderr();
    std::uint32_t program = build_program("broken", c.vertex, c.fragment, "");
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(program, 0u);
    std::string compile_message =
        std::string("KILN: error: Error compiling shader broken [") + c.kind + "]: " + log + "\n";
    EXPECT_EQ(said.substr(0, compile_message.size()), compile_message);
    EXPECT_NE(said.find("KILN: error: Error linking shader broken\n", compile_message.size()),
              std::string::npos)
        << said;
  }
}

TEST_F(ShaderProgramsTest, LinkErrorsHaveTheirOwnMessage) {
  // Both compile; the vertex text has no main, which only the link notices.
  const char* no_main = "void helper() { gl_Position = ftransform(); }\n";
  EXPECT_EXIT(build_program("nomain", no_main, CONTRAST_FS, ""), ::testing::ExitedWithCode(1),
              "KILN: error: Error linking shader nomain\n.*main");

  FatalErrorsReturn override_errors;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(build_program("nomain", no_main, CONTRAST_FS, ""), 0u);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("KILN: error: Error linking shader nomain\n", 0), 0u) << said;
  EXPECT_EQ(said.find("Error compiling"), std::string::npos) << said;
}

TEST_F(ShaderProgramsTest, ATextTooLongForItsBufferIsRefusedNamingTheProgram) {
  // Pads a working vertex text with a trailing comment to length characters.
  auto padded = [](std::size_t length) {
    std::string text = PASS_THROUGH_VS;
    text += "//";
    text.resize(length, 'x');
    return text;
  };
  struct Case {
    std::string header;
    std::string vertex;
    const char* message;  // empty when the program builds
  };
  const Case cases[] = {
      {"", padded(SHADER_TEXT_SIZE - 2), ""},
      {"", padded(SHADER_TEXT_SIZE - 1),
       "KILN: error: Shader long [VS] is too long: 10000 characters with its header, at most "
       "9999 fit\n"},
      {std::string(5000, ' '), padded(5000),
       "KILN: error: Shader long [VS] is too long: 10001 characters with its header, at most "
       "9999 fit\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vertex.size());
    FatalErrorsReturn override_errors;
    ::testing::internal::CaptureStderr();
    std::uint32_t program = build_program("long", c.vertex.c_str(), CONTRAST_FS, c.header.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(program != 0, c.message[0] == '\0');
  }
  EXPECT_EXIT(build_program("long", padded(SHADER_TEXT_SIZE).c_str(), CONTRAST_FS, ""),
              ::testing::ExitedWithCode(1), "KILN: error: Shader long \\[VS\\] is too long");
}

// Packed depth as the readers decode it, from the bytes of one texel.
double decode_depth(const unsigned char* texel) {
  return texel[0] / 255.0 + texel[1] / 255.0 / 256.0 + texel[2] / 255.0 / 65536.0;
}

TEST_F(ShaderProgramsTest, MrtzedWritesLitColourAndPackedDepth) {
  constexpr int WIDTH = 256;
  RenderTarget* target = create_mrt_target(WIDTH, 4, TEX_NO_MIPMAP);
  Texture* white = make_solid_texture(4, 4, 255, 255, 255, 255, TEX_NO_MIPMAP);

  // One quad straight at the viewer with identity matrices, so that zed is the vertex z
  // with near 0 and far 1, running from z_left to z_right across the target.
  auto draw = [&](const float light[3], float z_left, float z_right) {
    push_render_target(target);
    reset_render_state(&clear_black);
    glDisable(GL_DEPTH_TEST);
    set_ortho_matrices();
    const float colour[4] = {1, 1, 1, 1};
    set_light(light, colour);
    glUseProgramObjectARB(mrtzed_program);
    glUniform1fARB(glGetUniformLocationARB(mrtzed_program, "near"), 0.0f);
    glUniform1fARB(glGetUniformLocationARB(mrtzed_program, "far"), 1.0f);
    bind_program_texture(mrtzed_program, "colortex", white->gl_name, 0, GL_TEXTURE_2D,
                         TEX_NO_MIPMAP);
    glColor3f(0.5f, 0.25f, 1.0f);
    glNormal3f(0, 0, 1);
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, z_left);
    glVertex3f(1, -1, z_right);
    glVertex3f(1, 1, z_right);
    glVertex3f(-1, 1, z_left);
    glEnd();
    unbind_program();
    pop_render_target();
  };

  // Diffuse light times the vertex colour (the texture is white).
  struct LightCase {
    float direction[3];
    double share;
  };
  const LightCase lights[] = {{{0, 0, 1}, 1.0}, {{1, 0, 1}, std::sqrt(0.5)}, {{0, 1, -1}, 0.0}};
  for (const LightCase& light : lights) {
    draw(light.direction, 0, 0);
    Level colour = read_level(target->color_tex, 0);
    const unsigned char* texel = colour.texel(100, 2);
    EXPECT_NEAR(texel[0], 0.5 * light.share * 255, 1.0) << light.share;
    EXPECT_NEAR(texel[1], 0.25 * light.share * 255, 1.0) << light.share;
    EXPECT_NEAR(texel[2], 1.0 * light.share * 255, 1.0) << light.share;
    EXPECT_EQ(texel[3], 255);
    // z = 0 packs to (0, 0, 0, 1) everywhere.
    Level depth = read_level(target->color_tex2, 0);
    for (int x = 0; x < WIDTH; x++)
      ASSERT_EQ(std::vector<unsigned char>(depth.texel(x, 2), depth.texel(x, 2) + 4),
                (std::vector<unsigned char>{0, 0, 0, 255}))
          << x;
  }

  // A ramp of depths. Red holds the depth to 1/256 but is stored to 1/255, green and blue
  // the rest: a read-back is within half a step of red (plus a little of green's) of the
  // depth written, where red alone would be off by up to 1/256 and more.
  const float directly_at_quad[3] = {0, 0, 1};
  const double z_left = 0.0, z_right = 0.96;
  draw(directly_at_quad, static_cast<float>(z_left), static_cast<float>(z_right));
  Level depth = read_level(target->color_tex2, 0);
  // The rasteriser places pixels to 1/256 of a pixel, which moves the ramp a little too.
  const double slope = (z_right - z_left) / WIDTH;
  const double precision = 0.5 / 255 * (1 + 1.0 / 256 + 1.0 / 65536) + slope / 256;
  for (int x = 0; x < WIDTH; x++) {
    double written = z_left + (z_right - z_left) * (x + 0.5) / WIDTH;
    double error = std::fabs(decode_depth(depth.texel(x, 1)) - written);
    EXPECT_LE(error, precision) << "column " << x;
    EXPECT_EQ(depth.texel(x, 1)[3], 255);
  }
}

TEST_F(ShaderProgramsTest, BindProgramTextureSetsTheSamplerAndBindsOnUnitsZeroToSeven) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  struct Case {
    int index;
    GLenum unit;
  };
  const Case cases[] = {{2, GL_TEXTURE2_ARB}, {7, GL_TEXTURE7_ARB}, {8, GL_TEXTURE0_ARB},
                        {9, GL_TEXTURE0_ARB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // Something else bound and a scaled texture matrix on the unit beforehand.
    glActiveTextureARB(c.unit);
    glBindTexture(GL_TEXTURE_2D, 0);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(2, 3, 4);
    glActiveTextureARB(GL_TEXTURE1_ARB);

    glUseProgramObjectARB(sketch_program);
    bind_program_texture(sketch_program, "colbuf", texture, c.index, GL_TEXTURE_2D,
                         TEX_CLAMP | TEX_NO_MIPMAP);
    GLint sampler = -1;
    glGetUniformivARB(sketch_program, glGetUniformLocationARB(sketch_program, "colbuf"),
                      &sampler);
    EXPECT_EQ(sampler, c.index);
    EXPECT_EQ(gl_integer(GL_ACTIVE_TEXTURE_ARB), static_cast<GLint>(c.unit));
    EXPECT_EQ(gl_integer(GL_CLIENT_ACTIVE_TEXTURE_ARB), static_cast<GLint>(c.unit));
    EXPECT_EQ(gl_integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture));
    EXPECT_TRUE(gl_enabled(GL_TEXTURE_2D));
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(gl_integer(GL_MATRIX_MODE), GL_MODELVIEW);
    GLfloat matrix[16];
    glGetFloatv(GL_TEXTURE_MATRIX, matrix);
    for (int i = 0; i < 16; i++) EXPECT_EQ(matrix[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    glUseProgramObjectARB(0);
  }
  glDeleteTextures(1, &texture);
}

TEST_F(ShaderProgramsTest, UnbindProgramLeavesOnlyUnitZeroTextured) {
  const GLint units = gl_integer(GL_MAX_TEXTURE_UNITS_ARB);
  ASSERT_GE(units, 4);
  for (GLint unit = 0; unit < units; unit++) {
    glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glEnable(GL_TEXTURE_2D);
  }
  glUseProgramObjectARB(blur_program);
  unbind_program();

  EXPECT_EQ(glGetHandleARB(GL_PROGRAM_OBJECT_ARB), 0u);
  EXPECT_EQ(gl_integer(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
  EXPECT_TRUE(gl_enabled(GL_TEXTURE_2D));
  for (GLint unit = 1; unit < units; unit++) {
    glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    EXPECT_FALSE(gl_enabled(GL_TEXTURE_2D)) << "unit " << unit;
  }
}

}  // namespace
}  // namespace kiln
