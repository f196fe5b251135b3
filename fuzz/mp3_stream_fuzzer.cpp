// libFuzzer target for the sound stand-in's MP3 streams: each input is opened from memory
// and played the way the show plays its music. The stream starts, a few buffers are
// decoded, it is moved into the middle, past its end and back to the start with buffers
// decoded after each move, and the position and the spectrum are read between them.
//
// The output is the silent one pulled by this thread (audio_device_seam), so all of an
// input's decoding happens within its own run and in the same order every time. An input
// of odd length is opened looping, so that both a stream's end and its wrap are reached.
// Besides crashes, the target stops on a broken promise: a negative position, a move to
// the end of a stream that does not loop that does not end it, or a spectrum that is not
// finite and non-negative (the show draws with it). The position is not held to the
// stream's length: on damaged data libmpg123 may land a seek elsewhere than asked and
// decode past the length its scan measured, and the position follows what it decodes.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "platform/audio_device.h"
#include "platform/fsound.h"

namespace {

using kiln::FSOUND_STREAM;

const unsigned int ONCE = kiln::FSOUND_NORMAL | kiln::FSOUND_LOADMEMORY | kiln::FSOUND_MPEGACCURATE;
const unsigned int LOOP =
    kiln::FSOUND_LOOP_NORMAL | kiln::FSOUND_LOADMEMORY | kiln::FSOUND_MPEGACCURATE;

int end_calls = 0;

signed char note_end(FSOUND_STREAM*, void*, int, void*) {
  end_calls++;
  return 1;
}

void check(bool promise) {
  if (!promise) std::abort();
}

// Reads the position and the spectrum.
void read_stream(FSOUND_STREAM* stream) {
  check(kiln::FSOUND_Stream_GetTime(stream) >= 0);
  const float* bins = kiln::FSOUND_DSP_GetSpectrum();
  for (int k = 0; k < kiln::FSOUND_SPECTRUM_BINS; k++)
    check(std::isfinite(bins[k]) && bins[k] >= 0.0f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kiln::audio_device_seam.caller_pulls = true;
  if (!kiln::FSOUND_Init(44100, 32, kiln::FSOUND_INIT_ACCURATEVULEVELS)) std::abort();
  kiln::FSOUND_DSP_SetActive(kiln::FSOUND_DSP_GetFFTUnit(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > INT_MAX) return -1;
  bool loop = size % 2 == 1;
  FSOUND_STREAM* stream = kiln::FSOUND_Stream_Open(reinterpret_cast<const char*>(data),
                                                   loop ? LOOP : ONCE, 0, static_cast<int>(size));
  if (!stream) return 0;
  end_calls = 0;
  check(kiln::FSOUND_Stream_SetEndCallback(stream, note_end, nullptr) == 1);
  // A stream that is not playing moves too; a damaged one may refuse to.
  kiln::FSOUND_Stream_SetTime(stream, INT_MAX);
  kiln::FSOUND_Stream_SetTime(stream, 0);

  check(kiln::FSOUND_Stream_PlayEx(kiln::FSOUND_FREE, stream, nullptr, 0) == 0);
  kiln::audio_device_pull_silent(3);
  read_stream(stream);
  for (int ms : {700, INT_MAX, 0}) {
    // Moves of the playing stream always succeed: a failed seek leaves silence.
    check(kiln::FSOUND_Stream_SetTime(stream, ms) == 1);
    read_stream(stream);
    if (!loop && ms == INT_MAX) check(end_calls > 0);
    kiln::audio_device_pull_silent(2);
    read_stream(stream);
  }
  check(kiln::FSOUND_Stream_Close(stream) == 1);
  return 0;
}
