// The kiln program itself, off-screen, as scripts/run.sh starts it: it runs its frames
// until told to end, and it ends by itself when music without Loop ends.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "audio/mp3_fixture.h"
#include "kiln_process.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;
using testing_support::fresh_folder;
using testing_support::KilnProcess;
using testing_support::make_tone_mp3;
using testing_support::write_file;

// A folder whose data/ holds a music file of the given length.
std::filesystem::path show_folder(const std::string& name, double music_seconds) {
  std::filesystem::path folder = fresh_folder(name);
  std::filesystem::create_directories(folder / "data");
  write_file(folder / "data" / "korvatmaindemobiisiv3.mp3",
             make_tone_mp3(music_seconds, 220, 0.25));
  return folder;
}

TEST(KilnProgramTest, RunsFramesUntilToldToEndAndExitsCleanly) {
  KilnProcess kiln(show_folder("program_runs", 30));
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
  KilnProcess kiln(show_folder("program_music_ends", 1.5));
  ASSERT_TRUE(kiln.started());
  auto status = kiln.wait_for_exit(60s);
  ASSERT_TRUE(status) << "kiln kept running after its music ended";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(kiln.error_text(), "");
}

// The music is the first file read after the sound output started, so its error ends a
// program whose output runs: SDL's device, or the silent output where no driver opens.
TEST(KilnProgramTest, MissingMusicEndsWithItsMessage) {
  for (const char* driver : {"dummy", "no-such-driver"}) {
    SCOPED_TRACE(driver);
    KilnProcess kiln(fresh_folder("program_no_music"), {},
                     {std::string("SDL_AUDIODRIVER=") + driver});
    ASSERT_TRUE(kiln.started());
    auto status = kiln.wait_for_exit(60s);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status)) << "kiln died of signal " << WTERMSIG(*status) << "; it said "
                                    << kiln.error_text();
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    std::string said = kiln.error_text();
    const std::string message = "KILN: error: error opening file: data/korvatmaindemobiisiv3.mp3\n";
    ASSERT_GE(said.size(), message.size()) << said;
    EXPECT_EQ(said.substr(said.size() - message.size()), message) << "the last words";
  }
}

// A folder where the music should be opens for reading but holds no music: the program
// names it and ends, instead of running a silent show whose clock never moves.
TEST(KilnProgramTest, MusicThatIsNotAFileEndsWithItsMessage) {
  std::filesystem::path folder = fresh_folder("program_music_folder");
  std::filesystem::create_directories(folder / "data" / "korvatmaindemobiisiv3.mp3");
  KilnProcess kiln(folder);
  ASSERT_TRUE(kiln.started());
  auto status = kiln.wait_for_exit(60s);
  ASSERT_TRUE(status) << "kiln kept running without its music";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(kiln.error_text(),
            "KILN: error: error reading file: data/korvatmaindemobiisiv3.mp3 (not a regular "
            "file)\n");
}

}  // namespace
}  // namespace kiln
