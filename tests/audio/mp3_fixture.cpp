// MP3 fixtures on LAME.
#include "audio/mp3_fixture.h"

#include <gtest/gtest.h>
#include <lame/lame.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

namespace kiln::testing_support {

// Keeps the low eight bits of one generator step for each byte. The C++ standard fixes mt19937's
// sequence, so a seed gives the same bytes on every run.
Bytes noise_bytes(std::size_t count, unsigned int seed) {
  Bytes noise(count);
  std::mt19937 generator(seed);
  for (unsigned char& byte : noise) byte = static_cast<unsigned char>(generator());
  return noise;
}

std::vector<float> sine(double seconds, double frequency, double amplitude) {
  // The count is cut to whole samples: 50 s gives 2205000. The sine is always sampled at
  // FIXTURE_RATE, so encoding it at another rate shifts its pitch and length.
  std::vector<float> samples(static_cast<size_t>(seconds * FIXTURE_RATE));
  for (size_t i = 0; i < samples.size(); i++)
    samples[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * i / FIXTURE_RATE));
  return samples;
}

Bytes make_tone_mp3(double seconds, double frequency, double amplitude, int channels) {
  return make_mp3(sine(seconds, frequency, amplitude), channels);
}

Bytes make_mp3(const std::vector<float>& samples, int channels, int rate) {
  lame_t lame = lame_init();
  lame_set_in_samplerate(lame, rate);
  lame_set_out_samplerate(lame, rate);
  // One channel or two, each gets 64 kbit/s. LAME takes these settings into use in
  // lame_init_params, so all of them must come before it.
  lame_set_num_channels(lame, channels);
  lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
  lame_set_brate(lame, channels == 1 ? 64 : 128);
  lame_set_quality(lame, 7);
  if (lame_init_params(lame) < 0) throw std::runtime_error("lame_init_params failed");

  int frames = static_cast<int>(samples.size());
  // LAME's worst case for one encode call, 1.25 bytes a sample plus 7200, with 16384 more for the
  // flush: 44100 samples reserve 78709 bytes.
  Bytes mp3(static_cast<size_t>(frames) * 5 / 4 + 7200 + 16384);
  int written = lame_encode_buffer_ieee_float(lame, samples.data(), samples.data(), frames,
                                              mp3.data(), static_cast<int>(mp3.size()));
  if (written < 0) throw std::runtime_error("lame_encode_buffer_ieee_float failed");
  int flushed = lame_encode_flush(lame, mp3.data() + written, static_cast<int>(mp3.size()) - written);
  if (flushed < 0) throw std::runtime_error("lame_encode_flush failed");
  mp3.resize(static_cast<size_t>(written + flushed));
  // The header frame at the start carries the exact length and the encoder's padding.
  unsigned char tag[4096];
  // Only after the flush are the totals known, and closing frees them, so the frame is fetched in
  // between. It overwrites the placeholder LAME left at the start, and the size stays the same.
  size_t tag_size = lame_get_lametag_frame(lame, tag, sizeof tag);
  if (tag_size > 0 && tag_size <= mp3.size()) std::memcpy(mp3.data(), tag, tag_size);
  lame_close(lame);
  return mp3;
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path);
  // An empty vector still leaves an empty file, which the tests of unplayable music use.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

std::string scratch_name(const std::string& stem) {
  // Named after the running test, which death tests re-run in a process of their own.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a test there is no test info, so the name starts with "bench". The same stem used
  // twice in one test names the same file.
  std::string owner = test ? std::string(test->test_suite_name()) + "." + test->name() : "bench";
  return owner + "-" + stem + ".mp3";
}

}  // namespace kiln::testing_support
