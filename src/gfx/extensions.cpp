// GL extension loading: checks the extensions the engine needs, fetches their entry points
// into the table (gl_entry_points.cpp), decides whether anti-aliasing can stay on, and
// replaces the start-up window with the final one.
//
// Every failure goes through fatal_error; under the developer override the loader carries
// on with its next step as if the check had passed, so a pointer may then stay null.
#include "gfx/extensions.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>

#include "image/kept_assets.h"
#include "render/render_targets.h"
#include "shell/entry.h"
#include "shell/errors.h"
#include "shell/gl_window.h"
#include "shell/launcher.h"

namespace kiln {

namespace {

const char* current_extension_string() {
  return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
}

// ::GLint is the GL header's type, told apart from the kiln alias of the same name. units starts
// at 0 because glGetIntegerv leaves it unwritten on an error, and 0 then fails the minimum in
// load_extensions.
int current_texture_units() {
  ::GLint units = 0;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
  return units;
}

}  // namespace

const ExtensionDriver CURRENT_CONTEXT_DRIVER = {current_extension_string, current_texture_units,
                                                wglGetProcAddress};
// The loaders ask through this changeable copy. It starts with the same answers as
// CURRENT_CONTEXT_DRIVER, which can be assigned back after a replacement.
ExtensionDriver extension_driver = {current_extension_string, current_texture_units,
                                    wglGetProcAddress};

// Fetches the entry point into the pointer of the same name.
#define FETCH(name) name = reinterpret_cast<decltype(name)>(get_gl_proc(#name))

// Compares token by token, because a plain substring search would find GL_EXT_texture inside
// GL_EXT_texture3D. A null name, or a null or empty extension string, counts as not supported.
int extension_supported(const char* name) {
  const char* extensions = extension_driver.extension_string();
  if (!name || !extensions || !*extensions) return 0;
  std::size_t name_length = std::strlen(name);
  const char* token = extensions;
  while (*token) {
    // Stops at the next space or at the end of the string, so a last token with no space after it
    // is still measured correctly.
    std::size_t length = std::strcspn(token, " ");
    // The lengths must agree first; strncmp alone would accept a token that is only the beginning
    // of name.
    if (length == name_length && std::strncmp(token, name, length) == 0) return 1;
    token += length;
    // Steps over the space only if there is one, since stepping past the terminator would read
    // beyond the string.
    if (*token) token++;
  }
  return 0;
}

// FETCH turns the result back into the type of the pointer it fills. It does not test for null;
// the loaders do that for the pointers they insist on.
void* get_gl_proc(const char* name) {
  return reinterpret_cast<void*>(extension_driver.proc_address(name));
}

// Needs the start-up window's context to be current, as both the driver's answers and
// wglGetProcAddress depend on it. Replacing the window comes last because the pixel-format entry
// point has to be fetched through the old context first. The pointers fetched here are kept for
// the new window and not fetched again.
void load_extensions() {
  if (!extension_supported("GL_ARB_multitexture"))
    fatal_error("Your display adapter does not support the required extension GL_ARB_multitexture!");
  if (!extension_supported("GL_ARB_texture_env_combine"))
    fatal_error(
        "Your display adapter does not support the required extension  GL_ARB_texture_env_combine!");

  // Three units fail and four pass. The count goes into the message, which snprintf cuts to the
  // buffer's size.
  int units = extension_driver.texture_units();
  if (units < 4) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "Your display adapter has only %i multitexturing units, and %i is needed", units,
                  4);
    fatal_error(text);
  }

  FETCH(glMultiTexCoord2fARB);
  FETCH(glActiveTextureARB);
  FETCH(glClientActiveTextureARB);
  FETCH(glMultiTexCoord3fARB);
  FETCH(glMultiTexCoord4fARB);
  if (!glMultiTexCoord2fARB || !glActiveTextureARB || !glClientActiveTextureARB ||
      !glMultiTexCoord3fARB || !glMultiTexCoord4fARB)
    fatal_error("wglGetProcAddress error on multitexture!");

  FETCH(glTexImage3D);
  if (!glTexImage3D)
    fatal_error(
        "wglGetProcAddress error on basic opengl 1.2 functions - what the fuck is wrong with your "
        "drivers? I need 3d textures!");
  FETCH(glCopyTexSubImage3D);
  if (!glCopyTexSubImage3D)
    fatal_error(
        "wglGetProcAddress error on basic opengl 3.5 functions - what the fuck is wrong with your "
        "drivers? I need 3d textures!");

  // Missing multisampling is not fatal: antialias drops to 0 and loading goes on towards a plain
  // window.
  if (antialias == 1 && !extension_supported("GL_ARB_multisample")) {
    antialias = 0;
    warning_box("Your display adapter does not support GL_ARB_multisample, FSAA is disabled");
  }
  FETCH(wglChoosePixelFormatARB);
  // This test runs whether or not anti-aliasing was asked for, so the warning can appear with
  // antialias already 0.
  if (!wglChoosePixelFormatARB) {
    antialias = 0;
    warning_box("Error fetching address for wglChoosePixelFormatARB");
  }

  // The title, the window request and the error text all use antialias as the two checks above
  // left it, so this call must stay below them.
  if (!recreate_gl_window(fullscreen, 16, antialias ? "KILN (FSAA)" : "KILN", 0, 0, window_proc,
                          antialias))
    fatal_error(antialias ? "Multisample init failed!" : "window init failed");
}

