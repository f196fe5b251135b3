// kiln-render-video: the show, or a section of it, as an H.264/AAC MP4 file. Reads the
// command line, works out the section's frames and its chunks on the grid, holds the kept
// folder beside the output (kept_chunks) and goes on from the chunks an earlier run of the
// same command finished there, has a pool of kilns draw the rest (kiln_pool), joins the
// chunks by stream copy with the music (mp4_join), and names the result only once it is
// whole. A finished render removes the folder; one that is stopped or fails keeps its
// finished chunks there and says so.
#include <sched.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/data_folder.h"
#include "shell/launcher.h"
#include "video/chunk_plan.h"
#include "video/frame_files.h"
#include "video/kept_chunks.h"
#include "video/kiln_pool.h"
#include "video/mp4_join.h"
#include "video/render_options.h"
#include "video/section_plan.h"
#include "video/video_writer.h"

extern char** environ;

#ifndef KILN_VERSION
#define KILN_VERSION "unknown"
#endif

namespace kiln {
namespace {

namespace fs = std::filesystem;

const char MUSIC_FILE[] = "korvatmaindemobiisiv3.mp3";
// What a kiln's first frame may cost a processor, a pixel: its start, its warm-up frames and
// the frame itself are about three frames of the 3D scene (bench/README.md).
const double FIRST_FRAME_SECONDS_A_PIXEL = 3e-6;

// "1 chunk", "6 chunks".
std::string counted(size_t count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// Why a render ended early: a message for standard error, and the exit status.
struct Stop {
  std::string message;
  int status = 1;
};

// The name messages give this program: the file name it was called by.
std::string me;

// The kept folder held for the length of a run; let go (and, with remove set, removed) on
// every way out.
struct HeldFolder {
  KeptFolder folder;
  bool remove = false;
  ~HeldFolder() { release_kept_folder(&folder, remove); }
};

// The signals that stop a run, and SIGCHLD for the pool, as a descriptor to wait on. An
// ignored SIGCHLD (inherited from a parent) would have the kernel reap the kilns unseen, so
// it is given back its default first.
int watch_signals() {
  signal(SIGCHLD, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&set, s);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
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
  std::error_code error;
  if (fs::is_directory(folder / "data", error)) return folder / "data";
  return installed_data_beside(folder.string());
}

// The processors this program may run on: those online, or fewer where it is held to some
// (taskset, a batch system's share of a node).
int usable_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

// The memory the system can give without swapping (MemAvailable), in bytes; where it cannot
// be read, as much as the processors would take.
long long available_memory(int width, int height, int processors) {
  std::ifstream info("/proc/meminfo");
  for (std::string line; std::getline(info, line);)
    if (line.rfind("MemAvailable:", 0) == 0) return std::stoll(line.substr(13)) * 1024;
  return kiln_memory_bytes(width, height) * processors * 2;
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

// Where the output goes, made absolute, or a Stop when it cannot go there: a folder that is
// missing, not a folder, or not writable, with the system's reason.
bool check_output(const std::string& out, fs::path* path, Stop* stop) {
  *path = fs::absolute(out);
  fs::path folder = path->parent_path();
  std::error_code error;
  fs::file_status status = fs::status(folder, error);
  if (error || !fs::is_directory(status)) {
    std::string why = error ? error.message() : "it is not a folder";
    return *stop = {"cannot write into " + folder.string() + ", the folder of " + out + ": " + why},
           false;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return *stop = {"cannot write into " + folder.string() + ", the folder of " + out + ": " +
                    std::strerror(errno)},
           false;
  status = fs::status(*path, error);
  if (error && error != std::errc::no_such_file_or_directory)
    return *stop = {"cannot use " + out + ": " + error.message()}, false;
  if (fs::is_directory(status))
    return *stop = {out + " is a folder; name the video file to write"}, false;
  return true;
}

// Said at the start, so that a file that was meant to stay can still be saved with Ctrl-C;
// it is replaced only by a whole new video.
void say_when_replacing(const fs::path& path, const std::string& out) {
  std::error_code error;
  if (fs::exists(fs::symlink_status(path, error)))
    std::fprintf(stderr, "%s: replacing %s once the new video is whole\n", me.c_str(), out.c_str());
}

// The environment every kiln gets: this one's, less what would change what it draws or
// where, plus the settings of the render. The encoder's threads are one, whatever the pool:
// x264 cuts its work by its threads, and the video must not depend on how it was drawn.
std::vector<std::string> kiln_environment(const RenderOptions& o, int drawing_threads,
                                          const fs::path& keep) {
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
  auto control = [](WORD id) { return std::to_string(id); };
  environment.push_back("KILN_DIALOG=uncheck:" + control(LAUNCHER_FULLSCREEN) + ";find:" +
                        control(LAUNCHER_MODE_LIST) + ": " + std::to_string(o.width) + " x " +
                        std::to_string(o.height) + ",;select:" + control(LAUNCHER_ASPECT_LIST) +
                        ":" + std::to_string(o.aspect_item) + ";press:" + control(LAUNCHER_RUN));
  // Sizes the launcher lists as they are; the video sizes beyond them are asked for.
  for (const char* size : VIDEO_SIZES)
    if (o.size == size) environment.push_back("KILN_VIDEO_SIZE=" + o.size);
  environment.push_back("KILN_CAPTURE_FPS=" + std::to_string(o.fps));
  environment.push_back("KILN_CAPTURE_ORDERS=1");
  environment.push_back("KILN_CAPTURE_CRF=" + std::to_string(o.crf));
  environment.push_back("KILN_CAPTURE_PRESET=" + o.preset);
  environment.push_back(std::string("KILN_CAPTURE_LOSSLESS=") + (o.lossless ? "1" : "0"));
  environment.push_back("KILN_CAPTURE_THREADS=1");
  if (!keep.empty()) environment.push_back("KILN_CAPTURE_FRAMES=" + keep.string());
  return environment;
}

// The span of the show's music that a section's frames show.
SectionMusic section_music(const std::vector<unsigned char>& music, const Section& section) {
  return {music.data(), music.size(), frame_ms(section.first, section.fps) / 1000.0,
          static_cast<double>(section.total) / section.fps};
}

// A section's music encoded on a thread of its own, while the kilns draw, so that the join
// at the end has only to copy. Stopped and waited for on the way out.
struct MusicEncoding {
  EncodedMusic encoded;
  std::string failed;
  std::atomic<bool> stop{false};
  std::thread thread;
  void start(const SectionMusic& music) {
    thread = std::thread(
        [this, music] { failed = encode_music(music, &encoded, [this] { return stop.load(); }); });
  }
  // The encoded music, or null (with the reason in failed) when it could not be encoded.
  EncodedMusic* wait() {
    if (thread.joinable()) thread.join();
    return failed.empty() ? &encoded : nullptr;
  }
  ~MusicEncoding() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

// Joins inputs, the section's frames, into out with the encoded music (none when music is
// null), under a partial name in the held folder until whole. False, with the Stop, when the
// join fails or a signal stops it; *faulty_input is then the input at fault, if one is.
bool join_section(const std::vector<JoinInput>& inputs, int fps, EncodedMusic* music,
                  const std::string& comment, const fs::path& out, const KeptFolder& folder,
                  int signals, int* faulty_input, Stop* stop) {
  fs::path partial = folder.path / out.filename();
  partial += ".partial";
  int signal = 0;
  std::string failed = join_videos(
      inputs, fps, music, comment, partial.string(),
      [&] { return (signal = stopping_signal(signals)) != 0; }, faulty_input);
  std::error_code error;
  if (signal || !failed.empty()) {
    fs::remove(partial, error);
    *stop = {signal ? "stopped" : failed, signal ? 128 + signal : 1};
    return false;
  }
  // Whole on the disk before it takes its name and the kept chunks go.
  if (!flush_to_disk(partial.string())) {
    *stop = {"cannot write " + partial.string() + ": " + std::strerror(errno)};
    fs::remove(partial, error);
    return false;
  }
  fs::rename(partial, out, error);
  if (error) {
    fs::remove(partial, error);
    *stop = {"cannot put the video in place as " + out.string() + ": " + error.message()};
    return false;
  }
  return true;
}

// Whether two names are one file: the same path, or one file under two names.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return a.lexically_normal() == b.lexically_normal() || fs::equivalent(a, b, error);
}

// --join: the parts checked against each other and joined, with the section's music.
bool join_parts(const RenderOptions& o, int signals, Stop* stop) {
  fs::path out;
  if (!check_output(o.out, &out, stop)) return false;
  // The output is this run's alone, as a render's is.
  HeldFolder held;
  std::string error;
  if (!hold_kept_folder(out, &held.folder, &error)) return *stop = {error}, false;
  held.remove = held.folder.made;
  say_when_replacing(out, o.out);
  std::vector<JoinInput> inputs;
  std::string section;
  Section settings;
  int frames = 0;
  const int count = static_cast<int>(o.parts.size());
  for (int i = 0; i < count; i++) {
    const std::string& file = o.parts[i];
    std::error_code unreadable;
    if (!fs::is_regular_file(file, unreadable)) return *stop = {"no part at " + file}, false;
    if (same_file(file, out))
      return *stop = {o.out + " is one of the parts; name another file for the joined video"},
             false;
    std::string damage = mp4_damage(file);
    if (!damage.empty()) return *stop = {file + " is damaged or truncated: " + damage}, false;
    VideoOutline outline;
    if (!read_video_outline(file, &outline))
      return *stop = {file + " is damaged or no video"}, false;
    std::optional<PartTag> tag = read_part_tag(outline.comment);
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
  EncodedMusic sound;
  int signal = 0;
  std::string failed = encode_music(section_music(music, settings), &sound,
                                    [&] { return (signal = stopping_signal(signals)) != 0; });
  if (signal) return *stop = {"stopped; nothing was written to " + o.out, 128 + signal}, false;
  if (!failed.empty()) return *stop = {failed + "; nothing was written to " + o.out}, false;
  int faulty = -1;
  if (!join_section(inputs, settings.fps, &sound, "", out, held.folder, signals, &faulty, stop)) {
    stop->message += "; nothing was written to " + o.out;
    return false;
  }
  std::fprintf(stderr, "%s: %d frames at %d frames/s, %.3f s, from %d parts\n", o.out.c_str(),
               frames, settings.fps, settings.seconds, count);
  return true;
}

// A beat as the manifest keeps it: as many decimals as it needs, up to six.
std::string beat_text(double beat) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", beat);
  std::string t = text;
  t.erase(t.find_last_not_of('0') + 1);
  if (t.back() == '.') t.pop_back();
  return t;
}

// What the kept chunks depend on, one "NAME VALUE" line each; false (with the Stop) when a
// digest cannot be made.
bool make_manifest(const RenderOptions& o, const Section& section, const fs::path& kiln,
                   const fs::path& data, const fs::path& keep, int grid,
                   std::vector<std::string>* lines, Stop* stop) {
  std::string error;
  std::string kiln_digest = file_digest(kiln, &error);
  std::string artwork_digest = kiln_digest.empty() ? "" : folder_digest(data, &error);
  if (artwork_digest.empty()) return *stop = {error}, false;
  std::string part =
      o.part_count ? std::to_string(o.part_index) + "/" + std::to_string(o.part_count) : "none";
  *lines = {"format 1",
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
            "keep-frames " + (keep.empty() ? std::string("none") : keep.string()),
            "kiln " + kiln_digest,
            "artwork " + artwork_digest};
  return true;
}

// Frame files of range in folder: how many there are.
int frame_files_in(const fs::path& folder, FrameRange range) {
  int count = 0;
  std::error_code error;
  for (int frame = range.begin; frame < range.end; frame++)
    count += fs::exists(folder / frame_file_name(frame), error);
  return count;
}

// What a render that ends early says of what it keeps.
std::string kept_text(const ChunkPlan& plan, const HeldFolder& held, const RenderOptions& o,
                      const fs::path& keep, FrameRange range) {
  int done = frames_in(plan, ChunkState::done);
  std::string frames = keep.empty()
                           ? ""
                           : "; " + o.keep + " holds " +
                                 std::to_string(frame_files_in(keep, range)) + " frame files";
  if (done == 0) return "; nothing was written to " + o.out + frames;
  return "; " + std::to_string(done) + " of " + std::to_string(range.frames()) +
         " frames are kept in " + held.folder.path.string() + frames +
         ": the same command goes on from them";
}

// What a render works from, once its options are checked: where things are, the music, and
// the frames to draw, cut on the grid.
struct RenderJob {
  fs::path out, kiln, data, keep;  // absolute; keep empty without --keep-frames
  std::vector<unsigned char> music;
  Section section;
  FrameRange range;  // the section's frames, or the part's
  int grid = 0;
  std::vector<FrameRange> chunks;
};

// The files a render reads and writes, checked, and the music read; false with the Stop.
bool find_files(const RenderOptions& o, RenderJob* job, Stop* stop) {
  if (!check_output(o.out, &job->out, stop)) return false;
  say_when_replacing(job->out, o.out);
  job->kiln = o.kiln.empty() ? own_folder() / "kiln" : fs::absolute(o.kiln);
  std::error_code error;
  if (!fs::is_regular_file(job->kiln, error) || access(job->kiln.c_str(), X_OK) != 0)
    return *stop = {"no kiln program at " + job->kiln.string()}, false;
  job->data =
      fs::absolute(o.data.empty() ? data_beside(job->kiln.parent_path()) : fs::path(o.data));
  if (!o.keep.empty()) job->keep = fs::absolute(o.keep);
  return read_music(job->data, &job->music, stop);
}

// The section the options ask for within the music, the part's frames of it and its chunks;
// false with the Stop when there are none.
bool cut_section(const RenderOptions& o, RenderJob* job, Stop* stop) {
  double music_ms = 0;
  std::string why;
  if (!mp3_length_ms(job->music.data(), job->music.size(), &music_ms, &why))
    return *stop = {"cannot read the music in " + (job->data / MUSIC_FILE).string() + ": " + why},
           false;
  double music_seconds = music_ms / 1000;
  if (!(music_seconds - o.from > 0)) {
    char text[160];
    std::snprintf(text, sizeof text, "--from %g is past the end of the music (%.3f s)", o.from, music_seconds);
    return *stop = {text}, false;
  }
  double end = o.to < 0 ? music_seconds : std::min(o.to, music_seconds);
  if (o.to > music_seconds)
    std::fprintf(stderr,
                 "%s: --to %g is past the end of the music (%.3f s); the video ends there\n",
                 me.c_str(), o.to, music_seconds);
  job->section = make_section(o.from, end - o.from, o.fps);
  if (job->section.total == 0)
    return *stop = {"the section from beat " + beat_text(o.from) + " to " + beat_text(end) +
                    " holds no frame at " + std::to_string(o.fps) + " frames/s"},
           false;
  job->grid = chunk_grid(o.fps);
  job->range = section_frames(job->section);
  if (o.part_count) {
    job->range = part_frames(job->section, o.part_index, o.part_count, job->grid);
    if (job->range.frames() == 0) {
      auto chunks = grid_chunks(section_frames(job->section), job->grid).size();
      return *stop = {"the section has " + counted(chunks, "chunk") + " of " +
                      std::to_string(job->grid) +
                      " frames, fewer than " + std::to_string(o.part_count) + " parts"},
             false;
    }
  }
  job->chunks = grid_chunks(job->range, job->grid);
  return true;
}

// Takes the kept folder of the output: the chunks an earlier run of the same command kept
// stay (*going_on), those of other settings are refused, and --restart removes them; the
// frames' folder is made, and the artwork linked in for the kilns. False with the Stop.
bool take_kept_folder(const RenderOptions& o, const RenderJob& job, HeldFolder* held,
                      bool* going_on, Stop* stop) {
  std::vector<std::string> manifest;
  if (!make_manifest(o, job.section, job.kiln, job.data, job.keep, job.grid, &manifest, stop))
    return false;
  std::string why;
  if (!hold_kept_folder(job.out, &held->folder, &why)) return *stop = {why}, false;
  const KeptFolder& folder = held->folder;
  std::vector<std::string> kept_manifest;
  *going_on = !o.restart && read_manifest(folder, &kept_manifest);
  if (*going_on) {
    std::string difference = manifest_difference(kept_manifest, manifest);
    if (!difference.empty())
      return *stop = {folder.path.string() + " holds chunks drawn with " + difference +
                      ": run with --restart to start over (it removes what is kept there)"},
             false;
  } else {
    clear_kept_folder(folder);
  }
  // Until a chunk is done, nothing is kept and the folder goes on the way out.
  held->remove = !*going_on;
  std::error_code error;
  if (!job.keep.empty()) {
    fs::create_directories(job.keep, error);
    if (!fs::is_directory(job.keep, error))
      return *stop = {"cannot make " + o.keep + (error ? ": " + error.message() : "")}, false;
    // Frames of another capture would mix with this one's under the same names.
    if (!*going_on)
      for (const auto& entry : fs::directory_iterator(job.keep))
        if (entry.path().filename().string().rfind("zqw", 0) == 0 &&
            entry.path().extension() == ".bmp")
          return *stop = {o.keep +
                          " already holds frames (zqw*.bmp); empty it or name another folder"},
                 false;
  }
  if (!*going_on && !write_manifest(folder, manifest, &why)) return *stop = {why}, false;
  fs::remove(folder.path / "data", error);
  fs::create_directory_symlink(job.data, folder.path / "data", error);
  if (error)
    return *stop = {"cannot link the data folder into " + folder.path.string() + ": " +
                    error.message()},
           false;
  return true;
}

// The pool that draws the plan's free chunks into the kept folder.
PoolSettings pool_for(const RenderOptions& o, const RenderJob& job, const ChunkPlan& plan,
                      const KeptFolder& folder) {
  int processors = usable_processors();
  int jobs = o.jobs ? o.jobs
                    : default_kilns(processors, available_memory(o.width, o.height, processors),
                                    o.width, o.height);
  PoolSettings pool;
  auto free_chunks = std::count(plan.state.begin(), plan.state.end(), ChunkState::free);
  pool.kilns = static_cast<int>(std::max<long>(1, std::min<long>(jobs, free_chunks)));
  // The kilns share the processors. A kiln with one processor to itself draws on its own
  // thread alone (LP_NUM_THREADS=0): llvmpipe passing work between threads on a shared
  // processor costs more than it gains.
  int each = drawing_threads(processors, pool.kilns);
  for (const FrameRange& chunk : job.chunks) pool.chunk_files.push_back(chunk_file_name(chunk));
  pool.kiln = job.kiln.string();
  pool.folder = folder.path.string();
  pool.environment = kiln_environment(o, each >= 2 ? each : 0, job.keep);
  pool.fps = o.fps;
  pool.first_frame_seconds = FIRST_FRAME_SECONDS_A_PIXEL * o.width * o.height / std::max(1, each);
  pool.program = me;
  pool.size = o.size;
  return pool;
}

// The section, a part of it or all of it drawn by the pool and joined.
bool render(const RenderOptions& o, int signals, Stop* stop) {
  RenderJob job;
  if (!find_files(o, &job, stop) || !cut_section(o, &job, stop)) return false;
  HeldFolder held;
  bool going_on = false;
  if (!take_kept_folder(o, job, &held, &going_on, stop)) return false;
  const KeptFolder& folder = held.folder;

  ChunkPlan plan =
      make_plan(job.chunks, kept_chunks(folder, job.chunks, o.width, o.height, job.keep));
  const int kept_frames = frames_in(plan, ChunkState::done);
  const int frames = job.range.frames();
  if (kept_frames > 0)
    std::fprintf(stderr, "%s: going on from %d of %d frames kept in %s\n", me.c_str(), kept_frames,
                 frames, folder.path.string().c_str());
  PoolSettings pool = pool_for(o, job, plan, folder);
  MusicEncoding sound;
  if (!o.part_count) sound.start(section_music(job.music, job.section));
  int signal = 0;
  std::string failed = kept_frames < frames ? run_pool(pool, &plan, signals, &signal) : "";
  // Nothing kept, nothing to keep: the folder goes, as if this run had never been.
  held.remove = frames_in(plan, ChunkState::done) == 0;
  auto kept = [&] { return kept_text(plan, held, o, job.keep, job.range); };
  if (signal) return *stop = {"stopped" + kept(), 128 + signal}, false;
  if (!failed.empty()) return *stop = {failed + kept()}, false;

  std::vector<JoinInput> inputs;
  for (std::size_t c = 0; c < job.chunks.size(); c++)
    inputs.push_back({(folder.path / pool.chunk_files[c]).string(), job.chunks[c].frames()});
  std::string comment = o.part_count ? part_tag(o.part_index, o.part_count, frames,
                                                section_text(job.section, o.size, o.aspect))
                                     : "";
  EncodedMusic* encoded = o.part_count ? nullptr : sound.wait();
  if (!o.part_count && !encoded) return *stop = {sound.failed + kept()}, false;
  int faulty = -1;
  if (!join_section(inputs, o.fps, encoded, comment, job.out, folder, signals, &faulty, stop)) {
    // Chunks that will not join would not join on the next run either: none is kept. (They
    // are checked one by one when kept; this is where they meet.)
    held.remove = faulty >= 0;
    stop->message +=
        held.remove ? "; the chunks are removed, and the same command draws them again" : kept();
    return false;
  }
  held.remove = true;
  std::string made = o.part_count ? "part " + std::to_string(o.part_index) + "/" +
                                        std::to_string(o.part_count)
                                  : "the whole section";
  std::string drawn = kept_frames < frames ? "by " + counted(pool.kilns, "kiln") : "all kept";
  std::fprintf(stderr, "%s: %d frames at %d frames/s, %.3f s, %s, %s, in %s %s\n", o.out.c_str(),
               frames, o.fps, frames / static_cast<double>(o.fps), o.size.c_str(), made.c_str(),
               counted(job.chunks.size(), "chunk").c_str(), drawn.c_str());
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
  try {
    bool done =
        options.join ? join_parts(options, signals, &stop) : render(options, signals, &stop);
    if (done) return 0;
  } catch (const std::filesystem::filesystem_error& e) {
    // A name that cannot be followed (a loop of links, a folder that cannot be searched).
    stop = {"cannot use " + e.path1().string() + ": " + e.code().message()};
  }
  std::fprintf(stderr, "%s: %s\n", me.c_str(), stop.message.c_str());
  return stop.status;
}
