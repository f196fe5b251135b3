// The sound-library stand-in: start-up and errors, streams from memory, the play position
// (exact while paused, moving and never going back while playing), the end of a stream
// with and without looping, and the spectrum of what plays.
#include "platform/fsound.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/mp3_fixture.h"
#include "platform/audio_device.h"
#include "sound_server_support.h"
#include "test_support.h"

namespace kiln {
namespace {

using testing_support::Bytes;
using testing_support::make_mp3;
using testing_support::make_tone_mp3;
using testing_support::noise_bytes;
using testing_support::ScopedEnv;
using testing_support::sine;

const unsigned int MEMORY_ONCE = FSOUND_NORMAL | FSOUND_LOADMEMORY | FSOUND_MPEGACCURATE;
const unsigned int MEMORY_LOOP = FSOUND_LOOP_NORMAL | FSOUND_LOADMEMORY | FSOUND_MPEGACCURATE;

// A stream plays from its caller's memory, which must outlive it, also while the audio
// thread may still be decoding when a test ends: every stream's bytes are copied here
// and kept until the process ends, after the library has closed.
std::list<Bytes> stream_bytes;

FSOUND_STREAM* open_bytes(const Bytes& bytes, unsigned int mode) {
  const Bytes& kept = stream_bytes.emplace_back(bytes);
  return FSOUND_Stream_Open(reinterpret_cast<const char*>(kept.data()), mode, 0,
                            static_cast<int>(kept.size()));
}

// Polls until done() holds or five seconds have passed; the result is done().
template <typename Done>
bool wait_until(Done done) {
  for (int i = 0; i < 500 && !done(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

void sleep_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The library running on SDL's dummy device, closed at the end of each test.
class FsoundTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FSOUND_Init(44100, 32, FSOUND_INIT_ACCURATEVULEVELS)); }
  void TearDown() override { FSOUND_Close(); }
  ScopedEnv driver_{"SDL_AUDIODRIVER", "dummy"};
};

TEST(FsoundStartTest, InitFailsOnlyWhenTheLibraryCannotRunAndKeepsItsError) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  EXPECT_EQ(FSOUND_GetVersion(), FMOD_VERSION);
  // Nothing works before the library starts.
  Bytes mp3 = make_tone_mp3(0.2, 440, 0.5);
  EXPECT_EQ(open_bytes(mp3, MEMORY_ONCE), nullptr);
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_UNINITIALIZED);
  EXPECT_EQ(FSOUND_DSP_GetFFTUnit(), nullptr);

  EXPECT_EQ(FSOUND_Init(0, 32, 8), 0);
  FSOUND_Close();
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_INVALID_PARAM) << "the error outlives the close";

  fsound_seam.init_error = FMOD_ERR_INIT;
  EXPECT_EQ(FSOUND_Init(44100, 32, 8), 0);
  FSOUND_Close();
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_INIT);
  fsound_seam.init_error = FMOD_ERR_NONE;

  EXPECT_EQ(FSOUND_SetOutput(FSOUND_OUTPUT_DSOUND), 1);
  EXPECT_EQ(FSOUND_SetDriver(0), 1);
  ASSERT_EQ(FSOUND_Init(44100, 32, 8), 1);
  EXPECT_EQ(FSOUND_SetOutput(FSOUND_OUTPUT_DSOUND), 0);
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_BUSY);
  EXPECT_NE(FSOUND_DSP_GetFFTUnit(), nullptr);
  FSOUND_Close();
  FSOUND_Close();  // twice is harmless
}

TEST(FsoundStartTest, RunsSilentlyInTimeWithoutAnAudioDevice) {
  ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  ASSERT_EQ(FSOUND_Init(44100, 32, 8), 1);
  EXPECT_TRUE(audio_device_is_silent());
  Bytes mp3 = make_tone_mp3(2.0, 440, 0.5);
  FSOUND_STREAM* stream = open_bytes(mp3, MEMORY_ONCE);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, 0), 0);
  EXPECT_TRUE(wait_until([&] { return FSOUND_Stream_GetTime(stream) >= 200; }));
  FSOUND_Close();
}

