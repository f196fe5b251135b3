// Render targets: framebuffer objects that drawing can be redirected into, and the stack
// that says where drawing goes. Entry 0 of the stack stands for the screen.
#pragma once

#include <cstdint>

namespace kiln {

// One framebuffer object with its depth renderbuffer and one or two colour textures; all
// names 0 for the screen entry. Made once and never freed.
struct RenderTarget {
  std::uint32_t fbo;         // framebuffer object name
  std::uint32_t depth_rb;    // depth renderbuffer name
  std::uint32_t color_tex;   // texture attached as colour output 0
  std::uint32_t color_tex2;  // texture attached as colour output 1; 0 for a single output
  std::int32_t width;        // size in pixels of every attachment
  std::int32_t height;
};

constexpr int TARGET_STACK_SIZE = 256;

// Where drawing goes: target_stack[target_depth]; depth 0 is the screen entry.
extern RenderTarget* target_stack[TARGET_STACK_SIZE];
extern std::int32_t target_depth;

}  // namespace kiln
