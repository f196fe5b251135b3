// The frames at the top of the README, made by kiln itself: the frame of a whole beat
// drawn in capture mode at 640 x 360 (16:9, windowed, off-screen, answered by
// KILN_DIALOG), halved in each direction (each pixel the rounded mean of a 2 x 2 block)
// and kept as a 320 x 180 PNG file named after its beat, beat-40.png.
//
// Every step after kiln's drawing is integer arithmetic on the frame's bytes, so a frame
// that kiln draws the same gives the same pixels; the test draws the committed beats again
// and compares their pixels (not the PNG files' bytes, which depend on zlib) exactly.
// Stands on libpng, and on kiln's frame files (video/frame_files.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kiln {

// The frames are drawn at this size, and kept README_FRAME_SHRINK times smaller each way.
constexpr int README_FRAME_DRAWN_WIDTH = 640;
constexpr int README_FRAME_DRAWN_HEIGHT = 360;
constexpr int README_FRAME_SHRINK = 2;

// Rows of pixels from the top down, three bytes (red, green, blue) a pixel, no padding.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

// "beat-40.png" for beat 40; the beat of such a name, or -1 for any other name.
std::string readme_frame_name(int beat);
int readme_frame_beat(const std::string& name);

// Has kiln (the program at kiln) draw the frame of beat in capture mode, in the working
// folder work (which holds data/), its frame file written into frames, and reads it. False
// with why when kiln fails or its frame cannot be read.
bool draw_readme_frame(const std::filesystem::path& kiln, const std::filesystem::path& work,
                       const std::filesystem::path& frames, int beat, Picture* frame,
                       std::string* why);

// The picture made factor times smaller each way, each pixel the mean of a factor x factor
// block rounded half up; width and height must be multiples of factor.
Picture shrink_picture(const Picture& picture, int factor);

// A 24-bit BMP file as kiln writes its frames (rows bottom-up, padded to four bytes).
bool read_bmp(const std::filesystem::path& path, Picture* picture, std::string* why);
// An 8-bit RGB PNG file, and reading one back (other kinds are refused, saying so).
bool write_png(const std::filesystem::path& path, const Picture& picture, std::string* why);
bool read_png(const std::filesystem::path& path, Picture* picture, std::string* why);

}  // namespace kiln
