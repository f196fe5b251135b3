// Render targets: the stack. Its screen entry is made when the framebuffer-object entry
// points are loaded.
#include "render/render_targets.h"

namespace kiln {

RenderTarget* target_stack[TARGET_STACK_SIZE];
std::int32_t target_depth = 0;

}  // namespace kiln
