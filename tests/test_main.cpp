// Test runner: GoogleTest with death tests that re-run the test binary, so that tests
// which leave GL or audio threads behind can still check a fatal exit.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return RUN_ALL_TESTS();
}
