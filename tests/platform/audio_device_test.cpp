// The sound output's heard position between pulls, and the outputs themselves: SDL's
// device and the silent stand-in.
#include "platform/audio_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "test_support.h"

namespace kiln {
namespace {

using testing_support::ScopedEnv;

const double RATE = 44100;
const int BUFFER = 1024;
const double BUFFER_SECONDS = BUFFER / RATE;

bool server_gone_answer = false;
int server_asked = 0;
bool fake_server_gone() {
  server_asked++;
  return server_gone_answer;
}

// When a playing device counts as gone: what SDL says first, then a quiet device whose
// server is gone, then one quiet for so long that its server's word no longer matters.
TEST(AudioOutputLostTest, SdlsWordThenTheServerThenTheLongQuiet) {
  const struct {
    bool sdl_stopped;
    double quiet;
    bool server_gone;
    const char* lost;  // null while it plays
    bool server_asked;
  } cases[] = {
      {false, 0.02, false, nullptr, false},  // playing
      {false, 0.02, true, nullptr, false},   // the server is asked only once the device is quiet
      {true, 0.0, false, "SDL reports the audio device stopped", false},
      {false, 0.3, false, nullptr, true},    // a stall of a live server is waited for
      {false, 1.2, false, nullptr, true},
      {false, 0.3, true, "the sound server is gone", true},
      {false, 5.0, false, "the audio device has asked for no sound for five seconds", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "stopped " << c.sdl_stopped << ", quiet " << c.quiet
                                      << " s, server gone " << c.server_gone);
    server_gone_answer = c.server_gone;
    server_asked = 0;
    const char* lost = audio_output_lost({c.sdl_stopped, c.quiet}, fake_server_gone);
    EXPECT_STREQ(lost, c.lost);
    EXPECT_EQ(server_asked > 0, c.server_asked);
  }
}

// The quiet a watch sees, look by look: time between looks on time counts, a pull starts
// the count again, and a look far later than due (the process was stopped, the device's
// thread with it) counts one period of the watch, not the gap.
TEST(QuietWatchTest, CountsOnlyTheQuietItSawPassOnTime) {
  const struct {
    double now, last_pull, quiet;
    const char* what;
  } looks[] = {
      {0.05, 0.0, 0.05, "no pull yet"},
      {0.10, 0.08, 0.02, "the device asked 20 ms ago"},
      {0.15, 0.08, 0.07, "quiet since"},
      {0.20, 0.08, 0.12, "quiet since"},
      {8.20, 0.08, 0.17, "stopped for 8 s: one period of it"},
      {8.25, 0.08, 0.22, "on time again"},
      {8.30, 8.27, 0.03, "the device asks again"},
      {8.50, 8.27, 0.23, "a look 200 ms late on a busy machine counts whole"},
      {16.5, 16.40, 0.05, "stopped again, a pull 100 ms before this look"},
  };
  QuietWatch watch;
  for (const auto& look : looks) {
    SCOPED_TRACE(::testing::Message() << "at " << look.now << " s: " << look.what);
    EXPECT_NEAR(quiet_watch_look(&watch, look.now, look.last_pull), look.quiet, 1e-9);
  }
}

TEST(PlaybackClockTest, AdvancesEvenlyBetweenPulls) {
  PlaybackClock clock;
  clock.rate = RATE;
  clock.queued = BUFFER;
  // Pulls exactly on time, readings ten times per buffer: every step is the same size,
  // across the pulls as well, and the reading trails the frames handed over by the queue.
  double previous = -1;
  for (int pull = 0; pull < 20; pull++) {
    double at = pull * BUFFER_SECONDS;
    playback_clock_pull(&clock, at, BUFFER);
    for (int step = 0; step < 10; step++) {
      double now = at + step * BUFFER_SECONDS / 10;
      double heard = playback_clock_heard(&clock, now);
      if (pull >= 2) {
        EXPECT_NEAR(heard, now * RATE - BUFFER, 1e-6);
        EXPECT_NEAR(heard - previous, BUFFER / 10.0, 1e-6);
      }
      previous = heard;
    }
  }
}

TEST(PlaybackClockTest, JitteredPullsNeverStepBack) {
  PlaybackClock clock;
  clock.rate = RATE;
  clock.queued = BUFFER;
  // Pulls that wake up as much as 3 ms late: the reading stays within 4 ms of the truth.
  const double lateness[] = {0.0, 0.003, 0.001, 0.0, 0.0025, 0.0, 0.0005, 0.003};
  double previous = 0;
  for (int pull = 0; pull < 400; pull++) {
    double at = pull * BUFFER_SECONDS + lateness[pull % 8];
    playback_clock_pull(&clock, at, BUFFER);
    for (int step = 0; step < 5; step++) {
      double now = at + step * BUFFER_SECONDS / 5;
      double heard = playback_clock_heard(&clock, now);
      ASSERT_GE(heard, previous) << "pull " << pull;
      if (pull > 100) {
        EXPECT_NEAR(heard, now * RATE - BUFFER, 0.004 * RATE);
      }
      previous = heard;
    }
  }
}

TEST(PlaybackClockTest, StopsAtTheFramesHandedOverAndRestartsAfterAStall) {
  PlaybackClock clock;
  clock.rate = RATE;
  clock.queued = BUFFER;
  EXPECT_EQ(playback_clock_heard(&clock, 5.0), 0) << "nothing heard before the first pull";
  for (int pull = 0; pull < 4; pull++) playback_clock_pull(&clock, pull * BUFFER_SECONDS, BUFFER);
  // The device stops pulling: the reading runs up to what it was given and stays there.
  EXPECT_EQ(playback_clock_heard(&clock, 1.0), 4 * BUFFER);
  EXPECT_EQ(playback_clock_heard(&clock, 2.0), 4 * BUFFER);
  // It starts again a while later with its queue to fill: the reading waits there until
  // the device's count passes it, without going back, then runs on from the new pull.
  playback_clock_pull(&clock, 3.0, BUFFER);
  EXPECT_EQ(playback_clock_heard(&clock, 3.0), 4 * BUFFER);
  EXPECT_EQ(playback_clock_heard(&clock, 3.0 + BUFFER_SECONDS / 2), 4 * BUFFER);
  EXPECT_NEAR(playback_clock_heard(&clock, 3.0 + 1.5 * BUFFER_SECONDS), 4.5 * BUFFER, 1e-6);
}

std::atomic<int> pulls{0};

void count_pull(float* out, int frames, void*) {
  for (int i = 0; i < 2 * frames; i++) out[i] = 0;
  pulls++;
}

// Waits up to five seconds for the output to have pulled count buffers.
bool wait_for_pulls(int count) {
  for (int i = 0; i < 500 && pulls < count; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return pulls >= count;
}

TEST(AudioDeviceTest, SdlDevicePullsAndReportsProgress) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  pulls = 0;
  ASSERT_TRUE(audio_device_open(44100, count_pull, nullptr));
  EXPECT_FALSE(audio_device_is_silent());
  ASSERT_TRUE(wait_for_pulls(6));
  double heard = audio_device_frames_heard();
  EXPECT_GT(heard, 0);
  EXPECT_LE(heard, pulls.load() * BUFFER);
  audio_device_close();
  int after_close = pulls;
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(pulls, after_close) << "no pull after close";
}

TEST(AudioDeviceTest, SilentOutputStandsInWithoutADevice) {
  ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  pulls = 0;
  ASSERT_TRUE(audio_device_open(44100, count_pull, nullptr));
  EXPECT_TRUE(audio_device_is_silent());
  ASSERT_TRUE(wait_for_pulls(6));
  double first = audio_device_frames_heard();
  ASSERT_TRUE(wait_for_pulls(10));
  EXPECT_GT(audio_device_frames_heard(), first);
  audio_device_close();
  EXPECT_FALSE(audio_device_is_silent());
  int after_close = pulls;
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(pulls, after_close) << "no pull after close";
}

TEST(AudioDeviceTest, OutputPulledByTheCallerPullsOnlyWhenAsked) {
  audio_device_seam.caller_pulls = true;
  pulls = 0;
  ASSERT_TRUE(audio_device_open(44100, count_pull, nullptr));
  EXPECT_TRUE(audio_device_is_silent());
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(pulls, 0) << "no thread pulls on its own";
  audio_device_pull_silent(3);
  EXPECT_EQ(pulls, 3);
  EXPECT_LE(audio_device_frames_heard(), 3 * BUFFER);
  audio_device_close();
  audio_device_pull_silent(1);
  EXPECT_EQ(pulls, 3) << "no pull after close";
  audio_device_seam.caller_pulls = false;
}

// A fatal error ends the process with exit() while the output still runs; whichever
// output it is, the process must end with the code it was given, not abort.
TEST(AudioDeviceTest, ExitWhileAnOutputRunsEndsWithItsCode) {
  for (const char* driver : {"dummy", "no-such-driver"}) {
    SCOPED_TRACE(driver);
    EXPECT_EXIT(
        {
          ScopedEnv chosen("SDL_AUDIODRIVER", driver);
          pulls = 0;
          if (!audio_device_open(44100, count_pull, nullptr) || !wait_for_pulls(3)) std::exit(1);
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace kiln
