// Reading a texture's mip levels back from GL, and counting the open file descriptors
// (so that tests can tell a failed load left no file open).
#pragma once

#include <GL/gl.h>

#include <filesystem>
#include <vector>

#include "image/textures.h"

namespace kiln::testing_support {

// One mip level: its size (0 x 0 when the level does not exist) and RGBA bytes, rows
// packed, texture row t = 0 first.
struct Level {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;

  const unsigned char* texel(int x, int y) const {
    return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
  }
};

inline Level read_level(GLuint gl_name, int level) {
  Level out;
  glBindTexture(GL_TEXTURE_2D, gl_name);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &out.width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &out.height);
  if (out.width > 0 && out.height > 0) {
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
  }
  return out;
}

// The sizes of the levels that exist, from level 0 until the first missing one.
inline std::vector<std::pair<int, int>> level_sizes(GLuint gl_name) {
  std::vector<std::pair<int, int>> sizes;
  glBindTexture(GL_TEXTURE_2D, gl_name);
  for (int level = 0; level < 20; level++) {
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    if (w == 0) break;
    sizes.emplace_back(w, h);
  }
  return sizes;
}

// How many file descriptors the process has open.
inline int open_descriptor_count() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    count++;
  return count;
}

}  // namespace kiln::testing_support
