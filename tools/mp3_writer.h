// MP3 encoding of the artwork's music through LAME (libmp3lame).
//
// Variable bit rate at LAME's quality 2 (about 190 kbit/s for this music), joint stereo,
// 44.1 kHz. The stream starts with LAME's information frame, which records the exact
// number of samples and the encoder's delay and padding, so that decoders that honour it
// (libmpg123 does) return exactly the samples that were encoded. No ID3 tag is written.
#pragma once

#include <string>
#include <vector>

#include "synth.h"

namespace kiln::art {

// The encoded stream; empty if LAME refused its settings or failed while encoding.
std::vector<unsigned char> encode_mp3(const Stereo& s);

}  // namespace kiln::art
