// Render targets and their stack. The stack's screen entry is made when the
// framebuffer-object entry points are loaded.
#include "render/render_targets.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "gfx/extensions.h"
#include "gfx/render_state.h"
#include "image/kept_assets.h"
#include "image/textures.h"
#include "shell/errors.h"
#include "show/loading.h"

namespace kiln {

RenderTarget* target_stack[TARGET_STACK_SIZE];
std::int32_t target_depth = 0;

namespace {

// A colour texture as a target makes it: nearest filtering as created, no initial data,
// and an (empty) mipmap chain unless TEX_NO_MIPMAP.
GLuint make_colour_texture(int width, int height, std::uint32_t flags) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  if (!(flags & TEX_NO_MIPMAP)) glGenerateMipmapEXT(GL_TEXTURE_2D);
  return texture;
}

RenderTarget* make_target(int width, int height, std::uint32_t flags, bool two_outputs) {
  auto* target = new RenderTarget{};
  keep_asset(target);
  target->width = width;
  target->height = height;
  target->color_tex2 = 0;

  glGenFramebuffersEXT(1, &target->fbo);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target->fbo);

  glGenRenderbuffersEXT(1, &target->depth_rb);
  glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, target->depth_rb);
  glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT, width, height);
  glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                               target->depth_rb);

  target->color_tex = make_colour_texture(width, height, flags);
  glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                            target->color_tex, 0);
  if (two_outputs) {
    target->color_tex2 = make_colour_texture(width, height, flags);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT1_EXT, GL_TEXTURE_2D,
                              target->color_tex2, 0);
  }

  check_framebuffer_status();
  // Back to the screen, which is a framebuffer of its own when it is scaled to its window.
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target_stack[0] ? target_stack[0]->fbo : 0);
  loading_step();
  return target;
}

// The message for an incomplete framebuffer: its status's name and a line feed.
const char* framebuffer_status_text(GLenum status) {
  switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT:
      return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT\n";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT:
      return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT\n";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT:
      return "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT\n";
    case GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT:
      return "GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT\n";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT:
      return "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT\n";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT:
      return "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT\n";
    case GL_FRAMEBUFFER_UNSUPPORTED_EXT:
      return "GL_FRAMEBUFFER_UNSUPPORTED_EXT\n";
    default:
      return "UNKNWON\n";
  }
}

}  // namespace

RenderTarget* create_render_target(int width, int height, std::uint32_t flags) {
  return make_target(width, height, flags, false);
}

RenderTarget* create_mrt_target(int width, int height, std::uint32_t flags) {
  return make_target(width, height, flags, true);
}

void check_framebuffer_status() {
  GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
  if (status != GL_FRAMEBUFFER_COMPLETE_EXT) fatal_error(framebuffer_status_text(status));
}

void push_render_target(RenderTarget* target) {
  if (target_depth + 1 > TARGET_STACK_SIZE - 1) {
    fatal_error("fbo stack overflow");
    return;
  }
  target_depth++;
  target_stack[target_depth] = target;
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target->fbo);

  // The draw-buffer list belongs to the framebuffer object: set here, kept across pops.
  GLenum buffers[2] = {GL_NONE, GL_NONE};
  if (target->color_tex) buffers[0] = GL_COLOR_ATTACHMENT0_EXT;
  if (target->color_tex && target->color_tex2) buffers[1] = GL_COLOR_ATTACHMENT1_EXT;
  glDrawBuffersARB(2, buffers);

  set_viewport();
}

void pop_render_target() {
  if (target_depth < 1) {
    fatal_error("fbo stack underflow");
    return;
  }
  target_depth--;
  glFlush();
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target_stack[target_depth]->fbo);
  set_viewport();
}

}  // namespace kiln
