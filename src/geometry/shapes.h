// Procedural shapes: a cube, a UV sphere, a closed UV sphere without a seam column, a flat
// grid and an open tube, each made from a few numbers and handed to the mesh builder.
//
// Each maker allocates its positions, texture coordinates (u, v, 0) and triangle indices
// once and never frees them, since the Mesh keeps pointers to them; every triangle is
// counter-clockwise seen from outside (the grid's from above). All texture coordinates are
// given, so the builder's flag for derived ones has no effect here. Angles use the
// engine's pi, rounded to float before sin and cos. Each build takes one loading step.
//
// The UV sphere's first ring sits on its top pole, so the second triangle of every quad
// there has zero area; the builder lets such faces count for nothing, and the last pole
// vertex, which only they touch, points away from the centre, all but straight up.
#pragma once

#include <cstdint>

#include "geometry/mesh.h"

namespace kiln {

// 24 vertices, four per face with flat normals, and 12 triangles; half size a.
Mesh* make_cube_mesh(float a, std::uint32_t flags);
// Unit sphere around the y axis, ring 0 at the top pole; (slices + 1) x (stacks + 1)
// vertices, the last column repeating the first with u = 1.
Mesh* make_sphere_mesh(int slices, int stacks, std::uint32_t flags);
// The same sphere with slices x (stacks + 1) vertices: the last column of triangles wraps
// to column 0, and the top ring starts a hair below the pole.
Mesh* make_closed_sphere_mesh(int slices, int stacks, std::uint32_t flags);
// A grid in the plane y = 0 with (nx + 1) x (nz + 1) vertices, spacing sx and sz, texture
// repeating once per cell. The integer halving of nx and nz puts a grid with an even cell
// count half a cell off the origin.
Mesh* make_grid_mesh(int nx, int nz, float sx, float sz, std::uint32_t flags);
// An open cylinder of radius 1 around the y axis, rings one unit apart from
// rings / 2 at the top down to -rings / 2.
Mesh* make_tube_mesh(int segments, int rings, std::uint32_t flags);

}  // namespace kiln
