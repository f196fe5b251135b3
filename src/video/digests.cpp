// SHA-256 digests of what a render depends on and of what it keeps.
#include "video/digests.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/hash.h>
}

namespace kiln {

namespace fs = std::filesystem;

namespace {

// Adds what fd holds from where it stands to its end; false (errno set) when it cannot be
// read.
bool add_file(const Digest& digest, int fd) {
  std::vector<unsigned char> block(1 << 16);
  for (;;) {
    ssize_t got = read(fd, block.data(), block.size());
    if (got == 0) return true;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    add_to_digest(digest, block.data(), static_cast<std::size_t>(got));
  }
}

// Adds the bytes of the file at path; false (with the reason) when it cannot be read.
bool add_file_at(const Digest& digest, const fs::path& file, std::string* error) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  bool read_whole = fd >= 0 && add_file(digest, fd);
  int why = errno;
  if (fd >= 0) close(fd);
  if (!read_whole) *error = "cannot read " + file.string() + ": " + std::strerror(why);
  return read_whole;
}

}  // namespace

void DigestFree::operator()(AVHashContext* hash) const { av_hash_freep(&hash); }

Digest new_digest() {
  AVHashContext* hash = nullptr;
  if (av_hash_alloc(&hash, "SHA256") < 0) return nullptr;
  av_hash_init(hash);
  return Digest(hash);
}

void add_to_digest(const Digest& digest, const void* bytes, std::size_t size) {
  av_hash_update(digest.get(), static_cast<const uint8_t*>(bytes), size);
}

std::string digest_hex(const Digest& digest) {
  unsigned char sum[AV_HASH_MAX_SIZE];
  av_hash_final(digest.get(), sum);
  std::string text;
  char hex[3];
  for (int i = 0; i < av_hash_get_size(digest.get()); i++) {
    std::snprintf(hex, sizeof hex, "%02x", sum[i]);
    text += hex;
  }
  return text;
}

std::string text_digest(const std::string& text) {
  Digest digest = new_digest();
  if (!digest) return "";
  add_to_digest(digest, text.data(), text.size());
  return digest_hex(digest);
}

std::string file_digest(const fs::path& file, std::string* error) {
  Digest digest = new_digest();
  if (!digest) return *error = "cannot make a SHA-256 digest", "";
  return add_file_at(digest, file, error) ? digest_hex(digest) : "";
}

std::string folder_digest(const fs::path& folder, std::string* error) {
  Digest digest = new_digest();
  if (!digest) return *error = "cannot make a SHA-256 digest", "";
  std::vector<fs::path> files;
  std::error_code failed;
  for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed))
    if (it->is_regular_file(failed)) files.push_back(it->path());
  if (failed) return *error = "cannot read " + folder.string() + ": " + failed.message(), "";
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::string name = file.filename().string();
    add_to_digest(digest, name.c_str(), name.size() + 1);
    if (!add_file_at(digest, file, error)) return "";
  }
  return digest_hex(digest);
}

std::string chunk_seal(const std::string& key, const std::string& name, int fd,
                       std::string* error) {
  Digest digest = new_digest();
  if (!digest) return *error = "cannot make a SHA-256 digest", "";
  // The key and the name end with a newline, which neither holds: no other key and name
  // give the same bytes.
  std::string head = key + "\n" + name + "\n";
  add_to_digest(digest, head.data(), head.size());
  if (lseek(fd, 0, SEEK_SET) != 0 || !add_file(digest, fd))
    return *error = std::strerror(errno), "";
  return digest_hex(digest);
}

}  // namespace kiln
