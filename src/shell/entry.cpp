// The program's spine.
#include "shell/entry.h"

namespace kiln {

int capture_mode = 0;
std::atomic<int> quit_requests{0};
int recreating_window = 0;

}  // namespace kiln