// A sound server killed while the music plays: the output notices, says so once, and the
// music's time goes on at the pace of the clock, as on the silent output. PulseAudio's
// loss is reported by SDL's driver; PipeWire's is not, and the output finds its server gone.
TEST(FsoundServerTest, AKilledSoundServerIsSaidOnceAndTheMusicKeepsItsTime) {
  using testing_support::SoundServer;
  using Clock = std::chrono::steady_clock;
  const struct {
    SoundServer::Kind kind;
    const char* name;
    const char* reason;
  } cases[] = {{SoundServer::PULSEAUDIO, "PulseAudio", "SDL reports the audio device stopped"},
               {SoundServer::PIPEWIRE, "PipeWire", "the sound server is gone"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SoundServer server(c.kind);
    ASSERT_TRUE(server.ok()) << server.why_not();
    ASSERT_EQ(FSOUND_Init(44100, 32, 0), 1);
    ASSERT_FALSE(audio_device_is_silent()) << "the server's sink plays the music";
    Bytes mp3 = make_tone_mp3(12.0, 440, 0.5);
    FSOUND_STREAM* stream = open_bytes(mp3, MEMORY_ONCE);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, 0), 0);
    // A server may take a second or two to start a new stream playing.
    ASSERT_TRUE(wait_until([&] { return FSOUND_Stream_GetTime(stream) >= 300; }));

    ::testing::internal::CaptureStderr();
    auto killed = Clock::now();
    server.kill_server();
    ASSERT_TRUE(wait_until([] { return audio_device_is_silent(); }))
        << "the output did not notice its server's end";
    std::printf("noticed %.0f ms after the kill\n",
                std::chrono::duration<double, std::milli>(Clock::now() - killed).count());
    // Timed against the test's own clock over a second and a half, the music goes on at
    // its pace (within the wide margin a loaded machine needs).
    int music_before = FSOUND_Stream_GetTime(stream);
    auto before = Clock::now();
    sleep_ms(1500);
    double music_ms = FSOUND_Stream_GetTime(stream) - music_before;
    double wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
    EXPECT_NEAR(music_ms, wall_ms, wall_ms * 0.25);
    FSOUND_Close();
    std::string said = ::testing::internal::GetCapturedStderr();
    const std::string line = std::string("KILN: the sound output went away (") + c.reason +
                             "); the show goes on silently, in time\n";
    ASSERT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find("KILN:", said.find(line) + 1), std::string::npos) << "said once: " << said;
  }
}

// A child process that plays a tone of seconds through the sound library and reports
// four times a second on report_fd, a line each: the stream's time in ms, and 1 when the
// output is the silent one. Its standard error goes to error_file. Killed with the test.
pid_t start_playing_child(int report_fd, const std::string& error_file, double seconds) {
  Bytes mp3 = make_tone_mp3(seconds, 440, 0.5);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(3);
  int error = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (error >= 0) dup2(error, 2);
  if (FSOUND_Init(44100, 32, 0) != 1) _exit(2);
  FSOUND_STREAM* stream = FSOUND_Stream_Open(reinterpret_cast<const char*>(mp3.data()),
                                             MEMORY_ONCE, 0, static_cast<int>(mp3.size()));
  if (!stream || FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, 0) != 0) _exit(2);
  for (;;) {
    char line[64];
    int length = std::snprintf(line, sizeof line, "%d %d\n", FSOUND_Stream_GetTime(stream),
                               audio_device_is_silent() ? 1 : 0);
    if (write(report_fd, line, static_cast<std::size_t>(length)) != length) _exit(2);
    sleep_ms(250);
  }
}

// One report of a playing child.
struct PlayReport {
  int ms = -1;
  bool silent = false;
};

// The reports that arrive on fd within timeout, in order, and any already waiting.
std::vector<PlayReport> read_reports(int fd, std::chrono::milliseconds timeout) {
  std::vector<PlayReport> reports;
  std::string pending;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd waiting{fd, POLLIN, 0};
    int ready = poll(&waiting, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready <= 0) {
      if (left.count() <= 0) break;
      continue;
    }
    char buffer[256];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      PlayReport report;
      int silent = 0;
      if (std::sscanf(pending.c_str(), "%d %d", &report.ms, &silent) == 2) {
        report.silent = silent != 0;
        reports.push_back(report);
      }
      pending.erase(0, end + 1);
    }
  }
  return reports;
}

