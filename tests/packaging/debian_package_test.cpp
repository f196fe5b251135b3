// The Debian package, built as a packager builds it: a copy of what a clean checkout holds,
// dpkg-buildpackage and debian/ with debhelper, nothing of this build. lintian finds no
// error and no warning in it; it follows Debian's policy for games (programs in /usr/games,
// the artwork in /usr/share/games/kiln), holds the licence, the changelog and compressed
// manual pages, declares what it needs, and its programs carry dpkg-buildflags' hardening.
// Unpacked into a scratch root and started from an empty folder, its kiln finds its
// artwork and captures the build's frames byte for byte, and its kiln-render-video makes a
// video with it.
//
// One test, since the package build is the cost (a minute and a half on two processors):
// it runs in a test program of its own, whose high cost has ctest start it early.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// The names of the packages a control field asks for: versions and alternatives apart.
std::set<std::string> package_names(const std::string& field) {
  std::string names_only = std::regex_replace(field, std::regex(R"(\([^)]*\)|[,|])"), " ");
  std::stringstream list(names_only);
  std::set<std::string> names;
  for (std::string name; list >> name;) names.insert(name);
  return names;
}

TEST(DebianPackageTest, BuildsCleanFollowsTheGamesPolicyAndRunsUnpacked) {
  fs::path base = fresh_folder("debian_package");
  fs::path source = base / "kiln";
  fs::create_directory(source);
  // What a clean checkout of the working tree holds: tracked files and new ones git does
  // not ignore, without the build folders.
  CommandResult copied = run_command(
      "cd '" KILN_SOURCE_DIR "' && git ls-files -z --cached --others --exclude-standard | "
      "tar --null -T - --ignore-failed-read -cf - | tar -xf - -C " + quoted(source) + " 2>&1");
  ASSERT_EQ(copied.status, 0) << copied.output;
  ASSERT_TRUE(fs::exists(source / "debian/rules")) << copied.output;

  CommandResult built = run_command("cd " + quoted(source) +
                                    " && dpkg-buildpackage -us -uc -b -jauto >../build.log 2>&1");
  ASSERT_EQ(built.status, 0) << "dpkg-buildpackage failed; its log ends:\n"
                             << run_command("tail -40 " + quoted(base / "build.log")).output;
  std::vector<fs::path> packages;
  for (const auto& entry : fs::directory_iterator(base)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("kiln_", 0) == 0 && entry.path().extension() == ".deb")
      packages.push_back(entry.path());
  }
  ASSERT_EQ(packages.size(), 1u);
  fs::path package = packages[0];

  // No error and no warning, and only the info tags the README lists and explains: the
  // show's own two spellings, and the size of the artwork.
  CommandResult checked = run_command("lintian -I " + quoted(package) + " 2>/dev/null");
  std::istringstream tags(checked.output);
  std::multiset<std::string> info;
  for (std::string line; std::getline(tags, line);) {
    EXPECT_FALSE(line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) << line;
    // "I: kiln: TAG DETAILS..."; a spelling's details start with the word.
    std::istringstream words(line);
    std::string level, package_name, tag, detail;
    words >> level >> package_name >> tag >> detail;
    if (level == "I:") info.insert(tag == "spelling-error-in-binary" ? tag + " " + detail : tag);
  }
  EXPECT_EQ(info, (std::multiset<std::string>{"arch-dep-package-has-big-usr-share",
                                              "spelling-error-in-binary UNKNWON",
                                              "spelling-error-in-binary occured"}))
      << checked.output;

  auto field = [&](const std::string& name) {
    CommandResult value = run_command("dpkg-deb -f " + quoted(package) + " " + name);
    EXPECT_EQ(value.status, 0) << name;
    return value.output;
  };
  EXPECT_EQ(field("Package"), "kiln\n");
  EXPECT_EQ(field("Version"), KILN_VERSION "\n");
  EXPECT_EQ(field("Section"), "games\n");
  std::set<std::string> depends = package_names(field("Depends"));
  for (const char* needed : {"libsdl2-2.0-0", "libgtk-3-0", "libmpg123-0", "libjpeg62-turbo",
                             "libfftw3-single3", "libgl1", "libglu1-mesa", "libegl1",
                             "libgl1-mesa-dri", "libegl-mesa0", "libavcodec59",
                             "libavformat59"})
    EXPECT_EQ(depends.count(needed), 1u) << needed << " is not among " << field("Depends");
  // What the farm recipes of the manual run: GNU parallel over ssh, whose --return needs
  // rsync on every machine, and Slurm's sbatch.
  EXPECT_EQ(package_names(field("Suggests")),
            (std::set<std::string>{"parallel", "rsync", "openssh-client", "slurm-client"}));

  CommandResult contents = run_command("dpkg-deb -c " + quoted(package));
  ASSERT_EQ(contents.status, 0);
  std::vector<std::string> files = {
      "usr/games/kiln", "usr/games/kiln-render-video", "usr/share/applications/kiln.desktop",
      "usr/share/icons/hicolor/256x256/apps/kiln.png",
      "usr/share/metainfo/org.example.kiln.metainfo.xml", "usr/share/man/man6/kiln.6.gz",
      "usr/share/man/man6/kiln-render-video.6.gz", "usr/share/doc/kiln/copyright",
      "usr/share/doc/kiln/changelog.gz"};
  for (const char* name : ARTWORK)
    files.push_back(std::string("usr/share/games/kiln/data/") + name);
  for (const std::string& file : files)
    EXPECT_THAT(contents.output, HasSubstr(" ./" + file + "\n"));
  EXPECT_THAT(contents.output, Not(HasSubstr(" ./usr/bin/")));

  fs::path root = base / "root";
  ASSERT_EQ(run_command("dpkg-deb -x " + quoted(package) + " " + quoted(root)).status, 0);
  // Position-independent, bound at start (bind-now), with stack protection and the C
  // library's checked calls (fortify).
  for (const char* program : {"usr/games/kiln", "usr/games/kiln-render-video"}) {
    SCOPED_TRACE(program);
    std::string elf = run_command("readelf -h -d --dyn-syms -W " + quoted(root / program) +
                                  " | grep -E 'Type:|FLAGS|_chk'").output;
    EXPECT_THAT(elf, HasSubstr("DYN (Position-Independent Executable file)"));
    EXPECT_THAT(elf, HasSubstr("(FLAGS)              BIND_NOW"));
    EXPECT_THAT(elf, HasSubstr("__stack_chk_fail"));
    EXPECT_THAT(elf, HasSubstr("__snprintf_chk"));
  }
  EXPECT_THAT(read_text(root / "usr/share/applications/kiln.desktop"),
              HasSubstr("\nPath=/usr/share/games/kiln\n"));

  // From an empty folder, the unpacked kiln finds its artwork beside it, as
  // ../share/games/kiln/data, and draws the build's frames.
  fs::path folder = base / "show";
  fs::create_directory(folder);
  EXPECT_EQ(capture(root / "usr/games/kiln", folder, 40, 41), "");
  fs::path reference = testing_support::show_folder("debian_package_reference");
  EXPECT_EQ(capture(KILN_PROGRAM, reference, 40, 41), "");
  std::string frame = read_text(folder / "zqw00040.bmp");
  EXPECT_EQ(frame.size(), 54u + 640 * 360 * 3);
  EXPECT_TRUE(frame == read_text(reference / "zqw00040.bmp")) << "the package's frame differs";

  fs::path video_folder = base / "video";
  fs::create_directory(video_folder);
  CommandResult made = run_command("cd " + quoted(video_folder) + " && " +
                                   quoted(root / "usr/games/kiln-render-video") +
                                   " --from 40 --to 41 --size 640x360 show.mp4 2>&1");
  ASSERT_EQ(made.status, 0) << made.output;
  CommandResult frames = run_command(
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
      "-of default=noprint_wrappers=1:nokey=1 " + quoted(video_folder / "show.mp4"));
  EXPECT_EQ(frames.output, "25\n");
}

}  // namespace
}  // namespace kiln
