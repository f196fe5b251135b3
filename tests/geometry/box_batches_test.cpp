// Box batches: the arrays one batch fills (corners, faces, normals, texture coordinates,
// indices), the scratch memory given back after each batch, the split into batches of 128
// as the GL sees it, and no GL call at all for no boxes.
#include "geometry/box_batches.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "gfx/render_state.h"
#include "gl_programs.h"
#include "image/scratch_files.h"
#include "image/textures.h"
#include "render/render_targets.h"
#include "show_context.h"
#include "vector_checks.h"

namespace kiln {
namespace {

using namespace testing_support;

// One box's filled arrays.
struct FilledBox {
  std::vector<Vec3> positions = std::vector<Vec3>(BOX_VERTICES);
  std::vector<float> texcoords = std::vector<float>(BOX_VERTICES * 3);
  std::vector<Vec3> normals = std::vector<Vec3>(BOX_VERTICES);
  std::vector<std::uint32_t> indices = std::vector<std::uint32_t>(BOX_VERTICES);
};

std::vector<FilledBox> fill(const std::vector<Vec3>& centres, const std::vector<Vec3>& sizes) {
  int n = static_cast<int>(centres.size());
  std::vector<Vec3> positions(n * BOX_VERTICES), normals(n * BOX_VERTICES);
  std::vector<float> texcoords(n * BOX_VERTICES * 3);
  std::vector<std::uint32_t> indices(n * BOX_VERTICES);
  fill_box_arrays(centres.data(), sizes.data(), n, positions.data(), texcoords.data(),
                  normals.data(), indices.data());
  std::vector<FilledBox> boxes(n);
  for (int j = 0; j < n; j++) {
    for (int k = 0; k < BOX_VERTICES; k++) {
      int v = j * BOX_VERTICES + k;
      boxes[j].positions[k] = positions[v];
      boxes[j].normals[k] = normals[v];
      boxes[j].indices[k] = indices[v];
      for (int c = 0; c < 3; c++) boxes[j].texcoords[k * 3 + c] = texcoords[v * 3 + c];
    }
  }
  return boxes;
}

TEST(BoxArraysTest, FirstAndLastVertexOfABox) {
  std::vector<FilledBox> boxes = fill({{0, 0, 0}}, {{1, 2, 3}});
  EXPECT_EQ(boxes[0].positions[0], (Vec3{-1, -2, -3}));
  EXPECT_EQ(boxes[0].normals[0], (Vec3{0, -1, 0}));
  EXPECT_EQ(boxes[0].positions[23], (Vec3{-1, -2, -3}));
  EXPECT_EQ(boxes[0].normals[23], (Vec3{-1, 0, 0}));
}

TEST(BoxArraysTest, EachFaceIsFourCornersOfItsSideCounterClockwiseFromOutside) {
  const Vec3 normals[6] = {{0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}};
  const float corner_uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::vector<Vec3> centres = {{0.5f, -1, 2}, {10, 20, 30}, {3, 3, 3}};
  // The second box has no height: its four sides have no area, but are still written.
  std::vector<Vec3> sizes = {{1, 2, 3}, {0.25f, 0, 2}, {0.1f, 0.2f, 0.3f}};
  std::vector<FilledBox> boxes = fill(centres, sizes);

  for (int j = 0; j < 3; j++) {
    const Vec3 &c = centres[j], &s = sizes[j];
    for (int f = 0; f < 6; f++) {
      SCOPED_TRACE(testing::Message() << "box " << j << ", face " << f);
      const Vec3& n = normals[f];
      std::set<std::tuple<float, float, float>> corners;
      for (int k = 0; k < 4; k++) {
        int v = f * 4 + k;
        const Vec3& p = boxes[j].positions[v];
        EXPECT_EQ(boxes[j].normals[v], n);
        EXPECT_EQ(boxes[j].indices[v], static_cast<std::uint32_t>(j * 24 + v));
        EXPECT_EQ(boxes[j].texcoords[v * 3 + 0], corner_uv[k][0]);
        EXPECT_EQ(boxes[j].texcoords[v * 3 + 1], corner_uv[k][1]);
        EXPECT_EQ(boxes[j].texcoords[v * 3 + 2], 0.0f);
        // A corner of the box, on the side the normal names.
        EXPECT_TRUE(p.x == c.x - s.x || p.x == c.x + s.x) << p;
        EXPECT_TRUE(p.y == c.y - s.y || p.y == c.y + s.y) << p;
        EXPECT_TRUE(p.z == c.z - s.z || p.z == c.z + s.z) << p;
        EXPECT_NEAR(dot(minus(p, c), n), dot(s, {n.x * n.x, n.y * n.y, n.z * n.z}), 1e-6) << p;
        corners.insert({p.x, p.y, p.z});
      }
      const Vec3* quad = &boxes[j].positions[f * 4];
      if (j != 1 || n.y != 0) {
        EXPECT_EQ(corners.size(), 4u);
        for (int k = 0; k < 2; k++) {
          Vec3 turn;
          face_normal(&quad[k], &quad[k + 1], &quad[(k + 2) % 4], &turn);
          EXPECT_NEAR(distance_max(turn, n), 0, 1e-6) << "corners " << k << " to " << k + 2;
        }
      }
    }
  }
}

class BoxBatchesTest : public ::testing::Test {
 protected:
  void SetUp() override { use_show_context(); }
};

// A row-major grid of boxes, one per cell of a columns x rows field of unit cells.
void lay_out_grid(int columns, int count, std::vector<Vec3>* centres, std::vector<Vec3>* sizes) {
  for (int j = 0; j < count; j++) {
    centres->push_back({j % columns + 0.5f, j / columns + 0.5f, 0});
    sizes->push_back({0.375f, 0.375f, 0.375f});
  }
}

TEST_F(BoxBatchesTest, EveryBatchGivesItsScratchMemoryBack) {
  std::vector<Vec3> centres, sizes;
  lay_out_grid(20, 300, &centres, &sizes);
  tempmalloc(0);  // the top on a 16-byte boundary, as a batch's own mark leaves it
  unsigned char* top = scratch_top;
  draw_box_batch(centres.data(), sizes.data(), 128);
  EXPECT_EQ(scratch_top, top);
  draw_boxes(centres.data(), sizes.data(), 300);
  EXPECT_EQ(scratch_top, top);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(BoxBatchesTest, NoBoxesMakeNoGLCall) {
  unsigned char* top = scratch_top;
  // Between glBegin and glEnd nearly every GL call is an error, so any call would show.
  glBegin(GL_POINTS);
  draw_boxes(nullptr, nullptr, 0);
  glEnd();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(scratch_top, top);

  const Vec3 centre = {0, 0, 0}, size = {1, 1, 1};
  glBegin(GL_POINTS);
  draw_boxes(&centre, &size, 1);
  glEnd();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

// Every batch numbers its vertices from 0, so the vertex number a shader sees, divided by
// 24, is a box's place within its own batch: drawn in red, it shows where each of the
// draw calls began.
const char* const PLACE_IN_BATCH_VERTEX = R"(#version 130
flat out float place;
void main() {
  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
  place = float(gl_VertexID / 24);
}
)";
const char* const PLACE_IN_BATCH_FRAGMENT = R"(#version 130
flat in float place;
void main() { gl_FragColor = vec4(place / 255.0, 1.0, 0.0, 1.0); }
)";

TEST_F(BoxBatchesTest, ThreeHundredBoxesAreDrawnInBatchesOf128And128And44) {
  // 300 boxes in a 20 x 15 field, four pixels a cell.
  constexpr int COLUMNS = 20, ROWS = 15, CELL = 4;
  std::vector<Vec3> centres, sizes;
  lay_out_grid(COLUMNS, COLUMNS * ROWS, &centres, &sizes);

  RenderTarget* target = create_render_target(COLUMNS * CELL, ROWS * CELL, TEX_NO_MIPMAP);
  push_render_target(target);
  reset_render_state(&clear_black);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, COLUMNS, 0, ROWS, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  GLhandleARB program = compile_program(PLACE_IN_BATCH_VERTEX, PLACE_IN_BATCH_FRAGMENT);
  glUseProgramObjectARB(program);
  draw_boxes(centres.data(), sizes.data(), COLUMNS * ROWS);
  glUseProgramObjectARB(0);

  std::vector<int> place(COLUMNS * ROWS);
  for (int j = 0; j < COLUMNS * ROWS; j++) {
    Pixel p = read_pixel((j % COLUMNS) * CELL + CELL / 2, (j / COLUMNS) * CELL + CELL / 2);
    ASSERT_EQ(p.g, 255) << "box " << j << " was not drawn";
    place[j] = p.r;
  }
  pop_render_target();
  glDeleteObjectARB(program);

  std::vector<int> batch_starts;
  for (int j = 0; j < COLUMNS * ROWS; j++) {
    if (place[j] == 0) batch_starts.push_back(j);
    if (j > 0 && place[j] != 0) {
      EXPECT_EQ(place[j], place[j - 1] + 1) << "box " << j;
    }
  }
  EXPECT_EQ(batch_starts, (std::vector<int>{0, 128, 256}));
  EXPECT_EQ(place.back(), 43);
}

}  // namespace
}  // namespace kiln
