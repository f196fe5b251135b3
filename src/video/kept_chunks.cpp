// The work a render keeps, and the lock on it.
#include "video/kept_chunks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern "C" {
#include <libavutil/hash.h>
}

#include "video/frame_files.h"
#include "video/mp4_join.h"

namespace kiln {

namespace fs = std::filesystem;

namespace {

// Holds a video's folder of finished chunks under a file lock and decides how much of it a later
// run can reuse. hold_kept_folder comes first, as it sets the path the manifest and chunk
// functions work in, and release_kept_folder ends the hold. The manifest tells whether the chunks
// were made from the same things, while kept_chunks inspects the files themselves rather than a
// record of them. The digest functions need no lock: each feeds files through a hash of its own
// and returns hex text.
const char LOCK_FILE[] = "lock";
const char MANIFEST_FILE[] = "manifest";
// How long a run waits for a folder held by the kilns of a run that has ended: they end
// within a second or two of it (they are sent SIGTERM when it dies).
const auto ENDING_RUN_WAIT = std::chrono::seconds(10);

std::string system_reason() { return std::strerror(errno); }

// The pid the lock file holds; 0 when it holds none.
long lock_holder(int fd) {
  // Zeroed, and read one byte short, so that strtol finds an end to the text even in a longer
  // file.
  char text[32] = {};
  ssize_t got = pread(fd, text, sizeof text - 1, 0);
  return got > 0 ? std::strtol(text, nullptr, 10) : 0;
}

bool alive(long pid) {
  // Signal 0 only tests for the process, and EPERM means that it exists under another user. Zero
  // and negative numbers are kept out because kill takes them for process groups.
  return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Whether the descriptor is still the file at path: the run that held it may have removed
// the folder between our open and our lock.
bool still_there(int fd, const fs::path& path) {
  struct stat held, now;
  // Device and inode together identify a file, so a lock file made anew under the same path does
  // not pass for the one held.
  return fstat(fd, &held) == 0 && stat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
         held.st_ino == now.st_ino;
}

// "NAME VALUE" as a message says it: as the option that gives it.
std::string said(const std::string& line) { return "--" + line; }

// Ends the hash, so it is called once, after the last update. Each byte becomes two digits: 10 is
// written "0a".
std::string digest_text(AVHashContext* hash) {
  unsigned char sum[AV_HASH_MAX_SIZE];
  av_hash_final(hash, sum);
  std::string text;
  char hex[3];
  for (int i = 0; i < av_hash_get_size(hash); i++) {
    std::snprintf(hex, sizeof hex, "%02x", sum[i]);
    text += hex;
  }
  return text;
}

// Adds a file's bytes to hash; false (with the reason) when it cannot be read.
bool hash_file(AVHashContext* hash, const fs::path& file, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> block(1 << 16);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    // The last read usually comes up short and fails the stream, yet its bytes count: gcount says
    // how many there are.
    av_hash_update(hash, reinterpret_cast<const uint8_t*>(block.data()),
                   static_cast<size_t>(in.gcount()));
  }
  // An empty file reaches its end and is fine; one that could not be opened fails without reaching
  // it.
  if (in.eof()) return true;
  *error = "cannot read " + file.string();
  return false;
}

struct HashFree {
  void operator()(AVHashContext* h) const { av_hash_freep(&h); }
};
using Hash = std::unique_ptr<AVHashContext, HashFree>;

Hash new_hash() {
  AVHashContext* hash = nullptr;
  if (av_hash_alloc(&hash, "SHA256") < 0) return nullptr;
  av_hash_init(hash);
  return Hash(hash);
}

}  // namespace

fs::path kept_folder_of(const fs::path& video) {
  fs::path folder = video;
  folder += ".chunks";
  return folder;
}

// Tries in a loop, making the folder and the lock file anew each time, since a run that is ending
// may remove both between two tries.
bool hold_kept_folder(const fs::path& video, KeptFolder* folder, std::string* error) {
  folder->path = kept_folder_of(video);
  const fs::path lock = folder->path / LOCK_FILE;
  const auto deadline = std::chrono::steady_clock::now() + ENDING_RUN_WAIT;
  for (;;) {
    std::error_code failed;
    bool made = fs::create_directory(folder->path, failed);
    if (failed)
      return *error = "cannot make " + folder->path.string() + ": " + failed.message(), false;
    // Inherited by the kilns, so that the lock lasts as long as the last of them.
    int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) return *error = "cannot make " + lock.string() + ": " + system_reason(), false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Saved at once, because the calls that follow may change errno.
      int why = errno;
      long holder = lock_holder(fd);
      close(fd);
      if (why != EWOULDBLOCK)
        return *error = "cannot lock " + lock.string() + ": " + std::strerror(why), false;
      // A live holder is refused straight away. When the pid is dead but the lock is still held, a
      // process that inherited the descriptor has it, so this tries again every 100 ms until the
      // deadline.
      if (alive(holder) || std::chrono::steady_clock::now() >= deadline) {
        *error = video.filename().string() + " is being made by another run (process " +
                 std::to_string(holder) + (alive(holder) ? "" : ", whose kilns are still ending") +
                 "), which holds " + folder->path.string();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    // A lock on a removed file keeps nobody out, as the next run would make and lock a new one, so
    // this starts over.
    if (!still_there(fd, lock)) {
      close(fd);
      continue;
    }
    std::string pid = std::to_string(getpid()) + "\n";
    // Written only under the lock, so that a run turned away can name this one.
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
      *error = "cannot write " + lock.string() + ": " + system_reason();
      close(fd);
      return false;
    }
    folder->lock = fd;
    folder->made = made;
    return true;
  }
}

