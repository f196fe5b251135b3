// Sound-library stand-in: streams, position, end notification and spectrum.
//
// The audio thread fills every output buffer from the stream on the channel (mix) and
// notes which stream frames each stretch of output frames carries (segments). A reading
// of the position takes the output's heard frame and looks up the stretch that holds it,
// so it follows what is heard, not what was decoded. A seek or a start is heard only
// after the frames already queued: until then the position stays at the new place
// (hold_frame) instead of reporting the old audio. The mono mix of the last
// HISTORY_FRAMES output frames is kept for the spectrum; a seek writes the 1024 frames
// before its target there at once, so the spectrum at a fresh position is already the
// music's, which capture mode relies on.
#include "platform/fsound.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/audio_device.h"
#include "platform/mp3_decoder.h"

namespace kiln {

FsoundSeam fsound_seam;

struct FSOUND_STREAM {
  Mp3Decoder decoder;                            // the MP3 and its next frame
  bool loop = false;                             // starts again at the end
  bool paused = false;                           // while on the channel
  bool ended = false;                            // decoding ran past the end
  bool wrapped = false;                          // looped back and decoded nothing yet
  FSOUND_STREAMCALLBACK end_callback = nullptr;  // run once the end has been heard
  void* end_user = nullptr;
  FSOUND_STREAMCALLBACK sync_callback = nullptr;  // kept; MP3 streams have no sync points
  void* sync_user = nullptr;
};

struct FSOUND_DSPUNIT {
  bool active = false;
};

namespace {

const int FFT_SIZE = 1024;
// Output frames of mono mix kept for the spectrum (a power of two, indexed by frame).
const int HISTORY_FRAMES = 16384;
const int SEGMENT_SLOTS = 64;

const std::int64_t HISTORY_MASK = HISTORY_FRAMES - 1;

// From output frame device_frame on, the channel plays stream frame stream_frame and
// onward, or holds at it while paused or ended.
struct Segment {
  std::int64_t device_frame;
  std::int64_t stream_frame;
  bool advancing;
};

struct {
  // Main thread only.
  std::atomic<int> last_error{FMOD_ERR_NONE};
  bool initialised = false;
  int output_type = FSOUND_OUTPUT_DSOUND;
  int driver = 0;
  int mix_rate = 44100;
  std::vector<FSOUND_STREAM*> streams;  // every open stream
  FSOUND_DSPUNIT fft_unit;
  float* fft_input = nullptr;
  fftwf_complex* fft_output = nullptr;
  fftwf_plan fft_plan = nullptr;
  float window[FFT_SIZE];
  float spectrum[FSOUND_SPECTRUM_BINS];

