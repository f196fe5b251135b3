// Joining videos by stream copy, with the music encoded once.
#include "video/mp4_join.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "video/av_text.h"
#include "video/digests.h"

namespace kiln {

namespace {

// A file's name as FFmpeg takes it for the file, never for a protocol its name may look
// like.
std::string as_file(const std::string& path) { return "file:" + path; }

// Adds a picture's packet to the digest of a video's pictures.
void add_picture(const Digest& digest, const AVPacket* packet) {
  const unsigned char head[5] = {static_cast<unsigned char>(packet->size >> 24),
                                 static_cast<unsigned char>(packet->size >> 16),
                                 static_cast<unsigned char>(packet->size >> 8),
                                 static_cast<unsigned char>(packet->size),
                                 static_cast<unsigned char>(packet->flags & AV_PKT_FLAG_KEY)};
  add_to_digest(digest, head, sizeof head);
  add_to_digest(digest, packet->data, static_cast<std::size_t>(packet->size));
}

std::string bytes(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;
struct OutputCloser {
  void operator()(AVFormatContext* c) const {
    // A pb still set here means the join returned early: its own avio_closep leaves null, and
    // avformat_free_context would not close the file.
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;

// Opens a video file and finds its first video stream; the stream's index, or -1 (with
// the reason, which does not name the file) when it has none or cannot be read.
int open_input(const std::string& path, Input* input, std::string* error) {
  AVFormatContext* context = nullptr;
  // A file, whatever its name holds: "take:1.mp4" is no protocol of FFmpeg's.
  int code = avformat_open_input(&context, as_file(path).c_str(), nullptr, nullptr);
  if (code < 0) return *error = av_text(code), -1;
  input->reset(context);
  code = avformat_find_stream_info(context, nullptr);
  if (code < 0) return *error = av_text(code), -1;
  int stream = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) return *error = "it holds no video", -1;
  return stream;
}

// For H.264 in MP4 the extradata holds the parameter sets a decoder starts from, so equal bytes
// let one header serve both streams. The sizes are compared first to keep memcmp inside both
// buffers; empty ones may be null and are not read.
bool same_extradata(const AVCodecParameters* a, const AVCodecParameters* b) {
  return a->extradata_size == b->extradata_size &&
         (a->extradata_size == 0 || std::memcmp(a->extradata, b->extradata, a->extradata_size) == 0);
}

}  // namespace

// Hops from one top-level box to the next by the size each header states, without reading the
// contents. In a file of 1000 bytes with a box of 32 and then an 'mdat' stating 1200, at is 32,
// 968 bytes are left, and the answer is that it ends 232 bytes before the end of its 'mdat' box.
std::string mp4_damage(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return "it cannot be read";
  const std::uint64_t size = static_cast<std::uint64_t>(file.tellg());
  std::uint64_t at = 0;
  while (at < size) {
    unsigned char header[16];
    // A last box may be just 8 bytes long, so the 16 bytes of a long header are asked for only
    // where the file still has them.
    std::uint64_t header_size = std::min<std::uint64_t>(size - at, 16);
    file.seekg(static_cast<std::streamoff>(at));
    if (!file.read(reinterpret_cast<char*>(header), static_cast<std::streamsize>(header_size)))
      return "it cannot be read";
    if (header_size < 8)
      return "it ends " + bytes(header_size) + " into a box's header";
    auto big_endian = [&](int from, int count) {
      std::uint64_t value = 0;
      for (int i = 0; i < count; i++) value = value << 8 | header[from + i];
      return value;
    };
    std::string type(reinterpret_cast<const char*>(header) + 4, 4);
    for (char& c : type)
      if (c < 0x20 || c > 0x7e) c = '?';
    std::uint64_t box = big_endian(0, 4), box_header = 8;
    // A size of 1 means that the real one follows the type as 64 bits, which a box over 4 GB
    // needs.
    if (box == 1) {
      if (header_size < 16) return "it ends inside the header of its '" + type + "' box";
      box = big_endian(8, 8);
      box_header = 16;
    } else if (box == 0) {
      box = size - at;  // the last box, to the end of the file
    }
    // The size counts the header itself. Refusing a smaller one also moves at on by 8 bytes or
    // more each turn, so the loop must end.
    if (box < box_header)
      return "its '" + type + "' box at byte " + std::to_string(at) + " has an impossible size";
    // Compared with what is left, not as at + box, which a huge 64-bit size could overflow.
    if (box > size - at)
      return "it ends " + bytes(box - (size - at)) + " before the end of its '" + type + "' box";
    at += box;
  }
  if (size == 0) return "it is empty";
  return "";
}

bool read_video_outline(const std::string& path, VideoOutline* outline) {
  Input input;
  std::string error;
  int stream = open_input(path, &input, &error);
  if (stream < 0) return false;
  const AVStream* pictures = input->streams[stream];
  outline->codec = avcodec_get_name(pictures->codecpar->codec_id);
  outline->width = pictures->codecpar->width;
  outline->height = pictures->codecpar->height;
  outline->frames = pictures->nb_frames;
  const AVDictionaryEntry* entry = av_dict_get(input->metadata, "comment", nullptr, 0);
  outline->comment = entry ? entry->value : "";
  const AVCodecParameters* p = pictures->codecpar;
  std::string encoding = outline->codec + " " + std::to_string(p->width) + "x" +
                         std::to_string(p->height) + " " + std::to_string(p->format) + " ";
  encoding.append(reinterpret_cast<const char*>(p->extradata),
                  static_cast<std::size_t>(std::max(0, p->extradata_size)));
  outline->encoding = text_digest(encoding);
  return true;
}

std::string join_videos(const std::vector<JoinInput>& inputs, int fps, EncodedMusic* music,
                        const JoinOutput& joined, const std::function<bool()>& stop,
                        int* faulty_input) {
  *faulty_input = -1;
  std::vector<Packet> none;
  std::vector<Packet>& sound = music ? music->packets : none;
  const std::string& out = joined.shown.empty() ? joined.path : joined.shown;
  const std::string target = as_file(joined.path);

  AVFormatContext* raw = nullptr;
  int code = avformat_alloc_output_context2(&raw, nullptr, "mp4", target.c_str());
  if (code < 0) return "cannot make an MP4 file: " + av_text(code);
  Output output(raw);
  AVStream* picture = avformat_new_stream(raw, nullptr);
  AVStream* audio = music ? avformat_new_stream(raw, nullptr) : nullptr;
  if (!picture || (music && !audio)) return "out of memory";
  if (music) {
    if (avcodec_parameters_copy(audio->codecpar, music->parameters.get()) < 0)
      return "out of memory";
    audio->time_base = AVRational{1, MUSIC_RATE};
  }
  Digest all_pictures = new_digest();
  if (!all_pictures) return "out of memory";
  const AVRational frame_time{1, fps};
  const AVRational sample_time{1, MUSIC_RATE};

  // Writes the music up to the time of the picture until (all that is left, given none),
  // so that the two stay interleaved; an FFmpeg error code, or 0.
  std::size_t next_sound = 0;
  auto write_music = [&](const AVPacket* until) {
    while (next_sound < sound.size() &&
           (!until ||
            av_compare_ts(sound[next_sound]->dts, sample_time, until->dts, frame_time) <= 0)) {
      AVPacket* s = sound[next_sound++].get();
      s->stream_index = audio->index;
      av_packet_rescale_ts(s, sample_time, audio->time_base);
      int wrote = av_interleaved_write_frame(raw, s);
      if (wrote < 0) return wrote;
    }
    return 0;
  };
  long long offset = 0;  // frames of the inputs before this one
  Packet packet(av_packet_alloc());
  for (std::size_t i = 0; i < inputs.size(); i++) {
    const JoinInput& in = inputs[i];
    const std::string& name = in.shown.empty() ? in.path : in.shown;
    Input input;
    std::string error;
    int stream = open_input(in.path, &input, &error);
    // A fault of the input's own: it is named, in the message and to the caller.
    auto input_fault = [&](const std::string& why) {
      *faulty_input = static_cast<int>(i);
      return why;
    };
    if (stream < 0) return input_fault("cannot read " + name + ": " + error);
    const AVCodecParameters* given = input->streams[stream]->codecpar;
    if (i == 0) {
      if (avcodec_parameters_copy(picture->codecpar, given) < 0) return "out of memory";
      picture->codecpar->codec_tag = 0;
      // The rate the muxer writes is worked out from the packets it joins, as it is for any
      // joined video: the first input's own would make parts joined differ from one render.
      picture->codecpar->bit_rate = 0;
      picture->time_base = frame_time;
      picture->avg_frame_rate = AVRational{fps, 1};
      AVDictionary* options = nullptr;
      // The index at the front, so that a player can start before the whole file is in.
      code = av_dict_set(&options, "movflags", "+faststart", 0);
      if (code >= 0) code = avio_open(&raw->pb, target.c_str(), AVIO_FLAG_WRITE);
      if (code >= 0) code = avformat_write_header(raw, &options);
      av_dict_free(&options);
      if (code < 0) return "cannot write " + out + ": " + av_text(code);
    } else if (given->codec_id != picture->codecpar->codec_id ||
               given->width != picture->codecpar->width ||
               given->height != picture->codecpar->height ||
               !same_extradata(given, picture->codecpar)) {
      return input_fault(name + " was not encoded like " +
                         (inputs[0].shown.empty() ? inputs[0].path : inputs[0].shown) +
                         " (another size, or another encoder's settings)");
    }
    Digest pictures = new_digest();
    if (!pictures) return "out of memory";
    const AVRational input_time = input->streams[stream]->time_base;
    long long frames = 0;
    while ((code = av_read_frame(input.get(), packet.get())) >= 0) {
      if (stop()) return "stopped";
      if (packet->stream_index != stream) {
        av_packet_unref(packet.get());
        continue;
      }
      add_picture(pictures, packet.get());
      add_picture(all_pictures, packet.get());
      av_packet_rescale_ts(packet.get(), input_time, frame_time);
      packet->pts += offset;
      // Decoding times follow the packets' order, as many frames early as the stream
      // reorders pictures (B-pictures): an input's own start there depends on how many
      // frames it holds (an input of one frame starts at 0, one of more frames earlier), so
      // that its neighbours' times would overlap.
      packet->dts = offset + frames - picture->codecpar->video_delay;
      packet->duration = 1;
      packet->stream_index = picture->index;
      packet->pos = -1;
      code = write_music(packet.get());
      if (code < 0) return "cannot write " + out + ": " + av_text(code);
      av_packet_rescale_ts(packet.get(), frame_time, picture->time_base);
      code = av_interleaved_write_frame(raw, packet.get());
      if (code < 0) return "cannot write " + out + ": " + av_text(code);
      frames++;
    }
    if (code != AVERROR_EOF) return input_fault("cannot read " + name + ": " + av_text(code));
    if (frames != in.frames)
      return input_fault(name + " holds " + std::to_string(frames) + " of its " +
                         std::to_string(in.frames) + " frames");
    if (!in.pictures.empty() && digest_hex(pictures) != in.pictures)
      return input_fault(name + " is damaged: its pictures are not those it was made with");
    offset += frames;
  }
  // The comment is written with the index, at the end: it may carry the pictures' digest.
  std::string comment = joined.comment;
  if (joined.with_digest) comment += PICTURES_TAG + digest_hex(all_pictures);
  if (!comment.empty() && av_dict_set(&raw->metadata, "comment", comment.c_str(), 0) < 0)
    return "out of memory";
  code = write_music(nullptr);
  if (code >= 0) code = av_write_trailer(raw);
  if (code >= 0) code = avio_closep(&raw->pb);
  if (code < 0) return "cannot write " + out + ": " + av_text(code);
  return "";
}

}  // namespace kiln
