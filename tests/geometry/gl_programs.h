// A GLSL program compiled and linked through the show's own shader-object entry points,
// for tests that read what reaches the shaders.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <utility>

#include "gfx/extensions.h"

namespace kiln::testing_support {

// The program of the two sources; a source that does not compile fails the test with the
// compiler's log.
inline GLhandleARB compile_program(const char* vertex_source, const char* fragment_source) {
  GLhandleARB program = glCreateProgramObjectARB();
  for (auto [type, source] : {std::pair{GL_VERTEX_SHADER_ARB, vertex_source},
                              std::pair{GL_FRAGMENT_SHADER_ARB, fragment_source}}) {
    GLhandleARB shader = glCreateShaderObjectARB(type);
    glShaderSourceARB(shader, 1, &source, nullptr);
    glCompileShaderARB(shader);
    GLint compiled = 0;
    glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
    char log[1024] = {};
    glGetInfoLogARB(shader, sizeof log, nullptr, log);
    EXPECT_TRUE(compiled) << log;
    glAttachObjectARB(program, shader);
  }
  glLinkProgramARB(program);
  return program;
}

}  // namespace kiln::testing_support