  // Shared with the audio thread under lock.
  std::mutex lock;
  FSOUND_STREAM* playing = nullptr;  // the stream on the channel
  std::int64_t mixed = 0;            // output frames filled so far
  std::int64_t hold_frame = 0;       // the first output frame of the latest start or seek
  std::int64_t end_frame = 0;        // the first output frame after the stream's end
  bool end_pending = false;          // the end was decoded and its callback has not run
  Segment segments[SEGMENT_SLOTS];
  int segment_count = 0;
  int segment_next = 0;
  float history[HISTORY_FRAMES];
  float seek_window[FFT_SIZE];  // the mono mix before the latest seek's target
  bool spectrum_at_seeks = false;
} sound;

signed char fail(int error) {
  sound.last_error = error;
  return 0;
}

bool is_open_stream(FSOUND_STREAM* stream) {
  return stream && std::find(sound.streams.begin(), sound.streams.end(), stream) !=
                       sound.streams.end();
}

// Output frames to milliseconds and back, rounded so that every whole millisecond comes
// back as itself.
int frames_to_ms(std::int64_t frames) {
  return static_cast<int>(frames * 1000 / sound.mix_rate);
}

std::int64_t ms_to_frames(int ms) {
  return (static_cast<std::int64_t>(ms) * sound.mix_rate + 999) / 1000;
}

// The following helpers run with sound.lock held.

void forget_segments() {
  sound.segment_count = 0;
  sound.segment_next = 0;
}

const Segment& newest_segment() {
  return sound.segments[(sound.segment_next + SEGMENT_SLOTS - 1) % SEGMENT_SLOTS];
}

// Notes what output frame device_frame carries, unless it continues the newest stretch.
void note_segment(std::int64_t device_frame, std::int64_t stream_frame, bool advancing) {
  if (sound.segment_count > 0) {
    const Segment& last = newest_segment();
    std::int64_t carried = last.advancing ? device_frame - last.device_frame : 0;
    if (last.advancing == advancing && last.stream_frame + carried == stream_frame) return;
  }
  sound.segments[sound.segment_next] = Segment{device_frame, stream_frame, advancing};
  sound.segment_next = (sound.segment_next + 1) % SEGMENT_SLOTS;
  sound.segment_count = std::min(sound.segment_count + 1, SEGMENT_SLOTS);
}

// The output frame whose sound is being heard, for position and spectrum.
std::int64_t play_frame(double heard) {
  auto frame = static_cast<std::int64_t>(std::floor(heard));
  return std::clamp(frame, sound.hold_frame, sound.mixed);
}

// The stream frame the channel plays at output frame device_frame.
std::int64_t stream_frame_at(std::int64_t device_frame) {
  if (sound.segment_count == 0) return sound.playing->decoder.position;
  for (int k = 0; k < sound.segment_count; k++) {
    const Segment& segment =
        sound.segments[(sound.segment_next + SEGMENT_SLOTS - 1 - k) % SEGMENT_SLOTS];
    bool oldest = k == sound.segment_count - 1;
    if (segment.device_frame <= device_frame || oldest) {
      std::int64_t carried = std::max<std::int64_t>(device_frame - segment.device_frame, 0);
      return segment.stream_frame + (segment.advancing ? carried : 0);
    }
  }
  return 0;
}

// Starts what the channel plays afresh at the next output frame: a start or a seek.
void restart_channel() {
  FSOUND_STREAM* stream = sound.playing;
  forget_segments();
  sound.hold_frame = sound.mixed;
  sound.end_pending = false;
  note_segment(sound.mixed, stream->decoder.position, !stream->paused);
}

// Moves the playing stream to frame and writes the frames before it into the mix
// history, as if they had just been heard.
void seek_playing_stream(FSOUND_STREAM* stream, std::int64_t frame) {
  std::int64_t from = std::max<std::int64_t>(frame - FFT_SIZE, 0);
  float decoded[2 * FFT_SIZE];
  int got = 0;
  if (seek_mp3(&stream->decoder, from))
    got = read_mp3(&stream->decoder, decoded, static_cast<int>(frame - from));
  if (stream->decoder.position != frame) seek_mp3(&stream->decoder, frame);

  std::int64_t first = sound.mixed - FFT_SIZE;
  int silent = FFT_SIZE - got;
  for (int i = 0; i < FFT_SIZE; i++) {
    float mono = i < silent ? 0.0f : 0.5f * (decoded[2 * (i - silent)] + decoded[2 * (i - silent) + 1]);
    sound.history[(first + i) & HISTORY_MASK] = mono;
    sound.seek_window[i] = mono;
  }
  stream->ended = false;
  stream->wrapped = false;
  restart_channel();
}

// The audio thread's pull: fills out with the channel's stream, then runs the end
// callback, outside the lock, once the end of the stream has been heard.
void mix(float* out, int frames, void*) {
  FSOUND_STREAMCALLBACK callback = nullptr;
  FSOUND_STREAM* ended_stream = nullptr;
  void* user = nullptr;
  {
    std::lock_guard<std::mutex> hold(sound.lock);
    int done = 0;
    while (done < frames) {
      FSOUND_STREAM* stream = sound.playing;
      std::int64_t device_frame = sound.mixed + done;
      if (!stream || stream->paused || stream->ended) {
        std::fill(out + 2 * done, out + 2 * frames, 0.0f);
        if (stream) note_segment(device_frame, stream->decoder.position, false);
        break;
      }
      std::int64_t stream_frame = stream->decoder.position;
      int got = read_mp3(&stream->decoder, out + 2 * done, frames - done);
      if (got > 0) {
        note_segment(device_frame, stream_frame, true);
        done += got;
        stream->wrapped = false;
        continue;
      }
      // The end of the track: loop, unless a loop has just yielded nothing.
      if (stream->loop && !stream->wrapped && seek_mp3(&stream->decoder, 0)) {
        stream->wrapped = true;
        continue;
      }
      stream->ended = true;
      sound.end_frame = device_frame;
      sound.end_pending = true;
    }
    for (int i = 0; i < frames; i++)
      sound.history[(sound.mixed + i) & HISTORY_MASK] = 0.5f * (out[2 * i] + out[2 * i + 1]);
    sound.mixed += frames;

    if (sound.end_pending && audio_device_frames_heard() >= static_cast<double>(sound.end_frame)) {
      sound.end_pending = false;
      ended_stream = sound.playing;
      callback = ended_stream->end_callback;
      user = ended_stream->end_user;
    }
  }
  if (callback) callback(ended_stream, nullptr, 0, user);
}

void release_fft() {
  if (sound.fft_plan) fftwf_destroy_plan(sound.fft_plan);
  if (sound.fft_input) fftwf_free(sound.fft_input);
  if (sound.fft_output) fftwf_free(sound.fft_output);
  sound.fft_plan = nullptr;
  sound.fft_input = nullptr;
  sound.fft_output = nullptr;
}

bool prepare_fft() {
  sound.fft_input = fftwf_alloc_real(FFT_SIZE);
  sound.fft_output = fftwf_alloc_complex(FFT_SIZE / 2 + 1);
  if (sound.fft_input && sound.fft_output)
    sound.fft_plan = fftwf_plan_dft_r2c_1d(FFT_SIZE, sound.fft_input, sound.fft_output,
                                           FFTW_ESTIMATE);
  if (!sound.fft_plan) {
    release_fft();
    return false;
  }
  // A Hann window keeps a tone's energy in its own few bins instead of leaking it into
  // every band; its coherent gain of 1/2 is made up in the scale.
  for (int i = 0; i < FFT_SIZE; i++)
    sound.window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / FFT_SIZE));
  return true;
}

}  // namespace

