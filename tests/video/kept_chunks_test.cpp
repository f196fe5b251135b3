// The work a render keeps: one run at a time holds the folder (whoever removes its lock
// file, on whichever machine the other run is), a folder that is not a run's is refused and
// left as it is, the manifest is written whole and its first difference named, only whole
// chunks sealed for this render count, and the digests tell one program or artwork from
// another.
#include "video/kept_chunks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "test_support.h"
#include "video/digests.h"
#include "video/video_writer.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing_support::read_text;

bool never() { return false; }

TEST(KeptChunksTest, OneRunAtATimeHoldsAVideosFolderWhateverBecomesOfItsLockFile) {
  fs::path folder = testing_support::fresh_folder("kept_lock");
  fs::path video = folder / "show.mp4";
  KeptFolder first, second;
  std::string error;
  ASSERT_TRUE(hold_kept_folder(video, &first, &error, never)) << error;
  EXPECT_EQ(first.path, folder / "show.mp4.chunks");
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(read_text(first.path / "lock"), std::string(host) + " " + std::to_string(getpid()) + "\n");
  // A lock is the open file's, so a second hold in the same process is refused as another
  // run's would be, naming the process that holds it.
  EXPECT_FALSE(hold_kept_folder(video, &second, &error, never));
  EXPECT_THAT(error, HasSubstr("show.mp4 is being made by another run (process " +
                               std::to_string(getpid()) + ")"));
  // The folder itself is held: removing its lock file lets nobody in.
  fs::remove(first.path / "lock");
  EXPECT_FALSE(hold_kept_folder(video, &second, &error, never));
  EXPECT_THAT(error, HasSubstr("show.mp4 is being made by another run, which holds " +
                               first.path.string() + " (its lock file, which would name it, is "
                               "gone)"));
  EXPECT_EQ(release_kept_folder(&first, false), "");
  ASSERT_TRUE(hold_kept_folder(video, &second, &error, never)) << error;

  // A run of another machine (a shared folder) cannot be asked whether it lives: its lock is
  // waited for as long as a file server's lease may keep it, saying so once, and then
  // named with its machine.
  KeptFolder third;
  ASSERT_EQ(ftruncate(second.lock, 0), 0);
  ASSERT_EQ(pwrite(second.lock, "farm-node-7 4242\n", 17, 0), 17);
  HoldWaits waits;
  waits.other_machine_seconds = 0.5;
  std::vector<std::string> said;
  waits.say = [&](const std::string& line) { said.push_back(line); };
  EXPECT_FALSE(hold_kept_folder(video, &third, &error, never, waits));
  EXPECT_THAT(error, HasSubstr("show.mp4 is being made by another run (process 4242 on "
                               "farm-node-7), which holds " + second.path.string() +
                               "; if that machine is down, its lock ends with its file server's "
                               "lease: run again then"));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_THAT(said[0], HasSubstr("waiting for the run on farm-node-7 (process 4242)"));
  // A wait that is stopped ends at once.
  EXPECT_FALSE(hold_kept_folder(video, &third, &error, [] { return true; }, waits));
  EXPECT_EQ(error, "stopped");
  EXPECT_EQ(release_kept_folder(&second, true), "");
  EXPECT_FALSE(fs::exists(folder / "show.mp4.chunks"));
}

