// libFuzzer target for the KILN_DIALOG answers: each input, as text, answers the launcher
// dialog through its real procedure, without a display, as an unattended run is answered.
// The launcher lists the off-screen driver's virtual display modes, so the actions meet
// the same controls and items as they do in the program.
//
// Inputs holding a NUL byte are passed over: an environment variable cannot hold one.
// Besides crashes, the target stops on a broken promise: a result other than Run's IDOK,
// Exit's 0 or the -1 of answers that cannot be done, or a Run that leaves a display mode
// or a screen shape the launcher did not offer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32_dialog.h"
#include "shell/launcher.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Fatal errors come back to their caller; nothing is shown on a desktop.
  setenv("FUCK_KILN", "1", 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (std::memchr(data, 0, size)) return -1;
  std::string answers(reinterpret_cast<const char*>(data), size);
  setenv("KILN_DIALOG", answers.c_str(), 1);
  kiln::display_mode_index = -1;
  kiln::screen_aspect = 0;
  kiln::INT_PTR result = kiln::DialogBoxParamA(nullptr, kiln::MAKEINTRESOURCEA(kiln::LAUNCHER_DIALOG),
                                         nullptr, kiln::launcher_dialog_proc, 0);
  if (result != kiln::IDOK && result != 0 && result != -1) std::abort();
  if (result == kiln::IDOK) {
    // The virtual display has twelve modes; the aspects are 4:3, 16:10 and 16:9.
    if (kiln::display_mode_index < 0 || kiln::display_mode_index >= 12) std::abort();
    float aspect = kiln::screen_aspect;
    if (aspect != static_cast<float>(4.0 / 3.0) && aspect != static_cast<float>(16.0 / 10.0) &&
        aspect != static_cast<float>(16.0 / 9.0))
      std::abort();
  }
  return 0;
}
