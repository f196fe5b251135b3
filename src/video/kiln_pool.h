// A pool of kiln processes drawing a video's chunks: each kiln is started once, on the
// first chunk left, and takes the next one each time it reports the last done ("done
// FRAMES" on its standard output, through KILN_CAPTURE_ORDERS), so the kilns end together
// however uneven the frames' cost. The pool holds the queue, the kilns' pipes and their
// process ids; nothing else signals a kiln, and a pid is signalled only until it is
// reaped, so no signal can reach a process that is not the run's own.
//
// Each kiln runs in a process group of its own (a Ctrl-C in the terminal reaches the pool's
// owner alone, which stops the kilns itself) and gets SIGTERM should the pool's process
// die. Its messages come through a pipe and are passed on line by line. Linux only.
#pragma once

#include <string>
#include <vector>

#include "video/section_plan.h"

namespace kiln {

struct PoolSettings {
  std::string kiln;                       // the program
  std::string folder;                     // the kilns' working folder
  std::vector<std::string> environment;   // NAME=VALUE for every kiln, without the chunk's
  int fps = 25;
  int kilns = 1;                          // at most this many at once
  std::vector<FrameRange> chunks;         // in order
  std::vector<std::string> chunk_files;   // the video of each chunk
  std::string program;                    // this program's name, for messages
  std::string size;                       // the size asked for, for the launcher's refusal
};

// Draws every chunk. Returns an empty string when all are done, else the reason the run
// failed; *stopped_by is then the signal that stopped it (SIGINT, SIGTERM, SIGHUP), or 0.
// signals is a signalfd for those and SIGCHLD, all of them blocked. Every kiln has ended
// when it returns.
std::string run_pool(const PoolSettings& settings, int signals, int* stopped_by);

// Reads what has come on signals (a signalfd as run_pool takes it): the last stopping
// signal among it, or 0 when only SIGCHLD (or nothing) came.
int stopping_signal(int signals);

// kiln's message for a size the launcher does not list, in the words of this program: the
// sizes it offers and the video sizes; empty when the line is no such message.
std::string size_refusal(const std::string& line, const std::string& program,
                         const std::string& size);

}  // namespace kiln
