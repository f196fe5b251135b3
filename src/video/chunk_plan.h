// The plan of a render, as pure bookkeeping: the chunks of the section (or part) on the
// grid, which are done (kept by an earlier run or drawn by this one), which a kiln is
// drawing, and which to hand out next, so that the kilns are spread over the section, each
// goes on with the chunk after its last while that one is free (and so draws no warm-up
// frame), and a kiln that has to jump takes the middle of the longest run still free. A
// chunk whose kiln died goes back to the free ones a limited number of times.
#pragma once

#include <vector>

#include "video/section_plan.h"

namespace kiln {

enum class ChunkState : unsigned char { free, drawing, done };

struct ChunkPlan {
  std::vector<FrameRange> chunks;  // in order, following each other
  std::vector<ChunkState> state;   // one for each chunk
  std::vector<int> failures;       // how often a kiln drawing the chunk has died
};

// How often a chunk is drawn again after its kiln died, at most.
constexpr int MOST_RETRIES = 2;

// The plan of chunks, those marked in kept already done.
ChunkPlan make_plan(const std::vector<FrameRange>& chunks, const std::vector<bool>& kept);

// The chunks that kilns starting together begin with: the free chunks shared out evenly in
// order, each kiln at the start of its share. Fewer when fewer chunks are free.
std::vector<int> starting_chunks(const ChunkPlan& plan, int kilns);

// The chunk for a kiln that has just finished chunk last (-1 for a kiln that has none
// yet): the one after last while it is free; else the first of the longest run of free
// chunks, or its middle when a kiln is drawing the chunk before the run (that kiln goes
// on into the run's first half). -1 when no chunk is free.
int next_chunk(const ChunkPlan& plan, int last);

// A chunk whose kiln died goes back to the free ones; false when it has been drawn again
// MOST_RETRIES times already (it is then left as it is).
bool give_back(ChunkPlan* plan, int chunk);

// Frames in the chunks of a state.
int frames_in(const ChunkPlan& plan, ChunkState state);

}  // namespace kiln
