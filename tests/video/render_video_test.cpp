// kiln-render-video on a short show of our own: the video has the frame rate asked for,
// exactly, one frame per frame of music, and the section's sound in step; the lossless
// video of a pool of kilns decodes to the frames of a capture, byte for byte; parts made
// apart join into the whole. Every way a render can fail (bad settings, names it cannot
// follow, a kiln that refuses, a video that cannot be written or joined, a full disk) ends
// it with the reason in one line, leaving no video, no partial file, no kept folder and
// nothing in TMPDIR. (How a render is stopped and goes on: render_resume_test.cpp.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "video/render_support.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
using testing_support::expect_no_leftovers;
using testing_support::probe;
using testing_support::read_text;
using testing_support::render_video;
using testing_support::run;
using testing_support::short_show;

TEST(RenderVideoTest, AShortShowBecomesAnMp4WithSoundInStepAndNoFrameFiles) {
  fs::path folder = short_show("render_video");
  int status = 0;
  std::string said =
      run(render_video(folder) + "--size 640x360 --fps 30 --jobs 2 --to 9999 show.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_THAT(said,
              HasSubstr("--to 9999 is past the end of the music (3.000 s); the video ends there"));
  fs::path video = folder / "show.mp4";
  EXPECT_THAT(said, HasSubstr("show.mp4: 90 frames at 30 frames/s, 3.000 s, 640x360"));
  EXPECT_THAT(said, HasSubstr("frame 90 of 90"));
  expect_no_leftovers(folder, "show.mp4", true);

  EXPECT_EQ(probe(video, "v:0", "codec_name,width,height,r_frame_rate,avg_frame_rate,nb_read_frames"),
            "h264\n640\n360\n30/1\n30/1\n90\n");
  EXPECT_EQ(probe(video, "a:0", "codec_name,start_time"), "aac\n0.000000\n");
  double picture_seconds = std::stod(probe(video, "v:0", "duration"));
  double sound_seconds = std::stod(probe(video, "a:0", "duration"));
  EXPECT_NEAR(picture_seconds, 3.0, 1e-9);
  EXPECT_NEAR(sound_seconds, picture_seconds, 1.0 / 30);
}

// The launcher of every kiln refuses the size; it is said once, with the sizes it offers.
TEST(RenderVideoTest, ASizeTheDisplayDoesNotOfferIsRefusedOnceWithTheOnesItDoes) {
  fs::path folder = short_show("render_video_size");
  int status = 0;
  std::string said = run(render_video(folder) + "--jobs 2 --size 1366x768 show.mp4", &status);
  EXPECT_EQ(status, 1);
  const std::string offered = "the display does not offer 1366x768; it offers 640x360 640x480";
  EXPECT_THAT(said, HasSubstr(offered));
  EXPECT_EQ(said.find(offered), said.rfind(offered)) << said;
  EXPECT_THAT(said, HasSubstr("1280x800 and the video sizes 1920x1080 2560x1440 3840x2160"));
  EXPECT_THAT(said, HasSubstr("kiln failed (exit status 1); nothing was written to show.mp4"));
  EXPECT_THAT(said, ::testing::Not(::testing::ContainsRegex("frames [0-9]+ to")))
      << "the refusal is the display's, not a chunk's";
  expect_no_leftovers(folder, "show.mp4");
}

