// Procedural shapes.
#include "geometry/shapes.h"

#include <cmath>
#include <cstdlib>

namespace kiln {

namespace {

// The arrays of one shape, allocated for good: the Mesh keeps pointers to them.
struct ShapeArrays {
  Vec3* positions;
  float* texcoords;  // u, v, 0 per vertex
  int* faces;        // three indices per triangle
};

// The counts are widened to std::size_t before they are multiplied, so the byte sizes are not
// worked out in int. The memory comes back uninitialised, so a maker has to write each vertex and
// each triangle it asked for before it calls build_shape.
ShapeArrays allocate_shape(int num_vertices, int num_triangles) {
  auto vertices = static_cast<std::size_t>(num_vertices);
  return {static_cast<Vec3*>(std::malloc(sizeof(Vec3) * vertices)),
          static_cast<float*>(std::malloc(sizeof(float) * 3 * vertices)),
          static_cast<int*>(std::malloc(sizeof(int) * 3 * static_cast<std::size_t>(num_triangles)))};
}

// Takes doubles so that a maker's arithmetic is rounded to float once, here. The texture array is
// flat with three floats per vertex: vertex 5 fills entries 15, 16 and 17.
void set_vertex(ShapeArrays* shape, int index, double x, double y, double z, double u, double v) {
  shape->positions[index] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  shape->texcoords[index * 3 + 0] = static_cast<float>(u);
  shape->texcoords[index * 3 + 1] = static_cast<float>(v);
  shape->texcoords[index * 3 + 2] = 0;
}

// The order of a, b and c is the winding, so swapping two of them turns the triangle to face the
// other way.
void set_triangle(ShapeArrays* shape, int index, int a, int b, int c) {
  shape->faces[index * 3 + 0] = a;
  shape->faces[index * 3 + 1] = b;
  shape->faces[index * 3 + 2] = c;
}

// Passes no normal faces and no normal copies, unlike the embedded models, so vertices that share
// a place but not an index are not paired up for the builder.
Mesh* build_shape(const ShapeArrays& shape, int num_vertices, int num_triangles,
                  std::uint32_t flags) {
  return build_mesh(shape.faces, shape.positions, shape.texcoords, nullptr, nullptr, nullptr,
                    num_vertices, num_triangles, 0, flags);
}

// multiple × pi' / divisions, worked out in extended precision and rounded to float before
// it meets sin and cos.
float engine_angle(long double multiple, int divisions) {
  // A full turn is a multiple of 2: column 2 of 8 passes 4, and 4 × pi / 8 is a quarter turn.
  return static_cast<float>(multiple * ENGINE_PI / divisions);
}

// One sphere vertex at longitude theta from +z towards +x and polar angle phi from +y.
void set_sphere_vertex(ShapeArrays* shape, int index, float theta, float phi, double u,
                       double v) {
  // Widening picks the double versions of sin and cos, but the angles keep the rounding
  // engine_angle gave them.
  double t = theta, p = phi;
  set_vertex(shape, index, std::sin(t) * std::sin(p), std::cos(p), std::sin(p) * std::cos(t), u,
             v);
}

// The corners of one cube face in index order, as signs of the half size.
struct CubeFace {
  int corners[4][3];
};
// Row f goes with row f of CUBE_TRIANGLES, so the two tables must be reordered together. Corner
// order also picks the texture coordinates, corner 0 getting (0, 0). In the +y row, the edges from
// corner 0 to corners 1 and 2 are (2, 0, 0) and (2, 0, 2), whose cross product (0, -4, 0) points
// inward; hence that row's triangles 0, 2, 1 and 0, 3, 2.
const CubeFace CUBE_FACES[6] = {
    {{{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}}},        // +y
    {{{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},    // -y
    {{{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}}},    // -z
    {{{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},        // +z
    {{{1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1}}},        // +x
    {{{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}},    // -x
};
// The two triangles of each face, as corners 0 to 3 of that face; the faces whose corners
// run clockwise from outside take the other turn.
const int CUBE_TRIANGLES[6][6] = {
    {0, 2, 1, 0, 3, 2}, {0, 1, 2, 0, 2, 3}, {0, 2, 1, 0, 3, 2},
    {0, 1, 2, 0, 2, 3}, {0, 2, 1, 0, 3, 2}, {0, 1, 2, 0, 2, 3},
};
// Texture coordinates of a face's four corners, in corner order.
const float CUBE_FACE_UV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

}  // namespace

// Face f owns vertices 4f to 4f + 3 and triangles 2f and 2f + 1. Faces share no vertices, so a
// normal at a cube corner is not blended with those of the neighbouring faces. The edges are 2a
// long.
Mesh* make_cube_mesh(float a, std::uint32_t flags) {
  ShapeArrays cube = allocate_shape(24, 12);
  for (int f = 0; f < 6; f++) {
    for (int c = 0; c < 4; c++) {
      const int* sign = CUBE_FACES[f].corners[c];
      set_vertex(&cube, f * 4 + c, sign[0] * a, sign[1] * a, sign[2] * a, CUBE_FACE_UV[c][0],
                 CUBE_FACE_UV[c][1]);
    }
    // Each table row holds two triangles of three corners. For face 2 and t = 1 the corners are 0,
    // 3, 2, giving triangle 5 with vertices 8, 11, 10.
    for (int t = 0; t < 2; t++) {
      const int* corner = CUBE_TRIANGLES[f] + t * 3;
      set_triangle(&cube, f * 2 + t, f * 4 + corner[0], f * 4 + corner[1], f * 4 + corner[2]);
    }
  }
  return build_shape(cube, 24, 12, flags);
}

// Both arguments are divisors and must be at least 1. With 8 slices and 4 stacks there are 9 × 5 =
// 45 vertices and 64 triangles.
Mesh* make_sphere_mesh(int slices, int stacks, std::uint32_t flags) {
  int columns = slices + 1;
  int num_vertices = columns * (stacks + 1);
  int num_triangles = 2 * slices * stacks;
  ShapeArrays sphere = allocate_shape(num_vertices, num_triangles);
  for (int i = 0; i <= stacks; i++) {
    // The loop includes k = slices, so the last quads run up to u = 1 instead of back to 0.
    for (int k = 0; k <= slices; k++) {
      set_sphere_vertex(&sphere, columns * i + k, engine_angle(2.0L * k, slices),
                        engine_angle(i, stacks), static_cast<double>(k) / slices,
                        static_cast<double>(i) / stacks);
    }
  }
  // Each quad is split along the diagonal from e to below + 1. With 8 slices, i = 1 and j = 2 give
  // e = 11 and below = 20, so the triangles are 11, 20, 21 and 11, 21, 12.
  int t = 0;
  for (int i = 0; i < stacks; i++) {
    for (int j = 0; j < slices; j++) {
      int e = columns * i + j;
      int below = e + columns;
      set_triangle(&sphere, t++, e, below, below + 1);
      set_triangle(&sphere, t++, e, below + 1, e + 1);
    }
  }
  return build_shape(sphere, num_vertices, num_triangles, flags);
}

Mesh* make_closed_sphere_mesh(int slices, int stacks, std::uint32_t flags) {
  int num_vertices = slices * (stacks + 1);
  int num_triangles = 2 * slices * stacks;
  ShapeArrays sphere = allocate_shape(num_vertices, num_triangles);
  // The offset is added to each ring's index. With 4 stacks it puts ring 0 about 0.00000008
  // radians from the pole, enough for its vertices to differ in x and z.
  for (int i = 0; i <= stacks; i++) {
    for (int j = 0; j < slices; j++) {
      // The small offset keeps the top ring from collapsing into one point.
      set_sphere_vertex(&sphere, slices * i + j, engine_angle(2.0L * j, slices),
                        engine_angle(i + 0.0000001, stacks), static_cast<double>(j) / slices,
                        static_cast<double>(i) / stacks);
    }
  }
  int t = 0;
  for (int i = 0; i < stacks; i++) {
    for (int j = 0; j < slices; j++) {
      // Only the column wraps; the ring's start is added afterwards so the index stays in its own
      // ring. With 8 slices, i = 1 and j = 7 give next = 0 and the triangles 15, 23, 16 and 15,
      // 16, 8.
      int next = (j + 1) % slices;
      int d = slices * i + j;
      int below = slices * (i + 1) + j;
      int below_next = slices * (i + 1) + next;
      set_triangle(&sphere, t++, d, below, below_next);
      set_triangle(&sphere, t++, d, below_next, slices * i + next);
    }
  }
  return build_shape(sphere, num_vertices, num_triangles, flags);
}

Mesh* make_grid_mesh(int nx, int nz, float sx, float sz, std::uint32_t flags) {
  int columns = nx + 1;
  int num_vertices = columns * (nz + 1);
  int num_triangles = 2 * nx * nz;
  ShapeArrays grid = allocate_shape(num_vertices, num_triangles);
  // For nx = 4 the x factors run from -2.5 to 1.5, and for nx = 5 from -2.5 to 2.5, because nx / 2
  // is 2 in both cases.
  for (int i = 0; i <= nz; i++) {
    for (int k = 0; k <= nx; k++) {
      set_vertex(&grid, columns * i + k, sx * (k - (nx / 2 + 0.5)), 0, sz * (i - (nz / 2 + 0.5)),
                 k, i);
    }
  }
  // The next row lies at a larger z, so with sx and sz both positive this order faces +y. A
  // negative value for just one of them would turn the triangles over.
  int t = 0;
  for (int j = 0; j < nz; j++) {
    for (int k = 0; k < nx; k++) {
      int f = columns * j + k;
      int next_row = f + columns;
      set_triangle(&grid, t++, f, next_row, next_row + 1);
      set_triangle(&grid, t++, f, next_row + 1, f + 1);
    }
  }
  return build_shape(grid, num_vertices, num_triangles, flags);
}

Mesh* make_tube_mesh(int segments, int rings, std::uint32_t flags) {
  int columns = segments + 1;
  int num_vertices = columns * (rings + 1);
  int num_triangles = 2 * segments * rings;
  ShapeArrays tube = allocate_shape(num_vertices, num_triangles);
  // Halving in double keeps odd ring counts centred: 3 rings of quads give heights 1.5, 0.5, -0.5
  // and -1.5.
  for (int i = 0; i <= rings; i++) {
    for (int k = 0; k <= segments; k++) {
      double theta = engine_angle(2.0L * k, segments);
      set_vertex(&tube, columns * i + k, std::sin(theta), rings * 0.5 - i, std::cos(theta),
                 static_cast<double>(k) / segments, static_cast<double>(i) / rings);
    }
  }
  int t = 0;
  for (int j = 0; j < rings; j++) {
    for (int k = 0; k < segments; k++) {
      int e = columns * j + k;
      int below = e + columns;
      set_triangle(&tube, t++, e, below, below + 1);
      // The same winding as the other makers' second triangle, e, below + 1, e + 1, only starting
      // from a different corner.
      set_triangle(&tube, t++, e + 1, e, below + 1);
    }
  }
  return build_shape(tube, num_vertices, num_triangles, flags);
}

}  // namespace kiln
