// Capture mode: the fixed-step clock and the frame files.
#include "shell/capture.h"

#include <GL/gl.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/music.h"
#include "platform/fsound.h"
#include "platform/standard_input.h"
#include "platform/win32_window.h"
#include "shell/entry.h"
#include "shell/errors.h"
#include "shell/gl_window.h"
#include "shell/launcher.h"
#include "show/timeline.h"
#include "video/video_writer.h"

namespace kiln {

int capture_frame = 0;
int capture_count = 0;
CaptureSettings capture_settings;

namespace {

const int MOST_FPS = 1000;
// The latest beat a section may start or end at, in a setting or an order.
const double MOST_BEATS = 1e6;
// The longest folder name for frame files (frame names are made without allocating).
const std::size_t MOST_FOLDER = 4000;
// The longest key a video is sealed with.
const std::size_t MOST_SEAL_KEY = 256;

// The frame buffer as the files hold it: bottom row first, blue-green-red, rows padded to
// four bytes. Made at the first frame and kept, so that capturing allocates nothing. (A
// frame for a video is read into the video's own buffer instead.)
unsigned char* frame_pixels = nullptr;
// The video the section's frames go to, when capture makes one; how many frames the
// section has given so far.
std::string section_video;
int section_frames = 0;
// True while start_capture draws frames that are not to be written.
bool warming_up = false;
// True once a frame's time has reached the end of the music: the capture then holds every
// frame there is, and its video is whole.
bool reached_music_end = false;

// Milliseconds of music from its start to a beat.
double beat_ms(double beat) { return beat * 60000.0 / tempo; }

// The first frame whose time is at least ms.
int first_frame_at(double ms) {
  if (ms <= 0) return 0;
  auto frame = static_cast<int>(std::ceil(ms * capture_settings.fps / 1000.0));
  while (frame > 0 && capture_frame_ms(frame - 1) >= ms) frame--;
  while (capture_frame_ms(frame) < ms) frame++;
  return frame;
}

// A setting's number, or fatal naming the setting when it is not a whole number in
// [lowest, highest] (or, with fraction, a decimal number).
double read_setting(const char* name, double fallback, double lowest, double highest,
                    bool fraction) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  errno = 0;
  double value =
      fraction ? std::strtod(text, &end) : static_cast<double>(std::strtol(text, &end, 10));
  if (errno || end == text || *end || !(value >= lowest && value <= highest)) {
    fatal_errorf("%s must be a %s from %g to %g, not \"%s\"", name,
                 fraction ? "number" : "whole number", lowest, highest, text);
    return fallback;
  }
  return value;
}

void put_u16(unsigned char* at, unsigned value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

void put_u32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; i++) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Reads the frame just drawn (from whatever framebuffer the frame was finished in) into
// pixels, laid out as a BMP file's.
void read_frame(unsigned char* pixels) {
  const int row = bmp_row_size(screen_width);
  // Rows padded to four bytes, as in the file, in the file's blue-green-red order; the
  // padding bytes are zero.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  make_screen_readable();
  glReadPixels(0, 0, screen_width, screen_height, GL_BGR, GL_UNSIGNED_BYTE, pixels);
  for (int y = 0; y < screen_height && row > screen_width * 3; y++)
    std::memset(pixels + static_cast<std::size_t>(y) * row + screen_width * 3, 0,
                row - screen_width * 3);
}

// The buffer a frame is read into when it goes to a file alone; null (fatal) without memory.
unsigned char* file_frame_buffer() {
  const std::size_t pixel_bytes = static_cast<std::size_t>(bmp_row_size(screen_width)) * screen_height;
  if (!frame_pixels) frame_pixels = static_cast<unsigned char*>(std::calloc(pixel_bytes, 1));
  if (!frame_pixels)
    fatal_errorf("not enough memory for a %d x %d frame", screen_width, screen_height);
  return frame_pixels;
}

// Writes the frame in pixels to the file of capture_count; fatal when it cannot.
void write_frame_file(const unsigned char* pixels) {
  const std::size_t pixel_bytes = static_cast<std::size_t>(bmp_row_size(screen_width)) * screen_height;
  // The frame is written under a name of its own and takes its name once whole, so that
  // whoever takes the frames as they come never meets half of one. (The name is short
  // enough to be held in the string itself: no frame allocates it.)
  const std::string name = frame_file_name(capture_count);
  char whole[MOST_FOLDER + 40];
  std::snprintf(whole, sizeof whole, "%s%s%s", capture_settings.frames.c_str(),
                capture_settings.frames.empty() ? "" : "/", name.c_str());
  char unfinished[sizeof whole + 8];
  std::snprintf(unfinished, sizeof unfinished, "%s.part", whole);
  unsigned char header[BMP_HEADER_SIZE];
  make_bmp_header(header, screen_width, screen_height);
  // Every way a frame can fail to reach the disk (no file, a short write, a full disk
  // reported when the file is closed) ends the run: a video must not lose a frame quietly.
  std::FILE* file = std::fopen(unfinished, "wb");
  bool written = file && std::fwrite(header, BMP_HEADER_SIZE, 1, file) == 1 &&
                 std::fwrite(pixels, pixel_bytes, 1, file) == 1;
  int error = errno;
  if (file && std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && std::rename(unfinished, whole) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    // What did reach the disk is not a frame: every frame file left behind is whole.
    if (file) std::remove(unfinished);
    fatal_errorf("error writing frame %s: %s", name.c_str(), std::strerror(error));
  }
}

// The settings of the video of a section whose first frame is first.
VideoSettings section_video_settings(int first) {
  VideoSettings video = capture_settings.encoding;
  video.width = screen_width;
  video.height = screen_height;
  video.fps = capture_settings.fps;
  video.first_frame = first;
  return video;
}

// Starts the video of a section whose first frame is first into path; fatal when it cannot.
void start_section_video(const std::string& path, int first) {
  VideoSettings video = section_video_settings(first);
  std::string error;
  section_video = path;
  if (!open_video(path, video, &error))
    fatal_errorf("cannot write the video %.200s: %s", path.c_str(), error.c_str());
}

// The end of a section: its video finished (fatal when it cannot be), and, when orders
// steer the capture, "done FRAMES" on the standard output for whoever gives them.
void finish_section() {
  if (video_open()) {
    std::string error;
    if (!close_video(&error))
      fatal_errorf("error writing the video %.200s: %s", section_video.c_str(), error.c_str());
  }
  if (capture_settings.orders) {
    std::printf("done %d\n", section_frames);
    std::fflush(stdout);
  }
  section_frames = 0;
}

// Orders on the standard input (KILN_CAPTURE_ORDERS): the beat a section now ends at, and
// the section to go on with after it, with the folder for its frames or the file of its
// video.
struct NextSection {
  bool given = false;
  double from_beat = 0, to_beat = 0;
  std::string target;
};
NextSection next_section;
// True once the orders' input has ended: no more sections come.
bool orders_ended = false;
// True while the frame being drawn is the one before a section that follows another: drawn
// for the GL state it leaves, not written.
bool drawing_predecessor = false;

// A beat in an order: a number from 0 up, up to the next blank.
bool read_order_beat(const char*& at, double* beat) {
  char* end = nullptr;
  errno = 0;
  *beat = std::strtod(at, &end);
  if (errno || end == at || (*end != ' ' && *end != '\0') || !(*beat >= 0 && *beat <= MOST_BEATS))
    return false;
  at = end;
  while (*at == ' ') at++;
  return true;
}

// Carries out one order; a line that is no order is a fatal error that quotes it.
void carry_out(const std::string& line) {
  double from = 0, to = 0;
  const char* at = line.c_str() + 3;
  if (line.compare(0, 3, "to ") == 0 && read_order_beat(at, &to) && !*at) {
    capture_settings.to_beat = to;
    return;
  }
  at = line.c_str() + 5;
  if (line.compare(0, 5, "next ") == 0 && read_order_beat(at, &from) &&
      read_order_beat(at, &to) && to > from && *at) {
    next_section = {true, from, to, at};
    return;
  }
  fatal_errorf("not an order: \"%.200s\" (orders are \"to BEAT\" and \"next FROM TO %s\")",
               line.c_str(), capture_settings.video.empty() ? "FOLDER" : "VIDEO");
}

// Carries out the orders that have come in, up to the next section's, waiting at most
// wait_ms for one.
void take_orders(int wait_ms) {
  std::string line;
  while (!orders_ended && !next_section.given) {
    InputLine got = read_input_line(line, wait_ms);
    if (got == InputLine::nothing_yet) return;
    if (got == InputLine::ended) {
      orders_ended = true;
      return;
    }
    carry_out(line);
  }
}

// At a section's end: waits for the section to go on with and starts it, drawing the frame
// before it first; false when the orders have ended or the program is asked to quit.
bool start_next_section() {
  while (!next_section.given && !orders_ended) {
    if (quit_message_waiting()) return false;
    take_orders(100);
  }
  if (!next_section.given) return false;
  next_section.given = false;
  int first = first_frame_at(beat_ms(next_section.from_beat));
  if (!capture_settings.video.empty()) {
    start_section_video(next_section.target, first);
  } else if (!SetCurrentDirectoryA(next_section.target.c_str())) {
    fatal_errorf("cannot write frames into %.200s: %s", next_section.target.c_str(),
                 std::strerror(errno));
    return false;
  }
  capture_settings.from_beat = next_section.from_beat;
  capture_settings.to_beat = next_section.to_beat;
  // A section that goes on from the frame just drawn needs no frame before it: the GL state
  // and the random tables are already those of a whole run there.
  drawing_predecessor = first > 0 && first != capture_frame;
  capture_count = first;
  capture_frame = drawing_predecessor ? first - 1 : first;
  return true;
}

}  // namespace

