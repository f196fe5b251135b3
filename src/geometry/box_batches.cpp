// Box batches.
//
// Only the positions depend on the box: normals, texture coordinates and the shape of the
// index run are the same for every box, so they are copied from one box's template.
#include "geometry/box_batches.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "geometry/mesh.h"
#include "gfx/extensions.h"
#include "image/scratch_files.h"

namespace kiln {

namespace {

// Which bound each corner takes on x, y and z: 0 for c - s, 1 for c + s.
constexpr unsigned char BOX_CORNERS[BOX_VERTICES][3] = {
    {0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},  // bottom
    {0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0},  // top
    {0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0},  // back
    {1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1},  // right
    {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 1},  // front
    {0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {0, 0, 0},  // left
};

constexpr Vec3 FACE_NORMALS[6] = {{0, -1, 0}, {0, 1, 0}, {0, 0, -1},
                                  {1, 0, 0},  {0, 0, 1}, {-1, 0, 0}};
constexpr float CORNER_UV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

struct BoxTemplate {
  Vec3 normals[BOX_VERTICES];
  float texcoords[BOX_VERTICES * 3];
};

constexpr BoxTemplate make_box_template() {
  BoxTemplate box{};
  for (int k = 0; k < BOX_VERTICES; k++) {
    box.normals[k] = FACE_NORMALS[k / 4];
    box.texcoords[k * 3 + 0] = CORNER_UV[k % 4][0];
    box.texcoords[k * 3 + 1] = CORNER_UV[k % 4][1];
    box.texcoords[k * 3 + 2] = 0;
  }
  return box;
}
constexpr BoxTemplate BOX_TEMPLATE = make_box_template();

}  // namespace

void fill_box_arrays(const Vec3* centres, const Vec3* half_sizes, int n, Vec3* positions,
                     float* texcoords, Vec3* normals, std::uint32_t* indices) {
  for (int j = 0; j < n; j++) {
    const Vec3& c = centres[j];
    const Vec3& s = half_sizes[j];
    const float x[2] = {c.x - s.x, c.x + s.x};
    const float y[2] = {c.y - s.y, c.y + s.y};
    const float z[2] = {c.z - s.z, c.z + s.z};
    Vec3* position = positions + j * BOX_VERTICES;
    // Unrolled, each corner's choice of bounds is known when compiling.
#pragma GCC unroll 24
    for (int k = 0; k < BOX_VERTICES; k++)
      position[k] = {x[BOX_CORNERS[k][0]], y[BOX_CORNERS[k][1]], z[BOX_CORNERS[k][2]]};
    std::memcpy(normals + j * BOX_VERTICES, BOX_TEMPLATE.normals, sizeof BOX_TEMPLATE.normals);
    std::memcpy(texcoords + j * BOX_VERTICES * 3, BOX_TEMPLATE.texcoords,
                sizeof BOX_TEMPLATE.texcoords);
    std::uint32_t first = static_cast<std::uint32_t>(j * BOX_VERTICES);
    for (int k = 0; k < BOX_VERTICES; k++) indices[j * BOX_VERTICES + k] = first + k;
  }
}

void draw_box_arrays(const Vec3* positions, const float* texcoords, const Vec3* normals,
                     const std::uint32_t* indices, int n) {
  push_array_state();
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, positions);
  glEnableClientState(GL_NORMAL_ARRAY);
  glNormalPointer(GL_FLOAT, 0, normals);
  glClientActiveTextureARB(GL_TEXTURE0_ARB);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(3, GL_FLOAT, 0, texcoords);
  glDrawElements(GL_QUADS, n * BOX_VERTICES, GL_UNSIGNED_INT, indices);
  pop_array_state();
}

void draw_box_batch(const Vec3* centres, const Vec3* half_sizes, int n) {
  void* mark = tempmalloc(0);
  auto boxes = static_cast<std::uint32_t>(n);
  auto* positions = static_cast<Vec3*>(tempmalloc(boxes * BOX_ARRAY_BYTES));
  auto* texcoords = static_cast<float*>(tempmalloc(boxes * BOX_ARRAY_BYTES));
  auto* normals = static_cast<Vec3*>(tempmalloc(boxes * BOX_ARRAY_BYTES));
  auto* indices = static_cast<std::uint32_t*>(tempmalloc(boxes * BOX_INDEX_BYTES));
  // Out of scratch under the developer override (the fatal error returned): no batch.
  if (positions && texcoords && normals && indices) {
    fill_box_arrays(centres, half_sizes, n, positions, texcoords, normals, indices);
    draw_box_arrays(positions, texcoords, normals, indices, n);
  }
  tmpfree(mark);
}

void draw_boxes(const Vec3* centres, const Vec3* half_sizes, int count) {
  for (int first = 0; first < count; first += BOX_BATCH_SIZE) {
    int n = count - first < BOX_BATCH_SIZE ? count - first : BOX_BATCH_SIZE;
    draw_box_batch(centres + first, half_sizes + first, n);
  }
}

}  // namespace kiln
