// Lines from the standard input, for a program that steers a capture through a pipe: taken
// without blocking the caller for longer than it asks, so that it can look after its own
// quit between waits. Linux only.
#pragma once

#include <string>

namespace kiln {

enum class InputLine {
  line,         // a whole line, without its newline
  nothing_yet,  // no whole line came in the time given
  ended,        // the input has ended (or failed), and every line of it was handed out
};

// The longest line handed out: a longer one is cut there, and its rest is the next line.
constexpr std::size_t MOST_INPUT_LINE = 4096;

// The next line of the standard input into text, waiting at most wait_ms for it (0: only
// what has already come). The last line counts even without its newline.
InputLine read_input_line(std::string& text, int wait_ms);

// Forgets what read_input_line holds and whether the input ended (for tests).
void reset_input_lines();

}  // namespace kiln
