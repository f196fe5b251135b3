// The music's costs: one frame's clock reading and band analysis while the music plays,
// and how soon a long MP3 is heard after its stream is opened. Runs on SDL's dummy audio
// device unless SDL_AUDIODRIVER names another.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "audio/mp3_fixture.h"
#include "audio/music.h"
#include "audio/spectrum.h"

namespace kiln {
namespace {

using testing_support::Bytes;
using testing_support::make_tone_mp3;

void use_dummy_audio_by_default() {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
}

// music_time and analyse_spectrum, as every frame runs them, on 30 s of a tone.
void BM_music_frame(benchmark::State& state) {
  use_dummy_audio_by_default();
  const std::string path = "bench-music-frame.mp3";
  testing_support::write_file(path, make_tone_mp3(30.0, 1000, 0.5, 2));
  start_music(path.c_str(), 60.0f, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (auto _ : state) {
    benchmark::DoNotOptimize(music_time());
    analyse_spectrum();
    benchmark::DoNotOptimize(spectrum_bands[3]);
  }
  stop_music();
  std::remove(path.c_str());
}
BENCHMARK(BM_music_frame)->Unit(benchmark::kMicrosecond);

// A five-minute stereo MP3 at 128 kbit/s, made once.
const Bytes& five_minutes() {
  static const Bytes mp3 = make_tone_mp3(300.0, 440, 0.5, 2);
  return mp3;
}

const unsigned int ONCE_FROM_MEMORY = FSOUND_NORMAL | FSOUND_LOADMEMORY | FSOUND_MPEGACCURATE;

// FSOUND_Stream_Open alone on the five-minute file.
void BM_stream_open_five_minutes(benchmark::State& state) {
  use_dummy_audio_by_default();
  const Bytes& mp3 = five_minutes();
  FSOUND_Init(44100, 32, FSOUND_INIT_ACCURATEVULEVELS);
  for (auto _ : state) {
    FSOUND_STREAM* stream = FSOUND_Stream_Open(reinterpret_cast<const char*>(mp3.data()),
                                               ONCE_FROM_MEMORY, 0, static_cast<int>(mp3.size()));
    if (!stream) state.SkipWithError("the stream did not open");
    FSOUND_Stream_Close(stream);
  }
  FSOUND_Close();
}
BENCHMARK(BM_stream_open_five_minutes)->Unit(benchmark::kMillisecond);

// From FSOUND_Stream_Open to the first millisecond the listener hears: opening, starting
// paused and unpausing as start_music does, then the wait for the output's next pull and
// for the buffer queued ahead of it.
void BM_stream_open_to_first_sound(benchmark::State& state) {
  use_dummy_audio_by_default();
  const Bytes& mp3 = five_minutes();
  FSOUND_Init(44100, 32, FSOUND_INIT_ACCURATEVULEVELS);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    FSOUND_STREAM* stream = FSOUND_Stream_Open(reinterpret_cast<const char*>(mp3.data()),
                                               ONCE_FROM_MEMORY, 0, static_cast<int>(mp3.size()));
    int channel = FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, 1);
    FSOUND_SetPaused(channel, 0);
    while (FSOUND_Stream_GetTime(stream) == 0) std::this_thread::yield();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    FSOUND_Stream_Close(stream);
  }
  FSOUND_Close();
}
BENCHMARK(BM_stream_open_to_first_sound)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kiln
