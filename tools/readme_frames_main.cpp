// kiln_readme_frames KILN WORK FOLDER BEAT...: the README's frames of the beats given, drawn
// by the program KILN in the working folder WORK (which holds its data/), into FOLDER as
// beat-N.png; any other beat-N.png there is removed, so that the folder holds the frames
// asked for and no others. scripts/readme-frames.sh runs it on the release build.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "readme_frames.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s KILN WORK FOLDER BEAT...\n", argv[0]);
    return 2;
  }
  fs::path kiln = fs::absolute(argv[1]), work = argv[2], folder = argv[3];
  std::vector<int> beats;
  for (int i = 4; i < argc; i++) {
    char* end = nullptr;
    long beat = std::strtol(argv[i], &end, 10);
    if (*end || beat < 0 || beat > 100000) {
      std::fprintf(stderr, "%s: a beat is a whole number, not \"%s\"\n", argv[0], argv[i]);
      return 2;
    }
    beats.push_back(static_cast<int>(beat));
  }
  char scratch_name[] = "/tmp/kiln-readme-frames-XXXXXX";
  if (!mkdtemp(scratch_name)) {
    std::perror("mkdtemp");
    return 1;
  }
  fs::path scratch = scratch_name;
  std::error_code error;
  fs::create_directories(folder, error);

  // Each beat is a kiln of its own, all at once: each waits seconds at its start.
  std::vector<std::string> failures(beats.size());
  std::vector<std::thread> kilns;
  for (std::size_t i = 0; i < beats.size(); i++)
    kilns.emplace_back([&, i] {
      kiln::Picture frame;
      std::string why;
      if (!kiln::draw_readme_frame(kiln, work, scratch, beats[i], &frame, &why) ||
          !kiln::write_png(folder / kiln::readme_frame_name(beats[i]),
                           kiln::shrink_picture(frame, kiln::README_FRAME_SHRINK), &why))
        failures[i] = why;
    });
  for (std::thread& thread : kilns) thread.join();
  fs::remove_all(scratch, error);

  int status = 0;
  for (const std::string& failure : failures)
    if (!failure.empty()) {
      std::fprintf(stderr, "%s: %s\n", argv[0], failure.c_str());
      status = 1;
    }
  if (status != 0) return status;
  for (const auto& entry : fs::directory_iterator(folder)) {
    int beat = kiln::readme_frame_beat(entry.path().filename().string());
    bool asked = false;
    for (int b : beats) asked = asked || b == beat;
    if (beat >= 0 && !asked) fs::remove(entry.path());
  }
  for (int beat : beats) std::printf("%s\n", (folder / kiln::readme_frame_name(beat)).c_str());
  return 0;
}
