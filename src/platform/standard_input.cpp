// Lines from the standard input, polled.
#include "platform/standard_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kiln {

namespace {

// What has come in and is not yet handed out as a line.
std::string pending;
bool input_ended = false;

bool take_line(std::string& text) {
  std::size_t newline = pending.find('\n');
  if (newline == std::string::npos && pending.size() >= MOST_INPUT_LINE) newline = MOST_INPUT_LINE;
  if (newline == std::string::npos) return false;
  text.assign(pending, 0, std::min(newline, MOST_INPUT_LINE));
  pending.erase(0, newline < pending.size() && pending[newline] == '\n' ? newline + 1 : newline);
  return true;
}

}  // namespace

InputLine read_input_line(std::string& text, int wait_ms) {
  if (take_line(text)) return InputLine::line;
  while (!input_ended) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&input, 1, wait_ms);
    if (ready < 0 && errno == EINTR) return InputLine::nothing_yet;
    if (ready == 0) return InputLine::nothing_yet;
    char buffer[4096];
    ssize_t got = ready < 0 ? -1 : read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) return InputLine::nothing_yet;
    if (got <= 0) {
      input_ended = true;
      break;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    if (take_line(text)) return InputLine::line;
    // What came is not yet a whole line: whatever else is already there, without waiting.
    wait_ms = 0;
  }
  if (pending.empty()) return InputLine::ended;
  text.swap(pending);
  pending.clear();
  return InputLine::line;
}

void reset_input_lines() {
  pending.clear();
  input_ended = false;
}

}  // namespace kiln
