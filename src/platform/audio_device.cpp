// The sound output on SDL2 audio, with the silent stand-in.
#include "platform/audio_device.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/alsa_messages.h"

namespace kiln {

AudioDeviceSeam audio_device_seam;

namespace {

// Frames per buffer: 23 ms at 44100 Hz.
const int OUTPUT_BUFFER_FRAMES = 1024;
// A pull further than this from the clock's estimate (a stall, a device that stopped)
// sets the clock anew; nearer ones are the jitter of a thread waking up, and the clock
// follows them by this share, so it drifts with the device without stepping.
const double CLOCK_RESET_SECONDS = 0.1;
const double CLOCK_FOLLOW_SHARE = 0.05;

using SteadyClock = std::chrono::steady_clock;

// The open output. pull and user are fixed while it is open; clock is shared with the
// readers and guarded by clock_lock, which is only ever held for a few arithmetic steps.
struct {
  bool open = false;
  bool silent = false;
  SDL_AudioDeviceID device = 0;
  AudioPull pull = nullptr;
  void* user = nullptr;
  SteadyClock::time_point epoch;
  std::mutex clock_lock;
  PlaybackClock clock;
  std::thread silent_thread;
  std::atomic<bool> stop_silent{false};
  bool closes_at_exit = false;  // close_at_exit is registered
} output;

double seconds_since_open() {
  return std::chrono::duration<double>(SteadyClock::now() - output.epoch).count();
}

// Every buffer, from either output, passes through here.
void pull_buffer(float* out, int frames) {
  {
    std::lock_guard<std::mutex> hold(output.clock_lock);
    playback_clock_pull(&output.clock, seconds_since_open(), frames);
  }
  output.pull(out, frames, output.user);
}

void sdl_callback(void*, Uint8* stream, int length) {
  pull_buffer(reinterpret_cast<float*>(stream), length / static_cast<int>(2 * sizeof(float)));
}

// The silent output: buffer k is pulled at k buffers' time after opening and dropped.
void run_silent_output() {
  std::vector<float> buffer(2 * OUTPUT_BUFFER_FRAMES);
  const auto buffer_time = std::chrono::duration_cast<SteadyClock::duration>(
      std::chrono::duration<double>(OUTPUT_BUFFER_FRAMES / output.clock.rate));
  SteadyClock::time_point due = output.epoch;
  while (!output.stop_silent.load()) {
    while (SteadyClock::now() >= due && !output.stop_silent.load()) {
      pull_buffer(buffer.data(), OUTPUT_BUFFER_FRAMES);
      due += buffer_time;
    }
    std::this_thread::sleep_until(std::min(due, SteadyClock::now() + buffer_time));
  }
}

// A fatal error ends the process with exit() while an output runs. The output is closed
// before the program's statics go: no pull then runs into a torn-down sound library, and
// the silent output's thread is not left joinable for its record's destructor, which
// would abort the process instead of ending it with its code.
void close_at_exit() { audio_device_close(); }

// One line on standard error when the show runs silently: reason is SDL's, for a device
// that exists and failed, or empty when there is no device at all.
void report_silence(const char* reason) {
  if (*reason)
    std::fprintf(stderr,
                 "KILN: the audio device could not be opened (%s); the show runs silently, "
                 "in time\n",
                 reason);
  else
    std::fprintf(stderr, "KILN: no audio device; the show runs silently, in time\n");
  std::fflush(stderr);
}

// Opens SDL's output; on failure reason holds SDL's words for a device that exists and
// could not be opened, and is empty when SDL has no device to offer.
bool open_sdl_output(int rate, char* reason, std::size_t reason_size) {
  reason[0] = '\0';
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec wanted{};
  wanted.freq = rate;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = 2;
  wanted.samples = OUTPUT_BUFFER_FRAMES;
  wanted.callback = sdl_callback;
  SDL_AudioSpec obtained{};
  // No changes allowed: SDL converts to whatever the device really plays.
  output.device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (output.device == 0) {
    if (SDL_GetNumAudioDevices(0) > 0) std::snprintf(reason, reason_size, "%s", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  output.clock.queued = obtained.samples;
  return true;
}

}  // namespace

void playback_clock_pull(PlaybackClock* clock, double now, int frames) {
  double measured = clock->delivered - clock->queued;
  double error = measured - (now * clock->rate + clock->offset);
  if (!clock->anchored || std::fabs(error) > CLOCK_RESET_SECONDS * clock->rate)
    clock->offset = measured - now * clock->rate;
  else
    clock->offset += error * CLOCK_FOLLOW_SHARE;
  clock->anchored = true;
  clock->delivered += frames;
}

double playback_clock_heard(PlaybackClock* clock, double now) {
  if (!clock->anchored) return 0;
  double heard = std::min(now * clock->rate + clock->offset, clock->delivered);
  clock->last_heard = std::max(heard, clock->last_heard);
  return clock->last_heard;
}

bool audio_device_open(int rate, AudioPull pull, void* user) {
  audio_device_close();
  if (!output.closes_at_exit) output.closes_at_exit = std::atexit(close_at_exit) == 0;
  output.pull = pull;
  output.user = user;
  {
    std::lock_guard<std::mutex> hold(output.clock_lock);
    output.clock = PlaybackClock{};
    output.clock.rate = rate;
    output.clock.queued = OUTPUT_BUFFER_FRAMES;
    output.epoch = SteadyClock::now();
  }

  if (audio_device_seam.caller_pulls) {
    output.silent = true;
    output.open = true;
    return true;
  }

  // SDL's search for a device makes libasound complain of every card it does not find.
  char reason[512];
  quiet_alsa_messages();
  bool opened = open_sdl_output(rate, reason, sizeof reason);
  restore_alsa_messages();
  if (opened) {
    output.silent = false;
    output.open = true;
    SDL_PauseAudioDevice(output.device, 0);
    return true;
  }
  output.silent = true;
  output.stop_silent = false;
  try {
    output.silent_thread = std::thread(run_silent_output);
  } catch (const std::system_error&) {
    return false;
  }
  output.open = true;
  report_silence(reason);
  return true;
}

void audio_device_close() {
  if (!output.open) return;
  if (output.silent) {
    output.stop_silent = true;
    if (output.silent_thread.joinable()) output.silent_thread.join();
  } else {
    // Waits for a running callback to finish before it returns.
    SDL_CloseAudioDevice(output.device);
    output.device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  output.open = false;
}

double audio_device_frames_heard() {
  std::lock_guard<std::mutex> hold(output.clock_lock);
  return playback_clock_heard(&output.clock, seconds_since_open());
}

void audio_device_pull_silent(int buffers) {
  if (!output.open || !output.silent || output.silent_thread.joinable()) return;
  std::vector<float> buffer(2 * OUTPUT_BUFFER_FRAMES);
  for (int i = 0; i < buffers; i++) pull_buffer(buffer.data(), OUTPUT_BUFFER_FRAMES);
}

bool audio_device_is_silent() {
  return output.open && output.silent;
}

}  // namespace kiln
