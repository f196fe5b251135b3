// A render touches nothing that is not its own: a kept folder planted beside the video (a
// link to someone's photos, a folder of someone's files, links inside a folder a run made)
// is refused and left as it is; a name the run could not make is refused before anything is
// drawn; what cannot be written or removed is said with its own reason; a power cut finds
// only whole files under their names; and the kilns hold the kept folder's locks and
// nothing else of the caller's, and end with their process groups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "video/render_support.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
using testing_support::read_text;
using testing_support::Render;
using testing_support::render_video;
using testing_support::run;

// Everything under folder, each path with what it holds (a link's target, a file's bytes).
std::vector<std::string> contents(const fs::path& folder) {
  std::vector<std::string> all;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::string entry = it->path().string();
    if (it->is_symlink()) entry += " -> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file()) entry += ": " + read_text(it->path());
    all.push_back(entry);
  }
  std::sort(all.begin(), all.end());
  return all;
}

// Whether root may set a file's immutable flag here (tmpfs and some others have none).
bool can_make_immutable(const fs::path& folder) {
  if (getuid() != 0) return false;
  fs::path probe = folder / "immutable-probe";
  std::ofstream(probe) << "x";
  int status = 0;
  run("chattr +i '" + probe.string() + "'", &status);
  bool can = status == 0;
  run("chattr -i '" + probe.string() + "'", &status);
  fs::remove(probe);
  return can;
}