float FSOUND_GetVersion() {
  return fsound_seam.version;
}

signed char FSOUND_SetOutput(int output_type) {
  if (sound.initialised) return fail(FMOD_ERR_BUSY);
  sound.output_type = output_type;
  return 1;
}

signed char FSOUND_SetDriver(int driver) {
  if (sound.initialised) return fail(FMOD_ERR_BUSY);
  sound.driver = driver;
  return 1;
}

signed char FSOUND_Init(int mix_rate, int max_software_channels, unsigned int) {
  if (fsound_seam.init_error != FMOD_ERR_NONE) return fail(fsound_seam.init_error);
  if (sound.initialised) FSOUND_Close();
  if (mix_rate < 4000 || mix_rate > 65535 || max_software_channels < 0)
    return fail(FMOD_ERR_INVALID_PARAM);
  if (!prepare_fft()) return fail(FMOD_ERR_MEMORY);
  {
    std::lock_guard<std::mutex> hold(sound.lock);
    sound.mix_rate = mix_rate;
    sound.playing = nullptr;
    sound.mixed = 0;
    sound.hold_frame = 0;
    sound.end_pending = false;
    forget_segments();
    std::fill(std::begin(sound.history), std::end(sound.history), 0.0f);
    std::fill(std::begin(sound.seek_window), std::end(sound.seek_window), 0.0f);
  }
  sound.fft_unit.active = false;
  if (!audio_device_open(mix_rate, mix, nullptr)) {
    release_fft();
    return fail(FMOD_ERR_INIT);
  }
  sound.initialised = true;
  return 1;
}

