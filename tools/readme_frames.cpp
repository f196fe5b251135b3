// The README's frames: kiln's capture of one beat, shrunk, as PNG (see readme_frames.h).
#include "readme_frames.h"

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "shell/launcher.h"
#include "video/frame_files.h"

// Runs kiln as a child process to draw one beat without a display, then turns the captured picture
// into a small RGB image and moves such images to and from PNG. draw_readme_frame builds the
// child's environment, starts it, waits for it to end and hands the frame it left on disk to
// read_bmp. The resulting Picture holds packed RGB rows from the top down, the layout that
// shrink_picture, write_png and read_png share. The functions that return bool set *why only when
// they return false.
extern char** environ;

namespace kiln {

namespace fs = std::filesystem;

namespace {

// Capture's frames a second of show time, at the show's 60 beats a minute: frame K of a
// whole beat B is B * 25.
constexpr int FRAMES_A_BEAT = 25;

// A file that cannot be opened comes back as an empty string, so callers see it as a file with no
// content, not as an error.
std::string whole_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Starts at the last byte, the most significant: 00 05 gives 5 * 256 + 0 = 1280. The cast to
// unsigned char keeps bytes of 0x80 and above from being sign-extended over the higher bits.
// Nothing checks the range here, so the caller must know that the bytes exist.
unsigned read_le(const std::string& bytes, std::size_t at, int count) {
  unsigned value = 0;
  for (int i = count - 1; i >= 0; i--)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// The environment of a kiln that draws one beat: this one's, less what would change what
// it draws or where, plus the capture's settings.
std::vector<std::string> capture_environment(const fs::path& frames, int beat) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; entry++) {
    std::string e = *entry;
    // The name is compared without its value, so every inherited KILN_ setting is dropped and
    // cannot compete with those added below.
    std::string name = e.substr(0, e.find('='));
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "FUCK_KILN" ||
        name == "SDL_VIDEODRIVER" || name == "SDL_AUDIODRIVER" || name.rfind("KILN_", 0) == 0)
      continue;
    environment.push_back(e);
  }
  auto control = [](int id) { return std::to_string(id); };
  environment.push_back("SDL_VIDEODRIVER=offscreen");
  environment.push_back("SDL_AUDIODRIVER=dummy");
  // A script for the launcher dialog, its steps parted by semicolons. The button that runs the
  // show is pressed last, once the mode and aspect are chosen.
  environment.push_back(
      "KILN_DIALOG=uncheck:" + control(LAUNCHER_FULLSCREEN) +
      ";find:" + control(LAUNCHER_MODE_LIST) + ": " + std::to_string(README_FRAME_DRAWN_WIDTH) +
      " x " + std::to_string(README_FRAME_DRAWN_HEIGHT) +
      ",;select:" + control(LAUNCHER_ASPECT_LIST) + ":2;press:" + control(LAUNCHER_RUN));
  environment.push_back("KILN_CAPTURE_FROM=" + std::to_string(beat));
  // Before the next frame, a twenty-fifth of a beat later.
  environment.push_back("KILN_CAPTURE_TO=" + std::to_string(beat) + ".02");
  environment.push_back("KILN_CAPTURE_FRAMES=" + frames.string());
  return environment;
}

}  // namespace

std::string readme_frame_name(int beat) { return "beat-" + std::to_string(beat) + ".png"; }

// Returns -1 unless the name is exactly what readme_frame_name would build. With "beat-7.jpg" the
// %n is never reached, so length stays 0 and fails the size test; "beat-07.png" parses as 7 but
// fails the comparison with "beat-7.png".
int readme_frame_beat(const std::string& name) {
  int beat = -1, length = 0;
  if (std::sscanf(name.c_str(), "beat-%d.png%n", &beat, &length) != 1 || beat < 0 ||
      static_cast<std::size_t>(length) != name.size() || readme_frame_name(beat) != name)
    return -1;
  return beat;
}

bool draw_readme_frame(const fs::path& kiln, const fs::path& work, const fs::path& frames, int beat,
                       Picture* frame, std::string* why) {
  std::vector<std::string> environment = capture_environment(frames, beat);
  // These pointers lead into the strings of environment, which must stay alive and unchanged until
  // posix_spawn returns.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = kiln.string(), mode = "dw";
  char* argv[] = {program.data(), mode.data(), nullptr};
  fs::path said = frames / ("kiln-" + std::to_string(beat) + ".txt");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in this order, before the program is loaded. A relative kiln or
  // frames path would therefore be resolved against work in the child, but against the current
  // directory when this process reads the files back.
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  // posix_spawn returns its error number rather than setting errno, hence strerror(failed) below.
  int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed) {
    *why = "cannot start " + program + ": " + std::strerror(failed);
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal counts as failure too. The child's error output, collected in the text file,
  // becomes part of the message.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *why = program + " failed drawing beat " + std::to_string(beat) + ": " + whole_file(said);
    return false;
  }
  // Beat 8, for example, is read from frame 8 * 25 = 200.
  return read_bmp(frames / frame_file_name(beat * FRAMES_A_BEAT), frame, why);
}

