// Capture's video output: a bounded queue of frame buffers between the drawing thread and
// an encoder thread that converts, encodes and writes them.
#include "video/video_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "video/av_text.h"
#include "video/digests.h"
#include "video/frame_files.h"
#include "video/h264_idr_ids.h"
#include "video/h264_level.h"
#include "video/video_colours.h"

namespace kiln {

namespace {

// The open video: the encoder and file (touched by the encoder thread alone while it
// runs), and the queue the two threads share under lock.
struct Video {
  VideoSettings settings;
  std::string path, unfinished;  // the name it gets once whole, and the one until then
  int row = 0;                   // bytes of one row of a frame buffer
  AVCodecContext* encoder = nullptr;
  AVFormatContext* file = nullptr;
  AVStream* stream = nullptr;
  AVFrame* picture = nullptr;       // the encoder's input frame
  std::vector<std::uint16_t> column_sums;  // the colour conversion's room, kept between frames
  AVPacket* packet = nullptr;
  long long encoded = 0;            // frames given to the encoder so far
  SliceSyntax syntax;               // what rewriting the IDR pictures' ids needs
  int idr_flip = 0;                 // what their ids are XOR-ed with (h264_idr_ids.h)
  std::vector<unsigned char> rewritten;  // room for a packet with its IDR ids rewritten

