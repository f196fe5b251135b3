// The show's generated artwork in the build's data/ folder: the seven pictures decode at
// the sizes the show expects, the title's bar track lies where the loading screen draws the
// bar, the music decodes to the whole piece with its level, pulse and sections, and the
// generator gives the same bytes on every run.
//
// The pictures are read with the show's own JPEG loader and the music with the sound
// library's own decoder.
#include <gtest/gtest.h>
#include <mpg123.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/jpeg_loader.h"
#include "mastering.h"
#include "pictures.h"
#include "platform/mp3_decoder.h"

extern char** environ;

namespace kiln::art {
namespace {

const std::string DATA_DIR = KILN_ARTWORK_DATA_DIR;
const char* const ARTWORK_FILES[] = {
    "korvatmaindemobiisiv3.mp3", "korvatrix-dravo-QV.jpg", "intro1.jpg", "intro2.jpg",
    "intro3.jpg", "intro4.jpg", "pier.jpg", "raita.jpg",
};

std::vector<unsigned char> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  // Channel c of pixel (x, y) as 0..1.
  float at(int x, int y, int c) const {
    return rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] / 255.0f;
  }
  float grey(int x, int y) const { return (at(x, y, 0) + at(x, y, 1) + at(x, y, 2)) / 3.0f; }
};

// The picture as the show decodes it.
Picture read_picture(const std::string& path) {
  Picture p;
  unsigned char* rgb = read_jpeg(path.c_str(), &p.width, &p.height);
  if (!rgb) return p;
  p.rgb.assign(rgb, rgb + static_cast<std::size_t>(p.width) * p.height * 3);
  std::free(rgb);
  return p;
}

struct Music {
  long rate = 0;     // as stored in the file
  int channels = 0;  // as stored in the file
  Stereo pcm;        // as the show's decoder plays it at 44100 Hz
};

Music read_music(const std::string& path) {
  Music m;
  // The stored format, read from the file's first frame.
  mpg123_init();
  int err = 0;
  mpg123_handle* h = mpg123_new(nullptr, &err);
  if (!h) return m;
  int encoding = 0;
  if (mpg123_open(h, path.c_str()) == MPG123_OK)
    mpg123_getformat(h, &m.rate, &m.channels, &encoding);
  mpg123_close(h);
  mpg123_delete(h);

  // The samples, through the sound library's own decoder.
  std::vector<unsigned char> bytes = file_bytes(path);
  Mp3Decoder decoder;
  if (!open_mp3(&decoder, bytes.data(), static_cast<std::int64_t>(bytes.size()), 44100)) return m;
  std::vector<float> buffer(2 * 4096);
  while (int frames = read_mp3(&decoder, buffer.data(), 4096)) {
    for (int i = 0; i < frames; i++) {
      m.pcm.left.push_back(buffer[2 * i]);
      m.pcm.right.push_back(buffer[2 * i + 1]);
    }
  }
  close_mp3(&decoder);
  return m;
}

// Mean square of the mono mix over [from, to) seconds, after an optional filter.
template <class Filter>
double energy(const Stereo& s, double from, double to, Filter&& filter) {
  std::size_t a = static_cast<std::size_t>(from * SAMPLE_RATE), b = static_cast<std::size_t>(to * SAMPLE_RATE);
  double sum = 0.0;
  for (std::size_t i = a; i < b && i < s.left.size(); ++i) {
    double v = filter(0.5 * (s.left[i] + s.right[i]));
    sum += v * v;
  }
  return sum / static_cast<double>(b - a);
}

double db(double power) { return 10.0 * std::log10(power + 1e-20); }


