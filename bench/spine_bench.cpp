// The spine's per-frame cost: one empty frame (clear and present) at two display modes on
// the off-screen GL, finished with glFinish since an off-screen present costs nothing;
// one pass of the message queue with nothing in it; and an extension check against the
// driver's real extension string. Run headless (SDL_VIDEODRIVER=offscreen).
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include "gfx/extensions.h"
#include "shell/entry.h"
#include "shell/gl_window.h"
#include "shell/launcher.h"

namespace kiln {
namespace {

// The final window in mode number mode of the display, windowed, or false.
bool open_show_window(int mode) {
  destroy_gl_window();
  UnregisterClassA("KILN", nullptr);
  UnregisterClassA("KILN (FSAA)", nullptr);
  fullscreen = 0;
  display_mode_index = mode;
  if (!create_gl_window(0, 16, "KILN", 0, 0, window_proc)) return false;
  load_extensions();
  return gl_window != nullptr;
}

void BM_empty_frame(benchmark::State& state) {
  if (!open_show_window(static_cast<int>(state.range(0)))) {
    state.SkipWithError("no GL window");
    return;
  }
  for (auto _ : state) {
    run_frame();
    glFinish();
  }
  state.SetLabel(std::to_string(screen_width) + "x" + std::to_string(screen_height));
}
// Modes of the off-screen virtual display: 1024 x 768 and 1920 x 1080.
BENCHMARK(BM_empty_frame)->Arg(5)->Arg(10)->Unit(benchmark::kMicrosecond);

void BM_empty_message_queue(benchmark::State& state) {
  if (!gl_window && !open_show_window(-1)) {
    state.SkipWithError("no GL window");
    return;
  }
  MSG message;
  for (auto _ : state) benchmark::DoNotOptimize(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}
BENCHMARK(BM_empty_message_queue);

void BM_extension_supported(benchmark::State& state) {
  if (!gl_window && !open_show_window(-1)) {
    state.SkipWithError("no GL window");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(extension_supported("GL_ARB_draw_buffers"));
}
BENCHMARK(BM_extension_supported);

}  // namespace
}  // namespace kiln