  std::thread thread;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::vector<unsigned char>> buffers;  // VIDEO_QUEUE_FRAMES frame buffers
  int first_filled = 0;  // the oldest buffer handed over and not yet encoded
  int filled = 0;        // how many buffers wait for the encoder
  int lent = -1;         // the buffer the drawing thread is filling, or -1
  bool closing = false;  // no more frames come
  bool failed = false;   // the encoder thread met an error; frames are dropped
  std::string error;     // its reason
};
Video* video = nullptr;
bool exit_hook_set = false;

// FFmpeg's errors as it logged them since they were last taken: its error codes alone do
// not say why (x264 refusing a setting is "Generic error in an external library"). Its
// other chatter (x264's statistics) is not for the user. Logged from any thread.
std::mutex logged_lock;
std::string logged;

void keep_errors(void* from, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_ERROR) return;
  char text[400];
  std::vsnprintf(text, sizeof text, format, arguments);
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  const AVClass* named = from ? *static_cast<const AVClass* const*>(from) : nullptr;
  std::lock_guard<std::mutex> held(logged_lock);
  if (line.empty() || logged.size() > 1000) return;
  logged += (logged.empty() ? "" : "; ") +
            (named ? std::string(named->item_name(from)) + ": " : std::string()) + line;
}

std::string take_logged() {
  std::lock_guard<std::mutex> held(logged_lock);
  std::string taken;
  taken.swap(logged);
  return taken;
}

// The reason for an FFmpeg error code, after the step that met it, with what FFmpeg (or
// x264) logged about it.
std::string failure(const char* step, int code) {
  std::string reason = std::string(step) + ": " + av_text(code);
  std::string said = take_logged();
  return said.empty() ? reason : reason + " (" + said + ")";
}

// The packet with its IDR pictures' ids flipped, in a buffer of its own; false with the
// reason kept when its slices cannot be read.
bool flip_idr_ids(Video* v) {
  AVPacket* p = v->packet;
  std::string error;
  if (!flip_idr_pic_ids(v->syntax, std::vector<unsigned char>(p->data, p->data + p->size),
                        v->idr_flip, &v->rewritten, &error))
    return v->error = error, false;
  AVBufferRef* buffer = av_buffer_alloc(v->rewritten.size() + AV_INPUT_BUFFER_PADDING_SIZE);
  if (!buffer) return v->error = "out of memory", false;
  std::memcpy(buffer->data, v->rewritten.data(), v->rewritten.size());
  std::memset(buffer->data + v->rewritten.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
  av_buffer_unref(&p->buf);
  p->buf = buffer;
  p->data = buffer->data;
  p->size = static_cast<int>(v->rewritten.size());
  return true;
}

// Writes the packets the encoder has ready; false with the reason kept when it cannot.
bool drain_packets(Video* v) {
  for (;;) {
    int got = avcodec_receive_packet(v->encoder, v->packet);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return v->error = failure("cannot encode the video", got), false;
    if (v->idr_flip && (v->packet->flags & AV_PKT_FLAG_KEY) && !flip_idr_ids(v)) return false;
    av_packet_rescale_ts(v->packet, v->encoder->time_base, v->stream->time_base);
    v->packet->stream_index = v->stream->index;
    int wrote = av_interleaved_write_frame(v->file, v->packet);
    if (wrote < 0) return v->error = failure(("cannot write " + v->unfinished).c_str(), wrote), false;
  }
}

// Converts one frame buffer into the encoder's picture and encodes it (or, given null,
// flushes the encoder); false with the reason kept once anything fails.
bool encode(Video* v, const unsigned char* pixels) {
  int code = 0;
  if (pixels) {
    code = av_frame_make_writable(v->picture);
    if (code < 0) return v->error = failure("cannot make a frame", code), false;
    if (!v->settings.lossless) {
      convert_frame_colours(pixels, v->row, v->settings.width, v->settings.height, v->picture->data,
                            v->picture->linesize, &v->column_sums);
    } else {
      // Rows run from the bottom up: start at the last and step back, so the picture is
      // upright.
      const int height = v->settings.height;
      const unsigned char* top = pixels + static_cast<std::size_t>(height - 1) * v->row;
      for (int y = 0; y < height; y++)
        std::memcpy(v->picture->data[0] + static_cast<std::size_t>(y) * v->picture->linesize[0],
                    top - static_cast<std::ptrdiff_t>(y) * v->row, v->settings.width * 3);
    }
    v->picture->pts = v->encoded++;
    code = avcodec_send_frame(v->encoder, v->picture);
  } else {
    code = avcodec_send_frame(v->encoder, nullptr);
  }
  if (code < 0) return v->error = failure("cannot encode the video", code), false;
  return drain_packets(v);
}

// The encoder thread: encodes the buffers handed over, in order, until the video closes.
// After a failure it goes on taking buffers and drops them, so the drawing thread never
// waits for one that would not come back.
void encoder_thread(Video* v) {
  std::unique_lock<std::mutex> held(v->lock);
  for (;;) {
    v->changed.wait(held, [v] { return v->filled > 0 || v->closing; });
    if (v->filled == 0) break;
    const unsigned char* pixels = v->buffers[v->first_filled].data();
    bool failed = v->failed;
    held.unlock();
    bool ok = failed || encode(v, pixels);
    held.lock();
    if (!ok) v->failed = true;
    v->first_filled = (v->first_filled + 1) % VIDEO_QUEUE_FRAMES;
    v->filled--;
    v->changed.notify_all();
  }
}

// Stops the encoder thread once it has taken every buffer handed over.
void stop_thread(Video* v) {
  {
    std::lock_guard<std::mutex> held(v->lock);
    v->closing = true;
  }
  v->changed.notify_all();
  if (v->thread.joinable()) v->thread.join();
}

// Frees what the video holds and the video; with remove_unfinished, removes the file it was
// writing too, once closed.
void free_video(Video* v, bool remove_unfinished) {
  if (v->file && v->file->pb) avio_closep(&v->file->pb);
  avformat_free_context(v->file);
  avcodec_free_context(&v->encoder);
  av_frame_free(&v->picture);
  av_packet_free(&v->packet);
  if (remove_unfinished) std::remove(v->unfinished.c_str());
  delete v;
}

// Writes a new file whole: under NAME.part (a new file), on the disk, then named; false
// (errno set) when it cannot.
bool write_whole_file(const std::string& path, const std::string& text) {
  const std::string unfinished = path + ".part";
  if (unlink(unfinished.c_str()) != 0 && errno != ENOENT) return false;
  int fd = open(unfinished.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                 fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && written) written = false, error = errno;
  if (written && std::rename(unfinished.c_str(), path.c_str()) != 0) written = false, error = errno;
  if (!written) unlink(unfinished.c_str());
  errno = error;
  return written;
}

// Seals the finished unfinished file: its seal, made from the bytes on the disk, written
// whole beside the name it is about to take. False with the reason kept.
bool write_seal(Video* v) {
  std::string name = v->path.substr(v->path.rfind('/') == std::string::npos ? 0 : v->path.rfind('/') + 1);
  int fd = open(v->unfinished.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  std::string why;
  std::string seal = fd >= 0 ? chunk_seal(v->settings.seal_key, name, fd, &why) : "";
  if (fd < 0) why = std::strerror(errno);
  if (fd >= 0) close(fd);
  if (seal.empty()) return v->error = "cannot read " + v->unfinished + ": " + why, false;
  if (!write_whole_file(v->path + ".seal", seal + "\n"))
    return v->error = "cannot write " + v->path + ".seal: " + std::strerror(errno), false;
  return true;
}

// The profile x264 makes of the settings: lossless RGB, and crf 0 (which x264 takes for
// lossless 4:2:0 pictures, at qp 0 with no rate limit), are High 4:4:4 Predictive; the
// ultrafast preset alone leaves out what makes a stream High (its 8x8 transform, CABAC and
// B-frames), so it is Constrained Baseline.
// (PROFILE_IDC below follows this order.)
H264Profile video_profile(const VideoSettings& s) {
  if (s.lossless || s.crf == 0) return H264Profile::high_444;
  return s.preset == "ultrafast" ? H264Profile::constrained_baseline : H264Profile::high;
}

}  // namespace

// x264 may use all the SIMD code this processor has, up to AVX2. Its AVX-512 code reads past
// the memory it owns at small sizes (seen at 320 x 192, where the same frames came out as
// other bytes after another video had used that memory); up to AVX2 the same frames make
// the same bytes every time, as fast here.
std::string x264_simd() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
      __builtin_cpu_supports("bmi2"))
    return "AVX2";
  if (__builtin_cpu_supports("avx")) return "AVX";
  if (__builtin_cpu_supports("sse4.2")) return "SSE4.2";
  if (__builtin_cpu_supports("ssse3")) return "SSSE3";
  if (__builtin_cpu_supports("sse2")) return "SSE2";
#endif
  return "";
}

