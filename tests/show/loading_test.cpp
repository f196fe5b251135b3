// Loading steps: one drawer call per step with the progress before it, then one presented
// frame, and nothing at all once loading is done.
#include "show/loading.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "shell/gl_window.h"

namespace kiln {
namespace {

// One thing a step did: a drawer call with its progress, or a presented frame.
struct Done {
  bool presented;
  float progress;  // of a drawer call
  bool operator==(const Done&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Done& d) {
  return d.presented ? out << "present" : out << "draw " << d.progress;
}

std::vector<Done> done;

void record_drawing(float progress) { done.push_back({false, progress}); }
void record_present() { done.push_back({true, 0}); }

TEST(LoadingTest, EveryStepDrawsItsProgressThenPresentsOneFrameUntilDone) {
  done.clear();
  loading_callback = record_drawing;
  loading_present = record_present;
  loading_step_count = 0;
  loading_done = 0;

  for (int i = 0; i < LOADING_STEP_TOTAL; i++) loading_step();
  // The progress before each step, 0 to 34/35 worked out in double and kept as float.
  std::vector<Done> expected;
  for (int i = 0; i < 35; i++) {
    expected.push_back({false, static_cast<float>(i / 35.0)});
    expected.push_back({true, 0});
  }
  EXPECT_EQ(done, expected);
  EXPECT_EQ(loading_step_count, 35);

  // Once done, a step neither draws nor presents nor counts.
  loading_done = 1;
  loading_step();
  EXPECT_EQ(done, expected);
  EXPECT_EQ(loading_step_count, 35);

  loading_callback = nullptr;
  loading_present = swap_buffers;
  loading_done = 0;
  loading_step_count = 0;
}

}  // namespace
}  // namespace kiln
