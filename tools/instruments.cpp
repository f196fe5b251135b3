// The artwork's instruments (see instruments.h).
#include "instruments.h"

#include <algorithm>
#include <cmath>

namespace kiln::art {

// Notes are synthesised sample by sample and added into the buses of a Mix, which must be created
// here first. Each play function sets up its own oscillators, noise and filters, then passes a
// voice to the shared render loop, which handles timing, pan, gain and the sends. Since notes only
// add to the buses, they may be played in any order. The kick also lowers the ducking gain, which
// starts at 1 and is only recorded here, not applied to the music.
Mix make_mix(double from, double seconds) {
  Mix m;
  m.from = from;
  m.frames = static_cast<std::int64_t>(std::llround(seconds * SAMPLE_RATE));
  m.drums = make_stereo(m.frames);
  m.music = make_stereo(m.frames);
  m.reverb_send.assign(static_cast<std::size_t>(m.frames), 0.0f);
  m.delay_send.assign(static_cast<std::size_t>(m.frames), 0.0f);
  m.duck.assign(static_cast<std::size_t>(m.frames), 1.0f);
  return m;
}

namespace {

struct Frame {
  float l, r;
};

// Every note gets noise of its own, seeded from its start time, so that two hits of the
// same drum differ a little as real ones do, and the same on every run.
std::uint32_t seed_at(double t, std::uint32_t salt) {
  // Start times are rounded to a millisecond, and the salt separates instruments, or the two sides
  // of one. The time is that of the piece, not of the window, so a note gets the same noise
  // whichever window is rendered. For example, t = 1.5 with salt 11 gives 1500 * 7919 + 11.
  return static_cast<std::uint32_t>(std::llround(t * 1000.0)) * 7919u + salt;
}

// Runs voice once per sample from the note's start for length seconds and adds what
// falls inside the mix's window to the route's bus and sends. voice(s) gets the seconds
// since the note's start and must be called in order, since it carries the note's state.
template <class Voice>
void render(Mix& m, const Route& r, double t0, double length, Voice&& voice) {
  // Negative when the note starts before the window.
  std::int64_t first = std::llround((t0 - m.from) * SAMPLE_RATE);
  std::int64_t count = static_cast<std::int64_t>(length * SAMPLE_RATE);
  // A note wholly outside the window is dropped before its voice is ever run.
  if (first + count <= 0 || first >= m.frames) return;
  // Equal-power pan, scaled so that the centre keeps unit gain on both sides.
  double angle = (static_cast<double>(r.pan) + 1.0) * ART_PI / 4.0;
  // At the centre the angle is a quarter of pi, and cosine times root two is 1. Panned hard to one
  // side, that side gets 1.41 and the other 0.
  float gl = static_cast<float>(std::cos(angle) * std::sqrt(2.0)) * r.gain;
  float gr = static_cast<float>(std::sin(angle) * std::sqrt(2.0)) * r.gain;
  Stereo& bus = r.drums ? m.drums : m.music;
  for (std::int64_t k = 0; k < count; ++k) {
    std::int64_t i = first + k;
    if (i >= m.frames) break;
    // The voice runs even for samples before the window, so that its phases, noise and filters
    // arrive at the window's first sample in the right state. Moving the check below above this
    // call would change how such notes sound.
    Frame f = voice(static_cast<double>(k) / SAMPLE_RATE);
    if (i < 0) continue;
    std::size_t at = static_cast<std::size_t>(i);
    float l = f.l * gl, rr = f.r * gr;
    bus.left[at] += l;
    bus.right[at] += rr;
    // The sends are taken after gain and pan, so they follow the note's velocity.
    float mono = 0.5f * (l + rr);
    m.reverb_send[at] += mono * r.reverb;
    m.delay_send[at] += mono * r.delay;
  }
}

Frame mono(float v) { return Frame{v, v}; }

// The six square waves of a metallic cymbal tone, at inharmonic ratios.
constexpr double METAL_HZ[6] = {296.0, 438.5, 535.7, 752.3, 781.6, 1160.0};

// The phases of one cymbal note. They carry over from sample to sample, so each note needs its
// own.
struct Metal {
  Osc osc[6];
};

// Advances all six oscillators by one sample, so it must be called exactly once per sample. scale
// moves every partial together and keeps their ratios: 1.9 puts them between about 562 and 2204
// Hz.
float metal_next(Metal& mt, double scale) {
  float sum = 0.0f;
  for (int i = 0; i < 6; ++i) sum += osc_pulse(mt.osc[i], METAL_HZ[i] * scale, 0.5);
  return sum * (1.0f / 6.0f);
}

}  // namespace

// A sine whose pitch drops fast makes the body, and filtered noise makes the click. Both then go
// through a low-pass set by tone.
void play_kick(Mix& m, double t, float vel, float tone, float duck_depth) {
  Osc body{0.0};
  Noise click = make_noise(seed_at(t, 11));
  Svf click_filter{}, body_filter{};
  // Squaring tone gives finer control at the dark end: 0 gives 180 Hz, 0.5 gives 2430 Hz and 1
  // gives 9180 Hz.
  float cutoff = 180.0f + 9000.0f * tone * tone;
  render(m, Route{true, 0.9f * vel, 0.0f, 0.0f, 0.0f}, t, 0.6, [&](double s) {
    // The pitch starts at 468 Hz. The 300 Hz part is gone within a few milliseconds, the 120 Hz
    // part falls more slowly, and the note settles at 48 Hz.
    double hz = 48.0 + 120.0 * std::exp(-s / 0.028) + 300.0 * std::exp(-s / 0.003);
    float amp = static_cast<float>(std::exp(-s / 0.22)) * std::min(1.0f, static_cast<float>(s / 0.0015));
    float b = soft_clip(1.5f * osc_sine(body, hz) * amp);
    float c = svf_process(click_filter, noise_next(click), 3500.0f, 0.7f).band *
              decay_env(s, 0.012) * 0.5f;
    // The click is scaled by tone as well, so at tone 0 only the muffled body is left.
    float v = svf_process(body_filter, b + c * tone, cutoff, 0.6f).low;
    return mono(v);
  });
  // The kick ducks the tonal parts: they dip at each kick and swell back, which makes the
  // pulse felt even where the kick itself is soft.
  std::int64_t first = std::llround((t - m.from) * SAMPLE_RATE);
  std::int64_t count = static_cast<std::int64_t>(0.45 * SAMPLE_RATE);
  for (std::int64_t k = 0; k < count; ++k) {
    std::int64_t i = first + k;
    if (i < 0) continue;
    if (i >= m.frames) break;
    double s = static_cast<double>(k) / SAMPLE_RATE;
    // The dip takes 4 ms to reach full depth, so the gain does not jump, then recovers with a 90
    // ms time constant. With duck_depth 0.6 the gain falls to 0.4, and by the loop's end at 0.45 s
    // it is back within half a percent of 1. Velocity plays no part, so a soft kick can still duck
    // deeply.
    double env = s < 0.004 ? s / 0.004 : std::exp(-(s - 0.004) / 0.09);
    float g = 1.0f - duck_depth * static_cast<float>(env);
    float& d = m.duck[static_cast<std::size_t>(i)];
    // Where the dips of two kicks overlap, the deeper one wins; they do not multiply.
    d = std::min(d, g);
  }
}

void play_snare(Mix& m, double t, float vel) {
  Osc a{0.0}, b{0.25};
  Noise n = make_noise(seed_at(t, 23));
  Svf hp{}, bp{};
  render(m, Route{true, 0.55f * vel, 0.05f, 0.12f, 0.0f}, t, 0.45, [&](double s) {
    // Both tones start at one and a half times their pitch, 277.5 Hz for the lower one, and drop
    // within a few hundredths of a second.
    double drop = 1.0 + 0.5 * std::exp(-s / 0.01);
    float tone = (osc_sine(a, 185.0 * drop) + 0.6f * osc_sine(b, 330.0 * drop)) *
                 decay_env(s, 0.18);
    // One noise sample feeds both filters, so the high and middle parts come from the same burst.
    float x = noise_next(n);
    float noise = svf_process(hp, x, 1800.0f, 0.7f).high * 0.7f +
                  svf_process(bp, x, 5000.0f, 0.9f).band * 0.5f;
    // The noise has a longer decay than the tone, 0.32 against 0.18, so the rattle outlasts the
    // drum.
    noise *= decay_env(s, 0.32);
    return mono(0.5f * tone + noise);
  });
}

void play_clap(Mix& m, double t, float vel) {
  Noise n = make_noise(seed_at(t, 37));
  Svf bp{}, hp{};
  render(m, Route{true, 0.8f * vel, -0.05f, 0.18f, 0.0f}, t, 0.5, [&](double s) {
    // Three quick bursts, as of several hands, then the room's tail.
    float env = 0.0f;
    for (int k = 0; k < 3; ++k) {
      double u = s - 0.0105 * k;
      // The bursts start at 0, 10.5 and 21 ms, and each has faded to about 0.05 when the next
      // begins. The check on u matters because the exponential would exceed 1 before a burst's
      // onset.
      if (u >= 0.0) env += static_cast<float>(std::exp(-u / 0.0035));
    }
    double u = s - 0.0315;
    if (u >= 0.0) env += 0.8f * static_cast<float>(std::exp(-u / 0.085));
    float x = noise_next(n);
    float v = svf_process(bp, x, 1250.0f, 1.4f).band * 1.6f + svf_process(hp, x, 4000.0f, 0.7f).high * 0.25f;
    return mono(v * env);
  });
}

void play_hat(Mix& m, double t, float vel, bool open, float pan) {
  Noise n = make_noise(seed_at(t, open ? 41u : 43u));
  Metal mt{};
  Svf hp{}, bp{};
  // Open and closed hats differ in decay, reverb send and noise seed. Each hit is rendered on its
  // own, so a closed hat does not cut off an open one still ringing.
  double decay = open ? 0.55 : 0.09;
  render(m, Route{true, 0.32f * vel, pan, open ? 0.08f : 0.03f, 0.0f}, t, decay + 0.02,
         [&](double s) {
           float x = 0.6f * noise_next(n) + 0.5f * metal_next(mt, 1.0);
           float v = svf_process(hp, x, 7200.0f, 0.7f).high;
           v += 0.6f * svf_process(bp, x, 10500.0f, 1.2f).band;
           float attack = std::min(1.0f, static_cast<float>(s / 0.0008));
           return mono(v * decay_env(s, decay) * attack);
         });
}

void play_ride(Mix& m, double t, float vel) {
  Noise n = make_noise(seed_at(t, 47));
  Metal mt{};
  Svf bp{}, hp{};
  render(m, Route{true, 0.22f * vel, 0.35f, 0.1f, 0.0f}, t, 1.2, [&](double s) {
    float x = 0.8f * metal_next(mt, 1.37) + 0.35f * noise_next(n);
    float v = svf_process(bp, x, 6200.0f, 2.0f).band + 0.4f * svf_process(hp, x, 9000.0f, 0.7f).high;
    // Two decays add up to 1 at the strike: most of the level is a short ping, and the remaining
    // 0.3 is the long wash.
    return mono(v * (0.3f * decay_env(s, 1.2) + 0.7f * decay_env(s, 0.12)));
  });
}

void play_shaker(Mix& m, double t, float vel, float pan) {
  Noise n = make_noise(seed_at(t, 53));
  Svf bp{};
  render(m, Route{true, 0.4f * vel, pan, 0.02f, 0.0f}, t, 0.09, [&](double s) {
    // The 6 ms attack is much slower than the hat's 0.8 ms, which makes a soft swish instead of a
    // tick.
    float env = std::min(1.0f, static_cast<float>(s / 0.006)) * decay_env(s, 0.07);
    return mono(svf_process(bp, noise_next(n), 8500.0f, 1.1f).band * env);
  });
}

void play_crash(Mix& m, double t, float vel) {
  Noise nl = make_noise(seed_at(t, 59)), nr = make_noise(seed_at(t, 61));
  Metal mt{};
  Svf hl{}, hr{};
  render(m, Route{true, 0.38f * vel, 0.0f, 0.2f, 0.0f}, t, 3.2, [&](double s) {
    // The metal tone is computed once and shared by both sides, while each side has its own noise.
    // That gives width around a centred tone.
    float metal = 0.5f * metal_next(mt, 1.9);
    float env = decay_env(s, 3.0) * std::min(1.0f, static_cast<float>(s / 0.002));
    float l = svf_process(hl, noise_next(nl) + metal, 3800.0f, 0.7f).high;
    float r = svf_process(hr, noise_next(nr) + metal, 3800.0f, 0.7f).high;
    return Frame{l * env, r * env};
  });
}

void play_reverse_cymbal(Mix& m, double t, double length, float vel) {
  Noise nl = make_noise(seed_at(t, 67)), nr = make_noise(seed_at(t, 71));
  Svf hl{}, hr{};
  render(m, Route{true, 0.3f * vel, 0.0f, 0.15f, 0.0f}, t, length, [&](double s) {
    double u = s / length;
    // The cube keeps the sound low for most of its length, with 0.125 at the halfway point, and it
    // peaks just as the note stops.
    float env = static_cast<float>(u * u * u);
    float l = svf_process(hl, noise_next(nl), 5000.0f, 0.7f).high;
    float r = svf_process(hr, noise_next(nr), 5000.0f, 0.7f).high;
    return Frame{l * env, r * env};
  });
}

void play_riser(Mix& m, double t, double length, float vel) {
  Noise nl = make_noise(seed_at(t, 73)), nr = make_noise(seed_at(t, 79));
  Svf bl{}, br{};
  Osc tone{0.0};
  render(m, Route{true, 0.5f * vel, 0.0f, 0.25f, 0.0f}, t, length, [&](double s) {
    double u = s / length;
    // Exponential sweeps rise evenly to the ear. The filter climbs from 300 to 12000 Hz, passing
    // about 1900 Hz halfway, and the sine below climbs three octaves from 200 to 1600 Hz.
    float cutoff = static_cast<float>(300.0 * std::pow(40.0, u));
    float env = static_cast<float>(u * u);
    float sweep = 0.15f * osc_sine(tone, 200.0 * std::pow(8.0, u));
    float l = svf_process(bl, noise_next(nl), cutoff, 2.5f).band;
    float r = svf_process(br, noise_next(nr), cutoff, 2.5f).band;
    return Frame{(l + sweep) * env, (r + sweep) * env};
  });
}

void play_impact(Mix& m, double t, float vel) {
  Osc boom{0.0};
  Noise n = make_noise(seed_at(t, 83));
  Svf lp{};
  render(m, Route{true, 0.9f * vel, 0.0f, 0.3f, 0.0f}, t, 3.0, [&](double s) {
    // The boom falls from 87 Hz to 32 Hz.
    double hz = 32.0 + 55.0 * std::exp(-s / 0.25);
    float b = osc_sine(boom, hz) * decay_env(s, 2.6) * std::min(1.0f, static_cast<float>(s / 0.003));
    float x = svf_process(lp, noise_next(n), 900.0f, 0.7f).low * decay_env(s, 0.6);
    return mono(0.8f * b + 0.6f * x);
  });
}

void play_air(Mix& m, double t, double length, float vel) {
  Noise nl = make_noise(seed_at(t, 89)), nr = make_noise(seed_at(t, 97));
  Svf hl{}, hr{}, bl{}, br{};
  render(m, Route{true, 0.16f * vel, 0.0f, 0.05f, 0.0f}, t, length, [&](double s) {
    // Swells toward each show beat and falls away after it.
    double phase = s - std::floor(s);
    float swell = static_cast<float>(0.35 + 0.65 * phase * phase);
    // Fades in over the first two seconds and out over the last one.
    float fade = std::min(1.0f, static_cast<float>(s / 2.0)) *
                 std::min(1.0f, static_cast<float>((length - s) / 1.0));
    // The band drifts slowly between 4000 and 12000 Hz, one cycle taking about 16 seconds.
    float cutoff = static_cast<float>(8000.0 + 4000.0 * std::sin(s * 0.4));
    float l = svf_process(hl, noise_next(nl), 7000.0f, 0.7f).high +
              svf_process(bl, noise_next(nl), cutoff, 3.0f).band;
    float r = svf_process(hr, noise_next(nr), 7000.0f, 0.7f).high +
              svf_process(br, noise_next(nr), cutoff, 3.0f).band;
    float g = swell * fade;
    return Frame{l * g, r * g};
  });
}

void play_bass(Mix& m, double t, double length, int note, float vel, float cutoff) {
  Osc saw{0.0}, sq{0.5}, sub{0.0};
  Svf lp{};
  double hz = note_hz(note);
  // The extra 0.06 s leaves room for the release after the held time.
  render(m, Route{false, 0.5f * vel, 0.0f, 0.0f, 0.0f}, t, length + 0.06, [&](double s) {
    float env = adsr_env(s, length, 0.003, 0.12, 0.7f, 0.03);
    // Each note opens at 1.95 times cutoff and closes quickly towards 0.35 times, which gives the
    // bass its bite.
    float fc = cutoff * (0.35f + 1.6f * static_cast<float>(std::exp(-s / 0.06)));
    // The slight detune makes the two waves drift against each other: at 100 Hz they beat 0.3
    // times a second.
    float x = 0.6f * osc_saw(saw, hz) + 0.4f * osc_pulse(sq, hz * 1.003, 0.5);
    float v = svf_process(lp, x, fc, 1.1f).low;
    // The sub sine is added after the filter and the clipping, so the fundamental stays steady
    // whatever the cutoff does.
    v = soft_clip(1.3f * v) + 0.7f * osc_sine(sub, hz);
    return mono(v * env);
  });
}

void play_sub(Mix& m, double t, double length, int note, float vel) {
  Osc o{0.0};
  double hz = note_hz(note);
  render(m, Route{false, 0.5f * vel, 0.0f, 0.0f, 0.0f}, t, length + 1.5, [&](double s) {
    return mono(osc_sine(o, hz) * adsr_env(s, length, 1.5, 1.0, 1.0f, 1.2));
  });
}

void play_pad(Mix& m, double t, double length, const std::vector<int>& notes, float vel,
              float cutoff_from, float cutoff_to, double attack, double release) {
  // Five detuned saws per note, spread across the sides, through one low-pass per side.
  static constexpr double DETUNE_CENTS[5] = {-13.0, -6.0, 0.0, 6.5, 12.5};
  // The left share of each voice; the right side gets the remainder, so 1 is hard left, 0 hard
  // right and 0.6 near the centre.
  static constexpr float SIDE[5] = {1.0f, 0.2f, 0.6f, 0.8f, 0.0f};
  // Each chord note is rendered in a pass of its own with its own filters. Levels are not divided
  // by the number of notes, so larger chords come out louder, and an empty chord adds nothing.
  for (std::size_t n = 0; n < notes.size(); ++n) {
    Osc osc[5];
    double hz[5];
    for (int v = 0; v < 5; ++v) {
      // Start phases spread so that the voices do not begin in step.
      osc[v].phase = std::fmod(0.137 * (v + 1) + 0.29 * static_cast<double>(n), 1.0);
      // Converts cents to a frequency ratio: +12.5 cents turns 440 Hz into about 443.2 Hz.
      hz[v] = note_hz(notes[n]) * std::pow(2.0, DETUNE_CENTS[v] / 1200.0);
    }
    Svf fl{}, fr{};
    render(m, Route{false, 0.11f * vel, 0.0f, 0.35f, 0.0f}, t, length + release,
           [&](double s) {
             float env = adsr_env(s, length, attack, 1.0, 1.0f, release);
             float l = 0.0f, r = 0.0f;
             for (int v = 0; v < 5; ++v) {
               float x = osc_saw(osc[v], hz[v]);
               l += x * SIDE[v];
               r += x * (1.0f - SIDE[v]);
             }
             double u = std::min(1.0, s / length);
             // The glide is geometric, so both cutoffs must be above zero: from 400 to 1600 Hz it
             // passes 800 halfway. u stops at 1, which holds the final cutoff through the release.
             float fc = static_cast<float>(cutoff_from * std::pow(cutoff_to / cutoff_from, u));
             l = svf_process(fl, l, fc, 0.8f).low;
             r = svf_process(fr, r, fc, 0.8f).low;
             return Frame{l * env, r * env};
           });
  }
}

void play_pluck(Mix& m, double t, int note, float vel, float cutoff, float pan) {
  Osc a{0.0}, b{0.3};
  Svf lp{};
  double hz = note_hz(note);
  render(m, Route{false, 0.22f * vel, pan, 0.15f, 0.3f}, t, 0.45, [&](double s) {
    // The filter starts at 1.15 times cutoff and closes towards 0.15 times; this fast closing
    // makes the pluck.
    float fc = cutoff * (0.15f + static_cast<float>(std::exp(-s / 0.07)));
    float x = 0.55f * osc_saw(a, hz) + 0.45f * osc_pulse(b, hz * 1.004, 0.3);
    float env = decay_env(s, 0.42) * std::min(1.0f, static_cast<float>(s / 0.002));
    return mono(svf_process(lp, x, fc, 1.3f).low * env);
  });
}

void play_lead(Mix& m, double t, double length, int note, float vel, float cutoff) {
  Osc o[3] = {{0.0}, {0.33}, {0.67}};
  Osc sq{0.1};
  Osc vib{0.0};
  Svf fl{}, fr{};
  double hz = note_hz(note);
  render(m, Route{false, 0.16f * vel, 0.0f, 0.25f, 0.35f}, t, length + 0.3, [&](double s) {
    // Vibrato grows in after the note has settled.
    double depth = std::min(1.0, std::max(0.0, (s - 0.25) / 0.4)) * 0.12;
    // Dividing by 12 turns semitones into octaves. The same bend multiplies every oscillator
    // below, so they stay in tune with each other throughout the vibrato.
    double bend = std::pow(2.0, depth * osc_sine(vib, 5.3) / 12.0);
    float env = adsr_env(s, length, 0.012, 0.3, 0.75f, 0.18);
    float c = osc_saw(o[1], hz * bend);
    // The left saw is about 8 cents flat and the right one about 8 cents sharp, while the centre
    // saw is shared, so the lead sounds wide yet keeps a firm pitch.
    float l = osc_saw(o[0], hz * bend * 0.9952) + 0.6f * c;
    float r = osc_saw(o[2], hz * bend * 1.0049) + 0.6f * c;
    // This square runs an octave below the note and is added equally to both sides.
    float square = 0.5f * osc_pulse(sq, hz * bend * 0.5, 0.5);
    float fc = cutoff * (0.7f + 0.5f * static_cast<float>(std::exp(-s / 0.2)));
    l = svf_process(fl, l + square, fc, 0.9f).low;
    r = svf_process(fr, r + square, fc, 0.9f).low;
    return Frame{l * env, r * env};
  });
}

void play_bell(Mix& m, double t, int note, float vel, float pan) {
  Osc car{0.0}, mod{0.0};
  double hz = note_hz(note);
  render(m, Route{false, 0.2f * vel, pan, 0.45f, 0.35f}, t, 3.0, [&](double s) {
    // The modulation is strongest at the strike and fades sooner than the note, so a bright attack
    // mellows into a nearly pure sine.
    double index = 2.2 * std::exp(-s / 0.35);
    // Frequency modulation whose deviation stays below the carrier, so the carrier's
    // phase always runs forward.
    double fm = index * osc_sine(mod, hz * 3.5);
    // At its strongest the modulation shifts the frequency by 0.4 * 2.2 = 0.88 of the carrier,
    // leaving at least 0.12 of it. Raising either number so that the product passes 1 would run
    // the phase backwards.
    float v = osc_sine(car, hz * (1.0 + 0.4 * fm));
    return mono(v * decay_env(s, 2.8) * std::min(1.0f, static_cast<float>(s / 0.001)));
  });
}

void play_chip(Mix& m, double t, int note, float vel, float pan) {
  Osc o{0.0};
  Svf lp{};
  double hz = note_hz(note);
  render(m, Route{false, 0.1f * vel, pan, 0.1f, 0.35f}, t, 0.2, [&](double s) {
    float x = osc_pulse(o, hz, 0.25);
    float v = svf_process(lp, x, 9000.0f, 0.7f).low;
    // The 1 ms ramp avoids a click, since the pulse starts at once at full level.
    return mono(v * decay_env(s, 0.18) * std::min(1.0f, static_cast<float>(s / 0.001)));
  });
}

}  // namespace kiln::art
