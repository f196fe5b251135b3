// The scratch arena's stack discipline, alignment and limits, and the file helpers.
#include "image/scratch_files.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_support.h"

namespace kiln {
namespace {

using testing_support::FatalErrorsReturn;
using testing_support::ScopedEnv;

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Every test starts from and returns to an empty arena.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override { scratch_top = scratch_arena; }
  void TearDown() override { scratch_top = scratch_arena; }
};

TEST_F(ScratchTest, ArenaStartsAlignedAndMarksAreFree) {
  EXPECT_EQ(address(scratch_arena) % 16, 0u);
  void* mark = tempmalloc(0);
  EXPECT_EQ(mark, scratch_arena);
  EXPECT_EQ(tempmalloc(0), mark);
}

TEST_F(ScratchTest, BlocksAreSixteenByteAlignedAndStacked) {
  auto* first = static_cast<unsigned char*>(tempmalloc(1));
  auto* second = static_cast<unsigned char*>(tempmalloc(1));
  EXPECT_EQ(second - first, 16);

  const std::uint32_t sizes[] = {3, 17, 960 * 128, 5, 4096, 1};
  unsigned char* previous_end = second + 1;
  for (std::uint32_t size : sizes) {
    auto* block = static_cast<unsigned char*>(tempmalloc(size));
    EXPECT_EQ(address(block) % 16, 0u) << "size " << size;
    EXPECT_GE(block, previous_end);
    EXPECT_LT(block - previous_end, 16);
    std::memset(block, 0xAB, size);
    previous_end = block + size;
  }
}

TEST_F(ScratchTest, ReleasingAMarkRestoresTheTop) {
  void* mark = tempmalloc(0);
  tempmalloc(100);
  void* inner_mark = tempmalloc(0);
  tempmalloc(5000);
  tmpfree(inner_mark);
  EXPECT_EQ(tempmalloc(0), inner_mark);
  tmpfree(mark);
  EXPECT_EQ(tempmalloc(0), mark);

  // Releasing the current top changes nothing and reports nothing.
  tmpfree(scratch_top);
  EXPECT_EQ(tempmalloc(0), mark);
}

TEST_F(ScratchTest, RequestFillingTheArenaExactlySucceeds) {
  void* block = tempmalloc(SCRATCH_ARENA_SIZE);
  EXPECT_EQ(block, scratch_arena);
  EXPECT_EQ(scratch_top, scratch_arena + SCRATCH_ARENA_SIZE);
  EXPECT_EQ(tempmalloc(0), scratch_top);
}

TEST_F(ScratchTest, ExhaustionIsFatal) {
  tempmalloc(1);
  EXPECT_EXIT(tempmalloc(SCRATCH_ARENA_SIZE - 16 + 1), ::testing::ExitedWithCode(1),
              "KILN: error: out of tempmalloc");
}

TEST_F(ScratchTest, ExhaustionUnderOverrideGivesNullAndAlignsTheTop) {
  FatalErrorsReturn override_errors;
  tempmalloc(1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(tempmalloc(SCRATCH_ARENA_SIZE - 16 + 1), nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("out of tempmalloc"), std::string::npos);
  EXPECT_EQ(scratch_top, scratch_arena + 16);
}

TEST_F(ScratchTest, ReleaseAboveTheTopIsFatal) {
  void* mark = tempmalloc(0);
  EXPECT_EXIT(tmpfree(static_cast<unsigned char*>(mark) + 16), ::testing::ExitedWithCode(1),
              "KILN: error: tmpfree error");
}

TEST_F(ScratchTest, ReleaseAboveTheTopUnderOverrideStillMovesTheTop) {
  FatalErrorsReturn override_errors;
  ::testing::internal::CaptureStderr();
  tmpfree(scratch_arena + 64);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("tmpfree error"), std::string::npos);
  EXPECT_EQ(scratch_top, scratch_arena + 64);
}

TEST_F(ScratchTest, TopOutsideTheArenaHandsOutNothing) {
  FatalErrorsReturn override_errors;
  ::testing::internal::CaptureStderr();
  tmpfree(reinterpret_cast<void*>(address(scratch_arena) + SCRATCH_ARENA_SIZE + 4096));
  EXPECT_EQ(tempmalloc(16), nullptr);
  ::testing::internal::GetCapturedStderr();
}

// Files written into the test's working folder.
std::string write_file(const char* name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
  return name;
}

TEST(FilesTest, LoadFileAndFileSizeAgree) {
  std::string bytes = "KILN";
  for (int i = 0; i < 1000; i++) bytes.push_back(static_cast<char>(i * 7));
  std::string path = write_file("some_bytes.bin", bytes);

  EXPECT_EQ(file_size(path.c_str()), static_cast<int>(bytes.size()));
  void* loaded = load_file(path.c_str());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(std::memcmp(loaded, bytes.data(), bytes.size()), 0);
  std::free(loaded);

  std::FILE* file = open_file(path.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::fgetc(file), 'K');
  std::fclose(file);
}

TEST(FilesTest, EmptyFile) {
  std::string path = write_file("empty.bin", "");
  EXPECT_EQ(file_size(path.c_str()), 0);
  std::free(load_file(path.c_str()));
}

TEST(FilesTest, MissingFileIsFatalAndNamesThePath) {
  EXPECT_EXIT(open_file("no/such/file.jpg"), ::testing::ExitedWithCode(1),
              "KILN: error: error opening file: no/such/file.jpg: No such file or directory");
  EXPECT_EXIT(load_file("data/missing.mp3"), ::testing::ExitedWithCode(1),
              "error opening file: data/missing.mp3");
  EXPECT_EXIT(file_size("missing.bin"), ::testing::ExitedWithCode(1),
              "error opening file: missing.bin");
}

// What is not a file: a folder, which opens for reading here but holds no bytes (and whose
// end is a position, not a size), and a pipe, which cannot seek. Both helpers refuse it
// with the file's name and the reason.
class NotAFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories("a_folder");
    unlink("a_pipe");
    ASSERT_EQ(mkfifo("a_pipe", 0600), 0);
    // Held open for writing, so that opening the pipe to read does not wait for a writer.
    pipe_writer_ = open("a_pipe", O_RDWR | O_NONBLOCK);
    ASSERT_GE(pipe_writer_, 0);
  }
  void TearDown() override {
    if (pipe_writer_ >= 0) close(pipe_writer_);
    unlink("a_pipe");
  }

  struct Case {
    const char* path;
    const char* message;
  };
  const Case cases_[2] = {
      {"a_folder", "error opening file: a_folder: Is a directory"},
      {"a_pipe", "error reading file: a_pipe (cannot find its size: Illegal seek)"},
  };

 private:
  int pipe_writer_ = -1;
};

