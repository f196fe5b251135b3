// Loading progress.
#include "show/loading.h"

#include "shell/gl_window.h"

namespace kiln {

void (*loading_callback)(float progress) = nullptr;
void (*loading_present)() = swap_buffers;
int loading_step_count = 0;
int loading_done = 0;

void loading_step() {
  if (loading_done) return;
  // The start-up installs the drawer before it creates anything; a step without one
  // (a test building a single asset) presents an undrawn frame.
  if (loading_callback) loading_callback(static_cast<float>(loading_step_count / static_cast<double>(LOADING_STEP_TOTAL)));
  loading_present();
  loading_step_count++;
}

}  // namespace kiln