// Needs a current context, and runs after load_extensions so that the entry points come from the
// final window's context.
void load_fbo_extensions() {
  if (!extension_supported("GL_EXT_framebuffer_object"))
    fatal_error("GL_EXT_framebuffer_object not supported, KTHXBYE!");

  FETCH(glIsRenderbufferEXT);
  FETCH(glBindRenderbufferEXT);
  FETCH(glDeleteRenderbuffersEXT);
  FETCH(glGenRenderbuffersEXT);
  FETCH(glRenderbufferStorageEXT);
  FETCH(glGetRenderbufferParameterivEXT);
  FETCH(glIsFramebufferEXT);
  FETCH(glBindFramebufferEXT);
  FETCH(glDeleteFramebuffersEXT);
  FETCH(glGenFramebuffersEXT);
  FETCH(glCheckFramebufferStatusEXT);
  FETCH(glFramebufferTexture1DEXT);
  FETCH(glFramebufferTexture2DEXT);
  FETCH(glFramebufferTexture3DEXT);
  FETCH(glFramebufferRenderbufferEXT);
  FETCH(glGetFramebufferAttachmentParameterivEXT);
  FETCH(glGenerateMipmapEXT);
  // This one pointer is tested on behalf of the framebuffer group fetched above.
  if (!glGenRenderbuffersEXT) fatal_error("Error procaddessing something related to FBO");
  // For the screen's scaling only, which does without them.
  if (extension_supported("GL_EXT_framebuffer_blit")) FETCH(glBlitFramebufferEXT);
  // Tested apart from the blit extension, so either pointer may be set while the other is null; a
  // user of both has to check both.
  if (extension_supported("GL_EXT_framebuffer_multisample"))
    FETCH(glRenderbufferStorageMultisampleEXT);

  if (!extension_supported("GL_ARB_draw_buffers"))
    fatal_error("GL_ARB_draw_buffers not supported, go fuck yourself");
  FETCH(glDrawBuffersARB);

  // The screen's entry: the size of the display mode, and no framebuffer object unless the
  // window is another size and the screen is scaled to it.
  target_stack[0] = new RenderTarget{0, 0, 0, 0, screen_width, screen_height};
  // The scaling step that follows is what the optional blit and multisample pointers are for, so
  // it stays after their fetches and after the screen's entry is in place.
  keep_asset(target_stack[0]);
  fit_screen_to_window();
}

// Does not consult the extension string; whether shaders are available is judged from the fetched
// glLinkProgramARB alone.
void load_glsl_extensions() {
  FETCH(glDeleteObjectARB);
  FETCH(glGetHandleARB);
  FETCH(glDetachObjectARB);
  FETCH(glCreateShaderObjectARB);
  FETCH(glShaderSourceARB);
  FETCH(glCompileShaderARB);
  FETCH(glCreateProgramObjectARB);
  FETCH(glAttachObjectARB);
  FETCH(glLinkProgramARB);
  FETCH(glUseProgramObjectARB);
  FETCH(glValidateProgramARB);
  FETCH(glUniform1fARB);
  FETCH(glUniform2fARB);
  FETCH(glUniform3fARB);
  FETCH(glUniform4fARB);
  FETCH(glUniform1iARB);
  FETCH(glUniform2iARB);
  FETCH(glUniform3iARB);
  FETCH(glUniform4iARB);
  FETCH(glUniform1fvARB);
  FETCH(glUniform2fvARB);
  FETCH(glUniform3fvARB);
  FETCH(glUniform4fvARB);
  FETCH(glUniform1ivARB);
  FETCH(glUniform2ivARB);
  FETCH(glUniform3ivARB);
  FETCH(glUniform4ivARB);
  FETCH(glUniformMatrix2fvARB);
  FETCH(glUniformMatrix3fvARB);
  FETCH(glUniformMatrix4fvARB);
  FETCH(glGetObjectParameterfvARB);
  FETCH(glGetObjectParameterivARB);
  FETCH(glGetInfoLogARB);
  FETCH(glGetAttachedObjectsARB);
  FETCH(glGetUniformLocationARB);
  FETCH(glGetActiveUniformARB);
  FETCH(glGetUniformfvARB);
  FETCH(glGetUniformivARB);
  FETCH(glGetShaderSourceARB);
  // Takes a target, not a program handle, so it does not report on the shader objects above;
  // glGetObjectParameterivARB does that.
  FETCH(glGetProgramivARB);
  if (!glLinkProgramARB) fatal_error("Your hardware doesn't support GLSL, gtfo");
}

}  // namespace kiln