// The root mean square of what the null sink of the server the environment names plays,
// full scale 1, recorded from its monitor for three seconds (a new recording takes up to
// a second to start delivering); -1 when less than a quarter second came.
double sink_loudness() {
  std::string file = "sink-" + std::to_string(getpid()) + ".raw";
  std::string command = "timeout -s INT 3 parec --latency-msec=20 -d null.monitor --raw "
                        "--format=s16le --channels=1 --rate=8000 > " + file + " 2>/dev/null";
  testing_support::run_command(command);
  std::string samples = testing_support::read_text(file);
  std::remove(file.c_str());
  if (samples.size() < 4000) return -1;
  double sum = 0;
  std::size_t count = samples.size() / 2;
  for (std::size_t i = 0; i < count; i++) {
    std::int16_t sample;
    std::memcpy(&sample, samples.data() + 2 * i, 2);
    sum += (sample / 32768.0) * (sample / 32768.0);
  }
  return std::sqrt(sum / static_cast<double>(count));
}

// A show stopped and continued (Ctrl-Z and fg, a debugger, a suspended machine) for
// longer than any live sound server stalls: its output was stopped with it, so that time
// is no quiet of the device's. The music goes on from where it was, on the device it
// played on, and nothing is said; on the silent output it goes on from where it was too,
// as on a device. The player is a child process, stopped for 8 s and continued.
struct PausedOutput {
  const char* name;
  bool pulseaudio;     // a private PulseAudio's null sink, else SDL's driver below
  const char* driver;
  bool silent;         // the output is the silent one
  const char* said;    // all the player says on standard error
};

void PrintTo(const PausedOutput& output, std::ostream* out) { *out << output.name; }

class FsoundPauseTest : public ::testing::TestWithParam<PausedOutput> {};

