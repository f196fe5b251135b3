// The installed program. cmake --install into a scratch prefix gives kiln, its artwork, a
// desktop entry and AppStream metadata that validate, the icon, manual pages that render
// and the video program; the installed kiln, started in an empty folder, finds its artwork
// from its own location (after its prefix has moved too) and writes its frames where it
// was started, while a folder with a data/ of its own uses that, all of it. The Debian
// package has a test of its own (debian_package_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "audio/mp3_fixture.h"
#include "kiln_process.h"
#include "packaging/installed_kiln.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ARTWORK;
using testing_support::capture;
using testing_support::CommandResult;
using testing_support::fresh_folder;
using testing_support::quoted;
using testing_support::read_text;
using testing_support::run_command;

// This build, installed into prefix as `cmake --install` does it.
::testing::AssertionResult install(const fs::path& prefix) {
  CommandResult result = run_command("'" KILN_CMAKE "' --install '" KILN_BUILD_DIR "' --prefix " +
                                     quoted(prefix) + " 2>&1");
  if (result.status != 0) return ::testing::AssertionFailure() << result.output;
  return ::testing::AssertionSuccess();
}

fs::path frame_file(const fs::path& folder, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "zqw%05d.bmp", number);
  return folder / name;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(InstalledProgramTest, TheInstallHoldsTheProgramItsArtworkAndItsDesktopFiles) {
  fs::path prefix = fresh_folder("install_tree") / "usr";
  ASSERT_TRUE(install(prefix));

  for (const char* program : {"bin/kiln", "bin/kiln-render-video"}) {
    fs::file_status status = fs::status(prefix / program);
    EXPECT_TRUE(fs::is_regular_file(status)) << program;
    EXPECT_NE(status.permissions() & fs::perms::others_exec, fs::perms::none) << program;
  }
  fs::path data = prefix / "share/kiln/data";
  EXPECT_EQ(names_in(data), std::set<std::string>(std::begin(ARTWORK), std::end(ARTWORK)));
  for (const char* name : ARTWORK)
    EXPECT_TRUE(read_text(data / name) == read_text(fs::path(KILN_ARTWORK_DATA_DIR) / name))
        << name << " differs from the build's";

  // The entry starts kiln in the installed share/kiln, whose data/ is the artwork.
  fs::path entry = prefix / "share/applications/kiln.desktop";
  CommandResult validation = run_command("desktop-file-validate " + quoted(entry) + " 2>&1");
  EXPECT_EQ(validation.status, 0);
  EXPECT_EQ(validation.output, "");
  std::string text = read_text(entry);
  EXPECT_THAT(text, HasSubstr("\nExec=kiln\n"));
  EXPECT_THAT(text, HasSubstr("\nIcon=kiln\n"));
  EXPECT_THAT(text, HasSubstr("\nPath=" + (prefix / "share/kiln").string() + "\n"));

  // The icon: a PNG of each size, its width and height in the header's first chunk.
  for (int size : {32, 48, 64, 128, 256}) {
    std::string name = std::to_string(size) + "x" + std::to_string(size);
    std::string png = read_text(prefix / "share/icons/hicolor" / name / "apps/kiln.png");
    ASSERT_GE(png.size(), 24u) << name;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
    EXPECT_EQ(png.substr(12, 4), "IHDR") << name;
    auto big_endian = [&](std::size_t at) {
      unsigned value = 0;
      for (std::size_t i = 0; i < 4; i++) value = value << 8 | static_cast<unsigned char>(png[at + i]);
      return value;
    };
    EXPECT_EQ(big_endian(16), static_cast<unsigned>(size)) << name;
    EXPECT_EQ(big_endian(20), static_cast<unsigned>(size)) << name;
  }

  // What software centres list: valid, and tied to the desktop entry above.
  fs::path metainfo = prefix / "share/metainfo/org.example.kiln.metainfo.xml";
  CommandResult listed = run_command("appstreamcli validate --no-net --pedantic " +
                                     quoted(metainfo) + " 2>&1");
  EXPECT_EQ(listed.status, 0) << listed.output;
  std::string listing = read_text(metainfo);
  EXPECT_THAT(listing, HasSubstr("<launchable type=\"desktop-id\">kiln.desktop</launchable>"));
  EXPECT_THAT(listing, HasSubstr("<release version=\"" KILN_VERSION "\""));

  // The manual pages render without a complaint from the formatter. kiln's covers the
  // launcher's answers, the keys, capture mode and its settings, the files and the exit
  // status; kiln-render-video's its options, its exit status and the recipes for many
  // machines.
  const struct {
    const char* file;
    std::vector<const char*> parts;
  } pages[] = {
      {"man6/kiln.6",
       {"KILN(6)", "KILN_DIALOG", "press:ID", "Page Up", "Pause", "kiln dw", "KILN_CAPTURE_FPS",
        "KILN_CAPTURE_FROM", "KILN_CAPTURE_TO", "KILN_VIDEO_SIZE", "data/korvatmaindemobiisiv3.mp3",
        "../share/kiln/data/", "zqw%05i.bmp", "1 when it ends on an error"}},
      {"man1/kiln-render-video.1",
       {"KILN-RENDER-VIDEO(1)", "--part I/N", "--join", "--version", "EXIT STATUS", "parallel -j1",
        "--exclusive", "kiln(6)"}},
  };
  for (const auto& p : pages) {
    CommandResult page = run_command("MANWIDTH=100 man --warnings -l " +
                                     quoted(prefix / "share/man" / p.file) + " 2>&1");
    EXPECT_EQ(page.status, 0) << page.output;
    EXPECT_THAT(page.output, Not(HasSubstr("warning")));
    // Read as words, whatever the justification put between them.
    std::string words = std::regex_replace(page.output, std::regex("\\s+"), " ");
    for (const char* part : p.parts) EXPECT_THAT(words, HasSubstr(part)) << p.file;
  }
}

