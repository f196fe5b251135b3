// Capture's video output: the frames the show draws, encoded into an MP4 file on a thread
// of their own: converted to H.264's colours (video_colours.h), encoded by libx264 and
// written by libavformat.
//
// The stream signals a level that it keeps to (h264_level.h), square pixels, and IDR
// pictures whose ids follow from where the video starts in the show (h264_idr_ids.h): a
// render's chunks, made apart, join into one stream that is right throughout.
//
// The drawing thread reads each finished frame straight into one of a few buffers and
// hands it over; the encoder thread converts and encodes it and gives the buffer back.
// With every buffer in use the drawing thread waits, so at most VIDEO_QUEUE_FRAMES frames
// are held in memory and nothing waits on disk. The encoder only reads the frames: what
// is drawn never depends on it.
//
// Frame k of a video has the time k in a time base of 1/fps, and every frame lasts one
// unit, so the file's frame rate is exactly fps/1. The file is written under NAME.part
// and takes its name only once whole; a video that fails or is abandoned leaves nothing.
// One video at a time. Every function but the encoder thread's own runs on the caller's
// (drawing) thread.
#pragma once

#include <string>

namespace kiln {

// x264's speed presets, fastest first.
constexpr const char* X264_PRESETS[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                        "medium",    "slow",      "slower",   "veryslow"};

// Whether name is one of X264_PRESETS.
inline bool is_x264_preset(const std::string& name) {
  for (const char* preset : X264_PRESETS)
    if (name == preset) return true;
  return false;
}
// The presets' names, fastest first, separated by blanks: for messages.
inline std::string x264_preset_names() {
  std::string names;
  for (const char* preset : X264_PRESETS) {
    if (!names.empty()) names += ' ';
    names += preset;
  }
  return names;
}

// How many frames the drawing thread may be ahead of the encoder.
constexpr int VIDEO_QUEUE_FRAMES = 3;

// The default preset and quality: H.264 High (CABAC, B-frames) in files under half the
// size of ultrafast's at crf 18, with pictures at least as close to the frames, for a
// tenth more time where drawing takes the processors (bench/README.md, "The encoder's
// settings").
constexpr const char* DEFAULT_PRESET = "faster";
constexpr int DEFAULT_CRF = 21;

struct VideoSettings {
  int width = 0, height = 0;  // the frames' size in pixels (even, but for lossless)
  int fps = 25;               // frames a second: the time base is 1/fps
  int crf = DEFAULT_CRF;      // x264's constant quality, 0 to 51, lower is better
  std::string preset = DEFAULT_PRESET;  // x264's speed preset
  bool lossless = false;      // x264's RGB mode at qp 0: decoded frames equal the read ones
  int threads = 0;            // the encoder's threads; 0 lets x264 choose
  long long first_frame = 0;  // the show's frame the video starts with, for its IDR ids
  // When not empty, the finished video is sealed with this key: its seal (digests.h) is
  // written to NAME.seal, on the disk before the video takes its name.
  std::string seal_key;
};

// Why a video of this size cannot be made, or an empty string: H.264's 4:2:0 pictures keep
// one colour for each two by two pixels, so their sides must be even (x264 would refuse
// them with no reason said); the lossless RGB video takes any size.
inline std::string video_size_problem(int width, int height, bool lossless) {
  if (lossless || (width % 2 == 0 && height % 2 == 0)) return "";
  return "a video needs even sides (H.264's 4:2:0 pictures keep one colour for each 2 x 2 "
         "pixels), not " +
         std::to_string(width) + " x " + std::to_string(height);
}

// The SIMD code x264 is let use on this processor, in its own names ("AVX2"); empty where
// x264's own choice stands. Its bytes depend on it: another processor may encode the same
// frames otherwise.
std::string x264_simd();

// Why H.264 has no level for a video of these settings' size and frame rate (beyond its
// highest level's macroblock rate), or an empty string.
std::string video_level_problem(const VideoSettings& settings);

// Starts a video into path (written as path.part until close_video: a new file, whatever
// stood under that name, a link included, removed first). False, with the reason in error,
// when the size is refused (video_size_problem, video_level_problem), or the encoder, the
// file or the encoder's thread cannot be started (with the encoder's own messages).
bool open_video(const std::string& path, const VideoSettings& settings, std::string* error);
// True while a video is open.
bool video_open();
// A buffer for the next frame, waiting while the encoder holds them all: bottom row first,
// blue-green-red, rows padded to four bytes (a BMP file's pixels).
unsigned char* video_frame_buffer();
// Hands the frame in the buffer last given to the encoder. False, with the reason in
// error, once the encoder has failed (a full disk, a refused frame); the video is lost,
// and frames handed over after that are dropped.
bool submit_video_frame(std::string* error);
// Encodes what waits, ends the file, puts it on the disk, seals it when asked and gives it
// its name, then puts the name on the disk. False, with the reason in error (the file then
// removed), when any step failed.
bool close_video(std::string* error);
// Stops the encoder and removes the unfinished file; nothing when no video is open.
void abandon_video();

// Writes what the system holds of a closed file to its disk, so that a power cut after it
// takes its name leaves it whole; false (errno set) when it cannot.
bool flush_to_disk(const std::string& path);
// Writes to the disk the folder that holds path, so that a name just given or taken there
// stays so after a power cut; false (errno set) when it cannot.
bool flush_folder_of(const std::string& path);

}  // namespace kiln
