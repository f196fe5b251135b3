// The show for hours: start-up and the main loop as kiln runs them, off-screen, with the
// music looping, for a given number of minutes. Once a minute it reports the process's
// resident memory, the frames drawn so far and the music's position, so that a run shows
// whether memory stays flat and the show wraps round to its start with the music.
//
//   kiln_soak MINUTES [WIDTHxHEIGHT (640x360)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "audio/music.h"
#include "headless_show.h"
#include "platform/win32_window.h"
#include "shell/entry.h"

namespace {

// Resident memory of this process in MiB.
double resident_mib() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kiln;
  using Clock = std::chrono::steady_clock;
  double minutes = argc > 1 ? std::atof(argv[1]) : 0;
  int width = 640, height = 360;
  if (minutes <= 0 || (argc > 2 && std::sscanf(argv[2], "%dx%d", &width, &height) != 2)) {
    std::fprintf(stderr, "usage: %s MINUTES [WIDTHxHEIGHT]\n", argv[0]);
    return 2;
  }
  // Windowed, with Loop, the size asked for, 16:9.
  bench_support::run_headless_beside_artwork(
      "uncheck:1003;check:1004;find:1005: " + std::to_string(width) + " x " +
      std::to_string(height) + ",;select:1006:2;press:1001");

  Clock::time_point begun = Clock::now();
  start_show();
  std::printf("minute  resident MiB  frames     music (ShowTime, beat)\n");
  auto report = [&](double minute, long frames) {
    float t = music_time();
    std::printf("%6.1f  %12.1f  %8ld   %8.4f  %6.1f\n", minute, resident_mib(), frames, t,
                t * 16);
    std::fflush(stdout);
  };
  report(0, 0);

  // The main loop, as kiln runs it, with a count of its frames.
  long frames = 0;
  int next_minute = 1;
  MSG message;
  while (!quit_requests) {
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) quit_requests++;
      TranslateMessage(&message);
      DispatchMessageA(&message);
      continue;
    }
    run_frame();
    frames++;
    double minute = std::chrono::duration<double>(Clock::now() - begun).count() / 60;
    if (minute >= next_minute) {
      report(minute, frames);
      next_minute++;
    }
    if (minute >= minutes) break;
  }
  shut_down();
  return 0;
}