// Removes the folder while the lock is still held, so that no other run starts work in it halfway.
// The descriptor is then set to -1, which makes a second call do nothing.
void release_kept_folder(KeptFolder* folder, bool remove) {
  if (folder->lock < 0) return;
  if (remove) {
    std::error_code ignored;
    fs::remove_all(folder->path, ignored);
  }
  close(folder->lock);
  folder->lock = -1;
}

bool read_manifest(const KeptFolder& folder, std::vector<std::string>* lines) {
  std::ifstream in(folder.path / MANIFEST_FILE);
  if (!in) return false;
  lines->clear();
  for (std::string line; std::getline(in, line);) lines->push_back(line);
  return true;
}

// Writes beside the manifest, syncs, then renames over it, so a reader finds the earlier manifest
// or the new one but no half of either. A short write counts as a failure.
bool write_manifest(const KeptFolder& folder, const std::vector<std::string>& lines,
                    std::string* error) {
  const fs::path whole = folder.path / MANIFEST_FILE;
  fs::path unfinished = whole;
  unfinished += ".part";
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  int fd = open(unfinished.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool written = fd >= 0 &&
                 write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                 fsync(fd) == 0;
  // Taken before close, which may set errno itself.
  std::string reason = system_reason();
  if (fd >= 0 && close(fd) != 0 && written) written = false, reason = system_reason();
  if (written && std::rename(unfinished.c_str(), whole.c_str()) != 0)
    written = false, reason = system_reason();
  if (!written) {
    std::remove(unfinished.c_str());
    *error = "cannot write " + whole.string() + ": " + reason;
  }
  return written;
}

std::string manifest_difference(const std::vector<std::string>& kept,
                                const std::vector<std::string>& wanted) {
  for (std::size_t i = 0; i < std::max(kept.size(), wanted.size()); i++) {
    // Lines are compared by position, so the same settings in another order count as a difference.
    if (i < kept.size() && i < wanted.size() && kept[i] == wanted[i]) continue;
    if (i >= kept.size() || i >= wanted.size() ||
        kept[i].substr(0, kept[i].find(' ')) != wanted[i].substr(0, wanted[i].find(' ')))
      return "a manifest of another version of this program";
    // Digests have no value to quote: what they stand for is named.
    std::string name = kept[i].substr(0, kept[i].find(' '));
    if (name == "kiln") return "another kiln program than this run's";
    if (name == "artwork") return "other artwork (music and pictures) than this run's";
    return said(kept[i]) + ", not " + said(wanted[i]);
  }
  return "";
}

void clear_kept_folder(const KeptFolder& folder) {
  std::error_code error;
  // The lock file has to stay: without it another run could make and lock a new one while this run
  // still works here.
  for (fs::directory_iterator it(folder.path, error), end; !error && it != end; it.increment(error))
    if (it->path().filename() != LOCK_FILE) fs::remove_all(it->path(), error);
}

std::string chunk_file_name(FrameRange chunk) {
  char name[64];
  // The range's end is exclusive, so begin 0 and end 25 give "frames-00000000-00000024.mp4".
  std::snprintf(name, sizeof name, "frames-%08d-%08d.mp4", chunk.begin, chunk.end - 1);
  return name;
}

// The result has one entry for each chunk, in the same order, as make_plan expects.
std::vector<bool> kept_chunks(const KeptFolder& folder, const std::vector<FrameRange>& chunks,
                              int width, int height, const fs::path& frames) {
  std::vector<bool> kept(chunks.size(), false);
  // Rows are padded: a 3 x 2 frame has rows of 12 bytes, so its file is 54 + 24 = 78 bytes.
  const auto frame_bytes = static_cast<std::uintmax_t>(frame_file_bytes(width, height));
  for (std::size_t c = 0; c < chunks.size(); c++) {
    const fs::path file = folder.path / chunk_file_name(chunks[c]);
    fs::path unfinished = file;
    unfinished += ".part";
    std::error_code error;
    fs::remove(unfinished, error);
    // The status is of the name itself, so a symbolic link is not taken for a chunk, whatever it
    // points to.
    if (!fs::is_regular_file(fs::symlink_status(file, error))) continue;
    VideoOutline outline;
    bool whole = mp4_damage(file.string()).empty() && read_video_outline(file.string(), &outline) &&
                 outline.codec == "h264" && outline.width == width && outline.height == height &&
                 outline.frames == chunks[c].frames();
    // Only the sizes of the frame files are compared, not their pixels; the first one missing or
    // of another size ends the loop and costs the chunk.
    for (int frame = chunks[c].begin; whole && !frames.empty() && frame < chunks[c].end; frame++) {
      std::uintmax_t size = fs::file_size(frames / frame_file_name(frame), error);
      whole = !error && size == frame_bytes;
    }
    if (whole)
      kept[c] = true;
    else
      fs::remove(file, error);
  }
  return kept;
}

std::string file_digest(const fs::path& file, std::string* error) {
  Hash hash = new_hash();
  if (!hash) return *error = "cannot make a SHA-256 digest", "";
  if (!hash_file(hash.get(), file, error)) return "";
  return digest_text(hash.get());
}

// Subfolders are skipped, and one unreadable file fails the whole digest.
std::string folder_digest(const fs::path& folder, std::string* error) {
  Hash hash = new_hash();
  if (!hash) return *error = "cannot make a SHA-256 digest", "";
  std::vector<fs::path> files;
  std::error_code failed;
  for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed))
    if (it->is_regular_file(failed)) files.push_back(it->path());
  if (failed) return *error = "cannot read " + folder.string() + ": " + failed.message(), "";
  // Directories are listed in no set order, so without sorting the same files could give different
  // digests.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::string name = file.filename().string();
    // The extra byte is the name's closing null, which parts it from the contents: a file "ab"
    // holding "c" must not hash like a file "a" holding "bc".
    av_hash_update(hash.get(), reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1);
    if (!hash_file(hash.get(), file, error)) return "";
  }
  return digest_text(hash.get());
}

}  // namespace kiln