int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ArtworkTest, PicturesDecodeAsColourJpegsOfTheirSizes) {
  struct Case {
    const char* name;
    int width, height;
  };
  // The title and intro pictures fill the 16:9 view; the two textures are bound without
  // the texture matrix that hides padding, so they must be powers of two.
  const Case cases[] = {
      {"korvatrix-dravo-QV.jpg", 1280, 720}, {"intro1.jpg", 1280, 720}, {"intro2.jpg", 1280, 720},
      {"intro3.jpg", 1280, 720},             {"intro4.jpg", 1280, 720}, {"pier.jpg", 512, 512},
      {"raita.jpg", 256, 256},
  };
  for (const Case& c : cases) {
    Picture p = read_picture(DATA_DIR + "/" + c.name);
    EXPECT_EQ(p.width, c.width) << c.name;
    EXPECT_EQ(p.height, c.height) << c.name;
    if (p.rgb.empty()) continue;
    // Not a blank: every picture has real light and dark in it.
    float lo = 1.0f, hi = 0.0f;
    for (int y = 0; y < p.height; y += 4)
      for (int x = 0; x < p.width; x += 4) {
        lo = std::min(lo, p.grey(x, y));
        hi = std::max(hi, p.grey(x, y));
      }
    EXPECT_GT(hi - lo, 0.5f) << c.name;
  }
}

// The loading screen draws its white bar from x 0.34668 to at most 0.34668 + 0.333 of the
// picture's width, y 0.78515625 to 0.806640625 of its height: the title must have a dark
// track there, framed by something bright, or the bar would be lost.
TEST(ArtworkTest, TitleHasADarkFramedTrackUnderTheLoadingBar) {
  Picture p = read_picture(DATA_DIR + "/korvatrix-dravo-QV.jpg");
  ASSERT_EQ(p.width, 1280);
  ASSERT_EQ(p.height, 720);
  const float x0 = 0.34668f * 1280, x1 = (0.34668f + 0.333f) * 1280;
  const float y0 = 0.78515625f * 720, y1 = 0.806640625f * 720;
  double inside = 0.0, darkest_edge = 1.0;
  int n = 0;
  for (int y = static_cast<int>(std::ceil(y0)); y < static_cast<int>(y1); ++y)
    for (int x = static_cast<int>(std::ceil(x0)); x < static_cast<int>(x1); ++x) {
      inside += p.grey(x, y);
      ++n;
    }
  EXPECT_LT(inside / n, 0.06);
  // The frame: a bright line a few pixels outside the bar all the way round.
  auto brightest_near = [&](int x, int y, int dx, int dy) {
    float best = 0.0f;
    for (int k = 3; k <= 12; ++k) best = std::max(best, p.grey(x + k * dx, y + k * dy));
    return best;
  };
  for (int x = static_cast<int>(x0) + 4; x < static_cast<int>(x1) - 4; x += 16) {
    darkest_edge = std::min<double>(darkest_edge, brightest_near(x, static_cast<int>(y0), 0, -1));
    darkest_edge = std::min<double>(darkest_edge, brightest_near(x, static_cast<int>(y1), 0, 1));
  }
  for (int y = static_cast<int>(y0) + 2; y < static_cast<int>(y1) - 1; y += 4) {
    darkest_edge = std::min<double>(darkest_edge, brightest_near(static_cast<int>(x0), y, -1, 0));
    darkest_edge = std::min<double>(darkest_edge, brightest_near(static_cast<int>(x1), y, 1, 0));
  }
  EXPECT_GT(darkest_edge, 0.6);
}

TEST(ArtworkTest, StrokeTextureIsGreyAtItsMeanAndTilesWithoutSeams) {
  Picture p = read_picture(DATA_DIR + "/raita.jpg");
  ASSERT_EQ(p.width, 256);
  double sum = 0.0, colour = 0.0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      sum += p.grey(x, y);
      colour = std::max<double>(colour, std::fabs(p.at(x, y, 0) - p.at(x, y, 2)));
    }
  // Mean grey where the sketch needs it over the show's scene (see RAITA_MEAN); and grey,
  // not tinted.
  EXPECT_NEAR(sum / (p.width * p.height), RAITA_MEAN, 0.02);
  EXPECT_LT(colour, 0.05);
  // Across the wrap (last column to first, last row to first) the picture changes no more
  // than between any two neighbouring columns or rows.
  auto column_step = [&](int a, int b) {
    double d = 0.0;
    for (int y = 0; y < p.height; ++y) d += std::fabs(p.grey(a, y) - p.grey(b, y));
    return d / p.height;
  };
  auto row_step = [&](int a, int b) {
    double d = 0.0;
    for (int x = 0; x < p.width; ++x) d += std::fabs(p.grey(x, a) - p.grey(x, b));
    return d / p.width;
  };
  double columns = 0.0, rows = 0.0;
  for (int k = 0; k + 1 < 256; ++k) {
    columns += column_step(k, k + 1);
    rows += row_step(k, k + 1);
  }
  EXPECT_LT(column_step(255, 0), 1.5 * columns / 255);
  EXPECT_LT(row_step(255, 0), 1.5 * rows / 255);
}

