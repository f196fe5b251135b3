// A render loses nothing: stopped (Ctrl-C, SIGTERM) or killed (SIGKILL) half-way, it keeps its
// finished chunks beside the output, and the same command goes on from them to the very file
// an uninterrupted render makes, whatever the number of kilns; a kiln that dies or stops
// delivering frames is replaced; one render at a time uses an output; and no kiln, however
// it misbehaves on its pipes, and no parent, however it set SIGCHLD, makes a run hang or
// end unsaid.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "video/render_support.h"
#include "video/video_writer.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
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
    // The progress counts the kept frames once: it goes up to the section's 100, no further.
    static const std::regex progress("frame ([0-9]+) of 100");
    int last = 0;
    for (std::sregex_iterator it(said.begin(), said.end(), progress), end; it != end; ++it) {
      EXPECT_LE(std::stoi((*it)[1]), FRAMES) << said;
      last = std::stoi((*it)[1]);
    }
    EXPECT_EQ(last, FRAMES) << said;
    EXPECT_TRUE(read_text(folder / "cut.mp4") == whole)
        << "the file differs from an uninterrupted one's";
    expect_no_leftovers(folder, "cut.mp4", true);
    if (*c.options) {
      EXPECT_EQ(std::distance(fs::directory_iterator(folder / "frames"), fs::directory_iterator()),
                FRAMES);
    }
    fs::remove(folder / "cut.mp4");
  }

  // A kiln that fails once without a word (the first to make the mark); then kilns ended by
  // signals, as a user or the out-of-memory killer may end them: one by SIGTERM and one by
  // SIGINT, then the two that took their chunks both at once by SIGKILL. Every chunk goes
  // to a new kiln, and the file is the same.
  std::string once = kiln_script(folder, "once-kiln", "mkdir ../failed 2>/dev/null && exit 3\n");
  said = run(render_video(folder, once) + SECTION + "--jobs 2 failed.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_THAT(said, HasSubstr(": kiln failed (exit status 3); a new kiln draws them again"));
  EXPECT_TRUE(read_text(folder / "failed.mp4") == whole);
  {
    Render render(folder, SECTION + "--jobs 2 killed.mp4");
    // Fewer frames than a chunk: both kilns are drawing their first chunks.
    ASSERT_TRUE(render.wait_for_frames(10, 120s)) << render.said();
    std::vector<pid_t> first = render.kilns();
    ASSERT_EQ(first.size(), 2u);
    kill(first[0], SIGTERM);
    kill(first[1], SIGINT);
    // Two new kilns take the chunks back, and draw.
    std::vector<pid_t> second;
    ASSERT_TRUE(testing_support::poll_until(
        [&] {
          second.clear();
          for (pid_t k : render.kilns())
            if (std::find(first.begin(), first.end(), k) == first.end()) second.push_back(k);
          return second.size() == 2;
        },
        120s))
        << render.said();
    const int drawn = render.frames_done();
    ASSERT_TRUE(render.wait_for_frames(drawn + 4, 120s)) << render.said();
    for (pid_t k : second) kill(k, SIGKILL);
    auto ended = render.wait_for_exit(120s);
    ASSERT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << render.said();
    for (const char* signal : {"15 \\(Terminated\\)", "2 \\(Interrupt\\)", "9 \\(Killed\\)"})
      EXPECT_THAT(render.said(),
                  ::testing::ContainsRegex(std::string("frames [0-9]+ to [0-9]+ .*: kiln was killed by "
                                                       "signal ") +
                                           signal + "; a new kiln draws them again"));
    EXPECT_TRUE(read_text(folder / "killed.mp4") == whole);
  }
}

