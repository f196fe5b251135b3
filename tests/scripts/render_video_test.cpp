// scripts/render-video.sh on a short show of our own: the video has the frame rate asked
// for, one frame per frame of music, an audio stream, and picture and sound of the same
// length; a size the display does not offer is refused with the sizes it does. Every way a
// render can fail (bad settings, unreadable music, a kiln that stops short, a full disk)
// ends it with the reason and no video, and Ctrl-C or SIGTERM stop it at once, leaving
// nothing behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/mp3_fixture.h"
#include "kiln_process.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Runs a shell command; its standard output and error, and its exit status.
std::string run(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  int result = pclose(pipe);
  *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return output;
}

std::string probe(const fs::path& video, const std::string& stream, const std::string& entries) {
  int status = 0;
  std::string out = run("ffprobe -v error -select_streams " + stream +
                            " -count_frames -show_entries stream=" + entries +
                            " -of default=noprint_wrappers=1:nokey=1 '" + video.string() + "'",
                        &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

// Some seconds of music (three unless said) with the build's pictures, in a folder of its
// own.
fs::path short_show(const std::string& name, double seconds = 3.0) {
  fs::path folder = testing_support::show_folder(name);
  fs::remove(folder / "data" / testing_support::MUSIC_FILE);
  testing_support::write_file(folder / "data" / testing_support::MUSIC_FILE,
                              testing_support::make_tone_mp3(seconds, 330, 0.4));
  return folder;
}

std::string script(const fs::path& folder) {
  return "cd '" + folder.string() + "' && " KILN_SOURCE_DIR "/scripts/render-video.sh --kiln " +
         KILN_PROGRAM + " --data data ";
}

TEST(RenderVideoTest, AShortShowBecomesAnMp4WithSoundInStep) {
  fs::path folder = short_show("render_video");
  int status = 0;
  std::string said = run(script(folder) + "--size 640x360 --fps 30 show.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  fs::path video = folder / "show.mp4";
  ASSERT_TRUE(fs::exists(video));
  EXPECT_FALSE(fs::exists(folder / "show.mp4.partial"));

  std::string picture = probe(video, "v:0", "codec_name,width,height,r_frame_rate,nb_read_frames");
  EXPECT_EQ(picture, "h264\n640\n360\n30/1\n90\n");
  std::string sound = probe(video, "a:0", "codec_name");
  EXPECT_EQ(sound, "aac\n");
  double picture_seconds = std::stod(probe(video, "v:0", "duration"));
  double sound_seconds = std::stod(probe(video, "a:0", "duration"));
  EXPECT_NEAR(picture_seconds, 3.0, 1.0 / 30);
  EXPECT_NEAR(sound_seconds, picture_seconds, 1.0 / 30);
}

TEST(RenderVideoTest, ASizeTheDisplayDoesNotOfferIsRefusedWithTheOnesItDoes) {
  fs::path folder = short_show("render_video_size");
  int status = 0;
  std::string said = run(script(folder) + "--size 1366x768 show.mp4", &status);
  EXPECT_NE(status, 0);
  EXPECT_THAT(said, HasSubstr("the display does not offer 1366x768; it offers 640x360 640x480"));
  EXPECT_THAT(said, HasSubstr("1280x800 and the video sizes 1920x1080 2560x1440 3840x2160"));
  EXPECT_FALSE(fs::exists(folder / "show.mp4"));
  EXPECT_FALSE(fs::exists(folder / "show.mp4.partial"));
}

std::string read_text(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The settings that are refused before anything is rendered, and a "--" before the
// output's name, which is taken as it is taken by other commands.
TEST(RenderVideoTest, BadSettingsAndUnreadableMusicAreRefusedWithTheReason) {
  fs::path folder = short_show("render_video_refused");
  fs::create_directories(folder / "a_folder.mp4");
  fs::create_directories(folder / "old_frames");
  testing_support::write_file(folder / "old_frames" / "zqw00000.bmp", {'B', 'M'});
  fs::path empty_music = testing_support::show_folder("render_video_empty_music") / "data";
  fs::remove(empty_music / testing_support::MUSIC_FILE);
  testing_support::write_file(empty_music / testing_support::MUSIC_FILE, {});
  fs::path noise_music = testing_support::show_folder("render_video_noise_music") / "data";
  fs::remove(noise_music / testing_support::MUSIC_FILE);
  std::vector<unsigned char> noise(50000);
  unsigned state = 7;
  for (auto& byte : noise) byte = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 16);
  testing_support::write_file(noise_music / testing_support::MUSIC_FILE, noise);

  const struct {
    std::string arguments;
    std::string said;
  } cases[] = {
      {"a_folder.mp4", "a_folder.mp4 is a folder; name the video file to write"},
      {"--keep-frames old_frames show.mp4",
       "old_frames already holds frames (zqw*.bmp); empty it or name another folder"},
      {"--data " + empty_music.string() + " show.mp4", "cannot read the music in"},
      {"--data " + noise_music.string() + " show.mp4", "cannot read the music in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    int status = 0;
    std::string said = run(script(folder) + c.arguments, &status);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(said, HasSubstr(c.said));
  }
  EXPECT_FALSE(fs::exists(folder / "show.mp4"));

  int status = 0;
  std::string said = run(script(folder) + "--size 640x360 --to 0.2 -- dashed.mp4", &status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(probe(folder / "dashed.mp4", "v:0", "nb_read_frames"), "5\n");
}

// A kiln that ends early without a word still leaves the video short of frames, and a
// kiln that fails fails its part: either way the run fails, naming the part and what
// happened to it, and writes nothing.
TEST(RenderVideoTest, APartThatStopsShortOrFailsFailsTheRun) {
  fs::path folder = short_show("render_video_short");
  // Ends every capture at beat 1, and ends there, whatever orders it is given.
  fs::path early = folder / "early-kiln";
  std::ofstream(early) << "#!/bin/sh\nKILN_CAPTURE_TO=1 KILN_CAPTURE_ORDERS=0 exec " KILN_PROGRAM
                          " \"$@\"\n";
  // Fails the parts that do not start at the beginning.
  fs::path failing = folder / "failing-kiln";
  std::ofstream(failing) << "#!/bin/sh\nawk -v from=\"$KILN_CAPTURE_FROM\" "
                            "'BEGIN { exit from > 0 }' || "
                            "{ echo 'KILN: error: broken on purpose' >&2; exit 1; }\n"
                            "exec " KILN_PROGRAM " \"$@\"\n";
  for (const fs::path& program : {early, failing})
    fs::permissions(program, fs::perms::owner_all);
  const struct {
    const char* options;
    std::vector<std::string> said;  // regular expressions
  } cases[] = {
      {"--kiln early-kiln --jobs 1", {"kiln ended after 25 of its 50 frames; nothing was written"}},
      // The first kiln may be given half of the second part before either is seen to have
      // ended (this one takes no orders); then either part may be the one named.
      {"--kiln early-kiln --jobs 2",
       {"part [23] of [23]: kiln ended after [01] of its [0-9]+ frames; nothing was written"}},
      {"--kiln failing-kiln --jobs 2",
       {"KILN: error: broken on purpose", "part 2 of 2: kiln failed \\(exit status 1\\)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    int status = 0;
    std::string said = run("cd '" + folder.string() + "' && " KILN_SOURCE_DIR
                           "/scripts/render-video.sh --data data --size 640x360 --to 2 " +
                               c.options + " show.mp4",
                           &status);
    EXPECT_EQ(status, 1);
    for (const std::string& part : c.said) EXPECT_THAT(said, ::testing::ContainsRegex(part));
    EXPECT_FALSE(fs::exists(folder / "show.mp4"));
    EXPECT_FALSE(fs::exists(folder / "show.mp4.partial"));
  }
}

// The scratch folder on a disk that holds one 1280 x 720 frame: kiln cannot write the
// second, and says so where the full disk cannot swallow it. Run in a mount namespace of
// its own, so that the small disk needs no clean-up.
TEST(RenderVideoTest, AFullDiskFailsTheRunWithItsReason) {
  fs::path folder = short_show("render_video_full_disk");
  fs::create_directories(folder / "small");
  int status = 0;
  std::string probe_mount = run("unshare -m sh -c 'mount -t tmpfs -o size=3m tmpfs " +
                                    (folder / "small").string() + "'",
                                &status);
  if (status != 0) GTEST_SKIP() << "no mount namespace for a small disk here: " << probe_mount;
  std::string said = run("cd '" + folder.string() + "' && unshare -m sh -c 'mount -t tmpfs -o " +
                             "size=3m tmpfs small && TMPDIR=" + (folder / "small").string() +
                             " " KILN_SOURCE_DIR "/scripts/render-video.sh --kiln " KILN_PROGRAM
                             " --data data --jobs 1 --to 2 full.mp4'",
                         &status);
  EXPECT_EQ(status, 1);
  EXPECT_THAT(said, HasSubstr("KILN: error: error writing frame zqw00001.bmp: No space left on "
                              "device"));
  EXPECT_THAT(said, HasSubstr("kiln failed (exit status 1); nothing was written"));
  EXPECT_FALSE(fs::exists(folder / "full.mp4"));
  EXPECT_FALSE(fs::exists(folder / "full.mp4.partial"));
}

// A render of the whole show in a process group of its own, as a terminal starts it, with
// its scratch folders in a folder of the test's; standard error in a file.
class Render {
 public:
  Render(const fs::path& folder, const fs::path& scratch) : error_file_(folder / "said.txt") {
    std::string command = "cd '" + folder.string() + "' && TMPDIR='" + scratch.string() +
                          "' exec " KILN_SOURCE_DIR "/scripts/render-video.sh --kiln " +
                          KILN_PROGRAM + " --data data --size 640x360 whole.mp4";
    const char* argv[] = {"bash", "-c", command.c_str(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, error_file_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    started_ = posix_spawnp(&pid_, "bash", &actions, &attributes,
                            const_cast<char* const*>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  ~Render() {
    if (started_) {
      kill(-pid_, SIGKILL);
      if (!status_) waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return started_; }
  pid_t pid() const { return pid_; }
  std::string said() const { return read_text(error_file_); }

  // Whether the script's standard error came to hold text within timeout.
  bool wait_for_text(const std::string& text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (said().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  }
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
      else if (std::chrono::steady_clock::now() >= deadline) break;
      else std::this_thread::sleep_for(50ms);
    }
    return status_;
  }
  // Whether every process of the render's group has gone within timeout.
  bool group_gone(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!(kill(-pid_, 0) == -1 && errno == ESRCH)) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

 private:
  fs::path error_file_;
  pid_t pid_ = 0;
  bool started_ = false;
  std::optional<int> status_;
};

// Ctrl-C in a terminal (SIGINT to the whole process group) and SIGTERM to the script alone
// both end a render within a few seconds, with every process gone and no file left: no
// partial video, no scratch folder.
TEST(RenderVideoTest, CtrlCOrSigtermEndsARenderAtOnceLeavingNothing) {
  const struct {
    const char* name;
    bool whole_group;
    int signal, code;
  } cases[] = {{"Ctrl-C", true, SIGINT, 130}, {"SIGTERM", false, SIGTERM, 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path folder = testing_support::show_folder("render_video_stopped");
    fs::path scratch = folder / "scratch";
    fs::create_directories(scratch);
    Render render(folder, scratch);
    ASSERT_TRUE(render.started());
    ASSERT_TRUE(render.wait_for_text(" frames/s", 120s)) << render.said();
    kill(c.whole_group ? -render.pid() : render.pid(), c.signal);
    auto status = render.wait_for_exit(10s);
    ASSERT_TRUE(status) << "the script did not end; it said " << render.said();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.code) << render.said();
    EXPECT_TRUE(render.group_gone(5s)) << "kiln or the encoder outlived the script";
    EXPECT_THAT(render.said(), HasSubstr("stopped; nothing was written to"));
    EXPECT_FALSE(fs::exists(folder / "whole.mp4"));
    EXPECT_FALSE(fs::exists(folder / "whole.mp4.partial"));
    EXPECT_TRUE(fs::is_empty(scratch)) << "the scratch folder was left behind";
  }
}

// The decoded pictures of a video's stream, one checksum each: equal lists mean the same
// frames, in the same order, whatever container holds them.
std::vector<std::string> picture_checksums(const fs::path& video) {
  int status = 0;
  std::string out = run("ffmpeg -v error -i '" + video.string() + "' -map 0:v -f framemd5 -", &status);
  EXPECT_EQ(status, 0) << out;
  std::vector<std::string> sums;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty() && line[0] != '#') sums.push_back(line.substr(line.rfind(',') + 1));
  return sums;
}

// Every frame file in one folder has a byte-identical twin in the other; how many there are.
void expect_same_frames(const fs::path& expected, const fs::path& got, int* frames) {
  *frames = 0;
  for (const auto& entry : fs::directory_iterator(expected)) {
    (*frames)++;
    fs::path other = got / entry.path().filename();
    ASSERT_TRUE(fs::exists(other)) << other;
    ASSERT_TRUE(read_text(entry.path()) == read_text(other)) << entry.path().filename();
  }
}

// Three parts at once give the frames one capture gives, byte for byte, and one video of
// all of them with the section's sound; the progress counts the frames of all the parts.
TEST(RenderVideoTest, JobsCaptureThePartsAtOnceAndTheirFramesAreOneCapturesFrames) {
  fs::path folder = short_show("render_video_jobs");
  int status = 0;
  std::string said = run(script(folder) + "--size 640x360 --to 2 --jobs 1 --keep-frames one one.mp4",
                         &status);
  ASSERT_EQ(status, 0) << said;
  said = run(script(folder) + "--size 640x360 --to 2 --jobs 3 --keep-frames three three.mp4",
             &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_THAT(said, HasSubstr("frame 50 of 50"));
  EXPECT_THAT(said, ::testing::Not(HasSubstr("of 16 ")));

  int frames = 0;
  ASSERT_NO_FATAL_FAILURE(expect_same_frames(folder / "one", folder / "three", &frames));
  EXPECT_EQ(frames, 50);
  EXPECT_EQ(probe(folder / "three.mp4", "v:0", "nb_read_frames"), "50\n");
  EXPECT_NEAR(std::stod(probe(folder / "three.mp4", "a:0", "duration")), 2.0, 1.0 / 25);
}

// A kiln done with its part while another part has frames still to draw takes over the
// second half of them: the intro's frames (beats 56 to 64) are quick and the 3D scene's
// (64 to 72) slow, so the second part is split in two as soon as the first is drawn, and
// maybe again. The parts' frames are still one capture's, the kiln that jumped ahead
// included, and the video holds each of them once, in order.
TEST(RenderVideoTest, AKilnDoneEarlyTakesOverTheLastFramesOfTheSlowestPart) {
  fs::path folder = short_show("render_video_share", 73.0);
  int status = 0;
  std::string section = "--size 640x360 --from 56 --to 72 ";
  std::string said =
      run(script(folder) + section + "--jobs 1 --keep-frames one one.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  said = run(script(folder) + section + "--jobs 2 --keep-frames two two.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  std::smatch parts;
  ASSERT_TRUE(std::regex_search(said, parts, std::regex("in ([0-9]+) part\\(s\\)"))) << said;
  EXPECT_GE(std::stoi(parts[1]), 3) << said;

  int frames = 0;
  ASSERT_NO_FATAL_FAILURE(expect_same_frames(folder / "one", folder / "two", &frames));
  EXPECT_EQ(frames, 400);
  EXPECT_EQ(probe(folder / "two.mp4", "v:0", "nb_read_frames"), "400\n");
  // Each picture of the video beside the frame of its place: parts joined out of order
  // would put frames seconds of the show apart side by side.
  said = run("cd '" + folder.string() + "' && ffmpeg -v error -i two.mp4 -framerate 25 "
             "-start_number 1400 -i two/zqw%05d.bmp -lavfi '[0:v][1:v]psnr=stats_file=psnr.txt' "
             "-f null -",
             &status);
  ASSERT_EQ(status, 0) << said;
  std::istringstream psnr(read_text(folder / "psnr.txt"));
  std::string line;
  int compared = 0;
  double lowest = 1e9;
  while (std::getline(psnr, line)) {
    std::size_t at = line.find("psnr_avg:");
    if (at == std::string::npos) continue;
    compared++;
    lowest = std::min(lowest, std::stod(line.substr(at + 9)));
  }
  EXPECT_EQ(compared, 400);
  EXPECT_GT(lowest, 30.0);
}

// Parts rendered apart (as on different machines) join into the whole section: every
// frame once, in order, not encoded again, with the whole section's sound. The join takes
// nothing but whole sections, in order.
TEST(RenderVideoTest, PartsMadeApartJoinIntoTheWholeSection) {
  fs::path folder = short_show("render_video_parts", 6.0);
  int status = 0;
  for (const char* part : {"1/2 first.mp4", "2/2 second.mp4"}) {
    std::string said = run(script(folder) + "--size 640x360 --to 6 --part " + part, &status);
    ASSERT_EQ(status, 0) << said;
  }
  std::string said =
      run(script(folder) + "--join whole.mp4 first.mp4 second.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_EQ(probe(folder / "whole.mp4", "v:0", "nb_read_frames"), "150\n");
  EXPECT_NEAR(std::stod(probe(folder / "whole.mp4", "a:0", "duration")), 6.0, 1.0 / 25);
  std::vector<std::string> parts = picture_checksums(folder / "first.mp4");
  std::vector<std::string> second = picture_checksums(folder / "second.mp4");
  EXPECT_EQ(parts.size(), 75u);
  parts.insert(parts.end(), second.begin(), second.end());
  EXPECT_EQ(picture_checksums(folder / "whole.mp4"), parts);

  said = run(script(folder) + "--size 640x360 --to 4 --part 2/2 shorter.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  const struct {
    const char* parts;
    const char* said;
  } refused[] = {
      {"second.mp4 first.mp4", "second.mp4 is part 2 of 2, given as part 1"},
      {"first.mp4", "first.mp4 is part 1 of 2, but 1 parts were given"},
      {"first.mp4 shorter.mp4", "shorter.mp4 belongs to another section"},
      {"first.mp4 whole.mp4", "whole.mp4 is not a part made by"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.parts);
    said = run(script(folder) + "--join joined.mp4 " + c.parts, &status);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(said, HasSubstr(c.said));
    EXPECT_FALSE(fs::exists(folder / "joined.mp4"));
  }
}

// The README's recipe for many machines, with this machine as the only one (":" in the
// list of machines): GNU parallel renders the parts, and the join makes the video.
TEST(RenderVideoTest, TheGnuParallelRecipeMakesTheVideo) {
  fs::path folder = short_show("render_video_parallel");
  std::ofstream(folder / "machines.txt") << ":\n";
  std::string render = KILN_SOURCE_DIR "/scripts/render-video.sh --kiln " KILN_PROGRAM
                       " --data data --size 640x360 --to 2";
  int status = 0;
  std::string said = run("cd '" + folder.string() + "' && parallel -j1 --sshloginfile machines.txt "
                         "--return part{}.mp4 --cleanup " + render +
                         " --part {}/3 part{}.mp4 ::: $(seq 3) && " + render +
                         " --join show.mp4 $(seq -f part%g.mp4 3)",
                         &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_EQ(probe(folder / "show.mp4", "v:0", "nb_read_frames"), "50\n");
}

}  // namespace
}  // namespace kiln