TEST(ArtworkTest, BoxTextureHasStrongLightAndDarkInRed) {
  // The sketch pass shades by the red channel of the lit boxes.
  Picture p = read_picture(DATA_DIR + "/pier.jpg");
  ASSERT_EQ(p.width, 512);
  double sum = 0.0, sq = 0.0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      double r = p.at(x, y, 0);
      sum += r;
      sq += r * r;
    }
  double n = p.width * p.height, mean = sum / n;
  EXPECT_GT(std::sqrt(sq / n - mean * mean), 0.15);
  // Dark edges all round, so that every box face is framed.
  for (int k = 0; k < 512; k += 32) {
    EXPECT_LT(p.at(k, 10, 0), 0.35f);
    EXPECT_LT(p.at(10, k, 0), 0.35f);
  }
}

TEST(ArtworkTest, MusicIsTheWholePieceCleanlyMastered) {
  Music m = read_music(DATA_DIR + "/korvatmaindemobiisiv3.mp3");
  ASSERT_EQ(m.channels, 2);
  EXPECT_EQ(m.rate, 44100);
  // 4:48, sample for sample (the encoder's delay and padding are recorded in the stream).
  EXPECT_NEAR(static_cast<double>(m.pcm.left.size()), 288.0 * 44100, 1152);
  EXPECT_LE(20.0 * std::log10(sample_peak(m.pcm)), -1.0);
  EXPECT_NEAR(integrated_loudness(m.pcm), -14.0, 1.0);
  double dc_l = 0.0, dc_r = 0.0;
  for (std::size_t i = 0; i < m.pcm.left.size(); ++i) {
    dc_l += m.pcm.left[i];
    dc_r += m.pcm.right[i];
  }
  EXPECT_LT(std::fabs(dc_l / static_cast<double>(m.pcm.left.size())), 1e-3);
  EXPECT_LT(std::fabs(dc_r / static_cast<double>(m.pcm.right.size())), 1e-3);
}

TEST(ArtworkTest, MusicPulsesOnEveryShowBeat) {
  Music m = read_music(DATA_DIR + "/korvatmaindemobiisiv3.mp3");
  ASSERT_GT(m.pcm.left.size(), 280u * 44100);
  // The low end (a one-pole low-pass at 150 Hz) rises sharply at every whole second until
  // the last chord: compare the 80 ms after each beat with the 80 ms ending 120 ms before it.
  std::vector<float> low(m.pcm.left.size());
  double state = 0.0, a = 1.0 - std::exp(-2.0 * ART_PI * 150.0 / SAMPLE_RATE);
  for (std::size_t i = 0; i < low.size(); ++i) {
    state += a * (0.5 * (m.pcm.left[i] + m.pcm.right[i]) - state);
    low[i] = static_cast<float>(state);
  }
  Stereo lows{low, low};
  auto pass = [](double v) { return v; };
  for (int beat = 1; beat <= 272; ++beat) {
    double after = energy(lows, beat, beat + 0.08, pass);
    double before = energy(lows, beat - 0.2, beat - 0.12, pass);
    EXPECT_GT(db(after) - db(before), 3.0) << "beat " << beat;
  }
}

