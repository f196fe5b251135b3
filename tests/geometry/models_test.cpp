// The embedded models: the generated tables hold the counts, first rows, ordering rules
// and geometry that the show relies on, and the built Meshes have the measures, shared
// normals and outward shading that the scene needs, with no undefined value anywhere.
#include "geometry/models.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "show/loading.h"
#include "show_context.h"
#include "vector_checks.h"

namespace kiln {
namespace {

using namespace testing_support;

// The tables are rounded to 1/1024; the first rows the model description lists came from
// other data rounded the same way (give or take a float's width), whose shell directions
// stray up to 0.003 degrees from the even steps, so our rows meet them within one step of
// that grid for the ball and two for the shell.
constexpr double GRID = 1.0 / 1024;
constexpr double FLOAT_WIDTH = 1e-5;

void expect_rows(const Vec3* rows, const std::vector<Vec3>& expected, double tolerance) {
  for (std::size_t i = 0; i < expected.size(); i++)
    EXPECT_LE(distance_max(rows[i], expected[i]), tolerance)
        << "row " << i << ": " << rows[i] << " against " << expected[i];
}

std::tuple<int, int, int> face(const int* faces, int i) {
  return {faces[i * 3], faces[i * 3 + 1], faces[i * 3 + 2]};
}

// Every position lies within extent on each axis, and some reach it on both sides.
void expect_bounds(const ModelData& model, const Vec3& extent) {
  Vec3 low = model.positions[0], high = model.positions[0];
  for (int i = 1; i < model.num_vertices; i++) {
    const Vec3& p = model.positions[i];
    low = {std::fmin(low.x, p.x), std::fmin(low.y, p.y), std::fmin(low.z, p.z)};
    high = {std::fmax(high.x, p.x), std::fmax(high.y, p.y), std::fmax(high.z, p.z)};
  }
  EXPECT_NEAR(distance_max(high, extent), 0, 0.001) << high;
  EXPECT_NEAR(distance_max(low, {-extent.x, -extent.y, -extent.z}), 0, 0.001) << low;
}

int distinct_positions(const ModelData& model) {
  std::set<std::tuple<float, float, float>> places;
  for (int i = 0; i < model.num_vertices; i++)
    places.insert({model.positions[i].x, model.positions[i].y, model.positions[i].z});
  return static_cast<int>(places.size());
}

void expect_counts(const ModelData& model, int vertices, int faces, int copies, int sources) {
  EXPECT_EQ(model.num_vertices, vertices);
  EXPECT_EQ(model.num_faces, faces);
  EXPECT_EQ(model.reserved, 0);
  EXPECT_EQ(model.num_normal_copies, copies);
  EXPECT_EQ(model.num_sources, sources);
}

TEST(ModelTablesTest, TheShellsCountsFirstRowsAndBounds) {
  const ModelData& shell = shell_model_data;
  expect_counts(shell, 1089, 2048, 0, 1089);
  EXPECT_EQ(shell.texcoords, nullptr);
  EXPECT_EQ(shell.normal_faces, nullptr);
  EXPECT_EQ(shell.normal_copies, nullptr);

  expect_rows(shell.positions,
              {{-34.427734375f, -64, 3.391602039f},
               {-33.10546875f, -64, 10.043945313f},
               {-34.1640625f, -55.466796875f, 10.364257813f},
               {-35.528320313f, -55.466796875f, 3.500977039f}},
              2 * GRID + FLOAT_WIDTH);
  EXPECT_EQ(face(shell.faces, 0), std::make_tuple(0, 1, 2));
  EXPECT_EQ(face(shell.faces, 1), std::make_tuple(2, 3, 0));
  EXPECT_EQ(face(shell.faces, 2), std::make_tuple(5, 2, 1));
  EXPECT_EQ(face(shell.faces, 3), std::make_tuple(1, 4, 5));
  EXPECT_EQ(face(shell.faces, 2047), std::make_tuple(1088, 1087, 1054));

  // 1024 places; the other 65 vertices repeat one on the seams.
  EXPECT_EQ(distinct_positions(shell), 1024);
  expect_bounds(shell, {50.954f, 64, 50.954f});
}

TEST(ModelTablesTest, TheShellIsAThickOpenConeOf16LevelsAnd32Directions) {
  const ModelData& shell = shell_model_data;
  std::set<float> levels;
  for (int i = 0; i < shell.num_vertices; i++) {
    const Vec3& p = shell.positions[i];
    levels.insert(p.y);
    // 32 directions, 11.25 degrees apart and half a step off the axes.
    double degrees = std::atan2(p.x, p.z) * 180 / M_PI;
    double step = (degrees + 174.375) / 11.25;
    EXPECT_NEAR(step, std::round(step), 0.001) << "vertex " << i;
    // Radii grow linearly with height between the outer and the inner wall's ends.
    double share = (p.y + 64.0) / 128.0;
    double radius = std::hypot(p.x, p.z);
    double outer = 34.597 + share * (51.201 - 34.597);
    double inner = 27.581 + share * (40.820 - 27.581);
    EXPECT_TRUE(std::fabs(radius - outer) < 0.005 || std::fabs(radius - inner) < 0.005)
        << "vertex " << i << " at radius " << radius;
  }
  ASSERT_EQ(levels.size(), 16u);
  EXPECT_EQ(*levels.begin(), -64.0f);
  EXPECT_EQ(*std::next(levels.begin()), -55.466796875f);

  // Sort the faces by which way they face: walls face away from or towards the axis,
  // rims face up at the top and down at the bottom. Nothing closes the ends.
  int outer_wall = 0, inner_wall = 0, top_rim = 0, bottom_rim = 0;
  for (int f = 0; f < shell.num_faces; f++) {
    const int* corner = shell.faces + f * 3;
    const Vec3 &a = shell.positions[corner[0]], &b = shell.positions[corner[1]],
               &c = shell.positions[corner[2]];
    Vec3 n;
    face_normal(&a, &b, &c, &n);
    Vec3 middle = {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
    double radial = dot(n, {middle.x, 0, middle.z}) / std::hypot(middle.x, middle.z);
    if (n.y > 0.99 && a.y == 64 && b.y == 64 && c.y == 64)
      top_rim++;
    else if (n.y < -0.99 && a.y == -64 && b.y == -64 && c.y == -64)
      bottom_rim++;
    else if (radial > 0.9)
      outer_wall++;
    else if (radial < -0.9)
      inner_wall++;
  }
  EXPECT_EQ(outer_wall, 960);
  EXPECT_EQ(inner_wall, 960);
  EXPECT_EQ(top_rim, 64);
  EXPECT_EQ(bottom_rim, 64);
}

TEST(ModelTablesTest, TheBallsCountsFirstRowsAndBounds) {
  const ModelData& ball = ball_model_data;
  expect_counts(ball, 3968, 1984, 2944, 1024);

  expect_rows(ball.positions,
              {{0, 0, -64},
               {-1.262694955f, 6.350585938f, -63.671875f},
               {0, 6.474608898f, -63.671875f},
               {0, 0, -64}},
              GRID + FLOAT_WIDTH);
  const float v1 = 0.032257099f;
  const float first_uv[4][3] = {{0.03125f, 0, 0}, {0.03125f, v1, 0}, {0, v1, 0}, {0, 0, 0}};
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 3; k++) EXPECT_EQ(ball.texcoords[i * 3 + k], first_uv[i][k]) << i;

  // Quads of four vertices each, split (a, b, c) and (c, d, a).
  for (int q = 0; q < 992; q++) {
    int a = q * 4;
    ASSERT_EQ(face(ball.faces, q * 2), std::make_tuple(a, a + 1, a + 2)) << "quad " << q;
    ASSERT_EQ(face(ball.faces, q * 2 + 1), std::make_tuple(a + 2, a + 3, a)) << "quad " << q;
  }

  expect_bounds(ball, {63.918f, 63.918f, 64});
  for (int i = 0; i < ball.num_vertices; i++)
    ASSERT_NEAR(length(ball.positions[i]), 64, 0.002) << "vertex " << i;

  // A latitude-longitude grid of texture coordinates: 33 values of u, 32 of v.
  std::set<float> us, vs;
  for (int i = 0; i < ball.num_vertices; i++) {
    us.insert(ball.texcoords[i * 3]);
    vs.insert(ball.texcoords[i * 3 + 1]);
    ASSERT_EQ(ball.texcoords[i * 3 + 2], 0.0f);
  }
  EXPECT_EQ(us.size(), 33u);
  EXPECT_EQ(*us.rbegin(), 1.0f);
  EXPECT_EQ(vs.size(), 32u);
  EXPECT_NEAR(*vs.rbegin(), 0.99997, 0.000005);
}

TEST(ModelTablesTest, TheBallsDuplicatesAndSources) {
  const ModelData& ball = ball_model_data;
  const int* copies = ball.normal_copies;
  EXPECT_EQ(std::make_pair(copies[0], copies[1]), std::make_pair(6, 1));
  EXPECT_EQ(std::make_pair(copies[2], copies[3]), std::make_pair(7, 0));
  EXPECT_EQ(std::make_pair(copies[4], copies[5]), std::make_pair(10, 5));
  EXPECT_EQ(std::make_pair(copies[6], copies[7]), std::make_pair(11, 4));
  EXPECT_EQ(std::make_pair(copies[2 * 2943], copies[2 * 2943 + 1]), std::make_pair(3967, 3833));

  // Every duplicate repeats its source's place exactly; no source is a duplicate.
  std::vector<int> source(ball.num_vertices, -1);
  for (int k = 0; k < ball.num_normal_copies; k++) {
    int duplicate = copies[k * 2], from = copies[k * 2 + 1];
    ASSERT_EQ(source[duplicate], -1) << "vertex " << duplicate << " is copied twice";
    source[duplicate] = from;
    EXPECT_EQ(ball.positions[duplicate], ball.positions[from]) << "pair " << k;
  }
  for (int k = 0; k < ball.num_normal_copies; k++)
    EXPECT_EQ(source[copies[k * 2 + 1]], -1) << "source " << copies[k * 2 + 1];

  // The normal faces are the faces with every duplicate replaced by its source.
  int highest = 0;
  for (int i = 0; i < ball.num_faces * 3; i++) {
    int v = ball.faces[i];
    int expected = source[v] < 0 ? v : source[v];
    ASSERT_EQ(ball.normal_faces[i], expected) << "index " << i;
    highest = std::max(highest, ball.normal_faces[i]);
  }
  EXPECT_EQ(highest, 3961);
  EXPECT_EQ(face(ball.normal_faces, 2), std::make_tuple(4, 5, 1));
  EXPECT_EQ(face(ball.normal_faces, 3), std::make_tuple(1, 0, 4));
}

class ModelMeshTest : public ::testing::Test {
 protected:
  void SetUp() override { use_show_context(); }
};

void expect_all_defined(const Mesh* mesh) {
  for (int i = 0; i < mesh->num_vertices; i++) {
    ASSERT_TRUE(finite(mesh->normals[i])) << "vertex " << i;
    ASSERT_NEAR(length(mesh->normals[i]), 1, 1e-6) << "vertex " << i;
  }
  for (int f = 0; f < mesh->num_faces; f++) {
    ASSERT_TRUE(finite(mesh->face_records[f].normal)) << "face " << f;
    ASSERT_TRUE(finite(mesh->face_records[f].centroid)) << "face " << f;
  }
  EXPECT_TRUE(finite(mesh->centre));
  EXPECT_TRUE(std::isfinite(mesh->radius));
}

TEST_F(ModelMeshTest, TheBuiltShellsMeasuresAndNormals) {
  int steps_before = loading_step_count;
  Mesh* shell = build_shell_model(0);
  EXPECT_EQ(loading_step_count, steps_before + 1);
  EXPECT_TRUE(glIsList(shell->display_list));
  EXPECT_EQ(shell->num_vertices, 1089);
  EXPECT_EQ(shell->num_faces, 2048);
  EXPECT_NEAR(shell->radius, 81.96, 0.005);
  EXPECT_NEAR(shell->centre.x, -1.158, 0.002);
  EXPECT_NEAR(shell->centre.y, -1.940, 0.002);
  EXPECT_NEAR(shell->centre.z, 0.115, 0.002);
  EXPECT_EQ(shell->texcoords, nullptr);
  expect_all_defined(shell);
}

TEST_F(ModelMeshTest, TheBuiltBallShadesSmoothlyAndOutward) {
  Mesh* ball = build_ball_model(0);
  EXPECT_TRUE(glIsList(ball->display_list));
  EXPECT_EQ(ball->texcoords, ball_model_data.texcoords);
  expect_all_defined(ball);

  // A duplicate and its source share one normal, bit for bit: no step at any seam.
  for (int k = 0; k < ball->num_normal_copies; k++) {
    int duplicate = ball->normal_copies[k * 2], from = ball->normal_copies[k * 2 + 1];
    ASSERT_EQ(ball->normals[duplicate], ball->normals[from]) << duplicate << " from " << from;
  }
  // Away from the 64 quads that touch a pole, every normal points away from the centre.
  for (int i = 0; i < ball->num_vertices; i++) {
    int band = i / 4 / 32;
    if (band == 0 || band == 30) continue;
    const Vec3& p = ball->positions[i];
    ASSERT_GT(dot(ball->normals[i], p) / length(p), 0.9999) << "vertex " << i;
  }
  // At the poles too they point outward, if less exactly.
  for (int i = 0; i < ball->num_vertices; i++) {
    const Vec3& p = ball->positions[i];
    ASSERT_GT(dot(ball->normals[i], p) / length(p), 0.9) << "vertex " << i;
  }
}

}  // namespace
}  // namespace kiln