// An install moved elsewhere after installing, started in an empty folder, captures the
// same frames as the build's kiln beside the build's artwork, and writes them there.
TEST(InstalledProgramTest, AMovedInstallCapturesTheShowFromAnEmptyFolder) {
  fs::path base = fresh_folder("install_moved");
  ASSERT_TRUE(install(base / "first"));
  fs::rename(base / "first", base / "second");
  fs::path folder = base / "show";
  fs::create_directory(folder);
  EXPECT_EQ(capture(base / "second/bin/kiln", folder, 40, 42), "");

  fs::path reference = testing_support::show_folder("install_moved_reference");
  EXPECT_EQ(capture(KILN_PROGRAM, reference, 40, 42), "");
  EXPECT_EQ(names_in(folder),
            (std::set<std::string>{"kiln_stderr.txt", "zqw00040.bmp", "zqw00041.bmp"}));
  for (int beat : {40, 41}) {
    std::string frame = read_text(frame_file(folder, beat));
    EXPECT_EQ(frame.size(), 54u + 640 * 360 * 3) << beat;
    EXPECT_TRUE(frame == read_text(frame_file(reference, beat)))
        << "beat " << beat << " differs from the build's";
  }
}

// A working folder with its own data/ uses it for every file, even one the install has;
// without one, a file the install lacks is named where it was looked for.
TEST(InstalledProgramTest, AFolderWithItsOwnDataUsesAllOfIt) {
  fs::path prefix = fresh_folder("install_own_data") / "usr";
  ASSERT_TRUE(install(prefix));
  fs::path kiln = prefix / "bin/kiln";
  const char* TITLE = "korvatrix-dravo-QV.jpg";

  // One second of music of its own: the capture ends at beat 1, not at beat 3, which the
  // installed music would reach.
  fs::path own_music = testing_support::show_folder("install_own_music");
  fs::remove(own_music / "data" / testing_support::MUSIC_FILE);
  testing_support::write_file(own_music / "data" / testing_support::MUSIC_FILE,
                              testing_support::make_tone_mp3(1.0, 330, 0.4));
  EXPECT_EQ(capture(kiln, own_music, 0, 3), "");
  EXPECT_TRUE(fs::exists(frame_file(own_music, 1)));
  EXPECT_FALSE(fs::exists(frame_file(own_music, 2)));

  fs::path incomplete = testing_support::show_folder("install_own_data_incomplete");
  fs::remove(incomplete / "data" / TITLE);
  EXPECT_EQ(capture(kiln, incomplete, 0, 3, 1),
            "KILN: error: error opening file: data/korvatrix-dravo-QV.jpg: No such file or "
            "directory\n");

  fs::remove(prefix / "share/kiln/data" / TITLE);
  fs::path empty = fresh_folder("install_incomplete");
  EXPECT_EQ(capture(kiln, empty, 0, 3, 1),
            "KILN: error: error opening file: " +
                (fs::canonical(prefix) / "share/kiln/data" / TITLE).string() +
                ": No such file or directory\n");
}

// From a prefix moved elsewhere after installing, too.
TEST(InstalledProgramTest, TheInstalledVideoProgramUsesTheInstalledKilnAndArtwork) {
  fs::path base = fresh_folder("install_video");
  ASSERT_TRUE(install(base / "first"));
  fs::rename(base / "first", base / "usr");
  fs::path prefix = base / "usr";
  fs::path folder = fresh_folder("install_video_out");
  CommandResult made = run_command("cd " + quoted(folder) + " && " +
                                   quoted(prefix / "bin/kiln-render-video") +
                                   " --from 40 --to 41 --size 640x360 show.mp4 2>&1");
  ASSERT_EQ(made.status, 0) << made.output;
  CommandResult frames = run_command(
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
      "stream=width,height,nb_read_frames -of default=noprint_wrappers=1:nokey=1 " +
      quoted(folder / "show.mp4"));
  EXPECT_EQ(frames.output, "640\n360\n25\n");
}

}  // namespace
}  // namespace kiln
