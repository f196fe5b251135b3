// The whole show in a test process: the off-screen context of tests/show_context.h (1024 x
// 768, shown 4:3), the start-up textures and every asset made from the build's artwork,
// as start-up makes them, and frames drawn at chosen beats by holding the clock there.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "audio/music.h"
#include "shell/entry.h"
#include "show/assets.h"
#include "show/loading.h"
#include "show/timeline.h"
#include "show_context.h"

namespace kiln::testing_support {

// Works from a folder whose data/ is the build's artwork, so that the assets' relative
// paths find their files.
inline void enter_show_folder() {
  namespace fs = std::filesystem;
  fs::path folder = fs::absolute("show_folder");
  fs::create_directories(folder);
  if (!fs::exists(folder / "data"))
    fs::create_directory_symlink(KILN_ARTWORK_DATA_DIR, folder / "data");
  fs::current_path(folder);
}

// The start-up's three textures and then every asset, once per process.
inline void load_show() {
  use_show_context();
  tempo = 60;
  if (scene_target) return;
  enter_show_folder();
  make_startup_textures();
  load_assets();
  loading_done = 1;
}

// Draws the frame of beat b: the clock is held there, as the Pause key holds it (each
// frame then waits 100 ms, as a held clock does).
inline void draw_beat(float b) {
  frozen_time = b / 16.0f;
  show_frame();
  frozen_time = 0;
}

// The screen's pixels as RGBA, bottom row first.
inline std::vector<unsigned char> screen_pixels() { return read_pixels(1024, 768); }

}  // namespace kiln::testing_support