// Whatever stands at a kept folder's name that no run made is refused, saying what it is,
// and left exactly as it was: nothing in it is removed, written or made (not even a lock).
TEST(KeptChunksTest, AFolderNoRunMadeIsRefusedAndLeftAsItIs) {
  fs::path folder = testing_support::fresh_folder("kept_foreign");
  fs::create_directories(folder / "photos" / "album");
  std::ofstream(folder / "photos" / "a.jpg") << "a picture";
  std::ofstream(folder / "victim.txt") << "precious";
  const struct {
    const char* name;
    std::function<void(const fs::path& chunks)> plant;
    const char* said;
  } traps[] = {
      {"a link to a folder", [&](const fs::path& chunks) { fs::create_directory_symlink(folder / "photos", chunks); },
       "show.mp4.chunks is a link, not a folder this program made: remove it, or name another "
       "video"},
      {"a file", [](const fs::path& chunks) { std::ofstream(chunks) << "not a folder"; },
       "show.mp4.chunks is not a folder, not a folder this program made"},
      {"a file of someone's",
       [](const fs::path& chunks) {
         fs::create_directory(chunks);
         std::ofstream(chunks / "thesis.txt") << "a thesis";
       },
       "show.mp4.chunks is not a kept folder of this program's: it holds thesis.txt, which no "
       "run of this program made; move what it holds elsewhere, or name another video"},
      {"a folder under a run's name",
       [](const fs::path& chunks) { fs::create_directories(chunks / "frames-00000000-00000024.mp4"); },
       "its frames-00000000-00000024.mp4 is not a plain file, which no run of this program made"},
      {"its lock a link",
       [&](const fs::path& chunks) {
         fs::create_directory(chunks);
         fs::create_symlink(folder / "victim.txt", chunks / "lock");
       },
       "its lock is a link, which no run of this program made"},
      {"its join's file a link",
       [&](const fs::path& chunks) {
         fs::create_directory(chunks);
         fs::create_symlink(folder / "victim.txt", chunks / "joined.mp4.partial");
       },
       "its joined.mp4.partial is a link"},
      {"its manifest a link",
       [&](const fs::path& chunks) {
         fs::create_directory(chunks);
         fs::create_symlink(folder / "victim.txt", chunks / "manifest");
       },
       "its manifest is a link"},
  };
  for (const auto& trap : traps) {
    SCOPED_TRACE(trap.name);
    fs::path chunks = folder / "show.mp4.chunks";
    fs::remove_all(chunks);
    trap.plant(chunks);
    std::vector<std::string> before;
    std::error_code ignored;
    if (fs::is_directory(fs::symlink_status(chunks)))
      for (const auto& entry : fs::directory_iterator(chunks)) before.push_back(entry.path());
    KeptFolder kept;
    std::string error;
    EXPECT_FALSE(hold_kept_folder(folder / "show.mp4", &kept, &error, never));
    EXPECT_THAT(error, HasSubstr(trap.said));
    std::vector<std::string> after;
    if (fs::is_directory(fs::symlink_status(chunks)))
      for (const auto& entry : fs::directory_iterator(chunks)) after.push_back(entry.path());
    EXPECT_EQ(after, before) << "something was made or removed in it";
  }
  EXPECT_EQ(read_text(folder / "victim.txt"), "precious");
  EXPECT_EQ(read_text(folder / "photos" / "a.jpg"), "a picture");
  EXPECT_TRUE(fs::is_directory(folder / "photos" / "album"));
  fs::remove_all(folder / "show.mp4.chunks");

  // Another user's folder is refused too (root can hand one to nobody to show it).
  if (getuid() == 0) {
    fs::create_directory(folder / "show.mp4.chunks");
    ASSERT_EQ(chown((folder / "show.mp4.chunks").c_str(), 65534, 65534), 0);
    KeptFolder kept;
    std::string error;
    EXPECT_FALSE(hold_kept_folder(folder / "show.mp4", &kept, &error, never));
    EXPECT_THAT(error, HasSubstr("show.mp4.chunks belongs to another user (uid 65534)"));
  }
}

// A run removes what a run makes, and only that: a file someone put in the folder while it
// ran stays, with the folder, and the run says so.
TEST(KeptChunksTest, ARunRemovesOnlyWhatARunMakes) {
  fs::path folder = testing_support::fresh_folder("kept_remove");
  KeptFolder kept;
  std::string error;
  ASSERT_TRUE(hold_kept_folder(folder / "show.mp4", &kept, &error, never)) << error;
  fs::create_directories(folder / "artwork");
  std::ofstream(folder / "artwork" / "music.mp3") << "notes";
  ASSERT_TRUE(link_data(kept, folder / "artwork", &error)) << error;
  ASSERT_TRUE(write_manifest(kept, {"format 2"}, &error)) << error;
  std::ofstream(kept.path / "frames-00000000-00000024.mp4") << "a chunk";
  std::ofstream(kept.path / "notes.txt") << "someone's notes";
  EXPECT_THAT(release_kept_folder(&kept, true),
              HasSubstr("cannot remove " + kept.path.string() + ": it holds notes.txt"));
  EXPECT_EQ(read_text(kept.path / "notes.txt"), "someone's notes");
  EXPECT_FALSE(fs::exists(kept.path / "frames-00000000-00000024.mp4"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(kept.path / "data")));
  EXPECT_EQ(read_text(folder / "artwork" / "music.mp3"), "notes") << "the link's target stays";
}

TEST(KeptChunksTest, TheManifestReadsBackAndItsFirstDifferenceIsNamed) {
  fs::path folder = testing_support::fresh_folder("kept_manifest");
  KeptFolder kept;
  std::string error;
  ASSERT_TRUE(hold_kept_folder(folder / "show.mp4", &kept, &error, never)) << error;
  std::vector<std::string> lines, read;
  EXPECT_FALSE(read_manifest(kept, &read));
  lines = {"format 1", "size 1280x720", "crf 18", "lossless no", "kiln 0a1b", "artwork 2c3d",
           "encoder 4e5f", "renderer llvmpipe; OpenGL 4.5"};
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
      {6, "encoder 9999",
       "other encoding libraries (FFmpeg's, x264), or another processor's code for them, than "
       "this run's"},
      {7, "renderer softpipe; OpenGL 4.5",
       "the GL renderer llvmpipe; OpenGL 4.5, not this run's softpipe; OpenGL 4.5"},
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
  std::ofstream(kept.path / "frames-00000000-00000024.mp4.seal") << "its seal";
  int removed = 0;
  EXPECT_EQ(clear_kept_folder(kept, &removed), "");
  EXPECT_EQ(removed, 1);
  EXPECT_FALSE(read_manifest(kept, &read));
  EXPECT_FALSE(fs::exists(kept.path / "frames-00000000-00000024.mp4"));
  EXPECT_FALSE(fs::exists(kept.path / "frames-00000000-00000024.mp4.seal"));
  EXPECT_TRUE(fs::exists(kept.path / "lock"));
  release_kept_folder(&kept, true);
}

