// The sound output, the device half of the sound-library stand-in.
//
// Opens SDL2 audio (stereo 32-bit float, one buffer of 1024 frames) and pulls every buffer
// from the caller on SDL's audio thread. When no device can be opened, a silent output
// takes its place: a thread of ours pulls the same buffers at the pace of the clock and
// throws them away, so everything above runs in time without sound, and one line on
// standard error says so (with SDL's reason when a device exists but failed to open).
// libasound's complaints while SDL looks for a device are kept off the terminal. The
// output knows nothing of streams; it only reports how far the listener has got.
//
// A device can also go away while it plays: its sound server killed, its card unplugged.
// What SDL does then depends on its driver: it may report the device stopped and go on
// calling for sound from a timer of its own, at a pace near the device's, or never call
// again. So the same thread of ours watches SDL's device while it plays, and once the
// device is gone (audio_output_lost) takes over as the silent output, after one line on
// standard error; SDL's device is no longer pulled from. A sound server that only stalls
// for a moment is waited for, as a device that is playing: the listener hears nothing new
// meanwhile, so the show's clock waits too.
//
// Limits: one output at a time. How much the device holds ahead of the listener is not
// reported by SDL; one buffer is assumed.
#pragma once

#include <cstdint>

namespace kiln {

// Fills frames stereo frames of interleaved floats at out; runs on the output's thread.
using AudioPull = void (*)(float* out, int frames, void* user);

// Heard position of an output, kept from the times of its pulls: the frames handed over
// minus the frames still queued, carried forward between pulls by a clock so that
// successive readings are evenly spaced instead of stepping a buffer at a time. Pure
// arithmetic over the times it is given; the output guards it with a lock.
struct PlaybackClock {
  double rate = 44100;      // frames per second
  double queued = 1024;     // frames the output holds ahead of the listener at a pull
  double delivered = 0;     // frames handed over so far
  double offset = 0;        // heard = seconds * rate + offset
  double last_heard = 0;    // the last reading, so that readings never go back
  double last_pull = 0;     // clock time of the last pull
  bool anchored = false;    // false until the first pull
};

// Notes a pull of frames at the clock time now (seconds), before they are handed over.
void playback_clock_pull(PlaybackClock* clock, double now, int frames);
// Frames heard at the clock time now: never less than the last reading, never more than
// was handed over.
double playback_clock_heard(PlaybackClock* clock, double now);

// The quiet of a playing SDL device as its watch has seen it pass, look by look. Only
// time the watch saw go by on time counts: a look that comes far later than due means
// the whole process was stopped meanwhile (Ctrl-Z, a debugger, a suspended machine), SDL's
// audio thread with it, so nobody could have asked for sound; that gap counts as one
// period of the watch, whichever thread wakes first when the process goes on.
struct QuietWatch {
  double last_look = 0;  // clock time (seconds) of the previous look
  double last_pull = 0;  // the device's last pull as that look saw it
  double quiet = 0;      // seconds of quiet seen since the device last asked for sound
};
// Notes a look at clock time now, the device's last pull being at last_pull (0 before
// the first); the quiet seconds seen so far.
double quiet_watch_look(QuietWatch* watch, double now, double last_pull);

// What the watch over a playing SDL device learns each time it looks.
struct DeviceWatch {
  bool sdl_stopped;     // SDL reports the device stopped (its driver saw it go)
  double quiet_seconds; // seen since the device last asked for sound (QuietWatch)
};
// Why a device that SDL opened counts as gone, or null while it plays or may yet resume:
// SDL says so; or it has asked for nothing for a quarter of a second and its sound server
// no longer takes connections (server_gone, asked only then); or it has asked for nothing
// for five seconds, longer than a live server stalls. Pure but for server_gone.
const char* audio_output_lost(const DeviceWatch& watch, bool (*server_gone)());

// Opens the output at rate Hz and starts pulling. Falls back to the silent output when
// SDL has no device; false only when neither can start. An output still open when the
// process exits is closed first, so exit() from anywhere ends the process cleanly.
bool audio_device_open(int rate, AudioPull pull, void* user);
// Stops pulling and closes the output. No pull runs after it returns. Safe when closed.
void audio_device_close();
// Frames the listener has heard since the output opened (see PlaybackClock). Any thread.
double audio_device_frames_heard();
// True while the output is the silent stand-in, from the start or since SDL's device
// went away.
bool audio_device_is_silent();

// Test seam: while caller_pulls is set when the output opens, the output is the silent
// one without a thread of its own, and nothing is pulled until the caller asks with
// audio_device_pull_silent. A fuzz target plays streams through it at full speed, each
// input's decoding done on its own thread and in the same order every run.
struct AudioDeviceSeam {
  bool caller_pulls = false;
};
extern AudioDeviceSeam audio_device_seam;
// Pulls buffers buffers from an output opened under the seam, on the caller's thread.
void audio_device_pull_silent(int buffers);

}  // namespace kiln
