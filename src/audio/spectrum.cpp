// Spectrum bands, from the sound library's spectrum.
#include "audio/spectrum.h"

#include "platform/fsound.h"

namespace kiln {

float spectrum_bands[SPECTRUM_BAND_COUNT];

namespace {

// The first bin of each band, and the end of the last.
const int BAND_EDGES[SPECTRUM_BAND_COUNT + 1] = {0, 16, 64, 128, 512};

}  // namespace

void analyse_spectrum() {
  const float* bins = FSOUND_DSP_GetSpectrum();
  for (float& band : spectrum_bands) band = 0;
  for (int band = 0; band < SPECTRUM_BAND_COUNT; band++)
    for (int bin = BAND_EDGES[band]; bin < BAND_EDGES[band + 1]; bin++)
      spectrum_bands[band] += bins[bin];
}

}  // namespace kiln
