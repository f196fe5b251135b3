// kiln-render-video: the show, or a section of it, as an H.264/AAC MP4 file. Reads the
// command line, works out the section's frames, has a pool of kilns draw and encode them
// a chunk at a time (kiln_pool), joins the chunks by stream copy with the music
// (mp4_join), and names the result only once it is whole. Every way out of a render
// (success, failure, a signal) passes through one place that removes the scratch folder
// and the partial file; the kilns are ended by the pool before that.
#include <sched.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/data_folder.h"
#include "video/kiln_pool.h"
#include "video/mp4_join.h"
#include "video/render_options.h"
#include "video/section_plan.h"

extern char** environ;

#ifndef KILN_VERSION
#define KILN_VERSION "unknown"
#endif

namespace kiln {
namespace {

namespace fs = std::filesystem;

const char MUSIC_FILE[] = "korvatmaindemobiisiv3.mp3";
// How much of the show a kiln takes at a time: long enough that a chunk's start (the
// frame before it drawn again, the encoder started) costs little, short enough that the
// kilns end within a few seconds of each other.
const int CHUNK_SECONDS = 4;

// Why a render ended early: a message for standard error, and the exit status.
struct Stop {
  std::string message;
  int status = 1;
};

// The name messages give this program: the file name it was called by.
std::string me;

// What a run leaves behind until it ends: removed on every way out.
struct Leftovers {
  fs::path scratch, partial;
  ~Leftovers() {
    std::error_code ignored;
    if (!partial.empty()) fs::remove(partial, ignored);
    if (!scratch.empty()) fs::remove_all(scratch, ignored);
  }
};

// The signals that stop a run, and SIGCHLD for the pool, as a descriptor to wait on.
int watch_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&set, s);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

Stop stopped(int signal, const std::string& out) {
  return {"stopped; nothing was written to " + out, 128 + signal};
}

// This program's folder: where a build or an install keeps kiln and its data.
fs::path own_folder() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path() : self.parent_path();
}

// The artwork beside a program: data/ in a build folder, else the artwork of the install
// that holds it (../share/kiln/data, or where the install's folders put it).
fs::path data_beside(const fs::path& folder) {
  if (fs::is_directory(folder / "data")) return folder / "data";
  return installed_data_beside(folder.string());
}

// The processors this program may run on: those online, or fewer where it is held to some
// (taskset, a batch system's share of a node).
int usable_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

// The music's bytes, or a Stop that says why there are none.
bool read_music(const fs::path& data, std::vector<unsigned char>* bytes, Stop* stop) {
  fs::path music = data / MUSIC_FILE;
  if (!fs::is_directory(data)) return *stop = {"no data folder at " + data.string()}, false;
  if (!fs::is_regular_file(music))
    return *stop = {"no music in " + data.string() + " (" + MUSIC_FILE + ")"}, false;
  std::ifstream file(music, std::ios::binary);
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (!file && !file.eof()) return *stop = {"cannot read the music in " + music.string()}, false;
  return true;
}

// Where the output goes, made absolute, or a Stop when it cannot go there.
bool check_output(const std::string& out, fs::path* path, Stop* stop) {
  fs::path given(out);
  fs::path folder = given.parent_path().empty() ? fs::path(".") : given.parent_path();
  if (!fs::is_directory(folder) || access(folder.c_str(), W_OK) != 0)
    return *stop = {"cannot write into the folder of " + out}, false;
  if (fs::is_directory(given)) return *stop = {out + " is a folder; name the video file to write"}, false;
  *path = fs::absolute(given);
  // Said at the start, so that a file that was meant to stay can still be saved with
  // Ctrl-C; it is replaced only by a whole new video. A run is not refused for it: parts
  // are made again by running the same command (a batch system's retry does just that).
  std::error_code error;
  if (fs::exists(fs::symlink_status(given, error)))
    std::fprintf(stderr, "%s: replacing %s once the new video is whole\n", me.c_str(), out.c_str());
  return true;
}

