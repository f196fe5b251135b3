// The pool's decisions as a table: kilns spread over the free chunks, each going on with the
// chunk after its last while it is free and jumping to the middle of the longest free run
// when it must; kept chunks never drawn again; a lost kiln's chunk drawn again up to a
// limit of its own; a run that fails letting the chunks in flight finish; and a stall rule
// that measures the kilns, not the pool's own pauses.
#include "video/task_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kiln {
namespace {

using ::testing::HasSubstr;

// A table of count chunks of 25 frames at 25 frames a second; the chunks marked 'k' in kept
// (a string as long) are kept.
TaskTable table_of(int count, const std::string& kept = "", int kilns = 2) {
  std::vector<FrameRange> chunks;
  std::vector<bool> marks;
  for (int c = 0; c < count; c++) {
    chunks.push_back({25 * c, 25 * c + 25});
    marks.push_back(c < static_cast<int>(kept.size()) && kept[c] == 'k');
  }
  return make_tasks(chunks, marks, 25, kilns, 10);
}

void set_state(TaskTable* table, int chunk, ChunkState state) {
  table->chunks[chunk].state = state;
}

// Starts kilns as the table hands chunks out at now; their indexes.
std::vector<int> start(TaskTable* table, double now = 0) {
  std::vector<int> started;
  for (int chunk : chunks_to_start(*table)) started.push_back(kiln_started(table, chunk, now));
  return started;
}

// Kiln k writes every frame of its chunk, a frame every tenth of a second from now, and
// says it is done; the chunk it goes on with.
int draw_chunk(TaskTable* table, int k, double now = 0) {
  const FrameRange frames = table->chunks[table->kilns[k].chunk].frames;
  for (int f = frames.begin; f < frames.end; f++)
    EXPECT_EQ(frame_written(table, k, f, now += 0.1), "");
  std::string fault;
  int next = chunk_done(table, k, frames.frames(), now, &fault);
  EXPECT_EQ(fault, "");
  return next;
}

TEST(TaskTableTest, KilnsStartSpreadOverTheFreeChunks) {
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
    TaskTable table = table_of(c.count, c.kept, c.kilns);
    EXPECT_EQ(starting_chunks(table, c.kilns), c.starts);
    EXPECT_EQ(chunks_to_start(table), c.starts);
  }
}

TEST(TaskTableTest, AKilnGoesOnWithTheNextChunkAndJumpsOnlyWhenItMust) {
  TaskTable table = table_of(10);
  set_state(&table, 0, ChunkState::kept);
  set_state(&table, 5, ChunkState::drawing);
  EXPECT_EQ(next_chunk(table, 0), 1) << "the chunk after its last, while it is free";
  set_state(&table, 1, ChunkState::drawing);
  // A kiln that must jump: free are 2 to 4 behind the kiln on 1, and 6 to 9 behind the kiln
  // on 5, which go on into the first halves; the longer run, from its middle.
  EXPECT_EQ(next_chunk(table, -1), 8);
  set_state(&table, 8, ChunkState::drawing);
  EXPECT_EQ(next_chunk(table, 8), 9);
  EXPECT_EQ(next_chunk(table, -1), 3) << "2 to 4 is now the longest run";
  // A run behind a chunk that nobody draws (its kiln died) is taken from its start.
  set_state(&table, 1, ChunkState::free);
  EXPECT_EQ(next_chunk(table, -1), 1);
  // A run of one behind a kiln is still taken: no kiln waits while a chunk is free.
  for (int c = 0; c < 10; c++) set_state(&table, c, ChunkState::kept);
  set_state(&table, 8, ChunkState::drawing);
  set_state(&table, 9, ChunkState::free);
  EXPECT_EQ(next_chunk(table, 3), 9);
  set_state(&table, 9, ChunkState::failed);
  EXPECT_EQ(next_chunk(table, 3), -1) << "a failed chunk is not handed out";
}

