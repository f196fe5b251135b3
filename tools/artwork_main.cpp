// kiln_artwork: makes the show's data folder, the music and the seven pictures.
//
//   kiln_artwork OUT_DIR [--from SECONDS] [--seconds SECONDS]
//
// Writes OUT_DIR/korvatmaindemobiisiv3.mp3 and the pictures. --from and --seconds render
// only that stretch of the music (for quick checks); the pictures are always whole. Every
// file is written under a temporary name and renamed when complete, so an interrupted run
// never leaves a truncated file that looks finished. The output depends on nothing but
// this program: no clock, no unseeded randomness, one thread.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "jpeg_writer.h"
#include "mp3_writer.h"
#include "pictures.h"
#include "score.h"

namespace {

bool write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::string temp = path + ".part";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "kiln_artwork: cannot write %s: %s\n", temp.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (std::fclose(f) == 0) && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    std::fprintf(stderr, "kiln_artwork: writing %s failed: %s\n", path.c_str(), std::strerror(errno));
    std::remove(temp.c_str());
  }
  return ok;
}

bool parse_seconds(const char* text, double& out) {
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(v >= 0.0) || v > kiln::art::MUSIC_SECONDS) return false;
  out = v;
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: kiln_artwork OUT_DIR [--from SECONDS] [--seconds SECONDS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kiln::art;
  if (argc < 2) return usage();
  std::string out_dir = argv[1];
  double from = 0.0, seconds = MUSIC_SECONDS;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--from" || arg == "--seconds") && i + 1 < argc) {
      double v = 0.0;
      if (!parse_seconds(argv[++i], v)) return usage();
      (arg == "--from" ? from : seconds) = v;
    } else {
      return usage();
    }
  }
  if (seconds <= 0.0 || from + seconds > MUSIC_SECONDS) {
    std::fprintf(stderr, "kiln_artwork: the music is %.0f seconds long\n", MUSIC_SECONDS);
    return 2;
  }

  std::error_code ec;
  if (!std::filesystem::is_directory(out_dir, ec)) {
    std::fprintf(stderr, "kiln_artwork: %s is not a folder\n", out_dir.c_str());
    return 1;
  }

  // The pictures first: they take a second, the music most of the run.
  Image title = paint_title(KILN_TITLE_FONT);
  if (title.width == 0) {
    std::fprintf(stderr, "kiln_artwork: cannot draw the title with the font %s\n", KILN_TITLE_FONT);
    return 1;
  }
  struct Picture {
    const char* name;
    Image image;
  };
  Picture pictures[] = {
      {"korvatrix-dravo-QV.jpg", std::move(title)},
      {"intro1.jpg", paint_intro1()},
      {"intro2.jpg", paint_intro2()},
      {"intro3.jpg", paint_intro3()},
      {"intro4.jpg", paint_intro4()},
      {"pier.jpg", paint_pier()},
      {"raita.jpg", paint_raita()},
  };
  for (const Picture& p : pictures) {
    std::vector<unsigned char> jpeg = encode_jpeg(p.image, 90);
    if (jpeg.empty()) {
      std::fprintf(stderr, "kiln_artwork: JPEG encoding of %s failed\n", p.name);
      return 1;
    }
    if (!write_file(out_dir + "/" + p.name, jpeg)) return 1;
  }

  Stereo music = render_music(from, seconds);
  std::vector<unsigned char> mp3 = encode_mp3(music);
  if (mp3.empty()) {
    std::fprintf(stderr, "kiln_artwork: MP3 encoding failed\n");
    return 1;
  }
  if (!write_file(out_dir + "/korvatmaindemobiisiv3.mp3", mp3)) return 1;
  return 0;
}
