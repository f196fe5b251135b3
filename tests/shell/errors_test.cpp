// Fatal errors end the process with code 1 after their message; the override and warnings
// return; formatted messages are bounded.
#include "shell/errors.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace kiln {
namespace {

using testing_support::FatalErrorsReturn;
using testing_support::ScopedEnv;

TEST(ErrorsTest, FatalErrorExitsWithCodeOneAfterItsMessage) {
  // Null takes the variable out of the environment. If it were set there, fatal_error would return
  // and the child process would not exit with code 1.
  ScopedEnv no_override("FUCK_KILN", nullptr);
  EXPECT_EXIT(fatal_error("Error occured while creating a window!"), ::testing::ExitedWithCode(1),
              "KILN: error: Error occured while creating a window!");
  EXPECT_EXIT(fatal_errorf("error opening file: %s", "data/pier.jpg"),
              ::testing::ExitedWithCode(1), "KILN: error: error opening file: data/pier.jpg");
}

TEST(ErrorsTest, OverrideReturnsToTheCaller) {
  FatalErrorsReturn override_errors;
  ::testing::internal::CaptureStderr();
  // Reaching the second call proves that the first one returned. The comparison below is exact, so
  // each message must make one line, with nothing printed besides.
  fatal_error("first");
  fatal_errorf("Your display adapter has only %i multitexturing units, and %i is needed", 3, 4);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said,
            "KILN: error: first\n"
            "KILN: error: Your display adapter has only 3 multitexturing units, and 4 is needed\n");
}

TEST(ErrorsTest, OverrideWorksWithAnyValue) {
  ScopedEnv empty_override("FUCK_KILN", "");
  ::testing::internal::CaptureStderr();
  fatal_error("still here");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "KILN: error: still here\n");
}

TEST(ErrorsTest, WarningsAlwaysReturn) {
  // Null stands for a run without the override and "1" for one with it. The cast is needed because
  // all elements of a braced list in a range-for must have the same type.
  for (const char* override_value : {static_cast<const char*>(nullptr), "1"}) {
    ScopedEnv env("FUCK_KILN", override_value);
    ::testing::internal::CaptureStderr();
    warning_box("RegisterClass failed");
    warning_boxf("Error restoring display mode: %s", "DISP_CHANGE_FAILED");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "KILN: warning: RegisterClass failed\n"
              "KILN: warning: Error restoring display mode: DISP_CHANGE_FAILED\n");
  }
}

TEST(ErrorsTest, LongFormattedMessagesAreCutAtTheBuffer) {
  FatalErrorsReturn override_errors;
  // Must be longer than the buffer to test anything. With the prefix the message has 20,020
  // characters, so a larger MESSAGE_BUFFER_SIZE would let it through whole and the test would pass
  // without a cut.
  std::string path(20000, 'x');
  const std::string prefix = "error opening file: ";
  // One place in the buffer goes to the terminating null and 20 to the prefix, so
  // MESSAGE_BUFFER_SIZE - 21 of the x's remain. The "KILN: error: " in front and the newline
  // behind do not count against the buffer, so a cut message still ends its line.
  const std::string kept = prefix + path.substr(0, MESSAGE_BUFFER_SIZE - 1 - prefix.size());

  ::testing::internal::CaptureStderr();
  fatal_errorf("error opening file: %s", path.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "KILN: error: " + kept + "\n");

  ::testing::internal::CaptureStderr();
  warning_boxf("error opening file: %s", path.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "KILN: warning: " + kept + "\n");
}

}  // namespace
}  // namespace kiln
