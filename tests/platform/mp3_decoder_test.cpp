// MP3 decoding from memory: exact length, stereo output, frame-exact seeking, and data
// that holds no MP3.
#include "platform/mp3_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/mp3_fixture.h"

namespace kiln {
namespace {

using testing_support::Bytes;
using testing_support::FIXTURE_RATE;
using testing_support::make_tone_mp3;
using testing_support::noise_bytes;

// Collects what is left from the decoder's current position, so a freshly opened decoder gives the
// whole track. It stops when read_mp3 returns 0 and leaves the decoder at the end.
std::vector<float> decode_all(Mp3Decoder* decoder) {
  std::vector<float> all;
  // Room for 1000 stereo frames: read_mp3 counts frames, and each frame fills two floats.
  float buffer[2 * 1000];
  while (int got = read_mp3(decoder, buffer, 1000)) all.insert(all.end(), buffer, buffer + 2 * got);
  return all;
}

TEST(Mp3DecoderTest, DecodesTheWholeTrackAsStereo) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    Bytes mp3 = make_tone_mp3(1.0, 440, 0.5, channels);
    Mp3Decoder decoder;
    ASSERT_TRUE(open_mp3(&decoder, mp3.data(), static_cast<std::int64_t>(mp3.size()), FIXTURE_RATE));
    EXPECT_EQ(decoder.length, FIXTURE_RATE);
    std::vector<float> all = decode_all(&decoder);
    ASSERT_EQ(all.size(), 2u * FIXTURE_RATE);
    EXPECT_EQ(decoder.position, FIXTURE_RATE);
    float peak = 0;
    for (size_t i = 0; i < all.size(); i += 2) {
      // Left and right must match exactly, for the mono file as well as the two-channel one.
      ASSERT_EQ(all[i], all[i + 1]) << "frame " << i / 2;
      peak = std::max(peak, std::fabs(all[i]));
    }
    // The margin allows for MP3 being lossy: the decoded peak only comes near the 0.5 that was
    // encoded.
    EXPECT_NEAR(peak, 0.5, 0.05);
    close_mp3(&decoder);
  }
}

TEST(Mp3DecoderTest, SeeksToTheExactFrame) {
  Bytes mp3 = make_tone_mp3(1.0, 1234, 0.7);
  Mp3Decoder decoder;
  ASSERT_TRUE(open_mp3(&decoder, mp3.data(), static_cast<std::int64_t>(mp3.size()), FIXTURE_RATE));
  // The straight decode is the reference for every seek below. It also leaves the decoder at the
  // end, so the first seek has to go backwards.
  std::vector<float> all = decode_all(&decoder);

  // Frames inside the first MPEG frame, on and beside frame boundaries (1152 samples),
  // deep in the file, and the last one.
  for (std::int64_t frame : {0, 1, 577, 1151, 1152, 1153, 20000, 44099}) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(seek_mp3(&decoder, frame));
    EXPECT_EQ(decoder.position, frame);
    float got[2 * 64];
    int count = read_mp3(&decoder, got, 64);
    // Only the track's end may shorten a read: frame 44099 leaves 1 frame, the other starts give
    // all 64.
    ASSERT_EQ(count, std::min<int>(64, static_cast<int>(FIXTURE_RATE - frame)));
    // Frame n starts at float 2 * n, so frame 1152 is compared from all[2304] on.
    for (int i = 0; i < 2 * count; i++) ASSERT_NEAR(got[i], all[2 * frame + i], 1e-5) << i;
  }

  // Outside the track: clamped to its ends.
  ASSERT_TRUE(seek_mp3(&decoder, -500));
  EXPECT_EQ(decoder.position, 0);
  ASSERT_TRUE(seek_mp3(&decoder, 10 * FIXTURE_RATE));
  // This is one past the last frame, so the read below gets nothing.
  EXPECT_EQ(decoder.position, FIXTURE_RATE);
  float rest[2 * 16];
  EXPECT_EQ(read_mp3(&decoder, rest, 16), 0);
  close_mp3(&decoder);
}

TEST(Mp3DecoderTest, RefusesDataWithoutMp3) {
  Bytes mp3 = make_tone_mp3(0.5, 440, 0.5);
  Bytes noise = noise_bytes(20000, 4);
  // The null case claims 100 bytes, so its size alone cannot cause the refusal.
  struct Case {
    const char* name;
    const unsigned char* bytes;
    std::int64_t size;
  } cases[] = {
      {"no data", nullptr, 100},
      {"empty", mp3.data(), 0},
      {"cut inside the first frames", mp3.data(), 300},
      {"random bytes", noise.data(), static_cast<std::int64_t>(noise.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mp3Decoder decoder;
    EXPECT_FALSE(open_mp3(&decoder, c.bytes, c.size, FIXTURE_RATE));
    // A refused open leaves no handle, and reading or seeking afterwards must fail quietly.
    EXPECT_EQ(decoder.handle, nullptr);
    float buffer[2 * 16];
    EXPECT_EQ(read_mp3(&decoder, buffer, 16), 0);
    EXPECT_FALSE(seek_mp3(&decoder, 0));
  }
}

}  // namespace
}  // namespace kiln
