// The sound output on SDL2 audio, with the silent stand-in.
#include "platform/audio_device.h"

#include <SDL2/SDL.h>
#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/alsa_messages.h"
#include "platform/session_bus.h"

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

// How often the watch looks at SDL's device: the device's loss is noticed within this, or
// within the quarter second a quiet device is given before its server is asked after.
const auto WATCH_PERIOD = std::chrono::milliseconds(50);
const double WATCH_PERIOD_SECONDS = std::chrono::duration<double>(WATCH_PERIOD).count();
const double QUIET_BEFORE_ASKING_SECONDS = 0.25;
// A look this much later than the one before came after the process was stopped: a busy
// machine delays a thread's wake-up by some tens of milliseconds, a stopped process by
// as long as it was stopped.
const double LATE_LOOK_SECONDS = 0.25;
// A device quiet for longer is gone, whatever its server says: a live sound server was
// seen to stall for a second, and PulseAudio to take over one and a half seconds to start
// playing a new stream.
const double LONGEST_QUIET_SECONDS = 5.0;

using SteadyClock = std::chrono::steady_clock;

// The open output. pull and user are fixed while it is open; clock is shared with the
// readers and guarded by clock_lock, which is only ever held for a few arithmetic steps.
// SDL's device is pulled from until device_lost is set, which happens under SDL's device
// lock, so that no pull of its is under way when the silent output begins.
struct {
  bool open = false;
  std::atomic<bool> silent{false};
  SDL_AudioDeviceID device = 0;
  std::atomic<bool> device_lost{false};
  AudioPull pull = nullptr;
  void* user = nullptr;
  SteadyClock::time_point epoch;
  std::mutex clock_lock;
  PlaybackClock clock;
  std::thread thread;  // the watch over SDL's device, then or from the start the silent output
  std::mutex stop_lock;
  std::condition_variable stop_wakes;
  bool stop = false;   // guarded by stop_lock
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
  // A device that is gone may still be called from SDL's own timer: it gets silence.
  if (output.device_lost.load()) {
    std::memset(stream, 0, static_cast<std::size_t>(length));
    return;
  }
  pull_buffer(reinterpret_cast<float*>(stream), length / static_cast<int>(2 * sizeof(float)));
}

// Waits until the time or until the output is closed; true when it is closed.
bool wait_or_stop(SteadyClock::time_point until) {
  std::unique_lock<std::mutex> hold(output.stop_lock);
  return output.stop_wakes.wait_until(hold, until, [] { return output.stop; });
}

// Whether the server behind SDL's audio driver can no longer be reached: its socket refuses
// connections or is not there. Known for PulseAudio and PipeWire, which listen on a socket
// in the user's runtime folder; false for any other driver, and for a server elsewhere.
bool sound_server_gone() {
  const char* driver = SDL_GetCurrentAudioDriver();
  if (!driver) return false;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t room = sizeof address.sun_path;
  int length = -1;
  if (std::strcmp(driver, "pulseaudio") == 0) {
    const char* server = std::getenv("PULSE_SERVER");
    const char* folder = std::getenv("PULSE_RUNTIME_PATH");
    if (server && std::strncmp(server, "unix:", 5) == 0)
      length = std::snprintf(address.sun_path, room, "%s", server + 5);
    else if (server && server[0] == '/')
      length = std::snprintf(address.sun_path, room, "%s", server);
    else if (server)
      return false;
    else if (folder)
      length = std::snprintf(address.sun_path, room, "%s/native", folder);
    else if (runtime)
      length = std::snprintf(address.sun_path, room, "%s/pulse/native", runtime);
  } else if (std::strcmp(driver, "pipewire") == 0) {
    const char* name = std::getenv("PIPEWIRE_REMOTE");
    const char* folder = std::getenv("PIPEWIRE_RUNTIME_DIR");
    if (!name || !*name) name = "pipewire-0";
    if (!folder) folder = runtime;
    if (name[0] == '/')
      length = std::snprintf(address.sun_path, room, "%s", name);
    else if (folder)
      length = std::snprintf(address.sun_path, room, "%s/%s", folder, name);
  }
  if (length <= 0 || static_cast<std::size_t>(length) >= room) return false;
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  bool refused = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                 (errno == ECONNREFUSED || errno == ENOENT);
  close(probe);
  return refused;
}

// Stops pulling from SDL's device and says why once: the silent output takes over.
void leave_lost_device(const char* why) {
  // Held, the lock waits for a pull of SDL's under way to end; none begins after it.
  SDL_LockAudioDevice(output.device);
  output.device_lost = true;
  SDL_UnlockAudioDevice(output.device);
  output.silent = true;
  std::fprintf(stderr, "KILN: the sound output went away (%s); the show goes on silently, in time\n",
               why);
  std::fflush(stderr);
}

