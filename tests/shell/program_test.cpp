// The kiln program itself, off-screen, as scripts/run.sh starts it: it runs its frames
// until told to end, and it ends by itself when music without Loop ends.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/mp3_fixture.h"
#include "kiln_process.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;
using testing_support::fresh_folder;
using testing_support::KilnProcess;
using testing_support::make_tone_mp3;
using testing_support::write_file;

// A folder with the show's pictures and a music file of the given length.
std::filesystem::path folder_with_music(const std::string& name, double music_seconds) {
  std::filesystem::path folder = testing_support::show_folder(name);
  std::filesystem::remove(folder / "data" / testing_support::MUSIC_FILE);
  write_file(folder / "data" / testing_support::MUSIC_FILE,
             make_tone_mp3(music_seconds, 220, 0.25));
  return folder;
}

TEST(KilnProgramTest, RunsFramesUntilToldToEndAndExitsCleanly) {
  KilnProcess kiln(folder_with_music("program_runs", 30));
  ASSERT_TRUE(kiln.started());
  // Past its start-up (which pauses for two seconds) it keeps drawing frames.
  ASSERT_FALSE(kiln.wait_for_exit(4s)) << kiln.error_text();

  // A termination signal (a terminal's Ctrl+C, a window manager) ends it in order; a hang
  // is cut short after a minute rather than left to the test's own time limit.
  kiln.terminate();
  auto status = kiln.wait_for_exit(60s);
  ASSERT_TRUE(status) << "kiln did not end after SIGTERM";
  ASSERT_TRUE(WIFEXITED(*status)) << "kiln died of signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(kiln.error_text(), "") << "kiln reported something";
}

TEST(KilnProgramTest, EndsWithMusicThatDoesNotLoop) {
  KilnProcess kiln(folder_with_music("program_music_ends", 1.5));
  ASSERT_TRUE(kiln.started());
  auto status = kiln.wait_for_exit(60s);
  ASSERT_TRUE(status) << "kiln kept running after its music ended";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(kiln.error_text(), "");
}

// The music is the first file read after the sound output started, so its error ends a
// program whose output runs: SDL's device, or the silent output where none opens. The
// sound system's own chatter stays off the terminal; one line of ours says the show runs
// silently, and names the reason when a device that exists failed to open.
TEST(KilnProgramTest, MissingMusicEndsWithItsMessageWhateverTheOutput) {
  const std::string error =
      "KILN: error: error opening file: data/korvatmaindemobiisiv3.mp3: No such file or "
      "directory\n";
  const std::string silent = "KILN: no audio device; the show runs silently, in time\n";
  const struct {
    const char* output;
    std::vector<std::string> settings;
    std::string said;
  } cases[] = {
      {"SDL's device", {"SDL_AUDIODRIVER=dummy"}, error},
      {"no driver", {"SDL_AUDIODRIVER=no-such-driver"}, silent + error},
      // libasound with a configuration that has no sound card in it, as on a server.
      {"no sound card",
       {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=no_sound_card.conf"},
       silent + error},
      // A device that exists and fails: the sound file of SDL's disk output cannot be made.
      {"failing device",
       {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=no/such/folder/sound.raw"},
       "KILN: the audio device could not be opened (Couldn't open no/such/folder/sound.raw); "
       "the show runs silently, in time\n" + error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    std::filesystem::path folder = testing_support::show_folder("program_no_music");
    std::filesystem::remove(folder / "data" / testing_support::MUSIC_FILE);
    std::ofstream(folder / "no_sound_card.conf").close();
    KilnProcess kiln(folder, {}, c.settings);
    ASSERT_TRUE(kiln.started());
    auto status = kiln.wait_for_exit(60s);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status)) << "kiln died of signal " << WTERMSIG(*status) << "; it said "
                                    << kiln.error_text();
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(kiln.error_text(), c.said);
  }
}

// A folder where the music should be opens for reading but holds no music: the program
// names it and ends, instead of running a silent show whose clock never moves.
TEST(KilnProgramTest, MusicThatIsNotAFileEndsWithItsMessage) {
  std::filesystem::path folder = testing_support::show_folder("program_music_folder");
  std::filesystem::remove(folder / "data" / testing_support::MUSIC_FILE);
  std::filesystem::create_directories(folder / "data" / testing_support::MUSIC_FILE);
  KilnProcess kiln(folder);
  ASSERT_TRUE(kiln.started());
  auto status = kiln.wait_for_exit(60s);
  ASSERT_TRUE(status) << "kiln kept running without its music";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_EQ(kiln.error_text(),
            "KILN: error: error opening file: data/korvatmaindemobiisiv3.mp3: Is a directory\n");
}

TEST(KilnProgramTest, MissingPicturesEndWithTheFirstOnesMessage) {
  KilnProcess kiln(fresh_folder("program_no_pictures"));
  ASSERT_TRUE(kiln.started());
  auto status = kiln.wait_for_exit(60s);
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_EQ(kiln.error_text(),
            "KILN: error: error opening file: data/korvatrix-dravo-QV.jpg: No such file or "
            "directory\n");
}

}  // namespace
}  // namespace kiln
