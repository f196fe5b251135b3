// The work a render keeps, and the lock on it.
#include "video/kept_chunks.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <thread>

#include "video/digests.h"
#include "video/frame_files.h"
#include "video/mp4_join.h"

namespace kiln {

namespace fs = std::filesystem;

namespace {

// The manifest is filled under its ".part" name and then renamed, so a reader of "manifest" finds
// a finished one or none. Each name here must also be known to made_by_a_run, or the next run
// refuses the folder that holds it.
const char MANIFEST_FILE[] = "manifest";
const char MANIFEST_PART[] = "manifest.part";
const char DATA_LINK[] = "data";
// The most a manifest, a seal or a lock file may hold that is read.
const std::size_t MOST_SMALL_FILE = 1 << 16;
// How long a run waits for a holder to write its name into the lock file, in seconds.
const double UNNAMED_HOLDER_WAIT = 1;

// Reads errno as it stands, so it must come before any other call that may change it; where a
// close or an unlink comes first, the reason is saved beforehand.
std::string system_reason() { return std::strerror(errno); }

// What a name in a kept folder must be when a run made it: nothing (a run makes no such
// name), a file, or the data link.
enum class Made { nothing, file, link };
// Goes by the name alone; foreign_in compares the kind on disk. The answer also decides what may
// be deleted, so a name added here becomes both accepted and removable.
Made made_by_a_run(const std::string& name) {
  // Must agree with the eight-digit padding in chunk_file_name and with the suffixes used for
  // seals and unfinished files. The whole name has to match:
  // "frames-00000000-00000024.mp4.seal.part" does, "frames-0-24.mp4" does not.
  static const std::regex chunk("frames-[0-9]{8}-[0-9]{8}[.]mp4([.]part|[.]seal|[.]seal[.]part)?");
  if (name == KEPT_LOCK || name == MANIFEST_FILE || name == MANIFEST_PART ||
      name == JOINED_PARTIAL || std::regex_match(name, chunk))
    return Made::file;
  return name == DATA_LINK ? Made::link : Made::nothing;
}

// The names in the folder open as fd, without "." and "..".
std::vector<std::string> names_in(int fd, std::string* error) {
  std::vector<std::string> names;
  // closedir closes the descriptor it was given, so the listing works on a copy and the folder's
  // own descriptor stays open, with its lock.
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  DIR* folder = copy >= 0 ? fdopendir(copy) : nullptr;
  if (!folder) {
    if (copy >= 0) close(copy);
    *error = system_reason();
    return names;
  }
  // The copy shares its read position with the original descriptor. Without the rewind, a second
  // listing of the same folder would start at the end and come back empty.
  rewinddir(folder);
  while (dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(folder);
  return names;
}

// What in the folder no run made, as a message says it; empty when everything is a run's.
std::string foreign_in(const KeptFolder& folder) {
  std::string error;
  std::vector<std::string> names = names_in(folder.folder, &error);
  if (!error.empty()) return "it cannot be read (" + error + ")";
  for (const std::string& name : names) {
    Made made = made_by_a_run(name);
    struct stat status;
    if (made == Made::nothing) return "it holds " + name + ", which no run of this program made";
    // This look comes before the lock is taken, so another run may be renaming or removing files
    // meanwhile; a name that has gone since the listing is passed over, not called foreign.
    if (fstatat(folder.folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // A known name is still foreign when it is of the wrong kind, such as a link called "manifest"
    // or a directory called "lock".
    bool right = made == Made::file ? S_ISREG(status.st_mode) : S_ISLNK(status.st_mode);
    if (!right)
      return "its " + name + " is " + (S_ISLNK(status.st_mode) ? "a link" : "not a plain file") +
             ", which no run of this program made";
  }
  return "";
}

// A small file of the folder, read whole (up to MOST_SMALL_FILE); false when it cannot be.
bool read_small_file(int folder, const std::string& name, std::string* text) {
  int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  text->clear();
  char block[4096];
  ssize_t got = 0;
  while (text->size() < MOST_SMALL_FILE && (got = read(fd, block, sizeof block)) > 0)
    text->append(block, static_cast<std::size_t>(got));
  close(fd);
  // The last read gave 0 at the end of the file, a positive count when the size limit ended the
  // loop, and a negative one only on an error. An empty file therefore succeeds with empty text.
  return got >= 0;
}

// The run that holds a lock: the host and pid its file holds ("HOST PID").
struct Holder {
  std::string host;
  // Stays 0 when the file is empty, unreadable or has no number in it; hold_kept_folder takes that
  // as a holder that has not given its name.
  long pid = 0;
};
// Splits the first line at its last blank: "box 4711" gives host "box" and pid 4711, while "4711"
// alone gives an empty host and the same pid.
Holder lock_holder(int fd) {
  char text[320] = {};
  ssize_t got = pread(fd, text, sizeof text - 1, 0);
  Holder holder;
  if (got <= 0) return holder;
  std::string line(text, static_cast<std::size_t>(got));
  line = line.substr(0, line.find('\n'));
  std::size_t blank = line.rfind(' ');
  holder.host = blank == std::string::npos ? "" : line.substr(0, blank);
  holder.pid = std::strtol(line.c_str() + (blank == std::string::npos ? 0 : blank + 1), nullptr, 10);
  return holder;
}

// The buffer starts as zeros and its last byte is never offered, so the name stays terminated even
// when cut. On failure the host is empty, the lock file then reads " 4711", and a run that reads
// it takes the holder to be on its own machine.
std::string this_host() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// Signal 0 sends nothing and only asks whether the process exists; EPERM means it does, under
// another user. Zero and negative pids are ruled out first because kill takes them as process
// groups.
bool alive(long pid) {
  return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Inode numbers are unique only within one device, so both must agree.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Leaves both descriptors at -1, so it may be called again, or on a folder that was never opened.
void close_folder(KeptFolder* folder) {
  if (folder->lock >= 0) close(folder->lock);
  if (folder->folder >= 0) close(folder->folder);
  folder->lock = folder->folder = -1;
}

// Why the folder cannot be opened as this run's, or empty when it is open in *folder.
std::string open_folder(KeptFolder* folder) {
  const std::string path = folder->path.string();
  // Making it first and accepting EEXIST leaves no gap between a check and the making; what
  // already stands there is judged by the open and the checks after it.
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
    return "cannot make " + path + ": " + system_reason();
  folder->folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder->folder < 0) {
    // Saved because lstat may overwrite errno. A link and a plain file can both fail here with
    // ENOTDIR, so lstat tells them apart for the message.
    int why = errno;
    struct stat status;
    bool link = lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    if (link || why == ELOOP || why == ENOTDIR)
      return path + " is " + (link ? "a link" : "not a folder") +
             ", not a folder this program made: remove it, or name another video";
    return "cannot open " + path + ": " + std::strerror(why);
  }
  struct stat status;
  // Asks the open descriptor, not the path, so the owner checked is that of the very folder this
  // run will use.
  if (fstat(folder->folder, &status) != 0) return "cannot open " + path + ": " + system_reason();
  if (status.st_uid != geteuid())
    return path + " belongs to another user (uid " + std::to_string(status.st_uid) +
           "): it is not this run's to use; name another video";
  return "";
}

// Takes the folder's locks: "" when taken, "busy" when another run holds them, or why they
// cannot be taken.
std::string lock_folder(KeptFolder* folder) {
  // A folder that cannot be locked (one on NFS) is held by its lock file alone.
  if (flock(folder->folder, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return "busy";
  const fs::path lock = folder->path / KEPT_LOCK;
  // An existing lock file is opened with its text intact, neither truncated nor refused, because a
  // run that finds it locked reads the holder's name from it.
  folder->lock = openat(folder->folder, KEPT_LOCK, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (folder->lock < 0) return "cannot make " + lock.string() + ": " + system_reason();
  if (flock(folder->lock, LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? "busy" : "cannot lock " + lock.string() + ": " + system_reason();
  return "";
}

}  // namespace

fs::path kept_folder_of(const fs::path& video) {
  fs::path folder = video;
  // Appends to the last name instead of adding a path component: "out/a.mp4" becomes
  // "out/a.mp4.chunks", beside the video.
  folder += ".chunks";
  return folder;
}

// Each turn of the loop starts afresh: open, look for foreign files, lock, check that the path
// still leads to the locked folder, then write this run's name. Only a busy lock or a replaced
// folder leads to another turn. On entry *folder must hold -1 or descriptors it owns, as they are
// closed first; on success both stay open until release_kept_folder.
bool hold_kept_folder(const fs::path& video, KeptFolder* folder, std::string* error,
                      const std::function<bool()>& stopped, const HoldWaits& waits) {
  folder->path = kept_folder_of(video);
  const std::string host = this_host();
  const auto started = std::chrono::steady_clock::now();
  bool said_waiting = false;
  for (;;) {
    // Also closes what the previous turn left open when it found the folder replaced.
    close_folder(folder);
    if (stopped()) return *error = "stopped", false;
    // What the folder holds is looked at before anything is made in it: a folder that is
    // not a run's gets not even a lock file.
    std::string why = open_folder(folder);
    std::string foreign = why.empty() ? foreign_in(*folder) : "";
    if (!foreign.empty()) {
      *error = folder->path.string() + " is not a kept folder of this program's: " + foreign +
               "; move what it holds elsewhere, or name another video";
      close_folder(folder);
      return false;
    }
    if (why.empty()) why = lock_folder(folder);
    if (why == "busy") {
      // When the flock on the folder itself was refused, the lock file has not been opened yet and
      // lock is -1; the name is then read through a separate read-only descriptor.
      Holder holder = folder->lock >= 0 ? lock_holder(folder->lock) : Holder{};
      if (holder.pid == 0) {
        // Its lock file held no run yet (it was being written), or could not be read here:
        // the run on the folder itself says nothing more.
        int fd = openat(folder->folder, KEPT_LOCK, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) holder = lock_holder(fd), close(fd);
      }
      // A holder without a host counts as local, which includes one that has not yet written its
      // name.
      const bool here = holder.host.empty() || holder.host == host;
      const double waited =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      // A holder that has not written its name yet does so at once; one whose lock file was
      // removed cannot be named.
      if (holder.pid == 0 && waited >= UNNAMED_HOLDER_WAIT) {
        *error = video.filename().string() + " is being made by another run, which holds " +
                 folder->path.string() + " (its lock file, which would name it, is gone)";
        close_folder(folder);
        return false;
      }
      // The parenthesis opened here is closed by the messages below, after an optional clause
      // about kilns that are still ending.
      std::string named = video.filename().string() + " is being made by another run (process " +
                          std::to_string(holder.pid) + (here ? "" : " on " + holder.host);
      // A living local holder is refused at once. If its process is gone but the lock is still
      // held, its kilns have the descriptors: with the default of 10, the loop tries every 100 ms
      // until 10 seconds have passed since this call began.
      if (holder.pid != 0 && here && (alive(holder.pid) || waited >= waits.ending_run_seconds)) {
        *error = named + (alive(holder.pid) ? "" : ", whose kilns are still ending") +
                 "), which holds " + folder->path.string();
        close_folder(folder);
        return false;
      }
      // A pid on another machine cannot be probed from here, so only the time waited decides.
      if (!here && waited >= waits.other_machine_seconds) {
        *error = named + "), which holds " + folder->path.string() +
                 "; if that machine is down, its lock ends with its file server's lease: run "
                 "again then";
        close_folder(folder);
        return false;
      }
      if (!here && !said_waiting && waits.say) {
        waits.say("waiting for the run on " + holder.host + " (process " +
                  std::to_string(holder.pid) + ") that holds " + folder->path.string() +
                  ": a machine that went down holds its lock until its file server's lease ends");
        said_waiting = true;
      }
      close_folder(folder);
      // The stop request is asked for again at the top of the next turn, so this pause also bounds
      // how late it is noticed while waiting.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (!why.empty()) {
      close_folder(folder);
      return *error = why, false;
    }
    // The run that held it may have removed the folder between our open and our lock.
    struct stat held, now;
    // Locks on a folder that has left its path protect nothing, since another run could make and
    // lock a new folder there and both would go on. Starting over opens whatever the path names
    // now.
    if (fstat(folder->folder, &held) != 0 ||
        fstatat(AT_FDCWD, folder->path.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_file(held, now))
      continue;
    std::string holder = host + " " + std::to_string(getpid()) + "\n";
    // Written only now that the locks are held and the folder is confirmed. Between the truncation
    // and the write the file is empty, which other runs read as pid 0 and allow for with
    // UNNAMED_HOLDER_WAIT.
    if (ftruncate(folder->lock, 0) != 0 ||
        pwrite(folder->lock, holder.data(), holder.size(), 0) != static_cast<ssize_t>(holder.size())) {
      *error = "cannot write " + (folder->path / KEPT_LOCK).string() + ": " + system_reason();
      close_folder(folder);
      return false;
    }
    return true;
  }
}

std::string release_kept_folder(KeptFolder* folder, bool remove) {
  // A folder never held or already released has nothing to let go, so a second call does nothing.
  if (folder->folder < 0) return "";
  std::string left;
  if (remove) {
    std::string error;
    // Files go while the locks are still held, so no other run takes the folder halfway through. A
    // failure does not end the loop: the remaining files are still tried, and the first reason is
    // the one returned.
    for (const std::string& name : names_in(folder->folder, &error))
      if (made_by_a_run(name) != Made::nothing && unlinkat(folder->folder, name.c_str(), 0) != 0 &&
          errno != ENOENT && left.empty())
        left = "cannot remove " + (folder->path / name).string() + ": " + system_reason();
    // The folder itself can only be removed by path, so the path is first checked to lead to it
    // still; otherwise an empty folder that someone put there later could be removed instead.
    if (left.empty() && folder_still_there(*folder) &&
        unlinkat(AT_FDCWD, folder->path.c_str(), AT_REMOVEDIR) != 0) {
      // Removal fails on a folder that is not empty, so a file that came after hold_kept_folder
      // looked is named as the cause.
      std::string foreign = foreign_in(*folder);
      left = "cannot remove " + folder->path.string() + ": " +
             (foreign.empty() ? system_reason() : foreign + " since");
    }
  }
  close_folder(folder);
  return left;
}

// With descriptor 7, "manifest" becomes "/proc/self/fd/7/manifest". The name is resolved in the
// process that opens it, so a kiln must have inherited the descriptor under the same number.
std::string in_folder(const KeptFolder& folder, const std::string& name) {
  return "/proc/self/fd/" + std::to_string(folder.folder) + "/" + name;
}

// A name that is already missing counts as removed, so callers need not check first. A directory
// under that name is not removed and gives an error.
bool remove_from_folder(const KeptFolder& folder, const std::string& name, std::string* error) {
  if (unlinkat(folder.folder, name.c_str(), 0) == 0 || errno == ENOENT) return true;
  *error = "cannot remove " + (folder.path / name).string() + ": " + system_reason();
  return false;
}

bool make_new_file(const KeptFolder& folder, const std::string& name, std::string* error) {
  if (!remove_from_folder(folder, name, error)) return false;
  // O_EXCL makes the call fail if something takes the name again after the removal, instead of
  // opening what is there.
  int fd = openat(folder.folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0644);
  if (fd < 0) return *error = "cannot write " + (folder.path / name).string() + ": " +
                              system_reason(), false;
  close(fd);
  return true;
}

bool link_data(const KeptFolder& folder, const fs::path& data, std::string* error) {
  if (!remove_from_folder(folder, DATA_LINK, error)) return false;
  // The target is stored as text and resolved from the kept folder, so a relative path would be
  // looked up from there and not from the working directory.
  if (symlinkat(data.c_str(), folder.folder, DATA_LINK) == 0) return true;
  *error = "cannot link the data folder into " + folder.path.string() + ": " + system_reason();
  return false;
}

bool read_manifest(const KeptFolder& folder, std::vector<std::string>* lines) {
  std::string text;
  if (!read_small_file(folder.folder, MANIFEST_FILE, &text)) return false;
  lines->clear();
  // "a 1\nb 2\n" gives two lines: the last newline moves the position to the end and adds no empty
  // line. A last line without a newline is still taken.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines->push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

bool write_manifest(const KeptFolder& folder, const std::vector<std::string>& lines,
                    std::string* error) {
  const std::string whole = (folder.path / MANIFEST_FILE).string();
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  // A part file left by an interrupted run would make the exclusive open below fail.
  if (!remove_from_folder(folder, MANIFEST_PART, error)) return false;
  int fd = openat(folder.folder, MANIFEST_PART, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0644);
  bool written = fd >= 0 &&
                 write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                 fsync(fd) == 0;
  // Kept before close and unlinkat can change errno. A failing close counts as a failed write too,
  // but does not replace an earlier reason.
  std::string reason = system_reason();
  if (fd >= 0 && close(fd) != 0 && written) written = false, reason = system_reason();
  // On the disk before it takes its name, and the name too before anything counts on it.
  if (written && (renameat(folder.folder, MANIFEST_PART, folder.folder, MANIFEST_FILE) != 0 ||
                  fsync(folder.folder) != 0))
    written = false, reason = system_reason();
  if (!written) {
    unlinkat(folder.folder, MANIFEST_PART, 0);
    *error = "cannot write " + whole + ": " + reason;
  }
  return written;
}

std::string manifest_difference(const std::vector<std::string>& kept,
                                const std::vector<std::string>& wanted) {
  // Lines are compared by position, so both manifests must list the same names in the same order;
  // a missing, extra or differently named line is reported as another version's. With "crf 18"
  // kept and "crf 20" wanted, the names agree and the result is "--crf 18, not --crf 20".
  for (std::size_t i = 0; i < std::max(kept.size(), wanted.size()); i++) {
    if (i < kept.size() && i < wanted.size() && kept[i] == wanted[i]) continue;
    if (i >= kept.size() || i >= wanted.size() ||
        kept[i].substr(0, kept[i].find(' ')) != wanted[i].substr(0, wanted[i].find(' ')))
      return "a manifest of another version of this program";
    // Digests have no value to quote: what they stand for is named.
    std::string name = kept[i].substr(0, kept[i].find(' '));
    // The values start one past the blank that ends the name; both lines have the same name by
    // now, so one offset serves for both.
    std::string was = kept[i].substr(name.size() + 1), is = wanted[i].substr(name.size() + 1);
    if (name == "kiln") return "another kiln program than this run's";
    if (name == "artwork") return "other artwork (music and pictures) than this run's";
    if (name == "encoder")
      return "other encoding libraries (FFmpeg's, x264), or another processor's code for them, "
             "than this run's";
    if (name == "renderer") return "the GL renderer " + was + ", not this run's " + is;
    return "--" + kept[i] + ", not --" + wanted[i];
  }
  return "";
}

std::string clear_kept_folder(const KeptFolder& folder, int* chunks) {
  static const std::regex chunk("frames-[0-9]{8}-[0-9]{8}[.]mp4");
  std::string error, left;
  for (const std::string& name : names_in(folder.folder, &error)) {
    // After the first failure the remaining names are passed over, so the reason returned belongs
    // to the file that stopped the clearing.
    if (name == KEPT_LOCK || made_by_a_run(name) == Made::nothing || !left.empty()) continue;
    // Only a name ending in ".mp4" adds to the count, so a chunk with its seal counts once. The
    // count is added to and never reset: the caller sets its start.
    if (remove_from_folder(folder, name, &left) && chunks && std::regex_match(name, chunk))
      ++*chunks;
  }
  return left.empty() ? error : left;
}

std::string chunk_file_name(FrameRange chunk) {
  char name[64];
  // The range ends one past its last frame, while the name holds the last frame itself: 2500 up to
  // 2525 gives "frames-00002500-00002524.mp4".
  std::snprintf(name, sizeof name, "frames-%08d-%08d.mp4", chunk.begin, chunk.end - 1);
  return name;
}

std::string seal_file_name(const std::string& chunk_file) { return chunk_file + ".seal"; }

std::string chunk_fault(const KeptFolder& folder, FrameRange chunk, const ChunkCheck& check) {
  const std::string name = chunk_file_name(chunk);
  int fd = openat(folder.folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // kept_chunks compares against this exact text to tell a missing chunk from a bad one, so the
  // two must change together.
  if (fd < 0) return "it is not there";
  std::string seal, error;
  bool sealed = read_small_file(folder.folder, seal_file_name(name), &seal);
  // The seal file must equal the computed seal plus one newline, byte for byte. Nothing is
  // computed when no seal could be read.
  bool own = sealed && chunk_seal(check.key, name, fd, &error) + "\n" == seal;
  close(fd);
  if (!sealed) return "it has no seal";
  if (!own) return "its bytes are not those its kiln sealed for this render";
  // Sealed, it holds the bytes its kiln wrote; the outline is what this run asks for.
  VideoOutline outline;
  if (!read_video_outline(in_folder(folder, name), &outline) || outline.codec != check.codec ||
      outline.width != check.width || outline.height != check.height ||
      outline.frames != chunk.frames())
    return "it is not a video of its frames at this size";
  const auto frame_bytes = static_cast<std::uintmax_t>(frame_file_bytes(check.width, check.height));
  std::error_code failed;
  // An empty frames path skips the loop altogether. Otherwise each frame file must have exactly
  // the expected size, so one cut short counts as missing.
  for (int frame = chunk.begin; !check.frames.empty() && frame < chunk.end; frame++) {
    std::uintmax_t size = fs::file_size(check.frames / frame_file_name(frame), failed);
    if (failed || size != frame_bytes) return "its frame files are not all there";
  }
  return "";
}

std::vector<bool> kept_chunks(const KeptFolder& folder, const std::vector<FrameRange>& chunks,
                              const ChunkCheck& check, std::vector<std::string>* faults) {
  std::vector<bool> kept(chunks.size(), false);
  std::string ignored;
  for (std::size_t c = 0; c < chunks.size(); c++) {
    const std::string name = chunk_file_name(chunks[c]);
    // Unfinished files go whether or not the chunk is whole, so this must not run while a kiln is
    // still writing one of these chunks.
    remove_from_folder(folder, name + ".part", &ignored);
    remove_from_folder(folder, seal_file_name(name) + ".part", &ignored);
    std::string fault = chunk_fault(folder, chunks[c], check);
    kept[c] = fault.empty();
    if (kept[c]) continue;
    // A chunk that is simply missing is the usual case in an unfinished render and gets no line.
    if (faults && fault != "it is not there")
      faults->push_back((folder.path / name).string() + ": " + fault + "; it is drawn again");
    // Runs for a missing video as well, which clears away a seal left without one. A failure here
    // does not change the answer: the chunk already counts as not kept.
    remove_chunk(folder, chunks[c], &ignored);
  }
  return kept;
}

bool remove_chunk(const KeptFolder& folder, FrameRange chunk, std::string* error) {
  const std::string name = chunk_file_name(chunk);
  // The video goes first. If that fails the seal stays with it, and if the run ends in between,
  // the lone seal makes no chunk: chunk_fault looks for the video first.
  return remove_from_folder(folder, name, error) &&
         remove_from_folder(folder, seal_file_name(name), error);
}

int chunks_in_folder(const KeptFolder& folder, const std::vector<FrameRange>& chunks) {
  int count = 0;
  struct stat status;
  // Each chunk adds 1 when a plain file has its name, and 0 otherwise. Neither seal nor contents
  // are looked at, so the count may exceed what kept_chunks would accept.
  for (const FrameRange& chunk : chunks)
    count += fstatat(folder.folder, chunk_file_name(chunk).c_str(), &status, AT_SYMLINK_NOFOLLOW) ==
                 0 &&
             S_ISREG(status.st_mode);
  return count;
}

bool folder_still_there(const KeptFolder& folder) {
  struct stat held, now;
  // A removed folder still answers through its open descriptor, but with a link count of 0;
  // comparing it with what the path names now also catches one that was moved or replaced.
  return fstat(folder.folder, &held) == 0 && held.st_nlink > 0 &&
         fstatat(AT_FDCWD, folder.path.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(held, now);
}

}  // namespace kiln
