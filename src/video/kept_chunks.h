// The work a render keeps: the folder beside its video ("OUT.mp4.chunks") that holds the
// chunks it has finished, each under its name only once whole, with a manifest of what made
// them (the settings, the kiln program's and the artwork's digests), so that a run of the
// same command goes on from them; and the lock that holds the folder, and so the video's
// name, to one run at a time.
//
// The lock is an flock on the folder's "lock" file, which holds the pid of the run that
// took it. Its descriptor is inherited by the run's kilns, so the kernel drops the lock only
// once the run and every kiln it started have ended, however they end: no two runs ever
// write the same folder or the same temporary name. Linux only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "video/section_plan.h"

namespace kiln {

struct KeptFolder {
  std::filesystem::path path;  // OUT.mp4.chunks, absolute
  int lock = -1;               // the locked file, open (without close-on-exec) while held
  bool made = false;           // this run made the folder: it held nothing before
};

// The kept folder of a video: its path with ".chunks" added.
std::filesystem::path kept_folder_of(const std::filesystem::path& video);

// Makes the folder of video when missing and takes its lock. False, with the reason, when
// it cannot; when another run holds it, the reason names that run (a run that has just
// ended, whose kilns are ending, is waited for a few seconds).
bool hold_kept_folder(const std::filesystem::path& video, KeptFolder* folder, std::string* error);
// Lets the folder go: with remove, removes it and everything in it first.
void release_kept_folder(KeptFolder* folder, bool remove);

// The manifest: one "NAME VALUE" line for each thing the chunks depend on. False when the
// folder holds none.
bool read_manifest(const KeptFolder& folder, std::vector<std::string>* lines);
// Writes it whole or not at all; false with the reason.
bool write_manifest(const KeptFolder& folder, const std::vector<std::string>& lines,
                    std::string* error);
// The first difference between kept and wanted manifests, as a message says it ("--crf 18,
// not --crf 20"); empty when they are the same.
std::string manifest_difference(const std::vector<std::string>& kept,
                                const std::vector<std::string>& wanted);
// Removes the chunks, their unfinished files and the manifest, leaving the folder and its
// lock.
void clear_kept_folder(const KeptFolder& folder);

// The name of a chunk's video in the folder: "frames-00002500-00002524.mp4".
std::string chunk_file_name(FrameRange chunk);
// Which of chunks the folder holds whole: a video of the chunk's frames at width x height
// whose outline fills its file, and, when frames is not empty, the chunk's frame files in
// that folder. Every other file a chunk's name would be (not whole, or unfinished) is
// removed, so that what stays is only whole chunks.
std::vector<bool> kept_chunks(const KeptFolder& folder, const std::vector<FrameRange>& chunks,
                              int width, int height, const std::filesystem::path& frames);

// The SHA-256 of a file's bytes, in hex; empty (with the reason) when it cannot be read.
std::string file_digest(const std::filesystem::path& file, std::string* error);
// The SHA-256 of the names and bytes of the files directly in a folder, in order of name.
std::string folder_digest(const std::filesystem::path& folder, std::string* error);

}  // namespace kiln
