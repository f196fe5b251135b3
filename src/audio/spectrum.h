// The music's spectrum reduced to four band levels, from bass to treble, once per frame.
#pragma once

namespace kiln {

constexpr int SPECTRUM_BAND_COUNT = 4;

// Sums of the spectrum's bins 0-15, 16-63, 64-127 and 128-511, not divided by their
// widths: a band full of 1.0 reads 16, 48, 64 and 384. Overwritten by every analysis.
extern float spectrum_bands[SPECTRUM_BAND_COUNT];

// Takes the sound library's current spectrum into spectrum_bands.
void analyse_spectrum();

}  // namespace kiln
