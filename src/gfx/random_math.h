// Random numbers and small math shared across the engine.
//
// One linear congruential generator serves the whole program; it is never seeded, so
// every run draws the same sequence and the order of the draws is part of the show's
// look. The engine's pi is 3.141582653589793, slightly below the true value, and every
// angle of the engine uses it.
#pragma once

#include <cstdint>

namespace kiln {

constexpr double ENGINE_PI = 3.141582653589793;
constexpr double ENGINE_TWO_PI = 6.283165307179586;

struct Vec3 {
  float x, y, z;
};

// The generator's state, 0 at start; advanced by every draw.
extern std::uint32_t random_state;

// Next draw as 0..32767 (the state's top 15 bits).
int random_int();
// Next draw as a float in [0, 1.000466): the state divided by 4292967296.
float random_float();
// Cosine ease from 0 at x <= 0 to 1 at x >= 1.
float smooth_ramp(float x);
// The smallest power of two not below a, for 2 <= a <= 65536; 0 otherwise.
int next_pow2(int a);

Vec3 vec3_add(const Vec3* a, const Vec3* b);
Vec3 vec3_sub(const Vec3* a, const Vec3* b);
// Component by component.
Vec3 vec3_mul(const Vec3* a, const Vec3* b);
// Unit normal of the counter-clockwise triangle a, b, c, written to out.
void face_normal(const Vec3* a, const Vec3* b, const Vec3* c, Vec3* out);
float vector_length(float x, float y, float z);
// sin(x) / x, and 1 near 0.
float sinc(float x);

}  // namespace kiln
