// The artwork's instruments: drums, bass, pads, plucks, leads, bells and effects sounds,
// each rendered note by note straight into the mix buses.
//
// A Mix holds the buses of one render: the dry drums, the dry tonal parts (which the kick
// ducks), mono sends to the reverb and the delay, and the ducking gain itself. A render may
// cover a window of the piece (from, length); notes that start before the window still run
// their envelopes and filters from their own start, so a window sounds as it does inside
// the whole render, except for the reverb and delay tails that entered before it.
#pragma once

#include <cstdint>
#include <vector>

#include "synth.h"

namespace kiln::art {

struct Mix {
  double from;                     // time of sample 0 in seconds of the piece
  std::int64_t frames;             // length of every bus
  Stereo drums;                    // dry drums, not ducked
  Stereo music;                    // dry tonal parts, ducked by the kick
  std::vector<float> reverb_send;  // mono
  std::vector<float> delay_send;   // mono
  std::vector<float> duck;         // gain applied to music and the returns, 1 = none
};
Mix make_mix(double from, double seconds);

// Where a voice goes: which bus, at what gain and pan (-1 left .. 1 right), and how much
// of it is sent to the reverb and the delay.
struct Route {
  bool drums;
  float gain;
  float pan;
  float reverb;
  float delay;
};

// Drums. vel is 0..1; tone 0..1 opens the kick's low-pass (0 is a muffled heartbeat).
void play_kick(Mix& m, double t, float vel, float tone, float duck_depth);
void play_snare(Mix& m, double t, float vel);
void play_clap(Mix& m, double t, float vel);
void play_hat(Mix& m, double t, float vel, bool open, float pan);
void play_ride(Mix& m, double t, float vel);
void play_shaker(Mix& m, double t, float vel, float pan);
void play_crash(Mix& m, double t, float vel);
// Rising noise that ends exactly at t + length, leading into a change.
void play_reverse_cymbal(Mix& m, double t, double length, float vel);
// A band-pass noise sweep rising over length seconds.
void play_riser(Mix& m, double t, double length, float vel);
// A deep falling boom with a burst of noise, for the big changes.
void play_impact(Mix& m, double t, float vel);
// A band of high noise over length seconds whose level swells with each show beat.
void play_air(Mix& m, double t, double length, float vel);

// Tonal voices; note is a MIDI note number, length the held time in seconds.
void play_bass(Mix& m, double t, double length, int note, float vel, float cutoff);
void play_sub(Mix& m, double t, double length, int note, float vel);
// A supersaw chord; cutoff_from and cutoff_to glide over the chord's length, release is
// the time to fade by 60 dB after it.
void play_pad(Mix& m, double t, double length, const std::vector<int>& notes, float vel,
              float cutoff_from, float cutoff_to, double attack, double release = 2.2);
void play_pluck(Mix& m, double t, int note, float vel, float cutoff, float pan);
void play_lead(Mix& m, double t, double length, int note, float vel, float cutoff);
void play_bell(Mix& m, double t, int note, float vel, float pan);
// A thin bright pulse for fast high arpeggios.
void play_chip(Mix& m, double t, int note, float vel, float pan);

}  // namespace kiln::art
