// Random numbers and math helpers.
#include "gfx/random_math.h"

#include <cmath>

namespace kiln {

// random_int and random_float share this one state, so adding or removing a draw of either kind
// shifts every later number of both.
std::uint32_t random_state = 0;

namespace {

// Unsigned arithmetic wraps modulo 2^32, which the recurrence relies on. From 0 the states run 1,
// 69070, 475628535.
std::uint32_t advance_random_state() {
  random_state = random_state * 69069u + 1u;
  return random_state;
}

}  // namespace

// Takes the high bits because the low bits of such a generator repeat after short cycles. The
// first three draws from state 0 give 0, 0 and 3628.
int random_int() {
  return static_cast<int>(advance_random_state() >> 17);
}

float random_float() {
  // The divisor is 4292967296, not 2^32: the top states give 1.0 or slightly more.
  return static_cast<float>(advance_random_state() * (1.0 / 4292967296.0));
}

// Half a cosine wave, flat at both ends: 0.25 gives about 0.146 and 0.5 gives 0.5.
float smooth_ramp(float x) {
  if (x < 0) return 0;
  if (x > 1) return 1;
  return static_cast<float>(1.0 - (0.5 * std::cos(ENGINE_PI * x) + 0.5));
}

// Looks for the interval (p, q] that holds a, so a power of two maps to itself: 100 lies in (64,
// 128] and gives 128, 256 gives 256.
int next_pow2(int a) {
  for (int i = 0; i < 16; i++) {
    int p = 1 << i;
    int q = 1 << (i + 1);
    if (p < a && q >= a) return q;
  }
  return 0;
}

Vec3 vec3_add(const Vec3* a, const Vec3* b) {
  return {a->x + b->x, a->y + b->y, a->z + b->z};
}

Vec3 vec3_sub(const Vec3* a, const Vec3* b) {
  return {a->x - b->x, a->y - b->y, a->z - b->z};
}

Vec3 vec3_mul(const Vec3* a, const Vec3* b) {
  return {a->x * b->x, a->y * b->y, a->z * b->z};
}

// The cross product of a - c and b - c, scaled to unit length. The corners (1,0,0), (0,1,0),
// (0,0,0) give (0,0,1). All corners are read before out is written, so out may be one of them.
void face_normal(const Vec3* a, const Vec3* b, const Vec3* c, Vec3* out) {
  Vec3 u = vec3_sub(a, c);
  Vec3 v = vec3_sub(b, c);
  out->x = static_cast<float>(static_cast<double>(u.y) * v.z - static_cast<double>(u.z) * v.y);
  out->y = static_cast<float>(static_cast<double>(u.z) * v.x - static_cast<double>(u.x) * v.z);
  out->z = static_cast<float>(static_cast<double>(u.x) * v.y - static_cast<double>(u.y) * v.x);
  long double length = std::sqrt(static_cast<long double>(out->x) * out->x +
                                 static_cast<long double>(out->y) * out->y +
                                 static_cast<long double>(out->z) * out->z);
  // Collinear corners give a zero length and an infinite reciprocal: the normal is then
  // not a number, which no caller relies on.
  float reciprocal = static_cast<float>(1.0L / length);
  out->x *= reciprocal;
  out->y *= reciprocal;
  out->z *= reciprocal;
}

float vector_length(float x, float y, float z) {
  return static_cast<float>(std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y +
                                      static_cast<double>(z) * z));
}

// Below the threshold the true value differs from 1 by less than a float can show, and the early
// return avoids 0 / 0.
float sinc(float x) {
  float a = std::fabs(x);
  if (a < 0.0001f) return 1.0f;
  return static_cast<float>(std::sin(static_cast<double>(a)) / a);
}

}  // namespace kiln
