// The decisions of a render's pool, as a pure table in the way a render farm's manager keeps
// its tasks: the chunks of the section (or part) on the grid, each free, being drawn, kept
// or failed, with every attempt at it (which kiln, when, how it ended and why); the kilns of
// the run with what each is drawing and since when it has delivered no frame; and the rules
// that hand chunks out, take a kiln's reports, judge its end and find the stuck ones. The
// pool around it (kiln_pool.h) only starts processes, reads pipes and sends signals.
//
// Chunks are handed out so that the kilns are spread over the section, each goes on with the
// chunk after its last while that one is free (and so draws no warm-up frame), and a kiln
// that has to jump takes the middle of the longest run still free. A kiln that is lost (it
// died of a signal, crashed, failed without a word or was taken for stuck) has its chunk
// drawn again by a new kiln, up to MOST_RETRIES times for that chunk; a kiln's own refusal
// (its fatal error), a chunk lost on every try, or a kiln that breaks the protocol fails
// the run: no chunk is handed out after that, the chunks being drawn are finished and kept,
// and then the run ends with the first reason.
//
// Times are seconds of the run's clock (RunClock), which leaves out the pool's own pauses
// (a stopped or starved main process): a kiln is judged by the frames it delivers, not by
// how long the pool was away.
#pragma once

#include <string>
#include <vector>

#include "video/section_plan.h"

