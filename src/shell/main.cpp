// The kiln executable's entry point: hands WinMain the command line after the program's
// name, as the platform's start-up code would. The same program also serves as the display
// watcher that gives the desktop its mode back should the show die; started in that role,
// it does nothing else.
#include <string>

#include "platform/display_watcher.h"
#include "platform/win32_window.h"
#include "shell/entry.h"

int main(int argc, char** argv) {
  int watcher_exit_code = kiln::display_watcher_main(argc, argv);
  if (watcher_exit_code >= 0) return watcher_exit_code;
  std::string::size_type length = 1;
  for (int i = 1; i < argc; i++) length += std::char_traits<char>::length(argv[i]) + 1;
  std::string line(length, '\0');
  kiln::join_command_line(argc, argv, line.data(), static_cast<int>(line.size()));
  return kiln::WinMain(kiln::GetModuleHandleA(nullptr), nullptr, line.data(),
                       kiln::SW_SHOWDEFAULT);
}
