// kiln-render-video's command line: the options, their checks and the usage text.
#pragma once

#include <string>
#include <vector>

#include "video/video_writer.h"

namespace kiln {

// The sizes beyond the launcher's own that --size takes: kiln is asked for them
// (KILN_VIDEO_SIZE), as it is for no other.
constexpr const char* VIDEO_SIZES[] = {"1920x1080", "2560x1440", "3840x2160"};

struct RenderOptions {
  int width = 1280, height = 720;
  std::string size = "1280x720";
  std::string aspect = "16:9";
  int aspect_item = 2;     // the launcher's list item of the aspect
  int fps = 25;
  double from = 0;
  double to = -1;          // negative: the end of the music
  std::string data;        // empty: beside the kiln program, or installed
  std::string keep;        // folder for the frame files; empty for none
  int crf = DEFAULT_CRF;   // video_writer.h says why these
  std::string preset = DEFAULT_PRESET;
  bool lossless = false;
  int jobs = 0;  // 0: a kiln a processor it may use, as far as the memory holds them
  int part_index = 0, part_count = 0;  // --part I/N; 0 when not given
  bool restart = false;                // what an earlier run kept is removed first
  bool join = false;
  bool help = false;
  bool version = false;
  std::string kiln;        // empty: the kiln beside this program
  std::string out;         // the video to write
  std::vector<std::string> parts;  // --join's parts, in order
};

// Reads the arguments (without the program's name). Returns an empty string, or the
// reason they are refused; "usage" when no file was named.
std::string read_render_options(const std::vector<std::string>& arguments, RenderOptions* options);

// The usage text, naming the program as it was called.
std::string render_usage(const std::string& program);

}  // namespace kiln
