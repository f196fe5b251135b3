// The clocks the timing programs read: wall time, and the calling thread's own CPU time,
// both in milliseconds.
#pragma once

#include <chrono>
#include <ctime>

namespace kiln::bench_support {

inline double wall_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

}  // namespace kiln::bench_support
