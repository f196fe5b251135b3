// The scratch allocator's guard against a top outside its arena, on its own and built
// with the address sanitizer's check of pointer comparisons: a top moved out by a release
// out of order (possible only under the developer override) is weighed against the
// arena's bounds as addresses, never by comparing pointers into different objects, whose
// order the language leaves undefined. The main test program is not instrumented, so this
// one links the allocator with a fatal_error that reports and returns, as the override does.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "image/scratch_files.h"
#include "shell/errors.h"

namespace kiln {

namespace {
std::string reported;
}  // namespace

void fatal_error(const char* message) { reported += std::string(message) + "\n"; }

void fatal_errorf(const char* format, ...) {
  char text[MESSAGE_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fatal_error(text);
}

namespace {

TEST(ScratchBoundsTest, TopOutsideTheArenaHandsOutNothing) {
  const auto start = reinterpret_cast<std::uintptr_t>(scratch_arena);
  const struct {
    const char* where;
    std::uintptr_t top;
  } cases[] = {
      {"above the arena", start + SCRATCH_ARENA_SIZE + 4096},
      {"below the arena", start - 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    scratch_top = scratch_arena;
    reported.clear();
    tmpfree(reinterpret_cast<void*>(c.top));
    EXPECT_EQ(tempmalloc(16), nullptr);
    EXPECT_NE(reported.find("out of tempmalloc"), std::string::npos);
  }
  scratch_top = scratch_arena;
  EXPECT_EQ(tempmalloc(16), scratch_arena) << "back inside, the arena hands out again";
}

}  // namespace
}  // namespace kiln
