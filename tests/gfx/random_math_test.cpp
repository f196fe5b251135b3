// The shared generator's exact sequence and the small math helpers.
#include "gfx/random_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace kiln {
namespace {

// Each state is the previous one times 69069 plus 1, modulo 2^32: 69070 * 69069 + 1 = 4770595831
// wraps to 475628535. The integers are the state shifted right by 17 bits, so that state gives
// 3628.
TEST(RandomTest, FirstDrawsFollowTheFixedSequence) {
  random_state = 0;
  const std::uint32_t states[] = {1, 69070, 475628535, 3277404108u, 772999773, 3877832058u};
  const int ints[] = {0, 0, 3628, 25004, 5897, 29585};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(random_int(), ints[i]) << "draw " << i;
    EXPECT_EQ(random_state, states[i]) << "draw " << i;
  }

  random_state = 0;
  // The same states divided by 4292967296. The tolerance is relative, so even the tiny first value
  // is really checked.
  const float floats[] = {2.33e-10f, 1.6089e-05f, 0.1107925f, 0.7634356f, 0.1800619f, 0.9032987f};
  for (int i = 0; i < 6; i++)
    EXPECT_NEAR(random_float(), floats[i], floats[i] * 5e-4) << "draw " << i;
}

TEST(RandomTest, BothOutputsShareOneSequence) {
  random_state = 0;
  // Five draws alternating between float and integer, starting with float. The next must use the
  // sixth state, 3877832058, whichever kind came before.
  for (int i = 0; i < 5; i++) (i % 2 ? random_int() : static_cast<int>(random_float()));
  EXPECT_NEAR(random_float(), 0.9032987f, 1e-6);
}

// The divisor is slightly below 2^32, so callers must not count on a result under 1.
TEST(RandomTest, TopStatesReachOneAndSlightlyAbove) {
  random_state = 4162142843u;  // its successor is 4292967296, the divisor
  EXPECT_EQ(random_float(), 1.0f);
  random_state = 3023745526u;  // its successor is the largest state, 2^32 - 1
  EXPECT_NEAR(random_float(), 1.0004659f, 1e-7);
}

// Valid inputs run from 2 to 65536; everything outside gives 0, even 1.
TEST(MathTest, NextPow2) {
  const struct {
    int in, out;
  } cases[] = {{2, 2}, {3, 4}, {256, 256}, {257, 512}, {65536, 65536},
               {0, 0}, {1, 0}, {65537, 0},  {-5, 0},    {640, 1024}};
  for (auto c : cases) EXPECT_EQ(next_pow2(c.in), c.out) << "next_pow2(" << c.in << ")";
}

// Exact pi would give 0.5 at the midpoint; 0.4999975 pins the engine's slightly smaller constant.
TEST(MathTest, SmoothRampUsesTheEnginePi) {
  const struct {
    float in, out;
  } cases[] = {{-0.5f, 0}, {0, 0}, {0.25f, 0.1464457f}, {0.5f, 0.4999975f}, {1, 1}, {1.5f, 1}};
  for (auto c : cases) EXPECT_NEAR(smooth_ramp(c.in), c.out, 1e-7) << "smooth_ramp(" << c.in << ")";
  EXPECT_EQ(smooth_ramp(1.0f), 1.0f);
}

// Plain sin(x)/x without a factor of pi. Zero needs its own answer, as the quotient would be 0/0.
TEST(MathTest, Sinc) {
  EXPECT_EQ(sinc(0), 1.0f);
  EXPECT_EQ(sinc(0.00009f), 1.0f);
  EXPECT_NEAR(sinc(0.5f), 0.958851f, 1e-6);
  EXPECT_EQ(sinc(-0.5f), sinc(0.5f));
  EXPECT_NEAR(sinc(3.0f), std::sin(3.0) / 3.0, 1e-7);
}

// Swapping the first two corners reverses the winding and flips the normal from +z to -z.
TEST(MathTest, FaceNormalFollowsWinding) {
  Vec3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, n{};
  face_normal(&a, &b, &c, &n);
  EXPECT_FLOAT_EQ(n.x, 0);
  EXPECT_FLOAT_EQ(n.y, 0);
  EXPECT_FLOAT_EQ(n.z, 1);
  face_normal(&b, &a, &c, &n);
  EXPECT_FLOAT_EQ(n.z, -1);

  // A large, skewed triangle still gives a unit normal.
  Vec3 p{10, -3, 2}, q{-4, 7, 1}, r{0.5f, 0.25f, 9};
  face_normal(&p, &q, &r, &n);
  EXPECT_NEAR(vector_length(n.x, n.y, n.z), 1.0f, 1e-6);
}

// vec3_mul works component by component: y is 2 * -5 = -10.
TEST(MathTest, VectorHelpers) {
  Vec3 a{1, 2, 3}, b{4, -5, 0.5f};
  Vec3 s = vec3_add(&a, &b), d = vec3_sub(&a, &b), m = vec3_mul(&a, &b);
  EXPECT_EQ(s.x, 5);
  EXPECT_EQ(s.y, -3);
  EXPECT_EQ(s.z, 3.5f);
  EXPECT_EQ(d.x, -3);
  EXPECT_EQ(d.y, 7);
  EXPECT_EQ(d.z, 2.5f);
  EXPECT_EQ(m.x, 4);
  EXPECT_EQ(m.y, -10);
  EXPECT_EQ(m.z, 1.5f);
  EXPECT_EQ(vector_length(3, 0, 4), 5.0f);
}

}  // namespace
}  // namespace kiln
