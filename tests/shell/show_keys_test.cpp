// The show's keys in the window procedure, on a music file that stands still: whole-unit
// jumps, the frozen clock's 1/16-beat steps, Pause at 0, and Home.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "audio/mp3_fixture.h"
#include "audio/music.h"
#include "shell/entry.h"
#include "test_support.h"

namespace kiln {
namespace {

using testing_support::make_tone_mp3;
using testing_support::scratch_name;
using testing_support::ScopedEnv;
using testing_support::write_file;

class ShowKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = scratch_name("keys");
    write_file(path_, make_tone_mp3(120.0, 0, 0));
    frozen_time = 0;
    quit_requests = 0;
    start_music(path_.c_str(), 60.0f, 0);
    ASSERT_NE(music_stream, nullptr);
    // Held still, so that positions read back exactly.
    ASSERT_EQ(FSOUND_SetPaused(music_channel, 1), 1);
  }
  void TearDown() override {
    stop_music();
    frozen_time = 0;
    std::remove(path_.c_str());
  }

  static void press(WPARAM key) { window_proc(nullptr, WM_KEYDOWN, key, 0); }
  static int music_ms() { return FSOUND_Stream_GetTime(music_stream); }

  ScopedEnv driver_{"SDL_AUDIODRIVER", "dummy"};
  std::string path_;
};

TEST_F(ShowKeysTest, PageKeysJumpToWholeUnitsOfSixteenBeats) {
  const struct {
    int from_ms;
    WPARAM key;
    int to_ms;
  } cases[] = {
      {46400, VK_NEXT, 48000},   // 2.9 -> 3
      {48000, VK_PRIOR, 32000},  // 3.0 -> 2
      {84800, VK_PRIOR, 64000},  // 5.3 -> 4
      {84800, VK_NEXT, 96000},   // 5.3 -> 6
      {8000, VK_PRIOR, 0},       // 0.5 -> -1, which the music clamps to its start
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from_ms);
    music_set_ms(c.from_ms);
    press(c.key);
    EXPECT_EQ(music_ms(), c.to_ms);
  }
}

TEST_F(ShowKeysTest, WhileFrozenPageKeysStepTheHeldTime) {
  music_set_ms(8000);
  press(VK_PAUSE);
  ASSERT_EQ(frozen_time, 0.5f);
  music_set_ms(20000);
  for (int i = 0; i < 4; i++) press(VK_PRIOR);
  EXPECT_EQ(frozen_time, 0.484375f);
  EXPECT_EQ(music_ms(), 20000) << "the keys leave the music to the next frame";
  EXPECT_EQ(music_time(), 0.484375f);
  EXPECT_EQ(music_ms(), 7750);

  press(VK_NEXT);
  EXPECT_EQ(frozen_time, 0.48828125f);

  // Pause again lets go: the clock follows the music from the held position.
  press(VK_PAUSE);
  EXPECT_EQ(frozen_time, 0.0f);
  EXPECT_EQ(music_time(), 0.484375f);
}

TEST_F(ShowKeysTest, PauseAtZeroDoesNotFreeze) {
  music_set_ms(0);
  press(VK_PAUSE);
  EXPECT_EQ(frozen_time, 0.0f);
}

TEST_F(ShowKeysTest, FrozenTimeSteppedToZeroRunsAgain) {
  music_set_ms(16);  // 1/256 of a unit after the start
  press(VK_PAUSE);
  ASSERT_EQ(frozen_time, 1.0f / 1000);
  frozen_time = 1.0f / 256;
  press(VK_PRIOR);
  EXPECT_EQ(frozen_time, 0.0f);
  music_set_ms(32000);
  EXPECT_EQ(music_time(), 2.0f) << "not frozen any more";
}

TEST_F(ShowKeysTest, HomeReturnsToTheStartButAHeldTimeStillWins) {
  music_set_ms(50000);
  press(VK_HOME);
  EXPECT_EQ(music_ms(), 0);

  frozen_time = 1.5f;
  press(VK_HOME);
  EXPECT_EQ(music_ms(), 0);
  EXPECT_EQ(music_time(), 1.5f);
  EXPECT_EQ(music_ms(), 24000);
}

TEST_F(ShowKeysTest, EscapeAsksToQuit) {
  press(VK_ESCAPE);
  EXPECT_EQ(quit_requests, 1);
  quit_requests = 0;
}

}  // namespace
}  // namespace kiln
