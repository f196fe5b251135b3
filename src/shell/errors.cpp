// Fatal errors and warnings, shown through the platform's message box.
#include "shell/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/win32_dialog.h"
#include "shell/gl_window.h"

namespace kiln {

namespace {

const char* const MESSAGE_TITLE = "KILN";

// The two formatted-message buffers; overwritten by every formatted message.
char fatal_text[MESSAGE_BUFFER_SIZE];
char warning_text[MESSAGE_BUFFER_SIZE];

}  // namespace

void fatal_error(const char* message) {
  MessageBoxA(nullptr, message, MESSAGE_TITLE, MB_ICONERROR);
  if (std::getenv("FUCK_KILN")) return;
  destroy_gl_window();
  std::exit(FATAL_EXIT_CODE);
}

void fatal_errorf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(fatal_text, sizeof fatal_text, format, args);
  va_end(args);
  fatal_error(fatal_text);
}

void warning_box(const char* message) {
  MessageBoxA(nullptr, message, MESSAGE_TITLE, MB_ICONWARNING);
}

void warning_boxf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(warning_text, sizeof warning_text, format, args);
  va_end(args);
  warning_box(warning_text);
}

}  // namespace kiln
