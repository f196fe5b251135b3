// Times the display watcher on an X server with XRandR (DISPLAY): what starting it costs
// the show's thread at the first mode switch (noting the layout on a connection of its own,
// starting the process, handing the layout over), how long the watcher itself takes to come
// up (started and at once told to end, so the show waits for it: the program's start-up
// and its libraries' loading), and the memory it holds while it waits.
//
//   DISPLAY=:N kiln_watcher_timing [runs (20)]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "platform/display_watcher.h"

namespace kiln {
namespace {

using bench_support::wall_ms;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The kB that /proc/PID/FILE gives for field.
long kilobytes(pid_t pid, const char* file, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

int run(int runs) {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "kiln_watcher_timing needs DISPLAY: an X server with XRandR\n");
    return 1;
  }
  std::vector<double> start, start_and_end;
  for (int i = 0; i < runs; i++) {
    double t0 = wall_ms();
    if (!start_display_watcher()) return 1;
    double t1 = wall_ms();
    end_display_watcher();
    double t2 = wall_ms();
    start.push_back(t1 - t0);
    start_and_end.push_back(t2 - t0);
  }

  if (!start_display_watcher()) return 1;
  pid_t watcher = display_watcher_pid();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long resident = kilobytes(watcher, "status", "VmRSS");
  long own = kilobytes(watcher, "smaps_rollup", "Private_Clean") +
             kilobytes(watcher, "smaps_rollup", "Private_Dirty");
  end_display_watcher();

  std::printf("display watcher, medians of %d runs\n", runs);
  std::printf("  start, on the show's thread:                 %6.2f ms\n", median(start));
  std::printf("  start and end at once (the watcher comes up): %6.2f ms\n",
              median(start_and_end));
  std::printf("  memory while it waits: %ld kB resident, %ld kB of it its own\n", resident, own);
  return 0;
}

}  // namespace
}  // namespace kiln

int main(int argc, char** argv) {
  int watcher_exit_code = kiln::display_watcher_main(argc, argv);
  if (watcher_exit_code >= 0) return watcher_exit_code;
  return kiln::run(argc > 1 ? std::max(1, std::atoi(argv[1])) : 20);
}