int FSOUND_GetError() {
  return sound.last_error;
}

void FSOUND_Close() {
  // The output stops first, so no pull runs while the streams go.
  audio_device_close();
  {
    std::lock_guard<std::mutex> hold(sound.lock);
    sound.playing = nullptr;
    forget_segments();
  }
  for (FSOUND_STREAM* stream : sound.streams) {
    close_mp3(&stream->decoder);
    delete stream;
  }
  sound.streams.clear();
  release_fft();
  sound.fft_unit.active = false;
  sound.initialised = false;
}

FSOUND_DSPUNIT* FSOUND_DSP_GetFFTUnit() {
  if (!sound.initialised) {
    fail(FMOD_ERR_UNINITIALIZED);
    return nullptr;
  }
  return &sound.fft_unit;
}

void FSOUND_DSP_SetActive(FSOUND_DSPUNIT* unit, signed char active) {
  if (unit != &sound.fft_unit) {
    fail(FMOD_ERR_INVALID_PARAM);
    return;
  }
  unit->active = active != 0;
}

float* FSOUND_DSP_GetSpectrum() {
  if (fsound_seam.spectrum) return const_cast<float*>(fsound_seam.spectrum);
  if (!sound.initialised || !sound.fft_unit.active) {
    std::fill(std::begin(sound.spectrum), std::end(sound.spectrum), 0.0f);
    return sound.spectrum;
  }
  double heard = audio_device_frames_heard();
  {
    std::lock_guard<std::mutex> hold(sound.lock);
    std::int64_t end = play_frame(heard);
    std::int64_t oldest = sound.mixed - HISTORY_FRAMES;
    for (int i = 0; i < FFT_SIZE; i++) {
      std::int64_t frame = end - FFT_SIZE + i;
      float sample = sound.spectrum_at_seeks ? sound.seek_window[i]
                     : frame >= oldest       ? sound.history[frame & HISTORY_MASK]
                                             : 0.0f;
      sound.fft_input[i] = sample * sound.window[i];
    }
  }
  fftwf_execute(sound.fft_plan);
  // One-sided amplitude: a sine of amplitude a centred on a bin reads a there.
  for (int k = 0; k < FSOUND_SPECTRUM_BINS; k++) {
    float scale = (k == 0 ? 2.0f : 4.0f) / FFT_SIZE;
    sound.spectrum[k] = std::hypot(sound.fft_output[k][0], sound.fft_output[k][1]) * scale;
  }
  return sound.spectrum;
}

FSOUND_STREAM* FSOUND_Stream_Open(const char* name_or_data, unsigned int mode, int offset,
                                  int length) {
  if (!sound.initialised) {
    fail(FMOD_ERR_UNINITIALIZED);
    return nullptr;
  }
  if (!(mode & FSOUND_LOADMEMORY) || !name_or_data || offset < 0 || length <= offset) {
    fail(FMOD_ERR_INVALID_PARAM);
    return nullptr;
  }
  auto* stream = new FSOUND_STREAM;
  if (!open_mp3(&stream->decoder, name_or_data + offset, length - offset, sound.mix_rate)) {
    delete stream;
    fail(FMOD_ERR_FILE_FORMAT);
    return nullptr;
  }
  stream->loop = (mode & FSOUND_LOOP_NORMAL) && !(mode & FSOUND_LOOP_OFF);
  sound.streams.push_back(stream);
  return stream;
}

signed char FSOUND_Stream_SetEndCallback(FSOUND_STREAM* stream, FSOUND_STREAMCALLBACK callback,
                                         void* user_data) {
  if (!is_open_stream(stream)) return fail(FMOD_ERR_INVALID_PARAM);
  std::lock_guard<std::mutex> hold(sound.lock);
  stream->end_callback = callback;
  stream->end_user = user_data;
  return 1;
}

signed char FSOUND_Stream_SetSyncCallback(FSOUND_STREAM* stream, FSOUND_STREAMCALLBACK callback,
                                          void* user_data) {
  if (!is_open_stream(stream)) return fail(FMOD_ERR_INVALID_PARAM);
  stream->sync_callback = callback;
  stream->sync_user = user_data;
  return 1;
}

