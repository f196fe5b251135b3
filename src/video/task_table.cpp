// The decisions of a render's pool, as a pure table.
#include "video/task_table.h"

#include <algorithm>
#include <cstdio>

namespace kiln {

namespace {

}  // namespace

// Equal runs go to the earliest, since only a strictly longer one replaces the best so far. With
// chunk 1 being drawn and 2 to 6 free, the run starts at 2 with length 5, so the answer is 2 + 5 /
// 2 = 4, which leaves 2 and 3 for the kiln on chunk 1 to go on into.
int next_free_chunk(const std::vector<ChunkState>& state, int last) {
  const int count = static_cast<int>(state.size());
  if (last >= 0 && last + 1 < count && state[last + 1] == ChunkState::free) return last + 1;
  int best = -1, best_length = 0;
  for (int c = 0; c < count;) {
    if (state[c] != ChunkState::free) {
      c++;
      continue;
    }
    int end = c;
    while (end < count && state[end] == ChunkState::free) end++;
    if (end - c > best_length) {
      best = c;
      best_length = end - c;
    }
    c = end;
  }
  if (best > 0 && best_length > 1 && state[best - 1] == ChunkState::drawing)
    return best + best_length / 2;
  return best;
}

namespace {

// A copy, so that chunks_to_start can mark chunks as claimed while it plans without changing the
// table.
std::vector<ChunkState> states_of(const TaskTable& table) {
  std::vector<ChunkState> state;
  for (const Chunk& chunk : table.chunks) state.push_back(chunk.state);
  return state;
}

// The first reason stays and later ones are dropped. An empty failure means the run is still good
// wherever it is tested, so why must not be empty.
void fail(TaskTable* table, const std::string& why) {
  if (table->failure.empty()) table->failure = why;
}

// Kiln k takes chunk at now.
void take(TaskTable* table, int k, int chunk, double now) {
  // waiting_since is left alone here: for a kiln going on to another chunk, the wait for the new
  // chunk's first frame counts from its last frame of the old one.
  KilnTask& kiln = table->kilns[k];
  kiln.chunk = chunk;
  kiln.reported = 0;
  table->chunks[chunk].state = ChunkState::drawing;
  Attempt attempt;
  attempt.kiln = k;
  attempt.started = now;
  // While a chunk is being drawn its last attempt is the running one; frame_written, chunk_done
  // and kiln_ended all reach it through attempts.back().
  table->chunks[chunk].attempts.push_back(attempt);
}

// Kiln k reported what it was not asked for: it is ended, and the run fails.
std::string break_protocol(TaskTable* table, int k, const std::string& what) {
  KilnTask& kiln = table->kilns[k];
  // The kiln keeps its chunk for now: kiln_ended frees it once the process is gone. Until then
  // ending keeps take_stuck_kilns from picking this kiln and pool_finished from waiting for it.
  kiln.ending = kiln.broke_protocol = true;
  kiln.orders_ended = true;
  std::string why = (kiln.chunk < 0 ? "kiln" : chunk_name(table->chunks[kiln.chunk].frames,
                                                          table->fps) + ": kiln") + " " + what;
  fail(table, why);
  return why;
}

// Why a chunk failed for good: the reasons of its tries, once each.
std::string reasons_of(const Chunk& chunk) {
  std::vector<std::string> reasons;
  for (const Attempt& a : chunk.attempts)
    if (a.outcome == Outcome::lost &&
        std::find(reasons.begin(), reasons.end(), a.reason) == reasons.end())
      reasons.push_back(a.reason);
  std::string text;
  for (const std::string& reason : reasons) text += (text.empty() ? "" : "; ") + reason;
  return text + (reasons.size() == 1 ? " on each of " : " on its ") +
         std::to_string(MOST_RETRIES + 1) + " tries";
}

// Chunk c, free again, was lost on its last try (why): drawn again, or failed for good once
// lost on every try. The line to say.
std::string lost_try(TaskTable* table, int c, const std::string& why) {
  Chunk& chunk = table->chunks[c];
  // Only lost attempts count, not kept or refused ones. With MOST_RETRIES at 2, the first and
  // second loss leave the chunk free to be drawn again, and the third fails it.
  auto lost = std::count_if(chunk.attempts.begin(), chunk.attempts.end(),
                            [](const Attempt& a) { return a.outcome == Outcome::lost; });
  if (lost > MOST_RETRIES) {
    chunk.state = ChunkState::failed;
    fail(table, chunk_name(chunk.frames, table->fps) + ": " + reasons_of(chunk));
    // There is no line to say here, because the table's failure now carries the reason.
    return "";
  }
  return chunk_name(chunk.frames, table->fps) + ": " + why + "; a new kiln draws them again";
}

}  // namespace

double read_clock(RunClock* clock, double steady) {
  // A negative last_steady means no reading yet, so the first one only sets the base. Readings at
  // 100, 101 and 400 give 0, 1 and 3 run seconds: the long gap counts as MOST_CLOCK_STEP, and a
  // step backwards would count as nothing.
  if (clock->last_steady >= 0)
    clock->seconds += std::clamp(steady - clock->last_steady, 0.0, MOST_CLOCK_STEP);
  clock->last_steady = steady;
  return clock->seconds;
}

TaskTable make_tasks(const std::vector<FrameRange>& chunks, const std::vector<bool>& kept,
                     int fps, int most_kilns, double first_frame_seconds) {
  TaskTable table;
  table.fps = fps;
  table.most_kilns = std::max(1, most_kilns);
  table.first_frame_seconds = first_frame_seconds;
  for (std::size_t c = 0; c < chunks.size(); c++) {
    Chunk chunk;
    chunk.frames = chunks[c];
    // kept may be shorter than chunks; a chunk without an entry starts free.
    chunk.state = c < kept.size() && kept[c] ? ChunkState::kept : ChunkState::free;
    table.chunks.push_back(chunk);
  }
  return table;
}

std::vector<int> starting_chunks(const TaskTable& table, int kilns) {
  std::vector<int> free;
  for (std::size_t c = 0; c < table.chunks.size(); c++)
    if (table.chunks[c].state == ChunkState::free) free.push_back(static_cast<int>(c));
  const auto count = static_cast<long long>(free.size());
  const long long shares = std::min<long long>(kilns, count);
  std::vector<int> starts;
  // Ten free chunks and four kilns give places 0, 2, 5 and 7 in the free list. As shares is at
  // most count, no two kilns get the same chunk, and with nothing free the loop does not run, so
  // there is no division by zero.
  for (long long k = 0; k < shares; k++) starts.push_back(free[k * count / shares]);
  return starts;
}

int next_chunk(const TaskTable& table, int last) { return next_free_chunk(states_of(table), last); }

std::vector<int> chunks_to_start(const TaskTable& table) {
  if (!table.failure.empty()) return {};
  // Kilns stay in the table after they end, so an empty list means that none has been started yet.
  if (table.kilns.empty()) return starting_chunks(table, table.most_kilns);
  std::vector<ChunkState> state = states_of(table);
  std::vector<int> starts;
  for (int running = running_kilns(table); running < table.most_kilns; running++) {
    int chunk = next_free_chunk(state, -1);
    if (chunk < 0) break;
    // Marked in the copy only, so that the next turn sees this chunk as taken. With six free
    // chunks and two places to fill, the first kiln gets 0; the run left is 1 to 5 behind a drawn
    // chunk, so the second gets 1 + 5 / 2 = 3. The table itself changes when kiln_started is
    // called for each.
    state[chunk] = ChunkState::drawing;
    starts.push_back(chunk);
  }
  return starts;
}

int kiln_started(TaskTable* table, int chunk, double now) {
  KilnTask kiln;
  kiln.waiting_since = now;
  table->kilns.push_back(kiln);
  int k = static_cast<int>(table->kilns.size()) - 1;
  take(table, k, chunk, now);
  // This has to follow take, which adds the attempt being marked.
  table->chunks[chunk].attempts.back().kilns_first = true;
  return k;
}

std::string frame_written(TaskTable* table, int k, int frame, double now) {
  KilnTask& kiln = table->kilns[k];
  // The longest wait sets the limit in take_stuck_kilns. A new kiln's first wait runs from its
  // start, so its starting time is measured too.
  table->slowest_wait = std::max(table->slowest_wait, now - kiln.waiting_since);
  kiln.waiting_since = now;
  // Frames must come in order without gaps or repeats: a kiln on frames 25 to 49 that has reported
  // 3 must report 28 next.
  if (kiln.chunk < 0 || frame != table->chunks[kiln.chunk].frames.begin + kiln.reported)
    return break_protocol(table, k, "wrote frame " + std::to_string(frame) +
                                        ", which it was not asked for");
  kiln.reported++;
  kiln.frames++;
  Attempt& attempt = table->chunks[kiln.chunk].attempts.back();
  if (attempt.frames++ == 0) attempt.first_frame = now;
  attempt.last_frame = now;
  return "";
}

int chunk_done(TaskTable* table, int k, int frames, double now, std::string* fault) {
  KilnTask& kiln = table->kilns[k];
  // A "done" answers the chunk whose every frame the kiln has reported; one that answers no
  // chunk (a second "done", say) is not credited to the next.
  if (kiln.chunk < 0 || frames != kiln.reported ||
      frames != table->chunks[kiln.chunk].frames.frames()) {
    *fault = break_protocol(table, k, "said it was done with " + std::to_string(frames) +
                                          " frames, having written " +
                                          std::to_string(kiln.chunk < 0 ? 0 : kiln.reported));
    return -1;
  }
  Chunk& chunk = table->chunks[kiln.chunk];
  chunk.state = ChunkState::kept;
  chunk.attempts.back().ended = now;
  chunk.attempts.back().outcome = Outcome::kept;
  const int last = kiln.chunk;
  kiln.chunk = -1;
  kiln.reported = 0;
  // The finished chunk is kept even when the run has already failed; only the handing out of
  // another one stops.
  int next = table->failure.empty() ? next_chunk(*table, last) : -1;
  if (next < 0) {
    kiln.orders_ended = true;
    return -1;
  }
  take(table, k, next, now);
  return next;
}

std::string kiln_ended(TaskTable* table, int k, KilnEnd how, const std::string& why, double now) {
  KilnTask& kiln = table->kilns[k];
  kiln.ended = true;
  kiln.orders_ended = true;
  // This comes before the test for a chunk, so a refusal fails the run even from a kiln that was
  // drawing nothing.
  if (how == KilnEnd::refused) fail(table, why);
  const int c = kiln.chunk;
  if (c < 0) return "";
  kiln.chunk = -1;
  Chunk& chunk = table->chunks[c];
  Attempt& attempt = chunk.attempts.back();
  attempt.ended = now;
  attempt.reason = why;
  attempt.outcome = how == KilnEnd::refused ? Outcome::refused : Outcome::lost;
  // Freed whatever the kind of end, so that no chunk stays marked as drawing with no kiln on it.
  chunk.state = ChunkState::free;
  // Once the run fails nothing is drawn again; a kiln ended for breaking the protocol has
  // failed the run itself.
  if (how != KilnEnd::lost || !table->failure.empty()) return "";
  return lost_try(table, c, why);
}

std::string chunk_damaged(TaskTable* table, int c, const std::string& why) {
  Chunk& chunk = table->chunks[c];
  Attempt found;
  // The find is an attempt of its own with no kiln and no length, so the attempt that drew the
  // chunk stays recorded as kept. A chunk with no attempts, such as one kept from the start, gets
  // time 0.
  found.started = found.ended = chunk.attempts.empty() ? 0 : chunk.attempts.back().ended;
  found.outcome = Outcome::lost;
  found.reason = why;
  chunk.attempts.push_back(found);
  chunk.state = ChunkState::free;
  return lost_try(table, c, why);
}

double stall_limit_seconds(double slowest_wait_seconds) {
  // Waits of up to 3 seconds give the one-minute floor; a slowest wait of 5 seconds allows 100.
  return std::max(60.0, 20 * slowest_wait_seconds);
}

std::vector<int> take_stuck_kilns(TaskTable* table, double now) {
  const double slowest = table->slowest_wait > 0 ? table->slowest_wait : table->first_frame_seconds;
  const double limit = stall_limit_seconds(slowest);
  std::vector<int> stuck;
  for (std::size_t k = 0; k < table->kilns.size(); k++) {
    KilnTask& kiln = table->kilns[k];
    // A kiln already ending is passed over, so each stuck one is returned once. One without a
    // chunk owes no frame and is not judged, and a wait of exactly the limit is still allowed.
    if (kiln.ended || kiln.ending || kiln.chunk < 0 || now - kiln.waiting_since <= limit) continue;
    kiln.ending = true;
    kiln.stuck = now - kiln.waiting_since;
    stuck.push_back(static_cast<int>(k));
  }
  return stuck;
}

int running_kilns(const TaskTable& table) {
  // A kiln being ended still counts until its process is gone, so chunks_to_start does not replace
  // it early and go over most_kilns.
  return static_cast<int>(std::count_if(table.kilns.begin(), table.kilns.end(),
                                        [](const KilnTask& k) { return !k.ended; }));
}

bool all_kept(const TaskTable& table) {
  return std::all_of(table.chunks.begin(), table.chunks.end(),
                     [](const Chunk& c) { return c.state == ChunkState::kept; });
}

bool pool_finished(const TaskTable& table) {
  // All chunks kept is enough even when a failure is set. A table without chunks is finished at
  // once, as all_kept holds for it.
  if (all_kept(table)) return true;
  if (table.failure.empty()) return false;
  return std::none_of(table.kilns.begin(), table.kilns.end(), [](const KilnTask& k) {
    return !k.ended && !k.ending && k.chunk >= 0;
  });
}

int frames_in(const TaskTable& table, ChunkState state) {
  int frames = 0;
  for (const Chunk& chunk : table.chunks)
    if (chunk.state == state) frames += chunk.frames.frames();
  return frames;
}

int frames_in_flight(const TaskTable& table) {
  int frames = 0;
  // reported goes back to 0 when a chunk is kept, so its frames are not counted both here and
  // among the kept ones.
  for (const KilnTask& kiln : table.kilns)
    if (!kiln.ended && kiln.chunk >= 0) frames += kiln.reported;
  return frames;
}

void drop_chunks_in_flight(TaskTable* table) {
  for (KilnTask& kiln : table->kilns) {
    if (kiln.chunk >= 0) table->chunks[kiln.chunk].state = ChunkState::free;
    // With the chunk taken away, a later kiln_ended for this kiln returns early and records no
    // lost try.
    kiln.chunk = -1;
  }
}

std::string chunk_name(const FrameRange& frames, int fps) {
  char text[96];
  // The last frame is named inclusively, but the closing beat is the time of the frame after it,
  // so chunks that follow each other share a beat at their border.
  std::snprintf(text, sizeof text, "frames %d to %d (beats %.3f to %.3f)", frames.begin,
                frames.end - 1, frame_ms(frames.begin, fps) / 1000.0,
                frame_ms(frames.end, fps) / 1000.0);
  return text;
}

}  // namespace kiln
