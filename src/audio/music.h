// The music and the show's clock.
//
// One MP3 file plays through the sound library from start-up to shutdown, and its play
// position is the show's clock, ShowTime: a float in units of 16 beats, 0 at the start of
// the music. The keys seek the clock and hold it (frozen_time); capture mode sets the
// position directly. Main thread only, except music_callback, which the sound library
// may run on its own thread.
#pragma once

#include "platform/fsound.h"

namespace kiln {

// Beats per minute, fixed for the whole run.
extern float tempo;
// The music's stream, null before start_music.
extern FSOUND_STREAM* music_stream;
// The channel the music plays on; -1 until it has started.
extern int music_channel;
// ShowTime held by the Pause key; 0 means the clock runs (a hold at exactly 0 cannot be
// expressed).
extern float frozen_time;

// Starts the sound library with the spectrum analyser on; the first step of start_music.
void init_sound(float beats_per_minute);
// Starts the music file at path from its beginning, looping when loop is non-zero.
void start_music(const char* path, float beats_per_minute, int loop);
// The current ShowTime. While frozen, waits 100 ms, puts the music back to the held time
// and returns it.
float music_time();
// Moves the music to ShowTime t.
void music_seek(float t);
// Moves the music to ms milliseconds.
void music_set_ms(int ms);
// Closes the music and the sound library.
void stop_music();
// The stream's end and sync notification: the end of the music (null data) asks the
// main loop to quit. Always 1.
signed char music_callback(FSOUND_STREAM* stream, void* data, int length, void* user_data);
// The sound library's text for an error number; "Unknown error" for any other number.
const char* sound_error_text(int error);

}  // namespace kiln
