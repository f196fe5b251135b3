// A render loses nothing: stopped (Ctrl-C, SIGTERM) or killed (SIGKILL) half-way, it keeps its
// finished chunks beside the output, and the same command goes on from them to the very file
// an uninterrupted render makes, whatever the number of kilns; a kiln that dies or stops
// delivering frames is replaced; one render at a time uses an output; and no kiln, however
// it misbehaves on its pipes, and no parent, however it set SIGCHLD, makes a run hang or
// end unsaid.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "video/render_support.h"
#include "video/video_writer.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
using testing_support::expect_no_leftovers;
using testing_support::read_text;
using testing_support::Render;
using testing_support::render_video;
using testing_support::run;

// Beats 100 to 104 of the 3D scene, 100 frames in four chunks.
const std::string SECTION = "--size 640x360 --from 100 --to 104 ";
const int FRAMES = 100;

// The kilns of a render are gone within a few seconds of it (they get SIGTERM should it die).
void expect_all_gone(Render& render) {
  EXPECT_TRUE(testing_support::poll_until([&] { return render.all_gone(); }, 10s))
      << "a kiln outlived the program";
}

// The finished chunks in a kept folder.
std::vector<fs::path> kept_chunks_in(const fs::path& folder) {
  std::vector<fs::path> chunks;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".mp4") chunks.push_back(it->path());
  return chunks;
}

// A stand-in for kiln, in folder, that runs script (sh) before it becomes kiln.
std::string kiln_script(const fs::path& folder, const std::string& name,
                        const std::string& script) {
  fs::path program = folder / name;
  std::ofstream(program) << "#!/bin/sh\n" << script << "exec " KILN_PROGRAM " \"$@\"\n";
  fs::permissions(program, fs::perms::owner_all);
  return program.string();
}

TEST(RenderResumeTest, AStoppedOrKilledRenderGoesOnToTheFileAnUninterruptedOneMakes) {
  fs::path folder = testing_support::show_folder("render_resume");
  int status = 0;
  std::string said = run(render_video(folder) + SECTION + "--jobs 2 whole.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  const std::string whole = read_text(folder / "whole.mp4");

  const struct {
    const char* name;
    int signal;
    bool to_group;
    int code;  // -1: killed by the signal
    const char* options;
  } cases[] = {
      {"Ctrl-C", SIGINT, true, 130, ""},
      {"SIGTERM, keeping frames", SIGTERM, false, 143, "--keep-frames frames "},
      {"SIGKILL", SIGKILL, false, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder / "frames");
    const std::string arguments = SECTION + "--jobs 2 " + c.options + "cut.mp4";
    {
      Render render(folder, arguments);
      ASSERT_TRUE(render.started());
      // Half-way: once two of the four chunks are finished, and the others are being drawn.
      ASSERT_TRUE(testing_support::poll_until(
          [&] { return kept_chunks_in(folder / "cut.mp4.chunks").size() >= 2; }, 120s))
          << render.said();
      render.kilns();
      kill(c.to_group ? -render.pid() : render.pid(), c.signal);
      auto ended = render.wait_for_exit(10s);
      ASSERT_TRUE(ended) << "the program did not end; it said " << render.said();
      if (c.code < 0) {
        EXPECT_TRUE(WIFSIGNALED(*ended) && WTERMSIG(*ended) == c.signal);
      } else {
        EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == c.code) << render.said();
        EXPECT_THAT(render.said(),
                    ::testing::ContainsRegex(
                        "stopped; [0-9]+ of 100 frames are kept in .*/cut.mp4.chunks"));
        EXPECT_THAT(render.said(), HasSubstr(": the same command goes on from them"));
      }
      if (*c.options) {
        EXPECT_THAT(render.said(), ::testing::ContainsRegex("; frames holds [0-9]+ frame files"));
      }
      expect_all_gone(render);
    }
    EXPECT_FALSE(fs::exists(folder / "cut.mp4"));
    EXPECT_TRUE(fs::is_empty(folder / "scratch"));
    std::vector<fs::path> chunks = kept_chunks_in(folder / "cut.mp4.chunks");
    ASSERT_FALSE(chunks.empty()) << "nothing was kept";
    // A kept chunk that a power cut left short is drawn again, not joined.
    if (c.signal == SIGKILL) fs::resize_file(chunks[0], fs::file_size(chunks[0]) / 2);

    said = run(render_video(folder) + arguments, &status);
    ASSERT_EQ(status, 0) << said;
    EXPECT_THAT(said, ::testing::ContainsRegex("going on from [0-9]+ of 100 frames kept in "
                                               ".*/cut.mp4.chunks"));
    EXPECT_TRUE(read_text(folder / "cut.mp4") == whole)
        << "the file differs from an uninterrupted one's";
    expect_no_leftovers(folder, "cut.mp4", true);
    if (*c.options) {
      EXPECT_EQ(std::distance(fs::directory_iterator(folder / "frames"), fs::directory_iterator()),
                FRAMES);
    }
    fs::remove(folder / "cut.mp4");
  }

  // A kiln that fails once without a word (the first to make the mark), and one killed
  // half-way: their chunks go to new kilns, and the file is the same.
  {
    std::string once = kiln_script(folder, "once-kiln", "mkdir ../failed 2>/dev/null && exit 3\n");
    Render render(folder, SECTION + "--jobs 2 killed.mp4", once);
    ASSERT_TRUE(render.wait_for_frames(FRAMES / 3, 120s)) << render.said();
    std::vector<pid_t> kilns = render.kilns();
    ASSERT_FALSE(kilns.empty());
    kill(kilns[0], SIGKILL);
    auto ended = render.wait_for_exit(120s);
    ASSERT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << render.said();
    EXPECT_THAT(render.said(), HasSubstr(": kiln failed (exit status 3); a new kiln draws them again"));
    EXPECT_THAT(render.said(),
                ::testing::ContainsRegex("frames [0-9]+ to [0-9]+ .*: kiln was killed by signal 9 "
                                         "\\(Killed\\); a new kiln draws them again"));
    EXPECT_TRUE(read_text(folder / "killed.mp4") == whole);
  }
}

