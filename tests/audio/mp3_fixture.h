// Small MP3 files made on the spot with LAME, for the music and sound-library tests and
// the benchmarks: sines at known frequencies, silence, and damaged copies.
#pragma once

#include <string>
#include <vector>

namespace kiln::testing_support {

using Bytes = std::vector<unsigned char>;

// The sample rate of every fixture.
constexpr int FIXTURE_RATE = 44100;

// seconds of a sine of frequency Hz at amplitude (1 is full scale; 0 gives silence).
std::vector<float> sine(double seconds, double frequency, double amplitude);
// An MP3 of mono samples, played on one channel or both, with the encoder's header frame
// so that the decoder knows the exact length; samples and file at rate Hz.
Bytes make_mp3(const std::vector<float>& samples, int channels = 1, int rate = FIXTURE_RATE);
// make_mp3 of a sine.
Bytes make_tone_mp3(double seconds, double frequency, double amplitude, int channels = 1);
// count bytes of seeded noise: data that holds no MP3 at all.
Bytes noise_bytes(std::size_t count, unsigned int seed);
// Writes bytes to path, replacing it.
void write_file(const std::string& path, const Bytes& bytes);
// A file name for the running test, unique among tests run side by side in one folder.
std::string scratch_name(const std::string& stem);

}  // namespace kiln::testing_support
