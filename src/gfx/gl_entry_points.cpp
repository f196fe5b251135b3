// The GL entry-point table: one pointer per entry point, in the order the loaders fetch
// them, each of the type its declaration gives. This file sees no GL header, so every name
// here is our pointer and nothing else.
#include "gfx/extensions.h"

namespace kiln {

// Multitexture (load_extensions).
decltype(glMultiTexCoord2fARB) glMultiTexCoord2fARB = nullptr;
// disable_texture_units calls through this pointer with no null test, so it has to be filled
// before the first reset_pass_state. The unit it selects stays selected: later texture binds,
// texture enables and texture-matrix calls all act on that unit.
decltype(glActiveTextureARB) glActiveTextureARB = nullptr;
// Separate from glActiveTextureARB: this selects the unit for texture-coordinate arrays, and
// switching one selector leaves the other where it was.
decltype(glClientActiveTextureARB) glClientActiveTextureARB = nullptr;
decltype(glMultiTexCoord3fARB) glMultiTexCoord3fARB = nullptr;
decltype(glMultiTexCoord4fARB) glMultiTexCoord4fARB = nullptr;

// 3D textures (load_extensions).
decltype(glTexImage3D) glTexImage3D = nullptr;
// Copies from the current read buffer into a slice of an existing 3D texture, so the storage has
// to be there first, for example from glTexImage3D.
decltype(glCopyTexSubImage3D) glCopyTexSubImage3D = nullptr;

// Pixel format (load_extensions); used by recreate_gl_window.
decltype(wglChoosePixelFormatARB) wglChoosePixelFormatARB = nullptr;

// Framebuffer objects (load_fbo_extensions).
decltype(glIsRenderbufferEXT) glIsRenderbufferEXT = nullptr;
decltype(glBindRenderbufferEXT) glBindRenderbufferEXT = nullptr;
decltype(glDeleteRenderbuffersEXT) glDeleteRenderbuffersEXT = nullptr;
decltype(glGenRenderbuffersEXT) glGenRenderbuffersEXT = nullptr;
// Acts on the renderbuffer bound at the time and takes no name, so glBindRenderbufferEXT has to
// come first.
decltype(glRenderbufferStorageEXT) glRenderbufferStorageEXT = nullptr;
decltype(glGetRenderbufferParameterivEXT) glGetRenderbufferParameterivEXT = nullptr;
decltype(glIsFramebufferEXT) glIsFramebufferEXT = nullptr;
decltype(glBindFramebufferEXT) glBindFramebufferEXT = nullptr;
decltype(glDeleteFramebuffersEXT) glDeleteFramebuffersEXT = nullptr;
decltype(glGenFramebuffersEXT) glGenFramebuffersEXT = nullptr;
// Completeness depends on all the attachments together, so the answer holds only until an
// attachment changes.
decltype(glCheckFramebufferStatusEXT) glCheckFramebufferStatusEXT = nullptr;
decltype(glFramebufferTexture1DEXT) glFramebufferTexture1DEXT = nullptr;
decltype(glFramebufferTexture2DEXT) glFramebufferTexture2DEXT = nullptr;
decltype(glFramebufferTexture3DEXT) glFramebufferTexture3DEXT = nullptr;
decltype(glFramebufferRenderbufferEXT) glFramebufferRenderbufferEXT = nullptr;
decltype(glGetFramebufferAttachmentParameterivEXT) glGetFramebufferAttachmentParameterivEXT =
    nullptr;
decltype(glGenerateMipmapEXT) glGenerateMipmapEXT = nullptr;
// This and the multisample storage call below belong to extensions of their own, not to
// EXT_framebuffer_object, so a driver can offer the pointers above and lack these two.
decltype(glBlitFramebufferEXT) glBlitFramebufferEXT = nullptr;
decltype(glRenderbufferStorageMultisampleEXT) glRenderbufferStorageMultisampleEXT = nullptr;

// Draw buffers (load_fbo_extensions).
decltype(glDrawBuffersARB) glDrawBuffersARB = nullptr;

// Shader objects (load_glsl_extensions).
decltype(glDeleteObjectARB) glDeleteObjectARB = nullptr;
decltype(glGetHandleARB) glGetHandleARB = nullptr;
decltype(glDetachObjectARB) glDetachObjectARB = nullptr;
decltype(glCreateShaderObjectARB) glCreateShaderObjectARB = nullptr;
decltype(glShaderSourceARB) glShaderSourceARB = nullptr;
decltype(glCompileShaderARB) glCompileShaderARB = nullptr;
decltype(glCreateProgramObjectARB) glCreateProgramObjectARB = nullptr;
decltype(glAttachObjectARB) glAttachObjectARB = nullptr;
decltype(glLinkProgramARB) glLinkProgramARB = nullptr;
// The uniform setters below take no program argument: they write to the program made current here,
// so this call has to precede them.
decltype(glUseProgramObjectARB) glUseProgramObjectARB = nullptr;
decltype(glValidateProgramARB) glValidateProgramARB = nullptr;
decltype(glUniform1fARB) glUniform1fARB = nullptr;
decltype(glUniform2fARB) glUniform2fARB = nullptr;
decltype(glUniform3fARB) glUniform3fARB = nullptr;
decltype(glUniform4fARB) glUniform4fARB = nullptr;
decltype(glUniform1iARB) glUniform1iARB = nullptr;
decltype(glUniform2iARB) glUniform2iARB = nullptr;
decltype(glUniform3iARB) glUniform3iARB = nullptr;
decltype(glUniform4iARB) glUniform4iARB = nullptr;
decltype(glUniform1fvARB) glUniform1fvARB = nullptr;
decltype(glUniform2fvARB) glUniform2fvARB = nullptr;
decltype(glUniform3fvARB) glUniform3fvARB = nullptr;
decltype(glUniform4fvARB) glUniform4fvARB = nullptr;
decltype(glUniform1ivARB) glUniform1ivARB = nullptr;
decltype(glUniform2ivARB) glUniform2ivARB = nullptr;
decltype(glUniform3ivARB) glUniform3ivARB = nullptr;
decltype(glUniform4ivARB) glUniform4ivARB = nullptr;
decltype(glUniformMatrix2fvARB) glUniformMatrix2fvARB = nullptr;
decltype(glUniformMatrix3fvARB) glUniformMatrix3fvARB = nullptr;
decltype(glUniformMatrix4fvARB) glUniformMatrix4fvARB = nullptr;
decltype(glGetObjectParameterfvARB) glGetObjectParameterfvARB = nullptr;
// Compile and link results are read through this call; glCompileShaderARB and glLinkProgramARB
// return nothing, so a failure goes unnoticed unless it is asked for.
decltype(glGetObjectParameterivARB) glGetObjectParameterivARB = nullptr;
decltype(glGetInfoLogARB) glGetInfoLogARB = nullptr;
decltype(glGetAttachedObjectsARB) glGetAttachedObjectsARB = nullptr;
// Needs a linked program. A name that is not an active uniform gives -1, which the setters
// silently ignore, and a new link can move the locations.
decltype(glGetUniformLocationARB) glGetUniformLocationARB = nullptr;
decltype(glGetActiveUniformARB) glGetActiveUniformARB = nullptr;
decltype(glGetUniformfvARB) glGetUniformfvARB = nullptr;
decltype(glGetUniformivARB) glGetUniformivARB = nullptr;
decltype(glGetShaderSourceARB) glGetShaderSourceARB = nullptr;
// Belongs to the assembly-program extensions: it takes a program target, not a shader-object
// handle, so it cannot stand in for glGetObjectParameterivARB.
decltype(glGetProgramivARB) glGetProgramivARB = nullptr;

}  // namespace kiln
