// The built-in shader programs: their slots, how they are built from the texts of
// shader_sources.h, and the helpers with which drawing code binds textures to a program's
// samplers.
//
// The ten programs are built once, at the end of asset loading, and never deleted. A
// compile or link failure is fatal and names the program; under the developer override a
// failed shader is still attached and linked, and a failed link leaves 0 in its slot, so
// drawing with it falls back to the fixed-function pipeline. Uniform locations are looked
// up by name at every use. Main thread, with the GL context current; the log and assembly
// buffers are shared and not re-entrant.
#pragma once

#include <cstdint>

namespace kiln {

// Program handles, 0 until build_builtin_programs has built them (or after a failed link).
extern std::uint32_t blur_program;
extern std::uint32_t blurzed_program;
extern std::uint32_t fblur_program;
extern std::uint32_t contrast_program;
extern std::uint32_t downz_program;
extern std::uint32_t downzed_program;
extern std::uint32_t mrtzed_program;
extern std::uint32_t mrtzednl_program;
extern std::uint32_t fakeshit_program;
extern std::uint32_t sketch_program;

// Size of each assembled shader text, its terminating NUL included: a header, a line feed
// and a source longer than this is refused.
constexpr int SHADER_TEXT_SIZE = 10000;
// Size of the compile-log and link-log buffers.
constexpr int SHADER_LOG_SIZE = 1024;

// Builds the ten programs into their slots, in the order blur, blurzed, fblur, contrast,
// downz, downzed, mrtzed, mrtzednl, fakeshit, sketch. Takes no loading step.
void build_builtin_programs();
// A program from the two sources, each compiled as header, a line feed, then the source;
// name is the program's name in error messages. The linked program, or 0 after a failed
// link or a text too long to assemble.
std::uint32_t build_program(const char* name, const char* vertex_source,
                            const char* fragment_source, const char* header);
// A shader object of type (GL_VERTEX_SHADER_ARB or GL_FRAGMENT_SHADER_ARB) compiled from
// text, returned whether it compiled or not.
std::uint32_t compile_shader(std::uint32_t type, const char* name, const char* text);
// Sets the sampler uniform of the program in use to index and binds texture on that unit
// (units 0 to 7; any other index binds on unit 0), with flags applied and an identity
// texture matrix. The unit stays active.
void bind_program_texture(std::uint32_t program, const char* sampler, std::uint32_t texture,
                          int index, std::uint32_t target, std::uint32_t flags);
// The same binding without setting a uniform.
void bind_unit_texture(std::uint32_t texture, int index, std::uint32_t target,
                       std::uint32_t flags);
// Back to the fixed-function pipeline: no program, 2D texturing off on units 1 to 8, unit 0
// active with its texture still enabled.
void unbind_program();

}  // namespace kiln
