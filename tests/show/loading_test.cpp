// Loading steps: one drawer call per step with the progress before it, nothing once done.
#include "show/loading.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiln {
namespace {

std::vector<float> drawn;

void record_progress(float progress) { drawn.push_back(progress); }

TEST(LoadingTest, StepsDrawProgressBeforeCountingAndStopWhenDone) {
  drawn.clear();
  loading_callback = record_progress;
  loading_step_count = 0;
  loading_done = 0;

  for (int i = 0; i < LOADING_STEP_TOTAL; i++) loading_step();
  ASSERT_EQ(drawn.size(), 35u);
  EXPECT_EQ(drawn.front(), 0.0f);
  EXPECT_EQ(drawn[1], static_cast<float>(1 / 35.0));
  EXPECT_EQ(drawn.back(), static_cast<float>(34 / 35.0));
  EXPECT_EQ(loading_step_count, 35);

  loading_done = 1;
  loading_step();
  EXPECT_EQ(drawn.size(), 35u);
  EXPECT_EQ(loading_step_count, 35);

  loading_callback = nullptr;
  loading_done = 0;
  loading_step_count = 0;
}

}  // namespace
}  // namespace kiln