namespace kiln {

enum class ChunkState : unsigned char { free, drawing, kept, failed };

// How a kiln's attempt at a chunk ended.
enum class Outcome : unsigned char { drawing, kept, lost, refused };

struct Attempt {
  int kiln = -1;                      // the kiln that drew it (an index into TaskTable::kilns)
  double started = 0, ended = -1;     // run seconds; ended is -1 while drawing
  Outcome outcome = Outcome::drawing;
  std::string reason;                 // why it was lost or refused
  int frames = 0;                     // frames it reported
  double first_frame = -1, last_frame = -1;  // run seconds of its first and last
  bool kilns_first = false;           // the first its kiln drew (after the kiln's start)
};

struct Chunk {
  FrameRange frames;
  ChunkState state = ChunkState::free;
  std::vector<Attempt> attempts;  // in order
};

// One kiln of the run, from its start until it has ended.
struct KilnTask {
  int chunk = -1;             // the chunk it draws, -1 while it has none
  int reported = 0;           // frames of that chunk it has reported written
  int frames = 0;             // frames it has reported in all
  double waiting_since = 0;   // its start, or its last frame
  bool orders_ended = false;  // it is given no more chunks
  bool ending = false;        // it is being ended (stuck, or it broke the protocol)
  bool ended = false;         // its process has ended
  bool broke_protocol = false;  // it reported what it was not asked for: it is ended
  double stuck = 0;           // seconds it delivered no frame for, when that is why it ends
};

struct TaskTable {
  int fps = 25;                 // the section's frame rate, for naming chunks by their beats
  std::vector<Chunk> chunks;    // in order, following each other
  std::vector<KilnTask> kilns;  // every kiln started, in order of starting
  int most_kilns = 1;           // at most this many at once
  // How long a kiln's first frame may take before any frame has been measured: the start
  // of a kiln, its warm-up frames and one frame.
  double first_frame_seconds = 10;
  double slowest_wait = 0;      // the longest a kiln took for a frame so far
  std::string failure;          // why the run fails, once it does; no chunk is handed out then
};

// How often a chunk is drawn again after its kiln was lost: three tries in all.
constexpr int MOST_RETRIES = 2;

// The run's clock: the steady clock, less the time the pool itself was away. A pool that
// wakes at least once a second and finds far more time gone was stopped (SIGSTOP, a
// debugger, a suspended machine) or starved; that time is left out.
struct RunClock {
  double last_steady = -1;  // the steady clock's seconds when last read
  double seconds = 0;       // run seconds then
};
// The most the run's clock moves between two readings.
constexpr double MOST_CLOCK_STEP = 2;
// Reads the clock at steady seconds: the run seconds now.
double read_clock(RunClock* clock, double steady);

// The table of chunks, those marked in kept kept already.
TaskTable make_tasks(const std::vector<FrameRange>& chunks, const std::vector<bool>& kept,
                     int fps, int most_kilns, double first_frame_seconds);

// The chunks that kilns starting together begin with: the free chunks shared out evenly in
// order, each kiln at the start of its share. Fewer when fewer chunks are free.
std::vector<int> starting_chunks(const TaskTable& table, int kilns);
// The chunk for a kiln that has just finished chunk last (-1 for a kiln that has none
// yet): the one after last while it is free; else the first of the longest run of free
// chunks, or its middle when a kiln is drawing the chunk before the run (that kiln goes
// on into the run's first half). -1 when no chunk is free.
int next_chunk(const TaskTable& table, int last);
// The same over chunks in these states.
int next_free_chunk(const std::vector<ChunkState>& state, int last);

// The chunks new kilns should start on now: at the run's start, spread over the free ones;
// later, in place of kilns that have ended, as long as chunks are free; none once the run
// fails.
std::vector<int> chunks_to_start(const TaskTable& table);
// A kiln started on chunk at now; its index.
int kiln_started(TaskTable* table, int chunk, double now);

// Kiln k reports that it wrote frame. Counts when it is the next frame of its chunk; else
// the kiln breaks the protocol: it is to be ended, the run fails, and the reason is
// returned.
std::string frame_written(TaskTable* table, int k, int frame, double now);
// Kiln k reports its chunk done with frames frames: the chunk is kept when the kiln
// reported all of them (else the kiln breaks the protocol, as above, and *fault says so).
// Returns the chunk it goes on with, or -1 when its orders end.
int chunk_done(TaskTable* table, int k, int frames, double now, std::string* fault);

// How a kiln's process ended, as the pool saw it.
enum class KilnEnd : unsigned char {
  orderly,  // it ended as its orders ended, or as it was ended by the table's own decision
  lost,     // a signal, a crash, a failure without a word, an end with its chunk unfinished
  refused,  // its own fatal error (said on its standard error) and status 1
};
// Kiln k has ended (why: what the pool says of it, such as "kiln was killed by signal 9
// (Killed)"). Returns the line to say, if any ("frames 0 to 24 (...): why; a new kiln draws
// them again"); a refusal, or a chunk lost on each of its tries, fails the run.
std::string kiln_ended(TaskTable* table, int k, KilnEnd how, const std::string& why, double now);

// A kept chunk whose file was found not to be what its kiln wrote (damaged on the disk, or
// refused by the join, as why says): it is free again, the find counting as a lost try.
// Returns the line to say; a chunk found so on each of its tries fails the run.
std::string chunk_damaged(TaskTable* table, int chunk, const std::string& why);

// The stall rule: a kiln may deliver no frame for 20 times the slowest wait for a frame so
// far (or for the first frame's estimate, before any was measured), and at least a minute.
double stall_limit_seconds(double slowest_wait_seconds);
// The kilns that have delivered no frame for longer than the stall rule allows at now; each
// is marked as ending, stuck for that long.
std::vector<int> take_stuck_kilns(TaskTable* table, double now);

// Kilns started and not yet ended.
int running_kilns(const TaskTable& table);
// Whether every chunk is kept.
bool all_kept(const TaskTable& table);
// Whether the pool's work is over: every chunk kept, or the run failed and no kiln is
// drawing any more.
bool pool_finished(const TaskTable& table);
// Frames in the chunks of a state.
int frames_in(const TaskTable& table, ChunkState state);
// Frames reported written by the kilns drawing now.
int frames_in_flight(const TaskTable& table);
// Chunks in flight go back to the free ones: the run is stopped, and what they drew is lost.
void drop_chunks_in_flight(TaskTable* table);

// "frames 100 to 199 (beats 4.000 to 8.000)": a chunk, as a message names it.
std::string chunk_name(const FrameRange& frames, int fps);

}  // namespace kiln
