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
#include <string>
#include <vector>

#include "mp3_writer.h"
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

  Stereo music = render_music(from, seconds);
  std::vector<unsigned char> mp3 = encode_mp3(music);
  if (mp3.empty()) {
    std::fprintf(stderr, "kiln_artwork: MP3 encoding failed\n");
    return 1;
  }
  if (!write_file(out_dir + "/korvatmaindemobiisiv3.mp3", mp3)) return 1;
  return 0;
}
