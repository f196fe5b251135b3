// Fatal errors and warnings: the one way every part of the program reports a problem.
//
// A fatal error shows a message box titled "KILN", gives the display back and ends the
// process with exit code 1, so that a script can tell a failed run from a finished one. With the environment variable "FUCK_KILN" set (a developer
// override) it returns to its caller instead, which then carries on with its next step.
// A warning only shows its box. Main thread only: the formatted variants share static
// buffers.
#pragma once

namespace kiln {

// The exit code of a run that ended on an error; one that ends on purpose (Exit, Esc, the
// end of the music, a termination signal) ends with 0.
constexpr int FATAL_EXIT_CODE = 1;

// Size of each formatted message buffer; a longer message is cut to 7999 characters.
constexpr int MESSAGE_BUFFER_SIZE = 8000;

// Error box, then (unless overridden) the window released, the display restored, exit with FATAL_EXIT_CODE.
void fatal_error(const char* message);
// printf-style fatal_error.
void fatal_errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Warning box; always returns.
void warning_box(const char* message);
// printf-style warning_box.
void warning_boxf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kiln
