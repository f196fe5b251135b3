// The launcher's costs: one paint of its picture (load the bitmap resource, copy it to
// the client area, free it), which a desktop repeats on every hover and focus change, and
// a whole unattended run of the dialog, from its template to Run.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/win32_dialog.h"
#include "platform/win32_display.h"
#include "platform/win32_gdi.h"
#include "shell/launcher.h"

namespace kiln {
namespace {

void BM_launcher_picture_paint(benchmark::State& state) {
  // A client-sized target: another copy of the picture in a memory context.
  HDC client = CreateCompatibleDC(nullptr);
  HBITMAP client_pixels = LoadBitmapA(nullptr, MAKEINTRESOURCEA(LAUNCHER_PICTURE));
  HGDIOBJ client_stock = SelectObject(client, client_pixels);
  for (auto _ : state) {
    HDC memory = CreateCompatibleDC(client);
    HBITMAP picture = LoadBitmapA(nullptr, MAKEINTRESOURCEA(LAUNCHER_PICTURE));
    HGDIOBJ previous = SelectObject(memory, picture);
    BITMAP size{};
    GetObjectA(picture, sizeof size, &size);
    benchmark::DoNotOptimize(
        BitBlt(client, 2, 2, size.bmWidth, size.bmHeight, memory, 0, 0, SRCCOPY));
    SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(picture);
  }
  SelectObject(client, client_stock);
  DeleteObject(client_pixels);
  DeleteDC(client);
}
BENCHMARK(BM_launcher_picture_paint);

void BM_launcher_unattended_run(benchmark::State& state) {
  setenv("KILN_DIALOG", "uncheck:1003;find:1005:1280 x 720;select:1006:2;press:1001", 1);
  if (!init_sdl_video()) {
    state.SkipWithError("no SDL video");
    return;
  }
  const VirtualDisplayMode modes[] = {{640, 480, 32, 60}, {800, 600, 32, 60},
                                      {1024, 768, 32, 60}, {1280, 720, 32, 60},
                                      {1280, 800, 32, 60}, {1920, 1080, 32, 60}};
  set_virtual_display(modes, 6, 5);
  for (auto _ : state)
    benchmark::DoNotOptimize(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(LAUNCHER_DIALOG), nullptr,
                                             launcher_dialog_proc, 0));
  set_virtual_display(nullptr, 0, 0);
  unsetenv("KILN_DIALOG");
}
BENCHMARK(BM_launcher_unattended_run);

}  // namespace
}  // namespace kiln