// The environment every kiln gets: this one's, less what would change what it draws or
// where, plus the settings of the render.
std::vector<std::string> kiln_environment(const RenderOptions& o, int drawing_threads,
                                          int encoder_threads, const fs::path& keep) {
  std::vector<std::string> environment;
  bool audio_given = false, threads_given = false;
  for (char** entry = environ; *entry; entry++) {
    std::string e = *entry;
    std::string name = e.substr(0, e.find('='));
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "FUCK_KILN" ||
        name == "SDL_VIDEODRIVER" || name == "KILN_DIALOG" || name == "KILN_VIDEO_SIZE" ||
        name.rfind("KILN_CAPTURE_", 0) == 0)
      continue;
    audio_given = audio_given || name == "SDL_AUDIODRIVER";
    threads_given = threads_given || name == "LP_NUM_THREADS";
    environment.push_back(e);
  }
  if (!audio_given) environment.push_back("SDL_AUDIODRIVER=dummy");
  if (!threads_given) environment.push_back("LP_NUM_THREADS=" + std::to_string(drawing_threads));
  environment.push_back("SDL_VIDEODRIVER=offscreen");
  environment.push_back("KILN_DIALOG=uncheck:1003;find:1005: " + std::to_string(o.width) + " x " +
                        std::to_string(o.height) + ",;select:1006:" +
                        std::to_string(o.aspect_item) + ";press:1001");
  // Sizes the launcher lists as they are; the video sizes beyond them are asked for.
  for (const char* size : VIDEO_SIZES)
    if (o.size == size) environment.push_back("KILN_VIDEO_SIZE=" + o.size);
  environment.push_back("KILN_CAPTURE_FPS=" + std::to_string(o.fps));
  environment.push_back("KILN_CAPTURE_ORDERS=1");
  environment.push_back("KILN_CAPTURE_CRF=" + std::to_string(o.crf));
  environment.push_back("KILN_CAPTURE_PRESET=" + o.preset);
  environment.push_back(std::string("KILN_CAPTURE_LOSSLESS=") + (o.lossless ? "1" : "0"));
  environment.push_back("KILN_CAPTURE_THREADS=" + std::to_string(encoder_threads));
  if (!keep.empty()) environment.push_back("KILN_CAPTURE_FRAMES=" + keep.string());
  return environment;
}

// Joins inputs, the section's frames, into out with the section's music (none when music
// is null), under out.partial until whole. False, with the Stop that names the output as
// given, when the join fails or a signal stops it.
bool join_section(const std::vector<JoinInput>& inputs, const Section& section,
                  const std::vector<unsigned char>* music, const std::string& comment,
                  const fs::path& out, const std::string& given, int signals, Stop* stop) {
  JoinMusic sound;
  if (music)
    sound = {music->data(), music->size(), frame_ms(section.first, section.fps) / 1000.0,
             static_cast<double>(section.total) / section.fps};
  Leftovers leftovers;
  leftovers.partial = out.string() + ".partial";
  int signal = 0;
  std::string failed = join_videos(inputs, section.fps, music ? &sound : nullptr, comment,
                                   leftovers.partial.string(),
                                   [&] { return (signal = stopping_signal(signals)) != 0; });
  if (signal) return *stop = stopped(signal, given), false;
  if (!failed.empty()) return *stop = {failed + "; nothing was written to " + given}, false;
  std::error_code renamed;
  fs::rename(leftovers.partial, out, renamed);
  if (renamed)
    return *stop = {"cannot put the video in place as " + given + ": " + renamed.message()}, false;
  leftovers.partial.clear();
  return true;
}