TEST_F(NotAFileTest, IsFatalAndNamesTheFileAndTheReason) {
  for (const Case& c : cases_) {
    SCOPED_TRACE(c.path);
    std::string said = std::string("KILN: error: ") + c.message + "\n";
    EXPECT_EXIT(load_file(c.path), ::testing::ExitedWithCode(1), ::testing::HasSubstr(said));
    EXPECT_EXIT(file_size(c.path), ::testing::ExitedWithCode(1), ::testing::HasSubstr(said));
  }
}

TEST_F(NotAFileTest, UnderOverrideGivesNullResults) {
  FatalErrorsReturn override_errors;
  for (const Case& c : cases_) {
    SCOPED_TRACE(c.path);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_file(c.path), nullptr);
    EXPECT_EQ(file_size(c.path), 0);
    std::string said = ::testing::internal::GetCapturedStderr();
    std::string once = std::string("KILN: error: ") + c.message + "\n";
    EXPECT_EQ(said, once + once);
  }
}

// A file larger than the process may allocate: a sparse terabyte read under a 64 GiB
// address-space limit, in a child of its own. The address sanitizer's shadow memory alone
// takes more address space than that, so in its build the sanitizer's allocator sets the
// limit instead: the child starts with it in ASAN_OPTIONS and gets null for more.
TEST(FilesTest, FileTooLargeToLoadIsFatalAndUnderOverrideGivesNull) {
  const char* path = "a_terabyte.bin";
  std::ofstream(path, std::ios::binary).close();
  std::filesystem::resize_file(path, std::uintmax_t{1} << 40);
#if defined(__SANITIZE_ADDRESS__)
  const char* options = std::getenv("ASAN_OPTIONS");
  std::string limited = std::string(options ? options : "") +
                        ":allocator_may_return_null=1:max_allocation_size_mb=65536";
  ScopedEnv sanitizer_limit("ASAN_OPTIONS", limited.c_str());
  auto limit_memory = [] {};
#else
  auto limit_memory = [] {
    const rlim_t most = rlim_t{64} << 30;
    rlimit limit{most, most};
    setrlimit(RLIMIT_AS, &limit);
  };
#endif
  EXPECT_EXIT(
      {
        limit_memory();
        load_file(path);
      },
      ::testing::ExitedWithCode(1),
      ::testing::HasSubstr("KILN: error: error reading file: a_terabyte.bin (not enough "
                           "memory for its 1099511627776 bytes)\n"));
  EXPECT_EXIT(
      {
        limit_memory();
        FatalErrorsReturn override_errors;
        std::exit(load_file(path) == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "not enough memory");
  std::filesystem::remove(path);
}

// A kernel file's size is a page whatever it holds: read whole, it comes up short, and
// what the buffer holds past its bytes must not reach the show.
TEST(FilesTest, AReadThatComesUpShortIsFatalAndUnderOverrideGivesNull) {
  const char* path = "/sys/devices/system/cpu/online";
  std::error_code missing;
  if (std::filesystem::file_size(path, missing) <= 16) GTEST_SKIP() << "no page-sized " << path;
  EXPECT_EXIT(load_file(path), ::testing::ExitedWithCode(1),
              ::testing::HasSubstr("KILN: error: error reading file: /sys/devices/system/cpu/"
                                   "online (it holds fewer bytes than its size says)\n"));
  FatalErrorsReturn override_errors;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load_file(path), nullptr);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("fewer bytes"));
}

TEST(FilesTest, MissingFileUnderOverrideGivesNullResults) {
  FatalErrorsReturn override_errors;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(open_file("missing.bin"), nullptr);
  EXPECT_EQ(load_file("missing.bin"), nullptr);
  EXPECT_EQ(file_size("missing.bin"), 0);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("error opening file: missing.bin"), std::string::npos);
}

}  // namespace
}  // namespace kiln
