// The music of a video: a section's span of the show's MP3, decoded (libmpg123, as the show
// decodes it) and encoded once as AAC (libavcodec), for the join to interleave with the
// pictures.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kiln {

// The rate the music is decoded and encoded at.
constexpr int MUSIC_RATE = 44100;

// A section's music: the MP3's bytes and the span to take from them.
struct SectionMusic {
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
  double start = 0;    // seconds into the music: the section's first frame's time
  double seconds = 0;  // its length: the section's frames / fps
};

struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;
struct ParametersFree {
  void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};

// The encoded music: its packets in order (time base 1/MUSIC_RATE) and the stream's
// parameters.
struct EncodedMusic {
  std::vector<Packet> packets;
  std::unique_ptr<AVCodecParameters, ParametersFree> parameters{avcodec_parameters_alloc()};
};

// Encodes the section's music; an empty string, or the reason it cannot be. Past the
// music's end the section is silent. stop is asked between blocks of sound; when it says
// true, the encoding ends with "stopped".
std::string encode_music(const SectionMusic& music, EncodedMusic* encoded,
                         const std::function<bool()>& stop);

// The length of an MP3 in milliseconds as the show's decoder counts it; false (with the
// reason) when it holds no sound.
bool mp3_length_ms(const unsigned char* bytes, std::size_t size, double* ms, std::string* error);

}  // namespace kiln
