// A pool of kiln processes drawing a render's chunks as its task table (task_table.h) hands
// them out: each kiln is started on a chunk and, whenever it reports that chunk done, is
// given the next one the table names, so the kilns end together however uneven the frames'
// cost. The pool only starts the processes, carries their reports to the table, passes
// their messages on and ends the kilns the table gives up on; every decision is the
// table's. What the pool and its kilns say to each other is written down in
// src/video/README.md.
//
// Each kiln runs in a process group of its own (a Ctrl-C in the terminal reaches the pool's
// owner alone, which stops the kilns itself), holds only the descriptors it is given (its
// pipes, and the kept folder's locks, so that the folder stays locked until the last kiln
// has ended) and gets SIGTERM should the pool's process die. Signals go to a kiln's group
// only until the kiln has been reaped, so none can reach a process that is not the run's
// own. Its messages come through a pipe and are passed on line by line, each once. Linux
// only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "video/task_table.h"

namespace kiln {

struct PoolSettings {
  std::string kiln;                      // the program, absolute
  int folder = -1;                       // the kilns' working folder (the kept folder), open
  std::vector<int> inherited;            // descriptors every kiln holds, besides its pipes
  std::vector<std::string> environment;  // NAME=VALUE for every kiln, without the chunk's
  std::vector<std::string> chunk_files;  // each chunk's video, relative to folder
  // Told what draws a kiln's pictures (its "renderer" reply) before its first frame counts:
  // an empty string when it may draw, else why not, which stops the run.
  std::function<std::string(const std::string& renderer)> check_renderer;
  std::string program;                   // this program's name, for messages
  std::string size;                      // the size asked for, for the launcher's refusal
};

// Draws the table's free chunks, marking each kept as its kiln finishes it. Returns an empty
// string when all are kept, else the reason the run failed; *stopped_by is then the signal
// that stopped it (one of those signals watches), or 0. signals is a signalfd for the
// stopping signals and SIGCHLD, all of them blocked. Every kiln has ended when it returns,
// and no chunk is left drawing.
std::string run_pool(const PoolSettings& settings, TaskTable* table, int signals, int* stopped_by);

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

// kiln's message for a size the launcher does not list, in the words of this program: the
// sizes it offers and the video sizes; empty when the line is no such message.
std::string size_refusal(const std::string& line, const std::string& program,
                         const std::string& size);

}  // namespace kiln
