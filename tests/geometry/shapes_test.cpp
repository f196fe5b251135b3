// The procedural shapes as the show builds them: their counts, faces that face outward,
// normals that are defined everywhere, the positions and texture coordinates that their
// layouts put at known places, and the cube's tangents.
#include "geometry/shapes.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>

#include "show/loading.h"
#include "show_context.h"
#include "vector_checks.h"

namespace kiln {
namespace {

using namespace testing_support;

class ShapesTest : public ::testing::Test {
 protected:
  void SetUp() override { use_show_context(); }
};

Vec3 from_origin(const Vec3& p) { return p; }
Vec3 from_y_axis(const Vec3& p) { return {p.x, 0, p.z}; }
Vec3 up(const Vec3&) { return {0, 1, 0}; }

struct ShapeCase {
  const char* name;
  std::function<Mesh*()> make;
  int vertices, faces;
  int zero_area_faces;
  Vec3 (*outward)(const Vec3& centroid);  // the direction a face at centroid should face
};

TEST_F(ShapesTest, EveryShapeHasItsCountsOutwardFacesAndDefinedUnitNormals) {
  const ShapeCase cases[] = {
      {"cube", [] { return make_cube_mesh(1.0f, 0x4000000); }, 24, 12, 0, from_origin},
      // The first ring sits on the pole: the second triangle of each of its quads is a point.
      {"sphere", [] { return make_sphere_mesh(24, 24, 0); }, 625, 1152, 24, from_origin},
      {"closed sphere", [] { return make_closed_sphere_mesh(24, 24, 0); }, 600, 1152, 0,
       from_origin},
      {"grid 8 x 8", [] { return make_grid_mesh(8, 8, 10.0f, 10.0f, 0); }, 81, 128, 0, up},
      {"grid 7 x 7", [] { return make_grid_mesh(7, 7, 10.0f, 10.0f, 0); }, 64, 98, 0, up},
      {"tube", [] { return make_tube_mesh(32, 4, 0); }, 165, 256, 0, from_y_axis},
      // Counts that tell the two directions apart.
      {"sphere 12 x 6", [] { return make_sphere_mesh(12, 6, 0); }, 91, 144, 12, from_origin},
      {"closed sphere 12 x 6", [] { return make_closed_sphere_mesh(12, 6, 0); }, 84, 144, 0,
       from_origin},
      {"grid 3 x 5", [] { return make_grid_mesh(3, 5, 2.0f, 7.0f, 0); }, 24, 30, 0, up},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    int steps_before = loading_step_count;
    Mesh* mesh = c.make();
    EXPECT_EQ(loading_step_count, steps_before + 1);
    ASSERT_EQ(mesh->num_vertices, c.vertices);
    ASSERT_EQ(mesh->num_faces, c.faces);
    EXPECT_TRUE(glIsList(mesh->display_list));
    EXPECT_NE(mesh->texcoords, nullptr);

    int zero_area = 0, inward = 0;
    for (int f = 0; f < mesh->num_faces; f++) {
      const FaceRecord& record = mesh->face_records[f];
      if (record.normal == (Vec3{0, 0, 0}))
        zero_area++;
      else if (!(dot(record.normal, c.outward(record.centroid)) > 0))
        inward++;
    }
    EXPECT_EQ(zero_area, c.zero_area_faces);
    EXPECT_EQ(inward, 0);
    for (int i = 0; i < mesh->num_vertices; i++) {
      ASSERT_TRUE(finite(mesh->normals[i])) << "vertex " << i;
      ASSERT_NEAR(length(mesh->normals[i]), 1, 1e-6) << "vertex " << i;
    }
  }
}

TEST_F(ShapesTest, TheCubesFacesAreFlatAndItsTangentsFollowTheTexture) {
  Mesh* cube = make_cube_mesh(1.0f, 0x4000000);
  ASSERT_NE(cube->tangents, nullptr);
  // Per face: its normal, the direction in which u grows, and the handedness, which is +1
  // where the texture is seen mirrored from outside.
  struct FaceCase {
    Vec3 normal, tangent;
    float handedness;
  };
  const FaceCase faces[6] = {
      {{0, 1, 0}, {1, 0, 0}, 1},  {{0, -1, 0}, {1, 0, 0}, -1}, {{0, 0, -1}, {1, 0, 0}, 1},
      {{0, 0, 1}, {1, 0, 0}, -1}, {{1, 0, 0}, {0, 0, 1}, 1},   {{-1, 0, 0}, {0, 0, 1}, -1},
  };
  for (int i = 0; i < 24; i++) {
    const FaceCase& face = faces[i / 4];
    EXPECT_EQ(cube->normals[i], face.normal) << "vertex " << i;
    const float* t = cube->tangents + i * 4;
    EXPECT_NEAR(distance_max({t[0], t[1], t[2]}, face.tangent), 0, 1e-6) << "vertex " << i;
    EXPECT_EQ(t[3], face.handedness) << "vertex " << i;
  }
}

TEST_F(ShapesTest, TheGridLiesAtY0HalfACellOffCentreForEvenCounts) {
  Mesh* grid = make_grid_mesh(8, 8, 10.0f, 10.0f, 0);
  EXPECT_EQ(grid->positions[0], (Vec3{-45, 0, -45}));
  EXPECT_EQ(grid->positions[80], (Vec3{35, 0, 35}));
  EXPECT_EQ(grid->positions[1], (Vec3{-35, 0, -45}));  // columns run along x
  EXPECT_EQ(grid->centre, (Vec3{-5, 0, -5}));
  EXPECT_EQ(grid->texcoords[80 * 3 + 0], 8.0f);
  EXPECT_EQ(grid->texcoords[80 * 3 + 1], 8.0f);
  EXPECT_EQ(grid->texcoords[80 * 3 + 2], 0.0f);
  for (int i = 0; i < 81; i++) EXPECT_EQ(grid->normals[i], (Vec3{0, 1, 0})) << i;

  Mesh* odd = make_grid_mesh(7, 7, 10.0f, 10.0f, 0);
  EXPECT_EQ(odd->positions[0], (Vec3{-35, 0, -35}));
  EXPECT_EQ(odd->centre, (Vec3{0, 0, 0}));

  // 3 cells of 2 along x, 5 of 7 along z: rows of 4 vertices along x, 6 rows along z.
  Mesh* oblong = make_grid_mesh(3, 5, 2.0f, 7.0f, 0);
  EXPECT_EQ(oblong->positions[0], (Vec3{-3, 0, -17.5f}));
  EXPECT_EQ(oblong->positions[1], (Vec3{-1, 0, -17.5f}));
  EXPECT_EQ(oblong->positions[4], (Vec3{-3, 0, -10.5f}));
  EXPECT_EQ(oblong->positions[23], (Vec3{3, 0, 17.5f}));
  EXPECT_EQ(oblong->texcoords[23 * 3 + 0], 3.0f);
  EXPECT_EQ(oblong->texcoords[23 * 3 + 1], 5.0f);
}

TEST_F(ShapesTest, TheTubeRunsFromTheTopRingDownAndClosesOnItsSeam) {
  Mesh* tube = make_tube_mesh(32, 4, 0);
  EXPECT_EQ(tube->positions[0], (Vec3{0, 2, 1}));
  for (int ring = 0; ring <= 4; ring++) EXPECT_EQ(tube->positions[ring * 33].y, 2.0f - ring);
  // The last column is at the engine's 2 pi, a hair short of a full turn.
  const Vec3& last = tube->positions[164];
  EXPECT_LT(last.x, -1e-5f);
  EXPECT_GT(last.x, -3e-5f);
  EXPECT_EQ(last.y, -2.0f);
  EXPECT_NEAR(last.z, 1.0f, 1e-9);
  EXPECT_EQ(tube->texcoords[164 * 3], 1.0f);
}

TEST_F(ShapesTest, TheSpheresPolesAndSeams) {
  Mesh* sphere = make_sphere_mesh(24, 24, 0);
  EXPECT_EQ(sphere->positions[0], (Vec3{0, 1, 0}));
  // The last ring is not quite a point: the engine's pi stops short of the bottom pole.
  EXPECT_EQ(sphere->positions[24 * 25].y, -1.0f);
  EXPECT_GT(length(from_y_axis(sphere->positions[24 * 25 + 6])), 1e-6);
  // Ring 0's triangles of the second kind have two corners on the pole.
  for (int j = 0; j < 24; j++) {
    const int* face = sphere->faces + (2 * j + 1) * 3;
    EXPECT_EQ(sphere->positions[face[0]], (Vec3{0, 1, 0})) << j;
    EXPECT_EQ(sphere->positions[face[2]], (Vec3{0, 1, 0})) << j;
  }
  // Vertex 24, the seam column's pole vertex, belongs to none but such a triangle; it
  // still points up, away from the centre.
  EXPECT_GT(sphere->normals[24].y, 0.999f);
  EXPECT_EQ(sphere->texcoords[24 * 3], 1.0f);

  // 12 slices around and 6 stacks from pole to pole: ring 3 is the equator, and column 3
  // a quarter turn round it, on the x axis.
  Mesh* oblong = make_sphere_mesh(12, 6, 0);
  EXPECT_NEAR(distance_max(oblong->positions[13 * 3 + 3], {1, 0, 0}), 0, 1e-4);
  EXPECT_EQ(oblong->texcoords[(13 * 3 + 3) * 3 + 0], 0.25f);
  EXPECT_EQ(oblong->texcoords[(13 * 3 + 3) * 3 + 1], 0.5f);
  EXPECT_EQ(oblong->positions[13 * 6].y, -1.0f);
  Mesh* closed_oblong = make_closed_sphere_mesh(12, 6, 0);
  EXPECT_NEAR(distance_max(closed_oblong->positions[12 * 3 + 3], {1, 0, 0}), 0, 1e-4);

  Mesh* closed = make_closed_sphere_mesh(24, 24, 0);
  int equal_pairs = 0;
  for (int i = 0; i < 600; i++)
    for (int k = i + 1; k < 600; k++)
      if (closed->positions[i] == closed->positions[k]) equal_pairs++;
  EXPECT_EQ(equal_pairs, 0);
  // The last column of triangles wraps to column 0, where u is 0 again.
  const int* wrapping = closed->faces + 23 * 2 * 3;
  EXPECT_EQ(wrapping[2], 24);
  EXPECT_EQ(closed->texcoords[23 * 3], 23.0f / 24);
}

}  // namespace
}  // namespace kiln
