// SHA-256 digests of what a render depends on and of what it keeps: a file (the kiln
// program), a folder of files (the artwork), a text (the settings), and the seal of a
// finished chunk, which ties its bytes to its name and to the render that made it so that
// a chunk damaged on the disk, copied over another's name or brought from another render
// is never taken for a kept one. Stands on libavutil's hashes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

struct AVHashContext;

namespace kiln {

struct DigestFree {
  void operator()(AVHashContext* hash) const;
};
// A SHA-256 being computed.
using Digest = std::unique_ptr<AVHashContext, DigestFree>;

// A new digest; null when libavutil cannot make one (no memory).
Digest new_digest();
// Adds bytes to a digest.
void add_to_digest(const Digest& digest, const void* bytes, std::size_t size);
// The digest of what was added, in hex (64 characters); the digest is then used up.
std::string digest_hex(const Digest& digest);

// The SHA-256 of a text, in hex.
std::string text_digest(const std::string& text);
// The SHA-256 of a file's bytes, in hex; empty (with the reason) when it cannot be read.
std::string file_digest(const std::filesystem::path& file, std::string* error);
// The SHA-256 of the names and bytes of the files directly in a folder, in order of name.
std::string folder_digest(const std::filesystem::path& folder, std::string* error);

// The seal of a chunk: the SHA-256 of the render's key, the chunk's file name and the bytes
// read from fd (from its start), in hex; empty (with the reason) when fd cannot be read.
std::string chunk_seal(const std::string& key, const std::string& name, int fd,
                       std::string* error);

}  // namespace kiln
