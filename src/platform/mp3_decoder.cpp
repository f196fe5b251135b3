// MP3 decoding from memory on libmpg123.
#include "platform/mp3_decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kiln {

namespace {

// libmpg123 reads through these two, over the caller's bytes.
mpg123_ssize_t read_memory(void* source, void* buffer, size_t count) {
  auto* decoder = static_cast<Mp3Decoder*>(source);
  std::int64_t left = decoder->size - decoder->cursor;
  std::int64_t taken = std::min<std::int64_t>(left, static_cast<std::int64_t>(count));
  std::memcpy(buffer, decoder->bytes + decoder->cursor, static_cast<size_t>(taken));
  decoder->cursor += taken;
  return static_cast<mpg123_ssize_t>(taken);
}

off_t seek_memory(void* source, off_t offset, int whence) {
  auto* decoder = static_cast<Mp3Decoder*>(source);
  std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? decoder->cursor : decoder->size;
  std::int64_t target = base + offset;
  if (target < 0 || target > decoder->size) return -1;
  decoder->cursor = target;
  return static_cast<off_t>(target);
}

}  // namespace

bool open_mp3(Mp3Decoder* decoder, const void* bytes, std::int64_t size, int rate) {
  *decoder = Mp3Decoder{};
  if (!bytes || size <= 0 || rate <= 0) return false;
  decoder->bytes = static_cast<const unsigned char*>(bytes);
  decoder->size = size;

  mpg123_handle* handle = mpg123_new(nullptr, nullptr);
  if (!handle) return false;
  decoder->handle = handle;
  // Stereo float at the output's rate only: libmpg123 spreads mono and resamples for us.
  bool ready = mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0) ==
                   MPG123_OK &&
               mpg123_format_none(handle) == MPG123_OK &&
               mpg123_format(handle, rate, MPG123_STEREO, MPG123_ENC_FLOAT_32) == MPG123_OK &&
               mpg123_replace_reader_handle(handle, read_memory, seek_memory, nullptr) ==
                   MPG123_OK &&
               mpg123_open_handle(handle, decoder) == MPG123_OK;
  // The first frame must parse and decode to the format asked for; the scan reads every
  // frame header once, which gives the exact length and fills the seek index.
  long found_rate = 0;
  int channels = 0, encoding = 0;
  ready = ready && mpg123_getformat(handle, &found_rate, &channels, &encoding) == MPG123_OK &&
          found_rate == rate && channels == 2 && encoding == MPG123_ENC_FLOAT_32 &&
          mpg123_scan(handle) == MPG123_OK;
  off_t length = ready ? mpg123_length(handle) : off_t{-1};
  if (length <= 0) {
    close_mp3(decoder);
    return false;
  }
  decoder->length = length;
  return true;
}

int read_mp3(Mp3Decoder* decoder, float* out, int frames) {
  if (!decoder->handle || frames <= 0) return 0;
  const size_t frame_bytes = 2 * sizeof(float);
  size_t wanted = static_cast<size_t>(frames) * frame_bytes;
  size_t filled = 0;
  while (filled < wanted) {
    size_t done = 0;
    int status = mpg123_read(decoder->handle, reinterpret_cast<unsigned char*>(out) + filled,
                             wanted - filled, &done);
    filled += done;
    // The format is fixed, so a new-format notice only means "carry on".
    if (status == MPG123_NEW_FORMAT) continue;
    if (status != MPG123_OK || done == 0) break;
  }
  int got = static_cast<int>(filled / frame_bytes);
  decoder->position += got;
  return got;
}

bool seek_mp3(Mp3Decoder* decoder, std::int64_t frame) {
  if (!decoder->handle) return false;
  frame = std::clamp<std::int64_t>(frame, 0, decoder->length);
  off_t landed = mpg123_seek(decoder->handle, static_cast<off_t>(frame), SEEK_SET);
  if (landed < 0) return false;
  decoder->position = landed;
  return true;
}

void close_mp3(Mp3Decoder* decoder) {
  if (decoder->handle) mpg123_delete(decoder->handle);
  decoder->handle = nullptr;
}

}  // namespace kiln
