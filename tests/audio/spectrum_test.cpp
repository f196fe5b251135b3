// Spectrum bands: which bins each band sums, and that every analysis starts afresh.
#include "audio/spectrum.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/fsound.h"

namespace kiln {
namespace {

// Runs analyse_spectrum on the given bins.
void analyse(const std::vector<float>& bins) {
  fsound_seam.spectrum = bins.data();
  analyse_spectrum();
  fsound_seam.spectrum = nullptr;
}

TEST(SpectrumTest, BandsSumTheirBinsWithoutScaling) {
  std::vector<float> bins(FSOUND_SPECTRUM_BINS + 1, 1.0f);  // one bin past the last
  analyse(bins);
  EXPECT_EQ(spectrum_bands[0], 16);
  EXPECT_EQ(spectrum_bands[1], 48);
  EXPECT_EQ(spectrum_bands[2], 64);
  EXPECT_EQ(spectrum_bands[3], 384);

  // Each band's first and last bin, alone.
  const struct {
    int bin, band;
  } edges[] = {{0, 0}, {15, 0}, {16, 1}, {63, 1}, {64, 2}, {127, 2}, {128, 3}, {511, 3}};
  for (const auto& edge : edges) {
    SCOPED_TRACE(edge.bin);
    std::vector<float> one(FSOUND_SPECTRUM_BINS, 0.0f);
    one[edge.bin] = 0.5f;
    analyse(one);
    for (int band = 0; band < SPECTRUM_BAND_COUNT; band++)
      EXPECT_EQ(spectrum_bands[band], band == edge.band ? 0.5f : 0.0f) << "band " << band;
  }

  // Silence after music reads silence: nothing carries over from the last analysis.
  analyse(std::vector<float>(FSOUND_SPECTRUM_BINS, 0.0f));
  for (float band : spectrum_bands) EXPECT_EQ(band, 0.0f);
}

}  // namespace
}  // namespace kiln