void read_capture_settings() {
  capture_settings.fps = static_cast<int>(read_setting("KILN_CAPTURE_FPS", 25, 1, MOST_FPS, false));
  capture_settings.from_beat = read_setting("KILN_CAPTURE_FROM", 0, 0, MOST_BEATS, true);
  capture_settings.to_beat = read_setting("KILN_CAPTURE_TO", -1, 0, MOST_BEATS, true);
  capture_settings.orders = read_setting("KILN_CAPTURE_ORDERS", 0, 0, 1, false) == 1;
  if (capture_settings.to_beat >= 0 && capture_settings.to_beat <= capture_settings.from_beat)
    fatal_errorf("KILN_CAPTURE_TO (%g) must be a later beat than KILN_CAPTURE_FROM (%g)",
                 capture_settings.to_beat, capture_settings.from_beat);

  const char* video = std::getenv("KILN_CAPTURE_VIDEO");
  capture_settings.video = video ? video : "";
  const char* frames = std::getenv("KILN_CAPTURE_FRAMES");
  capture_settings.frames = frames ? frames : "";
  if (capture_settings.frames.size() > MOST_FOLDER)
    fatal_errorf("KILN_CAPTURE_FRAMES is longer than %zu characters", MOST_FOLDER);
  // The encoder's own defaults for what is not set.
  const VideoSettings defaults;
  VideoSettings& encoding = capture_settings.encoding;
  encoding.crf = static_cast<int>(read_setting("KILN_CAPTURE_CRF", defaults.crf, 0, 51, false));
  const char* preset = std::getenv("KILN_CAPTURE_PRESET");
  encoding.preset = preset && *preset ? preset : defaults.preset;
  if (!is_x264_preset(encoding.preset))
    fatal_errorf("KILN_CAPTURE_PRESET must be one of %s, not \"%.100s\"",
                 x264_preset_names().c_str(), encoding.preset.c_str());
  encoding.lossless =
      read_setting("KILN_CAPTURE_LOSSLESS", defaults.lossless, 0, 1, false) == 1;
  encoding.threads =
      static_cast<int>(read_setting("KILN_CAPTURE_THREADS", defaults.threads, 0, 64, false));
  const char* seal = std::getenv("KILN_CAPTURE_SEAL");
  encoding.seal_key = seal ? seal : "";
  if (encoding.seal_key.size() > MOST_SEAL_KEY)
    fatal_errorf("KILN_CAPTURE_SEAL is longer than %zu characters", MOST_SEAL_KEY);
}