// Averages each factor by factor block into one pixel. Columns and rows left over by the division
// are dropped: a width of 1283 with factor 4 gives 320 and ignores the last 3 columns. The factor
// must be at least 1.
Picture shrink_picture(const Picture& picture, int factor) {
  Picture small;
  small.width = picture.width / factor;
  small.height = picture.height / factor;
  small.rgb.resize(static_cast<std::size_t>(small.width) * small.height * 3);
  const int area = factor * factor;
  for (int y = 0; y < small.height; y++)
    for (int x = 0; x < small.width; x++)
      for (int channel = 0; channel < 3; channel++) {
        int sum = 0;
        for (int dy = 0; dy < factor; dy++)
          for (int dx = 0; dx < factor; dx++)
            sum += picture.rgb[(static_cast<std::size_t>(y * factor + dy) * picture.width +
                                static_cast<std::size_t>(x * factor + dx)) *
                                   3 +
                               channel];
        // Adding half the area rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) / 4 =
        // 3.
        small.rgb[(static_cast<std::size_t>(y) * small.width + x) * 3 + channel] =
            static_cast<unsigned char>((sum + area / 2) / area);
      }
  return small;
}

bool read_bmp(const fs::path& path, Picture* picture, std::string* why) {
  std::string bytes = whole_file(path);
  if (bytes.size() < BMP_HEADER_SIZE || bytes.compare(0, 2, "BM") != 0) {
    *why = path.string() + " is not a BMP file";
    return false;
  }
  unsigned offset = read_le(bytes, 10, 4);
  int width = static_cast<int>(read_le(bytes, 18, 4));
  int height = static_cast<int>(read_le(bytes, 22, 4));
  unsigned bits = read_le(bytes, 28, 2);
  // Rows stored from the top down have a negative height and are refused here. The size is summed
  // in 64 bits, so a huge offset cannot wrap round and pass. The picture is not touched until this
  // test has passed.
  if (bits != 24 || width <= 0 || height <= 0 || width > 16384 || height > 16384 ||
      offset + static_cast<unsigned long long>(bmp_row_size(width)) * height > bytes.size()) {
    *why = path.string() + " is not a whole 24-bit BMP file of rows from the bottom up";
    return false;
  }
  picture->width = width;
  picture->height = height;
  picture->rgb.resize(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; y++) {
    // The file's last row is the picture's top one: with height 3, y = 0 reads stored row 2.
    const char* row =
        bytes.data() + offset +
        static_cast<std::size_t>(bmp_row_size(width)) * static_cast<std::size_t>(height - 1 - y);
    unsigned char* out = &picture->rgb[static_cast<std::size_t>(y) * width * 3];
    for (int x = 0; x < width; x++) {
      // BMP stores blue, green, red; the picture wants red first.
      out[x * 3 + 0] = static_cast<unsigned char>(row[x * 3 + 2]);
      out[x * 3 + 1] = static_cast<unsigned char>(row[x * 3 + 1]);
      out[x * 3 + 2] = static_cast<unsigned char>(row[x * 3 + 0]);
    }
  }
  return true;
}

bool write_png(const fs::path& path, const Picture& picture, std::string* why) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    *why = "cannot write " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Set after setjmp and read after a longjmp to it, so kept out of registers.
  volatile bool written = false;
  // libpng reports an error by jumping back here with a nonzero value, which skips the block and
  // goes on to the cleanup.
  if (info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; y++)
      png_write_row(png, &picture.rgb[static_cast<std::size_t>(y) * picture.width * 3]);
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(&png, &info);
  // Closing flushes the buffered bytes, so a full disk may show up only now.
  if (std::fclose(file) != 0) written = false;
  if (!written) *why = "cannot write " + path.string() + " as a PNG file";
  return written;
}

bool read_png(const fs::path& path, Picture* picture, std::string* why) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    *why = "cannot read " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // right_kind starts true so that an error before the header is checked is reported as a broken
  // file, not as the wrong kind.
  volatile bool read = false, right_kind = true;  // as written above
  if (info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_read_info(png, info);
    right_kind =
        png_get_bit_depth(png, info) == 8 && png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB &&
        png_get_interlace_type(png, info) == PNG_INTERLACE_NONE &&
        png_get_image_width(png, info) <= 16384 && png_get_image_height(png, info) <= 16384;
    if (right_kind) {
      picture->width = static_cast<int>(png_get_image_width(png, info));
      picture->height = static_cast<int>(png_get_image_height(png, info));
      // The rows are decoded straight into the caller's picture, so after a failure it may hold a
      // partly read image.
      picture->rgb.resize(static_cast<std::size_t>(picture->width) * picture->height * 3);
      for (int y = 0; y < picture->height; y++)
        png_read_row(png, &picture->rgb[static_cast<std::size_t>(y) * picture->width * 3], nullptr);
      // Reads on to the end of the file's chunks, so a file cut off after its last row still
      // fails.
      png_read_end(png, nullptr);
      read = true;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  if (!read)
    *why = path.string() + (right_kind ? " is not a whole PNG file"
                                       : " is not an 8-bit RGB PNG file without interlacing");
  return read;
}

}  // namespace kiln
