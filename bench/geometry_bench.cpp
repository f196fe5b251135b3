// Geometry on the off-screen GL: the box field's cost per frame (16384 boxes in 128
// batches of 128), split into filling the batches' arrays in scratch memory and the GL
// side (the 128 draw calls and the driver's work, finished with glFinish), the whole of
// draw_boxes beside them, and building the ball model's mesh. Run headless
// (SDL_VIDEODRIVER=offscreen).
#include <GL/gl.h>
#include <GL/glu.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "bench_context.h"
#include "geometry/box_batches.h"
#include "geometry/models.h"
#include "gfx/random_math.h"
#include "gfx/render_state.h"
#include "image/scratch_files.h"
#include "image/textures.h"
#include "render/render_targets.h"
#include "show/loading.h"

namespace kiln {
namespace {

using bench_support::use_bench_context;

constexpr int FIELD_BOXES = 16384;
constexpr int FIELD_BATCHES = FIELD_BOXES / BOX_BATCH_SIZE;

// A field like the show's at full size: slabs and posts over 180 x 180 units, the slabs
// long bars along x near the axis and the posts along z.
struct BoxField {
  std::vector<Vec3> centres, half_sizes;
};

BoxField make_field() {
  BoxField field;
  for (int j = 0; j < FIELD_BOXES; j++) {
    float ax = random_float() - random_float(), az = random_float() - random_float();
    float b0 = random_float(), b1 = random_float(), b2 = random_float();
    Vec3 centre = {90 * ax, 0, 90 * az};
    Vec3 half = j < FIELD_BOXES / 2 ? Vec3{2 * b0, 0.5f * b1 + 0.1f, 2 * b2}
                                    : Vec3{0.4f * (1 + b0), 2 * (1 + b1), 0.4f * (1 + b2)};
    if (vector_length(centre.x, 0, centre.z) < 12) {
      half = j < FIELD_BOXES / 2 ? Vec3{half.x * 4, half.y * 0.1f, half.z * 0.1f}
                                 : Vec3{half.x * 0.1f, half.y * 0.1f, half.z * 4};
    }
    field.centres.push_back(centre);
    field.half_sizes.push_back(half);
  }
  return field;
}

const BoxField& field() {
  static const BoxField the_field = make_field();
  return the_field;
}

// One batch's four arrays in scratch memory.
struct BatchArrays {
  Vec3* positions;
  float* texcoords;
  Vec3* normals;
  std::uint32_t* indices;
};

BatchArrays allocate_batch(int n) {
  auto boxes = static_cast<std::uint32_t>(n);
  return {static_cast<Vec3*>(tempmalloc(boxes * BOX_ARRAY_BYTES)),
          static_cast<float*>(tempmalloc(boxes * BOX_ARRAY_BYTES)),
          static_cast<Vec3*>(tempmalloc(boxes * BOX_ARRAY_BYTES)),
          static_cast<std::uint32_t*>(tempmalloc(boxes * BOX_INDEX_BYTES))};
}

// Into a 1024 x 576 target (the 16:9 picture of a 1024 x 768 screen), lit, looking at the
// field from the scene's first camera position, with the field's scale of 0.1.
RenderTarget* begin_field_view() {
  static RenderTarget* target = create_render_target(1024, 576, TEX_NO_MIPMAP);
  push_render_target(target);
  reset_render_state(&clear_black);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(40, 1024.0 / 576.0, 0.1, 1000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  double a = 4 * ENGINE_PI * 0.17 + 4.712373980384689 + 1.0;
  gluLookAt(std::sin(a) * 1.9, 0.69, std::cos(a) * 1.9, 0, 0.25, 0, 0, 1, 0);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glScalef(0.1f, 0.1f, 0.1f);
  return target;
}

void BM_box_field_fill(benchmark::State& state) {
  const BoxField& boxes = field();
  for (auto _ : state) {
    for (int b = 0; b < FIELD_BATCHES; b++) {
      void* mark = tempmalloc(0);
      BatchArrays arrays = allocate_batch(BOX_BATCH_SIZE);
      int first = b * BOX_BATCH_SIZE;
      fill_box_arrays(&boxes.centres[first], &boxes.half_sizes[first], BOX_BATCH_SIZE,
                      arrays.positions, arrays.texcoords, arrays.normals, arrays.indices);
      benchmark::DoNotOptimize(arrays.positions);
      benchmark::ClobberMemory();
      tmpfree(mark);
    }
  }
  state.SetLabel("one frame: 16384 boxes");
}
BENCHMARK(BM_box_field_fill)->Unit(benchmark::kMillisecond);

void BM_box_field_gl_calls(benchmark::State& state) {
  if (!use_bench_context()) return state.SkipWithError("no GL context");
  const BoxField& boxes = field();
  // Every batch filled once beforehand, so that only the GL side is timed.
  void* mark = tempmalloc(0);
  std::vector<BatchArrays> batches;
  for (int b = 0; b < FIELD_BATCHES; b++) {
    batches.push_back(allocate_batch(BOX_BATCH_SIZE));
    int first = b * BOX_BATCH_SIZE;
    fill_box_arrays(&boxes.centres[first], &boxes.half_sizes[first], BOX_BATCH_SIZE,
                    batches[b].positions, batches[b].texcoords, batches[b].normals,
                    batches[b].indices);
  }
  begin_field_view();
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (const BatchArrays& batch : batches)
      draw_box_arrays(batch.positions, batch.texcoords, batch.normals, batch.indices,
                      BOX_BATCH_SIZE);
    glFinish();
  }
  pop_render_target();
  tmpfree(mark);
  state.SetLabel("one frame: 128 draw calls, finished");
}
BENCHMARK(BM_box_field_gl_calls)->Unit(benchmark::kMillisecond);

void BM_draw_boxes_field(benchmark::State& state) {
  if (!use_bench_context()) return state.SkipWithError("no GL context");
  const BoxField& boxes = field();
  begin_field_view();
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_boxes(boxes.centres.data(), boxes.half_sizes.data(), FIELD_BOXES);
    glFinish();
  }
  pop_render_target();
  state.SetLabel("one frame: fill and draw, finished");
}
BENCHMARK(BM_draw_boxes_field)->Unit(benchmark::kMillisecond);

void BM_build_ball_model(benchmark::State& state) {
  if (!use_bench_context()) return state.SkipWithError("no GL context");
  // Loading steps would present a frame each; only the build is timed.
  int done = loading_done;
  loading_done = 1;
  for (auto _ : state) {
    Mesh* ball = build_ball_model(0);
    glFinish();
    // Built meshes live for good in the show; here each run gives its own back.
    glDeleteLists(ball->display_list, 1);
    std::free(ball->normals);
    std::free(ball->face_records);
    std::free(ball);
  }
  loading_done = done;
}
BENCHMARK(BM_build_ball_model)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kiln