// A video of frames grey pictures of 64 x 48 pixels at path, as a kiln writes a chunk,
// sealed with key.
void write_chunk(const fs::path& path, int frames, const std::string& key) {
  VideoSettings settings;
  settings.width = 64;
  settings.height = 48;
  settings.seal_key = key;
  std::string error;
  ASSERT_TRUE(open_video(path.string(), settings, &error)) << error;
  for (int f = 0; f < frames; f++) {
    std::memset(video_frame_buffer(), 40 + f, 64 * 3 * 48);
    ASSERT_TRUE(submit_video_frame(&error)) << error;
  }
  ASSERT_TRUE(close_video(&error)) << error;
}

// Eight bytes turned over in the middle of a file, as a disk that went bad would.
void damage(const fs::path& file) {
  std::string bytes = read_text(file);
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 8; i++) bytes[i] ^= 0x5a;
  std::ofstream(file, std::ios::binary) << bytes;
}

// Only whole chunks of the right frames and size, with the seal their kiln gave them for
// this render, count; whatever else stands under a chunk's name (cut short, damaged, copied
// from another chunk or another render, unsealed, unfinished) is removed with its seal.
TEST(KeptChunksTest, OnlyWholeChunksSealedForThisRenderAreKeptAndTheRestRemoved) {
  fs::path folder = testing_support::fresh_folder("kept_whole");
  KeptFolder kept;
  std::string error;
  ASSERT_TRUE(hold_kept_folder(folder / "show.mp4", &kept, &error, never)) << error;
  std::vector<FrameRange> chunks;
  for (int c = 0; c < 9; c++) chunks.push_back({5 * c, 5 * c + 5});
  auto at = [&](int c) { return kept.path / chunk_file_name(chunks[c]); };
  EXPECT_EQ(at(1).filename(), "frames-00000005-00000009.mp4");
  ChunkCheck check;
  check.key = "render key\nllvmpipe";
  check.width = 64;
  check.height = 48;
  for (int c = 0; c < 8; c++) write_chunk(at(c), c == 2 ? 4 : 5, c == 6 ? "another key" : check.key);
  EXPECT_EQ(read_text(kept.path / "frames-00000005-00000009.mp4.seal").size(), 65u);
  fs::resize_file(at(1), fs::file_size(at(1)) - 100);  // cut short, as by a power cut
  // 2 is a frame short; 3 has lost its seal.
  fs::remove(kept.path / "frames-00000015-00000019.mp4.seal");
  damage(at(4));
  // 5 holds 0's video, and 0's seal besides.
  fs::copy_file(at(0), at(5), fs::copy_options::overwrite_existing);
  fs::copy_file(kept.path / "frames-00000000-00000004.mp4.seal",
                kept.path / "frames-00000025-00000029.mp4.seal", fs::copy_options::overwrite_existing);
  // 6 was sealed for another render; 8 is unfinished.
  std::ofstream(kept.path / "frames-00000040-00000044.mp4.part") << "half a chunk";
  std::vector<std::string> faults;
  EXPECT_EQ(kept_chunks(kept, chunks, check, &faults),
            (std::vector<bool>{true, false, false, false, false, false, false, true, false}));
  for (int c : {1, 2, 3, 4, 5, 6}) {
    EXPECT_FALSE(fs::exists(at(c))) << c;
    EXPECT_FALSE(fs::exists(kept.path / seal_file_name(chunk_file_name(chunks[c])))) << c;
  }
  EXPECT_FALSE(fs::exists(kept.path / "frames-00000040-00000044.mp4.part"));
  ASSERT_EQ(faults.size(), 6u) << "the unfinished one is no fault";
  EXPECT_THAT(faults[0], HasSubstr("frames-00000005-00000009.mp4: its bytes are not those its kiln "
                                   "sealed for this render; it is drawn again"));
  EXPECT_THAT(faults[1], HasSubstr("frames-00000010-00000014.mp4: it is not a video of its frames "
                                   "at this size"));
  EXPECT_THAT(faults[2], HasSubstr("frames-00000015-00000019.mp4: it has no seal"));
  check.width = 640;
  EXPECT_EQ(kept_chunks(kept, chunks, check), std::vector<bool>(9, false))
      << "chunks of another size";

  // With frame files asked for, a chunk counts only with all of its frames there.
  check.width = 64;
  check.frames = folder / "frames";
  fs::create_directories(check.frames);
  write_chunk(at(0), 5, check.key);
  write_chunk(at(1), 5, check.key);
  for (int frame = 0; frame < 10; frame++) {
    if (frame == 7) continue;
    char name[32];
    std::snprintf(name, sizeof name, "zqw%05d.bmp", frame);
    std::ofstream(check.frames / name) << std::string(54 + 64 * 3 * 48, 'x');
  }
  EXPECT_EQ(kept_chunks(kept, chunks, check),
            (std::vector<bool>{true, false, false, false, false, false, false, false, false}));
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
  EXPECT_THAT(error, HasSubstr("No such file or directory"));
}

}  // namespace
}  // namespace kiln