// The output's thread. With SDL's device it watches it every WATCH_PERIOD until it is gone;
// then, or from the start when there is no device, it is the silent output: buffer k is
// pulled at k buffers' time after it began, and dropped; a wait that ends far too late
// (the process was stopped) starts that count again from now.
void run_output_thread() {
  SteadyClock::time_point due = output.epoch;
  QuietWatch quiet;
  while (!output.silent.load()) {
    if (wait_or_stop(SteadyClock::now() + WATCH_PERIOD)) return;
    DeviceWatch watch{};
    watch.sdl_stopped = SDL_GetAudioDeviceStatus(output.device) == SDL_AUDIO_STOPPED;
    {
      std::lock_guard<std::mutex> hold(output.clock_lock);
      double last_pull = output.clock.anchored ? output.clock.last_pull : 0;
      watch.quiet_seconds = quiet_watch_look(&quiet, seconds_since_open(), last_pull);
    }
    if (const char* why = audio_output_lost(watch, sound_server_gone)) {
      leave_lost_device(why);
      due = SteadyClock::now();
    }
  }
  std::vector<float> buffer(2 * OUTPUT_BUFFER_FRAMES);
  const auto buffer_time = std::chrono::duration_cast<SteadyClock::duration>(
      std::chrono::duration<double>(OUTPUT_BUFFER_FRAMES / output.clock.rate));
  const auto late = std::chrono::duration_cast<SteadyClock::duration>(
      std::chrono::duration<double>(LATE_LOOK_SECONDS));
  for (;;) {
    for (auto now = SteadyClock::now(); now >= due; now = SteadyClock::now()) {
      // This late, the process was stopped (in the wait or between two pulls alike): the
      // listener heard nothing meanwhile, so the output goes on from now, as a device does,
      // rather than pulling the whole gap at once and leaving the music that far ahead.
      if (now - due > late) due = now;
      pull_buffer(buffer.data(), OUTPUT_BUFFER_FRAMES);
      due += buffer_time;
    }
    if (wait_or_stop(std::min(due, SteadyClock::now() + buffer_time))) return;
  }
}

// A fatal error ends the process with exit() while an output runs. The output is closed
// before the program's statics go: no pull then runs into a torn-down sound library, and
// the output's thread is not left joinable for its record's destructor, which would abort
// the process instead of ending it with its code.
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
  forgo_autolaunched_session_bus();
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
  clock->last_pull = now;
  clock->delivered += frames;
}

double playback_clock_heard(PlaybackClock* clock, double now) {
  if (!clock->anchored) return 0;
  double heard = std::min(now * clock->rate + clock->offset, clock->delivered);
  clock->last_heard = std::max(heard, clock->last_heard);
  return clock->last_heard;
}

double quiet_watch_look(QuietWatch* watch, double now, double last_pull) {
  double since_look = now - watch->last_look;
  double seen = since_look > LATE_LOOK_SECONDS ? WATCH_PERIOD_SECONDS : since_look;
  if (last_pull != watch->last_pull)
    watch->quiet = std::min(now - last_pull, seen);
  else
    watch->quiet += seen;
  watch->last_look = now;
  watch->last_pull = last_pull;
  return watch->quiet;
}

const char* audio_output_lost(const DeviceWatch& watch, bool (*server_gone)()) {
  if (watch.sdl_stopped) return "SDL reports the audio device stopped";
  if (watch.quiet_seconds >= LONGEST_QUIET_SECONDS)
    return "the audio device has asked for no sound for five seconds";
  if (watch.quiet_seconds >= QUIET_BEFORE_ASKING_SECONDS && server_gone())
    return "the sound server is gone";
  return nullptr;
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

  output.device_lost = false;
  output.stop = false;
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
  output.silent = !opened;
  try {
    output.thread = std::thread(run_output_thread);
  } catch (const std::system_error&) {
    if (opened) {
      SDL_CloseAudioDevice(output.device);
      output.device = 0;
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    return false;
  }
  output.open = true;
  if (opened)
    SDL_PauseAudioDevice(output.device, 0);
  else
    report_silence(reason);
  return true;
}

void audio_device_close() {
  if (!output.open) return;
  {
    std::lock_guard<std::mutex> hold(output.stop_lock);
    output.stop = true;
  }
  output.stop_wakes.notify_all();
  if (output.thread.joinable()) output.thread.join();
  if (output.device) {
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
  if (!output.open || !output.silent || output.thread.joinable()) return;
  std::vector<float> buffer(2 * OUTPUT_BUFFER_FRAMES);
  for (int i = 0; i < buffers; i++) pull_buffer(buffer.data(), OUTPUT_BUFFER_FRAMES);
}

bool audio_device_is_silent() {
  return output.open && output.silent;
}

}  // namespace kiln
