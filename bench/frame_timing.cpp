// Times the show itself: its start-up, and its real frames at chosen beats, off-screen.
//
// Start-up goes as start_show takes it (the launcher answered for the chosen size, the
// windows, the extensions, the start-up textures, every asset behind the loading screen,
// the shader programs, the pause and the music), with a clock read at every loading step so
// that the time can be put down to its kinds of asset. The two-second pause on the black
// screen is left out of the total.
//
// Then, for each beat, the music is paused there and show_frame draws the same frame over
// and over: a glFinish before every clock read, so a frame's time includes the GL work it
// caused. "CPU" is the main thread's own CPU time in the frame: our code and the GL front
// end it calls (state, display lists, client arrays); llvmpipe rasterises on threads of its
// own, and the rest of the frame is waiting for them. Run it with GALLIUM_NOOP=1 for a GL
// that does no work: the frame time is then what the CPU side costs alone. Finally it times
// capture's frame writer (reading the frame back and writing its BMP file) on a frame of
// the intro and one of the 3D scene.
//
// With a window size as well, the show is drawn at WIDTHxHEIGHT and scaled onto a window of
// that size at every swap, as on a Wayland compositor's full screen; "present" is then the
// scaling pass (with a glFinish), and without it the plain swap.
//
//   kiln_frame_timing [WIDTHxHEIGHT (1280x720)] [frames a beat (20)] [beats (20,80,200)]
//                     [window WIDTHxHEIGHT]
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/music.h"
#include "bench_clock.h"
#include "gfx/extensions.h"
#include "gfx/render_state.h"
#include "headless_show.h"
#include "platform/fsound.h"
#include "shell/capture.h"
#include "shell/entry.h"
#include "shell/gl_window.h"
#include "shell/launcher.h"
#include "show/assets.h"
#include "show/loading.h"
#include "show/timeline.h"

namespace kiln {
namespace {

using bench_support::thread_cpu_ms;
using bench_support::wall_ms;

// When each loading step was drawn, from the clock's start.
std::vector<double> step_times;
double started = 0;

void timed_loading_screen(float progress) {
  draw_loading_screen(progress);
  step_times.push_back(wall_ms() - started);
}

// start_show's steps, with the loading screen's drawer timed; the pause is not slept. The
// launcher picked the window's size; the show is drawn at width x height (4:3 where that
// is 4:3, else 16:9) and scaled onto the window where the two differ.
double start_up(int width, int height) {
  started = wall_ms();
  loading_callback = timed_loading_screen;
  init_platform();
  if (width != screen_width || height != screen_height) {
    screen_width = width;
    screen_height = height;
    screen_aspect = width * 3 == height * 4 ? 4.0f / 3 : 16.0f / 9;
    letterbox_scale = static_cast<float>(screen_aspect / (16.0 / 9.0));
    load_fbo_extensions();  // the screen's entry again, now drawn apart from the window
  }
  load_assets();
  double assets_done = wall_ms() - started;
  reset_render_state(&clear_black);
  swap_buffers();
  loading_done++;
  reset_render_state(&clear_black);
  double before_music = wall_ms();
  start_music("data/korvatmaindemobiisiv3.mp3", 60.0f, 0);
  double music = wall_ms() - before_music;

  // The assets in the order the show makes them; each one's step is drawn once it is made.
  const struct {
    const char* kind;
    int assets;
  } kinds[] = {{"launcher, windows, extensions, 3 textures", 3},
               {"title picture (decode, pad, GLU mipmaps)", 1},
               {"procedural shapes (5 meshes)", 5},
               {"render targets (15)", 15},
               {"embedded models (2 meshes)", 2},
               {"noise textures (3, GLU mipmaps)", 3},
               {"pictures (6: decode, pad, GLU mipmaps)", 6}};
  std::printf("start-up, launch to the music's first sample, the 2 s pause left out: %.0f ms\n",
              assets_done + music);
  int made = 0;
  for (const auto& kind : kinds) {
    double from = made ? step_times[made - 1] : 0;
    made += kind.assets;
    std::printf("  %-44s %7.1f ms\n", kind.kind, step_times[made - 1] - from);
  }
  std::printf("  %-44s %7.1f ms\n", "shader programs (10)", assets_done - step_times.back());
  std::printf("  %-44s %7.1f ms\n", "music (load, open, start)", music);
  return assets_done + music;
}

double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(share * (values.size() - 1) + 0.5)];
}

