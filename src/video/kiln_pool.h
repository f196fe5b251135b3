// A pool of kiln processes drawing a render's chunks, as its plan (chunk_plan.h) hands
// them out: each kiln is started on a chunk and, whenever it reports that chunk done, is
// given the next one the plan names (the chunk after its last while that one is free), so
// the kilns end together however uneven the frames' cost. Through KILN_CAPTURE_ORDERS a
// kiln reports every frame it writes ("frame K") and every chunk it finishes ("done
// FRAMES"); a "done" counts only for the chunk whose frames the kiln has reported, all of
// them.
//
// A kiln that dies (a signal, an exit that is not a reported refusal) or that delivers no
// frame for far longer than frames take is ended and its chunk given to a new kiln, a few
// times at most; a kiln's own refusal (its "KILN: error: ..." and status 1), or a failure
// that repeats, ends the run. The pool holds the kilns' pipes and pids; nothing else signals
// a kiln, and a pid is signalled only until it is reaped, so no signal can reach a process
// that is not the run's own.
//
// Each kiln runs in a process group of its own (a Ctrl-C in the terminal reaches the pool's
// owner alone, which stops the kilns itself) and gets SIGTERM should the pool's process
// die. Its messages come through a pipe and are passed on line by line, each once. Linux
// only.
#pragma once

#include <string>
#include <vector>

#include "video/chunk_plan.h"

namespace kiln {

struct PoolSettings {
  std::string kiln;                       // the program, absolute
  std::string folder;                     // the kilns' working folder, absolute
  std::vector<std::string> environment;   // NAME=VALUE for every kiln, without the chunk's
  int fps = 25;
  int kilns = 1;                          // at most this many at once
  std::vector<std::string> chunk_files;   // each chunk's video, relative to folder
  // How long the first frame of a kiln may take before any frame has been measured: the
  // start of a kiln, its warm-up frames and one frame of this size.
  double first_frame_seconds = 10;
  std::string program;                    // this program's name, for messages
  std::string size;                       // the size asked for, for the launcher's refusal
};

// Draws the plan's free chunks, marking each done as its kiln finishes it. Returns an empty
// string when all are done, else the reason the run failed; *stopped_by is then the signal
// that stopped it (SIGINT, SIGTERM, SIGHUP), or 0. signals is a signalfd for those and
// SIGCHLD, all of them blocked. Every kiln has ended when it returns.
std::string run_pool(const PoolSettings& settings, ChunkPlan* plan, int signals, int* stopped_by);

// Reads what has come on signals (a signalfd as run_pool takes it): the last stopping
// signal among it, or 0 when only SIGCHLD (or nothing) came.
int stopping_signal(int signals);

// What a kiln holds drawing at a picture size: its screen-sized targets and buffers, about
// 256 MB and 96 bytes a pixel (measured: 334 MB at 1280 x 720, 440 MB at 1920 x 1080, 1.0 GB
// at 3840 x 2160).
long long kiln_memory_bytes(int width, int height);
// The kilns a render starts unless told: one a processor, or at large sizes one for every
// few processors (two from 8 million pixels, such as 3840 x 2160, up to four), no more than
// nine tenths of the memory available (MemAvailable) holds at that size, and at least one.
// Measured (bench/README.md): at 1280 x 720 and 1920 x 1080 a kiln a processor drawing on
// one thread is fastest; at 3840 x 2160 fewer kilns drawing on several threads each.
int default_kilns(int processors, long long available_bytes, int width, int height);
// The drawing threads of each of kilns sharing processors: the processors shared out,
// rounded up, so that none is left idle when the kilns are fewer.
int drawing_threads(int processors, int kilns);

// How long a kiln may deliver no frame before it is taken for stuck: 20 times the slowest
// wait for a frame so far, and at least a minute.
double stall_limit_seconds(double slowest_wait_seconds);

// kiln's message for a size the launcher does not list, in the words of this program: the
// sizes it offers and the video sizes; empty when the line is no such message.
std::string size_refusal(const std::string& line, const std::string& program,
                         const std::string& size);

}  // namespace kiln
