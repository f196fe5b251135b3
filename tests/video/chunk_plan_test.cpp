// The plan of a render: kilns spread over the free chunks, each going on with the chunk after
// its last while it is free and jumping to the middle of the longest free run when it must,
// kept chunks never drawn again, and a chunk given back to the free ones a few times at most.
#include "video/chunk_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kiln {
namespace {

// A plan of count chunks of ten frames; the chunks marked 'k' in kept (a string as long) are
// kept.
ChunkPlan plan_of(int count, const std::string& kept = "") {
  std::vector<FrameRange> chunks;
  std::vector<bool> marks;
  for (int c = 0; c < count; c++) {
    chunks.push_back({10 * c, 10 * c + 10});
    marks.push_back(c < static_cast<int>(kept.size()) && kept[c] == 'k');
  }
  return make_plan(chunks, marks);
}

TEST(ChunkPlanTest, KilnsStartSpreadOverTheFreeChunks) {
  const struct {
    int count;
    std::string kept;
    int kilns;
    std::vector<int> starts;
  } cases[] = {
      {12, "", 4, {0, 3, 6, 9}},  {12, "", 1, {0}},
      {3, "", 8, {0, 1, 2}},   // no more kilns than chunks
      {8, "kkkk", 2, {4, 6}},  // the kept ones are not drawn again
      {8, "kk..kk..", 2, {2, 6}}, {4, "kkkk", 3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept + " " + std::to_string(c.kilns));
    EXPECT_EQ(starting_chunks(plan_of(c.count, c.kept), c.kilns), c.starts);
  }
}

TEST(ChunkPlanTest, AKilnGoesOnWithTheNextChunkAndJumpsOnlyWhenItMust) {
  ChunkPlan plan = plan_of(10);
  plan.state[0] = ChunkState::done;
  plan.state[5] = ChunkState::drawing;
  EXPECT_EQ(next_chunk(plan, 0), 1) << "the chunk after its last, while it is free";
  plan.state[1] = ChunkState::drawing;
  // A kiln that must jump: free are 2 to 4 behind the kiln on 1, and 6 to 9 behind the kiln
  // on 5, which go on into the first halves; the longer run, from its middle.
  EXPECT_EQ(next_chunk(plan, -1), 8);
  plan.state[8] = ChunkState::drawing;
  EXPECT_EQ(next_chunk(plan, 8), 9);
  EXPECT_EQ(next_chunk(plan, -1), 3) << "2 to 4 is now the longest run";
  // A run behind a chunk that nobody draws (its kiln died) is taken from its start.
  plan.state[1] = ChunkState::free;
  EXPECT_EQ(next_chunk(plan, -1), 1);
  // A run of one behind a kiln is still taken: no kiln waits while a chunk is free.
  for (int c = 0; c < 10; c++) plan.state[c] = ChunkState::done;
  plan.state[8] = ChunkState::drawing;
  plan.state[9] = ChunkState::free;
  EXPECT_EQ(next_chunk(plan, 3), 9);
  plan.state[9] = ChunkState::drawing;
  EXPECT_EQ(next_chunk(plan, 3), -1);
}

// However the kilns go, every chunk is drawn exactly once.
TEST(ChunkPlanTest, KilnsTakingChunksInTurnDrawEachOnceAndJumpRarely) {
  for (int kilns : {1, 2, 3, 7}) {
    SCOPED_TRACE(kilns);
    ChunkPlan plan = plan_of(40, "...kk.......k");
    std::vector<int> at = starting_chunks(plan, kilns);
    for (int c : at) plan.state[c] = ChunkState::drawing;
    std::vector<int> drawn(40, 0);
    int jumps = 0;
    for (int turn = 0; !at.empty(); turn++) {
      // The kilns finish in a changing order, as uneven frames make them.
      std::size_t k = static_cast<std::size_t>(turn * 5 + 3) % at.size();
      int last = at[k];
      drawn[last]++;
      plan.state[last] = ChunkState::done;
      int next = next_chunk(plan, last);
      if (next < 0) {
        at.erase(at.begin() + static_cast<long>(k));
        continue;
      }
      jumps += next != last + 1;
      plan.state[next] = ChunkState::drawing;
      at[k] = next;
    }
    for (int c = 0; c < 40; c++) EXPECT_EQ(drawn[c], c == 3 || c == 4 || c == 12 ? 0 : 1) << c;
    EXPECT_LE(jumps, 3 * kilns) << "kilns should go on, not jump";
  }
}

TEST(ChunkPlanTest, AChunkWhoseKilnDiedIsGivenBackAFewTimesAtMost) {
  ChunkPlan plan = plan_of(3, "k");
  EXPECT_EQ(frames_in(plan, ChunkState::done), 10);
  EXPECT_EQ(frames_in(plan, ChunkState::free), 20);
  plan.state[1] = ChunkState::drawing;
  for (int tries = 0; tries < MOST_RETRIES; tries++) {
    ASSERT_TRUE(give_back(&plan, 1));
    EXPECT_EQ(plan.state[1], ChunkState::free);
    plan.state[1] = ChunkState::drawing;
  }
  EXPECT_FALSE(give_back(&plan, 1));
  EXPECT_EQ(plan.state[1], ChunkState::drawing);
}

}  // namespace
}  // namespace kiln
