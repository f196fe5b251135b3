// The music of a video, decoded from the show's MP3 and encoded once as AAC.
#include "video/music_encoding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "platform/mp3_decoder.h"
#include "video/av_text.h"

namespace kiln {

// The decoder counts length in samples at MUSIC_RATE, so 441000 of them give 10000 ms. ms is left
// alone on failure.
bool mp3_length_ms(const unsigned char* bytes, std::size_t size, double* ms, std::string* error) {
  Mp3Decoder decoder;
  if (!open_mp3(&decoder, bytes, static_cast<std::int64_t>(size), MUSIC_RATE)) {
    *error = "there is no sound in it";
    return false;
  }
  *ms = decoder.length * 1000.0 / MUSIC_RATE;
  close_mp3(&decoder);
  return true;
}

// Feeds the encoder blocks of decoded samples and collects packets after each, then flushes it.
// The parameters are filled in only at the end, so after a failure encoded may hold packets
// without them.
std::string encode_music(const SectionMusic& music, EncodedMusic* encoded,
                         const std::function<bool()>& stop) {
  Mp3Decoder decoder;
  if (!open_mp3(&decoder, music.bytes, static_cast<std::int64_t>(music.size), MUSIC_RATE))
    return "the music holds no sound";
  // Declared once the decoder is open, so that every return from here on closes it.
  struct Closer {
    Mp3Decoder* d;
    ~Closer() { close_mp3(d); }
  } closer{&decoder};
  // Both are counted in samples for each channel: 10 frames at 25 fps last 0.4 s, which is 17640.
  auto start = static_cast<std::int64_t>(std::llround(music.start * MUSIC_RATE));
  auto wanted = static_cast<std::int64_t>(std::llround(music.seconds * MUSIC_RATE));
  if (!seek_mp3(&decoder, start)) return "cannot find the section's start in the music";

  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return "this FFmpeg has no AAC encoder";
  AVCodecContext* raw = avcodec_alloc_context3(codec);
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> encoder(
      raw, [](AVCodecContext* c) { avcodec_free_context(&c); });
  encoder->sample_rate = MUSIC_RATE;
  encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&encoder->ch_layout, 2);
  encoder->bit_rate = 192000;
  encoder->time_base = AVRational{1, MUSIC_RATE};
  // Puts the AAC configuration in the extradata, where MP4 wants it, and not in the packets; it
  // has to be set before avcodec_open2.
  encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int code = avcodec_open2(encoder.get(), codec, nullptr);
  if (code < 0) return "cannot open the AAC encoder: " + av_text(code);

  std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                     [](AVFrame* f) { av_frame_free(&f); });
  // Known only once the encoder is open. Only the last block may be shorter: 17640 samples in
  // blocks of 1024 make 17 full ones and one of 232.
  const int size = encoder->frame_size;
  std::vector<float> interleaved(2 * static_cast<std::size_t>(size));
  auto drain = [&]() -> int {
    for (;;) {
      Packet packet(av_packet_alloc());
      int got = avcodec_receive_packet(encoder.get(), packet.get());
      // EAGAIN asks for more input and EOF follows the flush; neither is an error.
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return 0;
      if (got < 0) return got;
      encoded->packets.push_back(std::move(packet));
    }
  };
  for (std::int64_t done = 0; done < wanted && code >= 0;) {
    if (stop()) return "stopped";
    int count = static_cast<int>(std::min<std::int64_t>(size, wanted - done));
    int got = read_mp3(&decoder, interleaved.data(), count);
    // Past the music's end the section is silent (its last frame may be there).
    std::fill(interleaved.begin() + 2 * got, interleaved.begin() + 2 * count, 0.0f);
    // av_frame_unref below resets these fields too, so they are set again for every block.
    frame->nb_samples = count;
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = MUSIC_RATE;
    av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
    code = av_frame_get_buffer(frame.get(), 0);
    if (code < 0) break;
    // The decoder gives left and right in turn, while FLTP keeps each channel in a plane of its
    // own.
    auto* left = reinterpret_cast<float*>(frame->data[0]);
    auto* right = reinterpret_cast<float*>(frame->data[1]);
    for (int i = 0; i < count; i++) {
      left[i] = interleaved[2 * i];
      right[i] = interleaved[2 * i + 1];
    }
    // Counted from the section's start, not the music's, so that the sound begins with picture 0.
    frame->pts = done;
    code = avcodec_send_frame(encoder.get(), frame.get());
    av_frame_unref(frame.get());
    if (code >= 0) code = drain();
    done += count;
  }
  // A null frame ends the input and makes the encoder give up the packets it still holds back.
  if (code >= 0) code = avcodec_send_frame(encoder.get(), nullptr);
  if (code >= 0) code = drain();
  if (code < 0) return "cannot encode the music: " + av_text(code);
  avcodec_parameters_from_context(encoded->parameters.get(), encoder.get());
  return "";
}

}  // namespace kiln