namespace {

// Opens the encoder and the file of a new video; false with the reason in error.
bool open_encoder(Video* v) {
  const VideoSettings& s = v->settings;
  VideoLevel level;
  std::string no_level = choose_video_level(s.width, s.height, s.fps, video_profile(s), &level);
  if (!no_level.empty()) return v->error = no_level, false;
  const AVCodec* codec = avcodec_find_encoder_by_name(s.lossless ? "libx264rgb" : "libx264");
  if (!codec) return v->error = "this FFmpeg has no libx264 encoder", false;
  v->encoder = avcodec_alloc_context3(codec);
  v->picture = av_frame_alloc();
  v->packet = av_packet_alloc();
  if (!v->encoder || !v->picture || !v->packet) return v->error = "out of memory", false;
  AVCodecContext* e = v->encoder;
  e->width = s.width;
  e->height = s.height;
  e->time_base = AVRational{1, s.fps};
  e->framerate = AVRational{s.fps, 1};
  e->pix_fmt = s.lossless ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_YUV420P;
  e->thread_count = s.threads;
  e->sample_aspect_ratio = AVRational{1, 1};
  // An IDR picture every ten seconds, and none sooner than a second after the last (a cut
  // in the picture then gets an I picture): a chunk of a render holds one, at its start,
  // as its IDR ids need.
  e->gop_size = 10 * s.fps;
  e->keyint_min = s.fps + 1;
  if (level.vbv_rate > 0) {
    e->rc_max_rate = level.vbv_rate;
    e->rc_buffer_size = static_cast<int>(level.vbv_buffer);
    e->rc_initial_buffer_occupancy = static_cast<int>(level.vbv_start);
  }
  int code = av_opt_set(e->priv_data, "preset", s.preset.c_str(), 0);
  if (code >= 0) code = av_opt_set(e->priv_data, "level", h264_level_name(level.idc).c_str(), 0);
  const std::string simd = x264_simd();
  if (code >= 0 && !simd.empty())
    code = av_opt_set(e->priv_data, "x264-params", ("asm=" + simd).c_str(), 0);
  if (code >= 0 && s.lossless) code = av_opt_set_int(e->priv_data, "qp", 0, 0);
  if (code >= 0 && !s.lossless) code = av_opt_set_double(e->priv_data, "crf", s.crf, 0);
  if (code < 0) return v->error = failure("cannot set up x264", code), false;
  tag_video_colours(e, s.lossless);

  code = avformat_alloc_output_context2(&v->file, nullptr, "mp4", v->unfinished.c_str());
  if (code < 0) return v->error = failure("cannot make an MP4 file", code), false;
  // The MP4 file keeps the stream's parameters in its header.
  e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  code = avcodec_open2(e, codec, nullptr);
  if (code < 0) return v->error = failure("cannot open the H.264 encoder", code), false;
  std::string unreadable;
  if (!read_slice_syntax(e->extradata, e->extradata_size, &v->syntax, &unreadable))
    return v->error = unreadable, false;
  // The rate limit counts on the profile (its factor on the level's rates): another x264
  // that made another one would make the level untrue.
  static const int PROFILE_IDC[] = {66, 100, 244};
  const int expected = PROFILE_IDC[static_cast<int>(video_profile(s))];
  if (v->syntax.profile_idc != expected || v->syntax.level_idc != level.idc)
    return v->error = "x264 made a stream of profile " + std::to_string(v->syntax.profile_idc) +
                      " at level " + std::to_string(v->syntax.level_idc) + ", not profile " +
                      std::to_string(expected) + " at level " + std::to_string(level.idc),
           false;
  v->idr_flip = idr_flip(s.first_frame, s.fps);

  v->stream = avformat_new_stream(v->file, nullptr);
  if (!v->stream) return v->error = "out of memory", false;
  v->stream->time_base = e->time_base;
  v->stream->avg_frame_rate = e->framerate;
  v->stream->sample_aspect_ratio = e->sample_aspect_ratio;
  code = avcodec_parameters_from_context(v->stream->codecpar, e);
  if (code >= 0) code = avio_open(&v->file->pb, v->unfinished.c_str(), AVIO_FLAG_WRITE);
  if (code < 0) return v->error = failure(("cannot write " + v->unfinished).c_str(), code), false;
  code = avformat_write_header(v->file, nullptr);
  if (code < 0) return v->error = failure(("cannot write " + v->unfinished).c_str(), code), false;

  v->picture->format = e->pix_fmt;
  v->picture->width = s.width;
  v->picture->height = s.height;
  code = av_frame_get_buffer(v->picture, 0);
  if (code < 0) return v->error = failure("cannot make a frame", code), false;
  return true;
}

}  // namespace

