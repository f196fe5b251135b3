// The artwork's mastering (see mastering.h).
#include "mastering.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace kiln::art {

namespace {

// A direct-form-I biquad over doubles, enough headroom for the meter's sums.
struct Biquad {
  double b0, b1, b2, a1, a2;
  double x1, x2, y1, y2;
};

double biquad_step(Biquad& q, double x) {
  double y = q.b0 * x + q.b1 * q.x1 + q.b2 * q.x2 - q.a1 * q.y1 - q.a2 * q.y2;
  q.x2 = q.x1;
  q.x1 = x;
  q.y2 = q.y1;
  q.y1 = y;
  return y;
}

// The two K-weighting stages (a high shelf of about +4 dB above 1.7 kHz, then a high-pass
// near 38 Hz), derived for 44.1 kHz from their analogue prototypes.
Biquad k_shelf() {
  const double f0 = 1681.974450955533, gain_db = 3.999843853973347, q = 0.7071752369554196;
  double k = std::tan(ART_PI * f0 / SAMPLE_RATE);
  double vh = std::pow(10.0, gain_db / 20.0);
  double vb = std::pow(vh, 0.4996667741545416);
  double a0 = 1.0 + k / q + k * k;
  return Biquad{(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
                (vh - vb * k / q + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                (1.0 - k / q + k * k) / a0, 0, 0, 0, 0};
}

Biquad k_highpass() {
  const double f0 = 38.13547087602444, q = 0.5003270373238773;
  double k = std::tan(ART_PI * f0 / SAMPLE_RATE);
  double a0 = 1.0 + k / q + k * k;
  return Biquad{1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0,
                0, 0, 0, 0};
}

double block_loudness(double mean_square) { return -0.691 + 10.0 * std::log10(mean_square); }

}  // namespace

double integrated_loudness(const Stereo& s) {
  const std::size_t n = s.left.size();
  const std::size_t step = SAMPLE_RATE / 10;  // 100 ms, a quarter of a block
  // Sums of the weighted squares per 100 ms step, both channels together.
  std::vector<double> step_sums;
  Biquad shelf[2] = {k_shelf(), k_shelf()};
  Biquad high[2] = {k_highpass(), k_highpass()};
  double acc = 0.0;
  std::size_t in_step = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double l = biquad_step(high[0], biquad_step(shelf[0], s.left[i]));
    double r = biquad_step(high[1], biquad_step(shelf[1], s.right[i]));
    acc += l * l + r * r;
    if (++in_step == step) {
      step_sums.push_back(acc);
      acc = 0.0;
      in_step = 0;
    }
  }
  std::vector<double> blocks;  // mean squares of the 400 ms blocks
  for (std::size_t b = 0; b + 4 <= step_sums.size(); ++b) {
    double sum = step_sums[b] + step_sums[b + 1] + step_sums[b + 2] + step_sums[b + 3];
    blocks.push_back(sum / static_cast<double>(4 * step));
  }
  auto gated_mean = [&](double gate) {
    double sum = 0.0;
    std::size_t count = 0;
    for (double ms : blocks) {
      if (ms > 0.0 && block_loudness(ms) > gate) {
        sum += ms;
        ++count;
      }
    }
    return count ? sum / static_cast<double>(count) : 0.0;
  };
  double ungated = gated_mean(-70.0);
  if (ungated <= 0.0) return -70.0;
  double gated = gated_mean(block_loudness(ungated) - 10.0);
  return gated > 0.0 ? block_loudness(gated) : -70.0;
}

float sample_peak(const Stereo& s) {
  float peak = 0.0f;
  for (std::size_t i = 0; i < s.left.size(); ++i)
    peak = std::max(peak, std::max(std::fabs(s.left[i]), std::fabs(s.right[i])));
  return peak;
}

void limit_peaks(Stereo& s, float ceiling, double lookahead_s, double release_s) {
  const std::size_t n = s.left.size();
  const std::size_t look = std::max<std::size_t>(
      1, static_cast<std::size_t>(lookahead_s * SAMPLE_RATE));
  // The gain each sample needs on its own, aimed a hair under the ceiling so that the
  // rounding of sample times gain cannot land a sample just above it.
  const float aim = ceiling * 0.9999f;
  std::vector<float> need(n);
  for (std::size_t i = 0; i < n; ++i) {
    float peak = std::max(std::fabs(s.left[i]), std::fabs(s.right[i]));
    need[i] = peak > aim ? aim / peak : 1.0f;
  }
  // held[i]: the smallest need over [i, i + look), a sliding minimum.
  std::vector<float> held(n);
  std::deque<std::size_t> window;
  for (std::size_t i = n; i-- > 0;) {
    while (!window.empty() && need[window.back()] >= need[i]) window.pop_back();
    window.push_back(i);
    while (window.front() >= i + look) window.pop_front();
    held[i] = need[window.front()];
  }
  // Averaging held over the look samples that end at i stays at or below need[i], since
  // every held value in that stretch already covers sample i: the gain glides down in
  // time and still meets each peak. The release then only slows the way back up.
  const float release = 1.0f - std::exp(-1.0f / static_cast<float>(release_s * SAMPLE_RATE));
  double run = 0.0;
  float gain = 1.0f;
  for (std::size_t i = 0; i < n; ++i) {
    run += held[i];
    if (i >= look) run -= held[i - look];
    std::size_t count = std::min(i + 1, look);
    // The first samples average over fewer values; padding with 1 would let a peak in
    // the first look samples through, so the missing ones count as held[0].
    double avg = (run + static_cast<double>(look - count) * held[0]) / static_cast<double>(look);
    float target = std::min(static_cast<float>(avg), need[i]);
    gain = target < gain ? target : gain + (target - gain) * release;
    if (gain > target) gain = target;
    s.left[i] *= gain;
    s.right[i] *= gain;
  }
}

void remove_dc(Stereo& s) {
  // Second-order Butterworth high-pass at 20 Hz.
  const double f0 = 20.0, q = 0.7071067811865476;
  double k = std::tan(ART_PI * f0 / SAMPLE_RATE);
  double a0 = 1.0 + k / q + k * k;
  Biquad base{1.0 / a0, -2.0 / a0, 1.0 / a0, 2.0 * (k * k - 1.0) / a0,
              (1.0 - k / q + k * k) / a0, 0, 0, 0, 0};
  Biquad l = base, r = base;
  for (std::size_t i = 0; i < s.left.size(); ++i) {
    s.left[i] = static_cast<float>(biquad_step(l, s.left[i]));
    s.right[i] = static_cast<float>(biquad_step(r, s.right[i]));
  }
}

double master_to_loudness(Stereo& s, double target_lufs, float ceiling_db) {
  const float ceiling = db_gain(ceiling_db);
  double level = integrated_loudness(s);
  if (level <= -70.0) {
    // Too short or too quiet to measure (under one 400 ms block): the level stays as it
    // is, but the ceiling still holds.
    limit_peaks(s, ceiling, 0.004, 0.08);
    return level;
  }
  double gain_db = target_lufs - level;
  Stereo out;
  // Limiting takes a little loudness away; a few rounds settle the gain within 0.05 LU.
  for (int round = 0; round < 5; ++round) {
    float g = db_gain(static_cast<float>(gain_db));
    out.left.resize(s.left.size());
    out.right.resize(s.right.size());
    for (std::size_t i = 0; i < s.left.size(); ++i) {
      out.left[i] = s.left[i] * g;
      out.right[i] = s.right[i] * g;
    }
    limit_peaks(out, ceiling, 0.004, 0.08);
    level = integrated_loudness(out);
    if (std::fabs(level - target_lufs) < 0.05) break;
    gain_db += target_lufs - level;
  }
  s = std::move(out);
  return level;
}

}  // namespace kiln::art
