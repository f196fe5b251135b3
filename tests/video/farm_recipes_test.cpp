// The README's recipes for rendering on many machines, run as written (on a short section
// and three parts instead of the whole show in sixteen): GNU parallel over a real ssh login,
// whose --return and --cleanup copy the parts back and remove them there; and a Slurm array
// job on a real one-node cluster, with the dependent join, one of its tasks held with one
// chunk whole and requeued there, which goes on from the chunk it kept, and another failing
// for good, which has Slurm cancel the join, until the README's rerun of the failed part
// and its join make the video.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "farm_support.h"
#include "video/render_support.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
using testing_support::expect_whole_video;
using testing_support::read_text;
using testing_support::readme_recipe;

// A folder standing for a machine's installed programs, the test's hand on the kilns a
// render starts: a copy of the build's kiln-render-video (which finds kiln and data/ beside
// its own real location), the build's artwork as data/, and as kiln a shell script that runs
// hold, then the build's kiln (which hold finds in $kiln).
fs::path kilns_held_by(const fs::path& folder, const std::string& hold) {
  fs::create_directories(folder);
  fs::copy_file(KILN_RENDER_VIDEO, folder / "kiln-render-video");
  fs::create_directory_symlink(KILN_ARTWORK_DATA_DIR, folder / "data");
  std::ofstream(folder / "kiln") << "#!/bin/sh\nkiln='" KILN_PROGRAM "'\n"
                                 << hold << "exec \"$kiln\" \"$@\"\n";
  fs::permissions(folder / "kiln", fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
  return folder;
}

// Whether folder holds a chunk's video under its own name, which a kiln gives it once whole.
bool holds_a_chunk(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".mp4") return true;
  return false;
}

TEST(FarmRecipesTest, GnuParallelOverSshShowsEachPartsLinesAsTheyComeAndReturnsTheParts) {
  fs::path folder = testing_support::show_folder("farm_parallel");
  fs::path remote = folder / "remote";
  // The remote login finds kiln-render-video on its PATH, as an installed machine does. Part
  // 1 cannot end before the test's word: its first kiln holds its "done" until then.
  const fs::path programs =
      kilns_held_by(folder / "programs",
                    "case $PWD in */part1.mp4.chunks)\n"
                    "  if mkdir \"${0%/*}/first-kiln\" 2>/dev/null; then\n"
                    "    \"$kiln\" \"$@\" | while IFS= read -r line; do\n"
                    "      case $line in \"done \"*)\n"
                    "        echo $$ >\"${0%/*}/holding\"\n"
                    "        while [ ! -e \"${0%/*}/go on\" ]; do sleep 0.1; done;;\n"
                    "      esac\n"
                    "      printf '%s\\n' \"$line\"\n"
                    "    done\n"
                    "    exit\n"
                    "  fi;;\n"
                    "esac\n");
  testing_support::PrivateSshd sshd(folder / "sshd", remote, programs.string());
  ASSERT_TRUE(sshd.ok()) << sshd.why_not();
  std::ofstream(folder / "machines.txt") << testing_support::PrivateSshd::HOST << "\n";
  std::ofstream(folder / "recipe.sh") << readme_recipe("parallel -j1", 106);
  const fs::path said = folder / "said.txt";
  testing_support::Daemon recipe(
      {"bash", "-c",
       "cd '" + folder.string() + "' && exec bash -e recipe.sh >'" + said.string() + "' 2>&1"},
      testing_support::environment_with({"PARALLEL_SSH=" + sshd.ssh_command(),
                                         "PATH=" + programs.string() + ":" + getenv("PATH")}),
      folder / "recipe.err");

  // A line of part 1's (its number, then kiln-render-video's progress) shows while the part
  // is held.
  static const std::regex part_1_line("(^|\n)1\t +frame [0-9]+ of 50 ");
  ASSERT_TRUE(testing_support::poll_until(
      [&] {
        return std::regex_search(read_text(said), part_1_line) && fs::exists(programs / "holding");
      },
      240s))
      << read_text(said) << sshd.log();
  pid_t held = std::stoi(read_text(programs / "holding"));
  EXPECT_EQ(kill(held, 0), 0) << "part 1's lines showed only once it had ended:\n"
                              << read_text(said);
  std::ofstream(programs / "go on");
  std::optional<int> status = recipe.wait_for_exit(240s);
  ASSERT_TRUE(status) << "the recipe did not end:\n" << read_text(said);
  ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << read_text(folder / "recipe.sh") << read_text(said) << sshd.log();
  expect_whole_video(folder, read_text(said), 6);
  for (const char* part : {"part1.mp4", "part2.mp4", "part3.mp4"}) {
    EXPECT_TRUE(fs::exists(folder / part)) << part << " was not returned";
    EXPECT_FALSE(fs::exists(remote / part)) << part << " was not cleaned up";
  }
  EXPECT_TRUE(fs::is_empty(remote)) << "the render left something on the machine";
}

