// The counting heap: the replacements of the C library's allocator and of operator new.
#include "counting_allocator.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cstdint>
#include <new>
#include <thread>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace kiln::testing_support {
namespace {

// The counting thread while counting is on; nothing else reads the notes.
std::atomic<bool> counting{false};
std::thread::id counting_thread;
thread_local bool inside = false;  // a note in progress: its own calls are not noted
AllocationCount counted;

// Where this program's own code lies in memory.
std::uintptr_t program_start = 0, program_end = 0;

int find_program(dl_phdr_info* info, size_t, void*) {
  // The first object is the program itself.
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const auto& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || !(header.p_flags & PF_X)) continue;
    std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
    if (!program_start || start < program_start) program_start = start;
    program_end = std::max<std::uintptr_t>(program_end, start + header.p_memsz);
  }
  return 1;
}

bool in_program(void* address) {
  auto at = reinterpret_cast<std::uintptr_t>(address);
  return at >= program_start && at < program_end;
}

// The run-time libraries, which allocate on their callers' behalf.
bool in_run_time(void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return false;
  const char* name = std::strrchr(info.dli_fname, '/');
  name = name ? name + 1 : info.dli_fname;
  for (const char* run_time : {"libc.so", "libstdc++.so", "libgcc_s.so", "libm.so"})
    if (std::strncmp(name, run_time, std::strlen(run_time)) == 0) return true;
  return false;
}

// Functions of the C++ standard library, wherever their code lies: a template the compiler
// instantiated in this program (such as a std::string member) may be called by any library.
bool standard_library_function(void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_sname) return false;
  for (const char* prefix : {"_ZNSt", "_ZNKSt", "_ZSt", "_ZN9__gnu_cxx", "_ZNK9__gnu_cxx"})
    if (std::strncmp(info.dli_sname, prefix, std::strlen(prefix)) == 0) return true;
  return false;
}

void note_allocation() {
  if (!counting.load(std::memory_order_relaxed) || inside ||
      std::this_thread::get_id() != counting_thread)
    return;
  inside = true;
  void* stack[64];
  int depth = backtrace(stack, 64);
  // Frame 0 is this function, frame 1 the replacement that called it.
  for (int i = 2; i < depth; i++) {
    if (in_run_time(stack[i]) || standard_library_function(stack[i])) continue;
    if (in_program(stack[i])) {
      Dl_info info{};
      dladdr(stack[i], &info);
      counted.ours++;
      if (counted.our_callers.size() < 20)
        counted.our_callers.push_back(info.dli_sname ? info.dli_sname : "?");
    } else {
      counted.libraries++;
    }
    break;
  }
  inside = false;
}

}  // namespace

void start_counting_allocations() {
  if (!program_start) {
    dl_iterate_phdr(find_program, nullptr);
    void* warm[1];
    backtrace(warm, 1);  // loads what backtrace needs before anything is counted
  }
  counted = AllocationCount{};
  counting_thread = std::this_thread::get_id();
  counting = true;
}

AllocationCount stop_counting_allocations() {
  counting = false;
  inside = true;
  AllocationCount result = counted;
  inside = false;
  return result;
}

}  // namespace kiln::testing_support

using kiln::testing_support::note_allocation;

extern "C" {

void* malloc(size_t size) {
  note_allocation();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  note_allocation();
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  note_allocation();
  return __libc_realloc(block, size);
}
void* memalign(size_t alignment, size_t size) {
  note_allocation();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  note_allocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, size_t alignment, size_t size) {
  note_allocation();
  *block = __libc_memalign(alignment, size);
  return *block ? 0 : ENOMEM;
}
void free(void* block) { __libc_free(block); }

}  // extern "C"

void* operator new(std::size_t size) {
  note_allocation();
  void* block = __libc_malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size) {
  note_allocation();
  void* block = __libc_malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  return block;
}
void operator delete(void* block) noexcept { __libc_free(block); }
void operator delete[](void* block) noexcept { __libc_free(block); }
void operator delete(void* block, std::size_t) noexcept { __libc_free(block); }
void operator delete[](void* block, std::size_t) noexcept { __libc_free(block); }
