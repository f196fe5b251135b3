// Scratch memory and whole-file loading, the two services asset building leans on.
//
// The scratch allocator hands out short-lived work buffers from one static 32 MiB arena
// and takes them back in strict reverse order: take a mark with tempmalloc(0), allocate,
// then tmpfree(mark) releases everything after the mark. Blocks are 16-byte aligned and
// never cleared. The file helpers read a "data/..." file from the working folder's data/
// or, where it has none, from the artwork installed with the program (data_folder.h), and
// name the path they tried. They report an unopenable file as a fatal error, and so do
// load_file and file_size for what opens but has no size (a folder, a pipe) and for a
// file too large to hold in memory; under the developer override they return a null
// stream, a null buffer or a size of 0 instead, and callers must check for that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kiln {

constexpr std::uint32_t SCRATCH_ARENA_SIZE = 33554432;

// The arena, 16-byte aligned, and the first free byte in it.
extern unsigned char scratch_arena[SCRATCH_ARENA_SIZE];
extern unsigned char* scratch_top;

// A block of at least size bytes, 16-byte aligned; null (after "out of tempmalloc")
// when the arena is exhausted.
void* tempmalloc(std::uint32_t size);
// Releases the block at p and every block handed out after it.
void tmpfree(void* p);
// A byte count as tempmalloc takes it. One beyond 32 bits becomes the largest request,
// more than the arena holds, so the allocator refuses it with its own report instead of
// the count wrapping round into a small request that would succeed.
constexpr std::uint32_t scratch_bytes(std::size_t bytes) {
  return bytes > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(bytes);
}

// Opens path for binary reading.
std::FILE* open_file(const char* path);
// Reads the whole file into a new malloc'd buffer that the caller frees.
void* load_file(const char* path);
// The file's size in bytes.
int file_size(const char* path);

}  // namespace kiln