std::string video_level_problem(const VideoSettings& settings) {
  VideoLevel level;
  return choose_video_level(settings.width, settings.height, settings.fps, video_profile(settings),
                            &level);
}

bool open_video(const std::string& path, const VideoSettings& settings, std::string* error) {
  abandon_video();
  std::string refused = video_size_problem(settings.width, settings.height, settings.lossless);
  if (!refused.empty()) {
    *error = refused;
    return false;
  }
  // FFmpeg's errors come back as codes, said in our words with what it logged about them.
  av_log_set_level(AV_LOG_ERROR);
  av_log_set_callback(keep_errors);
  take_logged();
  // A fatal error ends the process with exit(): the encoder thread is stopped and the
  // unfinished file removed on the way out.
  if (!exit_hook_set) exit_hook_set = std::atexit(abandon_video) == 0;
  auto* v = new Video;
  v->settings = settings;
  v->path = path;
  v->unfinished = path + ".part";
  v->row = bmp_row_size(settings.width);
  // The unfinished file is one of this video's own making: whatever stood under its name (a
  // file an earlier run left, or a link to somewhere else) is not written through.
  int made = -1;
  if (unlink(v->unfinished.c_str()) == 0 || errno == ENOENT)
    made = open(v->unfinished.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (made < 0) {
    *error = "cannot write " + v->unfinished + ": " + std::strerror(errno);
    delete v;
    return false;
  }
  close(made);
  if (!open_encoder(v)) {
    *error = v->error;
    free_video(v, true);
    return false;
  }
  v->buffers.assign(VIDEO_QUEUE_FRAMES,
                    std::vector<unsigned char>(static_cast<std::size_t>(v->row) * settings.height));
  try {
    v->thread = std::thread(encoder_thread, v);
  } catch (const std::system_error& failed) {
    // No thread (the process's limit reached, no memory for its stack): no video, and no
    // file left of it.
    *error = std::string("cannot start the video's encoder thread: ") + failed.what();
    free_video(v, true);
    return false;
  }
  video = v;
  return true;
}

bool video_open() { return video != nullptr; }

namespace {

// Opens path with flags and fsyncs it; false (errno set) when it cannot.
bool open_and_flush(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  bool flushed = fsync(fd) == 0;
  int error = errno;
  close(fd);
  errno = error;
  return flushed;
}

}  // namespace

bool flush_to_disk(const std::string& path) { return open_and_flush(path, O_RDONLY); }

bool flush_folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return open_and_flush(folder, O_RDONLY | O_DIRECTORY);
}