void time_beat(float beat, int frames) {
  music_seek(beat / 16);
  std::vector<double> wall, cpu, present;
  for (int i = 0; i <= frames; i++) {
    glFinish();
    double w0 = wall_ms(), c0 = thread_cpu_ms();
    show_frame();
    glFinish();
    double w1 = wall_ms(), c1 = thread_cpu_ms();
    swap_buffers();
    glFinish();
    double w2 = wall_ms();
    // The first frame fills the scenes' tables; it is not counted.
    if (i == 0) continue;
    wall.push_back(w1 - w0);
    cpu.push_back(c1 - c0);
    present.push_back(w2 - w1);
  }
  double median = percentile(wall, 0.5), cpu_median = percentile(cpu, 0.5);
  double present_median = percentile(present, 0.5);
  std::printf("beat %5.1f  %7.1f ms/frame (p10 %.1f, p90 %.1f)  %6.1f frames/s  CPU %6.2f ms "
              "(%4.1f%%)  present %5.2f ms (%4.1f%% of the frame)\n",
              beat, median, percentile(wall, 0.1), percentile(wall, 0.9), 1000 / median,
              cpu_median, 100 * cpu_median / median, present_median,
              100 * present_median / median);
}

void time_capture(float beat, int frames) {
  music_seek(beat / 16);
  std::vector<double> frame_ms, write_ms;
  for (int i = 0; i < frames; i++) {
    glFinish();
    double w0 = wall_ms();
    show_frame();
    glFinish();
    double w1 = wall_ms();
    capture_count = 0;
    capture_frame_to_bmp();
    double w2 = wall_ms();
    swap_buffers();
    frame_ms.push_back(w2 - w0);
    write_ms.push_back(w2 - w1);
  }
  double frame = percentile(frame_ms, 0.5), write = percentile(write_ms, 0.5);
  std::printf("capture at beat %5.1f  %7.1f ms/frame, of which reading and writing the BMP "
              "%.1f ms (%.1f%%)\n",
              beat, frame, write, 100 * write / frame);
}

}  // namespace
}  // namespace kiln

int main(int argc, char** argv) {
  using namespace kiln;
  int width = 1280, height = 720;
  if (argc > 1 && std::sscanf(argv[1], "%dx%d", &width, &height) != 2) {
    std::fprintf(stderr, "usage: %s [WIDTHxHEIGHT] [frames a beat] [beats, comma-separated]\n",
                 argv[0]);
    return 2;
  }
  int frames = argc > 2 ? std::atoi(argv[2]) : 20;
  std::vector<float> beats;
  for (const char* at = argc > 3 ? argv[3] : "20,80,200"; *at;) {
    char* end = nullptr;
    beats.push_back(std::strtof(at, &end));
    at = *end == ',' ? end + 1 : end;
    if (end == at && *at) break;
  }

  int window_width = width, window_height = height;
  if (argc > 4 && std::sscanf(argv[4], "%dx%d", &window_width, &window_height) != 2) {
    std::fprintf(stderr, "the window's size is WIDTHxHEIGHT, not %s\n", argv[4]);
    return 2;
  }

  // The launcher answered for the window's size: windowed, 4:3 where the size is 4:3, else
  // 16:9. It lists sizes beyond its own (1920 x 1080) when they are asked for as a video's.
  std::string window_size = std::to_string(window_width) + "x" + std::to_string(window_height);
  setenv("KILN_VIDEO_SIZE", window_size.c_str(), 1);
  bench_support::run_headless_beside_artwork(
      "uncheck:1003;find:1005: " + std::to_string(window_width) + " x " +
      std::to_string(window_height) + ",;select:1006:" +
      (window_width * 3 == window_height * 4 ? "0" : "2") + ";press:1001");

  std::printf("%d x %d, %d frames a beat", width, height, frames);
  if (window_width != width || window_height != height)
    std::printf(", scaled onto a window of %d x %d", window_width, window_height);
  std::printf("\n");
  start_up(width, height);
  FSOUND_SetPaused(music_channel, 1);
  for (float beat : beats) time_beat(beat, frames);

  std::filesystem::path scratch = std::filesystem::temp_directory_path() / "kiln_frame_timing";
  std::filesystem::create_directories(scratch);
  std::filesystem::current_path(scratch);
  time_capture(20, std::max(3, frames / 2));
  time_capture(100, std::max(3, frames / 2));
  std::filesystem::remove_all(scratch);

  shut_down();
  return 0;
}
