// Writes the seed corpus for the MP3 stream fuzz target into the folder given on the
// command line: short tones of each MPEG version the decoder reads (MPEG-1, 2 and 2.5,
// mono and stereo), a file without the encoder's header frame, one wrapped in ID3 tags,
// and a few broken files (cut off inside a frame, a bare frame header, a damaged middle,
// a header frame that claims far more frames than there are, and noise), so that the
// fuzzer starts on the decoder's paths for good and for damaged data alike.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/mp3_fixture.h"

using kiln::testing_support::Bytes;
using kiln::testing_support::make_mp3;
using kiln::testing_support::noise_bytes;
using kiln::testing_support::sine;
using kiln::testing_support::write_file;

namespace {

// The length in bytes of the MPEG-1 Layer III frame at the start of mp3, or 0 when it
// does not start with one.
std::size_t first_frame_length(const Bytes& mp3) {
  static const int KBPS[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int RATES[4] = {44100, 48000, 32000, 0};
  if (mp3.size() < 4 || mp3[0] != 0xFF || (mp3[1] & 0xFE) != 0xFA) return 0;
  int kbps = KBPS[mp3[2] >> 4];
  int rate = RATES[(mp3[2] >> 2) & 3];
  if (kbps == 0 || rate == 0) return 0;
  return static_cast<std::size_t>(144 * 1000 * kbps / rate + ((mp3[2] >> 1) & 1));
}

// An ID3v2.3 tag holding a title, before the file, and an ID3v1 tag after it.
Bytes with_id3_tags(const Bytes& mp3) {
  const char title[] = "Seed";
  const std::size_t frame_size = 1 + std::strlen(title);  // the encoding byte, then the text
  Bytes tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, static_cast<unsigned char>(10 + frame_size)};
  Bytes frame = {'T', 'I', 'T', '2', 0, 0, 0, static_cast<unsigned char>(frame_size), 0, 0, 0};
  tagged.insert(tagged.end(), frame.begin(), frame.end());
  tagged.insert(tagged.end(), title, title + std::strlen(title));
  tagged.insert(tagged.end(), mp3.begin(), mp3.end());
  Bytes v1(128, 0);
  std::memcpy(v1.data(), "TAGSeed", 7);
  tagged.insert(tagged.end(), v1.begin(), v1.end());
  return tagged;
}

// mp3 with the frame count of its header frame replaced by a far larger one.
Bytes with_lying_frame_count(Bytes mp3) {
  std::size_t header_end = first_frame_length(mp3);
  for (std::size_t i = 4; i + 12 <= header_end; i++) {
    if (std::memcmp(&mp3[i], "Info", 4) != 0 && std::memcmp(&mp3[i], "Xing", 4) != 0) continue;
    if (!(mp3[i + 7] & 1)) break;  // the header frame carries no frame count
    for (int b = 0; b < 4; b++) mp3[i + 8 + b] = b == 0 ? 0x7F : 0xFF;
    break;
  }
  return mp3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_mp3_seeds FOLDER\n");
    return 2;
  }
  const Bytes mono = make_mp3(sine(0.3, 440, 0.5));
  const Bytes stereo = make_mp3(sine(0.3, 1000, 0.8), 2);
  Bytes without_header = mono;
  without_header.erase(without_header.begin(),
                       without_header.begin() + static_cast<long>(first_frame_length(mono)));
  Bytes damaged = mono;
  Bytes noise = noise_bytes(200, 7);
  std::copy(noise.begin(), noise.end(), damaged.begin() + static_cast<long>(damaged.size() / 2));
  const std::size_t frame = first_frame_length(mono);

  const struct {
    const char* name;
    Bytes bytes;
  } seeds[] = {
      {"mono_44100", mono},
      {"stereo_44100", stereo},
      {"stereo_48000", make_mp3(sine(0.3, 440, 0.5), 2, 48000)},
      {"mono_22050_mpeg2", make_mp3(sine(0.3, 440, 0.5), 1, 22050)},
      {"mono_8000_mpeg25", make_mp3(sine(0.3, 440, 0.5), 1, 8000)},
      {"silence", make_mp3(sine(0.3, 0, 0))},
      {"without_header_frame", without_header},
      {"id3_tagged", with_id3_tags(mono)},
      {"broken_cut_inside_a_frame", Bytes(mono.begin(), mono.begin() + static_cast<long>(3 * frame + frame / 2))},
      {"broken_bare_frame_header", Bytes(mono.begin() + static_cast<long>(frame),
                                         mono.begin() + static_cast<long>(frame + 4))},
      {"broken_damaged_middle", damaged},
      {"broken_lying_frame_count", with_lying_frame_count(mono)},
      {"broken_noise", noise_bytes(3000, 11)},
  };
  for (const auto& seed : seeds) write_file(std::string(argv[1]) + "/" + seed.name + ".mp3", seed.bytes);
  return 0;
}
