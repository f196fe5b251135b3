// Capture mode end to end: the real kiln, headless, answered by KILN_DIALOG, writing its
// frames in a folder of its own. One file per frame of music, the same bytes on every run,
// sections that equal the same frames of a whole capture, the timeline's pictures where
// they belong, and a clear end when a frame cannot be written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/mp3_fixture.h"
#include "kiln_process.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::KilnProcess;
using testing_support::MUSIC_FILE;
using testing_support::show_folder;

// Windowed, in the virtual display's 640 x 360 mode, laid out for the given aspect item.
std::string answers(int aspect_item) {
  return "KILN_DIALOG=uncheck:1003;find:1005: 640 x 360,;select:1006:" +
         std::to_string(aspect_item) + ";press:1001";
}

// Runs kiln dw in folder with the extra settings until it ends; false when it fails.
::testing::AssertionResult capture(const fs::path& folder, std::vector<std::string> settings) {
  KilnProcess kiln(folder, {"dw"}, settings);
  if (!kiln.started()) return ::testing::AssertionFailure() << "kiln did not start";
  auto status = kiln.wait_for_exit(240s);
  if (!status) return ::testing::AssertionFailure() << "kiln did not end";
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0 || !kiln.error_text().empty())
    return ::testing::AssertionFailure() << "kiln failed: " << kiln.error_text();
  return ::testing::AssertionSuccess();
}

std::vector<unsigned char> read_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

fs::path frame_file(const fs::path& folder, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "zqw%05d.bmp", number);
  return folder / name;
}

int frames_in(const fs::path& folder) {
  int count = 0;
  while (fs::exists(frame_file(folder, count))) count++;
  return count;
}

// A 640 x 360 frame's pixels: 24-bit, bottom row first, no padding.
struct Frame {
  std::vector<unsigned char> bytes;
  // Red, green and blue of pixel (x, y), y from the top.
  const unsigned char* bgr(int x, int y) const {
    return &bytes[54 + (static_cast<std::size_t>(359 - y) * 640 + x) * 3];
  }
  double mean() const {
    double sum = 0;
    for (std::size_t i = 54; i < bytes.size(); i++) sum += bytes[i];
    return sum / (bytes.size() - 54);
  }
  bool row_black(int y) const {
    for (int x = 0; x < 640; x++)
      if (bgr(x, y)[0] || bgr(x, y)[1] || bgr(x, y)[2]) return false;
    return true;
  }
  bool grey() const {
    for (std::size_t i = 54; i + 2 < bytes.size(); i += 3)
      if (bytes[i] != bytes[i + 1] || bytes[i] != bytes[i + 2]) return false;
    return true;
  }
};

Frame frame(const fs::path& folder, int number) {
  Frame f{read_bytes(frame_file(folder, number))};
  EXPECT_EQ(f.bytes.size(), 54u + 640 * 360 * 3) << frame_file(folder, number);
  if (f.bytes.size() != 54u + 640 * 360 * 3) f.bytes.assign(54 + 640 * 360 * 3, 0);
  return f;
}

TEST(CaptureProgramTest, ShortMusicGivesOneFilePerFortyMsAndTheSameBytesTwice) {
  std::vector<fs::path> folders;
  for (const char* name : {"capture_short_a", "capture_short_b"}) {
    fs::path folder = show_folder(name);
    fs::remove(folder / "data" / MUSIC_FILE);
    testing_support::write_file(folder / "data" / MUSIC_FILE,
                                testing_support::make_tone_mp3(2.0, 440, 0.5));
    ASSERT_TRUE(capture(folder, {answers(2)}));
    folders.push_back(folder);
  }
  // Two seconds of music: 50 frames of 40 ms, and frame 50, whose time is the music's end.
  int count = frames_in(folders[0]);
  EXPECT_EQ(count, 51);
  EXPECT_EQ(frames_in(folders[1]), count);
  for (int i = 0; i < count; i++)
    ASSERT_TRUE(read_bytes(frame_file(folders[0], i)) == read_bytes(frame_file(folders[1], i)))
        << "frame " << i << " differs between two runs";
}

