// kiln-render-video: the show, or a section of it, as an H.264/AAC MP4 file. Reads the
// command line, works out the section's frames and its chunks on the grid, holds the kept
// folder beside the output (kept_chunks) and goes on from the sealed chunks an earlier run
// of the same command finished there, has a pool of kilns draw the rest (kiln_pool), checks
// every chunk's seal once more, joins the chunks by stream copy with the music (mp4_join),
// and names the result only once it is whole. A chunk found damaged, or that will not
// join, is drawn again alone. A finished render removes the folder; one that is stopped or
// fails keeps its finished chunks there and says so.
#include <fcntl.h>
#include <link.h>
#include <sched.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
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
#include "video/digests.h"
#include "video/frame_files.h"
#include "video/kept_chunks.h"
#include "video/kiln_pool.h"
#include "video/mp4_join.h"
#include "video/render_options.h"
#include "video/render_settings.h"
#include "video/section_plan.h"
#include "video/task_table.h"
#include "video/video_writer.h"

extern char** environ;

#ifndef KILN_VERSION
#define KILN_VERSION "unknown"
#endif
// The installed show's kiln, relative to this program's folder: "kiln" where an install
// keeps both in one bin/, "../games/kiln" in Debian's package.
#ifndef KILN_INSTALLED_SHOW
#define KILN_INSTALLED_SHOW "kiln"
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

void say_line(const std::string& line) { std::fprintf(stderr, "%s: %s\n", me.c_str(), line.c_str()); }

// The kept folder held for the length of a run; let go (and, with remove set, removed) on
// every way out, saying what could not be removed.
struct HeldFolder {
  KeptFolder folder;
  bool remove = false;
  // Lets the folder go now; what could not be removed, said.
  void release() {
    std::string left = release_kept_folder(&folder, remove);
    if (!left.empty()) say_line(left + "; remove it by hand");
  }
  ~HeldFolder() { release(); }
};