TEST(FarmRecipesTest, ASlurmArrayJobsRequeuedTaskGoesOnAndAFailedPartEndsTheJoinUntilRerun) {
  if (getuid() != 0) GTEST_SKIP() << "slurmd starts jobs as their users, so it runs as root";
  fs::path folder = testing_support::show_folder("farm_slurm");
  testing_support::PrivateSlurm slurm(folder / "slurm");
  ASSERT_TRUE(slurm.ok()) << slurm.why_not();
  // Part 1 (four chunks) is held in its first run with exactly one chunk whole: the first
  // of its kilns to start stops kiln-render-video, whose clock of stuck kilns would
  // otherwise end the kilns held, and draws its chunk; every other one holds before it
  // draws. Requeued then, the task goes on from that chunk in its second run. Part 2's
  // kilns fail while the test says so, which fails the part for good.
  const fs::path programs = kilns_held_by(
      folder / "programs",
      "if [ \"$SLURM_ARRAY_TASK_ID\" = 1 ] && [ \"${SLURM_RESTART_COUNT:-0}\" = 0 ]; then\n"
      "  mkdir \"${0%/*}/first-kiln\" 2>/dev/null || exec sleep 3600\n"
      "  kill -STOP $PPID\n"
      "fi\n"
      "[ \"$SLURM_ARRAY_TASK_ID\" = 2 ] && [ -e \"${0%/*}/part 2 fails\" ] && exit 3\n");
  std::ofstream(programs / "part 2 fails");
  // The recipe's job ids kept for the test.
  std::ofstream(folder / "recipe.sh")
      << readme_recipe("cat >parts.sbatch <<'SBATCH'", 112) << "echo \"$parts\" >parts.id\n";
  testing_support::CommandResult ran =
      slurm.run("cd '" + folder.string() + "' && PATH='" + programs.string() +
                "':$PATH bash -e recipe.sh 2>&1");
  ASSERT_EQ(ran.status, 0) << read_text(folder / "recipe.sh") << ran.output;
  std::string parts = read_text(folder / "parts.id");
  parts.erase(parts.find_last_not_of('\n') + 1);
  ASSERT_FALSE(parts.empty());

  // Requeued once its chunk is whole, as a preemption would; started again at once rather
  // than after Slurm's delay for requeued jobs.
  const std::string task = parts + "_1";
  ASSERT_TRUE(
      testing_support::poll_until([&] { return holds_a_chunk(folder / "part1.mp4.chunks"); }, 240s))
      << slurm.logs();
  // Requeued, it waits for Slurm's delay ("BeginTime"). A client that a controller busy on a
  // loaded machine dropped is asked again.
  testing_support::CommandResult requeued;
  EXPECT_TRUE(testing_support::poll_until(
      [&] {
        if (slurm.run("squeue -h -j " + task + " -o %r").output == "BeginTime\n") return true;
        requeued = slurm.run("scontrol requeue " + task + " 2>&1");
        return false;
      },
      60s))
      << requeued.status << ": " << requeued.output << slurm.run("squeue").output << slurm.logs();
  testing_support::CommandResult started =
      slurm.run("scontrol update JobId=" + task + " StartTime=now 2>&1");
  EXPECT_EQ(started.status, 0) << started.output;

  // Part 2 fails for good; the join, which can never start then, is cancelled rather than
  // left pending.
  std::smatch join;
  ASSERT_TRUE(std::regex_search(ran.output, join, std::regex("Submitted batch job ([0-9]+)")))
      << ran.output;
  const std::string join_state = "scontrol show job " + join[1].str() + " | grep -o 'JobState.*'";
  ASSERT_TRUE(testing_support::poll_until(
      [&] { return slurm.run("squeue -h -o %i | grep -c '^" + parts + "_'").output == "0\n"; },
      280s))
      << slurm.run("squeue").output << slurm.logs();
  ASSERT_TRUE(testing_support::poll_until(
      [&] { return slurm.run(join_state).output.rfind("JobState=CANCELLED", 0) == 0; }, 120s))
      << slurm.run(join_state).output;
  EXPECT_THAT(slurm.run(join_state).output, HasSubstr("Reason=DependencyNeverSatisfied"));
  std::string first = read_text(folder / ("slurm-" + task + ".out"));
  EXPECT_THAT(first, HasSubstr("going on from 25 of 100 frames kept in "));
  EXPECT_THAT(read_text(folder / ("slurm-" + parts + "_2.out")),
              ::testing::ContainsRegex("kiln failed \\(exit status 3\\).*; nothing was written to "
                                       "part2.mp4\n"));

  // The README's rerun of the failed part, and its join.
  fs::remove(programs / "part 2 fails");
  std::string rerun = std::regex_replace(readme_recipe("parts=$(sbatch --parsable --array=", 112),
                                         std::regex("--array=2,5"), "--array=2");
  std::ofstream(folder / "rerun.sh") << rerun;
  ran = slurm.run("cd '" + folder.string() + "' && PATH='" + programs.string() +
                  "':$PATH bash -e rerun.sh 2>&1");
  ASSERT_EQ(ran.status, 0) << rerun << ran.output;
  ASSERT_TRUE(testing_support::poll_until(
      [&] { return slurm.run("squeue -h | wc -l").output == "0\n"; }, 280s))
      << slurm.run("squeue").output << slurm.logs();
  std::string joined;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind("slurm-", 0) == 0 &&
        entry.path().filename().string().find('_') == std::string::npos)
      joined += read_text(entry.path());
  expect_whole_video(folder, joined, 12);
}

}  // namespace
}  // namespace kiln