TEST(ArtworkTest, MusicSectionsFollowTheShow) {
  Music m = read_music(DATA_DIR + "/korvatmaindemobiisiv3.mp3");
  ASSERT_GT(m.pcm.left.size(), 287u * 44100);
  const Stereo& s = m.pcm;
  auto all = [](double v) { return v; };
  // Treble: what a four-pole high-pass at 5.5 kHz lets through.
  auto treble_share = [&](double from, double to) {
    double k = std::exp(-2.0 * ART_PI * 5500.0 / SAMPLE_RATE), lp[4] = {0, 0, 0, 0};
    auto high = [&](double v) {
      for (double& z : lp) {
        z = (1.0 - k) * v + k * z;
        v -= z;
      }
      return v;
    };
    return db(energy(s, from, to, high)) - db(energy(s, from, to, all));
  };
  // The intro builds up from quiet: each picture's stretch louder than the one before, and
  // the drop at 64 louder still.
  const double stretches[][2] = {{1, 8}, {18, 33}, {33, 47}, {47, 57}, {57, 63}, {64, 96}};
  for (int i = 0; i + 1 < 6; ++i)
    EXPECT_LT(db(energy(s, stretches[i][0], stretches[i][1], all)),
              db(energy(s, stretches[i + 1][0], stretches[i + 1][1], all)) - 0.5)
        << "stretch from " << stretches[i][0];
  EXPECT_LT(db(energy(s, 1, 8, all)), db(energy(s, 64, 96, all)) - 8.0);
  // From 152 the music is much brighter than in the drop and the breakdown (once the
  // breakdown's opening crash has faded).
  EXPECT_GT(treble_share(152, 192), treble_share(64, 128) + 3.0);
  EXPECT_GT(treble_share(152, 192), treble_share(131, 146) + 10.0);
  // The breakdown at 128 is quieter than the sections around it.
  EXPECT_LT(db(energy(s, 130, 144, all)), db(energy(s, 112, 126, all)) - 3.0);
  EXPECT_LT(db(energy(s, 130, 144, all)), db(energy(s, 154, 190, all)) - 3.0);
  // A real ending: the last chord at 272 stands out, then the music dies away to silence.
  EXPECT_GT(db(energy(s, 272, 273, all)), db(energy(s, 266, 271, all)) + 3.0);
  EXPECT_LT(db(energy(s, 286, 288, all)), -70.0);
}

TEST(ArtworkTest, GeneratorGivesTheSameBytesOnEveryRun) {
  // Two runs that render a stretch of the music across the drop (the end of the riser and
  // the snare roll, the crash and impact, the full beat and the theme) and all the pictures.
  const std::string dirs[2] = {"artwork_run_a", "artwork_run_b"};
  for (const std::string& d : dirs) {
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    ASSERT_EQ(run({KILN_ARTWORK_TOOL, d, "--from", "62", "--seconds", "4"}), 0);
  }
  for (const char* name : ARTWORK_FILES) {
    std::vector<unsigned char> a = file_bytes(dirs[0] + "/" + name);
    std::vector<unsigned char> b = file_bytes(dirs[1] + "/" + name);
    EXPECT_FALSE(a.empty()) << name;
    EXPECT_TRUE(a == b) << name;
  }
  // The pictures are always made whole, so they also match the build's own.
  for (const char* name : ARTWORK_FILES) {
    if (std::string(name).find(".jpg") == std::string::npos) continue;
    EXPECT_TRUE(file_bytes(dirs[0] + "/" + name) == file_bytes(DATA_DIR + "/" + name)) << name;
  }
  // No half-written files are left behind.
  for (const auto& entry : std::filesystem::directory_iterator(dirs[0]))
    EXPECT_EQ(entry.path().extension().string().find(".part"), std::string::npos) << entry.path();
}

TEST(ArtworkTest, GeneratorRefusesBadArguments) {
  std::filesystem::create_directories("artwork_run_bad");
  const std::vector<std::vector<std::string>> bad = {
      {KILN_ARTWORK_TOOL},
      {KILN_ARTWORK_TOOL, "artwork_run_bad", "--seconds", "abc"},
      {KILN_ARTWORK_TOOL, "artwork_run_bad", "--from", "280", "--seconds", "20"},
      {KILN_ARTWORK_TOOL, "artwork_run_bad", "--seconds", "0"},
      {KILN_ARTWORK_TOOL, "artwork_run_bad", "--loud"},
      {KILN_ARTWORK_TOOL, "no_such_folder/below", "--seconds", "1"},
  };
  for (const auto& args : bad) EXPECT_NE(run(args), 0) << args.back();
}

}  // namespace
}  // namespace kiln::art
