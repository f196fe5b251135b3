// Building the built-in programs with the ARB shader-object entry points, and binding
// textures to their samplers.
#include "render/shader_programs.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "gfx/extensions.h"
#include "image/textures.h"
#include "render/shader_sources.h"
#include "shell/errors.h"

namespace kiln {

std::uint32_t blur_program = 0;
std::uint32_t blurzed_program = 0;
std::uint32_t fblur_program = 0;
std::uint32_t contrast_program = 0;
std::uint32_t downz_program = 0;
std::uint32_t downzed_program = 0;
std::uint32_t mrtzed_program = 0;
std::uint32_t mrtzednl_program = 0;
std::uint32_t fakeshit_program = 0;
std::uint32_t sketch_program = 0;

namespace {

// One built-in program: its name, its two texts and the slot it is built into.
struct BuiltinProgram {
  const char* name;
  const char* vertex_source;
  const char* fragment_source;
  std::uint32_t* slot;
};

// In the order they are built.
const BuiltinProgram BUILTIN_PROGRAMS[] = {
    {"blur", PASS_THROUGH_VS, BLUR_FS, &blur_program},
    {"blurzed", PASS_THROUGH_VS, BLURZED_FS, &blurzed_program},
    {"fblur", PASS_THROUGH_VS, FBLUR_FS, &fblur_program},
    {"contrast", PASS_THROUGH_VS, CONTRAST_FS, &contrast_program},
    {"downz", PASS_THROUGH_VS, DOWNZ_FS, &downz_program},
    {"downzed", PASS_THROUGH_VS, DOWNZED_FS, &downzed_program},
    {"mrtzed", LIT_DEPTH_VS, MRTZED_FS, &mrtzed_program},
    {"mrtzednl", UNLIT_DEPTH_VS, MRTZEDNL_FS, &mrtzednl_program},
    {"fakeshit", PASS_THROUGH_TWO_SETS_VS, FAKESHIT_FS, &fakeshit_program},
    {"sketch", PASS_THROUGH_VS, SKETCH_FS, &sketch_program},
};

// The assembled texts of the program being built, and the logs of the last failures.
char vertex_text[SHADER_TEXT_SIZE];
char fragment_text[SHADER_TEXT_SIZE];
char compile_log[SHADER_LOG_SIZE];
char link_log[SHADER_LOG_SIZE];

const char* shader_kind(std::uint32_t type) { return type == GL_VERTEX_SHADER_ARB ? "VS" : "FS"; }

// Header, a line feed and source into text. False, after a fatal error naming the program,
// when they do not fit: the program is then not built at all rather than from a cut text.
bool assemble_shader_text(char* text, const char* name, std::uint32_t type, const char* header,
                          const char* source) {
  std::size_t header_length = std::strlen(header);
  std::size_t source_length = std::strlen(source);
  std::size_t length = header_length + 1 + source_length;
  if (length >= static_cast<std::size_t>(SHADER_TEXT_SIZE)) {
    fatal_errorf("Shader %s [%s] is too long: %zu characters with its header, at most %d fit",
                 name, shader_kind(type), length, SHADER_TEXT_SIZE - 1);
    return false;
  }
  std::memcpy(text, header, header_length);
  text[header_length] = '\n';
  std::memcpy(text + header_length + 1, source, source_length + 1);
  return true;
}

}  // namespace

void build_builtin_programs() {
  for (const BuiltinProgram& program : BUILTIN_PROGRAMS)
    *program.slot = build_program(program.name, program.vertex_source, program.fragment_source, "");
}

std::uint32_t build_program(const char* name, const char* vertex_source,
                            const char* fragment_source, const char* header) {
  if (!assemble_shader_text(vertex_text, name, GL_VERTEX_SHADER_ARB, header, vertex_source) ||
      !assemble_shader_text(fragment_text, name, GL_FRAGMENT_SHADER_ARB, header,
                            fragment_source))
    return 0;

  GLhandleARB program = glCreateProgramObjectARB();
  glAttachObjectARB(program, compile_shader(GL_VERTEX_SHADER_ARB, name, vertex_text));
  glAttachObjectARB(program, compile_shader(GL_FRAGMENT_SHADER_ARB, name, fragment_text));
  glLinkProgramARB(program);
  GLint linked = 0;
  glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
  if (linked) return program;

  glGetInfoLogARB(program, SHADER_LOG_SIZE, nullptr, link_log);
  fatal_errorf("Error linking shader %s\n%s", name, link_log);
  return 0;
}

std::uint32_t compile_shader(std::uint32_t type, const char* name, const char* text) {
  GLhandleARB shader = glCreateShaderObjectARB(type);
  glShaderSourceARB(shader, 1, &text, nullptr);
  glCompileShaderARB(shader);
  GLint compiled = 0;
  glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
  if (!compiled) {
    glGetInfoLogARB(shader, SHADER_LOG_SIZE, nullptr, compile_log);
    fatal_errorf("Error compiling shader %s [%s]: %s", name, shader_kind(type), compile_log);
  }
  return shader;
}

void bind_program_texture(std::uint32_t program, const char* sampler, std::uint32_t texture,
                          int index, std::uint32_t target, std::uint32_t flags) {
  glUniform1iARB(glGetUniformLocationARB(program, sampler), index);
  bind_unit_texture(texture, index, target, flags);
}

void bind_unit_texture(std::uint32_t texture, int index, std::uint32_t target,
                       std::uint32_t flags) {
  // Only units 0 to 7 are selected; another index binds on unit 0 (its uniform, if any,
  // still says the index given).
  GLenum unit = index >= 0 && index <= 7 ? GL_TEXTURE0_ARB + index : GL_TEXTURE0_ARB;
  glClientActiveTextureARB(unit);
  glActiveTextureARB(unit);
  glEnable(target);
  glBindTexture(target, texture);
  apply_texture_flags(flags);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

void unbind_program() {
  glUseProgramObjectARB(0);
  // Unit 8 is one past the eight units of most drivers; the GL error that raises there is
  // harmless and not checked.
  for (GLenum unit = GL_TEXTURE1_ARB; unit <= GL_TEXTURE8_ARB; unit++) {
    glActiveTextureARB(unit);
    glDisable(GL_TEXTURE_2D);
  }
  glActiveTextureARB(GL_TEXTURE0_ARB);
}

}  // namespace kiln
