// The music and the show's clock: ShowTime from the position, seeks, the frozen clock,
// the end of the music with and without looping, the bands of what plays, and every way
// start-up can fail.
#include "audio/music.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "audio/mp3_fixture.h"
#include "audio/spectrum.h"
#include "shell/entry.h"
#include "test_support.h"

namespace kiln {
namespace {

using testing_support::Bytes;
using testing_support::FatalErrorsReturn;
using testing_support::make_tone_mp3;
using testing_support::noise_bytes;
using testing_support::scratch_name;
using testing_support::ScopedEnv;
using testing_support::write_file;

// Polls every 10 ms for about five seconds at most, then asks done once more for the result, so a
// condition that has held must go on holding.
template <typename Done>
bool wait_until(Done done) {
  for (int i = 0; i < 500 && !done(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// Starts a music file made for the test, on SDL's dummy device; stops it at the end.
class MusicTest : public ::testing::Test {
 protected:
  // Quit requests and the frozen time are globals that outlive a test, so both are cleared before
  // the music starts. A failed ASSERT here leaves only this helper, not the test that called it.
  void start(const Bytes& mp3, int loop) {
    path_ = scratch_name("music");
    write_file(path_, mp3);
    quit_requests = 0;
    frozen_time = 0;
    start_music(path_.c_str(), 60.0f, loop);
    ASSERT_NE(music_stream, nullptr);
    ASSERT_GE(music_channel, 0);
  }
  // Starts a long silent file and holds it still, so that positions read back exactly.
  void start_paused() {
    start(make_tone_mp3(50.0, 0, 0), 0);
    ASSERT_EQ(FSOUND_SetPaused(music_channel, 1), 1);
  }
  // Runs after a failed assertion too, and stops the music before its file is removed.
  void TearDown() override {
    stop_music();
    std::remove(path_.c_str());
  }
  // As a member it is built before any test body starts the sound, and it outlasts TearDown.
  ScopedEnv driver_{"SDL_AUDIODRIVER", "dummy"};
  std::string path_;
};

// At 60 beats a minute a beat lasts one second, so one unit of show time is 16000 ms: 46400 /
// 16000 = 2.9. The last case also steps backwards.
TEST_F(MusicTest, ShowTimeCountsSixteenBeatsPerUnit) {
  start_paused();
  const struct {
    int ms;
    float show_time;
  } cases[] = {{0, 0.0f}, {30000, 1.875f}, {16000, 1.0f}, {46400, 2.9f}, {1000, 0.0625f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    music_set_ms(c.ms);
    EXPECT_EQ(FSOUND_Stream_GetTime(music_stream), c.ms);
    EXPECT_FLOAT_EQ(music_time(), c.show_time);
  }
}

// The same 16000 ms a unit, the other way: 0.484375 gives 7750. Negative times stop at 0, and 5.0,
// which would be 80000, stops at the file's 50000 ms. 1e12 would overflow an int of milliseconds
// unless it is limited first.
TEST_F(MusicTest, SeeksLandOnWholeMillisecondsAndStayInsideTheMusic) {
  start_paused();
  const struct {
    float show_time;
    int ms;
  } cases[] = {{1.0f, 16000}, {0.0f, 0}, {2.5f, 40000}, {0.484375f, 7750},
               {-1.0f, 0}, {5.0f, 50000}, {1e12f, 50000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.show_time);
    music_seek(c.show_time);
    EXPECT_EQ(FSOUND_Stream_GetTime(music_stream), c.ms);
  }
}

TEST_F(MusicTest, FrozenClockHoldsTheMusicAtItsTime) {
  start_paused();
  // Starts away from the frozen time, so the hold has to move the music: 0.5 x 16000 = 8000 ms.
  // Repeated calls show that the position doesn't drift.
  music_set_ms(20000);
  frozen_time = 0.5f;
  for (int call = 0; call < 3; call++) {
    SCOPED_TRACE(call);
    EXPECT_EQ(music_time(), 0.5f);
    EXPECT_EQ(FSOUND_Stream_GetTime(music_stream), 8000);
  }
  // Stepped back to exactly 0, the hold lets go: the clock reads the music again.
  frozen_time = 0.0f;
  music_set_ms(24000);
  EXPECT_EQ(music_time(), 1.5f);
}

TEST_F(MusicTest, MusicWithoutLoopEndsTheShowOnce) {
  start(make_tone_mp3(0.4, 440, 0.5), 0);
  ASSERT_TRUE(wait_until([] { return quit_requests > 0; }));
  // The request has already arrived; the extra wait gives a wrong second one time to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(quit_requests, 1);
}

TEST_F(MusicTest, LoopingMusicNeverEndsTheShow) {
  start(make_tone_mp3(0.3, 440, 0.5), 1);
  int wraps = 0;
  float previous = 0;
  EXPECT_TRUE(wait_until([&] {
    float now = music_time();
    // The clock falls only when the music starts over. Three wraps of a 0.3 s clip take about a
    // second, well within wait_until's limit, and each passes an end that must not ask to quit.
    if (now < previous) wraps++;
    previous = now;
    return wraps >= 3;
  }));
  EXPECT_EQ(quit_requests, 0);
}

// A null buffer of length 0 marks the end of the stream; a call with data, such as a sync point,
// must leave the count alone. Both return 1.
TEST(MusicCallbackTest, OnlyTheEndOfTheStreamAsksToQuit) {
  quit_requests = 0;
  int sync_point = 7;
  EXPECT_EQ(music_callback(nullptr, &sync_point, 4, nullptr), 1);
  EXPECT_EQ(quit_requests, 0);
  EXPECT_EQ(music_callback(nullptr, nullptr, 0, nullptr), 1);
  EXPECT_EQ(quit_requests, 1);
}

TEST_F(MusicTest, BandsFollowWhatPlays) {
  // 1 kHz falls in bin 23, in the low-middle band.
  start(make_tone_mp3(3.0, 1000, 0.8, 2), 0);
  // 0.02 units are 0.32 s of music, so the analysis has sound to work on. Band 1 holds bins 16 to
  // 63, and the others may catch only a little leakage from the tone.
  EXPECT_TRUE(wait_until([] { return music_time() > 0.02f; }));
  analyse_spectrum();
  EXPECT_GT(spectrum_bands[1], 1.0f);
  EXPECT_LT(spectrum_bands[0], 0.05f * spectrum_bands[1]);
  EXPECT_LT(spectrum_bands[2], 0.05f * spectrum_bands[1]);
  EXPECT_LT(spectrum_bands[3], 0.05f * spectrum_bands[1]);
  stop_music();

  // The second start writes to the same path, so the first music had to be stopped before it.
  // Silence must read exactly 0, with nothing left of the tone.
  start(make_tone_mp3(3.0, 0, 0), 0);
  EXPECT_TRUE(wait_until([] { return music_time() > 0.02f; }));
  analyse_spectrum();
  for (float band : spectrum_bands) EXPECT_EQ(band, 0.0f);
}

TEST(SoundErrorTextTest, PublishedTextsAndUnknownNumbers) {
  const struct {
    int error;
    const char* text;
  } cases[] = {
      {FMOD_ERR_NONE, "No errors"},
      {FMOD_ERR_INIT, "Error initializing output device."},
      {FMOD_ERR_MEMORY, "Not enough memory "},
      {FMOD_ERR_RECORD, "Recording not supported on this device"},
      {FMOD_ERR_MEDIAPLAYER, "Required Mediaplayer codec is not installed"},
      {-1, "Unknown error"},
      {19, "Unknown error"},
  };
  // The comparison is exact, down to the blank that ends the memory text; -1 and 19 have no text
  // and get the fallback.
  for (const auto& c : cases) EXPECT_STREQ(sound_error_text(c.error), c.text) << c.error;
}

TEST(InitSoundTest, VersionCheckRefusesOlderLibraries) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  ScopedEnv no_override("FUCK_KILN", nullptr);
  fsound_seam.version = 3.73f;
  // EXPECT_EXIT runs the call in a child process, so the exit doesn't end the tests and no sound
  // is left started here.
  EXPECT_EXIT(init_sound(60.0f), ::testing::ExitedWithCode(1),
              "KILN: error: FMOD: Wrong DLL version!");
  for (float version : {3.74f, 3.75f}) {
    SCOPED_TRACE(version);
    fsound_seam.version = version;
    ::testing::internal::CaptureStderr();
    init_sound(60.0f);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(FSOUND_DSP_GetFFTUnit(), nullptr);
    // Closes the library so that the next version begins from an unstarted one.
    FSOUND_Close();
  }
  // The seam is shared by the whole process; a version left changed would reach later tests.
  fsound_seam.version = FMOD_VERSION;
}

TEST(InitSoundTest, FailedStartNamesTheLibrarysError) {
  ScopedEnv no_override("FUCK_KILN", nullptr);
  // Set before the child process starts, so that the child sees the failure too; put back
  // afterwards for later tests.
  fsound_seam.init_error = FMOD_ERR_INIT;
  EXPECT_EXIT(init_sound(60.0f), ::testing::ExitedWithCode(1),
              "KILN: error: FMOD init fails: Error initializing output device\\.");
  fsound_seam.init_error = FMOD_ERR_NONE;
}

TEST(StartMusicTest, BadFilesAreFatalAndNamed) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  ScopedEnv no_override("FUCK_KILN", nullptr);
  EXPECT_EXIT(start_music("no-such-music.mp3", 60.0f, 0), ::testing::ExitedWithCode(1),
              "KILN: error: error opening file: no-such-music.mp3");

  Bytes good = make_tone_mp3(1.0, 440, 0.5);
  Bytes noise = noise_bytes(30000, 3);
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"truncated", Bytes(good.begin(), good.begin() + 200)},
      {"random", noise},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = scratch_name(c.name);
    write_file(path, c.bytes);
    EXPECT_EXIT(start_music(path.c_str(), 60.0f, 0), ::testing::ExitedWithCode(1),
                "KILN: error: music file is not a playable MP3: " + path);
    // EXPECT_EXIT has waited for the child by now, so the file is no longer needed.
    std::remove(path.c_str());
  }
}

TEST(StartMusicTest, UnderTheOverrideABadFileLeavesAStillClock) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  FatalErrorsReturn override_errors;
  std::string path = scratch_name("random");
  // An MP3 frame opens with eleven set bits in a row, which repeated 0x5a bytes never contain, so
  // the decoder finds no frame.
  write_file(path, Bytes(5000, 0x5a));
  ::testing::internal::CaptureStderr();
  start_music(path.c_str(), 60.0f, 0);
  std::string said = ::testing::internal::GetCapturedStderr();
  // Comparing the whole output also shows that the failure is reported once, with no further
  // message.
  EXPECT_EQ(said, "KILN: error: music file is not a playable MP3: " + path + "\n");
  EXPECT_EQ(music_stream, nullptr);
  EXPECT_EQ(music_time(), 0.0f);
  // With no stream, seeking, analysing and stopping must still return normally, the clock stays at
  // 0 and the bands read silence.
  music_seek(1.0f);
  analyse_spectrum();
  for (float band : spectrum_bands) EXPECT_EQ(band, 0.0f);
  stop_music();
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kiln
