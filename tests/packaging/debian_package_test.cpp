// The Debian package, built as a packager builds it: a copy of what a clean checkout holds,
// dpkg-buildpackage and debian/ with debhelper, nothing of this build. lintian finds no
// error and no warning in it; it follows Debian's policy for games (the show in /usr/games,
// the artwork in /usr/share/games/kiln) and keeps kiln-render-video, a command-line tool, in
// /usr/bin; it holds the licence, the changelog and compressed manual pages, declares what
// it needs, and its programs carry dpkg-buildflags' hardening. Unpacked into a scratch root
// and started from an empty folder, its kiln finds its artwork and captures the build's
// frames byte for byte, and its kiln-render-video makes a video with them.
//
// The artwork is a package of its own for every architecture, kiln-data. Installed on this
// machine (as root), the packages run the README's farm recipes as written with root's
// PATH, over ssh and on Slurm, and pass their own tests (debian/tests) under autopkgtest, as
// Debian's CI runs them; what each install brought is purged after.
//
// The package build is the cost (a minute and a half on two processors), so it is made
// once, by the first test, in a test program of its own whose high cost has ctest start it
// early; the installed package's test needs it (a ctest fixture).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "farm_support.h"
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
using namespace std::chrono_literals;

// Where the first test builds the packages, in the tests' working folder.
const char PACKAGE_FOLDER[] = "debian_package";

// The names of the packages a control field asks for: versions and alternatives apart.
std::set<std::string> package_names(const std::string& field) {
  std::string names_only = std::regex_replace(field, std::regex(R"(\([^)]*\)|[,|])"), " ");
  std::stringstream list(names_only);
  std::set<std::string> names;
  for (std::string name; list >> name;) names.insert(name);
  return names;
}

// The packages the first test builds, by name, without the debugging symbols' (-dbgsym).
std::map<std::string, fs::path> built_packages() {
  std::map<std::string, fs::path> packages;
  for (const auto& entry : fs::directory_iterator(fs::absolute(PACKAGE_FOLDER))) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".deb" && name.find("-dbgsym_") == std::string::npos)
      packages[name.substr(0, name.find('_'))] = entry.path();
  }
  return packages;
}

