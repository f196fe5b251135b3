// What a render hands down: the manifest, the seal's key and the kilns' environment.
#include "video/render_settings.h"

#include <cstdio>

#include "shell/launcher.h"
#include "video/digests.h"

namespace kiln {

namespace {

// The blank at the end is part of the prefix. It must stay an array: manifest_renderer takes its
// length from sizeof, 10 bytes less the closing zero, and a pointer would give another number.
const char RENDERER[] = "renderer ";

}  // namespace

// Gives one spelling for each beat, so that equal sections give equal manifests. Six decimals are
// as many as the command line takes.
std::string beat_text(double beat) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", beat);
  std::string t = text;
  // Stops at the point at the latest, so zeros before it stay: "96.500000" becomes "96.5", and
  // "100.000000" becomes "100." and then "100".
  t.erase(t.find_last_not_of('0') + 1);
  if (t.back() == '.') t.pop_back();
  return t;
}

// The wording and order of these lines feed render_key, so changing either changes the key of
// every render. The renderer is left out here; with_renderer adds it.
std::vector<std::string> make_manifest(const RenderOptions& o, const Section& section, int grid,
                                       const std::string& keep_frames,
                                       const RenderDigests& digests) {
  std::string part =
      o.part_count ? std::to_string(o.part_index) + "/" + std::to_string(o.part_count) : "none";
  // The beats come from the section and not from the options, so leaving out --to gives the same
  // lines as naming the end it stands for. The number of jobs is absent: a run may go on with
  // another --jobs under the same key.
  return {"format 2",
          "grid " + std::to_string(grid),
          "from " + beat_text(section.from),
          "to " + beat_text(section.from + section.seconds),
          "fps " + std::to_string(o.fps),
          "size " + o.size,
          "aspect " + o.aspect,
          "part " + part,
          "crf " + std::to_string(o.crf),
          "preset " + o.preset,
          std::string("lossless ") + (o.lossless ? "yes" : "no"),
          "keep-frames " + (keep_frames.empty() ? std::string("none") : keep_frames),
          "kiln " + digests.kiln,
          "artwork " + digests.artwork,
          "encoder " + digests.encoder};
}

// Works on its own copy, and replaces a renderer line already there, so calling it again does not
// add a second one.
std::vector<std::string> with_renderer(std::vector<std::string> manifest,
                                       const std::string& renderer) {
  for (std::string& line : manifest)
    if (line.rfind(RENDERER, 0) == 0) return line = RENDERER + renderer, manifest;
  manifest.push_back(RENDERER + renderer);
  return manifest;
}

std::string manifest_renderer(const std::vector<std::string>& manifest) {
  for (const std::string& line : manifest)
    if (line.rfind(RENDERER, 0) == 0) return line.substr(sizeof RENDERER - 1);
  return "";
}

// Skips the renderer line, so the key is the same before and after with_renderer. The newline
// after each line keeps the borders in the digest: "ab", "c" and "a", "bc" give different texts.
std::string render_key(const std::vector<std::string>& manifest) {
  std::string text;
  for (const std::string& line : manifest)
    if (line.rfind(RENDERER, 0) != 0) text += line + "\n";
  return text_digest(text);
}

std::string seal_key(const std::string& render_key, const std::string& renderer) {
  return render_key + "\n" + renderer;
}

// Inherited variables that would steer the drawing are dropped first and the render's own added
// after, so no name set here appears twice.
std::vector<std::string> kiln_environment(const std::vector<std::string>& environment,
                                          const RenderOptions& o, int drawing_threads,
                                          const std::string& keep_frames,
                                          const std::string& render_key) {
  std::vector<std::string> kept;
  bool audio_given = false, threads_given = false;
  for (const std::string& e : environment) {
    // An entry without "=" counts as a name as a whole, since substr then takes everything.
    std::string name = e.substr(0, e.find('='));
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "FUCK_KILN" ||
        name == "SDL_VIDEODRIVER" || name == "KILN_DIALOG" || name == "KILN_VIDEO_SIZE" ||
        name == "SDL_NO_SIGNAL_HANDLERS" || name.rfind("KILN_CAPTURE_", 0) == 0)
      continue;
    // A sound driver or thread count set by the user is kept; the defaults below fill in only what
    // is absent.
    audio_given = audio_given || name == "SDL_AUDIODRIVER";
    threads_given = threads_given || name == "LP_NUM_THREADS";
    kept.push_back(e);
  }
  if (!audio_given) kept.push_back("SDL_AUDIODRIVER=dummy");
  if (!threads_given) kept.push_back("LP_NUM_THREADS=" + std::to_string(drawing_threads));
  kept.push_back("SDL_VIDEODRIVER=offscreen");
  kept.push_back("SDL_NO_SIGNAL_HANDLERS=1");
  auto control = [](WORD id) { return std::to_string(id); };
  // Steps are parted by semicolons, with the press last, once the settings are made. By default
  // the find step looks for " 1280 x 720,".
  kept.push_back("KILN_DIALOG=uncheck:" + control(LAUNCHER_FULLSCREEN) + ";find:" +
                 control(LAUNCHER_MODE_LIST) + ": " + std::to_string(o.width) + " x " +
                 std::to_string(o.height) + ",;select:" + control(LAUNCHER_ASPECT_LIST) + ":" +
                 std::to_string(o.aspect_item) + ";press:" + control(LAUNCHER_RUN));
  // Sizes the launcher lists as they are; the video sizes beyond them are asked for.
  for (const char* size : VIDEO_SIZES)
    if (o.size == size) kept.push_back("KILN_VIDEO_SIZE=" + o.size);
  kept.push_back("KILN_CAPTURE_FPS=" + std::to_string(o.fps));
  kept.push_back("KILN_CAPTURE_ORDERS=1");
  kept.push_back("KILN_CAPTURE_CRF=" + std::to_string(o.crf));
  kept.push_back("KILN_CAPTURE_PRESET=" + o.preset);
  kept.push_back(std::string("KILN_CAPTURE_LOSSLESS=") + (o.lossless ? "1" : "0"));
  kept.push_back("KILN_CAPTURE_THREADS=1");
  // This is the key without the renderer, the first half of what seal_key puts together.
  kept.push_back("KILN_CAPTURE_SEAL=" + render_key);
  if (!keep_frames.empty()) kept.push_back("KILN_CAPTURE_FRAMES=" + keep_frames);
  return kept;
}

}  // namespace kiln