unsigned char* video_frame_buffer() {
  Video* v = video;
  std::unique_lock<std::mutex> held(v->lock);
  if (v->lent < 0) {
    v->changed.wait(held, [v] { return v->filled < VIDEO_QUEUE_FRAMES; });
    v->lent = (v->first_filled + v->filled) % VIDEO_QUEUE_FRAMES;
  }
  return v->buffers[v->lent].data();
}

bool submit_video_frame(std::string* error) {
  Video* v = video;
  bool failed = false;
  {
    std::lock_guard<std::mutex> held(v->lock);
    if (v->lent >= 0) {
      v->lent = -1;
      v->filled++;
    }
    failed = v->failed;
    if (failed) *error = v->error;
  }
  // Even after a failure: the encoder thread takes (and drops) this buffer only once woken,
  // and a caller that goes on would otherwise wait for ever for a buffer back.
  v->changed.notify_all();
  return !failed;
}

bool close_video(std::string* error) {
  Video* v = video;
  video = nullptr;
  stop_thread(v);
  bool ok = !v->failed && encode(v, nullptr);
  if (ok) {
    int code = av_write_trailer(v->file);
    if (code >= 0) code = avio_closep(&v->file->pb);
    if (code < 0) v->error = failure(("cannot write " + v->unfinished).c_str(), code);
    ok = code >= 0;
  }
  // On the disk before it takes its name, so that a power cut leaves under the name only a
  // whole video; and its seal before it, so that every video under its name has one.
  if (ok && !flush_to_disk(v->unfinished)) {
    v->error = "cannot write " + v->unfinished + ": " + std::strerror(errno);
    ok = false;
  }
  if (ok && !v->settings.seal_key.empty()) ok = write_seal(v);
  if (ok && std::rename(v->unfinished.c_str(), v->path.c_str()) != 0) {
    v->error = "cannot name " + v->path + ": " + std::strerror(errno);
    ok = false;
  }
  if (ok && !flush_folder_of(v->path)) {
    v->error = "cannot write the folder of " + v->path + ": " + std::strerror(errno);
    ok = false;
  }
  if (!ok) *error = v->error;
  free_video(v, !ok);
  return ok;
}

void abandon_video() {
  Video* v = video;
  if (!v) return;
  video = nullptr;
  stop_thread(v);
  free_video(v, true);
}

}  // namespace kiln
