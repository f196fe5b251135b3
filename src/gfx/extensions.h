// GL extension loading: the extension checks, and the entry points the engine calls beyond
// OpenGL 1.1, each held in a pointer named exactly like the entry point.
//
// The pointers live in namespace kiln, so engine code (inside that namespace) calling
// glActiveTextureARB(...) calls our pointer, never libGL's exported symbol of that name.
// They are written with GL's scalar types as declared below, the same types this
// platform's GL headers use (the tests check every pointer against the headers' own
// function types), so that neither this header nor the file that defines the table needs
// a GL header. All are null until the loaders below run at start-up, and are never
// changed afterwards. Main thread, with a GL context current.
#pragma once

#include "platform/wgl.h"

namespace kiln {

using GLenum = unsigned int;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLint = int;
using GLuint = unsigned int;
using GLsizei = int;
using GLfloat = float;
using GLhandleARB = unsigned int;
using GLcharARB = char;

// Multitexture (load_extensions).
extern void (*glMultiTexCoord2fARB)(GLenum target, GLfloat s, GLfloat t);
extern void (*glActiveTextureARB)(GLenum texture);
extern void (*glClientActiveTextureARB)(GLenum texture);
extern void (*glMultiTexCoord3fARB)(GLenum target, GLfloat s, GLfloat t, GLfloat r);
extern void (*glMultiTexCoord4fARB)(GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q);
// 3D textures (load_extensions).
extern void (*glTexImage3D)(GLenum target, GLint level, GLint internal_format, GLsizei width,
                            GLsizei height, GLsizei depth, GLint border, GLenum format,
                            GLenum type, const void* pixels);
extern void (*glCopyTexSubImage3D)(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                   GLint zoffset, GLint x, GLint y, GLsizei width,
                                   GLsizei height);
// Pixel format (load_extensions); used by recreate_gl_window.
extern PFNWGLCHOOSEPIXELFORMATARBPROC wglChoosePixelFormatARB;
// Framebuffer objects (load_fbo_extensions).
extern GLboolean (*glIsRenderbufferEXT)(GLuint renderbuffer);
extern void (*glBindRenderbufferEXT)(GLenum target, GLuint renderbuffer);
extern void (*glDeleteRenderbuffersEXT)(GLsizei n, const GLuint* renderbuffers);
extern void (*glGenRenderbuffersEXT)(GLsizei n, GLuint* renderbuffers);
extern void (*glRenderbufferStorageEXT)(GLenum target, GLenum internal_format, GLsizei width,
                                        GLsizei height);
extern void (*glGetRenderbufferParameterivEXT)(GLenum target, GLenum pname, GLint* params);
extern GLboolean (*glIsFramebufferEXT)(GLuint framebuffer);
extern void (*glBindFramebufferEXT)(GLenum target, GLuint framebuffer);
extern void (*glDeleteFramebuffersEXT)(GLsizei n, const GLuint* framebuffers);
extern void (*glGenFramebuffersEXT)(GLsizei n, GLuint* framebuffers);
extern GLenum (*glCheckFramebufferStatusEXT)(GLenum target);
extern void (*glFramebufferTexture1DEXT)(GLenum target, GLenum attachment, GLenum textarget,
                                         GLuint texture, GLint level);
extern void (*glFramebufferTexture2DEXT)(GLenum target, GLenum attachment, GLenum textarget,
                                         GLuint texture, GLint level);
extern void (*glFramebufferTexture3DEXT)(GLenum target, GLenum attachment, GLenum textarget,
                                         GLuint texture, GLint level, GLint zoffset);
extern void (*glFramebufferRenderbufferEXT)(GLenum target, GLenum attachment,
                                            GLenum renderbuffer_target, GLuint renderbuffer);
extern void (*glGetFramebufferAttachmentParameterivEXT)(GLenum target, GLenum attachment,
                                                        GLenum pname, GLint* params);
extern void (*glGenerateMipmapEXT)(GLenum target);
// Blits and multisampled render buffers (load_fbo_extensions), for the screen's scaling to a
// window of another size; null where the driver has none, and the screen is then drawn
// straight into the window.
extern void (*glBlitFramebufferEXT)(GLint src_x0, GLint src_y0, GLint src_x1, GLint src_y1,
                                    GLint dst_x0, GLint dst_y0, GLint dst_x1, GLint dst_y1,
                                    GLbitfield mask, GLenum filter);
extern void (*glRenderbufferStorageMultisampleEXT)(GLenum target, GLsizei samples,
                                                   GLenum internal_format, GLsizei width,
                                                   GLsizei height);
// Draw buffers (load_fbo_extensions).
extern void (*glDrawBuffersARB)(GLsizei n, const GLenum* buffers);
// Shader objects (load_glsl_extensions).
extern void (*glDeleteObjectARB)(GLhandleARB object);
extern GLhandleARB (*glGetHandleARB)(GLenum pname);
extern void (*glDetachObjectARB)(GLhandleARB container, GLhandleARB attached);
extern GLhandleARB (*glCreateShaderObjectARB)(GLenum shader_type);
extern void (*glShaderSourceARB)(GLhandleARB shader, GLsizei count, const GLcharARB** strings,
                                 const GLint* lengths);
extern void (*glCompileShaderARB)(GLhandleARB shader);
extern GLhandleARB (*glCreateProgramObjectARB)();
extern void (*glAttachObjectARB)(GLhandleARB container, GLhandleARB object);
extern void (*glLinkProgramARB)(GLhandleARB program);
extern void (*glUseProgramObjectARB)(GLhandleARB program);
extern void (*glValidateProgramARB)(GLhandleARB program);
extern void (*glUniform1fARB)(GLint location, GLfloat v0);
extern void (*glUniform2fARB)(GLint location, GLfloat v0, GLfloat v1);
extern void (*glUniform3fARB)(GLint location, GLfloat v0, GLfloat v1, GLfloat v2);
extern void (*glUniform4fARB)(GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3);
extern void (*glUniform1iARB)(GLint location, GLint v0);
extern void (*glUniform2iARB)(GLint location, GLint v0, GLint v1);
extern void (*glUniform3iARB)(GLint location, GLint v0, GLint v1, GLint v2);
extern void (*glUniform4iARB)(GLint location, GLint v0, GLint v1, GLint v2, GLint v3);
extern void (*glUniform1fvARB)(GLint location, GLsizei count, const GLfloat* values);
extern void (*glUniform2fvARB)(GLint location, GLsizei count, const GLfloat* values);
extern void (*glUniform3fvARB)(GLint location, GLsizei count, const GLfloat* values);
extern void (*glUniform4fvARB)(GLint location, GLsizei count, const GLfloat* values);
extern void (*glUniform1ivARB)(GLint location, GLsizei count, const GLint* values);
extern void (*glUniform2ivARB)(GLint location, GLsizei count, const GLint* values);
extern void (*glUniform3ivARB)(GLint location, GLsizei count, const GLint* values);
extern void (*glUniform4ivARB)(GLint location, GLsizei count, const GLint* values);
extern void (*glUniformMatrix2fvARB)(GLint location, GLsizei count, GLboolean transpose,
                                     const GLfloat* values);
extern void (*glUniformMatrix3fvARB)(GLint location, GLsizei count, GLboolean transpose,
                                     const GLfloat* values);
extern void (*glUniformMatrix4fvARB)(GLint location, GLsizei count, GLboolean transpose,
                                     const GLfloat* values);
extern void (*glGetObjectParameterfvARB)(GLhandleARB object, GLenum pname, GLfloat* params);
extern void (*glGetObjectParameterivARB)(GLhandleARB object, GLenum pname, GLint* params);
extern void (*glGetInfoLogARB)(GLhandleARB object, GLsizei max_length, GLsizei* length,
                               GLcharARB* info_log);
extern void (*glGetAttachedObjectsARB)(GLhandleARB container, GLsizei max_count, GLsizei* count,
                                       GLhandleARB* objects);
extern GLint (*glGetUniformLocationARB)(GLhandleARB program, const GLcharARB* name);
extern void (*glGetActiveUniformARB)(GLhandleARB program, GLuint index, GLsizei max_length,
                                     GLsizei* length, GLint* size, GLenum* type,
                                     GLcharARB* name);
extern void (*glGetUniformfvARB)(GLhandleARB program, GLint location, GLfloat* params);
extern void (*glGetUniformivARB)(GLhandleARB program, GLint location, GLint* params);
extern void (*glGetShaderSourceARB)(GLhandleARB object, GLsizei max_length, GLsizei* length,
                                    GLcharARB* source);
extern void (*glGetProgramivARB)(GLenum target, GLenum pname, GLint* params);

// What the loaders ask of the driver. The real answers come from the current context;
// tests put in their own to play a driver that lacks something.
struct ExtensionDriver {
  const char* (*extension_string)();   // glGetString(GL_EXTENSIONS)
  int (*texture_units)();              // glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB)
  PROC (*proc_address)(LPCSTR name);   // wglGetProcAddress
};
extern ExtensionDriver extension_driver;
// The answers of the current context.
extern const ExtensionDriver CURRENT_CONTEXT_DRIVER;

// 1 when name is one whole token of the extension string, else 0.
int extension_supported(const char* name);
// The driver's entry point called name; null when it has none.
void* get_gl_proc(const char* name);
// Multitexture, 3D textures and the pixel-format entry point; then the start-up window is
// replaced by the final one, multisampled when anti-aliasing can stay on.
void load_extensions();
// Framebuffer-object and draw-buffer entry points, and the screen entry of the target stack.
void load_fbo_extensions();
// Shader-object entry points.
void load_glsl_extensions();

}  // namespace kiln
