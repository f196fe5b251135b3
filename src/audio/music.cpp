// The music and the show's clock, on the sound library.
#include "audio/music.h"

#include <algorithm>
#include <climits>

#include "audio/spectrum.h"
#include "image/kept_assets.h"
#include "image/scratch_files.h"
#include "platform/data_folder.h"
#include "platform/win32_window.h"
#include "shell/entry.h"
#include "shell/errors.h"

namespace kiln {

float tempo = 0;
FSOUND_STREAM* music_stream = nullptr;
int music_channel = -1;
float frozen_time = 0;

namespace {

// Stream modes: from memory, with exact MPEG seeking and times, looping or not.
const unsigned int MUSIC_MODE_LOOP = FSOUND_LOOP_NORMAL | FSOUND_LOADMEMORY | FSOUND_MPEGACCURATE;
const unsigned int MUSIC_MODE_ONCE = FSOUND_NORMAL | FSOUND_LOADMEMORY | FSOUND_MPEGACCURATE;

const int MUSIC_MIX_RATE = 44100;
const int MUSIC_SOFTWARE_CHANNELS = 32;
// How long a frozen clock waits each frame, so a held picture costs little.
const DWORD FROZEN_FRAME_MS = 100;

// The sound library's error texts, by error number.
const char* const SOUND_ERROR_TEXTS[] = {
    "No errors",
    "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first.",
    "This command failed because FSOUND_Init was not called",
    "Error initializing output device.",
    "The output device is already in use and cannot be reused.",
    "Playing the sound failed.",
    "Soundcard does not support the features needed for this soundsystem (16bit stereo output)",
    "Error setting cooperative level for hardware.",
    "Error creating hardware sound buffer.",
    "File not found",
    "Unknown file format",
    "Error loading file",
    "Not enough memory ",
    "The version number of this file format is not supported",
    "An invalid parameter was passed to this function",
    "Tried to use an EAX command on a non EAX enabled channel or output.",
    "Failed to allocate a new channel",
    "Recording not supported on this device",
    "Required Mediaplayer codec is not installed",
};

}  // namespace

void init_sound(float beats_per_minute) {
  std::fill(std::begin(spectrum_bands), std::end(spectrum_bands), 0.0f);
  tempo = beats_per_minute;
  if (FSOUND_GetVersion() < FMOD_VERSION) fatal_error("FMOD: Wrong DLL version!");
  FSOUND_SetOutput(FSOUND_OUTPUT_DSOUND);
  FSOUND_SetDriver(0);
  if (!FSOUND_Init(MUSIC_MIX_RATE, MUSIC_SOFTWARE_CHANNELS, FSOUND_INIT_ACCURATEVULEVELS)) {
    FSOUND_Close();
    fatal_errorf("FMOD init fails: %s", sound_error_text(FSOUND_GetError()));
  }
  FSOUND_DSPUNIT* fft_unit = FSOUND_DSP_GetFFTUnit();
  FSOUND_DSP_SetActive(fft_unit, 1);
}

void start_music(const char* path, float beats_per_minute, int loop) {
  init_sound(beats_per_minute);
  // The bytes stay loaded for the whole run: the stream plays from them.
  void* bytes = load_file(path);
  keep_asset(bytes);
  int length = file_size(path);
  music_stream = FSOUND_Stream_Open(static_cast<const char*>(bytes),
                                    loop ? MUSIC_MODE_LOOP : MUSIC_MODE_ONCE, 0, length);
  // A file that opened but holds no playable MP3 is named here, rather than leaving the
  // show to run silently on a clock that never moves.
  if (!music_stream && bytes)
    fatal_errorf("music file is not a playable MP3: %s", data_file_path(path).c_str());
  FSOUND_Stream_SetEndCallback(music_stream, music_callback, nullptr);
  FSOUND_Stream_SetSyncCallback(music_stream, music_callback, nullptr);
  if (music_channel < 0) {
    music_channel = FSOUND_Stream_PlayEx(FSOUND_FREE, music_stream, nullptr, 1);
    FSOUND_SetPaused(music_channel, 0);
  }
  analyse_spectrum();
}

float music_time() {
  if (frozen_time != 0) {
    Sleep(FROZEN_FRAME_MS);
    music_seek(frozen_time);
    return frozen_time;
  }
  int ms = FSOUND_Stream_GetTime(music_stream);
  return static_cast<float>(ms / 60000.0 * tempo * 0.0625);
}

void music_seek(float t) {
  double ms = t * 16.0 / tempo * 60000.0;
  // Kept inside int before the cast; the sound library clamps to the music's length.
  FSOUND_Stream_SetTime(music_stream, static_cast<int>(std::clamp(ms, double{INT_MIN}, double{INT_MAX})));
}

void music_set_ms(int ms) {
  FSOUND_Stream_SetTime(music_stream, ms);
}

void stop_music() {
  FSOUND_Stream_Close(music_stream);
  FSOUND_Close();
  music_stream = nullptr;
  music_channel = -1;
}

signed char music_callback(FSOUND_STREAM*, void* data, int, void*) {
  if (!data) quit_requests++;
  return 1;
}

const char* sound_error_text(int error) {
  const int count = sizeof SOUND_ERROR_TEXTS / sizeof SOUND_ERROR_TEXTS[0];
  if (error < 0 || error >= count) return "Unknown error";
  return SOUND_ERROR_TEXTS[error];
}

}  // namespace kiln