// Standard input, output and error open, on /dev/null where one was closed: the files this
// program opens would take their numbers otherwise, and a kiln's pipes, which are its
// standard files, would replace them in every kiln (the kept folder's locks among them).
void open_standard_files() {
  for (int fd = 0; fd < 3; fd++) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

// The signals that stop a run, and SIGCHLD for the pool, as a descriptor to wait on. A
// stopping signal this program was started with ignored (nohup's SIGHUP, a background
// job's SIGINT) stays ignored. An ignored SIGCHLD (inherited from a parent) would have the
// kernel reap the kilns unseen, so it is given back its default first.
int watch_signals() {
  signal(SIGCHLD, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now = {};
    if (sigaction(s, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&set, s);
  }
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

// The kiln to draw with unless told another: the installed show's, found from this
// program's folder, else the one beside it (a build folder, where both sit at its top).
fs::path default_kiln() {
  fs::path installed = (own_folder() / KILN_INSTALLED_SHOW).lexically_normal();
  std::error_code error;
  return fs::is_regular_file(installed, error) ? installed : own_folder() / "kiln";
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
  // Every name the run makes beside the video is the video's with ".chunks" added; inside
  // that folder the names are short and fixed.
  long most = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (most <= 0) most = 255;
  std::string chunks = kept_folder_of(path->filename()).string();
  if (static_cast<long>(chunks.size()) > most)
    return *stop = {"the name " + path->filename().string() + " is too long: the folder " +
                    chunks + " that the run keeps its work in beside it would be " +
                    std::to_string(chunks.size()) + " characters long, more than the " +
                    std::to_string(most) + " a name may have there"},
           false;
  return true;
}

// Said once the run is going (past every refusal), so that a file that was meant to stay
// can still be saved with Ctrl-C; it is replaced only by a whole new video.
void say_when_replacing(const fs::path& path, const std::string& out) {
  std::error_code error;
  if (fs::exists(fs::symlink_status(path, error)))
    std::fprintf(stderr, "%s: replacing %s once the new video is whole\n", me.c_str(), out.c_str());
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
  // Starts the encoding, anew when it ran before (a join uses the packets up).
  void start(const SectionMusic& music) {
    if (thread.joinable()) thread.join();
    encoded = EncodedMusic();
    failed.clear();
    stop = false;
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
                  JoinOutput joined, const fs::path& out, const KeptFolder& folder, int signals,
                  int* faulty_input, Stop* stop) {
  *faulty_input = -1;
  std::string error;
  if (!make_new_file(folder, JOINED_PARTIAL, &error)) return *stop = {error}, false;
  const std::string partial = (folder.path / JOINED_PARTIAL).string();
  joined.path = in_folder(folder, JOINED_PARTIAL);
  joined.shown = partial;
  int signal = 0;
  std::string failed = join_videos(
      inputs, fps, music, joined, [&] { return (signal = stopping_signal(signals)) != 0; },
      faulty_input);
  if (signal || !failed.empty()) {
    remove_from_folder(folder, JOINED_PARTIAL, &error);
    *stop = {signal ? "stopped" : failed, signal ? 128 + signal : 1};
    return false;
  }
  // Whole on the disk before it takes its name, and its name on the disk before the kept
  // chunks go.
  if (!flush_to_disk(joined.path)) {
    *stop = {"cannot write " + partial + ": " + std::strerror(errno)};
    remove_from_folder(folder, JOINED_PARTIAL, &error);
    return false;
  }
  if (renameat(folder.folder, JOINED_PARTIAL, AT_FDCWD, out.c_str()) != 0) {
    *stop = {"cannot put the video in place as " + out.string() + ": " + std::strerror(errno)};
    remove_from_folder(folder, JOINED_PARTIAL, &error);
    return false;
  }
  if (!flush_folder_of(out.string())) {
    *stop = {"cannot write the folder of " + out.string() + ": " + std::strerror(errno)};
    return false;
  }
  return true;
}

// Whether two names are one file: the same path, or one file under two names.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return a.lexically_normal() == b.lexically_normal() || fs::equivalent(a, b, error);
}

// Asks the signals whether one came to stop the run; its number is kept in *signal.
std::function<bool()> stop_asked(int signals, int* signal) {
  return [signals, signal] { return (*signal = stopping_signal(signals)) != 0; };
}

// --join: the parts checked against each other and joined, with the section's music.
bool join_parts(const RenderOptions& o, int signals, Stop* stop) {
  fs::path out;
  if (!check_output(o.out, &out, stop)) return false;
  // The output is this run's alone, as a render's is; the folder holds nothing worth
  // keeping, so it goes on every way out.
  HeldFolder held;
  std::string error;
  int signal = 0;
  HoldWaits waits;
  waits.say = say_line;
  if (!hold_kept_folder(out, &held.folder, &error, stop_asked(signals, &signal), waits))
    return *stop = {signal ? "stopped" : error, signal ? 128 + signal : 1}, false;
  held.remove = true;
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
    inputs.push_back({fs::absolute(file).string(), tag->frames, tag->pictures, file});
  }
  if (frames != settings.total)
    return *stop = {"the parts hold " + std::to_string(frames) + " of the section's " +
                    std::to_string(settings.total) + " frames"}, false;
  say_when_replacing(out, o.out);

  fs::path data = o.data.empty() ? data_beside(default_kiln().parent_path()) : fs::path(o.data);
  std::vector<unsigned char> music;
  if (!read_music(data, &music, stop)) return false;
  EncodedMusic sound;
  std::string failed = encode_music(section_music(music, settings), &sound, stop_asked(signals, &signal));
  if (signal) return *stop = {"stopped; nothing was written to " + o.out, 128 + signal}, false;
  if (!failed.empty()) return *stop = {failed + "; nothing was written to " + o.out}, false;
  int faulty = -1;
  if (!join_section(inputs, settings.fps, &sound, {}, out, held.folder, signals, &faulty, stop)) {
    stop->message += "; nothing was written to " + o.out;
    return false;
  }
  std::fprintf(stderr, "%s: %d frames at %d frames/s, %.3f s, from %d parts\n", o.out.c_str(),
               frames, settings.fps, frames / static_cast<double>(settings.fps), count);
  return true;
}

// The SHA-256 of the encoding libraries this program has loaded, as the kilns load them
// (FFmpeg's, and the codecs' they stand on), and of the processor's code x264 may use.
// Another build of any of them, or another processor, may encode the same frames into
// other bytes.
std::string encoder_digest(std::string* error) {
  std::vector<std::string> files;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        const std::string path = info->dlpi_name ? info->dlpi_name : "";
        const std::string name = path.substr(path.rfind('/') + 1);
        for (const char* library :
             {"libavcodec.so", "libavformat.so", "libavutil.so", "libx264.so", "libSvtAv1Enc.so"})
          if (name.rfind(library, 0) == 0) static_cast<std::vector<std::string>*>(found)->push_back(path);
        return 0;
      },
      &files);
  std::sort(files.begin(), files.end());
  std::string text;
  for (const std::string& file : files) {
    std::string digest = file_digest(file, error);
    if (digest.empty()) return "";
    text += file.substr(file.rfind('/') + 1) + " " + digest + "\n";
  }
  return text_digest(text + "x264 " + x264_simd() + "\n");
}

