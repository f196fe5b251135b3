// The program's spine.
#include "shell/entry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/music.h"
#include "gfx/extensions.h"
#include "gfx/render_state.h"
#include "image/procedural_textures.h"
#include "platform/win32_dialog.h"
#include "platform/win32_display.h"
#include "shell/capture.h"
#include "shell/errors.h"
#include "shell/gl_window.h"
#include "shell/launcher.h"
#include "show/assets.h"
#include "show/loading.h"
#include "show/timeline.h"

namespace kiln {

int capture_mode = 0;
std::atomic<int> quit_requests{0};
int recreating_window = 0;
Texture* white_texture = nullptr;

void read_command_line(const char* command_line) {
  // The terminator is compared too, so "dw " and "dwx" are not capture mode.
  if (command_line && std::strncmp(command_line, "dw", 3) == 0) capture_mode = 1;
}

void join_command_line(int argc, char** argv, char* line, int size) {
  if (size <= 0) return;
  int length = 0;
  line[0] = '\0';
  for (int i = 1; i < argc; i++) {
    const char* argument = argv[i];
    if (i > 1 && length < size - 1) line[length++] = ' ';
    for (; *argument && length < size - 1; argument++) line[length++] = *argument;
  }
  line[length] = '\0';
  int blanks = static_cast<int>(std::strspn(line, " \t"));
  std::memmove(line, line + blanks, static_cast<std::size_t>(length - blanks + 1));
}

int WinMain(HINSTANCE, HINSTANCE, LPSTR command_line, int) {
  read_command_line(command_line);
  if (capture_mode) read_capture_settings();
  start_show();
  if (capture_mode) start_capture();
  main_loop();
  if (capture_mode) finish_capture();
  shut_down();
  return 0;
}

void start_show() {
  // Every asset made from here on draws the loading screen as its step.
  loading_callback = draw_loading_screen;
  init_platform();
  load_assets();
  reset_render_state(&clear_black);
  swap_buffers();
  // The pause gives a viewer's display time to settle before the music; a video made in
  // capture mode has no viewer, and its kilns would each wait for nothing.
  if (!(capture_mode && !capture_settings.video.empty())) Sleep(2000);
  loading_done++;
  reset_render_state(&clear_black);
  start_music("data/korvatmaindemobiisiv3.mp3", 60.0f, loop_music);
}

void init_platform() {
  fullscreen = 1;
  screen_width = 1024;
  screen_height = 768;
  // The launcher; anything but Run ends the program here, before any window exists or the
  // display mode changes: Exit (or a quit signal) as a finished run, a dialog that could not
  // be shown or answered (-1, already reported) as a failed one.
  INT_PTR answer = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(LAUNCHER_DIALOG),
                                   nullptr, launcher_dialog_proc, 0);
  if (answer != IDOK) std::exit(answer == -1 ? FATAL_EXIT_CODE : 0);
  // Answered by KILN_DIALOG where no display is named, the show would play to nobody, to
  // its end, without a word; capture mode is how such a run keeps what it draws.
  if (!capture_mode && offscreen_for_want_of_display())
    std::fprintf(stderr,
                 "KILN: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): the show plays "
                 "off-screen, where nobody can see it; kiln dw captures it instead, as BMP "
                 "frames, or as a video with KILN_CAPTURE_VIDEO=show.mp4 (kiln --help)\n");
  if (!create_gl_window(fullscreen, 16, "KILN", 0, 0, window_proc))
    fatal_error("Error occured while creating a window!");
  load_extensions();
  load_fbo_extensions();
  load_glsl_extensions();
  check_alpha_bits();
  check_screen_size();
  make_startup_textures();
}

void make_startup_textures() {
  // Two transparent black textures for a diagnostic overlay that the show never draws;
  // they still take their loading steps.
  make_solid_texture(128, 128, 0, 0, 0, 0, 0);
  make_solid_texture(128, 128, 0, 0, 0, 0, 0);
  white_texture = make_solid_texture(1, 1, 255, 255, 255, 255, TEX_NO_MIPMAP);
}

void main_loop() {
  MSG message;
  while (!quit_requests) {
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) quit_requests++;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    } else {
      run_frame();
    }
  }
}

void run_frame() {
  show_frame();
  swap_buffers();
}

LRESULT window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      if (!recreating_window) PostQuitMessage(0);
      break;
    case WM_KEYDOWN:
      switch (wparam) {
        case VK_PAUSE:
          // A held time of 0 means not frozen, so Pause at exactly 0 does not freeze.
          frozen_time = frozen_time == 0 ? music_time() : 0;
          break;
        case VK_ESCAPE:
          quit_requests++;
          break;
        case VK_PRIOR:
          // Back to the previous whole unit of ShowTime (16 beats); 1/16 beat while frozen.
          if (frozen_time == 0)
            music_seek(static_cast<float>(static_cast<int>(std::floor(music_time())) - 1));
          else
            frozen_time -= 1.0f / 256;
          break;
        case VK_NEXT:
          if (frozen_time == 0)
            music_seek(static_cast<float>(static_cast<int>(std::floor(music_time())) + 1));
          else
            frozen_time += 1.0f / 256;
          break;
        case VK_HOME:
          music_seek(0);
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

void shut_down() {
  stop_music();
  destroy_gl_window();
}

}  // namespace kiln
