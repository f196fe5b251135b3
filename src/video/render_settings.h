// What a render hands down, as pure functions of its options: the manifest, one "NAME VALUE"
// line for each thing that changes what the kept chunks hold (so that a rerun goes on from
// them only when it would draw the very same bytes), the key its chunks are sealed with,
// and the environment every kiln of the pool gets.
#pragma once

#include <string>
#include <vector>

#include "video/render_options.h"
#include "video/section_plan.h"

namespace kiln {

// The digests of what a render stands on (digests.h), in hex.
struct RenderDigests {
  std::string kiln;     // the kiln program
  std::string artwork;  // the data folder
  std::string encoder;  // FFmpeg's libraries and the codec libraries they load
};

// The manifest's lines for a render: the grid, the section, every setting of the pictures,
// the frames' folder and the digests. The GL renderer is added once a kiln has said it
// (with_renderer).
std::vector<std::string> make_manifest(const RenderOptions& options, const Section& section,
                                       int grid, const std::string& keep_frames,
                                       const RenderDigests& digests);
// The manifest with its renderer line (the renderer a kiln said it draws with) set.
std::vector<std::string> with_renderer(std::vector<std::string> manifest,
                                       const std::string& renderer);
// The renderer the manifest names; empty when it names none yet.
std::string manifest_renderer(const std::vector<std::string>& manifest);
// The key a render's kilns seal their chunks with: the SHA-256 of the manifest without its
// renderer (which each kiln adds itself, as it draws).
std::string render_key(const std::vector<std::string>& manifest);
// The key a chunk drawn by renderer is sealed with, as the kiln makes it.
std::string seal_key(const std::string& render_key, const std::string& renderer);

// A beat as the manifest keeps it: as many decimals as it needs, up to six.
std::string beat_text(double beat);

// The environment every kiln gets: environment (this program's, NAME=VALUE), less what would
// change what it draws or where, plus the settings of the render. drawing_threads is
// llvmpipe's (0: on the kiln's own thread alone). The encoder's threads are one, whatever
// the pool: x264 cuts its work by its threads, and the video must not depend on how it was
// drawn. A kiln dies of the signals that end it, so that its end is seen as a lost kiln's.
std::vector<std::string> kiln_environment(const std::vector<std::string>& environment,
                                          const RenderOptions& options, int drawing_threads,
                                          const std::string& keep_frames,
                                          const std::string& render_key);

}  // namespace kiln
