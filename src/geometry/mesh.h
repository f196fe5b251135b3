// The mesh builder: every triangle mesh of the show (the procedural shapes and the two
// embedded models) is measured, given smooth unit vertex normals and, on request, normals-
// derived texture coordinates, colours and tangents, and compiled into one display list.
// Drawing a built mesh is then a single list call between a state push and pop.
//
// The builder keeps pointers to the caller's positions, faces and optional arrays, which
// must outlive the Mesh; what it makes itself (the record, face records, normals, derived
// arrays) is allocated once and never freed. It checks nothing: indices must lie in range.
// Faces of zero area (whose corners' cross product is zero) have no unit normal: they add
// nothing to their corners' normals and keep a zero normal in their face record. A vertex
// whose summed normal is zero (no face of non-zero area, or faces that cancel) points
// from the mesh's centre to itself instead, so that no normal is ever not a number.
// Main thread, with the GL context current.
#pragma once

#include <cstdint>

#include "gfx/random_math.h"

namespace kiln {

// The mesh flags that have an effect; each derives its array only when the caller passed
// none of that kind. The builder looks at no other bit.
constexpr std::uint32_t MESH_DERIVE_COLOURS = 0x1000000;    // colour = 0.5 * normal + 0.5
constexpr std::uint32_t MESH_DERIVE_TEXCOORDS = 0x2000000;  // spherical mapping of the normal
constexpr std::uint32_t MESH_DERIVE_TANGENTS = 0x4000000;   // tangent and handedness
constexpr std::uint32_t MESH_FLAG_MASK = 0x07800000;

// One triangle as the builder measured it.
struct FaceRecord {
  int index[3];   // the corners, from the drawing faces
  Vec3 normal;    // unit face normal from the normal faces; zero for a zero-area face
  Vec3 centroid;  // mean of the three corners
};

// A triangle mesh compiled into one display list. Made by build_mesh, never freed.
struct Mesh {
  std::uint32_t display_list;  // the compiled mesh; all that drawing needs
  int num_vertices;
  int num_faces;
  FaceRecord* face_records;    // num_faces records, made here
  const Vec3* positions;       // the caller's array
  Vec3* normals;               // unit vertex normals, made here
  const float* texcoords;      // 3 floats a vertex: the caller's, derived, or null
  const float* colours;        // 3 floats (RGB) a vertex: the caller's, derived, or null
  float* tangents;             // 4 floats a vertex (unit tangent, handedness ±1), or null
  const int* faces;            // 3 indices a triangle, counter-clockwise: the caller's
  Vec3 centre;                 // mean of all positions
  float radius;                // largest distance of a position from the origin
  const int* normal_faces;     // optional second index array for the normals only
  const int* normal_copies;    // optional (destination, source) pairs, with normal_faces
  int num_normal_copies;
};

// Builds and compiles a mesh from the caller's arrays (texcoords, colours, normal_faces
// and normal_copies may be null; the copies apply only with normal_faces) and takes one
// loading step. Tangents need texture coordinates: without any, given or derived, the
// tangent flag makes none.
Mesh* build_mesh(const int* faces, const Vec3* positions, const float* texcoords,
                 const float* colours, const int* normal_faces, const int* normal_copies,
                 int num_vertices, int num_faces, int num_normal_copies, std::uint32_t flags);
// Draws a built mesh with a DrawFlags word; the caller sets colour, textures, program and
// matrices first. The GL state is the same afterwards.
void draw_mesh(const Mesh* mesh, std::uint32_t draw_flags);

// The bracket around drawing from client arrays, shared with the box batches: saves every
// attribute group (0xFFFFF) and all client state, then turns off the vertex, normal and
// colour arrays and the texture-coordinate arrays of units 7, 3, 2, 1 and 0, leaving unit
// 0 the client-active one.
void push_array_state();
// Restores the client state, then the attributes.
void pop_array_state();

}  // namespace kiln
