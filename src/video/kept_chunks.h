// The work a render keeps: the folder beside its video ("OUT.mp4.chunks") that holds the
// chunks it has finished, each under its name only once whole and sealed, with a manifest
// of what made them, so that a run of the same command goes on from them; and the lock that
// holds the folder, and so the video's name, to one run at a time. Its format is written
// down in src/video/README.md.
//
// The folder is the run's own, and nothing else is touched through it. A run makes it, or
// takes one that a run made: a real folder (never a link), of the user's, holding nothing
// but the files a run makes, each of its own kind (a file, or the data link). Every file in
// it is reached through the folder's open descriptor without following links, and a name
// is only ever removed when it is one of those a run makes; nothing outside it is removed.
//
// The lock is an flock on the folder itself and on its "lock" file, which holds the host
// and pid of the run that took it (on a shared folder over NFS, where a folder cannot be
// locked, the file's lock is the one that holds across machines). Both descriptors are
// inherited by the run's kilns, so the kernel drops the lock only once the run and every
// kiln it started have ended, however they end; removing the lock file does not let a
// second run in. Linux only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "video/section_plan.h"

namespace kiln {

struct KeptFolder {
  std::filesystem::path path;  // OUT.mp4.chunks, absolute, as messages name it
  int folder = -1;             // the folder, open, and locked where its file system can
  int lock = -1;               // its lock file, open and locked
};

// The name of a kept folder's lock file, and of the joined video there until it is whole.
constexpr const char KEPT_LOCK[] = "lock";
constexpr const char JOINED_PARTIAL[] = "joined.mp4.partial";

// The kept folder of a video: its path with ".chunks" added.
std::filesystem::path kept_folder_of(const std::filesystem::path& video);

// How long a run waits for a held folder: for the kilns of a run on this machine that has
// ended (they end within a second or two of it), and for the lock of a run on another
// machine of a shared folder (whose lock outlives a machine that went down by its file
// server's lease, 90 s on NFSv4).
struct HoldWaits {
  double ending_run_seconds = 10;
  double other_machine_seconds = 120;
  std::function<void(const std::string&)> say;  // says, once, that the run waits for a machine
};

// Makes the folder of video when missing, or takes the one there when a run made it, and
// locks it. False, with the reason, when it cannot: the folder is a link, another user's,
// or holds what no run made (it is then left as it is), or another run holds it (named by
// its process and machine; a run that has just ended, whose kilns are ending, and a lock
// of another machine are waited for, saying so, until stopped says true).
bool hold_kept_folder(const std::filesystem::path& video, KeptFolder* folder, std::string* error,
                      const std::function<bool()>& stopped, const HoldWaits& waits = {});
// Lets the folder go: with remove, first removes every file of a run's in it, and it.
// Returns what could not be removed, as a message says it; empty when all went.
std::string release_kept_folder(KeptFolder* folder, bool remove);

// The name by which a program given it (FFmpeg, a kiln) reaches name in the folder through
// its descriptor, whatever has become of its path: "/proc/self/fd/N/NAME".
std::string in_folder(const KeptFolder& folder, const std::string& name);
// Makes name in the folder a new, empty file, whatever stood there (a link is removed, not
// followed). False with the reason.
bool make_new_file(const KeptFolder& folder, const std::string& name, std::string* error);
// Removes name from the folder (a link itself, not what it names); true when it is gone.
bool remove_from_folder(const KeptFolder& folder, const std::string& name, std::string* error);
// Puts the link to the artwork in the folder, as "data", for the kilns. False with the reason.
bool link_data(const KeptFolder& folder, const std::filesystem::path& data, std::string* error);

// The manifest: one "NAME VALUE" line for each thing the chunks depend on. False when the
// folder holds none.
bool read_manifest(const KeptFolder& folder, std::vector<std::string>* lines);
// Writes it whole or not at all, on the disk before it takes its name; false with the reason.
bool write_manifest(const KeptFolder& folder, const std::vector<std::string>& lines,
                    std::string* error);
// The first difference between kept and wanted manifests, as a message says it ("--crf 18,
// not --crf 20"); empty when they are the same.
std::string manifest_difference(const std::vector<std::string>& kept,
                                const std::vector<std::string>& wanted);
// Removes the chunks, their seals, the unfinished files and the manifest, leaving the folder
// and its lock; *chunks, when given, counts the chunks removed. Returns what could not be
// removed; empty when all went.
std::string clear_kept_folder(const KeptFolder& folder, int* chunks = nullptr);

// The name of a chunk's video in the folder: "frames-00002500-00002524.mp4"; and its seal's.
std::string chunk_file_name(FrameRange chunk);
std::string seal_file_name(const std::string& chunk_file);

// What a kept chunk must be to count: sealed with key (the render's key and its renderer,
// as the kiln seals it), a video of codec at width x height holding its frames, and, when
// frames is not empty, with its frame files in that folder.
struct ChunkCheck {
  std::string key;
  std::string codec = "h264";
  int width = 0, height = 0;
  std::filesystem::path frames;
};
// What is wrong with the chunk's file in the folder, as check says ("it has no seal"); empty
// when it is whole and its own.
std::string chunk_fault(const KeptFolder& folder, FrameRange chunk, const ChunkCheck& check);
// Which of chunks the folder holds whole. Every other file a chunk's name would be (not
// whole, unsealed, unfinished) is removed, with its seal, so that what stays is only whole
// chunks; *faults, when given, gets a line for each chunk that was there and is removed so.
std::vector<bool> kept_chunks(const KeptFolder& folder, const std::vector<FrameRange>& chunks,
                              const ChunkCheck& check, std::vector<std::string>* faults = nullptr);
// Removes a chunk's video and its seal; false (with the reason) when they cannot go.
bool remove_chunk(const KeptFolder& folder, FrameRange chunk, std::string* error);
// How many of chunks have a video in the folder now (the folder itself, not its path).
int chunks_in_folder(const KeptFolder& folder, const std::vector<FrameRange>& chunks);
// Whether the folder is still at its path (a folder removed or moved while a run went on
// holds nothing anybody will find).
bool folder_still_there(const KeptFolder& folder);

}  // namespace kiln