// --join: the parts checked against each other and joined, with the section's music.
bool join_parts(const RenderOptions& o, int signals, Stop* stop) {
  fs::path out;
  if (!check_output(o.out, &out, stop)) return false;
  std::vector<JoinInput> inputs;
  std::string section;
  Section settings;
  int frames = 0;
  const int count = static_cast<int>(o.parts.size());
  for (int i = 0; i < count; i++) {
    const std::string& file = o.parts[i];
    std::string comment;
    if (!fs::is_regular_file(file)) return *stop = {"no part at " + file}, false;
    std::string damage = mp4_damage(file);
    if (!damage.empty()) return *stop = {file + " is damaged or truncated: " + damage}, false;
    if (!read_video_comment(file, &comment))
      return *stop = {file + " is damaged or no video"}, false;
    std::optional<PartTag> tag = read_part_tag(comment);
    if (!tag) return *stop = {file + " is not a part made by " + me + " --part"}, false;
    if (tag->count != count)
      return *stop = {file + " is part " + std::to_string(tag->index) + " of " +
                      std::to_string(tag->count) + ", but " + std::to_string(count) +
                      " parts were given"}, false;
    if (tag->index != i + 1)
      return *stop = {file + " is part " + std::to_string(tag->index) + " of " +
                      std::to_string(tag->count) + ", given as part " + std::to_string(i + 1)}, false;
    if (!section.empty() && tag->section != section)
      return *stop = {file + " belongs to another section (" + tag->section +
                      ") than the parts before it (" + section + ")"}, false;
    section = tag->section;
    settings = tag->settings;
    frames += tag->frames;
    inputs.push_back({file, tag->frames});
  }
  if (frames != settings.total)
    return *stop = {"the parts hold " + std::to_string(frames) + " of the section's " +
                    std::to_string(settings.total) + " frames"}, false;

  fs::path data = o.data.empty() ? data_beside(own_folder()) : fs::path(o.data);
  std::vector<unsigned char> music;
  if (!read_music(data, &music, stop)) return false;
  if (!join_section(inputs, settings, &music, "", out, o.out, signals, stop)) return false;
  std::fprintf(stderr, "%s: %d frames at %d frames/s, %.3f s, from %d parts\n", o.out.c_str(),
               frames, settings.fps, settings.seconds, count);
  return true;
}

// The section, a part of it or all of it drawn by the pool and joined.
bool render(const RenderOptions& o, int signals, Stop* stop) {
  fs::path out;
  if (!check_output(o.out, &out, stop)) return false;
  fs::path kiln = o.kiln.empty() ? own_folder() / "kiln" : fs::absolute(o.kiln);
  if (!fs::is_regular_file(kiln) || access(kiln.c_str(), X_OK) != 0)
    return *stop = {"no kiln program at " + kiln.string()}, false;
  fs::path data = fs::absolute(o.data.empty() ? data_beside(kiln.parent_path()) : fs::path(o.data));
  fs::path keep;
  if (!o.keep.empty()) {
    std::error_code error;
    fs::create_directories(o.keep, error);
    if (!fs::is_directory(o.keep)) return *stop = {"cannot make " + o.keep}, false;
    keep = fs::absolute(o.keep);
    // Frames of another capture would mix with this one's under the same names.
    for (const auto& entry : fs::directory_iterator(keep))
      if (entry.path().filename().string().rfind("zqw", 0) == 0 && entry.path().extension() == ".bmp")
        return *stop = {o.keep + " already holds frames (zqw*.bmp); empty it or name another folder"}, false;
  }
  std::vector<unsigned char> music;
  if (!read_music(data, &music, stop)) return false;
  double music_ms = 0;
  std::string why;
  if (!mp3_length_ms(music.data(), music.size(), &music_ms, &why))
    return *stop = {"cannot read the music in " + (data / MUSIC_FILE).string() + ": " + why}, false;

  double music_seconds = music_ms / 1000;
  double end = o.to < 0 ? music_seconds : std::min(o.to, music_seconds);
  if (!(end - o.from > 0)) {
    char text[160];
    std::snprintf(text, sizeof text, "--from %g is past the end of the music (%.3f s)", o.from, music_seconds);
    return *stop = {text}, false;
  }
  Section section = make_section(o.from, end - o.from, o.fps);
  FrameRange range{section.first, section.first + section.total};
  if (o.part_count) {
    if (o.part_count > section.total)
      return *stop = {"the section has " + std::to_string(section.total) + " frames, fewer than " +
                      std::to_string(o.part_count) + " parts"}, false;
    range = part_frames(section, o.part_index, o.part_count);
  }

  // Measured on two processors, two kilns at once finish sooner than one (llvmpipe leaves
  // part of both idle while a frame is read back and begun), and three no sooner than
  // two. Each kiln holds its screen-sized targets: at most four by default.
  int processors = usable_processors();
  int jobs = o.jobs ? o.jobs : std::min(processors, 4);
  // Two chunks a kiln at least, so that on a short section too a kiln done early takes
  // over what another would otherwise draw last.
  int chunk_frames = std::min(CHUNK_SECONDS * o.fps, (range.frames() + 2 * jobs - 1) / (2 * jobs));
  PoolSettings pool;
  pool.chunks = chunks_of(range, std::max(1, chunk_frames));
  pool.kilns = std::min<int>(jobs, static_cast<int>(pool.chunks.size()));
  // The kilns share the processors. A kiln with one processor to itself draws on its own
  // thread alone (LP_NUM_THREADS=0): llvmpipe passing work between threads on a shared
  // processor costs more than it gains; and x264's own threads spend a third more time on
  // the same frames, so each encoder gets its share of the processors.
  int each = processors / pool.kilns;
  Leftovers leftovers;
  char scratch_name[] = "/kiln-video.XXXXXX";
  const char* temporary = std::getenv("TMPDIR");
  std::string scratch_template = std::string(temporary && *temporary ? temporary : "/tmp") + scratch_name;
  if (!mkdtemp(scratch_template.data()))
    return *stop = {"cannot make a scratch folder in " + fs::path(scratch_template).parent_path().string() +
                    ": " + std::strerror(errno)}, false;
  leftovers.scratch = scratch_template;
  std::error_code error;
  fs::create_directory_symlink(data, leftovers.scratch / "data", error);
  if (error) return *stop = {"cannot link the data folder into the scratch folder: " + error.message()}, false;
  for (std::size_t c = 0; c < pool.chunks.size(); c++) {
    char name[32];
    std::snprintf(name, sizeof name, "chunk%04zu.mp4", c);
    pool.chunk_files.push_back((leftovers.scratch / name).string());
  }
  pool.kiln = kiln.string();
  pool.folder = leftovers.scratch.string();
  pool.environment = kiln_environment(o, each >= 2 ? each : 0, std::max(1, each), keep);
  pool.fps = o.fps;
  pool.program = me;
  pool.size = o.size;

  int signal = 0;
  std::string failed = run_pool(pool, signals, &signal);
  if (signal) return *stop = stopped(signal, o.out), false;
  if (!failed.empty()) return *stop = {failed + "; nothing was written to " + o.out}, false;

  std::vector<JoinInput> inputs;
  for (std::size_t c = 0; c < pool.chunks.size(); c++)
    inputs.push_back({pool.chunk_files[c], pool.chunks[c].frames()});
  std::string comment =
      o.part_count ? part_tag(o.part_index, o.part_count, range.frames(),
                              section_text(section, o.size, o.aspect))
                   : "";
  if (!join_section(inputs, section, o.part_count ? nullptr : &music, comment, out, o.out,
                    signals, stop))
    return false;
  std::string made = o.part_count ? "part " + std::to_string(o.part_index) + "/" +
                                        std::to_string(o.part_count)
                                  : "the whole section";
  std::fprintf(stderr, "%s: %d frames at %d frames/s, %.3f s, %s, %s, in %zu chunks by %d kilns\n",
               o.out.c_str(), range.frames(), o.fps, range.frames() / static_cast<double>(o.fps),
               o.size.c_str(), made.c_str(), pool.chunks.size(), pool.kilns);
  return true;
}

}  // namespace
}  // namespace kiln

