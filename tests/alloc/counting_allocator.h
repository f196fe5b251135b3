// A heap that counts: this test program replaces malloc, calloc, realloc, the aligned
// allocators and operator new with versions that hand the work to the C library's own
// allocator and, while counting is on, note every allocation made on the counting thread.
//
// Each noted allocation is put down to whoever asked for it: the first caller on its stack
// that is not the allocator itself or the C and C++ run-time libraries (whose functions,
// such as fopen or std::string's, allocate for their caller, wherever their code lies).
// When that caller is in this program, which holds all of our code, the allocation is
// ours; when it is in another library (Mesa's GL, SDL, GLU), it is that library's own.
// Allocations on other threads (the audio output's) are not counted.
#pragma once

#include <string>
#include <vector>

namespace kiln::testing_support {

struct AllocationCount {
  int ours = 0;                       // asked for by our code (directly or through libc)
  int libraries = 0;                  // asked for by another library on our behalf
  std::vector<std::string> our_callers;  // where ours came from: "function (file)"
};

// Starts counting the allocations of the calling thread.
void start_counting_allocations();
// Stops counting and returns what was counted since the start.
AllocationCount stop_counting_allocations();

}  // namespace kiln::testing_support
