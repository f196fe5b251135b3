// The set-up of the timing programs that run the whole show: no display, SDL's off-screen
// video and dummy audio (unless the caller's environment chose others), the working folder
// the one above the build's data/ so that the show's relative paths find the artwork, and
// the launcher answered through KILN_DIALOG. Programs that include it define
// KILN_ARTWORK_DATA_DIR.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kiln::bench_support {

inline void run_headless_beside_artwork(const std::string& launcher_answers) {
  std::filesystem::current_path(std::filesystem::path(KILN_ARTWORK_DATA_DIR).parent_path());
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("KILN_DIALOG", launcher_answers.c_str(), 1);
}

}  // namespace kiln::bench_support
