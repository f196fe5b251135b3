// The music's place in kiln's videos: music of silence broken by short tones that start at
// known times, rendered from a beat that is no frame's time, so that the sound of the
// video's first picture is the music at that frame's own time. Each tone must start in
// the video where the music has it, less the first frame's time, within a few
// milliseconds: the music started from 0, from the beat asked for rather than the
// frame's time, or a frame early or late, puts every tone tens of milliseconds or more
// away. The same for parts made apart and joined.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/mp3_fixture.h"
#include "kiln_process.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;

// Where the music's tones start, in seconds; each lasts TONE_SECONDS.
const double TONES[] = {0.70, 1.30, 1.62, 2.05, 2.40};
const double TONE_SECONDS = 0.08;
const double TONE_AMPLITUDE = 0.5;
// How far a tone may start from its place: a frame is 17 ms at 60 frames a second.
const double MOST_OFF = 0.003;

std::string run(const std::string& command, int* status) {
  testing_support::CommandResult result = testing_support::run_command(command + " 2>&1");
  *status = result.status;
  return result.output;
}

// A show folder whose music is three seconds of silence and the tones, a 1 kHz sine from
// phase 0 at each start.
fs::path show_with_tones(const std::string& name) {
  using testing_support::FIXTURE_RATE;
  std::vector<float> samples(3 * FIXTURE_RATE, 0.0f);
  for (double start : TONES) {
    auto first = static_cast<std::size_t>(std::lround(start * FIXTURE_RATE));
    for (int i = 0; i < TONE_SECONDS * FIXTURE_RATE; i++)
      samples[first + i] = static_cast<float>(TONE_AMPLITUDE * std::sin(2 * M_PI * 1000.0 * i / FIXTURE_RATE));
  }
  fs::path folder = testing_support::show_folder(name);
  fs::remove(folder / "data" / testing_support::MUSIC_FILE);
  testing_support::write_file(folder / "data" / testing_support::MUSIC_FILE,
                              testing_support::make_mp3(samples));
  return folder;
}

std::string render_video(const fs::path& folder) {
  return "cd '" + folder.string() + "' && " KILN_RENDER_VIDEO " --kiln " KILN_PROGRAM " --data data ";
}

// Where tones start in a video's sound, in seconds from its start: where the sound first
// reaches half the tones' amplitude after 20 ms below it.
std::vector<double> tone_starts(const fs::path& video) {
  fs::path samples = video;
  samples += ".f32";
  int status = 0;
  std::string said = run("ffmpeg -v error -y -i '" + video.string() + "' -map 0:a -ac 1 -ar 44100 "
                         "-f f32le '" + samples.string() + "'", &status);
  EXPECT_EQ(status, 0) << said;
  std::string bytes = read_text(samples);
  fs::remove(samples);
  std::vector<float> sound(bytes.size() / sizeof(float));
  std::memcpy(sound.data(), bytes.data(), sound.size() * sizeof(float));
  std::vector<double> starts;
  long quiet = 44100;  // samples since the sound was last that loud
  for (std::size_t i = 0; i < sound.size(); i++) {
    bool loud = std::abs(sound[i]) >= TONE_AMPLITUDE / 2;
    if (loud && quiet >= 0.02 * 44100) starts.push_back(i / 44100.0);
    quiet = loud ? 0 : quiet + 1;
  }
  return starts;
}

// The tones that start within a video of the music from first_seconds on, lasting
// seconds, each where it should be.
void expect_tones_in_place(const fs::path& video, double first_seconds, double seconds) {
  std::vector<double> expected;
  for (double start : TONES)
    if (start > first_seconds + 0.03 && start < first_seconds + seconds)
      expected.push_back(start - first_seconds);
  std::vector<double> got = tone_starts(video);
  ASSERT_EQ(got.size(), expected.size()) << ::testing::PrintToString(got);
  for (std::size_t i = 0; i < expected.size(); i++)
    EXPECT_NEAR(got[i], expected[i], MOST_OFF) << "tone " << i;
}

// From beat 1.01 at 25 frames a second: the first frame is frame 26, at 1.040 s; the video
// is its 40 frames, 1.6 s.
TEST(VideoSoundTest, TheMusicStartsAtTheSectionsFirstFrame) {
  fs::path folder = show_with_tones("video_sound");
  int status = 0;
  std::string said = run(render_video(folder) + "--size 640x360 --from 1.01 --to 2.6 --jobs 2 "
                         "tones.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  expect_tones_in_place(folder / "tones.mp4", 1.040, 1.6);
}

// From beat 0.51 at 60 frames a second in two parts made apart: the first frame is frame
// 31, whose music is at 516 ms (frame times are whole milliseconds, truncated).
TEST(VideoSoundTest, PartsJoinedKeepTheMusicInPlace) {
  fs::path folder = show_with_tones("video_sound_parts");
  int status = 0;
  for (const char* part : {"1/2 first.mp4", "2/2 second.mp4"}) {
    std::string said = run(render_video(folder) + "--size 640x360 --fps 60 --from 0.51 --to 2.6 "
                           "--jobs 1 --part " + part, &status);
    ASSERT_EQ(status, 0) << said;
  }
  std::string said = run(render_video(folder) + "--join joined.mp4 first.mp4 second.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  expect_tones_in_place(folder / "joined.mp4", 0.516, 126 / 60.0);
}

}  // namespace
}  // namespace kiln
