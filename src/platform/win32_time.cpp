// Win32 stand-in, time, on the C++ thread library.
#include "platform/win32_time.h"

#include <chrono>
#include <thread>

namespace kiln {

void Sleep(DWORD milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace kiln
