// Scratch allocator and file loading.
#include "image/scratch_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/data_folder.h"
#include "shell/errors.h"

namespace kiln {

// The arena lives in zero-initialised static storage and is never given back.
alignas(16) unsigned char scratch_arena[SCRATCH_ARENA_SIZE];
unsigned char* scratch_top = scratch_arena;

void* tempmalloc(std::uint32_t size) {
  // The aligned top is stored before the size test, so a failed request still aligns it.
  auto top = (reinterpret_cast<std::uintptr_t>(scratch_top) + 15) & ~std::uintptr_t{15};
  scratch_top = reinterpret_cast<unsigned char*>(top);

  // A top moved outside the arena by an out-of-order release (possible only under the
  // developer override) leaves nothing to hand out rather than memory beyond the arena.
  // It is weighed as an address, as tmpfree weighs its pointer: pointers into different
  // objects have no order.
  auto start = reinterpret_cast<std::uintptr_t>(scratch_arena);
  std::uintptr_t end = start + SCRATCH_ARENA_SIZE;
  std::uintptr_t left = top >= start && top <= end ? end - top : 0;
  if (left < size) {
    fatal_error("out of tempmalloc");
    return nullptr;
  }
  void* block = scratch_top;
  scratch_top += size;
  return block;
}

void tmpfree(void* p) {
  if (reinterpret_cast<std::uintptr_t>(p) > reinterpret_cast<std::uintptr_t>(scratch_top))
    fatal_error("tmpfree error");
  scratch_top = static_cast<unsigned char*>(p);
}

namespace {

// Opens found, the data folders' answer for path; the report names the path tried and the
// system's reason, and the installed artwork's file that was looked for as well.
std::FILE* open_found_file(const std::string& found, const char* path) {
  std::FILE* file = std::fopen(found.c_str(), "rb");
  int error = errno;
  // A folder opens for reading here; read, it would look like an empty file.
  std::error_code unknown;
  if (file && std::filesystem::is_directory(found, unknown)) {
    std::fclose(file);
    file = nullptr;
    error = EISDIR;
  }
  if (!file) {
    std::string elsewhere = data_file_also_tried(path);
    if (elsewhere.empty())
      fatal_errorf("error opening file: %s: %s", found.c_str(), std::strerror(error));
    else
      fatal_errorf("error opening file: %s: %s (the working folder has no data/ folder, and no "
                   "installed artwork is at %s)",
                   found.c_str(), std::strerror(error), elsewhere.c_str());
  }
  return file;
}

// The size of the open file at path, from the position of its end; -1, after the fatal
// report, when no size can be found or the position is not a file's size (a folder opens
// for reading too, and its end is a position of its own, far beyond any memory).
long measure_file(std::FILE* file, const char* path) {
  errno = 0;
  long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
  if (size < 0) {
    fatal_errorf("error reading file: %s (cannot find its size: %s)", path, std::strerror(errno));
    return -1;
  }
  std::error_code unknown;
  if (!std::filesystem::is_regular_file(path, unknown)) {
    fatal_errorf("error reading file: %s (not a regular file)", path);
    return -1;
  }
  return size;
}

}  // namespace

std::FILE* open_file(const char* path) {
  return open_found_file(data_file_path(path), path);
}

void* load_file(const char* path) {
  std::string found = data_file_path(path);
  std::FILE* file = open_found_file(found, path);
  if (!file) return nullptr;
  void* buffer = nullptr;
  long size = measure_file(file, found.c_str());
  if (size >= 0) {
    buffer = std::malloc(static_cast<std::size_t>(size));
    // An empty file gets whatever the allocator gives for zero bytes, null included.
    if (!buffer && size > 0)
      fatal_errorf("error reading file: %s (not enough memory for its %ld bytes)",
                   found.c_str(), size);
  }
  // A read that comes up short (an I/O error, a file cut while it is read, a kernel file
  // whose size is a page whatever it holds) would leave the rest of the buffer as the
  // allocator gave it, and the show would draw from that.
  if (buffer && size > 0) {
    errno = 0;
    if (std::fseek(file, 0, SEEK_SET) != 0 ||
        std::fread(buffer, static_cast<std::size_t>(size), 1, file) != 1) {
      fatal_errorf("error reading file: %s (%s)", found.c_str(),
                   errno ? std::strerror(errno) : "it holds fewer bytes than its size says");
      std::free(buffer);
      buffer = nullptr;
    }
  }
  std::fclose(file);
  return buffer;
}

int file_size(const char* path) {
  std::string found = data_file_path(path);
  std::FILE* file = open_found_file(found, path);
  if (!file) return 0;
  long size = measure_file(file, found.c_str());
  std::fclose(file);
  return size < 0 ? 0 : static_cast<int>(size);
}

}  // namespace kiln
