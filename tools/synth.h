// The artwork synthesizer's building blocks: oscillators, envelopes, filters, noise,
// delay and reverb, as plain records with free functions that process one sample.
//
// Everything runs at 44.1 kHz in single precision, except the oscillator phases, which are
// kept in double so that long notes keep their pitch. Nothing here is random: the noise
// source is a fixed xorshift sequence from the seed it is given, so a render gives the
// same samples on every run. Saw and square waves are band-limited with polyBLEP
// corrections, which keeps their aliasing well below hearing for notes under 2 kHz.
#pragma once

#include <cstdint>
#include <vector>

namespace kiln::art {

constexpr int SAMPLE_RATE = 44100;
constexpr double ART_PI = 3.14159265358979323846;

// MIDI note number to frequency in Hz (A4 = 69 = 440 Hz).
double note_hz(double note);
// Decibels to a linear gain.
float db_gain(float db);

// A stereo signal of a fixed length, the two channels side by side.
struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
};
Stereo make_stereo(std::int64_t frames);

// White noise from a 32-bit xorshift state; never 0.
struct Noise {
  std::uint32_t state;
};
Noise make_noise(std::uint32_t seed);
// The next value, evenly spread over [-1, 1).
float noise_next(Noise& n);

// A phase accumulator in cycles, 0 <= phase < 1.
struct Osc {
  double phase;
};
// Advances the phase by one sample of freq Hz and returns the band-limited saw, -1..1.
float osc_saw(Osc& o, double freq);
// Band-limited square with the given duty cycle (0..1), -1..1.
float osc_pulse(Osc& o, double freq, double duty);
float osc_sine(Osc& o, double freq);
// Naive triangle; its harmonics fall as 1/n^2, soft enough not to need correcting.
float osc_triangle(Osc& o, double freq);

// Topology-preserving state-variable filter, stable up to the Nyquist frequency.
struct Svf {
  float ic1eq, ic2eq;
};
struct SvfOut {
  float low, band, high;
};
// One sample through the filter at cutoff Hz and resonance q (0.5 is flat, higher rings).
SvfOut svf_process(Svf& f, float x, float cutoff, float q);

// One-pole low-pass, used for smoothing and damping.
struct OnePole {
  float z;
};
float one_pole_lowpass(OnePole& p, float x, float cutoff);

// Exponential decay from 1 with the time to fall by 60 dB, at seconds after the start.
float decay_env(double seconds, double decay60);
// Attack-decay-sustain-release envelope for a note held for hold seconds.
float adsr_env(double seconds, double hold, double attack, double decay, float sustain,
               double release);

// Stereo ping-pong delay with a damped feedback path.
struct PingPong {
  std::vector<float> buf_l, buf_r;
  int length;
  int pos;
  float feedback;
  OnePole damp_l, damp_r;
  float damp_hz;
};
PingPong make_ping_pong(double seconds, float feedback, float damp_hz);
// Feeds a mono input and adds the echoes to out_l and out_r.
void ping_pong_process(PingPong& d, float in, float& out_l, float& out_r);

// Schroeder-Moorer reverb: eight damped combs and four allpasses per channel, the right
// channel's delays spread a little longer than the left's for width.
struct Reverb {
  std::vector<float> comb_buf[2][8];
  int comb_pos[2][8];
  float comb_store[2][8];
  std::vector<float> ap_buf[2][4];
  int ap_pos[2][4];
  float room;
  float damp;
};
Reverb make_reverb(float room, float damp);
// One mono sample in, the wet stereo pair out.
void reverb_process(Reverb& r, float in, float& out_l, float& out_r);

// Soft saturation that keeps small signals as they are and rounds peaks toward +-1.
float soft_clip(float x);

}  // namespace kiln::art
