// Per-frame work allocates nothing on the heap: real frames of the show, with its music
// playing (paused at the beat), drawn once to warm up and once counted, at a beat of each
// part of the show: the intro, the change to the 3D scene, the 3D scene and its end.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "audio/music.h"
#include "counting_allocator.h"
#include "platform/fsound.h"
#include "show/show_fixture.h"

namespace kiln {
namespace {

using testing_support::AllocationCount;

TEST(FrameAllocationTest, FramesAllocateNothingOfOurOwn) {
  testing_support::load_show();
  start_music("data/korvatmaindemobiisiv3.mp3", 60.0f, 0);
  FSOUND_SetPaused(music_channel, 1);
  for (float beat : {10.0f, 70.0f, 100.0f, 200.0f}) {
    SCOPED_TRACE(beat);
    music_seek(beat / 16);
    show_frame();
    swap_buffers();

    testing_support::start_counting_allocations();
    show_frame();
    swap_buffers();
    AllocationCount count = testing_support::stop_counting_allocations();
    std::string callers;
    for (const std::string& caller : count.our_callers) callers += " " + caller;
    EXPECT_EQ(count.ours, 0) << "allocated by:" << callers;
    RecordProperty("driver_allocations_at_beat_" + std::to_string(static_cast<int>(beat)),
                   count.libraries);
  }
  stop_music();
}

// The counting itself: an allocation of ours is seen, directly, through the C library and
// through operator new; one on another thread is not.
// Where the counter's test keeps its blocks, so that the compiler cannot see them unused and
// leave their allocations out.
void* volatile kept[3];

TEST(FrameAllocationTest, TheCounterSeesOurAllocations) {
  std::atomic<int> step{0};
  std::thread other([&] {
    while (step.load() == 0) std::this_thread::yield();
    std::free(std::malloc(10));
    step = 2;
  });
  testing_support::start_counting_allocations();
  void* block = std::malloc(100);
  char* copy = strdup("through the C library");
  auto* object = new std::string(64, 'x');
  kept[0] = block;
  kept[1] = copy;
  kept[2] = object;
  step = 1;
  while (step.load() != 2) std::this_thread::yield();
  AllocationCount count = testing_support::stop_counting_allocations();
  other.join();
  std::free(block);
  std::free(copy);
  delete object;
  EXPECT_EQ(count.ours, 4) << "malloc, strdup, new, and the string's buffer";
  EXPECT_EQ(count.libraries, 0);
}

}  // namespace
}  // namespace kiln