TEST(RenderTrapsTest, WhatIsPlantedBesideTheVideoIsRefusedAndNothingOfItIsTouched) {
  fs::path folder = testing_support::short_show("render_traps");
  fs::create_directories(folder / "photos" / "album");
  std::ofstream(folder / "photos" / "a.jpg") << "a picture";
  std::ofstream(folder / "photos" / "album" / "b.jpg") << "another";
  std::ofstream(folder / "victim.txt") << "precious";
  const std::string chunks = (folder / "out.mp4.chunks").string();
  // A name whose kept folder's name would be a character too long.
  const std::string long_name = std::string(249 - 4, 'v') + ".mp4";
  const struct {
    const char* name;
    std::string plant;      // shell commands in folder
    std::string arguments;  // for the program, after its --kiln and --data
    std::string said;
  } traps[] = {
      {"a link to someone's photos", "ln -s photos out.mp4.chunks", "out.mp4",
       chunks + " is a link, not a folder this program made: remove it, or name another video"},
      {"the same, with --restart", "ln -s photos out.mp4.chunks", "--restart out.mp4",
       chunks + " is a link, not a folder this program made"},
      {"the same, for a join", "ln -s photos out.mp4.chunks", "--join out.mp4 part1.mp4",
       chunks + " is a link, not a folder this program made"},
      {"someone's files", "mkdir out.mp4.chunks && echo mine >out.mp4.chunks/thesis.txt",
       "out.mp4",
       chunks + " is not a kept folder of this program's: it holds thesis.txt, which no run of "
                "this program made; move what it holds elsewhere, or name another video"},
      {"the same, with --restart",
       "mkdir out.mp4.chunks && echo mine >out.mp4.chunks/thesis.txt", "--restart out.mp4",
       "it holds thesis.txt, which no run of this program made"},
      {"a lock that links elsewhere", "mkdir out.mp4.chunks && ln -s ../victim.txt out.mp4.chunks/lock",
       "out.mp4", "its lock is a link, which no run of this program made"},
      {"a join's file that links elsewhere",
       "mkdir out.mp4.chunks && ln -s ../victim.txt out.mp4.chunks/joined.mp4.partial", "out.mp4",
       "its joined.mp4.partial is a link, which no run of this program made"},
      {"a partial file by the video's name",
       "mkdir out.mp4.chunks && ln -s ../victim.txt out.mp4.chunks/out.mp4.partial", "out.mp4",
       "it holds out.mp4.partial, which no run of this program made"},
      {"frames kept inside the kept folder", "", "--keep-frames out.mp4.chunks/frames out.mp4",
       "--keep-frames out.mp4.chunks/frames is inside " + chunks +
           ", which the render removes once the video is whole: name a folder outside it"},
      {"a name too long for its kept folder", "", long_name,
       "the name " + long_name + " is too long: the folder " + long_name +
           ".chunks that the run keeps its work in beside it would be 256 characters long, more "
           "than the 255 a name may have there"},
  };
  for (const auto& trap : traps) {
    SCOPED_TRACE(trap.name);
    int status = 0;
    run("cd '" + folder.string() + "' && rm -rf out.mp4.chunks && " +
            (trap.plant.empty() ? "true" : trap.plant),
        &status);
    ASSERT_EQ(status, 0);
    const std::vector<std::string> before = contents(folder);
    std::string said = run(render_video(folder) + "--size 640x360 --to 1 " + trap.arguments, &status);
    EXPECT_EQ(status, 1) << said;
    EXPECT_THAT(said, HasSubstr(trap.said));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(contents(folder), before) << "the run made, changed or removed something";
  }
  // The 255-character limit above is this file system's; the message said what it is.
  EXPECT_EQ(pathconf(folder.c_str(), _PC_NAME_MAX), 255);
  // A character shorter, every name the run makes fits, and the video is made.
  int status = 0;
  const std::string fits = std::string(248 - 4, 'v') + ".mp4";
  std::string said = run(render_video(folder) + "--size 640x360 --to 0.2 " + fits, &status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_TRUE(fs::exists(folder / fits));
  EXPECT_FALSE(fs::exists(folder / (fits + ".chunks")));
}

// Every failure to write or remove is said with the system's own reason, at the step that
// met it; a video made whole says what it left behind.
TEST(RenderTrapsTest, WhatCannotBeWrittenOrRemovedIsSaidWithItsReason) {
  fs::path folder = testing_support::short_show("render_traps_reasons");
  if (!can_make_immutable(folder)) GTEST_SKIP() << "needs root and a file system with chattr +i";
  int status = 0;
  auto chattr = [&](const std::string& flags, const fs::path& path) {
    int changed = 0;
    run("chattr " + flags + " '" + path.string() + "'", &changed);
    ASSERT_EQ(changed, 0);
  };
  // A kept folder that cannot be written (read-only, as an immutable one is for root too):
  // its first removal says so.
  fs::create_directories(folder / "ro.mp4.chunks");
  fs::create_directory_symlink(folder / "data", folder / "ro.mp4.chunks" / "data");
  chattr("+i", folder / "ro.mp4.chunks");
  std::string said = run(render_video(folder) + "--size 640x360 --to 0.2 ro.mp4", &status);
  chattr("-i", folder / "ro.mp4.chunks");
  EXPECT_EQ(status, 1);
  EXPECT_THAT(said, HasSubstr("cannot make " + (folder / "ro.mp4.chunks" / "lock").string() +
                              ": Operation not permitted"));
  EXPECT_THAT(said, Not(HasSubstr("File exists")));

  // An output that cannot be replaced: the chunks are kept for the same command.
  std::ofstream(folder / "fixed.mp4") << "an older video";
  chattr("+i", folder / "fixed.mp4");
  said = run(render_video(folder) + "--size 640x360 --to 0.2 fixed.mp4", &status);
  chattr("-i", folder / "fixed.mp4");
  EXPECT_EQ(status, 1);
  EXPECT_THAT(said, HasSubstr("cannot put the video in place as " +
                              (folder / "fixed.mp4").string() + ": Operation not permitted"));
  EXPECT_THAT(said, HasSubstr("5 of 5 frames are kept in"));
  EXPECT_EQ(read_text(folder / "fixed.mp4"), "an older video");

  // A kept chunk that cannot be removed once the video is whole: the video is made, and the
  // run says what it left.
  const fs::path chunk = folder / "fixed.mp4.chunks" / "frames-00000000-00000004.mp4";
  ASSERT_TRUE(fs::exists(chunk));
  chattr("+i", chunk);
  said = run(render_video(folder) + "--size 640x360 --to 0.2 fixed.mp4", &status);
  chattr("-i", chunk);
  EXPECT_EQ(status, 0) << said;
  EXPECT_THAT(said, HasSubstr("cannot remove " + chunk.string() +
                              ": Operation not permitted; remove it by hand"));
  EXPECT_NE(read_text(folder / "fixed.mp4"), "an older video");
}

// What a join killed at any moment leaves (its lock, its unfinished file) is the next run's
// to take, and gone once that run is done.
TEST(RenderTrapsTest, AJoinKilledHalfWayLeavesNothingOnceTheNextRunIsDone) {
  fs::path folder = testing_support::short_show("render_traps_join");
  int status = 0;
  for (const char* part : {"1/2", "2/2"}) {
    std::string said = run(render_video(folder) + "--size 640x360 --to 2 --part " + part +
                               " part" + std::string(part).substr(0, 1) + ".mp4",
                           &status);
    ASSERT_EQ(status, 0) << said;
  }
  fs::create_directories(folder / "whole.mp4.chunks");
  std::ofstream(folder / "whole.mp4.chunks" / "lock") << "somehost 4242\n";
  std::ofstream(folder / "whole.mp4.chunks" / "joined.mp4.partial") << "half a video";
  std::string said =
      run(render_video(folder) + "--join whole.mp4 part1.mp4 part2.mp4", &status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_FALSE(fs::exists(folder / "whole.mp4.chunks")) << said;
}

// A power cut at any moment finds under a chunk's name only a whole chunk with its seal, and
// under the video's name only the whole video: each file is on the disk before it takes its
// name, its seal before it, and the name on the disk before anything counts on it (before
// the kept chunks are removed, for the video).
TEST(RenderTrapsTest, EveryFileIsOnTheDiskBeforeItsNameAndEveryNameBeforeWhatFollows) {
  fs::path folder = testing_support::short_show("render_traps_disk");
  int status = 0;
  // (The leak check of a sanitized build cannot run under strace.)
  std::string said = run("cd '" + folder.string() +
                             "' && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "
                             "strace -f -y -qq -e trace=fsync,rename,renameat,renameat2,unlink,"
                             "unlinkat -o calls.txt " KILN_RENDER_VIDEO " --kiln " KILN_PROGRAM
                             " --data data --size 640x360 --to 0.2 v.mp4",
                         &status);
  ASSERT_EQ(status, 0) << said;
  std::vector<std::string> calls;
  std::ifstream lines(folder / "calls.txt");
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  // The first call that matches, after the one at from; calls.size() when none does.
  auto find = [&](const std::string& pattern, std::size_t from = 0) {
    std::regex form(pattern);
    for (std::size_t i = from; i < calls.size(); i++)
      if (std::regex_search(calls[i], form)) return i;
    return calls.size();
  };
  const std::string chunk = "frames-00000000-00000004\\.mp4";
  const std::size_t chunk_flushed = find("fsync\\([0-9]+<[^>]*" + chunk + "\\.part>");
  const std::size_t seal_flushed = find("fsync\\([0-9]+<[^>]*" + chunk + "\\.seal\\.part>");
  const std::size_t seal_named = find("rename[a-z0-9]*\\(.*\"" + chunk + "\\.seal\\.part\"");
  const std::size_t chunk_named = find("rename[a-z0-9]*\\(.*\"" + chunk + "\\.part\"");
  const std::size_t kept_flushed = find("fsync\\([0-9]+<[^>]*v\\.mp4\\.chunks>", chunk_named);
  const std::size_t video_flushed = find("fsync\\([0-9]+<[^>]*joined\\.mp4\\.partial>");
  const std::size_t video_named = find("renameat[0-9]*\\(.*joined\\.mp4\\.partial.*v\\.mp4\"");
  const std::size_t folder_flushed =
      find("fsync\\([0-9]+<" + folder.string() + ">\\)", video_named);
  const std::size_t chunk_removed = find("unlinkat\\(.*\"" + chunk + "\"", video_named);
  const std::string all = read_text(folder / "calls.txt");
  EXPECT_LT(chunk_flushed, seal_flushed) << all;
  EXPECT_LT(seal_flushed, seal_named) << all;
  EXPECT_LT(seal_named, chunk_named) << all;
  EXPECT_LT(chunk_named, kept_flushed) << all;
  EXPECT_LT(kept_flushed, video_flushed) << all;
  EXPECT_LT(video_flushed, video_named) << all;
  EXPECT_LT(video_named, folder_flushed) << all;
  EXPECT_LT(folder_flushed, chunk_removed) << all;
  EXPECT_LT(chunk_removed, calls.size()) << all;
}

// The kilns hold the kept folder's locks whatever the caller left closed, and none of the
// caller's own files; removing the lock file lets no second run in; and stopping the run
// ends every process of a kiln's group, not only the kiln.
TEST(RenderTrapsTest, TheKilnsHoldTheLocksAloneAndEndWithTheirGroups) {
  fs::path folder = testing_support::show_folder("render_traps_kilns");
  std::ofstream(folder / "marker.txt") << "the caller's own file";
  // A kiln that leaves a process of its group behind it: a sleeper started before it.
  fs::path kiln = folder / "group-kiln";
  std::ofstream(kiln) << "#!/bin/sh\nsleep 1000000 </dev/null >/dev/null 2>&1 &\n"
                         "echo $! >>../sleepers.txt\nexec " KILN_PROGRAM
                         " \"$@\"\n";
  fs::permissions(kiln, fs::perms::owner_all);
  Render render(folder, "--size 640x360 --from 100 --to 110 --jobs 2 v.mp4", kiln.string(),
                "exec 9<marker.txt 0<&- 1>&-;");
  ASSERT_TRUE(render.wait_for_frames(2, 120s)) << render.said();
  std::vector<pid_t> kilns = render.kilns();
  ASSERT_EQ(kilns.size(), 2u);
  // Held still while they are looked at, so that the run cannot end meanwhile.
  for (pid_t k : kilns) kill(k, SIGSTOP);
  const std::string chunks = (folder / "v.mp4.chunks").string();
  for (pid_t k : kilns) {
    std::vector<std::string> held;
    std::error_code error;
    for (fs::directory_iterator it("/proc/" + std::to_string(k) + "/fd", error), end;
         !error && it != end; it.increment(error))
      held.push_back(fs::read_symlink(it->path(), error).string());
    EXPECT_THAT(held, ::testing::Contains(chunks + "/lock")) << k;
    EXPECT_THAT(held, ::testing::Contains(chunks)) << k;
    EXPECT_THAT(held, Not(::testing::Contains((folder / "marker.txt").string()))) << k;
  }
  fs::remove(folder / "v.mp4.chunks" / "lock");
  int status = 0;
  std::string said = run(render_video(folder) + "--size 640x360 v.mp4", &status);
  EXPECT_EQ(status, 1);
  EXPECT_THAT(said, HasSubstr("v.mp4 is being made by another run"));
  for (pid_t k : kilns) kill(k, SIGCONT);
  kill(render.pid(), SIGTERM);
  auto ended = render.wait_for_exit(30s);
  ASSERT_TRUE(ended) << render.said();
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 143) << render.said();
  std::vector<pid_t> sleepers;
  std::ifstream pids(folder / "sleepers.txt");
  for (pid_t pid; pids >> pid;) sleepers.push_back(pid);
  EXPECT_EQ(sleepers.size(), 2u);
  bool gone = testing_support::poll_until(
      [&] {
        for (pid_t pid : sleepers)
          if (kill(pid, 0) == 0) return false;
        return true;
      },
      10s);
  for (pid_t pid : sleepers) kill(pid, SIGKILL);
  EXPECT_TRUE(gone) << "a process of a kiln's group outlived the run";
}

// A run whose output folder is removed under it (its kept folder with it) fails, and does
// not say that anything is kept there.
TEST(RenderTrapsTest, AKeptFolderRemovedMidRunIsNotSaidToKeepAnything) {
  fs::path folder = testing_support::short_show("render_traps_removed", 4);
  fs::create_directories(folder / "out");
  Render render(folder, "--size 640x360 --jobs 1 out/v.mp4");
  ASSERT_TRUE(testing_support::poll_until(
      [&] { return fs::exists(folder / "out" / "v.mp4.chunks" / "frames-00000000-00000024.mp4"); },
      120s))
      << render.said();
  fs::remove_all(folder / "out");
  auto ended = render.wait_for_exit(120s);
  ASSERT_TRUE(ended) << render.said();
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 1) << render.said();
  EXPECT_THAT(render.said(), HasSubstr((folder / "out" / "v.mp4.chunks").string() +
                                       " was removed or moved while the run went on, and nothing "
                                       "is kept"));
  EXPECT_THAT(render.said(), Not(HasSubstr("frames are kept")));
}

}  // namespace
}  // namespace kiln
