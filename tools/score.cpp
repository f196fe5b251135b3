// The show's music: arrangement, effects and mastering (see score.h).
#include "score.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "instruments.h"
#include "mastering.h"

namespace kiln::art {

namespace {

constexpr double STEP = 0.125;  // a sixteenth note at 120 beats per minute

// One chord: the bass root, the pad's voicing and four tones for the arpeggios.
struct Chord {
  int bass;
  std::vector<int> pad;
  std::vector<int> arp;
};

Chord transposed(const Chord& c, int by) {
  Chord t = c;
  t.bass += by;
  for (int& n : t.pad) n += by;
  for (int& n : t.arp) n += by;
  return t;
}

const Chord DM{38, {50, 62, 65, 69}, {62, 65, 69, 74}};
const Chord BB{34, {46, 62, 65, 70}, {58, 62, 65, 70}};
const Chord FM{41, {53, 60, 65, 69}, {60, 65, 69, 72}};
const Chord CM{36, {48, 60, 64, 67}, {60, 64, 67, 72}};
const Chord GM{43, {55, 62, 67, 70}, {62, 67, 70, 74}};
const Chord AM{45, {57, 61, 64, 69}, {61, 64, 69, 73}};  // A major, leading back to D minor
const Chord AMIN{45, {57, 60, 64, 69}, {60, 64, 69, 72}};
const Chord DMAJ{38, {50, 62, 66, 69}, {62, 66, 69, 74}};

// The main progression, four chords of four seconds: one turn every 16 show beats.
const Chord* const CYCLE[4] = {&DM, &BB, &FM, &CM};

// The theme over one turn of the progression: (sixteenth, length in sixteenths, note),
// 32 sixteenths per chord.
struct ThemeNote {
  int step, length, note;
};
const ThemeNote THEME[] = {
    {0, 3, 69},   {3, 3, 74},   {6, 4, 77},   {10, 2, 76},  {12, 4, 74},  {16, 3, 69},
    {19, 3, 74},  {22, 4, 76},  {26, 2, 77},  {28, 4, 76},  {32, 3, 77},  {35, 3, 74},
    {38, 4, 70},  {42, 2, 72},  {44, 4, 74},  {48, 3, 77},  {51, 3, 74},  {54, 4, 72},
    {58, 2, 70},  {60, 4, 69},  {64, 3, 72},  {67, 3, 77},  {70, 4, 81},  {74, 2, 79},
    {76, 4, 77},  {80, 3, 76},  {83, 3, 77},  {86, 4, 79},  {90, 2, 81},  {92, 4, 79},
    {96, 3, 79},  {99, 3, 76},  {102, 4, 72}, {106, 2, 74}, {108, 6, 76}, {114, 2, 79},
    {116, 4, 77}, {120, 4, 76}, {124, 2, 74}, {126, 2, 76},
};

// The order in which the pluck walks through a chord's four arpeggio tones.
constexpr int ARP_ORDER[8] = {0, 2, 3, 1, 2, 3, 0, 2};

// Calls fn(t) for t = from, from + every, ... while t < to.
template <class Fn>
void each(double from, double to, double every, Fn&& fn) {
  for (int i = 0;; ++i) {
    double t = from + every * i;
    if (t >= to - 1e-9) break;
    fn(t);
  }
}

double ramp(double t, double from, double to) {
  return std::clamp((t - from) / (to - from), 0.0, 1.0);
}

// The chord of the main progression at time t of a stretch that starts at start.
const Chord& cycle_chord(double start, double t) {
  int index = static_cast<int>(std::floor((t - start) / 4.0 + 1e-9)) % 4;
  return *CYCLE[index];
}

// Pads for a list of (start, length, chord) from a stretch of the main progression.
void pads_over_cycle(Mix& m, double from, double to, int by, float vel, float cutoff_from,
                     float cutoff_to) {
  each(from, to, 4.0, [&](double t) {
    double length = std::min(4.0, to - t);
    double u0 = ramp(t, from, to), u1 = ramp(t + length, from, to);
    float c0 = static_cast<float>(cutoff_from * std::pow(cutoff_to / cutoff_from, u0));
    float c1 = static_cast<float>(cutoff_from * std::pow(cutoff_to / cutoff_from, u1));
    play_pad(m, t, length, transposed(cycle_chord(from, t), by).pad, vel, c0, c1, 0.08);
  });
}

void plucks(Mix& m, double from, double to, const Chord& chord, int by, float vel,
            float cutoff_from, float cutoff_to, int octave) {
  each(from, to, STEP, [&](double t) {
    int i = static_cast<int>(std::llround((t - from) / STEP));
    int note = chord.arp[static_cast<std::size_t>(ARP_ORDER[i % 8])] + by + 12 * octave;
    float accent = (i % 4 == 0) ? 1.0f : 0.75f;
    float cutoff = static_cast<float>(cutoff_from + (cutoff_to - cutoff_from) * ramp(t, from, to));
    float pan = (i % 2 == 0) ? -0.3f : 0.3f;
    play_pluck(m, t, note, vel * accent, cutoff, pan);
  });
}

void plucks_over_cycle(Mix& m, double from, double to, int by, float vel, float cutoff_from,
                       float cutoff_to, int octave) {
  each(from, to, 4.0, [&](double t) {
    double end = std::min(t + 4.0, to);
    float c0 = static_cast<float>(cutoff_from + (cutoff_to - cutoff_from) * ramp(t, from, to));
    float c1 = static_cast<float>(cutoff_from + (cutoff_to - cutoff_from) * ramp(end, from, to));
    plucks(m, t, end, cycle_chord(from, t), by, vel, c0, c1, octave);
  });
}

void theme(Mix& m, double from, double to, int by, int octave, float vel, float cutoff) {
  each(from, to, 16.0, [&](double start) {
    for (const ThemeNote& n : THEME) {
      double t = start + n.step * STEP;
      if (t >= to) break;
      play_lead(m, t, n.length * STEP * 0.92, n.note + by + 12 * octave, vel, cutoff);
    }
  });
}

// The driving bass of the full sections: three sixteenths after every kick.
void rolling_bass(Mix& m, double from, double to, int by, float vel, float cutoff) {
  each(from, to, STEP, [&](double t) {
    int i = static_cast<int>(std::llround((t - from) / STEP));
    if (i % 4 == 0) return;
    int root = cycle_chord(from, t).bass + by + 12;
    int note = (i % 4 == 3 && (i / 4) % 2 == 1) ? root + 12 : root;
    play_bass(m, t, STEP * 0.7, note, vel, cutoff);
  });
}

// Four kicks to the bar with claps on the backbeat, open hats between the kicks and
// closed hats on the sixteenths.
void full_beat(Mix& m, double from, double to, float hats) {
  each(from, to, 0.5, [&](double t) { play_kick(m, t, 1.0f, 1.0f, 0.6f); });
  each(from + 0.5, to, 1.0, [&](double t) { play_clap(m, t, 0.9f); });
  each(from + 0.25, to, 0.5, [&](double t) { play_hat(m, t, 0.7f * hats, true, 0.15f); });
  each(from, to, STEP, [&](double t) {
    int i = static_cast<int>(std::llround((t - from) / STEP));
    if (i % 4 == 2) return;  // the open hat's place
    play_hat(m, t, (i % 2 ? 0.55f : 0.35f) * hats, false, -0.25f);
  });
}

void snare_roll(Mix& m, double from, double to, float vel_from, float vel_to) {
  // Quarter notes, then eighths, sixteenths and thirty-seconds in the last quarter.
  double length = to - from;
  double t = from;
  while (t < to - 1e-9) {
    double u = (t - from) / length;
    double every = u < 0.25 ? 0.5 : u < 0.5 ? 0.25 : u < 0.75 ? 0.125 : 0.0625;
    play_snare(m, t, static_cast<float>(vel_from + (vel_to - vel_from) * u));
    t += every;
  }
}

// 0 to 18: dawn. The pad rises from silence with the first picture; a soft heartbeat on
// every second, a few bells, and a swell into the streaks.
void dawn(Mix& m) {
  each(0.0, 18.0, 1.0, [&](double t) {
    play_kick(m, t, static_cast<float>(0.3 + 0.3 * ramp(t, 0.0, 18.0)), 0.15f, 0.35f);
  });
  play_pad(m, 0.0, 8.0, DM.pad, 0.35f, 250.0f, 900.0f, 7.5);
  play_pad(m, 8.0, 4.0, BB.pad, 0.4f, 900.0f, 1200.0f, 0.5);
  play_pad(m, 12.0, 4.0, FM.pad, 0.45f, 1200.0f, 1500.0f, 0.5);
  play_pad(m, 16.0, 2.0, CM.pad, 0.5f, 1500.0f, 1800.0f, 0.5);
  play_sub(m, 4.0, 14.0, 38, 0.25f);
  const int bells[][2] = {{2, 81}, {5, 77}, {7, 74}, {10, 76}, {12, 81}, {13, 84},
                          {14, 79}, {15, 77}, {16, 76}, {17, 72}};
  int k = 0;
  for (const auto& b : bells) {
    play_bell(m, b[0] + ((k % 2) ? 0.5 : 0.0), b[1], 0.25f + 0.03f * k, (k % 2) ? 0.4f : -0.4f);
    ++k;
  }
  play_reverse_cymbal(m, 16.0, 2.0, 0.5f);
}

// 18 to 33: the streaks. A sixteenth-note pluck joins with its echoes, the kick firms up
// and hi-hats tick between the beats.
void streaks(Mix& m) {
  each(18.0, 33.0, 1.0, [&](double t) { play_kick(m, t, 0.55f, 0.4f, 0.3f); });
  each(18.5, 33.0, 1.0, [&](double t) { play_hat(m, t, 0.45f, false, 0.2f); });
  pads_over_cycle(m, 18.0, 33.0, 0, 0.55f, 1500.0f, 2200.0f);
  plucks_over_cycle(m, 18.0, 33.0, 0, 0.55f, 900.0f, 2600.0f, 0);
  play_sub(m, 18.0, 15.0, 38, 0.2f);
  play_reverse_cymbal(m, 31.0, 2.0, 0.9f);
}

// 33 to 47: the second picture. A crash, the bass, claps on every other second and
// sixteenth hats.
void skyline(Mix& m) {
  play_crash(m, 33.0, 0.8f);
  play_impact(m, 33.0, 0.5f);
  each(33.0, 47.0, 1.0, [&](double t) { play_kick(m, t, 0.75f, 0.7f, 0.4f); });
  each(34.0, 47.0, 2.0, [&](double t) { play_clap(m, t, 0.65f); });
  each(33.0, 47.0, STEP, [&](double t) {
    int i = static_cast<int>(std::llround((t - 33.0) / STEP));
    play_hat(m, t, (i % 4 == 2 ? 0.5f : 0.25f), false, -0.2f);
  });
  each(33.0, 47.0, 1.0, [&](double t) {
    int root = cycle_chord(33.0, t).bass + 12;
    play_bass(m, t + 0.5, 0.18, root, 0.6f, 700.0f);
    play_bass(m, t + 0.75, 0.18, root, 0.5f, 700.0f);
  });
  pads_over_cycle(m, 33.0, 47.0, 0, 0.7f, 2000.0f, 2800.0f);
  plucks_over_cycle(m, 33.0, 47.0, 0, 0.6f, 2200.0f, 3200.0f, 0);
  play_reverse_cymbal(m, 45.5, 1.5, 0.9f);
}

// 47 to 57: the third picture. The beat gets busier, a long-note lead calls over minor
// chords that turn toward A major.
void tower(Mix& m) {
  play_crash(m, 47.0, 0.9f);
  each(47.0, 57.0, 1.0, [&](double t) { play_kick(m, t, 0.85f, 0.85f, 0.45f); });
  each(48.0, 57.0, 2.0, [&](double t) { play_clap(m, t, 0.75f); });
  each(47.25, 57.0, 0.5, [&](double t) { play_hat(m, t, 0.45f, true, 0.15f); });
  each(47.0, 57.0, STEP, [&](double t) {
    int i = static_cast<int>(std::llround((t - 47.0) / STEP));
    if (i % 4 != 2) play_hat(m, t, (i % 2 ? 0.5f : 0.3f), false, -0.2f);
  });
  const Chord* chords[3] = {&GM, &BB, &AM};
  const double starts[4] = {47.0, 51.0, 55.0, 57.0};
  for (int c = 0; c < 3; ++c) {
    double from = starts[c], to = starts[c + 1];
    play_pad(m, from, to - from, chords[c]->pad, 0.8f, 2600.0f, 3200.0f, 0.08);
    plucks(m, from, to, *chords[c], 0, 0.65f, 3000.0f, 3600.0f, 0);
    each(from, to, 1.0, [&](double t) {
      play_bass(m, t + 0.5, 0.18, chords[c]->bass + 12, 0.85f, 900.0f);
      play_bass(m, t + 0.75, 0.18, chords[c]->bass + 12, 0.75f, 900.0f);
    });
  }
  const double calls[][3] = {{47, 2, 74}, {49, 1, 72}, {50, 1, 70}, {51, 2, 74},
                             {53, 1, 77}, {54, 1, 76}, {55, 2, 76}};
  for (const auto& c : calls) play_lead(m, c[0], c[1] * 0.95, static_cast<int>(c[2]), 0.65f, 2400.0f);
}

// 57 to 64: the fourth picture, the build-up: a snare roll, a noise riser and the filters
// opening, then one beat of held breath before the drop.
void buildup(Mix& m) {
  play_crash(m, 57.0, 0.8f);
  each(57.0, 62.0, 1.0, [&](double t) { play_kick(m, t, 1.0f, 0.9f, 0.45f); });
  each(62.0, 63.5, 0.5, [&](double t) { play_kick(m, t, 1.0f, 0.9f, 0.45f); });
  snare_roll(m, 57.0, 63.5, 0.3f, 1.0f);
  play_riser(m, 57.0, 7.0, 1.0f);
  play_pad(m, 57.0, 3.0, BB.pad, 1.0f, 1500.0f, 3000.0f, 0.08);
  play_pad(m, 60.0, 2.0, CM.pad, 1.0f, 3000.0f, 4500.0f, 0.08);
  play_pad(m, 62.0, 2.0, AM.pad, 1.0f, 4500.0f, 7000.0f, 0.08);
  plucks(m, 57.0, 60.0, BB, 0, 0.75f, 1800.0f, 3000.0f, 0);
  plucks(m, 60.0, 62.0, CM, 0, 0.8f, 3000.0f, 4500.0f, 0);
  plucks(m, 62.0, 64.0, AM, 0, 0.85f, 4500.0f, 7000.0f, 0);
  each(57.0, 61.0, 1.0, [&](double t) {
    int root = (t < 60.0 ? BB.bass : CM.bass) + 12;
    play_bass(m, t + 0.5, 0.18, root, 0.8f, 900.0f);
  });
}

// 64 to 96: the drop, with the 3D scene: the full beat, the rolling bass, the pluck and
// the theme.
void drop(Mix& m) {
  play_crash(m, 64.0, 1.0f);
  play_impact(m, 64.0, 1.0f);
  full_beat(m, 64.0, 96.0, 1.0f);
  rolling_bass(m, 64.0, 96.0, 0, 1.0f, 1100.0f);
  pads_over_cycle(m, 64.0, 96.0, 0, 1.0f, 2500.0f, 3000.0f);
  plucks_over_cycle(m, 64.0, 96.0, 0, 0.7f, 2500.0f, 3500.0f, 0);
  theme(m, 64.0, 96.0, 0, 0, 1.0f, 3500.0f);
}

// 96 to 128: the camera rises; a ride joins, the theme climbs an octave for its second
// turn, and a snare fill leads into the breakdown.
void drop_high(Mix& m) {
  play_crash(m, 96.0, 1.0f);
  full_beat(m, 96.0, 126.0, 1.0f);
  each(126.0, 128.0, 0.5, [&](double t) { play_kick(m, t, 1.0f, 1.0f, 0.6f); });
  each(96.0, 126.0, 0.25, [&](double t) { play_ride(m, t, 0.6f); });
  snare_roll(m, 126.0, 128.0, 0.5f, 1.0f);
  rolling_bass(m, 96.0, 126.0, 0, 1.0f, 1400.0f);
  pads_over_cycle(m, 96.0, 128.0, 0, 1.0f, 3000.0f, 3500.0f);
  plucks_over_cycle(m, 96.0, 128.0, 0, 0.7f, 3000.0f, 4000.0f, 0);
  theme(m, 96.0, 112.0, 0, 0, 1.0f, 4000.0f);
  theme(m, 112.0, 128.0, 0, 1, 0.85f, 4500.0f);
}

// 128 to 152: the camera jumps to the far side. The drums step back to a soft thump on
// every second, bells carry the theme over open pads, and a riser and a roll build the way
// into the bright section.
void breakdown(Mix& m) {
  play_crash(m, 128.0, 0.9f);
  play_impact(m, 128.0, 0.9f);
  each(128.0, 144.0, 1.0, [&](double t) { play_kick(m, t, 0.6f, 0.1f, 0.35f); });
  each(144.0, 148.0, 1.0, [&](double t) { play_kick(m, t, 0.95f, 0.9f, 0.45f); });
  each(148.0, 152.0, 0.5, [&](double t) { play_kick(m, t, 1.0f, 1.0f, 0.5f); });
  snare_roll(m, 148.0, 152.0, 0.3f, 1.0f);
  play_riser(m, 144.0, 8.0, 1.0f);
  const Chord* chords[6] = {&BB, &CM, &AMIN, &DM, &BB, &CM};
  for (int c = 0; c < 6; ++c) {
    double t = 128.0 + 4.0 * c;
    play_pad(m, t, 4.0, chords[c]->pad, 1.1f, 1800.0f + 300.0f * c, 2100.0f + 300.0f * c, 0.3);
    play_bass(m, t, 3.8, chords[c]->bass, 0.55f, 400.0f);
    if (t >= 136.0) plucks(m, t, t + 4.0, *chords[c], 0, 0.45f, 1500.0f, 2500.0f, 0);
  }
  each(128.0, 144.0, 16.0, [&](double start) {
    for (const ThemeNote& n : THEME)
      if (n.step % 8 == 0) play_bell(m, start + n.step * STEP, n.note + 12, 0.7f, 0.0f);
  });
  theme(m, 144.0, 152.0, 0, 0, 0.6f, 2000.0f);
}

// 152 to 192: the bright section, while the additive ball grows: sixteenth hats, shakers,
// a ride, a band of high noise and a fast high arpeggio over the full beat; the theme
// rises an octave when the camera climbs at 160.
void bright(Mix& m) {
  play_crash(m, 152.0, 1.0f);
  play_impact(m, 152.0, 1.0f);
  play_crash(m, 160.0, 0.9f);
  play_crash(m, 176.0, 0.9f);
  full_beat(m, 152.0, 190.0, 1.3f);
  each(190.0, 192.0, 0.5, [&](double t) { play_kick(m, t, 1.0f, 1.0f, 0.6f); });
  snare_roll(m, 190.0, 192.0, 0.5f, 1.0f);
  each(152.0, 190.0, 0.25, [&](double t) { play_ride(m, t, 0.8f); });
  each(152.0, 190.0, STEP, [&](double t) {
    int i = static_cast<int>(std::llround((t - 152.0) / STEP));
    play_shaker(m, t + 0.0625, (i % 2 ? 0.8f : 0.5f), (i % 2 ? 0.5f : -0.5f));
  });
  play_air(m, 152.0, 40.0, 1.0f);
  // The main progression for two turns, then C and D major lift into E minor.
  rolling_bass(m, 152.0, 184.0, 0, 1.0f, 1600.0f);
  pads_over_cycle(m, 152.0, 184.0, 0, 1.0f, 4000.0f, 6000.0f);
  each(152.0, 184.0, 4.0, [&](double t) {
    const Chord& c = cycle_chord(152.0, t);
    each(t, t + 4.0, STEP, [&](double u) {
      int i = static_cast<int>(std::llround((u - t) / STEP));
      play_chip(m, u, c.arp[static_cast<std::size_t>(ARP_ORDER[(i + 3) % 8])] + 24, 0.8f,
                (i % 2) ? 0.6f : -0.6f);
    });
  });
  theme(m, 152.0, 160.0, 0, 0, 1.0f, 6000.0f);
  theme(m, 160.0, 184.0, 0, 1, 0.9f, 7000.0f);
  const Chord* lift[2] = {&CM, &DMAJ};
  for (int c = 0; c < 2; ++c) {
    double t = 184.0 + 4.0 * c;
    play_pad(m, t, 4.0, lift[c]->pad, 1.1f, 5000.0f, 7000.0f, 0.08);
    plucks(m, t, t + 4.0, *lift[c], 0, 0.8f, 4000.0f, 6000.0f, 1);
    each(t, std::min(t + 4.0, 190.0), 0.5, [&](double u) {
      play_bass(m, u + 0.25, 0.2, lift[c]->bass + 12, 1.0f, 1600.0f);
    });
  }
}

// 192 to 256: the climax in E minor, the theme at full height; from 240 the layers thin
// out toward the ending.
void climax(Mix& m) {
  const int up = 2;
  play_crash(m, 192.0, 1.0f);
  play_impact(m, 192.0, 1.0f);
  play_crash(m, 224.0, 1.0f);
  play_crash(m, 240.0, 0.8f);
  full_beat(m, 192.0, 240.0, 1.15f);
  each(192.0, 240.0, 0.25, [&](double t) { play_ride(m, t, 0.6f); });
  rolling_bass(m, 192.0, 240.0, up, 1.0f, 1500.0f);
  pads_over_cycle(m, 192.0, 256.0, up, 1.0f, 5000.0f, 1800.0f);
  plucks_over_cycle(m, 192.0, 240.0, up, 0.7f, 3500.0f, 4500.0f, 0);
  theme(m, 192.0, 224.0, up, 0, 1.0f, 5000.0f);
  theme(m, 224.0, 240.0, up, 1, 0.9f, 6000.0f);
  each(224.0, 240.0, 16.0, [&](double start) {
    for (const ThemeNote& n : THEME)
      if (n.step % 16 == 0) play_bell(m, start + n.step * STEP, n.note + up + 12, 0.6f, 0.3f);
  });
  // The thinning: kick, claps and closed hats stay, the bass simplifies and darkens.
  each(240.0, 256.0, 0.5, [&](double t) { play_kick(m, t, 0.95f, 0.8f, 0.5f); });
  each(240.5, 256.0, 1.0, [&](double t) { play_clap(m, t, 0.7f); });
  each(240.0, 256.0, 0.25, [&](double t) { play_hat(m, t, 0.4f, false, -0.2f); });
  each(240.0, 256.0, 0.5, [&](double t) {
    int root = transposed(cycle_chord(192.0, t), up).bass + 12;
    play_bass(m, t + 0.25, 0.2, root, 0.9f, static_cast<float>(1400.0 - 700.0 * ramp(t, 240.0, 256.0)));
  });
  plucks_over_cycle(m, 240.0, 256.0, up, 0.6f, 3000.0f, 1200.0f, 0);
}

// 256 to 288: the ending. A soft thump on every second under the last turn of the chords,
// the bells and a filtered echo of the theme, then one last chord at 272 that rings out.
void ending(Mix& m) {
  const int up = 2;
  play_crash(m, 256.0, 0.7f);
  each(256.0, 272.0, 1.0, [&](double t) {
    play_kick(m, t, static_cast<float>(0.8 - 0.3 * ramp(t, 256.0, 272.0)), 0.3f, 0.3f);
  });
  pads_over_cycle(m, 256.0, 272.0, up, 0.95f, 1800.0f, 900.0f);
  each(256.0, 272.0, 4.0, [&](double t) {
    play_bass(m, t, 3.8, transposed(cycle_chord(256.0, t), up).bass, 0.5f, 350.0f);
  });
  theme(m, 256.0, 264.0, up, 0, 0.55f, 1500.0f);
  each(264.0, 272.0, 1.0, [&](double t) {
    const Chord c = transposed(cycle_chord(256.0, t), up);
    play_bell(m, t + 0.5, c.arp[static_cast<std::size_t>(static_cast<int>(t) % 4)] + 12,
              0.5f, (static_cast<int>(t) % 2) ? 0.35f : -0.35f);
  });
  // The last chord: E minor with its ninth, struck with everything at once.
  const Chord last = transposed(DM, up);
  play_kick(m, 272.0, 1.0f, 1.0f, 0.0f);
  play_crash(m, 272.0, 1.0f);
  play_impact(m, 272.0, 1.0f);
  play_pad(m, 272.0, 4.0, {last.pad[0], last.pad[1], last.pad[2], last.pad[3], last.pad[1] + 14},
           1.8f, 4000.0f, 1200.0f, 0.01, 10.0);
  play_sub(m, 272.0, 4.0, last.bass, 0.8f);
  play_bell(m, 272.0, last.arp[3] + 12, 0.8f, 0.0f);
  play_bell(m, 272.02, last.arp[1] + 12, 0.6f, -0.4f);
  play_bell(m, 272.04, last.arp[2] + 12, 0.6f, 0.4f);
}

// Adds the reverb and delay returns to the music bus, ducks it by the kick and sums it
// with the drums.
Stereo mix_down(Mix& m) {
  Reverb reverb = make_reverb(0.86f, 0.35f);
  PingPong delay = make_ping_pong(3.0 * STEP, 0.42f, 3500.0f);
  Svf send_hp{};
  Stereo out = make_stereo(m.frames);
  for (std::int64_t i = 0; i < m.frames; ++i) {
    std::size_t at = static_cast<std::size_t>(i);
    float wl = 0.0f, wr = 0.0f;
    // Bass below 200 Hz stays out of the reverb, where it would only muddy the low end.
    float send = svf_process(send_hp, m.reverb_send[at], 200.0f, 0.7f).high;
    reverb_process(reverb, send, wl, wr);
    float dl = 0.0f, dr = 0.0f;
    ping_pong_process(delay, m.delay_send[at], dl, dr);
    float duck = m.duck[at];
    out.left[at] = m.drums.left[at] + duck * (m.music.left[at] + wl + 0.5f * dl);
    out.right[at] = m.drums.right[at] + duck * (m.music.right[at] + wr + 0.5f * dr);
  }
  return out;
}

}  // namespace

Stereo render_music(double from, double seconds) {
  Mix m = make_mix(from, seconds);
  dawn(m);
  streaks(m);
  skyline(m);
  tower(m);
  buildup(m);
  drop(m);
  drop_high(m);
  breakdown(m);
  bright(m);
  climax(m);
  ending(m);
  Stereo out = mix_down(m);
  m = Mix{};  // the buses are no longer needed; give their memory back before mastering
  remove_dc(out);
  master_to_loudness(out, MUSIC_TARGET_LUFS, MUSIC_CEILING_DB);
  // The last second fades to silence so that the file ends without a click.
  std::int64_t end = static_cast<std::int64_t>(out.left.size());
  std::int64_t fade = SAMPLE_RATE;
  double piece_end = MUSIC_SECONDS * SAMPLE_RATE;
  for (std::int64_t i = 0; i < end; ++i) {
    double left = piece_end - (from * SAMPLE_RATE + static_cast<double>(i));
    if (left < static_cast<double>(fade)) {
      float g = static_cast<float>(std::max(0.0, left / static_cast<double>(fade)));
      out.left[static_cast<std::size_t>(i)] *= g;
      out.right[static_cast<std::size_t>(i)] *= g;
    }
  }
  return out;
}

}  // namespace kiln::art