// A kept chunk is trusted only as its kiln sealed it: one damaged on the disk (in its
// pictures or in its index), or another chunk copied over its name with its seal, is found
// and drawn again alone, whether it is found when the run starts or just before the join;
// chunks drawn by another GL renderer (another driver, another version of it) are refused.
// Each time the file is the uninterrupted one's.
TEST(RenderResumeTest, AKeptChunkIsTrustedOnlyAsItsKilnSealedIt) {
  fs::path folder = testing_support::show_folder("render_resume_sealed");
  int status = 0;
  std::string said = run(render_video(folder) + SECTION + "--jobs 2 whole.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  const std::string whole = read_text(folder / "whole.mp4");
  const std::vector<std::string> names = {"frames-00002500-00002524.mp4",
                                          "frames-00002525-00002549.mp4",
                                          "frames-00002550-00002574.mp4"};
  const fs::path kept = folder / "cut.mp4.chunks";
  {
    Render render(folder, SECTION + "--jobs 1 cut.mp4");
    ASSERT_TRUE(testing_support::poll_until(
        [&] { return kept_chunks_in(kept).size() >= 3; }, 120s))
        << render.said();
    kill(render.pid(), SIGTERM);
    ASSERT_TRUE(render.wait_for_exit(30s)) << render.said();
  }
  // Another GL renderer would draw other bytes: refused, naming both, and nothing is lost.
  said = run("export GALLIUM_DRIVER=softpipe && " + render_video(folder) + SECTION + "--jobs 1 cut.mp4",
             &status);
  EXPECT_EQ(status, 1) << said;
  EXPECT_THAT(said, ::testing::ContainsRegex(
                        "cut.mp4.chunks holds chunks drawn with the GL renderer llvmpipe[^\n]*, "
                        "not this run's softpipe[^\n]*: run with --restart to start over"));
  EXPECT_EQ(kept_chunks_in(kept).size(), 3u);

  // Eight bytes of the first chunk's pictures turned over; the second's index changed (its
  // chunk offsets, 'stco'); the third replaced by the first, seal and all.
  auto flip = [](const fs::path& file, std::size_t at) {
    std::string bytes = read_text(file);
    for (std::size_t i = at; i < at + 8; i++) bytes[i] ^= 0x5a;
    std::ofstream(file, std::ios::binary) << bytes;
  };
  std::string first = read_text(kept / names[0]);
  flip(kept / names[0], first.size() / 2);
  std::string second = read_text(kept / names[1]);
  std::size_t offsets = second.find("stco");
  ASSERT_NE(offsets, std::string::npos);
  flip(kept / names[1], offsets + 12);
  fs::copy_file(kept / names[0], kept / names[2], fs::copy_options::overwrite_existing);
  fs::copy_file(kept / (names[0] + ".seal"), kept / (names[2] + ".seal"),
                fs::copy_options::overwrite_existing);
  said = run(render_video(folder) + SECTION + "--jobs 1 cut.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  for (const std::string& name : names)
    EXPECT_THAT(said, HasSubstr((kept / name).string() + ": its bytes are not those its kiln "
                                                         "sealed for this render; it is drawn again"));
  EXPECT_THAT(said, Not(HasSubstr("going on from")));
  EXPECT_TRUE(read_text(folder / "cut.mp4") == whole) << "the file differs from an uninterrupted one's";
  fs::remove(folder / "cut.mp4");

  // Damaged after the run's start, as the last chunk is drawn (a kiln that spoils the first
  // chunk's file as it says its last chunk done): found before the join, and drawn again.
  std::string spoiler = kiln_script(
      folder, "spoiling-kiln",
      "if mkdir ../spoilt 2>/dev/null; then\n"
      "  " KILN_PROGRAM " \"$@\" | while IFS= read -r line; do\n"
      "    case $line in 'done 25') count=$((count + 1)); [ $count = 4 ] && printf 'xxxxxxxx' | "
      "dd of=frames-00002500-00002524.mp4 bs=1 seek=20000 conv=notrunc 2>/dev/null ;; esac\n"
      "    printf '%s\\n' \"$line\"\n"
      "  done\n"
      "  exit 0\n"
      "fi\n");
  said = run(render_video(folder, spoiler) + SECTION + "--jobs 1 cut.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_THAT(said, HasSubstr("frames 2500 to 2524 (beats 100.000 to 101.000): its kept file: its "
                              "bytes are not those its kiln sealed for this render; a new kiln "
                              "draws them again"));
  EXPECT_TRUE(read_text(folder / "cut.mp4") == whole) << "the file differs from an uninterrupted one's";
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
  // A part's name is a file's, whatever it looks like to FFmpeg ("take:" is no protocol).
  fs::rename(folder / "part1.mp4", folder / "take:1.mp4");
  said = run(render_video(folder) + "--join joined.mp4 take:1.mp4 part2.mp4 part3.mp4 part4.mp4",
             &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_THAT(said, HasSubstr("joined.mp4: 100 frames at 25 frames/s, 4.000 s, from 4 parts"));
  EXPECT_EQ(testing_support::probe(folder / "default.mp4", "v:0", "nb_read_frames"), "100\n");
  EXPECT_TRUE(read_text(folder / "joined.mp4") == made)
      << "the parts joined are not the file of one render";
  // So do parts the first of which is busier than the rest (the last picture fading out over
  // the 3D scene): the rate the file gives is worked out from all of its pictures, not taken
  // from its first part or chunk.
  const std::string busy = "--size 640x360 --from 64 --to 68 ";
  said = run(render_video(folder) + busy + "busy.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  for (const char* part : {"1", "2"}) {
    said = run(render_video(folder) + busy + "--part " + part + "/2 busy" + part + ".mp4", &status);
    ASSERT_EQ(status, 0) << said;
  }
  said = run(render_video(folder) + "--join busy-joined.mp4 busy1.mp4 busy2.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_TRUE(read_text(folder / "busy-joined.mp4") == read_text(folder / "busy.mp4"))
      << "the busy parts joined are not the file of one render";
}

// A stopping signal the caller ignores (nohup's SIGHUP, a background job's SIGINT) stays
// ignored: the render goes on to its video.
TEST(RenderResumeTest, SignalsTheCallerIgnoresStayIgnored) {
  fs::path folder = testing_support::show_folder("render_resume_ignored");
  Render render(folder, SECTION + "--jobs 1 v.mp4", KILN_PROGRAM, "",
                "perl -e '$SIG{HUP} = \"IGNORE\"; $SIG{INT} = \"IGNORE\"; exec @ARGV'");
  ASSERT_TRUE(render.wait_for_frames(5, 120s)) << render.said();
  kill(render.pid(), SIGHUP);
  kill(render.pid(), SIGINT);
  auto ended = render.wait_for_exit(120s);
  ASSERT_TRUE(ended) << render.said();
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << render.said();
  EXPECT_EQ(testing_support::probe(folder / "v.mp4", "v:0", "nb_read_frames"), "100\n");
}

// A render with --keep-frames stopped before its first chunk is done goes on with the same
// command: the frame files it wrote are its own, and stay with the manifest they were made
// under.
TEST(RenderResumeTest, FramesKeptBeforeTheFirstChunkLetTheSameCommandGoOn) {
  fs::path folder = testing_support::show_folder("render_resume_frames");
  const std::string arguments = SECTION + "--jobs 1 --keep-frames frames v.mp4";
  {
    Render render(folder, arguments);
    ASSERT_TRUE(render.wait_for_frames(2, 120s)) << render.said();
    kill(render.pid(), SIGTERM);
    auto ended = render.wait_for_exit(30s);
    ASSERT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 143) << render.said();
    EXPECT_THAT(render.said(), ::testing::ContainsRegex(
                                   "stopped; nothing was written to v.mp4; frames holds [1-9][0-9]* "
                                   "frame files"));
  }
  int status = 0;
  std::string said = run(render_video(folder) + arguments, &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "frames"), fs::directory_iterator()),
            FRAMES);
  expect_no_leftovers(folder, "v.mp4", true);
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
  EXPECT_THAT(said, HasSubstr("kiln was killed by signal 11 (Segmentation fault) on each of 3 "
                              "tries"));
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
