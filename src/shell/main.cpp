// The kiln executable's entry point: hands WinMain the command line after the program's
// name, as the platform's start-up code would. A command line of exactly --help or
// --version is answered here instead, as a Linux program is expected to; every other one
// reaches WinMain, where only "dw" means anything. The same program also serves as the
// display watcher that gives the desktop its mode back should the show die; started in
// that role, it does nothing else.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/display_watcher.h"
#include "platform/win32_window.h"
#include "shell/entry.h"

#ifndef KILN_VERSION
#define KILN_VERSION "unknown"
#endif
#ifndef KILN_INSTALLED_DATA
#define KILN_INSTALLED_DATA "../share/kiln/data"
#endif

namespace {

const char USAGE[] =
    "Usage: kiln        play the show: a launcher dialog picks the display mode, then the\n"
    "                   music and the pictures, in step\n"
    "       kiln dw     capture mode: every frame is written as zqw00000.bmp,\n"
    "                   zqw00001.bmp, ... in the working folder, 25 a second of show time\n"
    "       kiln --help, kiln --version\n"
    "\n"
    "Files: data/korvatmaindemobiisiv3.mp3 and the pictures data/korvatrix-dravo-QV.jpg,\n"
    "data/intro1.jpg to data/intro4.jpg, data/pier.jpg and data/raita.jpg are read from the\n"
    "working folder's data/ folder when it has one, else from the artwork installed with\n"
    "kiln (" KILN_INSTALLED_DATA " beside the folder that holds it).\n"
    "\n"
    "Environment:\n"
    "  KILN_DIALOG        answers the launcher without a person: actions separated by ';',\n"
    "                     check:ID, uncheck:ID, select:ID:N, find:ID:TEXT, press:ID\n"
    "                     (1005 display modes, 1006 aspect, 1003 Fullscreen, 1004 Loop,\n"
    "                     102 Anti-alias, 1001 Run, 1002 Exit), e.g.\n"
    "                     KILN_DIALOG='uncheck:1003;find:1005:1280 x 720;press:1001'\n"
    "  KILN_CAPTURE_FPS   capture: frames a second of show time, 1 to 1000 (25)\n"
    "  KILN_CAPTURE_FROM  capture: the first beat to write (0); files keep their numbers\n"
    "  KILN_CAPTURE_TO    capture: the beat to stop at (the end of the music)\n"
    "  KILN_CAPTURE_VIDEO capture: an MP4 file (H.264) to encode the frames into as they\n"
    "                     are drawn, instead of frame files; frame k has time k / fps\n"
    "  KILN_CAPTURE_FRAMES  capture: the folder for frame files (the working folder);\n"
    "                     with KILN_CAPTURE_VIDEO, frame files only when this is set\n"
    "  KILN_CAPTURE_CRF   the video's H.264 quality, 0 to 51, lower is better (21)\n"
    "  KILN_CAPTURE_PRESET  x264's preset for the video, ultrafast to veryslow (faster)\n"
    "  KILN_CAPTURE_LOSSLESS  1: the video in x264's lossless RGB mode\n"
    "  KILN_CAPTURE_THREADS the video encoder's threads (0: x264's choice)\n"
    "  KILN_CAPTURE_ORDERS  capture: 1 to take orders on standard input, a line each:\n"
    "                     \"to BEAT\", \"next FROM TO TARGET\" (a folder, or the next\n"
    "                     video); \"frame K\" on standard output after each frame,\n"
    "                     \"done FRAMES\" after each section\n"
    "  KILN_VIDEO_SIZE    a further mode for the launcher to list, such as 1920x1080\n"
    "  FUCK_KILN          developer override: fatal errors return, every mode is listed\n"
    "  SDL_VIDEODRIVER    SDL's video driver; without DISPLAY or WAYLAND_DISPLAY the show\n"
    "                     renders off-screen, and KILN_DIALOG must answer the launcher;\n"
    "                     a display named there that cannot be opened ends kiln with 1\n"
    "                     (SDL_VIDEODRIVER=offscreen renders off-screen all the same)\n"
    "  SDL_AUDIODRIVER    SDL's audio driver; without a device the show runs silently\n"
    "\n"
    "Keys: Esc quits; Pause freezes and releases the clock; Page Up and Page Down jump 16\n"
    "beats back or forward (1/16 beat while frozen); Home returns to the start.\n"
    "\n"
    "kiln-render-video --help tells how to turn the show into a video; man kiln says more.\n";

}  // namespace

int main(int argc, char** argv) {
  int watcher_exit_code = kiln::display_watcher_main(argc, argv);
  if (watcher_exit_code >= 0) return watcher_exit_code;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(USAGE, stdout);
    // An answer that could not be written (a closed or full output) is a failure.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("kiln " KILN_VERSION);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  std::string::size_type length = 1;
  for (int i = 1; i < argc; i++) length += std::char_traits<char>::length(argv[i]) + 1;
  std::string line(length, '\0');
  kiln::join_command_line(argc, argv, line.data(), static_cast<int>(line.size()));
  return kiln::WinMain(kiln::GetModuleHandleA(nullptr), nullptr, line.data(),
                       kiln::SW_SHOWDEFAULT);
}
