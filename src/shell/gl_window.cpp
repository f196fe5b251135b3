// The show's GL window.
//
// No window is created yet: until the start-up opens one there is nothing to present and
// nothing to release, so both calls do nothing.
#include "shell/gl_window.h"

namespace kiln {

void swap_buffers() {}

void destroy_gl_window() {}

}  // namespace kiln
