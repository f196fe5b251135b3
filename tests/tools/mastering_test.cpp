// The artwork's loudness meter and peak limiter, which set the music's final level.
#include "mastering.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiln::art {
namespace {

// A stereo sine of amplitude amp at hz for the given seconds, the same in both channels.
Stereo sine(double hz, float amp, double seconds) {
  Stereo s = make_stereo(static_cast<std::int64_t>(seconds * SAMPLE_RATE));
  for (std::size_t i = 0; i < s.left.size(); ++i) {
    float v = amp * static_cast<float>(std::sin(2.0 * ART_PI * hz * static_cast<double>(i) / SAMPLE_RATE));
    s.left[i] = s.right[i] = v;
  }
  return s;
}

void append(Stereo& to, const Stereo& more) {
  to.left.insert(to.left.end(), more.left.begin(), more.left.end());
  to.right.insert(to.right.end(), more.right.begin(), more.right.end());
}

// A 997 Hz tone reads as its level in dBFS when it is in both channels (the K-weighting
// is calibrated to 0 dB there); gating leaves out silence and passages far below the rest.
// Where a tone stops, the three 400 ms blocks that overlap its end still count, filled to
// 75, 50 and 25 %: after 6 s of tone (57 whole blocks) that lowers the reading to
// 10 log10(58.5 / 60) = -0.11 dB.
TEST(MasteringTest, LoudnessMeterReadsReferenceTonesAndGates) {
  struct Case {
    const char* what;
    Stereo signal;
    double lufs;
  };
  Stereo with_silence = sine(997.0, 0.1f, 6.0);
  append(with_silence, make_stereo(6 * SAMPLE_RATE));
  Stereo with_quiet_part = sine(997.0, 0.1f, 6.0);
  append(with_quiet_part, sine(997.0, 0.001f, 6.0));  // 40 dB down: below the relative gate
  Stereo left_only = sine(997.0, 1.0f, 5.0);
  std::fill(left_only.right.begin(), left_only.right.end(), 0.0f);
  Case cases[] = {
      {"-20 dBFS tone", sine(997.0, 0.1f, 5.0), -20.0},
      {"-6 dBFS tone", sine(997.0, 0.5f, 5.0), -6.02},
      {"full-scale tone in one channel", std::move(left_only), -3.01},
      {"tone then silence", std::move(with_silence), -20.11},
      {"tone then a far quieter tone", std::move(with_quiet_part), -20.11},
  };
  for (const Case& c : cases) EXPECT_NEAR(integrated_loudness(c.signal), c.lufs, 0.02) << c.what;
  EXPECT_LE(integrated_loudness(make_stereo(5 * SAMPLE_RATE)), -70.0);
}

TEST(MasteringTest, LimiterHoldsTheCeilingAndLeavesQuietPassagesAlone) {
  // A quiet tone with loud clicks on top: the clicks are pulled under the ceiling, the
  // tone away from them keeps its level.
  Stereo s = sine(220.0, 0.2f, 3.0);
  for (std::size_t at : {std::size_t{1000}, std::size_t{30000}, std::size_t{60000}}) {
    s.left[at] = 1.8f;
    s.right[at + 3] = -2.5f;
  }
  Stereo before = s;
  const float ceiling = db_gain(-2.5f);
  limit_peaks(s, ceiling, 0.004, 0.08);
  EXPECT_LE(sample_peak(s), ceiling);
  // Well before the first click nothing is touched; a second after the last one the gain
  // has recovered.
  for (std::size_t i = 0; i < 600; ++i) ASSERT_EQ(s.left[i], before.left[i]) << i;
  for (std::size_t i = 60000 + SAMPLE_RATE; i < s.left.size(); ++i)
    ASSERT_NEAR(s.left[i], before.left[i], 1e-4) << i;
}

TEST(MasteringTest, MasteringReachesTheTargetUnderTheCeiling) {
  // A loud, peaky signal: a tone with a strong, short burst every half second.
  Stereo s = sine(110.0, 0.3f, 8.0);
  for (std::size_t i = 0; i < s.left.size(); ++i)
    if (i % (SAMPLE_RATE / 2) < 400) s.left[i] = s.right[i] = s.left[i] * 3.0f;
  double reached = master_to_loudness(s, -14.0, -2.5f);
  EXPECT_NEAR(reached, -14.0, 0.1);
  EXPECT_NEAR(integrated_loudness(s), -14.0, 0.1);
  EXPECT_LE(sample_peak(s), db_gain(-2.5f));

  // A render shorter than one loudness block cannot be measured; it still must not clip.
  Stereo short_burst = sine(110.0, 2.0f, 0.3);
  master_to_loudness(short_burst, -14.0, -2.5f);
  EXPECT_LE(sample_peak(short_burst), db_gain(-2.5f));
}

}  // namespace
}  // namespace kiln::art