int FSOUND_Stream_PlayEx(int channel, FSOUND_STREAM* stream, FSOUND_DSPUNIT* dsp,
                         signed char start_paused) {
  const int NO_CHANNEL = -1;
  if (!sound.initialised) return fail(FMOD_ERR_UNINITIALIZED), NO_CHANNEL;
  if (!is_open_stream(stream) || dsp || (channel != FSOUND_FREE && channel != 0))
    return fail(FMOD_ERR_INVALID_PARAM), NO_CHANNEL;
  std::lock_guard<std::mutex> hold(sound.lock);
  if (sound.playing && sound.playing != stream) return fail(FMOD_ERR_CHANNEL_ALLOC), NO_CHANNEL;
  sound.playing = stream;
  stream->paused = start_paused != 0;
  stream->ended = false;
  stream->wrapped = false;
  restart_channel();
  return 0;
}

signed char FSOUND_SetPaused(int channel, signed char paused) {
  std::lock_guard<std::mutex> hold(sound.lock);
  if (channel != 0 || !sound.playing) return fail(FMOD_ERR_INVALID_PARAM);
  sound.playing->paused = paused != 0;
  return 1;
}

int FSOUND_Stream_GetTime(FSOUND_STREAM* stream) {
  if (!is_open_stream(stream)) return fail(FMOD_ERR_INVALID_PARAM);
  double heard = audio_device_frames_heard();
  std::lock_guard<std::mutex> hold(sound.lock);
  if (stream != sound.playing) return frames_to_ms(stream->decoder.position);
  return frames_to_ms(stream_frame_at(play_frame(heard)));
}

int FSOUND_Stream_GetLengthMs(FSOUND_STREAM* stream) {
  if (!is_open_stream(stream)) return fail(FMOD_ERR_INVALID_PARAM);
  return frames_to_ms(stream->decoder.length);
}

signed char FSOUND_Stream_SetTime(FSOUND_STREAM* stream, int ms) {
  if (!is_open_stream(stream)) return fail(FMOD_ERR_INVALID_PARAM);
  std::int64_t frame = ms_to_frames(std::max(ms, 0));
  if (stream->loop && stream->decoder.length > 0)
    frame %= stream->decoder.length;
  else
    frame = std::clamp<std::int64_t>(frame, 0, stream->decoder.length);
  FSOUND_STREAMCALLBACK end_callback = nullptr;
  {
    std::lock_guard<std::mutex> hold(sound.lock);
    if (stream == sound.playing) {
      seek_playing_stream(stream, frame);
      // A move to the end of a stream that does not loop leaves nothing to hear: it has
      // ended, now rather than after whatever the output still holds, so that a caller
      // who moves the music every frame (capture) meets the end at the same frame on
      // every run.
      if (!stream->loop && frame >= stream->decoder.length) {
        stream->ended = true;
        end_callback = stream->end_callback;
      }
    } else if (!seek_mp3(&stream->decoder, frame)) {
      return fail(FMOD_ERR_FILE_BAD);
    }
  }
  if (end_callback) end_callback(stream, nullptr, 0, stream->end_user);
  return 1;
}

signed char FSOUND_Stream_Close(FSOUND_STREAM* stream) {
  if (!is_open_stream(stream)) return fail(FMOD_ERR_INVALID_PARAM);
  {
    std::lock_guard<std::mutex> hold(sound.lock);
    if (sound.playing == stream) {
      sound.playing = nullptr;
      sound.end_pending = false;
      forget_segments();
    }
  }
  close_mp3(&stream->decoder);
  delete stream;
  sound.streams.erase(std::find(sound.streams.begin(), sound.streams.end(), stream));
  return 1;
}

void fsound_spectrum_at_seeks(bool on) {
  std::lock_guard<std::mutex> hold(sound.lock);
  sound.spectrum_at_seeks = on;
}

}  // namespace kiln