// However the kilns go, every chunk is drawn exactly once.
TEST(TaskTableTest, KilnsTakingChunksInTurnDrawEachOnceAndJumpRarely) {
  for (int kilns : {1, 2, 3, 7}) {
    SCOPED_TRACE(kilns);
    TaskTable table = table_of(40, "...kk.......k", kilns);
    std::vector<int> at = start(&table);
    std::vector<int> drawn(40, 0);
    int jumps = 0;
    for (int turn = 0; !at.empty(); turn++) {
      // The kilns finish in a changing order, as uneven frames make them.
      std::size_t i = static_cast<std::size_t>(turn * 5 + 3) % at.size();
      int last = table.kilns[at[i]].chunk;
      drawn[last]++;
      int next = draw_chunk(&table, at[i]);
      if (next < 0) {
        EXPECT_TRUE(table.kilns[at[i]].orders_ended);
        at.erase(at.begin() + static_cast<long>(i));
        continue;
      }
      jumps += next != last + 1;
    }
    for (int c = 0; c < 40; c++) EXPECT_EQ(drawn[c], c == 3 || c == 4 || c == 12 ? 0 : 1) << c;
    EXPECT_LE(jumps, 3 * kilns) << "kilns should go on, not jump";
    EXPECT_TRUE(all_kept(table));
    EXPECT_TRUE(pool_finished(table));
  }
}

