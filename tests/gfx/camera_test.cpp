// The camera on the real off-screen GL: defaults, where shifted and rolled pictures land
// (read back as pixels), the matrices it leaves, and every light and material value
// set_light writes (read back from GL).
#include "gfx/camera.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>

#include "gfx/render_state.h"
#include "show_context.h"

namespace kiln {
namespace {

using namespace testing_support;

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override { use_show_context(); }

  // A small white square at (x, y, 0) facing the camera, which sits on -z looking at +z.
  static void draw_marker(float x, float y) {
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glVertex3f(x - 0.05f, y - 0.05f, 0);
    glVertex3f(x - 0.05f, y + 0.05f, 0);
    glVertex3f(x + 0.05f, y + 0.05f, 0);
    glVertex3f(x + 0.05f, y - 0.05f, 0);
    glEnd();
  }

  // The centre of the white pixels of the screen, in window pixels.
  static std::pair<double, double> marker_centre() {
    std::vector<unsigned char> screen = read_pixels(1024, 768);
    double sum_x = 0, sum_y = 0;
    int count = 0;
    for (int y = 0; y < 768; y++)
      for (int x = 0; x < 1024; x++)
        if (screen[(static_cast<std::size_t>(y) * 1024 + x) * 4] > 128) {
          sum_x += x;
          sum_y += y;
          count++;
        }
    EXPECT_GT(count, 0);
    return {sum_x / count, sum_y / count};
  }