TEST_P(FsoundPauseTest, AStoppedAndContinuedShowKeepsItsSound) {
  using testing_support::SoundServer;
  const PausedOutput& output = GetParam();
  std::unique_ptr<SoundServer> server;
  std::unique_ptr<ScopedEnv> driver;
  if (output.pulseaudio) {
    server = std::make_unique<SoundServer>(SoundServer::PULSEAUDIO);
    ASSERT_TRUE(server->ok()) << server->why_not();
  } else {
    driver = std::make_unique<ScopedEnv>("SDL_AUDIODRIVER", output.driver);
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string error_file = "player-" + std::to_string(getpid()) + ".err";
  pid_t child = start_playing_child(fds[1], error_file, 30.0);
  close(fds[1]);
  ASSERT_GT(child, 0);
  // A server may take a second or two to start a new stream playing.
  PlayReport before;
  for (int i = 0; i < 40 && before.ms < 500; i++)
    for (const PlayReport& report : read_reports(fds[0], std::chrono::milliseconds(250)))
      before = report;
  ASSERT_GE(before.ms, 500) << testing_support::read_text(error_file);

  kill(child, SIGSTOP);
  sleep_ms(8000);
  for (const PlayReport& report : read_reports(fds[0], std::chrono::milliseconds(0)))
    before = report;
  kill(child, SIGCONT);
  std::vector<PlayReport> after = read_reports(fds[0], std::chrono::milliseconds(3000));
  double loudness = output.pulseaudio ? sink_loudness() : 0;
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(fds[0]);

  ASSERT_GE(after.size(), 4u) << "the player reports on";
  for (const PlayReport& report : after)
    EXPECT_EQ(report.silent, output.silent) << "at " << report.ms << " ms";
  // Within the wide margins of a loaded machine: in the three seconds after the stop the
  // music moves on by well over one, from where it was, not from eight seconds on.
  EXPECT_GE(after.back().ms - after.front().ms, 1500) << "the music's clock moves";
  EXPECT_LT(after.back().ms - before.ms, 5000) << "from " << before.ms << " ms";
  if (output.pulseaudio) {
    EXPECT_GT(loudness, 0.1) << "the sink receives the tone again";
  }
  EXPECT_EQ(testing_support::read_text(error_file), output.said);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FsoundPauseTest,
    ::testing::Values(
        PausedOutput{"PulseAudio", true, nullptr, false, ""},
        PausedOutput{"SdlDummyDriver", false, "dummy", false, ""},
        PausedOutput{"NoDevice", false, "no-such-driver", true,
                     "KILN: no audio device; the show runs silently, in time\n"}),
    [](const ::testing::TestParamInfo<PausedOutput>& param) { return param.param.name; });

TEST_F(FsoundTest, OpenRefusesWhatItCannotPlay) {
  Bytes mp3 = make_tone_mp3(0.5, 440, 0.5);
  Bytes noise = noise_bytes(20000, 11);
  Bytes truncated(mp3.begin(), mp3.begin() + 300);
  struct Case {
    const char* name;
    const char* bytes;
    unsigned int mode;
    int offset, length;
    int error;
  } cases[] = {
      {"no data", nullptr, MEMORY_ONCE, 0, 100, FMOD_ERR_INVALID_PARAM},
      {"empty", reinterpret_cast<const char*>(mp3.data()), MEMORY_ONCE, 0, 0, FMOD_ERR_INVALID_PARAM},
      {"offset past the end", reinterpret_cast<const char*>(mp3.data()), MEMORY_ONCE, 500, 400,
       FMOD_ERR_INVALID_PARAM},
      {"a file name", "music.mp3", FSOUND_NORMAL, 0, 0, FMOD_ERR_INVALID_PARAM},
      {"truncated", reinterpret_cast<const char*>(truncated.data()), MEMORY_ONCE, 0, 300,
       FMOD_ERR_FILE_FORMAT},
      {"random bytes", reinterpret_cast<const char*>(noise.data()), MEMORY_ONCE, 0, 20000,
       FMOD_ERR_FILE_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FSOUND_Stream_Open(c.bytes, c.mode, c.offset, c.length), nullptr);
    EXPECT_EQ(FSOUND_GetError(), c.error);
  }
  // A null or closed stream is refused by every call.
  FSOUND_STREAM* stream = open_bytes(mp3, MEMORY_ONCE);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(FSOUND_Stream_Close(stream), 1);
  for (FSOUND_STREAM* bad : {static_cast<FSOUND_STREAM*>(nullptr), stream}) {
    EXPECT_EQ(FSOUND_Stream_GetTime(bad), 0);
    EXPECT_EQ(FSOUND_Stream_SetTime(bad, 100), 0);
    EXPECT_EQ(FSOUND_Stream_SetEndCallback(bad, nullptr, nullptr), 0);
    EXPECT_EQ(FSOUND_Stream_PlayEx(FSOUND_FREE, bad, nullptr, 0), -1);
    EXPECT_EQ(FSOUND_Stream_Close(bad), 0);
  }
}

TEST_F(FsoundTest, PausedPositionIsExactToTheMillisecondAndClamped) {
  Bytes mp3 = make_tone_mp3(3.0, 440, 0.5);
  FSOUND_STREAM* stream = open_bytes(mp3, MEMORY_ONCE);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, 1), 0);
  EXPECT_EQ(FSOUND_Stream_GetTime(stream), 0);
  const struct {
    int set, read;
  } cases[] = {{1, 1}, {999, 999}, {1234, 1234}, {2500, 2500}, {0, 0},
               {3000, 3000}, {-5000, 0}, {1000000000, 3000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    ASSERT_EQ(FSOUND_Stream_SetTime(stream, c.set), 1);
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), c.read);
    sleep_ms(30);  // more than a buffer: the paused position must not creep
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), c.read);
  }
}

