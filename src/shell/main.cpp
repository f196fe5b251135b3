// The kiln executable's entry point: hands WinMain the command line after the program's
// name, as the platform's start-up code would.
#include <string>

#include "platform/win32_window.h"
#include "shell/entry.h"

int main(int argc, char** argv) {
  std::string::size_type length = 1;
  for (int i = 1; i < argc; i++) length += std::char_traits<char>::length(argv[i]) + 1;
  std::string line(length, '\0');
  kiln::join_command_line(argc, argv, line.data(), static_cast<int>(line.size()));
  return kiln::WinMain(kiln::GetModuleHandleA(nullptr), nullptr, line.data(),
                       kiln::SW_SHOWDEFAULT);
}
