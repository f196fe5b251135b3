// The show's GL window: presenting frames and giving the display back.
#pragma once

namespace kiln {

// Presents the frame drawn into the GL window's back buffer.
void swap_buffers();
// Releases the GL context and window and restores the desktop display mode; safe to call
// at any point, before any window exists included.
void destroy_gl_window();

}  // namespace kiln
