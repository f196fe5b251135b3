// Lines from the standard input, here a pipe the test writes into: whole lines only, a
// line that comes in pieces once it is whole, an over-long line cut, and the last line
// even without its newline.
#include "platform/standard_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace kiln {
namespace {

// The test's pipe in place of the standard input while it lives.
class PipedInput {
 public:
  PipedInput() {
    saved_ = dup(STDIN_FILENO);
    EXPECT_EQ(pipe(ends_), 0);
    dup2(ends_[0], STDIN_FILENO);
    close(ends_[0]);
    reset_input_lines();
  }
  ~PipedInput() {
    end_input();
    dup2(saved_, STDIN_FILENO);
    close(saved_);
    reset_input_lines();
  }
  void write_text(const std::string& text) {
    ASSERT_EQ(write(ends_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void end_input() {
    if (ends_[1] >= 0) close(ends_[1]);
    ends_[1] = -1;
  }

 private:
  int saved_ = -1;
  int ends_[2] = {-1, -1};
};

TEST(StandardInputTest, HandsOutWholeLinesAsTheyCome) {
  PipedInput input;
  std::string line;
  EXPECT_EQ(read_input_line(line, 0), InputLine::nothing_yet);
  input.write_text("to 101\nnext 1");
  ASSERT_EQ(read_input_line(line, 0), InputLine::line);
  EXPECT_EQ(line, "to 101");
  EXPECT_EQ(read_input_line(line, 10), InputLine::nothing_yet) << "half a line: " << line;
  input.write_text("02 103 part2\n\nlast");
  ASSERT_EQ(read_input_line(line, 0), InputLine::line);
  EXPECT_EQ(line, "next 102 103 part2");
  ASSERT_EQ(read_input_line(line, 0), InputLine::line);
  EXPECT_EQ(line, "");
  EXPECT_EQ(read_input_line(line, 0), InputLine::nothing_yet);
  input.end_input();
  ASSERT_EQ(read_input_line(line, 0), InputLine::line);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(read_input_line(line, 0), InputLine::ended);
  EXPECT_EQ(read_input_line(line, 100), InputLine::ended);
}

TEST(StandardInputTest, AnOverlongLineIsCutAtItsLimit) {
  PipedInput input;
  input.write_text(std::string(MOST_INPUT_LINE + 10, 'x') + "\nto 1\n");
  input.end_input();
  std::string line;
  ASSERT_EQ(read_input_line(line, 0), InputLine::line);
  EXPECT_EQ(line, std::string(MOST_INPUT_LINE, 'x'));
  ASSERT_EQ(read_input_line(line, 0), InputLine::line);
  EXPECT_EQ(line, std::string(10, 'x'));
  ASSERT_EQ(read_input_line(line, 0), InputLine::line);
  EXPECT_EQ(line, "to 1");
  EXPECT_EQ(read_input_line(line, 0), InputLine::ended);
}

}  // namespace
}  // namespace kiln
