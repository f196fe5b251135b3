// The kiln program itself, off-screen, as scripts/run.sh starts it: it runs its frames
// until told to end, and it ends by itself when music without Loop ends; --help and
// --version answer without starting anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/mp3_fixture.h"
#include "kiln_process.h"
#include "platform/data_folder.h"
#include "xvfb_support.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing_support::CommandResult;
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
  // The build's kiln has no installed artwork beside it either, and says where it looked.
  const std::string installed =
      installed_data_beside(std::filesystem::path(KILN_PROGRAM).parent_path().string());
  EXPECT_EQ(kiln.error_text(),
            "KILN: error: error opening file: data/korvatrix-dravo-QV.jpg: No such file or "
            "directory (the working folder has no data/ folder, and no installed artwork is at " +
                installed + "/korvatrix-dravo-QV.jpg)\n");
}

// Where no display is named, a show answered by KILN_DIALOG plays to nobody: one line
// says so, and how to keep it instead. A capture keeps it already (and a run that asks
// for the off-screen driver by name knows, as EndsWithMusicThatDoesNotLoop shows).
TEST(KilnProgramTest, AShowWithoutADisplaySaysItPlaysUnseen) {
  const struct {
    std::vector<std::string> arguments, settings;
    std::string said;
  } cases[] = {
      {{},
       {"SDL_VIDEODRIVER"},
       "KILN: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): the show plays "
       "off-screen, where nobody can see it; kiln dw captures it instead, as BMP frames, or as "
       "a video with KILN_CAPTURE_VIDEO=show.mp4 (kiln --help)\n"},
      {{"dw"}, {"SDL_VIDEODRIVER", "KILN_CAPTURE_TO=0.05"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "show" : "capture");
    KilnProcess kiln(folder_with_music("program_unseen", 1.5), c.arguments, c.settings);
    ASSERT_TRUE(kiln.started());
    auto status = kiln.wait_for_exit(60s);
    EXPECT_EQ(testing_support::ending(status), "exit code 0");
    EXPECT_EQ(kiln.error_text(), c.said);
  }
}

// A display that is named and cannot be opened ends the program with one line that names
// it and why, before anything is drawn: SDL left to choose would fall through to its
// off-screen driver and play the show unseen. libwayland's own complaint (of the Wayland
// display SDL and GTK look for when X fails) is not printed beside it.
TEST(KilnProgramTest, ADisplayThatIsNamedAndCannotBeOpenedIsNamedInOneLine) {
  const std::string dead = testing_support::unused_x_display();
  ASSERT_NE(dead, "");
  std::filesystem::path folder = fresh_folder("program_dead_display");
  const std::string socket = "/tmp/.X11-unix/X" + dead.substr(1);
  const std::string none = "no X server listens on " + socket;
  const std::string no_compositor =
      "the Wayland display kiln-none: no Wayland compositor listens on " + folder.string() +
      "/kiln-none";
  const std::string runtime = "XDG_RUNTIME_DIR=" + folder.string();
  const struct {
    std::vector<std::string> settings;
    std::string said;
  } cases[] = {
      {{"DISPLAY=" + dead, "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"}, "display " + dead + ": " + none},
      {{"DISPLAY=" + dead + ".0", "SDL_VIDEODRIVER=x11"}, "display " + dead + ".0: " + none},
      {{"WAYLAND_DISPLAY=kiln-none", "SDL_VIDEODRIVER", runtime}, no_compositor},
      {{"WAYLAND_DISPLAY=kiln-none", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"},
       "the Wayland display kiln-none: XDG_RUNTIME_DIR is invalid or not set in the environment"},
      {{"DISPLAY=" + dead, "WAYLAND_DISPLAY=kiln-none", "SDL_VIDEODRIVER", runtime},
       "display " + dead + ": " + none + ", nor " + no_compositor},
      {{"DISPLAY=nonsense", "SDL_VIDEODRIVER", runtime},
       "display nonsense: it is not an X display name (such as :0, or host:0 for another "
       "machine)"},
      // Nobody answers the launcher: it would be shown on that display.
      {{"DISPLAY=" + dead, "SDL_VIDEODRIVER", "KILN_DIALOG", runtime},
       "display " + dead + ": " + none +
           "; the dialog \"Korvatrix\" needs a display, or KILN_DIALOG to answer it without one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    KilnProcess kiln(folder, {}, c.settings);
    ASSERT_TRUE(kiln.started());
    auto status = kiln.wait_for_exit(60s);
    ASSERT_TRUE(status) << "kiln went on without its display";
    EXPECT_EQ(testing_support::ending(status), "exit code 1");
    EXPECT_EQ(kiln.error_text(), "KILN: error: cannot open " + c.said + "\n");
  }

  // The off-screen driver asked for by name is used whatever DISPLAY says.
  KilnProcess offscreen(testing_support::show_folder("program_dead_display_offscreen"), {"dw"},
                        {"DISPLAY=" + dead, "SDL_VIDEODRIVER=offscreen", "KILN_CAPTURE_TO=0.05"});
  ASSERT_TRUE(offscreen.started());
  auto status = offscreen.wait_for_exit(60s);
  EXPECT_EQ(testing_support::ending(status), "exit code 0") << offscreen.error_text();
  EXPECT_EQ(offscreen.error_text(), "");
}

// --help and --version are answered on standard output with exit code 0, before anything
// starts. Every other command line reaches the launcher as it always did: the answer
// press:4242 names a control the launcher lacks, so its report shows the launcher ran.
TEST(KilnProgramTest, HelpAndVersionAnswerAndEveryOtherCommandLineStartsTheLauncher) {
  std::filesystem::path folder = fresh_folder("program_command_lines");
  std::filesystem::path said = folder / "stderr.txt";
  auto run = [&](const std::string& arguments) {
    return testing_support::run_command(
        "cd '" + folder.string() +
        "' && env -u DISPLAY -u WAYLAND_DISPLAY -u FUCK_KILN SDL_VIDEODRIVER=offscreen "
        "SDL_AUDIODRIVER=dummy KILN_DIALOG=press:4242 '" KILN_PROGRAM "' " +
        arguments + " 2>stderr.txt");
  };
  auto errors = [&] {
    std::ifstream file(said);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  };

  CommandResult help = run("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* part : {"kiln dw", "zqw00000.bmp", "KILN_DIALOG", "KILN_CAPTURE_FPS",
                           "KILN_CAPTURE_FROM", "KILN_CAPTURE_TO", "KILN_VIDEO_SIZE", "FUCK_KILN",
                           "SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "Esc", "Pause", "Page Up", "Home"})
    EXPECT_THAT(help.output, HasSubstr(part));
  EXPECT_EQ(errors(), "");
  CommandResult version = run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "kiln " KILN_VERSION "\n");
  EXPECT_EQ(errors(), "");
  // An answer that cannot be written is not a success.
  EXPECT_EQ(run("--help >/dev/full").status, 1);

  for (const char* other : {"--help more", "'--help '", "'' --help", "-h", "--HELP", "help",
                            "--version=1", "-v"}) {
    SCOPED_TRACE(other);
    CommandResult result = run(other);
    EXPECT_EQ(result.status, 1);  // the launcher's answer names no control of it
    EXPECT_EQ(result.output, "");
    EXPECT_THAT(errors(), HasSubstr("the dialog has no control 4242"));
  }
}

}  // namespace
}  // namespace kiln