int capture_frame_ms(int frame) {
  return static_cast<int>(frame * 1000.0 / capture_settings.fps);
}

void start_capture() {
  // What draws the pictures: another driver, or another version of it, may draw other
  // bytes. Whoever gives the orders learns it before the first frame, and a sealed video's
  // seal holds it, so that no video of another renderer passes for one of this.
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  char drawn_by[420];
  std::snprintf(drawn_by, sizeof drawn_by, "%.200s; OpenGL %.200s",
                renderer ? renderer : "unknown", version ? version : "unknown");
  if (capture_settings.orders) {
    std::printf("renderer %s\n", drawn_by);
    std::fflush(stdout);
  }
  VideoSettings& encoding = capture_settings.encoding;
  if (!encoding.seal_key.empty()) encoding.seal_key += std::string("\n") + drawn_by;
  // A size the video cannot take is said before anything is drawn.
  if (!capture_settings.video.empty()) {
    VideoSettings video = section_video_settings(0);
    std::string refused = video_size_problem(video.width, video.height, video.lossless);
    if (refused.empty()) refused = video_level_problem(video);
    if (!refused.empty())
      fatal_errorf("cannot write the video %.200s: %s", capture_settings.video.c_str(),
                   refused.c_str());
  }
  // Every frame moves the music before it reads the spectrum: the spectrum is then that
  // of the music at the frame's own time, whatever the output has played meanwhile.
  fsound_spectrum_at_seeks(1);
  // The music stays paused: every frame moves it to its own time, and it ends when a frame's
  // time reaches its end. Playing on between frames, it would reach its end on its own
  // whenever drawing a frame takes longer than the music left, and a capture slower than
  // the music would lose its last frames.
  FSOUND_SetPaused(music_channel, 1);
  // A section that starts past the end of music that does not loop would end in its
  // warm-up, before its first frame.
  int music_ms = FSOUND_Stream_GetLengthMs(music_stream);
  if (!loop_music && beat_ms(capture_settings.from_beat) > music_ms)
    fatal_errorf(
        "KILN_CAPTURE_FROM (%g) is past the end of the music, which is %g beats (%.3f s) long",
        capture_settings.from_beat, music_ms / 60000.0 * tempo, music_ms / 1000.0);
  int first = first_frame_at(beat_ms(capture_settings.from_beat));
  if (first > 0) {
    warming_up = true;
    capture_frame = 0;
    show_frame();
    capture_frame = first - 1;
    show_frame();
    warming_up = false;
  }
  capture_frame = first;
  capture_count = first;
  if (!capture_settings.video.empty()) start_section_video(capture_settings.video, first);
}

