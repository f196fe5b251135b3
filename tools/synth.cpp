// The artwork synthesizer's building blocks (see synth.h).
#include "synth.h"

#include <cmath>

namespace kiln::art {

// Fractional notes are valid and land between semitones; twelve notes double the frequency, so 57
// gives 220 Hz.
double note_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

float db_gain(float db) { return std::pow(10.0f, db / 20.0f); }

Stereo make_stereo(std::int64_t frames) {
  Stereo s;
  s.left.assign(static_cast<std::size_t>(frames), 0.0f);
  s.right.assign(static_cast<std::size_t>(frames), 0.0f);
  return s;
}

Noise make_noise(std::uint32_t seed) {
  // Scramble the seed so that neighbouring seeds start far apart; 0 would stick at 0.
  std::uint32_t s = seed * 2654435761u + 0x9E3779B9u;
  return Noise{s ? s : 1u};
}

// The three shifts turn a non-zero state into another non-zero one, so the sequence cannot get
// stuck at 0. Reading the bits as signed centres the values on zero: 0x40000000 becomes 0.5 and
// 0x80000000 becomes -1.
float noise_next(Noise& n) {
  std::uint32_t x = n.state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  n.state = x;
  return static_cast<float>(static_cast<std::int32_t>(x)) * (1.0f / 2147483648.0f);
}

namespace {

// The polyBLEP residual that rounds a step at phase 0 over one sample on either side.
double poly_blep(double t, double dt) {
  // Just after the step the residual climbs from -1 at t = 0 to 0 at t = dt; halfway it is -0.25.
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  // Just before the step it climbs from 0 to 1, so the two sides differ by 2, the height of the
  // jump in the saw and the pulse.
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

void advance(Osc& o, double dt) {
  o.phase += dt;
  // Subtracting the floor keeps the fraction past the wrap, which holds the pitch exact even when
  // a step exceeds a whole cycle.
  if (o.phase >= 1.0) o.phase -= std::floor(o.phase);
}

}  // namespace

float osc_saw(Osc& o, double freq) {
  double dt = freq / SAMPLE_RATE;
  // The plain saw drops from 1 to -1 at the wrap; subtracting the residual makes both sides meet
  // at 0.
  double v = 2.0 * o.phase - 1.0 - poly_blep(o.phase, dt);
  advance(o, dt);
  return static_cast<float>(v);
}

float osc_pulse(Osc& o, double freq, double duty) {
  double dt = freq / SAMPLE_RATE;
  double v = o.phase < duty ? 1.0 : -1.0;
  v += poly_blep(o.phase, dt);
  // The falling edge sits at duty, so its residual needs the phase measured from there: duty 0.25
  // at phase 0.1 gives -0.15, wrapped to 0.85.
  double shifted = o.phase - duty;
  if (shifted < 0.0) shifted += 1.0;
  v -= poly_blep(shifted, dt);
  advance(o, dt);
  return static_cast<float>(v);
}

float osc_sine(Osc& o, double freq) {
  double v = std::sin(2.0 * ART_PI * o.phase);
  advance(o, freq / SAMPLE_RATE);
  return static_cast<float>(v);
}

float osc_triangle(Osc& o, double freq) {
  double v = o.phase < 0.5 ? 4.0 * o.phase - 1.0 : 3.0 - 4.0 * o.phase;
  advance(o, freq / SAMPLE_RATE);
  return static_cast<float>(v);
}

SvfOut svf_process(Svf& f, float x, float cutoff, float q) {
  // Keep the cutoff below Nyquist, where the tangent would blow up.
  float limit = 0.45f * SAMPLE_RATE;
  if (cutoff > limit) cutoff = limit;
  if (cutoff < 10.0f) cutoff = 10.0f;
  // The tangent pre-warps the cutoff so that the digital filter turns over at the requested
  // frequency. The next line divides by q, which must not be 0.
  float g = std::tan(static_cast<float>(ART_PI) * cutoff / SAMPLE_RATE);
  float k = 1.0f / q;
  float a1 = 1.0f / (1.0f + g * (g + k));
  float a2 = g * a1;
  float a3 = g * a2;
  float v3 = x - f.ic2eq;
  float v1 = a1 * f.ic1eq + a2 * v3;
  float v2 = f.ic2eq + a2 * f.ic1eq + a3 * v3;
  // The two integrator states change only after v1 and v2 are known, since both are computed from
  // the previous sample's states.
  f.ic1eq = 2.0f * v1 - f.ic1eq;
  f.ic2eq = 2.0f * v2 - f.ic2eq;
  return SvfOut{v2, v1, x - k * v1 - v2};
}

float one_pole_lowpass(OnePole& p, float x, float cutoff) {
  // For a positive cutoff this fraction lies between 0 and 1, so z approaches x without
  // overshooting; 1000 Hz gives about 0.13.
  float a = 1.0f - std::exp(-2.0f * static_cast<float>(ART_PI) * cutoff / SAMPLE_RATE);
  p.z += a * (x - p.z);
  return p.z;
}

float decay_env(double seconds, double decay60) {
  if (seconds < 0.0) return 0.0f;
  // -60 dB is a factor of 1000, ln(1000) = 6.9078.
  return static_cast<float>(std::exp(-6.907755 * seconds / decay60));
}

float adsr_env(double seconds, double hold, double attack, double decay, float sustain,
               double release) {
  if (seconds < 0.0) return 0.0f;
  // The decay nears sustain without quite reaching it: after decay seconds exp(-5), under 1% of
  // the gap, is left. An attack of 0 skips the division and starts at full level.
  auto level_at = [&](double s) -> double {
    if (s < attack) return s / attack;
    double d = s - attack;
    return sustain + (1.0 - sustain) * std::exp(-5.0 * d / decay);
  };
  if (seconds < hold) return static_cast<float>(level_at(seconds));
  // Release starts from the level actually reached, so a short note does not jump: with attack 0.1
  // and hold 0.05 it fades from 0.5.
  double from = level_at(hold);
  double r = seconds - hold;
  return static_cast<float>(from * std::exp(-6.907755 * r / release));
}

PingPong make_ping_pong(double seconds, float feedback, float damp_hz) {
  PingPong d{};
  // Rounded to the nearest sample; it must come out at least 1, because processing reads the
  // buffers at pos before wrapping it.
  d.length = static_cast<int>(seconds * SAMPLE_RATE + 0.5);
  d.buf_l.assign(static_cast<std::size_t>(d.length), 0.0f);
  d.buf_r.assign(static_cast<std::size_t>(d.length), 0.0f);
  d.pos = 0;
  d.feedback = feedback;
  d.damp_hz = damp_hz;
  return d;
}

void ping_pong_process(PingPong& d, float in, float& out_l, float& out_r) {
  // Reading before overwriting makes the delay exactly length samples. An impulse is heard left
  // after one length, right after two at feedback times its level before damping, then left again
  // after three.
  float l = d.buf_l[static_cast<std::size_t>(d.pos)];
  float r = d.buf_r[static_cast<std::size_t>(d.pos)];
  // The input enters the left line only; each line feeds the other, so the echoes
  // alternate between the sides.
  float to_l = in + one_pole_lowpass(d.damp_r, r, d.damp_hz) * d.feedback;
  float to_r = one_pole_lowpass(d.damp_l, l, d.damp_hz) * d.feedback;
  d.buf_l[static_cast<std::size_t>(d.pos)] = to_l;
  d.buf_r[static_cast<std::size_t>(d.pos)] = to_r;
  if (++d.pos >= d.length) d.pos = 0;
  out_l += l;
  out_r += r;
}

namespace {

// Comb and allpass lengths in samples at 44.1 kHz, mutually prime-ish so that the echo
// patterns do not line up into a metallic ring.
constexpr int COMB_LENGTHS[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int ALLPASS_LENGTHS[4] = {556, 441, 341, 225};
constexpr int STEREO_SPREAD = 23;

}  // namespace

Reverb make_reverb(float room, float damp) {
  Reverb r{};
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 8; ++i) {
      r.comb_buf[c][i].assign(static_cast<std::size_t>(COMB_LENGTHS[i] + c * STEREO_SPREAD),
                              0.0f);
      r.comb_pos[c][i] = 0;
      r.comb_store[c][i] = 0.0f;
    }
    for (int i = 0; i < 4; ++i) {
      r.ap_buf[c][i].assign(
          static_cast<std::size_t>(ALLPASS_LENGTHS[i] + c * STEREO_SPREAD), 0.0f);
      r.ap_pos[c][i] = 0;
    }
  }
  r.room = room;
  r.damp = damp;
  return r;
}

void reverb_process(Reverb& r, float in, float& out_l, float& out_r) {
  // The damping filter passes steady signals unchanged, so each comb builds up to 1 / (1 - room)
  // and room must stay below 1 for the tail to die. At room 0.84 the eight combs give 0.015 * 8 /
  // 0.16 = 0.75.
  float input = in * 0.015f;
  float out[2];
  for (int c = 0; c < 2; ++c) {
    float sum = 0.0f;
    for (int i = 0; i < 8; ++i) {
      std::vector<float>& buf = r.comb_buf[c][i];
      int& pos = r.comb_pos[c][i];
      float y = buf[static_cast<std::size_t>(pos)];
      // Low-passing inside the loop removes more treble on each pass, so high frequencies fade
      // sooner than low ones.
      r.comb_store[c][i] = y * (1.0f - r.damp) + r.comb_store[c][i] * r.damp;
      buf[static_cast<std::size_t>(pos)] = input + r.comb_store[c][i] * r.room;
      if (++pos >= static_cast<int>(buf.size())) pos = 0;
      sum += y;
    }
    for (int i = 0; i < 4; ++i) {
      std::vector<float>& buf = r.ap_buf[c][i];
      int& pos = r.ap_pos[c][i];
      float b = buf[static_cast<std::size_t>(pos)];
      // The delay stores the incoming sum, so this line must run before sum is replaced by the
      // stage's output.
      buf[static_cast<std::size_t>(pos)] = sum + b * 0.5f;
      sum = b - sum;
      if (++pos >= static_cast<int>(buf.size())) pos = 0;
    }
    out[c] = sum;
  }
  out_l += out[0];
  out_r += out[1];
}

float soft_clip(float x) {
  // Linear below 0.5; above it a tanh knee that reaches 1 only in the limit.
  float a = std::fabs(x);
  if (a <= 0.5f) return x;
  // The knee joins the linear part with the same value and slope, so there is no corner at 0.5; an
  // input of 1 gives about 0.88.
  float y = 0.5f + 0.5f * std::tanh((a - 0.5f) * 2.0f);
  return x < 0.0f ? -y : y;
}

}  // namespace kiln::art
