// The two embedded models, compiled into the program as constant tables: the shell, a
// thick-walled, open-ended truncated cone 128 units high, and the ball, a sphere of radius
// 64 with texture coordinates, whose normals are smoothed across its quads and its texture
// seam by a table of (duplicate, source) vertex pairs.
//
// The tables are made at build time by tools/make_models.cpp from the models' geometry and
// live as long as the program, so the Meshes may keep pointers to them. Each builder takes
// one loading step through build_mesh.
#pragma once

#include <cstdint>

#include "geometry/mesh.h"

namespace kiln {

// One model's five counts, then its arrays (32-bit ints and floats, tightly packed); null
// where the model has none of that kind.
struct ModelData {
  int num_vertices;       // entries in positions (and texcoords)
  int num_faces;          // triangles in faces (and normal_faces)
  int reserved;           // always 0
  int num_normal_copies;  // pairs in normal_copies
  int num_sources;        // vertices the normal faces refer to; for information only
  const Vec3* positions;
  const float* texcoords;    // u, v, 0 per vertex
  const int* faces;          // three indices per counter-clockwise triangle
  const int* normal_faces;   // faces with every duplicate vertex replaced by its source
  const int* normal_copies;  // (duplicate, source) pairs
};

// 1089 vertices (1024 places and 65 seam vertices with normals of their own), 2048 faces.
extern const ModelData shell_model_data;
// 3968 vertices (1024 sources), 1984 faces, 2944 normal copies.
extern const ModelData ball_model_data;

// The shell as a Mesh: faces and positions only, normals accumulated on the drawing faces.
Mesh* build_shell_model(std::uint32_t flags);
// The ball as a Mesh, with its texture coordinates, normal faces and normal copies.
Mesh* build_ball_model(std::uint32_t flags);

}  // namespace kiln