TEST_F(FsoundTest, PlayingPositionMovesForwardAndSeeksAtOnce) {
  Bytes mp3 = make_tone_mp3(5.0, 440, 0.5);
  FSOUND_STREAM* stream = open_bytes(mp3, MEMORY_ONCE);
  ASSERT_NE(stream, nullptr);
  int channel = FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, 1);
  ASSERT_EQ(channel, 0);
  ASSERT_EQ(FSOUND_SetPaused(channel, 0), 1);

  int previous = 0;
  auto read_forward = [&] {
    int now = FSOUND_Stream_GetTime(stream);
    EXPECT_GE(now, previous);
    previous = now;
    return now;
  };
  EXPECT_TRUE(wait_until([&] { return read_forward() >= 300; }));
  // A seek back is reported at once and runs on from there.
  ASSERT_EQ(FSOUND_Stream_SetTime(stream, 100), 1);
  previous = 100;
  EXPECT_GE(read_forward(), 100);
  EXPECT_TRUE(wait_until([&] { return read_forward() >= 250; }));
  // Paused, the position settles and stays.
  ASSERT_EQ(FSOUND_SetPaused(channel, 1), 1);
  sleep_ms(150);
  int settled = FSOUND_Stream_GetTime(stream);
  sleep_ms(100);
  EXPECT_EQ(FSOUND_Stream_GetTime(stream), settled);
}

std::atomic<int> end_calls{0};
std::atomic<bool> end_data_was_null{true};

signed char note_end(FSOUND_STREAM*, void* data, int, void*) {
  end_calls++;
  if (data) end_data_was_null = false;
  return 1;
}

TEST_F(FsoundTest, StreamWithoutLoopEndsOnceAtItsLength) {
  Bytes mp3 = make_tone_mp3(0.4, 440, 0.5);
  FSOUND_STREAM* stream = open_bytes(mp3, MEMORY_ONCE);
  ASSERT_NE(stream, nullptr);
  end_calls = 0;
  ASSERT_EQ(FSOUND_Stream_SetEndCallback(stream, note_end, nullptr), 1);
  ASSERT_EQ(FSOUND_Stream_SetSyncCallback(stream, note_end, nullptr), 1);
  ASSERT_EQ(FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, 0), 0);
  ASSERT_TRUE(wait_until([] { return end_calls > 0; }));
  EXPECT_TRUE(end_data_was_null);
  // The end is reported once it is heard, so the position has reached the end by then.
  EXPECT_EQ(FSOUND_Stream_GetTime(stream), 400);
  sleep_ms(300);
  EXPECT_EQ(end_calls, 1);
  EXPECT_EQ(FSOUND_Stream_GetTime(stream), 400);
}

TEST_F(FsoundTest, AMoveToTheEndEndsAtOnceButALoopWrapsIt) {
  Bytes mp3 = make_tone_mp3(0.4, 440, 0.5);
  for (unsigned int mode : {MEMORY_ONCE, MEMORY_LOOP}) {
    SCOPED_TRACE(mode == MEMORY_LOOP ? "looping" : "once");
    FSOUND_STREAM* stream = open_bytes(mp3, mode);
    ASSERT_NE(stream, nullptr);
    end_calls = 0;
    ASSERT_EQ(FSOUND_Stream_SetEndCallback(stream, note_end, nullptr), 1);
    ASSERT_EQ(FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, 1), 0);
    ASSERT_EQ(FSOUND_Stream_SetTime(stream, 1000), 1);
    // Without a loop the end is reported before the call returns; with one the position
    // wraps, 1000 ms being 200 ms into the third pass.
    EXPECT_EQ(end_calls, mode == MEMORY_LOOP ? 0 : 1);
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), mode == MEMORY_LOOP ? 200 : 400);
    ASSERT_EQ(FSOUND_Stream_Close(stream), 1);
  }
}

TEST_F(FsoundTest, LoopingStreamWrapsAndNeverEnds) {
  Bytes mp3 = make_tone_mp3(0.25, 440, 0.5);
  FSOUND_STREAM* stream = open_bytes(mp3, MEMORY_LOOP);
  ASSERT_NE(stream, nullptr);
  end_calls = 0;
  ASSERT_EQ(FSOUND_Stream_SetEndCallback(stream, note_end, nullptr), 1);
  ASSERT_EQ(FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, 0), 0);
  int wraps = 0;
  int previous = 0;
  EXPECT_TRUE(wait_until([&] {
    int now = FSOUND_Stream_GetTime(stream);
    EXPECT_LE(now, 250);
    if (now < previous) wraps++;
    previous = now;
    return wraps >= 3;
  }));
  EXPECT_EQ(end_calls, 0);
}

// The spectrum's largest bin and its value.
std::pair<int, float> peak_of(const float* bins) {
  const float* top = std::max_element(bins, bins + FSOUND_SPECTRUM_BINS);
  return {static_cast<int>(top - bins), *top};
}