// A lost kiln's chunk is drawn again, up to three tries for that chunk whatever happened to
// others, whatever the reasons: the signals of an out-of-memory killer, two kilns at once,
// a crash. Only a chunk lost on every try, or a kiln's own refusal, fails the run; the
// chunks in flight are finished and kept, and nothing else is handed out.
TEST(TaskTableTest, AChunkIsDrawnAgainUpToThreeTimesAndAFailedRunFinishesWhatIsInFlight) {
  const char* killed = "kiln was killed by signal 9 (Killed)";
  const char* crashed = "kiln was killed by signal 11 (Segmentation fault)";
  const struct {
    const char* name;
    // Kilns lost in turn: each the kiln now drawing a chunk (0 or 2), for a reason.
    std::vector<std::pair<int, const char*>> losses;
    KilnEnd last_end;     // how the last of them ends
    const char* failure;  // the run's failure, or "" for none
  } cases[] = {
      {"two chunks lost once each, for one reason", {{0, killed}, {2, killed}}, KilnEnd::lost, ""},
      {"two kilns killed at once, twice", {{0, killed}, {2, killed}, {0, killed}, {2, killed}},
       KilnEnd::lost, ""},
      {"one chunk lost on every try", {{0, crashed}, {0, crashed}, {0, crashed}}, KilnEnd::lost,
       "frames 0 to 24 (beats 0.000 to 1.000): kiln was killed by signal 11 (Segmentation "
       "fault) on each of 3 tries"},
      {"one chunk lost for three reasons",
       {{0, crashed}, {0, killed}, {0, "kiln failed (exit status 3)"}}, KilnEnd::lost,
       "frames 0 to 24 (beats 0.000 to 1.000): kiln was killed by signal 11 (Segmentation "
       "fault); kiln was killed by signal 9 (Killed); kiln failed (exit status 3) on its 3 tries"},
      {"a kiln's own refusal", {{0, "kiln failed (exit status 1)"}}, KilnEnd::refused,
       "kiln failed (exit status 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TaskTable table = table_of(6, "", 3);
    ASSERT_EQ(start(&table).size(), 3u);  // on chunks 0, 2 and 4
    double now = 1;
    auto drawing = [&](int chunk) {
      for (std::size_t k = 0; k < table.kilns.size(); k++)
        if (!table.kilns[k].ended && table.kilns[k].chunk == chunk) return static_cast<int>(k);
      return -1;
    };
    for (std::size_t i = 0; i < c.losses.size(); i++) {
      const int chunk = c.losses[i].first;
      const bool last = i + 1 == c.losses.size();
      int k = drawing(chunk);
      ASSERT_GE(k, 0);
      std::string line = kiln_ended(&table, k, last ? c.last_end : KilnEnd::lost,
                                    c.losses[i].second, now += 1);
      if (last && *c.failure) {
        EXPECT_EQ(line, "");
        break;
      }
      EXPECT_THAT(line, HasSubstr(std::string(": ") + c.losses[i].second +
                                  "; a new kiln draws them again"));
      // A new kiln takes the chunk back.
      ASSERT_EQ(chunks_to_start(table), std::vector<int>{chunk});
      kiln_started(&table, chunk, now);
    }
    EXPECT_EQ(table.failure, c.failure);
    if (!*c.failure) {
      EXPECT_FALSE(pool_finished(table));
      continue;
    }
    // The kilns still drawing finish, their chunks kept; no chunk is handed out after that,
    // and the pool's work is then over.
    EXPECT_TRUE(chunks_to_start(table).empty());
    for (int chunk : {2, 4}) {
      EXPECT_FALSE(pool_finished(table));
      int k = drawing(chunk);
      ASSERT_GE(k, 0);
      EXPECT_EQ(draw_chunk(&table, k, now), -1);
      EXPECT_EQ(table.chunks[chunk].state, ChunkState::kept);
      EXPECT_TRUE(table.kilns[k].orders_ended);
    }
    EXPECT_TRUE(pool_finished(table));
    EXPECT_EQ(frames_in(table, ChunkState::kept), 50);
  }
}

// Every try of a chunk is kept with its kiln, its times and how it ended.
TEST(TaskTableTest, EveryTryIsKeptWithItsKilnTimesAndEnd) {
  TaskTable table = table_of(2, "", 1);
  std::vector<int> kilns = start(&table, 5);
  kiln_ended(&table, kilns[0], KilnEnd::lost, "kiln failed (exit status 3)", 7);
  int second = kiln_started(&table, chunks_to_start(table)[0], 8);
  EXPECT_EQ(draw_chunk(&table, second, 8), 1);
  const std::vector<Attempt>& tries = table.chunks[0].attempts;
  ASSERT_EQ(tries.size(), 2u);
  EXPECT_EQ(tries[0].kiln, kilns[0]);
  EXPECT_EQ(tries[0].started, 5);
  EXPECT_EQ(tries[0].ended, 7);
  EXPECT_EQ(tries[0].outcome, Outcome::lost);
  EXPECT_EQ(tries[0].reason, "kiln failed (exit status 3)");
  EXPECT_EQ(tries[1].kiln, second);
  EXPECT_EQ(tries[1].outcome, Outcome::kept);
  EXPECT_NEAR(tries[1].ended, 8 + 2.5, 1e-9);
  EXPECT_EQ(table.chunks[1].attempts.size(), 1u) << "the kiln went on with the next chunk";
  // A kept chunk found damaged later is a lost try of its own.
  EXPECT_THAT(chunk_damaged(&table, 0, "its kept file: it has no seal"),
              HasSubstr("frames 0 to 24 (beats 0.000 to 1.000): its kept file: it has no seal; "
                        "a new kiln draws them again"));
  EXPECT_EQ(table.chunks[0].state, ChunkState::free);
  EXPECT_EQ(chunk_damaged(&table, 0, "again"), "");
  EXPECT_EQ(table.chunks[0].state, ChunkState::failed) << "lost on each of its three tries";
}

// A kiln that reports what it was not asked for is ended and fails the run: a frame out of
// order, or a "done" that answers no chunk (a second one), which is not credited to the next.
TEST(TaskTableTest, AKilnThatBreaksTheProtocolIsEndedAndFailsTheRun) {
  {
    TaskTable table = table_of(3, "", 1);
    int k = start(&table)[0];
    EXPECT_EQ(frame_written(&table, k, 0, 1), "");
    EXPECT_EQ(frame_written(&table, k, 2, 2),
              "frames 0 to 24 (beats 0.000 to 1.000): kiln wrote frame 2, which it was not "
              "asked for");
    EXPECT_TRUE(table.kilns[k].ending);
    const std::string first = table.failure;
    frame_written(&table, k, 3, 3);
    EXPECT_EQ(table.failure, first) << "the first reason stays";
  }
  TaskTable table = table_of(3, "", 1);
  int k = start(&table)[0];
  EXPECT_EQ(draw_chunk(&table, k), 1);
  std::string fault;
  EXPECT_EQ(chunk_done(&table, k, 25, 4, &fault), -1);
  EXPECT_EQ(fault,
            "frames 25 to 49 (beats 1.000 to 2.000): kiln said it was done with 25 frames, "
            "having written 0");
  EXPECT_EQ(table.chunks[1].state, ChunkState::drawing) << "not credited";
  EXPECT_EQ(kiln_ended(&table, k, KilnEnd::orderly, "", 5), "");
  EXPECT_EQ(table.chunks[1].state, ChunkState::free);
  EXPECT_EQ(frames_in(table, ChunkState::kept), 25);
  EXPECT_TRUE(pool_finished(table));
}

// The stall rule: twenty of the slowest frames, a minute at least; before any frame, the
// first frame's estimate. Measured on the run's clock, a pause of the pool itself (120 s
// stopped) neither makes the limit huge nor takes the kilns for stuck.
TEST(TaskTableTest, AKilnIsStuckAfterTwentyOfItsSlowestFramesAndThePoolsPausesDoNotCount) {
  EXPECT_EQ(stall_limit_seconds(0.4), 60);
  EXPECT_EQ(stall_limit_seconds(3), 60);
  EXPECT_EQ(stall_limit_seconds(60), 1200);

  RunClock clock;
  TaskTable table = make_tasks({{0, 1000}, {1000, 2000}}, {}, 25, 2, 10);
  std::vector<int> kilns = start(&table, read_clock(&clock, 1000));
  double steady = 1000;
  for (int f = 0; f < 10; f++) {
    steady += 0.5;
    EXPECT_EQ(frame_written(&table, kilns[0], f, read_clock(&clock, steady)), "");
    EXPECT_EQ(frame_written(&table, kilns[1], 1000 + f, read_clock(&clock, steady)), "");
  }
  // The pool is stopped for two minutes; the kilns drew meanwhile, and their reports come
  // all at once.
  steady += 120;
  double now = read_clock(&clock, steady);
  EXPECT_DOUBLE_EQ(now, 5 + MOST_CLOCK_STEP);
  for (int f = 10; f < 20; f++) frame_written(&table, kilns[0], f, now);
  EXPECT_LE(table.slowest_wait, MOST_CLOCK_STEP + 0.5);
  EXPECT_TRUE(take_stuck_kilns(&table, now).empty());
  // Then the second kiln (its last frame 2 s of run before) delivers nothing while the
  // first goes on, until it is past a minute.
  std::vector<int> stuck;
  int seconds = 0;
  while (stuck.empty() && seconds < 100) {
    now = read_clock(&clock, steady += 1);
    frame_written(&table, kilns[0], 20 + seconds++, now);
    stuck = take_stuck_kilns(&table, now);
  }
  EXPECT_EQ(stuck, std::vector<int>{kilns[1]});
  EXPECT_EQ(seconds, 59) << "2 s before and 59 s after make the first past the minute";
  EXPECT_TRUE(table.kilns[kilns[1]].ending);
  EXPECT_GT(table.kilns[kilns[1]].stuck, 60);
  std::vector<int> later = take_stuck_kilns(&table, now + 100);
  EXPECT_EQ(std::count(later.begin(), later.end(), kilns[1]), 0) << "ended once";
}

}  // namespace
}  // namespace kiln
