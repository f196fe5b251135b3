// Sound-library stand-in: the FSOUND calls the music and the spectrum are written against.
//
// Our own declarations, with the library's published constants and error numbers, and our
// own implementation: MP3 streams decoded from the caller's memory (mp3_decoder), played
// through the sound output (audio_device), the output's mono mix kept for the spectrum
// (FFTW). The play position is what the listener hears, carried smoothly between audio
// buffers, in milliseconds of the stream.
//
// Limits: one channel, so one stream plays at a time; streams play from memory only (no
// file names); MP3 only, always decoded to stereo at the mixing rate (the sample-format
// bits of a mode are accepted and ignored); no DSP units besides the FFT unit; sync
// points are never reported, since MP3 streams carry none. Every call except the end
// callback runs on the caller's thread; the audio thread shares the playing stream, the
// position and the mix with it under one lock, held by either side for at most one
// buffer's decoding.
#pragma once

namespace kiln {

// Opaque records behind the library's handles.
struct FSOUND_STREAM;
struct FSOUND_DSPUNIT;

// A stream's end or sync notification: data is null for the end of the stream.
using FSOUND_STREAMCALLBACK = signed char (*)(FSOUND_STREAM* stream, void* data, int length,
                                              void* user_data);

// The interface version these declarations describe.
constexpr float FMOD_VERSION = 3.74f;

// Stream and sample mode bits.
constexpr unsigned int FSOUND_LOOP_OFF = 0x00000001;
constexpr unsigned int FSOUND_LOOP_NORMAL = 0x00000002;
constexpr unsigned int FSOUND_16BITS = 0x00000010;
constexpr unsigned int FSOUND_MONO = 0x00000020;
constexpr unsigned int FSOUND_SIGNED = 0x00000100;
constexpr unsigned int FSOUND_LOADMEMORY = 0x00008000;
constexpr unsigned int FSOUND_MPEGACCURATE = 0x00020000;
constexpr unsigned int FSOUND_NORMAL = FSOUND_16BITS | FSOUND_SIGNED | FSOUND_MONO;

// Let the library choose the channel.
constexpr int FSOUND_FREE = -1;
// The output type the show asks for (every type plays through the one output here).
constexpr int FSOUND_OUTPUT_DSOUND = 2;
// Initialisation flags (accepted; levels are always computed accurately here).
constexpr unsigned int FSOUND_INIT_ACCURATEVULEVELS = 0x08;

// Error numbers reported by FSOUND_GetError.
enum FMOD_ERRORS {
  FMOD_ERR_NONE,
  FMOD_ERR_BUSY,
  FMOD_ERR_UNINITIALIZED,
  FMOD_ERR_INIT,
  FMOD_ERR_ALLOCATED,
  FMOD_ERR_PLAY,
  FMOD_ERR_OUTPUT_FORMAT,
  FMOD_ERR_COOPERATIVELEVEL,
  FMOD_ERR_CREATEBUFFER,
  FMOD_ERR_FILE_NOTFOUND,
  FMOD_ERR_FILE_FORMAT,
  FMOD_ERR_FILE_BAD,
  FMOD_ERR_MEMORY,
  FMOD_ERR_VERSION,
  FMOD_ERR_INVALID_PARAM,
  FMOD_ERR_NO_EAX,
  FMOD_ERR_CHANNEL_ALLOC,
  FMOD_ERR_RECORD,
  FMOD_ERR_MEDIAPLAYER,
};

// Bins in the array FSOUND_DSP_GetSpectrum returns.
constexpr int FSOUND_SPECTRUM_BINS = 512;

// The library's version.
float FSOUND_GetVersion();
// Chooses the output type; before FSOUND_Init only.
signed char FSOUND_SetOutput(int output_type);
// Chooses the output driver; before FSOUND_Init only.
signed char FSOUND_SetDriver(int driver);
// Starts the library and its output at mix_rate Hz. 0 when the library cannot run.
signed char FSOUND_Init(int mix_rate, int max_software_channels, unsigned int flags);
// The number of the last error, kept across FSOUND_Close.
int FSOUND_GetError();
// Stops the output and closes every stream. Safe to call at any time.
void FSOUND_Close();
// The FFT unit, which feeds FSOUND_DSP_GetSpectrum while it is active.
FSOUND_DSPUNIT* FSOUND_DSP_GetFFTUnit();
// Switches a DSP unit on or off.
void FSOUND_DSP_SetActive(FSOUND_DSPUNIT* unit, signed char active);
// FSOUND_SPECTRUM_BINS magnitudes, lowest frequency first, of the 1024 latest frames of
// the mono mix at the play position; a full-scale sine peaks near 1.0. All zero while the
// FFT unit is off. Valid until the next call.
float* FSOUND_DSP_GetSpectrum();
// Opens an MP3 stream over name_or_data[offset..length) (FSOUND_LOADMEMORY is required);
// the bytes must outlive the stream. Null when the bytes hold no playable MP3.
FSOUND_STREAM* FSOUND_Stream_Open(const char* name_or_data, unsigned int mode, int offset,
                                  int length);
// Sets the callback run on the audio thread when a non-looping stream has ended (or on the
// caller's, when FSOUND_Stream_SetTime moves it to its end).
signed char FSOUND_Stream_SetEndCallback(FSOUND_STREAM* stream, FSOUND_STREAMCALLBACK callback,
                                         void* user_data);
// Sets the callback for the stream's sync points.
signed char FSOUND_Stream_SetSyncCallback(FSOUND_STREAM* stream, FSOUND_STREAMCALLBACK callback,
                                          void* user_data);
// Plays the stream on channel (FSOUND_FREE or 0) from its position, paused when asked;
// no DSP unit may be given. The channel number, or -1.
int FSOUND_Stream_PlayEx(int channel, FSOUND_STREAM* stream, FSOUND_DSPUNIT* dsp,
                         signed char start_paused);
// Pauses or resumes a channel.
signed char FSOUND_SetPaused(int channel, signed char paused);
// The position the listener hears, in milliseconds from the stream's start.
int FSOUND_Stream_GetTime(FSOUND_STREAM* stream);
// The stream's length in milliseconds, or 0 for a stream that is not open.
int FSOUND_Stream_GetLengthMs(FSOUND_STREAM* stream);
// Moves the stream to ms, to the exact sample: clamped to [0, the stream's length], or,
// for a looping stream, wrapped round to the start as often as it passes the end. A move
// to the end of a stream that does not loop ends it at once: its end callback runs here,
// on the caller's thread.
signed char FSOUND_Stream_SetTime(FSOUND_STREAM* stream, int ms);
// Stops and closes the stream.
signed char FSOUND_Stream_Close(FSOUND_STREAM* stream);

// Stand-in extension for capture: while on, FSOUND_DSP_GetSpectrum gives the spectrum of
// the 1024 stream frames before the latest seek of the playing stream, whatever the output
// has played since. A caller that moves the music before every reading then gets the
// music at exactly that time, on every run.
void fsound_spectrum_at_seeks(bool on);

// What the stand-in reports about itself; tests change it to reach their callers' paths.
struct FsoundSeam {
  float version = FMOD_VERSION;      // what FSOUND_GetVersion returns
  int init_error = FMOD_ERR_NONE;    // when not FMOD_ERR_NONE, FSOUND_Init fails with it
  const float* spectrum = nullptr;   // when set, what FSOUND_DSP_GetSpectrum returns
};
extern FsoundSeam fsound_seam;

}  // namespace kiln
