// The show's GL context for the benchmarks that draw: brought up once, off-screen,
// windowed in the virtual display's 1024 x 768 mode, with every entry point loaded.
#pragma once

#include "gfx/extensions.h"
#include "shell/entry.h"
#include "shell/gl_window.h"
#include "shell/launcher.h"

namespace kiln::bench_support {

// True when the context is current (made now or earlier).
inline bool use_bench_context() {
  if (gl_context) return true;
  if (!init_sdl_video()) return false;
  fullscreen = 0;
  antialias = 0;
  display_mode_index = 5;
  if (!create_gl_window(fullscreen, 16, "KILN", 0, 0, window_proc)) return false;
  load_extensions();
  load_fbo_extensions();
  load_glsl_extensions();
  return gl_context != nullptr;
}

}  // namespace kiln::bench_support
