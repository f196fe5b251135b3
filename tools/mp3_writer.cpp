// MP3 encoding through LAME (see mp3_writer.h).
#include "mp3_writer.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstring>

namespace kiln::art {

std::vector<unsigned char> encode_mp3(const Stereo& s) {
  std::vector<unsigned char> out;
  lame_t lame = lame_init();
  if (!lame) return out;
  lame_set_in_samplerate(lame, SAMPLE_RATE);
  lame_set_out_samplerate(lame, SAMPLE_RATE);
  lame_set_num_channels(lame, 2);
  lame_set_mode(lame, JOINT_STEREO);
  lame_set_VBR(lame, vbr_default);
  lame_set_VBR_quality(lame, 2.0f);
  lame_set_bWriteVbrTag(lame, 1);
  if (lame_init_params(lame) < 0) {
    lame_close(lame);
    return out;
  }

  const int chunk = 8192;
  // LAME's documented worst case for one call: 1.25 x samples + 7200 bytes.
  std::vector<unsigned char> buf(static_cast<std::size_t>(chunk * 5 / 4 + 7200));
  const std::size_t total = s.left.size();
  bool failed = false;
  for (std::size_t at = 0; at < total && !failed; at += chunk) {
    int n = static_cast<int>(std::min<std::size_t>(chunk, total - at));
    int bytes = lame_encode_buffer_ieee_float(lame, s.left.data() + at, s.right.data() + at, n,
                                              buf.data(), static_cast<int>(buf.size()));
    if (bytes < 0)
      failed = true;
    else
      out.insert(out.end(), buf.begin(), buf.begin() + bytes);
  }
  if (!failed) {
    int bytes = lame_encode_flush(lame, buf.data(), static_cast<int>(buf.size()));
    if (bytes < 0)
      failed = true;
    else
      out.insert(out.end(), buf.begin(), buf.begin() + bytes);
  }
  if (!failed) {
    // LAME left an empty frame at the very start for the information tag; it is filled
    // in now that the stream's length is known.
    unsigned char tag[2880];
    std::size_t tag_size = lame_get_lametag_frame(lame, tag, sizeof tag);
    if (tag_size > sizeof tag || tag_size > out.size())
      failed = true;
    else
      std::memcpy(out.data(), tag, tag_size);
  }
  lame_close(lame);
  if (failed) out.clear();
  return out;
}

}  // namespace kiln::art
