// The plan of a render, as pure bookkeeping.
#include "video/chunk_plan.h"

#include <algorithm>

namespace kiln {

// Keeps a state and a failure count for each chunk, tied together by the chunk's index, and picks
// from them what is drawn next. starting_chunks and next_chunk only read the plan, so a caller
// must mark a picked chunk as drawing before it asks again, or it gets the same one. give_back
// frees a chunk until its retries run out.
ChunkPlan make_plan(const std::vector<FrameRange>& chunks, const std::vector<bool>& kept) {
  ChunkPlan plan;
  plan.chunks = chunks;
  plan.failures.assign(chunks.size(), 0);
  for (std::size_t c = 0; c < chunks.size(); c++)
    plan.state.push_back(c < kept.size() && kept[c] ? ChunkState::done : ChunkState::free);
  return plan;
}

std::vector<int> starting_chunks(const ChunkPlan& plan, int kilns) {
  std::vector<int> free;
  for (std::size_t c = 0; c < plan.state.size(); c++)
    if (plan.state[c] == ChunkState::free) free.push_back(static_cast<int>(c));
  const auto count = static_cast<long long>(free.size());
  const long long shares = std::min<long long>(kilns, count);
  std::vector<int> starts;
  // With 10 free chunks and 3 shares this takes entries 0, 3 and 6 of free; with none free, shares
  // is 0 and nothing is divided by it.
  for (long long k = 0; k < shares; k++) starts.push_back(free[k * count / shares]);
  return starts;
}

int next_chunk(const ChunkPlan& plan, int last) {
  const int count = static_cast<int>(plan.state.size());
  if (last >= 0 && last + 1 < count && plan.state[last + 1] == ChunkState::free) return last + 1;
  int best = -1, best_length = 0;
  for (int c = 0; c < count;) {
    if (plan.state[c] != ChunkState::free) {
      c++;
      continue;
    }
    int end = c;
    while (end < count && plan.state[end] == ChunkState::free) end++;
    if (end - c > best_length) {
      best = c;
      best_length = end - c;
    }
    c = end;
  }
  // A free run of chunks 4 to 9 behind one being drawn gives 4 + 6 / 2 = 7; a run of one has no
  // middle to take.
  if (best > 0 && best_length > 1 && plan.state[best - 1] == ChunkState::drawing)
    return best + best_length / 2;
  return best;
}

bool give_back(ChunkPlan* plan, int chunk) {
  if (plan->failures[chunk] >= MOST_RETRIES) return false;
  plan->failures[chunk]++;
  plan->state[chunk] = ChunkState::free;
  return true;
}

int frames_in(const ChunkPlan& plan, ChunkState state) {
  int frames = 0;
  for (std::size_t c = 0; c < plan.chunks.size(); c++)
    if (plan.state[c] == state) frames += plan.chunks[c].frames();
  return frames;
}

}  // namespace kiln
