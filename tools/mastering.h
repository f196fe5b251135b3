// The artwork's mastering: a loudness meter, a look-ahead peak limiter and the final
// level setting of the mix.
//
// The meter follows the broadcast loudness measurement (K-weighting, 400 ms blocks with
// 75 % overlap, an absolute gate at -70 LUFS and a relative gate 10 LU under the ungated
// level), so that the level it reports matches what ffmpeg's ebur128 filter and players
// that normalise loudness read from the same samples. The limiter guarantees the sample
// peak; the margin to -1 dBFS is left for the peaks that MP3 coding adds between samples.
#pragma once

#include "synth.h"

namespace kiln::art {

// Integrated loudness of a 44.1 kHz stereo signal in LUFS; -70 for silence.
double integrated_loudness(const Stereo& s);
// The largest absolute sample of either channel.
float sample_peak(const Stereo& s);
// Scales the signal so that no sample exceeds ceiling (linear), easing the gain down
// over lookahead_s before each peak and back up with release_s.
void limit_peaks(Stereo& s, float ceiling, double lookahead_s, double release_s);
// Removes DC and rumble below about 20 Hz from both channels.
void remove_dc(Stereo& s);
// Brings the mix to target_lufs with every sample peak at or below ceiling_db (dBFS).
// Returns the loudness reached.
double master_to_loudness(Stereo& s, double target_lufs, float ceiling_db);

}  // namespace kiln::art
