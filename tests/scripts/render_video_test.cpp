// scripts/render-video.sh on a short show of our own: the video has the frame rate asked
// for, one frame per frame of music, an audio stream, and picture and sound of the same
// length; a size the display does not offer is refused with the sizes it does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "audio/mp3_fixture.h"
#include "kiln_process.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Runs a shell command; its standard output and error, and its exit status.
std::string run(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  int result = pclose(pipe);
  *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return output;
}

std::string probe(const fs::path& video, const std::string& stream, const std::string& entries) {
  int status = 0;
  std::string out = run("ffprobe -v error -select_streams " + stream +
                            " -count_frames -show_entries stream=" + entries +
                            " -of default=noprint_wrappers=1:nokey=1 '" + video.string() + "'",
                        &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

// Three seconds of music with the build's pictures, in a folder of its own.
fs::path short_show(const std::string& name) {
  fs::path folder = testing_support::show_folder(name);
  fs::remove(folder / "data" / testing_support::MUSIC_FILE);
  testing_support::write_file(folder / "data" / testing_support::MUSIC_FILE,
                              testing_support::make_tone_mp3(3.0, 330, 0.4));
  return folder;
}

std::string script(const fs::path& folder) {
  return "cd '" + folder.string() + "' && " KILN_SOURCE_DIR "/scripts/render-video.sh --kiln " +
         KILN_PROGRAM + " --data data ";
}

TEST(RenderVideoTest, AShortShowBecomesAnMp4WithSoundInStep) {
  fs::path folder = short_show("render_video");
  int status = 0;
  std::string said = run(script(folder) + "--size 640x360 --fps 30 show.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  fs::path video = folder / "show.mp4";
  ASSERT_TRUE(fs::exists(video));
  EXPECT_FALSE(fs::exists(folder / "show.mp4.partial"));

  std::string picture = probe(video, "v:0", "codec_name,width,height,r_frame_rate,nb_read_frames");
  EXPECT_EQ(picture, "h264\n640\n360\n30/1\n90\n");
  std::string sound = probe(video, "a:0", "codec_name");
  EXPECT_EQ(sound, "aac\n");
  double picture_seconds = std::stod(probe(video, "v:0", "duration"));
  double sound_seconds = std::stod(probe(video, "a:0", "duration"));
  EXPECT_NEAR(picture_seconds, 3.0, 1.0 / 30);
  EXPECT_NEAR(sound_seconds, picture_seconds, 1.0 / 30);
}

TEST(RenderVideoTest, ASizeTheDisplayDoesNotOfferIsRefusedWithTheOnesItDoes) {
  fs::path folder = short_show("render_video_size");
  int status = 0;
  std::string said = run(script(folder) + "--size 1366x768 show.mp4", &status);
  EXPECT_NE(status, 0);
  EXPECT_THAT(said, HasSubstr("the display does not offer 1366x768; it offers 640x360 640x480"));
  EXPECT_THAT(said, HasSubstr("1280x800 and the video sizes 1920x1080 2560x1440 3840x2160"));
  EXPECT_FALSE(fs::exists(folder / "show.mp4"));
  EXPECT_FALSE(fs::exists(folder / "show.mp4.partial"));
}

}  // namespace
}  // namespace kiln
