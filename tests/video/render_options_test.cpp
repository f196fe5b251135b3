// kiln-render-video's command line: what it takes, and what it refuses with which words.
#include "video/render_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kiln {
namespace {

// Splits at spaces only and drops empty words, so "a  b" gives "a" and "b" and an empty line gives
// no arguments at all. There is no quoting: a word with a space in it, or an empty one, can't be
// written this way.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t end = line.find(' ', at);
    // The last word has no space after it; taking the line's length as its end makes the next
    // start lie past the line, which ends the loop.
    if (end == std::string::npos) end = line.size();
    if (end > at) out.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// An empty string returned means the line was accepted. The first check is an ASSERT because the
// fields compared after it mean nothing if the line was refused.
TEST(RenderOptionsTest, EveryOptionIsTaken) {
  RenderOptions o;
  ASSERT_EQ(read_render_options(words("--size 1920x1080 --aspect 4:3 --fps 60 --from 56 --to 80.5 "
                                      "--data d --keep-frames k --crf 0 --preset slow --lossless "
                                      "--jobs 3 --part 2/8 --kiln ./k --restart -- -odd.mp4"),
                                &o),
            "");
  EXPECT_EQ(o.width, 1920);
  EXPECT_EQ(o.height, 1080);
  // 4:3 is item 0, the first of the three aspects that the refusal of 2:1 lists.
  EXPECT_EQ(o.aspect_item, 0);
  EXPECT_EQ(o.fps, 60);
  EXPECT_EQ(o.from, 56);
  EXPECT_EQ(o.to, 80.5);
  EXPECT_EQ(o.data, "d");
  EXPECT_EQ(o.keep, "k");
  EXPECT_EQ(o.crf, 0);
  EXPECT_EQ(o.preset, "slow");
  EXPECT_TRUE(o.lossless);
  EXPECT_EQ(o.jobs, 3);
  // The part's number is kept as typed, counted from 1: 2/8 gives 2, not 1.
  EXPECT_EQ(o.part_index, 2);
  EXPECT_EQ(o.part_count, 8);
  EXPECT_EQ(o.kiln, "./k");
  EXPECT_TRUE(o.restart);
  // After "--" a leading dash no longer marks an option, so this is the output's name.
  EXPECT_EQ(o.out, "-odd.mp4");

  RenderOptions join;
  // The first name is the output and stays out of parts; the others keep their order.
  ASSERT_EQ(read_render_options(words("--join all.mp4 1.mp4 2.mp4"), &join), "");
  EXPECT_TRUE(join.join);
  EXPECT_EQ(join.parts, (std::vector<std::string>{"1.mp4", "2.mp4"}));
  // --fps 0 is out of range, yet a later --help or --version still gets the line accepted.
  RenderOptions help;
  EXPECT_EQ(read_render_options(words("--fps 0 --help"), &help), "");
  EXPECT_TRUE(help.help);
  RenderOptions version;
  EXPECT_EQ(read_render_options(words("--fps 0 --version"), &version), "");
  EXPECT_TRUE(version.version);
  RenderOptions named;
  EXPECT_EQ(read_render_options(words("-- --version.mp4"), &named), "");
  EXPECT_EQ(named.out, "--version.mp4");
}

// Several cases sit just outside a limit: 241 for --fps, 52 for --crf, 0 for --jobs, and part 3 of
// 2.
TEST(RenderOptionsTest, RefusalsSayWhatIsWrong) {
  const struct {
    const char* line;
    const char* said;
  } cases[] = {
      {"", "usage"},
      {"--size 1280 a.mp4", "--size takes WIDTHxHEIGHT, such as 1280x720, not '1280'"},
      {"--aspect 2:1 a.mp4", "--aspect takes 4:3, 16:10 or 16:9, not '2:1'"},
      {"--fps 241 a.mp4", "--fps takes a whole number from 1 to 240, not '241'"},
      {"--from -1 a.mp4", "--from takes a beat, such as 64 or 96.5, not '-1'"},
      {"--from 1e3 a.mp4", "--from takes a beat, such as 64 or 96.5, not '1e3'"},
      {"--from 10 --to 10 a.mp4", "--to (10) must be a later beat than --from (10)"},
      {"--crf 52 a.mp4", "--crf takes 0 to 51, not '52'"},
      {"--preset quick a.mp4",
       "--preset takes one of ultrafast superfast veryfast faster fast "
       "medium slow slower veryslow, not 'quick'"},
      {"--jobs 0 a.mp4", "--jobs takes a whole number from 1 to 64, not '0'"},
      {"--part 3/2 a.mp4", "--part takes I/N, the I-th of N parts, such as 2/8, not '3/2'"},
      {"--from 1000000.5 a.mp4", "--from takes a beat, such as 64 or 96.5, not '1000000.5'"},
      {"--restart --join a.mp4 b.mp4", "--restart goes with a render, not with --join"},
      {"--part 1/2 --join a.mp4 b.mp4", "--join and --part go to different runs"},
      {"--join a.mp4", "--join needs the parts to join after the output's name"},
      {"a.mp4 b.mp4", "one output file only"},
      {"a.mkv", "the videos' names must end in .mp4, not 'a.mkv'"},
      {"--fps", "--fps needs a value"},
      {"--sharp a.mp4", "unknown option --sharp"},
  };
  for (const auto& c : cases) {
    // Fresh options for each case, so nothing set by one line reaches the next.
    RenderOptions o;
    // Only the start is compared, so a case may give just the opening of a longer message, as
    // "usage" does.
    EXPECT_THAT(read_render_options(words(c.line), &o), ::testing::StartsWith(c.said)) << c.line;
  }
  // Words a shell passes whole: an empty part, names with a newline.
  const struct {
    // A list rather than a line, since words() would drop the empty value after --part.
    std::vector<std::string> arguments;
    const char* said;
  } whole_words[] = {
      {{"--part", "", "a.mp4"}, "--part takes I/N, the I-th of N parts, such as 2/8, not ''"},
      {{"two\nlines.mp4"}, "a video's name may not hold a newline"},
      {{"--keep-frames", "a\nb", "a.mp4"}, "a name given to --data, --keep-frames or --kiln may"},
  };
  for (const auto& c : whole_words) {
    RenderOptions o;
    EXPECT_THAT(read_render_options(c.arguments, &o), ::testing::StartsWith(c.said)) << c.said;
  }
}

TEST(RenderOptionsTest, TheUsageNamesTheProgramAsCalled) {
  std::string usage = render_usage("scripts/render-video.sh");
  EXPECT_THAT(usage, ::testing::HasSubstr("  scripts/render-video.sh [OPTIONS] [--] OUT.mp4"));
  // The bracket limits this to the synopsis: the built-in name may still appear elsewhere in the
  // text.
  EXPECT_THAT(usage, ::testing::Not(::testing::HasSubstr("kiln-render-video [")));
}

}  // namespace
}  // namespace kiln
