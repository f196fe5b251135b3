// MP3 decoding from memory, the decoder half of the sound-library stand-in.
//
// Stands on libmpg123 reading straight from the caller's bytes (nothing is copied, so the
// bytes must outlive the decoder). Output is always interleaved stereo 32-bit float at the
// rate asked for: mono files are spread to both sides and other rates are resampled by
// libmpg123. Positions count output frames (one sample per side) and seeking lands on the
// exact frame. Not thread-safe: one caller at a time.
#pragma once

#include <cstdint>

struct mpg123_handle_struct;

namespace kiln {

// One open decoder over a block of memory.
struct Mp3Decoder {
  mpg123_handle_struct* handle = nullptr;  // libmpg123's decoder, null when closed
  const unsigned char* bytes = nullptr;    // the caller's MP3 data
  std::int64_t size = 0;                   // its length in bytes
  std::int64_t cursor = 0;                 // read position of the decoder in bytes
  std::int64_t length = 0;                 // the whole track in frames, known after opening
  std::int64_t position = 0;               // the next frame read_mp3 will return
};

// Opens bytes[0..size) for decoding at rate Hz. False, with the decoder closed, when
// the data holds no decodable MP3 stream. libmpg123 keeps the record's address, so the
// record must not move while it is open.
bool open_mp3(Mp3Decoder* decoder, const void* bytes, std::int64_t size, int rate);
// Decodes up to frames stereo frames into out (2 * frames floats); returns the frames
// written, 0 at the end of the track or on a damaged stream.
int read_mp3(Mp3Decoder* decoder, float* out, int frames);
// Moves to frame, clamped to [0, length]. False when the decoder cannot seek there.
bool seek_mp3(Mp3Decoder* decoder, std::int64_t frame);
// Releases the decoder; safe on a closed one.
void close_mp3(Mp3Decoder* decoder);

}  // namespace kiln