TEST(DebianPackageTest, BuildsCleanFollowsTheGamesPolicyAndRunsUnpacked) {
  fs::path base = fresh_folder(PACKAGE_FOLDER);
  fs::path source = base / "kiln";
  fs::create_directory(source);
  // What a clean checkout of the working tree holds: tracked files and new ones git does
  // not ignore, without the build folders.
  CommandResult copied = run_command("cd '" KILN_SOURCE_DIR
                                     "' && git ls-files -z --cached --others --exclude-standard | "
                                     "tar --null -T - --ignore-failed-read -cf - | tar -xf - -C " +
                                     quoted(source) + " 2>&1");
  ASSERT_EQ(copied.status, 0) << copied.output;
  ASSERT_TRUE(fs::exists(source / "debian/rules")) << copied.output;

  CommandResult built = run_command("cd " + quoted(source) +
                                    " && dpkg-buildpackage -us -uc -b -jauto >../build.log 2>&1");
  ASSERT_EQ(built.status, 0) << "dpkg-buildpackage failed; its log ends:\n"
                             << run_command("tail -40 " + quoted(base / "build.log")).output;
  // The packages by name, without the debugging symbols' (-dbgsym).
  std::map<std::string, fs::path> packages = built_packages();
  ASSERT_EQ(packages.size(), 3u);
  for (const char* name : {"kiln", "kiln-data", "kiln-render-video"})
    ASSERT_EQ(packages.count(name), 1u) << name;
  std::string all;
  for (const auto& [name, package] : packages) all += " " + quoted(package);

  // No error and no warning, and only the info tags the README lists and explains: the
  // show's own two spellings.
  CommandResult checked = run_command("lintian -I" + all + " 2>/dev/null");
  std::istringstream tags(checked.output);
  std::multiset<std::string> info;
  for (std::string line; std::getline(tags, line);) {
    EXPECT_FALSE(line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) << line;
    // "I: kiln: TAG DETAILS..."; a spelling's details start with the word.
    std::istringstream words(line);
    std::string level, package_name, tag, detail;
    words >> level >> package_name >> tag >> detail;
    if (level == "I:")
      info.insert(package_name + " " +
                  (tag == "spelling-error-in-binary" ? tag + " " + detail : tag));
  }
  EXPECT_EQ(info, (std::multiset<std::string>{"kiln: spelling-error-in-binary UNKNWON",
                                              "kiln: spelling-error-in-binary occured"}))
      << checked.output;

  auto field = [&](const std::string& package, const std::string& name) {
    CommandResult value = run_command("dpkg-deb -f " + quoted(packages[package]) + " " + name);
    EXPECT_EQ(value.status, 0) << name;
    return value.output;
  };
  for (const auto& [name, package] : packages) {
    EXPECT_EQ(field(name, "Package"), name + "\n");
    EXPECT_EQ(field(name, "Version"), KILN_VERSION "\n") << name;
  }
  EXPECT_EQ(field("kiln", "Section"), "games\n");
  EXPECT_EQ(field("kiln-data", "Section"), "games\n");
  EXPECT_EQ(field("kiln-render-video", "Section"), "video\n");
  // The artwork is the same for every architecture, in a package of its own, as a
  // distribution's archive keeps it once for all of them.
  EXPECT_EQ(field("kiln-data", "Architecture"), "all\n");
  EXPECT_EQ(field("kiln", "Architecture"), "amd64\n");
  EXPECT_THAT(field("kiln", "Depends"), HasSubstr("kiln-data (= " KILN_VERSION ")"));
  std::set<std::string> depends = package_names(field("kiln", "Depends"));
  for (const char* needed : {"libsdl2-2.0-0", "libgtk-3-0", "libmpg123-0", "libjpeg62-turbo",
                             "libfftw3-single3", "libgl1", "libglu1-mesa", "libegl1",
                             "libgl1-mesa-dri", "libegl-mesa0", "libavcodec59", "libavformat59"})
    EXPECT_EQ(depends.count(needed), 1u) << needed << " is not among " << field("kiln", "Depends");
  // The video program draws with the show's kiln of its own version.
  EXPECT_THAT(field("kiln-render-video", "Depends"), HasSubstr("kiln (= " KILN_VERSION ")"));
  // What the farm recipes of the manual run: GNU parallel over ssh, whose --return needs
  // rsync on every machine, and Slurm's sbatch.
  EXPECT_EQ(package_names(field("kiln-render-video", "Suggests")),
            (std::set<std::string>{"parallel", "rsync", "openssh-client", "slurm-client"}));

  // Each program in one place only: the show with the games, the tool with the commands.
  const std::map<std::string, std::vector<std::string>> files_of = {
      {"kiln",
       {"usr/games/kiln", "usr/share/applications/kiln.desktop",
        "usr/share/icons/hicolor/256x256/apps/kiln.png",
        "usr/share/metainfo/org.example.kiln.metainfo.xml", "usr/share/man/man6/kiln.6.gz",
        "usr/share/doc/kiln/copyright", "usr/share/doc/kiln/changelog.gz"}},
      {"kiln-data", {"usr/share/doc/kiln-data/copyright"}},
      {"kiln-render-video",
       {"usr/bin/kiln-render-video", "usr/share/man/man1/kiln-render-video.1.gz",
        "usr/share/doc/kiln-render-video/copyright"}},
  };
  std::map<std::string, std::string> contents;
  for (const auto& [name, package] : packages) {
    CommandResult listed = run_command("dpkg-deb -c " + quoted(package));
    ASSERT_EQ(listed.status, 0);
    contents[name] = listed.output;
  }
  for (const auto& [name, files] : files_of)
    for (const std::string& file : files)
      EXPECT_THAT(contents[name], HasSubstr(" ./" + file + "\n")) << name;
  for (const char* name : ARTWORK)
    EXPECT_THAT(contents["kiln-data"],
                HasSubstr(" ./usr/share/games/kiln/data/" + std::string(name) + "\n"));
  EXPECT_THAT(contents["kiln"], Not(HasSubstr(" ./usr/share/games/")));
  EXPECT_THAT(contents["kiln"], Not(HasSubstr(" ./usr/bin/")));
  EXPECT_THAT(contents["kiln-render-video"], Not(HasSubstr(" ./usr/games/")));

  fs::path root = base / "root";
  for (const auto& [name, package] : packages)
    ASSERT_EQ(run_command("dpkg-deb -x " + quoted(package) + " " + quoted(root)).status, 0);
  // Position-independent, bound at start (bind-now), with stack protection and the C
  // library's checked calls (fortify).
  for (const char* program : {"usr/games/kiln", "usr/bin/kiln-render-video"}) {
    SCOPED_TRACE(program);
    std::string elf = run_command("readelf -h -d --dyn-syms -W " + quoted(root / program) +
                                  " | grep -E 'Type:|FLAGS|_chk'")
                          .output;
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

  // The unpacked kiln-render-video, from /usr/bin, draws with the kiln in /usr/games.
  fs::path video_folder = base / "video";
  fs::create_directory(video_folder);
  CommandResult made = run_command("cd " + quoted(video_folder) + " && " +
                                   quoted(root / "usr/bin/kiln-render-video") +
                                   " --from 40 --to 41 --size 640x360 show.mp4 2>&1");
  ASSERT_EQ(made.status, 0) << made.output;
  CommandResult frames = run_command(
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
      "-of default=noprint_wrappers=1:nokey=1 " +
      quoted(video_folder / "show.mp4"));
  EXPECT_EQ(frames.output, "25\n");
}

// The PATH Debian gives root (and sshd gives root's logins): no /usr/games.
const char ROOT_PATH[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// The packages installed on this machine now.
std::set<std::string> installed_packages() {
  CommandResult listed = run_command(
      "dpkg-query -W -f '${db:Status-Status} ${Package}\\n' | sed -n 's/^installed //p'");
  std::istringstream lines(listed.output);
  std::set<std::string> names;
  for (std::string name; std::getline(lines, name);) names.insert(name);
  return names;
}

// An apt configuration, for APT_CONFIG, that waits up to ten minutes for dpkg's lock
// rather than failing at once, and answers yes where apt asks, as the person who typed the
// README's commands would.
std::string apt_config_that_waits() {
  fs::path file = fs::absolute("apt-waits.conf");
  std::ofstream(file) << "DPkg::Lock::Timeout \"600\";\nAPT::Get::Assume-Yes \"true\";\n";
  return file.string();
}

// This machine's packages, held for one test that installs some and put back as they were
// when it ends, however it ends: whatever was installed meanwhile is purged. The hold is an
// flock that another test run on the machine (another build folder's) waits for, and apt
// waits for dpkg's own lock, which the machine's other users may hold for a while.
class PackagesPutBack {
 public:
  PackagesPutBack() {
    if (lock_ >= 0) flock(lock_, LOCK_EX);
    before_ = installed_packages();
  }
  ~PackagesPutBack() {
    std::string added;
    for (const std::string& name : installed_packages())
      if (!before_.count(name)) added += " " + name;
    if (!added.empty()) {
      CommandResult purged =
          run_command("DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq" + added + " 2>&1");
      EXPECT_EQ(purged.status, 0) << purged.output;
    }
    EXPECT_EQ(installed_packages(), before_) << "the machine's packages are not as they were";
    if (lock_ >= 0) close(lock_);
  }
  // Whether a package of ours was installed already, which a test would replace.
  bool held_ours() const {
    return before_.count("kiln") || before_.count("kiln-data") ||
           before_.count("kiln-render-video");
  }

 private:
  int lock_ = open("/run/lock/kiln-package-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  std::string apt_config_ = apt_config_that_waits();
  testing_support::ScopedEnv waits_{"APT_CONFIG", apt_config_.c_str()};
  std::set<std::string> before_;
};

// Installed and removed again with the README's commands, as root.
TEST(InstalledPackageTest, TheFarmRecipesRunAsWrittenWithRootsPath) {
  if (getuid() != 0) GTEST_SKIP() << "installing the package takes root";
  PackagesPutBack machine;
  if (machine.held_ours())
    GTEST_SKIP() << "KILN is installed here already; the test would replace it";
  const std::string commands = testing_support::readme_recipe("apt install ./kiln_", 0);
  const std::size_t purge = commands.find("apt purge ");
  ASSERT_NE(purge, std::string::npos) << commands;
  CommandResult installed = run_command("cd " + quoted(fs::absolute(PACKAGE_FOLDER)) +
                                        " && DEBIAN_FRONTEND=noninteractive bash -e -c '" +
                                        commands.substr(0, purge) + "' 2>&1");
  ASSERT_EQ(installed.status, 0) << commands << installed.output;
  for (const char* name : {"kiln", "kiln-data", "kiln-render-video"})
    EXPECT_EQ(installed_packages().count(name), 1u) << name << " is not installed";
  CommandResult found =
      run_command("PATH=" + std::string(ROOT_PATH) + " command -v kiln-render-video");
  EXPECT_EQ(found.output, "/usr/bin/kiln-render-video\n");

  // GNU parallel, on this machine (":") and over ssh, whose login as root gets sshd's PATH
  // for root.
  fs::path folder = fresh_folder("installed_parallel");
  testing_support::PrivateSshd sshd(folder / "sshd", folder / "remote", "");
  ASSERT_TRUE(sshd.ok()) << sshd.why_not();
  std::ofstream(folder / "machines.txt") << testing_support::PrivateSshd::HOST << "\n:\n";
  std::ofstream(folder / "recipe.sh") << testing_support::readme_recipe("parallel -j1", 106);
  CommandResult ran =
      run_command("cd " + quoted(folder) + " && PARALLEL_SSH='" + sshd.ssh_command() +
                  "' PATH=" + ROOT_PATH + " bash -e recipe.sh 2>&1");
  EXPECT_EQ(ran.status, 0) << ran.output << sshd.log();
  testing_support::expect_whole_video(folder, ran.output, 6);

  // Slurm: every task and the join run with the PATH they were submitted with.
  fs::path slurm_folder = fresh_folder("installed_slurm");
  testing_support::PrivateSlurm slurm(slurm_folder / "slurm");
  ASSERT_TRUE(slurm.ok()) << slurm.why_not();
  std::ofstream(slurm_folder / "recipe.sh")
      << testing_support::readme_recipe("cat >parts.sbatch <<'SBATCH'", 106);
  CommandResult submitted =
      slurm.run("cd " + quoted(slurm_folder) + " && PATH=" + ROOT_PATH + " bash -e recipe.sh 2>&1");
  ASSERT_EQ(submitted.status, 0) << submitted.output;
  ASSERT_TRUE(testing_support::poll_until(
      [&] { return slurm.run("squeue -h | wc -l").output == "0\n"; }, 300s))
      << slurm.run("squeue").output << slurm.logs();
  std::string said;
  for (const auto& entry : fs::directory_iterator(slurm_folder))
    if (entry.path().filename().string().rfind("slurm-", 0) == 0) said += read_text(entry.path());
  testing_support::expect_whole_video(slurm_folder, said, 6);

  CommandResult purged = run_command("DEBIAN_FRONTEND=noninteractive bash -e -c '" +
                                     commands.substr(purge) + "' 2>&1");
  EXPECT_EQ(purged.status, 0) << purged.output;
  for (const char* name : {"kiln", "kiln-data", "kiln-render-video"})
    EXPECT_EQ(installed_packages().count(name), 0u) << name << " is still installed";
  EXPECT_FALSE(fs::exists("/usr/games/kiln"));
  EXPECT_FALSE(fs::exists("/usr/share/games/kiln"));
}

// Debian's CI runs a package's debian/tests against the package installed: here, on this
// machine (autopkgtest's null runner, which installs the packages the first test built and
// what the tests need), with the source the first test built them from.
TEST(InstalledPackageTest, TheAutopkgtestSmokeTestPasses) {
  if (getuid() != 0) GTEST_SKIP() << "autopkgtest's null runner installs the packages: root only";
  PackagesPutBack machine;
  if (machine.held_ours())
    GTEST_SKIP() << "KILN is installed here already; the test would replace it";
  std::string packages;
  for (const auto& [name, package] : built_packages()) packages += " " + quoted(package);
  ASSERT_FALSE(packages.empty()) << "no package in " << fs::absolute(PACKAGE_FOLDER);
  CommandResult tested =
      run_command("autopkgtest" + packages + " " + quoted(fs::absolute(PACKAGE_FOLDER) / "kiln") +
                  " -- null 2>&1");
  EXPECT_EQ(tested.status, 0) << tested.output;
  EXPECT_THAT(tested.output, ::testing::ContainsRegex("\nsmoke +PASS\n")) << tested.output;
  EXPECT_THAT(tested.output, HasSubstr("smoke: the installed programs made a video whole and one "
                                       "from two parts"));
}

}  // namespace
}  // namespace kiln