// The digests of what the render stands on, made side by side; false (with the Stop) when
// one cannot be made.
bool make_digests(const fs::path& kiln, const fs::path& data, RenderDigests* digests, Stop* stop) {
  std::string kiln_error, artwork_error, encoder_error;
  auto artwork = std::async(std::launch::async, [&] { return folder_digest(data, &artwork_error); });
  auto encoder = std::async(std::launch::async, [&] { return encoder_digest(&encoder_error); });
  digests->kiln = file_digest(kiln, &kiln_error);
  digests->artwork = artwork.get();
  digests->encoder = encoder.get();
  for (const std::string* error : {&kiln_error, &artwork_error, &encoder_error})
    if (!error->empty()) return *stop = {*error}, false;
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

// What a render works from, once its options are checked: where things are, the music, and
// the frames to draw, cut on the grid.
struct RenderJob {
  fs::path out, kiln, data, keep;  // absolute; keep empty without --keep-frames
  std::vector<unsigned char> music;
  Section section;
  FrameRange range;  // the section's frames, or the part's
  int grid = 0;
  std::vector<FrameRange> chunks;
  std::vector<std::string> manifest;  // what the chunks depend on, the renderer once known
};

// What a render that ends early says of what it keeps: the chunks that are in the kept
// folder as it stands now, which the same command goes on from.
std::string kept_text(const TaskTable& table, const KeptFolder& folder, const RenderOptions& o,
                      const RenderJob& job) {
  std::string frames = job.keep.empty() ? ""
                                        : "; " + o.keep + " holds " +
                                              std::to_string(frame_files_in(job.keep, job.range)) +
                                              " frame files";
  if (!folder_still_there(folder))
    return "; " + folder.path.string() + " was removed or moved while the run went on, and " +
           "nothing is kept" + frames;
  int kept = 0;
  for (const Chunk& chunk : table.chunks)
    if (chunk.state == ChunkState::kept && chunks_in_folder(folder, {chunk.frames}) == 1)
      kept += chunk.frames.frames();
  if (kept == 0) return "; nothing was written to " + o.out + frames;
  return "; " + std::to_string(kept) + " of " + std::to_string(job.range.frames()) +
         " frames are kept in " + folder.path.string() + frames +
         ": the same command goes on from them";
}

// The files a render reads and writes, checked, and the music read; false with the Stop.
bool find_files(const RenderOptions& o, RenderJob* job, Stop* stop) {
  if (!check_output(o.out, &job->out, stop)) return false;
  job->kiln = o.kiln.empty() ? default_kiln() : fs::absolute(o.kiln);
  std::error_code error;
  if (!fs::is_regular_file(job->kiln, error) || access(job->kiln.c_str(), X_OK) != 0) {
    // Without --kiln, both places looked in are named.
    fs::path installed = (own_folder() / KILN_INSTALLED_SHOW).lexically_normal();
    std::string where = job->kiln.string();
    if (o.kiln.empty() && installed != job->kiln) where = installed.string() + " or " + where;
    return *stop = {"no kiln program at " + where}, false;
  }
  job->data =
      fs::absolute(o.data.empty() ? data_beside(job->kiln.parent_path()) : fs::path(o.data));
  if (!o.keep.empty()) {
    job->keep = fs::absolute(o.keep);
    // The kept folder goes once the video is whole, and with it whatever is inside it. (A
    // name that cannot be followed is said where the folder is made.)
    std::error_code unfollowed;
    fs::path kept = fs::weakly_canonical(kept_folder_of(job->out), unfollowed);
    fs::path keep = fs::weakly_canonical(job->keep, unfollowed);
    auto inside = std::mismatch(kept.begin(), kept.end(), keep.begin(), keep.end());
    if (!unfollowed && inside.first == kept.end())
      return *stop = {"--keep-frames " + o.keep + " is inside " + kept_folder_of(job->out).string() +
                      ", which the render removes once the video is whole: name a folder outside it"},
             false;
  }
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
bool take_kept_folder(const RenderOptions& o, RenderJob* job, int signals, HeldFolder* held,
                      bool* going_on, Stop* stop) {
  std::string why;
  int signal = 0;
  HoldWaits waits;
  waits.say = say_line;
  if (!hold_kept_folder(job->out, &held->folder, &why, stop_asked(signals, &signal), waits))
    return *stop = {signal ? "stopped" : why, signal ? 128 + signal : 1}, false;
  const KeptFolder& folder = held->folder;
  std::vector<std::string> kept_manifest;
  bool kept_one = read_manifest(folder, &kept_manifest);
  *going_on = !o.restart && kept_one;
  if (*going_on) {
    std::vector<std::string> wanted = job->manifest;
    std::string renderer = manifest_renderer(kept_manifest);
    if (!renderer.empty()) wanted = with_renderer(wanted, renderer);
    std::string difference = manifest_difference(kept_manifest, wanted);
    if (!difference.empty())
      return *stop = {folder.path.string() + " holds chunks drawn with " + difference +
                      ": run with --restart to start over (it removes what is kept there)"},
             false;
    job->manifest = wanted;
  } else {
    int chunks = 0;
    std::string left = clear_kept_folder(folder, &chunks);
    if (!left.empty()) return *stop = {left}, false;
    if (o.restart && kept_one)
      say_line("--restart: removed " + counted(static_cast<std::size_t>(chunks), "chunk") +
               " kept in " + folder.path.string());
  }
  // Until a chunk is done, nothing is kept and the folder goes on the way out.
  held->remove = !*going_on;
  std::error_code error;
  if (!job->keep.empty()) {
    fs::create_directories(job->keep, error);
    if (!fs::is_directory(job->keep, error))
      return *stop = {"cannot make " + o.keep + (error ? ": " + error.message() : "")}, false;
    // Frames of another capture would mix with this one's under the same names.
    if (!*going_on)
      for (const auto& entry : fs::directory_iterator(job->keep))
        if (entry.path().filename().string().rfind("zqw", 0) == 0 &&
            entry.path().extension() == ".bmp")
          return *stop = {o.keep +
                          " already holds frames (zqw*.bmp); empty it or name another folder"},
                 false;
  }
  if (!*going_on && !write_manifest(folder, job->manifest, &why)) return *stop = {why}, false;
  if (!link_data(folder, job->data, &why)) return *stop = {why}, false;
  return true;
}

// The pool that draws the table's free chunks into the kept folder.
PoolSettings pool_for(const RenderOptions& o, const RenderJob& job, const KeptFolder& folder,
                      int each) {
  PoolSettings pool;
  for (const FrameRange& chunk : job.chunks) pool.chunk_files.push_back(chunk_file_name(chunk));
  pool.kiln = job.kiln.string();
  pool.folder = folder.folder;
  pool.inherited = {std::min(folder.folder, folder.lock), std::max(folder.folder, folder.lock)};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; entry++) environment.push_back(*entry);
  // A kiln with one processor to itself draws on its own thread alone (LP_NUM_THREADS=0):
  // llvmpipe passing work between threads on a shared processor costs more than it gains.
  pool.environment = kiln_environment(environment, o, each >= 2 ? each : 0, job.keep.string(),
                                      render_key(job.manifest));
  pool.program = me;
  pool.size = o.size;
  return pool;
}

// The table of the chunks to draw and the kilns to draw them: as many as asked, or as the
// machine takes, no more than there are chunks to draw. *each is then the drawing threads of
// each kiln.
TaskTable table_for(const RenderOptions& o, const RenderJob& job, const std::vector<bool>& kept,
                    int* each) {
  int processors = usable_processors();
  int jobs = o.jobs ? o.jobs
                    : default_kilns(processors, available_memory(o.width, o.height, processors),
                                    o.width, o.height);
  auto free_chunks = std::count(kept.begin(), kept.end(), false);
  int kilns = static_cast<int>(std::max<long>(1, std::min<long>(jobs, free_chunks)));
  // The kilns share the processors.
  *each = drawing_threads(processors, kilns);
  return make_tasks(job.chunks, kept, o.fps, kilns,
                    FIRST_FRAME_SECONDS_A_PIXEL * o.width * o.height / std::max(1, *each));
}

// What a kept chunk of this render must be: sealed with its key and renderer, of its size.
ChunkCheck chunk_check(const RenderOptions& o, const RenderJob& job) {
  ChunkCheck check;
  check.key = seal_key(render_key(job.manifest), manifest_renderer(job.manifest));
  check.width = o.width;
  check.height = o.height;
  check.frames = job.keep;
  return check;
}

// The chunks encoded otherwise than most of them (than the first's, where as many are
// each way), which would not join.
std::vector<int> odd_chunks(const KeptFolder& folder, const std::vector<FrameRange>& chunks) {
  std::vector<std::string> encodings;
  for (const FrameRange& chunk : chunks) {
    VideoOutline outline;
    read_video_outline(in_folder(folder, chunk_file_name(chunk)), &outline);
    encodings.push_back(outline.encoding);
  }
  std::string most;
  long most_count = 0;
  for (const std::string& encoding : encodings) {
    long count = std::count(encodings.begin(), encodings.end(), encoding);
    if (count > most_count) most = encoding, most_count = count;
  }
  std::vector<int> odd;
  for (std::size_t c = 0; c < chunks.size(); c++)
    if (encodings[c] != most) odd.push_back(static_cast<int>(c));
  return odd;
}

// The section, a part of it or all of it drawn by the pool and joined.
bool render(const RenderOptions& o, int signals, Stop* stop) {
  RenderJob job;
  if (!find_files(o, &job, stop) || !cut_section(o, &job, stop)) return false;
  RenderDigests digests;
  if (!make_digests(job.kiln, job.data, &digests, stop)) return false;
  job.manifest = make_manifest(o, job.section, job.grid, job.keep.string(), digests);
  HeldFolder held;
  bool going_on = false;
  if (!take_kept_folder(o, &job, signals, &held, &going_on, stop)) return false;
  const KeptFolder& folder = held.folder;
  say_when_replacing(job.out, o.out);

  int each = 1;
  std::vector<std::string> faults;
  TaskTable table =
      table_for(o, job, kept_chunks(folder, job.chunks, chunk_check(o, job), &faults), &each);
  for (const std::string& fault : faults) say_line(fault);
  const int kept_frames = frames_in(table, ChunkState::kept);
  const int frames = job.range.frames();
  if (kept_frames > 0)
    std::fprintf(stderr, "%s: going on from %d of %d frames kept in %s\n", me.c_str(), kept_frames,
                 frames, folder.path.string().c_str());
  PoolSettings pool = pool_for(o, job, folder, each);
  // The first kiln's renderer is the run's, on the disk before any chunk it draws is taken;
  // a kiln of another renderer than the kept chunks' stops the run.
  pool.check_renderer = [&](const std::string& renderer) -> std::string {
    std::string was = manifest_renderer(job.manifest);
    if (was.empty()) {
      std::string error;
      job.manifest = with_renderer(job.manifest, renderer);
      return write_manifest(folder, job.manifest, &error) ? "" : error;
    }
    if (renderer == was) return "";
    return folder.path.string() + " holds chunks drawn with the GL renderer " + was +
           ", not this run's " + renderer +
           ": run with --restart to start over (it removes what is kept there)";
  };
  MusicEncoding sound;
  if (!o.part_count) sound.start(section_music(job.music, job.section));
  auto kept = [&] { return kept_text(table, folder, o, job); };
  // Nothing kept, nothing to keep: the folder goes, as if this run had never been; but
  // frame files it wrote stay with the manifest they were made under, so that the same
  // command goes on with them.
  auto nothing_kept = [&] {
    return frames_in(table, ChunkState::kept) == 0 &&
           (job.keep.empty() || frame_files_in(job.keep, job.range) == 0);
  };
  for (;;) {
    int signal = 0;
    std::string failed = all_kept(table) ? "" : run_pool(pool, &table, signals, &signal);
    held.remove = nothing_kept();
    if (signal) return *stop = {"stopped" + kept(), 128 + signal}, false;
    if (!failed.empty()) return *stop = {failed + kept()}, false;

    // Each chunk is checked once more before it is joined: what its file holds now is what
    // goes into the video. One that is not what its kiln wrote is drawn again, alone.
    const ChunkCheck check = chunk_check(o, job);
    bool redraw = false;
    for (std::size_t c = 0; c < table.chunks.size(); c++) {
      std::string fault = chunk_fault(folder, table.chunks[c].frames, check);
      if (fault.empty()) continue;
      std::string line = chunk_damaged(&table, static_cast<int>(c), "its kept file: " + fault);
      std::string error;
      if (!remove_chunk(folder, table.chunks[c].frames, &error)) return *stop = {error}, false;
      if (!line.empty()) say_line(line);
      redraw = true;
    }
    // Chunks join only when encoded alike: one encoded otherwise than most is drawn again.
    for (int c : odd_chunks(folder, job.chunks)) {
      std::string line = chunk_damaged(&table, c,
                                       "it was not encoded like the other chunks (another size, "
                                       "or another encoder's settings)");
      std::string error;
      if (!remove_chunk(folder, table.chunks[c].frames, &error)) return *stop = {error}, false;
      if (!line.empty()) say_line(line);
      redraw = true;
    }
    if (!table.failure.empty()) return *stop = {table.failure + kept()}, false;
    if (redraw) continue;

    std::vector<JoinInput> inputs;
    for (std::size_t c = 0; c < job.chunks.size(); c++)
      inputs.push_back({in_folder(folder, pool.chunk_files[c]), job.chunks[c].frames(), "",
                        (folder.path / pool.chunk_files[c]).string()});
    JoinOutput joined;
    if (o.part_count) {
      joined.comment = part_tag(o.part_index, o.part_count, frames,
                                section_text(job.section, o.size, o.aspect));
      joined.with_digest = true;
    }
    EncodedMusic* encoded = o.part_count ? nullptr : sound.wait();
    if (!o.part_count && !encoded) return *stop = {sound.failed + kept()}, false;
    int faulty = -1;
    if (join_section(inputs, o.fps, encoded, joined, job.out, folder, signals, &faulty, stop)) break;
    if (faulty < 0) {
      stop->message += kept();
      return false;
    }
    // A chunk that will not join is drawn again, alone; the music is encoded again.
    std::string line = chunk_damaged(&table, faulty, "it will not join: " + stop->message);
    std::string error;
    if (!remove_chunk(folder, table.chunks[faulty].frames, &error)) return *stop = {error}, false;
    if (!line.empty()) say_line(line);
    if (!table.failure.empty()) return *stop = {table.failure + kept()}, false;
    if (!o.part_count) sound.start(section_music(job.music, job.section));
  }
  held.remove = true;
  std::string made = o.part_count ? "part " + std::to_string(o.part_index) + "/" +
                                        std::to_string(o.part_count)
                                  : "the whole section";
  std::string drawn = kept_frames < frames ? "by " + counted(table.most_kilns, "kiln") : "all kept";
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
  open_standard_files();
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
