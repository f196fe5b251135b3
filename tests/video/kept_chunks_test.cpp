// The work a render keeps: one run at a time holds the folder, the manifest is written whole
// and its first difference named, only whole chunks count as kept, and the digests tell one
// program or artwork from another.
#include "video/kept_chunks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "test_support.h"
#include "video/video_writer.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(KeptChunksTest, OneRunAtATimeHoldsAVideosFolder) {
  fs::path folder = testing_support::fresh_folder("kept_lock");
  fs::path video = folder / "show.mp4";
  KeptFolder first, second;
  std::string error;
  ASSERT_TRUE(hold_kept_folder(video, &first, &error)) << error;
  EXPECT_EQ(first.path, folder / "show.mp4.chunks");
  EXPECT_TRUE(first.made);
  // A lock is the open file's, so a second hold in the same process is refused as another
  // run's would be, naming the process that holds it.
  EXPECT_FALSE(hold_kept_folder(video, &second, &error));
  EXPECT_THAT(error, HasSubstr("show.mp4 is being made by another run (process " +
                               std::to_string(getpid()) + ")"));
  release_kept_folder(&first, false);
  ASSERT_TRUE(hold_kept_folder(video, &second, &error)) << error;
  EXPECT_FALSE(second.made) << "the folder was there already";
  release_kept_folder(&second, true);
  EXPECT_FALSE(fs::exists(folder / "show.mp4.chunks"));
}

TEST(KeptChunksTest, TheManifestReadsBackAndItsFirstDifferenceIsNamed) {
  fs::path folder = testing_support::fresh_folder("kept_manifest");
  KeptFolder kept;
  std::string error;
  ASSERT_TRUE(hold_kept_folder(folder / "show.mp4", &kept, &error)) << error;
  std::vector<std::string> lines, read;
  EXPECT_FALSE(read_manifest(kept, &read));
  lines = {"format 1", "size 1280x720", "crf 18", "lossless no", "kiln 0a1b", "artwork 2c3d"};
  ASSERT_TRUE(write_manifest(kept, lines, &error)) << error;
  ASSERT_TRUE(read_manifest(kept, &read));
  EXPECT_EQ(read, lines);
  EXPECT_EQ(manifest_difference(lines, lines), "");
  const struct {
    std::size_t line;
    const char* now;
    const char* said;
  } cases[] = {
      {2, "crf 20", "--crf 18, not --crf 20"},
      {1, "size 640x360", "--size 1280x720, not --size 640x360"},
      {4, "kiln 9999", "another kiln program than this run's"},
      {0, "format 2", "--format 1, not --format 2"},
      {3, "other thing", "a manifest of another version of this program"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> wanted = lines;
    wanted[c.line] = c.now;
    EXPECT_EQ(manifest_difference(lines, wanted), c.said);
  }
  // Removed with the chunks, the lock staying.
  std::ofstream(kept.path / "frames-00000000-00000024.mp4") << "a chunk";
  clear_kept_folder(kept);
  EXPECT_FALSE(read_manifest(kept, &read));
  EXPECT_FALSE(fs::exists(kept.path / "frames-00000000-00000024.mp4"));
  EXPECT_TRUE(fs::exists(kept.path / "lock"));
  release_kept_folder(&kept, true);
}

// A video of frames grey pictures of 64 x 48 pixels at path, as a kiln writes a chunk.
void write_chunk(const fs::path& path, int frames) {
  VideoSettings settings;
  settings.width = 64;
  settings.height = 48;
  std::string error;
  ASSERT_TRUE(open_video(path.string(), settings, &error)) << error;
  for (int f = 0; f < frames; f++) {
    std::memset(video_frame_buffer(), 40 + f, 64 * 3 * 48);
    ASSERT_TRUE(submit_video_frame(&error)) << error;
  }
  ASSERT_TRUE(close_video(&error)) << error;
}

// Only whole chunks of the right frames and size count; whatever else stands under a
// chunk's name (cut short, another size or length, unfinished) is removed.
TEST(KeptChunksTest, OnlyWholeChunksAreKeptAndTheRestRemoved) {
  fs::path folder = testing_support::fresh_folder("kept_whole");
  KeptFolder kept;
  std::string error;
  ASSERT_TRUE(hold_kept_folder(folder / "show.mp4", &kept, &error)) << error;
  std::vector<FrameRange> chunks = {{0, 5}, {5, 10}, {10, 15}, {15, 20}, {20, 25}, {25, 30}};
  auto at = [&](int c) { return kept.path / chunk_file_name(chunks[c]); };
  EXPECT_EQ(at(1).filename(), "frames-00000005-00000009.mp4");
  write_chunk(at(0), 5);
  write_chunk(at(1), 5);
  fs::resize_file(at(1), fs::file_size(at(1)) - 100);  // cut short, as by a power cut
  write_chunk(at(2), 4);                               // a frame short
  write_chunk(at(4), 5);
  fs::path unfinished = at(5);
  unfinished += ".part";
  std::ofstream(unfinished) << "half a chunk";
  EXPECT_EQ(kept_chunks(kept, chunks, 64, 48, {}),
            (std::vector<bool>{true, false, false, false, true, false}));
  for (int c : {1, 2}) EXPECT_FALSE(fs::exists(at(c))) << c;
  EXPECT_FALSE(fs::exists(unfinished));
  EXPECT_EQ(kept_chunks(kept, chunks, 640, 360, {}), std::vector<bool>(6, false))
      << "chunks of another size";

  // With frame files asked for, a chunk counts only with all of its frames there.
  fs::create_directories(folder / "frames");
  write_chunk(at(0), 5);
  write_chunk(at(1), 5);
  for (int frame = 0; frame < 10; frame++) {
    if (frame == 7) continue;
    char name[32];
    std::snprintf(name, sizeof name, "zqw%05d.bmp", frame);
    std::ofstream(folder / "frames" / name) << std::string(54 + 64 * 3 * 48, 'x');
  }
  EXPECT_EQ(kept_chunks(kept, chunks, 64, 48, folder / "frames"),
            (std::vector<bool>{true, false, false, false, false, false}));
  release_kept_folder(&kept, true);
}

TEST(KeptChunksTest, DigestsTellFilesAndFoldersApart) {
  fs::path folder = testing_support::fresh_folder("kept_digest");
  fs::create_directories(folder / "a");
  fs::create_directories(folder / "b");
  for (const char* side : {"a", "b"}) {
    std::ofstream(folder / side / "music.mp3") << "notes";
    std::ofstream(folder / side / "picture.jpg") << "colours";
  }
  std::string error;
  std::string a = folder_digest(folder / "a", &error);
  EXPECT_EQ(a.size(), 64u) << error;
  EXPECT_EQ(folder_digest(folder / "b", &error), a);
  std::ofstream(folder / "b" / "picture.jpg") << "other colours";
  EXPECT_NE(folder_digest(folder / "b", &error), a);
  fs::rename(folder / "a" / "music.mp3", folder / "a" / "tune.mp3");
  EXPECT_NE(folder_digest(folder / "a", &error), a) << "a file's name counts";
  // SHA-256 itself, as sha256sum gives it.
  EXPECT_EQ(file_digest(folder / "a" / "tune.mp3", &error),
            "ab5aa97074c454a0632057e704220d9a6678fbf773a0a5806fc09b8173b07309");
  EXPECT_EQ(file_digest(folder / "missing", &error), "");
}

}  // namespace
}  // namespace kiln
