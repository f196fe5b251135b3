// Camera and projection for the 3D scene: a look-at view and a perspective projection,
// with an image shift applied after the projection and a roll about the viewing axis,
// and one directional light.
//
// The projection's aspect ratio is the letterboxed viewport's, 16:9 for every screen
// shape the launcher offers. Main thread, with the GL context current.
#pragma once

#include "gfx/random_math.h"

namespace kiln {

// A camera, held by value by its user.
struct Camera {
  Vec3 eye;       // eye position in world units
  Vec3 target;    // the point looked at
  Vec3 up;        // up vector of the look-at
  float shift_x;  // image shift after the projection, in normalised device units
  float shift_y;
  float z_near;   // near clipping distance
  float z_far;    // far clipping distance
  float fov_y;    // vertical field of view in degrees
  float roll;     // counter-clockwise turn of the image about the viewing axis, in degrees
};

// The default camera: eye at distance on the negative z axis looking at the origin, y up,
// no shift, near 0.1, far 1000, 90 degrees, no roll.
Camera default_camera(float distance);
// Viewport, then identity texture matrix, projection shift x perspective x roll, and the
// look-at view in the modelview matrix, which is left current.
void apply_camera(const Camera* camera);
// Lighting on with light 0 shining from the direction of position, and a matching
// material; ambient is 0.2 x colour, worked out in double and kept as float.
void set_light(const float position[3], const float colour[4]);

}  // namespace kiln
