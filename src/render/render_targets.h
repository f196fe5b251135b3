// Render targets: framebuffer objects that drawing can be redirected into, and the stack
// that says where drawing goes. Entry 0 of the stack stands for the screen.
//
// A target bundles one framebuffer object with a depth renderbuffer and one or two RGBA
// colour textures of the same size, so that what is drawn into it can be read back as
// textures. Targets are made during asset loading, while the screen is current, and live
// until the program ends. Every push is matched by a pop before the frame is presented.
// Main thread, with the GL context current.
#pragma once

#include <cstdint>

namespace kiln {

// One framebuffer object with its depth renderbuffer and one or two colour textures; all
// names 0 for the screen entry, but for its fbo while the screen is drawn apart from its
// window and scaled onto it (gl_window.h). Made once and never freed.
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

// A target with one colour texture; of flags only TEX_NO_MIPMAP is looked at. Ends with
// the screen's framebuffer bound and the new colour texture bound to GL_TEXTURE_2D.
RenderTarget* create_render_target(int width, int height, std::uint32_t flags);
// The same with a second colour texture, for drawing two outputs at once.
RenderTarget* create_mrt_target(int width, int height, std::uint32_t flags);
// Returns only when the bound framebuffer is complete; fatal otherwise, naming its status.
void check_framebuffer_status();
// Makes target current for drawing, with its draw buffers and full-size viewport.
void push_render_target(RenderTarget* target);
// Returns drawing to the target below, or to the letterboxed screen.
void pop_render_target();

}  // namespace kiln