// The settings that are refused before anything is drawn, names that cannot be followed
// among them (a loop of links, a folder that cannot be searched), each in one line with
// status 1; a "--" before the output's name, and a file already there, which is replaced once
// the new video is whole (and kept when the run fails); a run held to one processor, which
// starts one kiln; --help and --version, which go to the standard output.
TEST(RenderVideoTest, BadSettingsAndUnreadableMusicAreRefusedWithTheReason) {
  fs::path folder = short_show("render_video_refused");
  fs::create_directories(folder / "a_folder.mp4");
  for (const char* loop : {"loop.mp4", "loop"}) fs::create_symlink(loop, folder / loop);
  fs::create_directories(folder / "unsearchable" / "data");
  fs::permissions(folder / "unsearchable", fs::perms::owner_read | fs::perms::owner_write |
                                               fs::perms::group_read | fs::perms::others_read);
  fs::create_directories(folder / "open");
  fs::permissions(folder / "open", fs::perms::all);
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
      {"--from 3 show.mp4", "--from 3 is past the end of the music (3.000 s)"},
      {"--from 1 --to 1.0004 show.mp4",
       "the section from beat 1 to 1.0004 holds no frame at 25 frames/s"},
      {"--to 0.2 --part 6/6 show.mp4", "the section has 1 chunk of 25 frames, fewer than 6 parts"},
      {"--fps 0 show.mp4", "--fps takes a whole number from 1 to 240, not '0'"},
      {"loop.mp4", "cannot use loop.mp4: Too many levels of symbolic links"},
      {"loop/show.mp4", "the folder of loop/show.mp4: Too many levels of symbolic links"},
      {"--data loop show.mp4", "cannot use " + (folder / "loop").string() + ": Too many levels"},
      {"--keep-frames loop show.mp4", "cannot make loop: Too many levels of symbolic links"},
      {"--kiln loop show.mp4", "no kiln program at " + (folder / "loop").string()},
      {"missing/show.mp4", "cannot write into " + (folder / "missing").string() +
                               ", the folder of missing/show.mp4: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    int status = 0;
    std::string said = run(render_video(folder) + c.arguments, &status);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(said, HasSubstr(c.said));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
  EXPECT_FALSE(fs::exists(folder / "show.mp4"));
  expect_no_leftovers(folder, "show.mp4");

  // A folder that cannot be searched, as its owner would meet it (root searches any).
  const std::string as_user =
      getuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  for (const char* arguments :
       {"unsearchable/show.mp4", "--data unsearchable/data open/show.mp4"}) {
    SCOPED_TRACE(arguments);
    int status = 0;
    std::string said = run("cd '" + folder.string() + "' && " + as_user +
                               KILN_RENDER_VIDEO " --kiln " KILN_PROGRAM " " + arguments,
                           &status);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(said, HasSubstr("Permission denied"));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }

  int status = 0;
  std::ofstream(folder / "dashed.mp4") << "an older file";
  std::string said = run("cd '" + folder.string() + "' && taskset -c 0 " KILN_RENDER_VIDEO
                         " --kiln " KILN_PROGRAM " --data data --size 640x360 --to 0.2 -- "
                         "dashed.mp4", &status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_THAT(said, HasSubstr("replacing dashed.mp4 once the new video is whole"));
  EXPECT_THAT(said, HasSubstr("in 1 chunk by 1 kiln\n"));
  EXPECT_EQ(probe(folder / "dashed.mp4", "v:0", "nb_read_frames"), "5\n");
  std::string made = read_text(folder / "dashed.mp4");
  // Refused, it replaces nothing, and says nothing of replacing.
  said = run(render_video(folder) + "--from 3 dashed.mp4", &status);
  EXPECT_EQ(status, 1);
  EXPECT_THAT(said, Not(HasSubstr("replacing dashed.mp4")));
  EXPECT_TRUE(read_text(folder / "dashed.mp4") == made) << "a failed run changed the file";

  said = run("{ " KILN_RENDER_VIDEO " --help 2>/dev/null; }", &status);
  EXPECT_EQ(status, 0);
  EXPECT_THAT(said, HasSubstr(KILN_RENDER_VIDEO " [OPTIONS] --part I/N [--] PART.mp4"));
  said = run("{ " KILN_RENDER_VIDEO " --size 1 --version 2>/dev/null; }", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(said, "kiln-render-video " KILN_VERSION "\n");
}

// The decoded pictures of a video, bottom row first in blue-green-red (as BMP files hold
// them), one frame after another.
std::string decoded_pictures(const fs::path& video) {
  int status = 0;
  fs::path pictures = video;
  pictures += ".bgr";
  std::string said = run("ffmpeg -v error -y -i '" + video.string() +
                             "' -vf vflip -pix_fmt bgr24 -f rawvideo '" + pictures.string() + "'",
                         &status);
  EXPECT_EQ(status, 0) << said;
  std::string bytes = read_text(pictures);
  fs::remove(pictures);
  return bytes;
}

// Beats 100 to 106 of the 3D scene by two kilns taking four chunks in turn, in x264's
// lossless mode: the video's pictures are the frames of kiln alone capturing the section,
// byte for byte, each once and in order; so are the frame files the render kept.
TEST(RenderVideoTest, TheLosslessVideoOfAPoolOfKilnsIsTheCapturesFramesByteForByte) {
  fs::path folder = testing_support::show_folder("render_video_lossless");
  fs::path alone = folder / "alone";
  fs::create_directories(alone);
  fs::create_symlink(folder / "data", alone / "data");
  testing_support::KilnProcess kiln(
      alone, {"dw"},
      {"KILN_DIALOG=uncheck:1003;find:1005: 640 x 360,;select:1006:2;press:1001",
       "KILN_CAPTURE_FROM=100", "KILN_CAPTURE_TO=106"});
  ASSERT_TRUE(kiln.started());
  auto ended = kiln.wait_for_exit(240s);
  ASSERT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << kiln.error_text();

  int status = 0;
  std::string said = run(render_video(folder) + "--size 640x360 --from 100 --to 106 --jobs 2 "
                         "--lossless --keep-frames kept lossless.mp4", &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_THAT(said, HasSubstr("in 6 chunks by 2 kilns"));
  std::string expected;
  for (int frame = 2500; frame < 2650; frame++) {
    char name[32];
    std::snprintf(name, sizeof name, "zqw%05d.bmp", frame);
    std::string bytes = read_text(alone / name);
    ASSERT_EQ(bytes.size(), 54u + 640 * 360 * 3) << name;
    EXPECT_TRUE(bytes == read_text(folder / "kept" / name)) << name << " kept differs";
    expected += bytes.substr(54);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "kept"), fs::directory_iterator()), 150);
  std::string got = decoded_pictures(folder / "lossless.mp4");
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the lossless video's pictures differ from the capture's";
}

// The pictures' packets of a video: each one's time and length in the stream's time base.
std::vector<std::pair<long, long>> packet_times(const fs::path& video) {
  int status = 0;
  std::string out = run("ffprobe -v error -select_streams v:0 -show_entries packet=pts,duration "
                        "-of csv=p=0 '" + video.string() + "'",
                        &status);
  EXPECT_EQ(status, 0) << out;
  std::vector<std::pair<long, long>> times;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (line.find(',') != std::string::npos)
      times.emplace_back(std::stol(line), std::stol(line.substr(line.find(',') + 1)));
  std::sort(times.begin(), times.end());
  return times;
}

// Every picture one unit of 1/fps long, the next one starting where it ends.
void expect_exact_rate(const fs::path& video, int fps, int frames) {
  SCOPED_TRACE(video.filename().string());
  EXPECT_EQ(probe(video, "v:0", "r_frame_rate,avg_frame_rate,nb_read_frames"),
            std::to_string(fps) + "/1\n" + std::to_string(fps) + "/1\n" + std::to_string(frames) + "\n");
  std::string base = probe(video, "v:0", "time_base");
  long units = std::stol(base.substr(base.find('/') + 1)) / fps;
  std::vector<std::pair<long, long>> times = packet_times(video);
  ASSERT_EQ(static_cast<int>(times.size()), frames);
  for (int k = 0; k < frames; k++) {
    ASSERT_EQ(times[k].first, k * units) << "picture " << k;
    ASSERT_EQ(times[k].second, units) << "picture " << k;
  }
}

// Parts rendered apart (as on different machines) at 60 frames a second join into the
// whole section: every frame once, in order, at exactly 60/1, not encoded again, with the
// whole section's sound. The join takes nothing but whole sections, in order.
TEST(RenderVideoTest, PartsMadeApartJoinIntoTheWholeSectionAtAnExactRate) {
  fs::path folder = short_show("render_video_parts", 6.0);
  int status = 0;
  for (const char* part : {"1/3 first.mp4", "2/3 second.mp4", "3/3 third.mp4"}) {
    std::string said = run(render_video(folder) +
                               "--size 640x360 --fps 60 --from 1 --to 4 "
                               "--jobs 1 --part " +
                               part,
                           &status);
    ASSERT_EQ(status, 0) << said;
  }
  std::string said = run(render_video(folder) + "--join whole.mp4 first.mp4 second.mp4 third.mp4",
                         &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_THAT(said, HasSubstr("whole.mp4: 180 frames at 60 frames/s, 3.000 s, from 3 parts"));
  for (const char* part : {"first.mp4", "second.mp4", "third.mp4"})
    expect_exact_rate(folder / part, 60, 60);
  expect_exact_rate(folder / "whole.mp4", 60, 180);
  EXPECT_EQ(probe(folder / "whole.mp4", "a:0", "start_time"), "0.000000\n");
  EXPECT_NEAR(std::stod(probe(folder / "whole.mp4", "a:0", "duration")), 3.0, 1.0 / 60);
  EXPECT_TRUE(decoded_pictures(folder / "whole.mp4") == decoded_pictures(folder / "first.mp4") +
                                                            decoded_pictures(folder / "second.mp4") +
                                                            decoded_pictures(folder / "third.mp4"));

  said = run(render_video(folder) +
                 "--size 640x360 --fps 60 --from 1 --to 3.5 --part 2/3 "
                 "shorter.mp4",
             &status);
  ASSERT_EQ(status, 0) << said;
  // Cut short in its pictures, and at the end of its index (after the file type box, at
  // the front), where the part's tag is: read, that one looks like a video of no part.
  fs::copy_file(folder / "third.mp4", folder / "truncated.mp4");
  fs::resize_file(folder / "truncated.mp4", fs::file_size(folder / "third.mp4") / 2);
  std::string third = read_text(folder / "third.mp4");
  auto box_size = [&](std::size_t at) {
    std::uint32_t size = 0;
    for (std::size_t i = 0; i < 4; i++)
      size = size << 8 | static_cast<unsigned char>(third.at(at + i));
    return size;
  };
  ASSERT_EQ(third.substr(box_size(0) + 4, 4), "moov");
  fs::copy_file(folder / "third.mp4", folder / "cut_index.mp4");
  fs::resize_file(folder / "cut_index.mp4", box_size(0) + box_size(box_size(0)) - 8);
  // Its tag edited to a section past any show, whose frames' times would overflow.
  std::string tag =
      run("ffprobe -v error -show_entries format_tags=comment -of "
          "default=noprint_wrappers=1:nokey=1 '" +
              (folder / "third.mp4").string() + "'",
          &status);
  ASSERT_THAT(tag, HasSubstr(" from=1 "));
  tag = std::regex_replace(tag.substr(0, tag.find('\n')), std::regex(" from=1 "), " from=9000000 ");
  said = run("cd '" + folder.string() +
                 "' && ffmpeg -v error -i third.mp4 -c copy -metadata "
                 "comment='" +
                 tag + "' far.mp4",
             &status);
  ASSERT_EQ(status, 0) << said;
  fs::create_symlink("loop.mp4", folder / "loop.mp4");
  // Eight bytes of its pictures turned over, as a disk or a copy that went bad would; and a
  // frame short of what its tag says, its tag kept.
  std::string flipped = third;
  for (std::size_t i = flipped.size() * 2 / 3; i < flipped.size() * 2 / 3 + 8; i++) flipped[i] ^= 0x5a;
  std::ofstream(folder / "flipped.mp4", std::ios::binary) << flipped;
  said = run("cd '" + folder.string() +
                 "' && ffmpeg -v error -i third.mp4 -map 0 -c copy -frames:v 59 short.mp4",
             &status);
  ASSERT_EQ(status, 0) << said;
  ASSERT_THAT(run("ffprobe -v error -show_entries format_tags=comment -of default=nw=1:nk=1 '" +
                      (folder / "short.mp4").string() + "'",
                  &status),
              HasSubstr("kiln-video-part 3/3 frames=60 "));
  const struct {
    const char* parts;
    const char* said;
  } refused[] = {
      {"second.mp4 first.mp4 third.mp4", "second.mp4 is part 2 of 3, given as part 1"},
      {"first.mp4", "first.mp4 is part 1 of 3, but 1 parts were given"},
      {"first.mp4 shorter.mp4 third.mp4", "shorter.mp4 belongs to another section"},
      {"first.mp4 second.mp4 whole.mp4", "whole.mp4 is not a part made by"},
      {"first.mp4 second.mp4 truncated.mp4", "truncated.mp4 is damaged or truncated: it ends "},
      {"first.mp4 second.mp4 cut_index.mp4", "cut_index.mp4 is damaged or truncated: it ends "},
      {"first.mp4 second.mp4 missing.mp4", "no part at missing.mp4"},
      {"first.mp4 second.mp4 far.mp4", "far.mp4 is not a part made by"},
      {"first.mp4 second.mp4 loop.mp4", "no part at loop.mp4"},
      {"first.mp4 second.mp4 flipped.mp4",
       "flipped.mp4 is damaged: its pictures are not those it was made with; nothing was "
       "written to joined.mp4"},
      {"first.mp4 second.mp4 short.mp4", "short.mp4 holds 59 of its 60 frames; nothing was"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.parts);
    said = run(render_video(folder) + "--join joined.mp4 " + c.parts, &status);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(said, HasSubstr(c.said));
    expect_no_leftovers(folder, "joined.mp4");
  }
  // Joined into one of its own parts, the part would be lost.
  std::string second = read_text(folder / "second.mp4");
  said = run(render_video(folder) + "--join ./second.mp4 first.mp4 second.mp4 third.mp4", &status);
  EXPECT_EQ(status, 1);
  EXPECT_THAT(said, HasSubstr("./second.mp4 is one of the parts; name another file"));
  EXPECT_TRUE(read_text(folder / "second.mp4") == second);
}

// A kiln that ends early without a word or crashes on every try, one that refuses, one whose
// video cannot be written and one whose video cannot be joined to the others each fail the
// run, naming what happened; the chunk being drawn meanwhile is finished and kept, and
// nothing else is left behind.
TEST(RenderVideoTest, AChunkThatIsNotDrawnOrNotEncodedFailsTheRun) {
  fs::path folder = short_show("render_video_short");
  // Each stands in for kiln: the kiln on the first chunk (at beat 0) draws, and the other's
  // chunk is spoilt as the script says.
  const std::string others = "[ \"$KILN_CAPTURE_FROM\" = 0.0000 ] || ";
  const struct {
    const char* name;
    std::string script;
    std::vector<std::string> said;
  } cases[] = {
      {"early-kiln",
       "export KILN_CAPTURE_TO=1 KILN_CAPTURE_ORDERS=0\n",
       {"frames [0-9]+ to [0-9]+ \\(beats [0-9.]+ to [0-9.]+\\): kiln ended before its video was "
        "done on each of 3 tries"}},
      {"crashing-kiln",
       others + "kill -SEGV $$\n",
       {"frames 25 to 49 .*: kiln was killed by signal 11 \\(Segmentation fault\\); a new kiln",
        "frames 25 to 49 .*: kiln was killed by signal 11 \\(Segmentation fault\\) on each of 3 "
        "tries; 25 of 50 frames are kept in "}},
      {"failing-kiln",
       others + "{ echo 'KILN: error: broken on purpose' >&2; exit 1; }\n",
       {"KILN: error: broken on purpose",
        ": kiln failed \\(exit status 1\\); 25 of 50 frames are kept in "}},
      {"unwritable-kiln",
       others + "export KILN_CAPTURE_VIDEO=\"$PWD/missing/chunk.mp4\"\n",
       {"KILN: error: cannot write the video .*/missing/chunk.mp4: .*No such file or directory",
        "kiln failed \\(exit status 1\\)"}},
      {"lossless-kiln",
       others + "export KILN_CAPTURE_LOSSLESS=1\n",
       {"frames 25 to 49 \\(beats 1.000 to 2.000\\): it was not encoded like the other chunks "
        "\\(another size, or another encoder's settings\\); a new kiln draws them again",
        "it was not encoded like the other chunks \\(another size, or another encoder's "
        "settings\\) on each of 3 tries; 25 of 50 frames are kept in "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path program = folder / c.name;
    std::ofstream(program) << "#!/bin/sh\n" << c.script << "exec " KILN_PROGRAM " \"$@\"\n";
    fs::permissions(program, fs::perms::owner_all);
    int status = 0;
    std::string said =
        run(render_video(folder, program.string()) + "--size 640x360 --to 2 --jobs 2 show.mp4",
            &status);
    EXPECT_EQ(status, 1) << said;
    for (const std::string& part : c.said) EXPECT_THAT(said, ::testing::ContainsRegex(part));
    // The kiln on the first chunk may have finished it before the other's failure: then it
    // is kept, and said.
    EXPECT_EQ(fs::exists(folder / "show.mp4.chunks"),
              said.find(" frames are kept in ") != std::string::npos);
    fs::remove_all(folder / "show.mp4.chunks");
    expect_no_leftovers(folder, "show.mp4");
  }
}

// The video on a disk too small for its chunks (of the pictures at full brightness, which
// take room: 74 kB a chunk, on a disk of 64 kB): the kiln that finds it full says so and the run
// fails at once, leaving nothing on the small disk. Run in a mount namespace of its own, so that
// the small disk needs no clean-up.
TEST(RenderVideoTest, AFullDiskFailsTheRunWithItsReason) {
  fs::path folder = testing_support::show_folder("render_video_full_disk");
  fs::create_directories(folder / "small");
  int status = 0;
  std::string probe_mount = run("unshare -m sh -c 'mount -t tmpfs -o size=3m tmpfs " +
                                    (folder / "small").string() + "'",
                                &status);
  if (status != 0) GTEST_SKIP() << "no mount namespace for a small disk here: " << probe_mount;
  std::string said =
      run("cd '" + folder.string() + "' && unshare -m sh -c 'mount -t tmpfs -o " +
              "size=64k tmpfs small && " KILN_RENDER_VIDEO " --kiln " KILN_PROGRAM
              " --data data --jobs 2 --from 8 --to 10 small/full.mp4; echo status $?; "
              "ls -A small | sed s/^/left:/'",
          &status);
  EXPECT_THAT(said, HasSubstr("status 1"));
  EXPECT_THAT(said,
              ::testing::ContainsRegex(
                  "KILN: error: [a-z ]+ the video frames-[0-9-]+.mp4: .*No space left on device"));
  EXPECT_THAT(said, HasSubstr("kiln failed (exit status 1); nothing was written"));
  EXPECT_THAT(said, ::testing::Not(HasSubstr("left:")));

  // A folder on a disk mounted read-only is named with that reason (as a missing one is with
  // its own).
  fs::create_directories(folder / "read-only");
  said = run("cd '" + folder.string() +
                 "' && unshare -m sh -c 'mount --bind read-only read-only && "
                 "mount -o remount,bind,ro read-only && " KILN_RENDER_VIDEO " --kiln " KILN_PROGRAM
                 " --data data --to 10 read-only/show.mp4; echo status $?'",
             &status);
  EXPECT_THAT(said,
              HasSubstr("cannot write into " + (folder / "read-only").string() +
                        ", the folder of read-only/show.mp4: Read-only file system\nstatus 1"));
}

// The README's recipe for many machines, with this machine as the only one (":" in the
// list of machines): GNU parallel renders the parts, and the join makes the video.
TEST(RenderVideoTest, TheGnuParallelRecipeMakesTheVideo) {
  fs::path folder = short_show("render_video_parallel");
  std::ofstream(folder / "machines.txt") << ":\n";
  std::string render =
      KILN_RENDER_VIDEO " --kiln " KILN_PROGRAM " --data data --size 640x360 --to 3";
  int status = 0;
  std::string said = run("cd '" + folder.string() + "' && parallel -j1 --sshloginfile machines.txt "
                         "--return part{}.mp4 --cleanup " + render +
                         " --part {}/3 part{}.mp4 ::: $(seq 3) && " + render +
                         " --join show.mp4 $(seq -f part%g.mp4 3)",
                         &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_EQ(probe(folder / "show.mp4", "v:0", "nb_read_frames"), "75\n");
}

}  // namespace
}  // namespace kiln