// A section may start at the music's very end (its last frame is the one at the end), but
// not past it: that is refused, naming the setting, its value and the music's length.
TEST(CaptureProgramTest, ASectionStartsAtTheMusicsEndAtTheLatest) {
  fs::path at_end = show_folder("capture_from_end");
  fs::path past_end = show_folder("capture_from_past_end");
  for (const fs::path& folder : {at_end, past_end}) {
    fs::remove(folder / "data" / MUSIC_FILE);
    testing_support::write_file(folder / "data" / MUSIC_FILE,
                                testing_support::make_tone_mp3(2.0, 440, 0.5));
  }
  ASSERT_TRUE(capture(at_end, {answers(2), "KILN_CAPTURE_FROM=2"}));
  EXPECT_TRUE(fs::exists(frame_file(at_end, 50)));
  EXPECT_FALSE(fs::exists(frame_file(at_end, 49)));
  EXPECT_FALSE(fs::exists(frame_file(at_end, 51)));

  KilnProcess kiln(past_end, {"dw"}, {answers(2), "KILN_CAPTURE_FROM=2.5"});
  ASSERT_TRUE(kiln.started());
  auto status = kiln.wait_for_exit(120s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
  EXPECT_EQ(kiln.error_text(),
            "KILN: error: KILN_CAPTURE_FROM (2.5) is past the end of the music, which is 2 "
            "beats (2.000 s) long\n");
  for (const auto& entry : fs::directory_iterator(past_end))
    EXPECT_NE(entry.path().extension(), ".bmp") << entry.path();
}

// At one frame a second, frame k is beat k: the timeline's intervals frame by frame.
TEST(CaptureProgramTest, TheTimelineBeatByBeatTwiceAndASectionOfIt) {
  fs::path whole = show_folder("capture_whole");
  fs::path again = show_folder("capture_again");
  fs::path section = show_folder("capture_section");
  std::vector<std::string> settings = {answers(2), "KILN_CAPTURE_FPS=1", "KILN_CAPTURE_TO=161"};
  ASSERT_TRUE(capture(whole, settings));
  ASSERT_TRUE(capture(again, settings));
  settings.push_back("KILN_CAPTURE_FROM=150");
  ASSERT_TRUE(capture(section, settings));

  ASSERT_EQ(frames_in(whole), 161);
  // Beat 0 is black; the first picture fades in to full at beat 8 (half as bright at 4).
  EXPECT_EQ(frame(whole, 0).mean(), 0.0);
  double full = frame(whole, 8).mean();
  EXPECT_GT(full, 10.0);
  EXPECT_NEAR(frame(whole, 4).mean(), full / 2, full * 0.05);
  // 16:9 on a 16:9 mode: the picture reaches the top and bottom rows (beat 40's sunset).
  EXPECT_FALSE(frame(whole, 40).row_black(0));
  EXPECT_FALSE(frame(whole, 40).row_black(359));
  // The pencil sketch: grey once the last picture has faded (beat 69) and for good.
  EXPECT_FALSE(frame(whole, 64).grey()) << "the picture still on top at beat 64";
  for (int beat = 69; beat <= 160; beat++) ASSERT_TRUE(frame(whole, beat).grey()) << beat;

  for (int beat = 0; beat <= 160; beat++)
    ASSERT_TRUE(read_bytes(frame_file(whole, beat)) == read_bytes(frame_file(again, beat)))
        << "beat " << beat << " differs between two captures";
  // A section's files keep their numbers and equal the whole capture's, byte for byte,
  // the additive ball that follows the treble (from beat 152) included.
  EXPECT_FALSE(fs::exists(frame_file(section, 149)));
  for (int beat = 150; beat <= 160; beat++)
    ASSERT_TRUE(read_bytes(frame_file(section, beat)) == read_bytes(frame_file(whole, beat)))
        << "beat " << beat << " of the section differs from the whole capture";
  EXPECT_FALSE(fs::exists(frame_file(section, 161)));
}

// Captures the section from one beat to another at fps frames a second into a fresh
// folder of the given name, 16:9 at 640 x 360.
fs::path capture_section(const std::string& name, int fps, const std::string& from,
                         const std::string& to) {
  fs::path folder = show_folder(name);
  EXPECT_TRUE(capture(folder, {answers(2), "KILN_CAPTURE_FPS=" + std::to_string(fps),
                               "KILN_CAPTURE_FROM=" + from, "KILN_CAPTURE_TO=" + to}));
  return folder;
}

// The share of a grey frame's pixels darker than grey 40.
double dark_share(const Frame& f) {
  long dark = 0;
  for (std::size_t i = 54; i + 2 < f.bytes.size(); i += 3) dark += f.bytes[i] < 40;
  return dark / (640.0 * 360.0);
}

// A section's first frame follows a seek from its warm-up: at every rate, the frame of a
// beat is then the one a capture at one frame a second gives, byte for byte.
TEST(CaptureProgramTest, ABeatsFrameIsTheSameAtEveryRateAndAfterEverySeek) {
  const struct {
    const char* beat;
    const char* to_at_1;
    int at_1, at_25, at_60;
  } beats[] = {
      {"100", "101", 100, 2500, 6000},  // the scene, its streaks over
      {"200", "201", 200, 5000, 12000},  // the additive ball, its grey from the treble
  };
  for (const auto& b : beats) {
    SCOPED_TRACE(std::string("beat ") + b.beat);
    std::string name = std::string("capture_rate_") + b.beat;
    fs::path one = capture_section(name + "_1", 1, b.beat, b.to_at_1);
    fs::path twenty_five = capture_section(name + "_25", 25, b.beat, std::string(b.beat) + ".04");
    fs::path sixty = capture_section(name + "_60", 60, b.beat, std::string(b.beat) + ".01");
    std::vector<unsigned char> expected = read_bytes(frame_file(one, b.at_1));
    ASSERT_EQ(expected.size(), 54u + 640 * 360 * 3);
    EXPECT_TRUE(read_bytes(frame_file(twenty_five, b.at_25)) == expected) << "25 frames/s";
    EXPECT_TRUE(read_bytes(frame_file(sixty, b.at_60)) == expected) << "60 frames/s";
  }
}

// Where the streaks end (beat 96, frame 2400) the light changes from the eye's side to the
// world's, and at beat 152 (frame 3800) the additive ball appears at scale 0; neither may
// leave a black frame behind. A section from beat 152 gives the same frames as one from
// 151: the ball's grey follows the spectrum of the frame's own time, wherever the music
// came from.
TEST(CaptureProgramTest, NoBlackFrameWhereTheStreaksEndOrTheBallAppearsAndTheSameFromAnyStart) {
  fs::path streaks_end = capture_section("capture_beat_96", 25, "95.92", "96.12");
  fs::path ball = capture_section("capture_beat_151", 25, "151", "153.04");
  fs::path ball_later = capture_section("capture_beat_152", 25, "152", "153.04");

  for (int number = 2398; number <= 2402; number++)
    EXPECT_LT(dark_share(frame(streaks_end, number)), 0.95) << "frame " << number;
  EXPECT_NEAR(dark_share(frame(streaks_end, 2400)), dark_share(frame(streaks_end, 2401)), 0.05)
      << "frame 2400 is lit like the frame after it";
  ASSERT_EQ(frames_in(ball_later), 0);  // numbered from 3800
  for (int number = 3775; number <= 3825; number++)
    ASSERT_LT(dark_share(frame(ball, number)), 0.95) << "frame " << number;
  for (int number = 3800; number <= 3825; number++)
    ASSERT_TRUE(read_bytes(frame_file(ball_later, number)) == read_bytes(frame_file(ball, number)))
        << "frame " << number << " differs between the sections from beats 151 and 152";
  EXPECT_FALSE(fs::exists(frame_file(ball_later, 3826)));
}

// What a kiln given the orders in its standard input ended with: its exit status (-1 when it
// did not start or exit) and what it said. It captures 640 x 360 from beat 100 to beat to.
struct Steered {
  int status = -1;
  std::string said;
};
Steered run_steered(const fs::path& folder, const std::string& orders, const std::string& to) {
  std::ofstream(folder / "orders.txt") << orders;
  KilnProcess kiln(folder, {"dw"},
                   {answers(2), "KILN_CAPTURE_FROM=100", "KILN_CAPTURE_TO=" + to,
                    "KILN_CAPTURE_ORDERS=1"},
                   KILN_PROGRAM, folder / "orders.txt");
  Steered ended;
  if (!kiln.started()) return ended;
  auto status = kiln.wait_for_exit(240s);
  if (status && WIFEXITED(*status)) ended.status = WEXITSTATUS(*status);
  ended.said = kiln.error_text();
  return ended;
}

// Orders steer a capture: its section cut short, then a section further on in another
// folder, then one back before it. Every frame written equals a whole capture's, none is
// written twice or left half-written, and the end of the orders ends the run.
TEST(CaptureProgramTest, OrdersCutASectionShortAndGoOnWithOthersInTheirFolders) {
  fs::path whole = capture_section("capture_orders_whole", 25, "100", "102");
  fs::path steered = show_folder("capture_orders");
  fs::path later = steered / "later";
  fs::path earlier = steered / "earlier";
  fs::create_directory(later);
  fs::create_directory(earlier);
  fs::path next = steered / "next";
  fs::create_directory(next);
  // The first section goes on into the next one, from the frame after its last.
  // (A folder named without its path is the working folder's, which each section's folder
  // becomes.)
  Steered ended = run_steered(steered,
                              "to 100.2\nnext 100.2 100.4 next\nnext 101.5 102 " + later.string() +
                                  "\nnext 100.6 101 " + earlier.string() + "\n",
                              "102");
  EXPECT_EQ(ended.status, 0) << ended.said;

  const struct {
    fs::path folder;
    int first, last;
  } sections[] = {
      {steered, 2500, 2504}, {next, 2505, 2509}, {later, 2538, 2549}, {earlier, 2515, 2524}};
  for (const auto& section : sections) {
    SCOPED_TRACE(section.folder.string());
    int files = 0;
    for (const auto& entry : fs::directory_iterator(section.folder))
      files += entry.path().string().find("zqw") != std::string::npos;
    EXPECT_EQ(files, section.last - section.first + 1);
    for (int number = section.first; number <= section.last; number++)
      ASSERT_TRUE(read_bytes(frame_file(section.folder, number)) ==
                  read_bytes(frame_file(whole, number)))
          << "frame " << number << " differs from the whole capture's";
  }
}

// A line that is no order, and a folder that cannot be written into, end the run with the
// reason.
TEST(CaptureProgramTest, AWrongOrderEndsTheRunQuotingIt) {
  const struct {
    const char* orders;
    const char* said;
  } cases[] = {
      {"sideways\n",
       "KILN: error: not an order: \"sideways\" (orders are \"to BEAT\" and \"next FROM TO "
       "FOLDER\")\n"},
      {"next 100.2 100.1 there\n", "KILN: error: not an order: \"next 100.2 100.1 there\""},
      {"next 100.2 100.4\n", "KILN: error: not an order: \"next 100.2 100.4\""},
      {"next 100.2 100.4 nowhere\n",
       "KILN: error: cannot write frames into nowhere: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orders);
    Steered ended = run_steered(show_folder("capture_wrong_order"), c.orders, "100.1");
    EXPECT_EQ(ended.status, 1);
    EXPECT_THAT(ended.said, ::testing::StartsWith(c.said));
  }
}

// A capture's video takes its name once it holds every frame of its section (to the music's
// end, here); a capture stopped before that (Ctrl-C, SIGTERM) leaves no video and says so.
TEST(CaptureProgramTest, AVideoTakesItsNameOnlyOnceWhole) {
  fs::path folder = show_folder("capture_video_whole");
  fs::remove(folder / "data" / MUSIC_FILE);
  testing_support::write_file(folder / "data" / MUSIC_FILE,
                              testing_support::make_tone_mp3(2.0, 440, 0.5));
  ASSERT_TRUE(capture(folder, {answers(2), "KILN_CAPTURE_VIDEO=whole.mp4"}));
  testing_support::CommandResult frames = testing_support::run_command(
      "ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" +
      (folder / "whole.mp4").string() + "'");
  EXPECT_EQ(frames.output, "51\n");

  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    fs::path stopped = show_folder("capture_video_stopped");
    KilnProcess kiln(stopped, {"dw"},
                     {answers(2), "KILN_CAPTURE_FROM=100", "KILN_CAPTURE_TO=110",
                      "KILN_CAPTURE_VIDEO=stopped.mp4"});
    ASSERT_TRUE(kiln.started());
    std::error_code error;
    ASSERT_TRUE(testing_support::poll_until(
        [&] { return fs::file_size(stopped / "stopped.mp4.part", error) > 0 && !error; }, 120s));
    kiln.signal(signal);
    auto status = kiln.wait_for_exit(60s);
    ASSERT_TRUE(status && WIFEXITED(*status)) << testing_support::ending(status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_THAT(
        kiln.error_text(),
        ::testing::MatchesRegex("KILN: error: the capture ended at frame [0-9]+, before the "
                                "end of its section: the video stopped.mp4 is not written\n"));
    EXPECT_FALSE(fs::exists(stopped / "stopped.mp4"));
    EXPECT_FALSE(fs::exists(stopped / "stopped.mp4.part"));
  }
}

TEST(CaptureProgramTest, FourThreeScreensGetBarsAboveAndBelow) {
  fs::path folder = show_folder("capture_bars");
  ASSERT_TRUE(capture(folder, {answers(0), "KILN_CAPTURE_FPS=1", "KILN_CAPTURE_FROM=40",
                               "KILN_CAPTURE_TO=41"}));
  // 640 x 360 laid out for 4:3: the 16:9 picture covers the middle 0.75 of the height.
  Frame f = frame(folder, 40);
  for (int y : {0, 20, 40, 320, 340, 359}) EXPECT_TRUE(f.row_black(y)) << "row " << y;
  for (int y : {46, 180, 313}) EXPECT_FALSE(f.row_black(y)) << "row " << y;
  EXPECT_FALSE(fs::exists(frame_file(folder, 41)));
}

TEST(CaptureProgramTest, AFrameThatCannotBeWrittenEndsTheRunWithItsReason) {
  fs::path folder = show_folder("capture_unwritable");
  fs::create_directory(frame_file(folder, 0));
  KilnProcess kiln(folder, {"dw"}, {answers(2)});
  ASSERT_TRUE(kiln.started());
  auto status = kiln.wait_for_exit(120s);
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status)) << "died of signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_EQ(kiln.error_text(), "KILN: error: error writing frame zqw00000.bmp: Is a directory\n");
  EXPECT_FALSE(fs::exists(frame_file(folder, 1)));
  // Nor is what was written of it left under another name.
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

}  // namespace
}  // namespace kiln
