// What a render hands down: a manifest in which every setting that changes the kept chunks'
// bytes has its line, and nothing else does (so a rerun goes on exactly when it would draw
// the same bytes); the seal's key; and every line of the kilns' environment.
#include "video/render_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kiln {
namespace {

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < line.size();) {
    std::size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    if (end > at) out.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The manifest of a render with these arguments (and the digests given).
std::vector<std::string> manifest_of(const std::string& arguments,
                                     const RenderDigests& digests = {"k1", "a1", "e1"}) {
  RenderOptions o;
  EXPECT_EQ(read_render_options(words(arguments + " out.mp4"), &o), "");
  double to = o.to < 0 ? 300 : o.to;
  return make_manifest(o, make_section(o.from, to - o.from, o.fps), chunk_grid(o.fps),
                       o.keep.empty() ? "" : "/abs/" + o.keep, digests);
}

TEST(RenderSettingsTest, EverySettingOfThePicturesHasItsLineAndNothingElseChangesTheManifest) {
  const std::vector<std::string> plain = manifest_of("--from 100 --to 110");
  EXPECT_EQ(plain, (std::vector<std::string>{
                       "format 2", "grid 25", "from 100", "to 110", "fps 25", "size 1280x720",
                       "aspect 16:9", "part none", "crf 21", "preset faster", "lossless no",
                       "keep-frames none", "kiln k1", "artwork a1", "encoder e1"}));
  const struct {
    std::string arguments;
    RenderDigests digests;
    std::vector<std::string> changed;  // the lines that differ from plain's, or none
  } cases[] = {
      {"--size 640x360", {"k1", "a1", "e1"}, {"size 640x360"}},
      {"--aspect 4:3", {"k1", "a1", "e1"}, {"aspect 4:3"}},
      {"--fps 30", {"k1", "a1", "e1"}, {"grid 30", "fps 30"}},
      {"--from 100.5", {"k1", "a1", "e1"}, {"from 100.5"}},
      {"--to 111", {"k1", "a1", "e1"}, {"to 111"}},
      {"--crf 20", {"k1", "a1", "e1"}, {"crf 20"}},
      {"--preset slow", {"k1", "a1", "e1"}, {"preset slow"}},
      {"--lossless", {"k1", "a1", "e1"}, {"lossless yes"}},
      {"--part 2/4", {"k1", "a1", "e1"}, {"part 2/4"}},
      {"--keep-frames frames", {"k1", "a1", "e1"}, {"keep-frames /abs/frames"}},
      {"", {"k2", "a1", "e1"}, {"kiln k2"}},
      {"", {"k1", "a2", "e1"}, {"artwork a2"}},
      {"", {"k1", "a1", "e2"}, {"encoder e2"}},
      // How many kilns draw, where the programs are found and --restart change no byte.
      {"--jobs 3 --data elsewhere --kiln ./other --restart", {"k1", "a1", "e1"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments + " " + c.digests.kiln + c.digests.artwork + c.digests.encoder);
    std::vector<std::string> lines = manifest_of("--from 100 --to 110 " + c.arguments, c.digests);
    ASSERT_EQ(lines.size(), plain.size());
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < lines.size(); i++)
      if (lines[i] != plain[i]) changed.push_back(lines[i]);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(render_key(lines) == render_key(plain), c.changed.empty());
  }
}

// The renderer a kiln says it draws with joins the manifest once, and the seal's key takes it
// as the kiln does; the render's own key leaves it out, as the kilns are given it before any
// has said its renderer.
TEST(RenderSettingsTest, TheRendererJoinsTheManifestAndTheSealsKey) {
  std::vector<std::string> plain = manifest_of("--from 100 --to 110");
  EXPECT_EQ(manifest_renderer(plain), "");
  std::vector<std::string> drawn = with_renderer(plain, "llvmpipe (LLVM 15); OpenGL 4.5");
  EXPECT_EQ(drawn.back(), "renderer llvmpipe (LLVM 15); OpenGL 4.5");
  EXPECT_EQ(manifest_renderer(drawn), "llvmpipe (LLVM 15); OpenGL 4.5");
  EXPECT_EQ(with_renderer(drawn, "softpipe").size(), drawn.size()) << "replaced, not added";
  EXPECT_EQ(render_key(drawn), render_key(plain));
  EXPECT_EQ(render_key(plain).size(), 64u);
  EXPECT_EQ(seal_key(render_key(plain), "softpipe"), render_key(plain) + "\nsoftpipe");
  EXPECT_EQ(beat_text(100.5), "100.5");
  EXPECT_EQ(beat_text(96.123456), "96.123456");
  EXPECT_EQ(beat_text(56), "56");
}

// Every line of a kiln's environment: the caller's, less what would change what a kiln draws
// or where (its display, its launcher's answers, a capture's settings, a developer's
// override), plus the render's own.
TEST(RenderSettingsTest, EveryLineOfAKilnsEnvironment) {
  const std::vector<std::string> caller = {
      "HOME=/home/someone", "DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0", "FUCK_KILN=1",
      "SDL_VIDEODRIVER=x11", "KILN_DIALOG=press:1002", "KILN_VIDEO_SIZE=3840x2160",
      "KILN_CAPTURE_CRF=40", "KILN_CAPTURE_SEAL=forged", "SDL_NO_SIGNAL_HANDLERS=0",
      "GALLIUM_DRIVER=llvmpipe", "PATH=/usr/bin"};
  const std::vector<std::string> kept = {"HOME=/home/someone", "GALLIUM_DRIVER=llvmpipe",
                                         "PATH=/usr/bin"};
  const struct {
    std::string arguments;
    std::vector<std::string> given;  // the caller's own additions
    int threads;
    std::vector<std::string> added;
  } cases[] = {
      {"--size 640x360 --aspect 4:3", {}, 0,
       {"SDL_AUDIODRIVER=dummy", "LP_NUM_THREADS=0", "SDL_VIDEODRIVER=offscreen",
        "SDL_NO_SIGNAL_HANDLERS=1",
        "KILN_DIALOG=uncheck:1003;find:1005: 640 x 360,;select:1006:0;press:1001",
        "KILN_CAPTURE_FPS=25", "KILN_CAPTURE_ORDERS=1", "KILN_CAPTURE_CRF=21",
        "KILN_CAPTURE_PRESET=faster", "KILN_CAPTURE_LOSSLESS=0", "KILN_CAPTURE_THREADS=1",
        "KILN_CAPTURE_SEAL=KEY"}},
      // A video size beyond the launcher's is asked for; the caller's audio driver and
      // llvmpipe threads are theirs; frame files go where asked.
      {"--size 1920x1080 --fps 50 --crf 0 --preset slow --lossless --keep-frames f",
       {"SDL_AUDIODRIVER=pulse", "LP_NUM_THREADS=4"}, 3,
       {"SDL_VIDEODRIVER=offscreen", "SDL_NO_SIGNAL_HANDLERS=1",
        "KILN_DIALOG=uncheck:1003;find:1005: 1920 x 1080,;select:1006:2;press:1001",
        "KILN_VIDEO_SIZE=1920x1080", "KILN_CAPTURE_FPS=50", "KILN_CAPTURE_ORDERS=1",
        "KILN_CAPTURE_CRF=0", "KILN_CAPTURE_PRESET=slow", "KILN_CAPTURE_LOSSLESS=1",
        "KILN_CAPTURE_THREADS=1", "KILN_CAPTURE_SEAL=KEY", "KILN_CAPTURE_FRAMES=/abs/f"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    RenderOptions o;
    ASSERT_EQ(read_render_options(words(c.arguments + " out.mp4"), &o), "");
    std::vector<std::string> environment = caller;
    environment.insert(environment.end(), c.given.begin(), c.given.end());
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), c.given.begin(), c.given.end());
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(kiln_environment(environment, o, c.threads, o.keep.empty() ? "" : "/abs/" + o.keep,
                               "KEY"),
              expected);
  }
}

}  // namespace
}  // namespace kiln