void finish_capture() {
  if (!video_open()) return;
  // Ended before its last frame (Esc, Ctrl-C, a closed window): the video would be short, so
  // it does not take its name.
  if (!reached_music_end) {
    abandon_video();
    fatal_errorf(
        "the capture ended at frame %d, before the end of its section: the video "
        "%.200s is not written",
        capture_count, section_video.c_str());
    return;
  }
  finish_section();
}

float capture_time() {
  int ms = capture_frame_ms(capture_frame);
  // The music's end is met on the move there, as the end callback raises a quit request.
  int quits = quit_requests;
  music_set_ms(ms);
  if (quit_requests > quits && !loop_music) reached_music_end = true;
  capture_frame++;
  return static_cast<float>(ms / 60000.0 * tempo * 0.0625);
}

void make_bmp_header(unsigned char header[BMP_HEADER_SIZE], int width, int height) {
  const std::uint32_t pixel_bytes = static_cast<std::uint32_t>(bmp_row_size(width)) * height;
  std::memset(header, 0, BMP_HEADER_SIZE);
  // The file header.
  header[0] = 'B';
  header[1] = 'M';
  put_u32(header + 2, BMP_HEADER_SIZE + pixel_bytes);
  put_u32(header + 10, BMP_HEADER_SIZE);
  // The information header: positive height, so rows run from the bottom up.
  put_u32(header + 14, 40);
  put_u32(header + 18, static_cast<std::uint32_t>(width));
  put_u32(header + 22, static_cast<std::uint32_t>(height));
  put_u16(header + 26, 1);
  put_u16(header + 28, 24);
  put_u32(header + 34, pixel_bytes);
}

void capture_frame_to_bmp() {
  if (warming_up) return;
  if (drawing_predecessor) {
    drawing_predecessor = false;
    return;
  }
  // A frame for a video is read straight into a buffer the encoder takes it from, and
  // written to a file as well only when frame files are asked for.
  const bool to_video = video_open();
  unsigned char* pixels = to_video ? video_frame_buffer() : file_frame_buffer();
  if (pixels) {
    read_frame(pixels);
    if (!to_video || !capture_settings.frames.empty()) write_frame_file(pixels);
  }
  std::string error;
  if (to_video && !submit_video_frame(&error))
    fatal_errorf("error writing the video %.200s: %s", section_video.c_str(), error.c_str());
  // Whoever gives the orders hears of every frame written, so that it can tell a kiln
  // that draws from one that is stuck.
  if (capture_settings.orders) {
    std::printf("frame %d\n", capture_count);
    std::fflush(stdout);
  }
  // Even past a frame that could not be written (when fatal errors return), so that every
  // file keeps its own frame's number.
  capture_count++;
  section_frames++;
  if (capture_settings.orders) take_orders(0);

  // The end of a section: this was its last frame, unless orders give another.
  if (capture_settings.to_beat >= 0 &&
      capture_frame_ms(capture_frame) >= beat_ms(capture_settings.to_beat)) {
    finish_section();
    if (!(capture_settings.orders && start_next_section())) quit_requests++;
  }
}

}  // namespace kiln