// The file does not depend on how it was drawn: by the default pool, one kiln, three, on two
// processors; and parts made apart (on the same grid of chunks) join into the same pictures.
TEST(RenderResumeTest, TheFileIsTheSameHoweverManyKilnsDrawIt) {
  fs::path folder = testing_support::show_folder("render_same_file");
  int status = 0;
  std::string said = run(render_video(folder) + SECTION + "default.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  const std::string made = read_text(folder / "default.mp4");
  for (const char* how : {"--jobs 1", "--jobs 3"}) {
    SCOPED_TRACE(how);
    said = run(render_video(folder) + SECTION + how + " other.mp4", &status);
    ASSERT_EQ(status, 0) << said;
    EXPECT_TRUE(read_text(folder / "other.mp4") == made) << "another file";
    fs::remove(folder / "other.mp4");
  }
  said = run("cd '" + folder.string() +
                 "' && taskset -c 0,1 " KILN_RENDER_VIDEO " --kiln " KILN_PROGRAM " --data data " +
                 SECTION + "two.mp4",
             &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_TRUE(read_text(folder / "two.mp4") == made) << "another file on two processors";

  for (int part = 1; part <= 4; part++) {
    said = run(render_video(folder) + SECTION + "--part " + std::to_string(part) + "/4 part" +
                   std::to_string(part) + ".mp4",
               &status);
    ASSERT_EQ(status, 0) << said;
  }
  said = run(render_video(folder) + "--join joined.mp4 part1.mp4 part2.mp4 part3.mp4 part4.mp4",
             &status);
  ASSERT_EQ(status, 0) << said;
  auto pictures = [&](const std::string& video) {
    return run("ffmpeg -v error -i '" + (folder / video).string() + "' -map 0:v -f framemd5 -",
               &status);
  };
  std::string whole = pictures("default.mp4");
  std::istringstream lines(whole);
  int frames = 0;
  for (std::string line; std::getline(lines, line);) frames += !line.empty() && line[0] != '#';
  EXPECT_EQ(frames, FRAMES) << whole;
  EXPECT_EQ(pictures("joined.mp4"), whole) << "the parts joined hold other pictures";
}

// A kiln that stops (SIGSTOP, a driver that hangs) is ended once it has delivered no frame
// for a minute, far longer than frames take, and its chunk drawn by another.
TEST(RenderResumeTest, AStuckKilnIsEndedAndItsChunkDrawnAgain) {
  fs::path folder = testing_support::short_show("render_resume_stuck");
  Render render(folder, "--size 640x360 --jobs 2 stuck.mp4");
  ASSERT_TRUE(render.wait_for_frames(5, 120s)) << render.said();
  std::vector<pid_t> kilns = render.kilns();
  ASSERT_EQ(kilns.size(), 2u);
  kill(kilns[1], SIGSTOP);
  // A minute, or twenty times the slowest wait for a frame (a kiln's start) if that is longer
  // on a busy machine.
  auto ended = render.wait_for_exit(280s);
  ASSERT_TRUE(ended) << "the run waits for the stopped kiln for ever; it said " << render.said();
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << render.said();
  EXPECT_THAT(render.said(), ::testing::ContainsRegex(
                                 "kiln delivered no frame for [0-9]+ s, far longer than frames "
                                 "take, and was ended; a new kiln draws them again"));
  EXPECT_EQ(testing_support::probe(folder / "stuck.mp4", "v:0", "nb_read_frames"), "75\n");
  expect_all_gone(render);
}

// While one render makes a video, another into the same file (a render or a join) is refused
// at once, naming the first, and the video already there stays as it was. Kept chunks of
// other settings are refused, naming the difference, until --restart removes them.
TEST(RenderResumeTest, OneRunAtATimeUsesAVideoAndOnlyTheSameCommandGoesOn) {
  fs::path folder = testing_support::show_folder("render_resume_busy");
  std::ofstream(folder / "busy.mp4") << "a video made before";
  int status = 0;
  {
    Render first(folder, SECTION + "--jobs 2 busy.mp4");
    ASSERT_TRUE(testing_support::poll_until(
        [&] { return !kept_chunks_in(folder / "busy.mp4.chunks").empty(); }, 120s))
        << first.said();
    const std::string named =
        "busy.mp4 is being made by another run (process " + std::to_string(first.pid()) + ")";
    for (const std::string& second : {render_video(folder) + SECTION + "busy.mp4",
                                      render_video(folder) + "--join busy.mp4 other.mp4"}) {
      std::string said = run(second, &status);
      EXPECT_EQ(status, 1);
      EXPECT_THAT(said, HasSubstr(named));
    }
    kill(-first.pid(), SIGINT);
    ASSERT_TRUE(first.wait_for_exit(10s)) << first.said();
  }
  EXPECT_EQ(read_text(folder / "busy.mp4"), "a video made before");

  std::string said = run(render_video(folder) + SECTION + "--crf 20 busy.mp4", &status);
  EXPECT_EQ(status, 1);
  EXPECT_THAT(said, ::testing::ContainsRegex(".*/busy.mp4.chunks holds chunks drawn with --crf " +
                                             std::to_string(DEFAULT_CRF) +
                                             ", not --crf 20: run with --restart to start over"));
  EXPECT_TRUE(fs::exists(folder / "busy.mp4.chunks"));
  said = run(render_video(folder) + SECTION + "--crf 20 --restart busy.mp4", &status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_THAT(said, ::testing::Not(HasSubstr("going on")));
  expect_no_leftovers(folder, "busy.mp4", true);
}

// What a kiln does on its pipes cannot hurt the run: a flood on its standard error is passed
// on as its lines' first 4096 bytes, each once, and never held whole; a "done" that answers no
// chunk (a second one) is not credited to the next, but ends the run with one clear line.
TEST(RenderResumeTest, AKilnMisbehavingOnItsPipesCannotHurtTheRun) {
  fs::path folder = testing_support::short_show("render_resume_pipes");
  // The most memory the program has held by its kilns' first frame, in kB, with kilns that
  // first run script.
  auto peak_kb = [&](const std::string& name, const std::string& script, std::string* said) {
    Render render(folder, "--size 640x360 --jobs 2 " + name + ".mp4",
                  kiln_script(folder, name, script));
    EXPECT_TRUE(render.wait_for_frames(1, 120s)) << render.said().substr(0, 200);
    std::ifstream status("/proc/" + std::to_string(render.pid()) + "/status");
    long peak = 0;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
    auto ended = render.wait_for_exit(120s);
    EXPECT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0)
        << render.said().substr(0, 200);
    *said = render.said();
    return peak;
  };
  std::string said;
  long plain = peak_kb("plain", "", &said);
  // Before kiln starts, 64 MB in one line, then 15 MB of numbers in one line.
  long flooded = peak_kb("flooded",
                         "head -c 67108864 /dev/zero | tr '\\0' x >&2; echo >&2\n"
                         "seq 1 2000000 | tr '\\n' ' ' >&2; echo >&2\n",
                         &said);
  EXPECT_GT(plain, 0);
  EXPECT_LT(flooded - plain, 16 * 1024) << "the flood was held whole";
  EXPECT_EQ(said.find(std::string(4096, 'x')), said.rfind(std::string(4096, 'x')));
  EXPECT_EQ(said.find("1 2 3 4 5 "), said.rfind("1 2 3 4 5 "));
  EXPECT_LT(said.size(), 64u * 1024) << "more of the long lines was passed on than their start";
  // Every "done" said twice: the second comes when the kiln has the next chunk.
  fs::path twice = folder / "twice-kiln";
  std::ofstream(twice) << "#!/bin/sh\n" KILN_PROGRAM
                          " \"$@\" | while IFS= read -r line; do\n"
                          "  printf '%s\\n' \"$line\"\n"
                          "  case $line in done*) printf '%s\\n' \"$line\" ;; esac\n"
                          "done\n";
  fs::permissions(twice, fs::perms::owner_all);
  int status = 0;
  said = run(render_video(folder, twice) + "--size 640x360 --jobs 1 twice.mp4", &status);
  EXPECT_EQ(status, 1);
  EXPECT_THAT(said, HasSubstr("kiln-render-video: frames 25 to 49 (beats 1.000 to 2.000): kiln "
                              "said it was done with 25 frames, having written 0; 25 of 75 "
                              "frames are kept in "));
}

// A parent that ignores SIGCHLD would have the kernel reap the kilns unseen; a TMPDIR that is
// relative, holds a newline or is long is not the program's business. Each run ends, as it
// should, at once.
TEST(RenderResumeTest, NeitherAnIgnoredSigchldNorAnyTmpdirChangesARun) {
  fs::path folder = testing_support::short_show("render_resume_parents");
  int status = 0;
  std::string said = run("cd '" + folder.string() +
                             "' && timeout 120 perl -e '$SIG{CHLD} = "
                             "\"IGNORE\"; exec @ARGV' " KILN_RENDER_VIDEO " --kiln " KILN_PROGRAM
                             " --data data --size 640x360 --to 1 --jobs 2 ignored.mp4",
                         &status);
  EXPECT_EQ(status, 0) << said;
  expect_no_leftovers(folder, "ignored.mp4", true);
  // And a kiln's end is still seen as it was, which only a parent that reaps it learns.
  std::string crashing = kiln_script(folder, "crashing-kiln", "kill -SEGV $$\n");
  said = run("cd '" + folder.string() +
                 "' && timeout 120 perl -e '$SIG{CHLD} = \"IGNORE\"; exec "
                 "@ARGV' " KILN_RENDER_VIDEO " --kiln " +
                 crashing +
                 " --data data --size 640x360 --to 1 "
                 "crashed.mp4",
             &status);
  EXPECT_EQ(status, 1) << said;
  EXPECT_THAT(said, HasSubstr("kiln was killed by signal 11 (Segmentation fault), again"));
  for (const std::string& tmpdir :
       {std::string("."), std::string("a\nb"), std::string(4055, 'x')}) {
    SCOPED_TRACE(tmpdir.substr(0, 8));
    fs::remove(folder / "tmpdir.mp4");
    said = run("cd '" + folder.string() + "' && TMPDIR='" + tmpdir +
                   "' " KILN_RENDER_VIDEO " --kiln " KILN_PROGRAM
                   " --data data --size 640x360 --to 0.2 tmpdir.mp4",
               &status);
    EXPECT_EQ(status, 0) << said;
    expect_no_leftovers(folder, "tmpdir.mp4", true);
  }
}

}  // namespace
}  // namespace kiln
