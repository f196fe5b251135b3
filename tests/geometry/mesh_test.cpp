// The mesh builder on the real off-screen GL: measuring, face records, unweighted normals
// with normal faces and copies, zero-area faces, the arrays derived from the normals, the
// flags it ignores, and drawing a built mesh without leaking state.
#include "geometry/mesh.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/shapes.h"
#include "gfx/render_state.h"
#include "show/loading.h"
#include "show_context.h"
#include "vector_checks.h"

namespace kiln {
namespace {

using namespace testing_support;

class MeshTest : public ::testing::Test {
 protected:
  void SetUp() override { use_show_context(); }
};

Mesh* build_plain(const int* faces, const Vec3* positions, int num_vertices, int num_faces,
                  std::uint32_t flags = 0) {
  return build_mesh(faces, positions, nullptr, nullptr, nullptr, nullptr, num_vertices,
                    num_faces, 0, flags);
}

const Vec3 TRIANGLE[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const int TRIANGLE_FACE[] = {0, 1, 2};

TEST_F(MeshTest, ASingleTriangleIsMeasuredRecordedAndCompiledInOneLoadingStep) {
  int steps_before = loading_step_count;
  Mesh* mesh = build_plain(TRIANGLE_FACE, TRIANGLE, 3, 1);
  EXPECT_EQ(loading_step_count, steps_before + 1);

  EXPECT_EQ(mesh->num_vertices, 3);
  EXPECT_EQ(mesh->num_faces, 1);
  EXPECT_EQ(mesh->positions, TRIANGLE);  // kept by reference, not copied
  EXPECT_EQ(mesh->faces, TRIANGLE_FACE);
  for (int i = 0; i < 3; i++) EXPECT_EQ(mesh->normals[i], (Vec3{0, 0, 1})) << i;
  const FaceRecord& record = mesh->face_records[0];
  EXPECT_EQ(record.index[0], 0);
  EXPECT_EQ(record.index[1], 1);
  EXPECT_EQ(record.index[2], 2);
  EXPECT_EQ(record.normal, (Vec3{0, 0, 1}));
  EXPECT_EQ(record.centroid, (Vec3{1.0f / 3, 1.0f / 3, 0}));
  EXPECT_EQ(mesh->centre, (Vec3{1.0f / 3, 1.0f / 3, 0}));
  EXPECT_EQ(mesh->radius, 1.0f);
  EXPECT_EQ(mesh->texcoords, nullptr);
  EXPECT_EQ(mesh->colours, nullptr);
  EXPECT_EQ(mesh->tangents, nullptr);
  EXPECT_TRUE(glIsList(mesh->display_list));
}

TEST_F(MeshTest, RadiusIsMeasuredFromTheOriginNotFromTheCentre) {
  static const Vec3 far_triangle[] = {{10, 0, 0}, {11, 0, 0}, {10, 1, 0}};
  Mesh* mesh = build_plain(TRIANGLE_FACE, far_triangle, 3, 1);
  EXPECT_EQ(mesh->radius, 11.0f);
  EXPECT_FLOAT_EQ(mesh->centre.x, 31.0f / 3);
}

TEST_F(MeshTest, EveryFaceCountsEquallyInTheVertexNormals) {
  // One triangle in the xy plane (facing +z) and one in the xz plane (facing +y), sharing
  // the edge from vertex 0 to vertex 1; the second is much larger, which must not matter.
  static const Vec3 positions[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 5}};
  static const int faces[] = {0, 1, 2, 1, 0, 3};
  Mesh* mesh = build_plain(faces, positions, 4, 2);
  EXPECT_EQ(mesh->face_records[1].normal, (Vec3{0, 1, 0}));
  const float half_root = 0.70710677f;
  EXPECT_NEAR(distance_max(mesh->normals[0], {0, half_root, half_root}), 0, 1e-7);
  EXPECT_NEAR(distance_max(mesh->normals[1], {0, half_root, half_root}), 0, 1e-7);
  EXPECT_EQ(mesh->normals[2], (Vec3{0, 0, 1}));
  EXPECT_EQ(mesh->normals[3], (Vec3{0, 1, 0}));
}

TEST_F(MeshTest, NormalCopiesGiveTheDestinationTheSourcesWholeNormal) {
  // Vertex 5 repeats vertex 1's place; in the drawing faces it belongs to a face of its
  // own (facing +z), in the normal faces vertex 1 stands in for it.
  static const Vec3 positions[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                   {0, 0, 1}, {1, 1, 0}, {1, 0, 0}};
  static const int faces[] = {0, 1, 2, 1, 0, 3, 5, 4, 2};
  static const int normal_faces[] = {0, 1, 2, 1, 0, 3, 1, 4, 2};
  static const int copies[] = {5, 1};

  Mesh* mesh = build_mesh(faces, positions, nullptr, nullptr, normal_faces, copies, 6, 3, 1, 0);
  // Vertex 1 sums two faces facing +z and one facing +y.
  EXPECT_NEAR(distance_max(mesh->normals[1], {0, 0.4472136f, 0.8944272f}), 0, 1e-7);
  EXPECT_EQ(mesh->normals[5], mesh->normals[1]);
  EXPECT_EQ(mesh->face_records[2].index[0], 5);  // the records keep the drawing faces

  // Without normal faces the copies are not applied.
  Mesh* plain = build_mesh(faces, positions, nullptr, nullptr, nullptr, copies, 6, 3, 1, 0);
  EXPECT_EQ(plain->normals[5], (Vec3{0, 0, 1}));
}

TEST_F(MeshTest, ZeroAreaFacesAddNothingAndLeaveNoNormalUndefined) {
  // Face 1 is collinear, face 2 has two corners in one place; vertices 3 and 4 belong to
  // nothing else. The centre is (0.6, 0.2, 0).
  static const Vec3 positions[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {0, 0, 0}};
  static const int faces[] = {0, 1, 2, 0, 3, 1, 4, 1, 0};
  Mesh* mesh = build_plain(faces, positions, 5, 3);

  for (int i = 0; i < 3; i++) EXPECT_EQ(mesh->normals[i], (Vec3{0, 0, 1})) << i;
  EXPECT_EQ(mesh->face_records[1].normal, (Vec3{0, 0, 0}));
  EXPECT_EQ(mesh->face_records[2].normal, (Vec3{0, 0, 0}));
  // The orphans point away from the centre.
  EXPECT_NEAR(dot(mesh->normals[3], {0.98994949f, -0.14142136f, 0}), 1, 1e-6);
  EXPECT_NEAR(dot(mesh->normals[4], {-0.9486833f, -0.31622777f, 0}), 1, 1e-6);

  // A mesh collapsed onto its own centre has no direction to offer at all: up.
  static const Vec3 point[] = {{2, 3, 4}, {2, 3, 4}, {2, 3, 4}};
  Mesh* collapsed = build_plain(TRIANGLE_FACE, point, 3, 1);
  for (int i = 0; i < 3; i++) EXPECT_EQ(collapsed->normals[i], (Vec3{0, 1, 0})) << i;
}

// What the derived arrays hold for each axis-aligned normal of a cube without texture
// coordinates. u divides by the engine's 2 pi, a little below the true one, so the sides
// land a hair off the quarters.
struct DerivedCase {
  Vec3 normal;
  float u, v;
};

TEST_F(MeshTest, TexcoordsAndColoursAreDerivedFromTheNormals) {
  Mesh* cube = make_cube_mesh(1.0f, 0);
  Mesh* mesh = build_mesh(cube->faces, cube->positions, nullptr, nullptr, nullptr, nullptr, 24,
                          12, 0, MESH_DERIVE_TEXCOORDS | MESH_DERIVE_COLOURS);
  ASSERT_NE(mesh->texcoords, nullptr);
  ASSERT_NE(mesh->colours, nullptr);
  EXPECT_EQ(mesh->tangents, nullptr);

  const DerivedCase cases[] = {
      {{0, 1, 0}, 0.5f, 1.0f},        {{0, -1, 0}, 0.5f, 0.0f},
      {{0, 0, 1}, 0.5f, 0.5f},        {{0, 0, -1}, 1.0000016f, 0.5f},
      {{1, 0, 0}, 0.7500008f, 0.5f},  {{-1, 0, 0}, 0.2499992f, 0.5f},
  };
  for (const DerivedCase& c : cases) {
    int found = 0;
    for (int i = 0; i < 24; i++) {
      if (!(mesh->normals[i] == c.normal)) continue;
      found++;
      EXPECT_NEAR(mesh->texcoords[i * 3], c.u, 1e-7) << c.normal;
      EXPECT_EQ(mesh->texcoords[i * 3 + 1], c.v) << c.normal;
      EXPECT_EQ(mesh->texcoords[i * 3 + 2], 0.0f) << c.normal;
      EXPECT_EQ(mesh->colours[i * 3 + 0], 0.5f * c.normal.x + 0.5f) << c.normal;
      EXPECT_EQ(mesh->colours[i * 3 + 1], 0.5f * c.normal.y + 0.5f) << c.normal;
      EXPECT_EQ(mesh->colours[i * 3 + 2], 0.5f * c.normal.z + 0.5f) << c.normal;
    }
    EXPECT_EQ(found, 4) << c.normal;
  }
}

TEST_F(MeshTest, OnlyTheThreeMeshFlagsHaveAnEffect) {
  static const float caller_uv[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  static const float caller_rgb[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::uint32_t other_bits = ~(MESH_DERIVE_COLOURS | MESH_DERIVE_TEXCOORDS |
                                     MESH_DERIVE_TANGENTS);

  Mesh* plain = build_plain(TRIANGLE_FACE, TRIANGLE, 3, 1, other_bits);
  EXPECT_EQ(plain->texcoords, nullptr);
  EXPECT_EQ(plain->colours, nullptr);
  EXPECT_EQ(plain->tangents, nullptr);
  for (int i = 0; i < 3; i++) EXPECT_EQ(plain->normals[i], (Vec3{0, 0, 1}));

  // The caller's arrays win over derived ones.
  Mesh* given = build_mesh(TRIANGLE_FACE, TRIANGLE, caller_uv, caller_rgb, nullptr, nullptr, 3,
                           1, 0, 0xFFFFFFFF);
  EXPECT_EQ(given->texcoords, caller_uv);
  EXPECT_EQ(given->colours, caller_rgb);
  ASSERT_NE(given->tangents, nullptr);

  // Tangents follow texture coordinates; with none at all there are none to make.
  Mesh* bare = build_plain(TRIANGLE_FACE, TRIANGLE, 3, 1, MESH_DERIVE_TANGENTS);
  EXPECT_EQ(bare->tangents, nullptr);
}

TEST_F(MeshTest, FacesWhoseTextureHasNoAreaGiveNoTangents) {
  // A flat triangle's derived texture coordinates are one point for all three corners.
  Mesh* flat = build_plain(TRIANGLE_FACE, TRIANGLE, 3, 1,
                           MESH_DERIVE_TEXCOORDS | MESH_DERIVE_TANGENTS);
  ASSERT_NE(flat->tangents, nullptr);
  for (int i = 0; i < 3 * 4; i++) EXPECT_TRUE(std::isfinite(flat->tangents[i])) << i;

  // Face 0 maps the texture straight on (s along x); face 1 shares two of its corners but
  // its texture coordinates lie on a line. The shared corners keep face 0's tangent.
  static const Vec3 positions[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 1, 0}};
  static const int faces[] = {0, 1, 2, 0, 2, 3};
  static const float uv[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 2, 0};
  Mesh* mesh = build_mesh(faces, positions, uv, nullptr, nullptr, nullptr, 4, 2, 0,
                          MESH_DERIVE_TANGENTS);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ((Vec3{mesh->tangents[i * 4], mesh->tangents[i * 4 + 1], mesh->tangents[i * 4 + 2]}),
              (Vec3{1, 0, 0}))
        << "vertex " << i;
  }
  for (int k = 0; k < 4; k++) EXPECT_TRUE(std::isfinite(mesh->tangents[3 * 4 + k])) << k;
}

TEST_F(MeshTest, DrawingLeavesTheStateAsItFoundIt) {
  Mesh* mesh = build_plain(TRIANGLE_FACE, TRIANGLE, 3, 1);
  reset_render_state(nullptr);
  glMatrixMode(GL_PROJECTION);

  draw_mesh(mesh, DRAW_NO_CULL | DRAW_ADD | DRAW_NO_DEPTH);
  EXPECT_TRUE(gl_enabled(GL_CULL_FACE));
  EXPECT_FALSE(gl_enabled(GL_BLEND));
  EXPECT_TRUE(gl_enabled(GL_DEPTH_TEST));
  // pop_gl_state leaves the model-view matrix current, whatever was current before.
  EXPECT_EQ(gl_integer(GL_MATRIX_MODE), GL_MODELVIEW);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace kiln
