// The scenes: how many streaks a frame draws, how many boxes the field stores, and the
// order in which the scenes fill their random tables.
#include "show/scenes.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "gfx/random_math.h"
#include "gfx/render_state.h"
#include "show_fixture.h"

namespace kiln {
namespace {

using testing_support::draw_beat;
using testing_support::load_show;
using testing_support::use_show_context;

// The primitives that draw generates, counted by GL itself.
template <typename Draw>
GLuint primitives_drawn(Draw draw) {
  auto begin_query = reinterpret_cast<PFNGLBEGINQUERYPROC>(get_gl_proc("glBeginQuery"));
  auto end_query = reinterpret_cast<PFNGLENDQUERYPROC>(get_gl_proc("glEndQuery"));
  auto gen_queries = reinterpret_cast<PFNGLGENQUERIESPROC>(get_gl_proc("glGenQueries"));
  auto get_result =
      reinterpret_cast<PFNGLGETQUERYOBJECTUIVPROC>(get_gl_proc("glGetQueryObjectuiv"));
  EXPECT_TRUE(begin_query && end_query && gen_queries && get_result);
  GLuint query = 0, count = 0;
  gen_queries(1, &query);
  begin_query(GL_PRIMITIVES_GENERATED, query);
  draw();
  end_query(GL_PRIMITIVES_GENERATED);
  get_result(query, GL_QUERY_RESULT, &count);
  return count;
}

TEST(LineStreaksTest, AmountTimes2048LinesAndNoneAtOrBelowZero) {
  use_show_context();
  const struct {
    float amount;
    GLuint lines;
  } cases[] = {{0.5f, 1024}, {1.0f, 2048}, {0.9f, 1844}, {0.0f, 0}, {-0.3f, 0}};
  for (const auto& c : cases) {
    reset_render_state(&clear_black);
    EXPECT_EQ(primitives_drawn([&] { draw_line_streaks(20.25f, c.amount, 2.0f); }), c.lines)
        << "amount " << c.amount;
  }
}

TEST(BoxFieldTest, BoxesFadeInByIndexAndAllStandFromSixteen) {
  use_show_context();
  reset_render_state(&clear_black);
  draw_box_field(0.5f);
  EXPECT_EQ(box_count, 9216);
  // Box 7168 is the last one at full size, box 9215 the last one at all.
  const Vec3 full = box_half_sizes[7168];
  draw_box_field(16.0f);
  EXPECT_EQ(box_count, 16384);
  EXPECT_EQ(box_half_sizes[7168].x, full.x);
  EXPECT_EQ(box_half_sizes[7168].y, full.y);
  // Near the axis the slabs become long thin bars along x (at most 0.06 high and 0.2
  // deep) and the posts along z (at least 1.6 long, at most 0.08 wide); elsewhere the
  // slabs are low and the posts tall.
  // (The generator's floats reach a little above 1, to 1.000466.)
  const float e = 1e-3f;
  for (int j = 0; j < box_count; j++) {
    const Vec3& c = box_centres[j];
    const Vec3& h = box_half_sizes[j];
    bool near_axis = vector_length(c.x, 0, c.z) < 12;
    bool slab = j < 8192;
    if (near_axis && slab) {
      ASSERT_TRUE(h.y <= 0.06f + e && h.z <= 0.2f + e) << j;
    } else if (near_axis) {
      ASSERT_TRUE(h.z >= 1.6f - e && h.x <= 0.08f + e) << j;
    } else if (slab) {
      ASSERT_TRUE(h.y >= 0.1f - e && h.y <= 0.6f + e) << j;
    } else {
      ASSERT_TRUE(h.y >= 2.0f - e && h.y <= 4.0f + e) << j;
    }
  }
}

// The generator, stepped on its own: the state after n more draws.
std::uint32_t advance(std::uint32_t state, long n) {
  for (long i = 0; i < n; i++) state = state * 69069u + 1u;
  return state;
}

float as_float(std::uint32_t state) { return static_cast<float>(state * (1.0 / 4292967296)); }

TEST(ShowRandomTest, TablesFollowTheNoiseTexturesStreaksThenSceneThenBoxes) {
  load_show();
  // The three noise textures drew 82,432 numbers; nothing else in loading draws any.
  std::uint32_t after_loading = advance(0, 82432);
  EXPECT_EQ(random_state, after_loading);

  // The first frame fills the streak table; the first 3D frame the scene table, then the
  // box offsets, then the box sizes.
  draw_beat(0);
  EXPECT_EQ(streak_table[0], as_float(advance(after_loading, 1)));
  draw_beat(100);
  std::uint32_t scene = advance(after_loading, STREAK_TABLE_SIZE);
  std::uint32_t boxes = advance(scene, 2 * SCENE_TABLE_SIZE);
  EXPECT_EQ(box_offsets[0], as_float(advance(boxes, 1)) - as_float(advance(boxes, 2)));
  std::uint32_t sizes = advance(boxes, 2 * BOX_TABLE_SIZE);
  EXPECT_EQ(box_sizes[0], as_float(advance(sizes, 1)));
  EXPECT_EQ(box_sizes[BOX_TABLE_SIZE - 1], as_float(advance(sizes, BOX_TABLE_SIZE)));
}

}  // namespace
}  // namespace kiln