int main(int argc, char** argv) {
  using namespace kiln;
  std::string called = argc > 0 ? argv[0] : "kiln-render-video";
  me = std::filesystem::path(called).filename().string();
  RenderOptions options;
  std::string refused = read_render_options({argv + 1, argv + argc}, &options);
  if (options.help || options.version) {
    if (options.help) std::fputs(render_usage(called).c_str(), stdout);
    else std::puts("kiln-render-video " KILN_VERSION);
    // An answer that could not be written (a closed or full output) is a failure.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (refused == "usage") {
    std::fputs(render_usage(called).c_str(), stderr);
    return 2;
  }
  if (!refused.empty()) {
    std::fprintf(stderr, "%s: %s\n", me.c_str(), refused.c_str());
    return 1;
  }
  // FFmpeg's errors come back as codes and are said in this program's words.
  av_log_set_level(AV_LOG_QUIET);
  int signals = watch_signals();
  if (signals < 0) {
    std::fprintf(stderr, "%s: cannot watch for signals: %s\n", me.c_str(), std::strerror(errno));
    return 1;
  }
  Stop stop;
  bool done = options.join ? join_parts(options, signals, &stop) : render(options, signals, &stop);
  if (done) return 0;
  std::fprintf(stderr, "%s: %s\n", me.c_str(), stop.message.c_str());
  return stop.status;
}