  void draw_with(const Camera& camera, float x, float y) {
    reset_render_state(&clear_black);
    set_draw_flags(DRAW_NO_CULL);
    apply_camera(&camera);
    draw_marker(x, y);
  }
};

TEST_F(CameraTest, Defaults) {
  Camera camera = default_camera(5);
  EXPECT_EQ(camera.eye.x, 0);
  EXPECT_EQ(camera.eye.y, 0);
  EXPECT_EQ(camera.eye.z, -5);
  EXPECT_EQ(camera.target.z, 0);
  EXPECT_EQ(camera.up.y, 1);
  EXPECT_EQ(camera.shift_x, 0);
  EXPECT_EQ(camera.shift_y, 0);
  EXPECT_FLOAT_EQ(camera.z_near, 0.1f);
  EXPECT_EQ(camera.z_far, 1000);
  EXPECT_EQ(camera.fov_y, 90);
  EXPECT_EQ(camera.roll, 0);
}

TEST_F(CameraTest, ShiftMovesThePictureByHalfAViewportPerUnit) {
  // Viewport (0, 96, 1024, 576): its centre is (511.5, 383.5) in pixel centres. At distance
  // 5 with 90 degrees the view is 10 units high and 17.8 wide, so a marker at world x = 1
  // (left of the axis, seen from -z) sits about 58 pixels left of the centre.
  Camera camera = default_camera(5);
  draw_with(camera, 0, 0);
  auto [x0, y0] = marker_centre();
  EXPECT_NEAR(x0, 511.5, 0.5);
  EXPECT_NEAR(y0, 383.5, 0.5);

  draw_with(camera, 1, 0);
  double unshifted = marker_centre().first;
  EXPECT_NEAR(unshifted, 511.5 - 57.6, 1);

  camera.shift_x = 1;
  draw_with(camera, 1, 0);
  auto [x1, y1] = marker_centre();
  EXPECT_NEAR(x1 - unshifted, 512, 1);
  EXPECT_NEAR(y1, y0, 0.5);

  // Whatever the depth: the marker on the axis twice as far away moves just as far.
  camera.shift_x = 0.5f;
  camera.eye.z = -10;
  draw_with(camera, 0, 0);
  EXPECT_NEAR(marker_centre().first - x0, 256, 1);
}

TEST_F(CameraTest, RollTurnsThePictureCounterClockwise) {
  // Seen from -z looking at +z with y up, world -x is on the right of the picture.
  Camera camera = default_camera(5);
  draw_with(camera, -1, 0);
  auto [right_x, right_y] = marker_centre();
  EXPECT_NEAR(right_x, 511.5 + 57.6, 1);
  EXPECT_NEAR(right_y, 383.5, 0.5);

  camera.roll = 90;
  draw_with(camera, -1, 0);
  auto [x, y] = marker_centre();
  EXPECT_NEAR(x, 511.5, 0.5);  // a quarter turn counter-clockwise: now above the centre
  EXPECT_NEAR(y, 383.5 + 57.6, 1);
}

TEST_F(CameraTest, LeavesModelviewCurrentAndTheTextureMatrixIdentity) {
  glMatrixMode(GL_TEXTURE);
  glScalef(0.5f, 0.25f, 1);
  Camera camera = default_camera(5);
  apply_camera(&camera);
  EXPECT_EQ(gl_integer(GL_MATRIX_MODE), GL_MODELVIEW);
  GLfloat texture_matrix[16];
  glGetFloatv(GL_TEXTURE_MATRIX, texture_matrix);
  for (int i = 0; i < 16; i++) EXPECT_EQ(texture_matrix[i], i % 5 == 0 ? 1.0f : 0.0f);

  // The projection's aspect is the letterboxed viewport's 16:9 whatever the screen shape.
  GLfloat projection[16];
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  EXPECT_NEAR(projection[5] / projection[0], 16.0 / 9.0, 1e-5);
}

TEST_F(CameraTest, SetLightFillsLightZeroAndBothSidesOfTheMaterial) {
  // Every value set_light writes holds something else before, so one it leaves out shows.
  const GLfloat stale[4] = {0.25f, 0.5f, 0.75f, 0.125f};
  glDisable(GL_LIGHTING);
  glDisable(GL_LIGHT0);
  for (GLenum name : {GL_POSITION, GL_DIFFUSE, GL_SPECULAR, GL_AMBIENT})
    glLightfv(GL_LIGHT0, name, stale);
  for (GLenum name : {GL_CONSTANT_ATTENUATION, GL_QUADRATIC_ATTENUATION, GL_LINEAR_ATTENUATION})
    glLightf(GL_LIGHT0, name, 0.5f);
  for (GLenum name : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION})
    glMaterialfv(GL_FRONT_AND_BACK, name, stale);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 5);

  // 0.8, 0.1 and 0.55 are colour values whose fifth, worked out in double and kept as
  // float, is a last place away from the one float arithmetic gives (0.160000011,
  // 0.0200000014, 0.110000007).
  const float position[3] = {1, -2, 3};
  const float colour[4] = {0.8f, 0.1f, 0.55f, 0.5f};
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  set_light(position, colour);
  EXPECT_TRUE(gl_enabled(GL_LIGHTING));
  EXPECT_TRUE(gl_enabled(GL_LIGHT0));

  using Values = std::array<GLfloat, 4>;
  const Values ambient = {0.159999996f, 0.0199999996f, 0.109999999f, 1};
  const Values diffuse = {0.8f, 0.1f, 0.55f, 0.5f};
  const Values black = {0, 0, 0, 1};
  const struct {
    const char* what;
    GLenum name;
    int count;
    Values expected;
  } light[] = {
      {"position, directional", GL_POSITION, 4, {1, -2, 3, 0}},
      {"diffuse", GL_DIFFUSE, 4, diffuse},
      {"specular", GL_SPECULAR, 4, black},
      {"ambient", GL_AMBIENT, 4, ambient},
      {"constant attenuation", GL_CONSTANT_ATTENUATION, 1, {0}},
      {"quadratic attenuation", GL_QUADRATIC_ATTENUATION, 1, {0}},
      {"linear attenuation", GL_LINEAR_ATTENUATION, 1, {0}},
  }, material[] = {
      {"ambient", GL_AMBIENT, 4, ambient},
      {"diffuse", GL_DIFFUSE, 4, diffuse},
      {"specular", GL_SPECULAR, 4, black},
      {"emission", GL_EMISSION, 4, black},
      {"shininess", GL_SHININESS, 1, {64}},
  };
  for (const auto& row : light) {
    Values value = {};
    glGetLightfv(GL_LIGHT0, row.name, value.data());
    for (int i = 0; i < row.count; i++)
      EXPECT_EQ(value[i], row.expected[i]) << "light " << row.what << " [" << i << "]";
  }
  for (GLenum face : {GL_FRONT, GL_BACK}) {
    for (const auto& row : material) {
      Values value = {};
      glGetMaterialfv(face, row.name, value.data());
      for (int i = 0; i < row.count; i++)
        EXPECT_EQ(value[i], row.expected[i])
            << (face == GL_FRONT ? "front " : "back ") << row.what << " [" << i << "]";
    }
  }
}

}  // namespace
}  // namespace kiln