TEST_F(FsoundTest, SpectrumShowsATonesBinAndIsZeroForSilence) {
  // 1 kHz at 0.8: bin 1000 / (44100 / 1024) = 23.2, read a little below 0.8 because it
  // falls between two bins.
  Bytes tone = make_tone_mp3(3.0, 1000, 0.8, 2);
  FSOUND_STREAM* stream = open_bytes(tone, MEMORY_ONCE);
  ASSERT_NE(stream, nullptr);
  FSOUND_DSPUNIT* fft = FSOUND_DSP_GetFFTUnit();
  ASSERT_EQ(FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, 0), 0);
  ASSERT_TRUE(wait_until([&] { return FSOUND_Stream_GetTime(stream) >= 300; }));

  const float* bins = FSOUND_DSP_GetSpectrum();
  EXPECT_EQ(*std::max_element(bins, bins + FSOUND_SPECTRUM_BINS), 0.0f) << "FFT unit is off";

  FSOUND_DSP_SetActive(fft, 1);
  bins = FSOUND_DSP_GetSpectrum();
  auto [bin, value] = peak_of(bins);
  EXPECT_EQ(bin, 23);
  EXPECT_NEAR(value, 0.8 * 0.97, 0.06);
  for (int k = 0; k < FSOUND_SPECTRUM_BINS; k++) {
    if (k < 18 || k > 28) {
      ASSERT_LT(bins[k], 0.01) << "bin " << k;
    }
  }
  ASSERT_EQ(FSOUND_Stream_Close(stream), 1);

  Bytes silence = make_tone_mp3(3.0, 0, 0);
  stream = open_bytes(silence, MEMORY_ONCE);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, 0), 0);
  ASSERT_TRUE(wait_until([&] { return FSOUND_Stream_GetTime(stream) >= 300; }));
  bins = FSOUND_DSP_GetSpectrum();
  EXPECT_EQ(*std::max_element(bins, bins + FSOUND_SPECTRUM_BINS), 0.0f);
}

TEST_F(FsoundTest, SpectrumFollowsASeekAtOnce) {
  // Two seconds of a 3 kHz tone, then two of silence. Playing in the silence, a seek into
  // the tone shows the tone straight away, before the device has played any of it.
  std::vector<float> samples = sine(2.0, 3000, 0.8);
  samples.resize(samples.size() * 2, 0.0f);
  Bytes mp3 = make_mp3(samples);
  FSOUND_STREAM* stream = open_bytes(mp3, MEMORY_ONCE);
  ASSERT_NE(stream, nullptr);
  FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
  ASSERT_EQ(FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, 0), 0);
  ASSERT_EQ(FSOUND_Stream_SetTime(stream, 3000), 1);
  ASSERT_TRUE(wait_until([&] { return FSOUND_Stream_GetTime(stream) >= 3200; }));
  EXPECT_LT(peak_of(FSOUND_DSP_GetSpectrum()).second, 0.01);

  ASSERT_EQ(FSOUND_Stream_SetTime(stream, 1000), 1);
  auto [bin, value] = peak_of(FSOUND_DSP_GetSpectrum());
  EXPECT_EQ(bin, 70);  // 3000 / 43.07 = 69.7
  EXPECT_GT(value, 0.6);

  // Spectra at seeks: a seek to the very end of the tone keeps reading the tone, however
  // far into the silence the output has played since; the same spectrum every time.
  fsound_spectrum_at_seeks(true);
  ASSERT_EQ(FSOUND_Stream_SetTime(stream, 2000), 1);
  std::vector<float> first(FSOUND_DSP_GetSpectrum(), FSOUND_DSP_GetSpectrum() + FSOUND_SPECTRUM_BINS);
  ASSERT_TRUE(wait_until([&] { return FSOUND_Stream_GetTime(stream) >= 2300; }));
  const float* later = FSOUND_DSP_GetSpectrum();
  EXPECT_EQ(peak_of(later).first, 70);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), later));
  fsound_spectrum_at_seeks(false);
  EXPECT_LT(peak_of(FSOUND_DSP_GetSpectrum()).second, 0.01);
}

}  // namespace
}  // namespace kiln
