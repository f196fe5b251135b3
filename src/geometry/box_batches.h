// Box batches: the box field changes every frame, so it cannot be a display list. Its
// axis-aligned boxes are drawn as textured, lit quads in batches of at most 128, each
// batch built in scratch memory, drawn with one glDrawElements call from client arrays and
// released at its end, so drawing allocates nothing on the heap and the scratch arena
// never holds more than one batch (960 bytes a box, 120 KiB for a full batch).
//
// A box has 24 vertices, four per face and none shared between faces, in the face order
// bottom, top, back, right, front, left, each face's corners counter-clockwise from
// outside with the texture coordinates (0, 0), (1, 0), (1, 1), (0, 1). The caller sets
// everything else (program, textures, colour, matrices, culling and depth); no DrawFlags
// are applied. Main thread, with the GL context current.
#pragma once

#include <cstdint>

#include "gfx/random_math.h"

namespace kiln {

constexpr int BOX_BATCH_SIZE = 128;
constexpr int BOX_VERTICES = 24;
// Scratch bytes a box takes in each of the three vertex arrays and in the index array.
constexpr unsigned int BOX_ARRAY_BYTES = BOX_VERTICES * 3 * sizeof(float);       // 288
constexpr unsigned int BOX_INDEX_BYTES = BOX_VERTICES * sizeof(std::uint32_t);  // 96

// Draws count boxes (centre and half size for each, in the same order) in consecutive
// batches of 128, the last one taking the remainder. No boxes, no GL call.
void draw_boxes(const Vec3* centres, const Vec3* half_sizes, int count);
// Draws n boxes, n at most 128, through scratch memory released at the end.
void draw_box_batch(const Vec3* centres, const Vec3* half_sizes, int n);

// The two halves of a batch. Writes n boxes' 24 vertices each: positions, texture
// coordinates (3 floats a vertex), normals and the indices 0 to 24n - 1.
void fill_box_arrays(const Vec3* centres, const Vec3* half_sizes, int n, Vec3* positions,
                     float* texcoords, Vec3* normals, std::uint32_t* indices);
// Draws n filled boxes as quads in one call, with every attribute and all client state
// saved around it.
void draw_box_arrays(const Vec3* positions, const float* texcoords, const Vec3* normals,
                     const std::uint32_t* indices, int n);

}  // namespace kiln
