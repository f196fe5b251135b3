// Geometry drawn on the real off-screen GL, lit, into a render target and read back: a
// cube mesh and a box batch with each visible face where it belongs and as bright as its
// normal makes it, and the two models (the shell open along its axis, the ball without a
// step in its shading at its texture seam). The models' pictures are left in the test's
// folder as cube_and_box.ppm, shell_side.ppm, shell_top.ppm and ball_seam.ppm for a
// person to look at.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "geometry/box_batches.h"
#include "geometry/mesh.h"
#include "geometry/models.h"
#include "geometry/shapes.h"
#include "gfx/render_state.h"
#include "gl_programs.h"
#include "image/textures.h"
#include "render/render_targets.h"
#include "show_context.h"
#include "vector_checks.h"

namespace kiln {
namespace {

using namespace testing_support;

class GeometryDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override { use_show_context(); }

  // A cleared target of the given size, an orthographic view of half width w and half
  // height h, and one white directional light shining from the eye-space direction light.
  void begin(int width, int height, double w, double h, Vec3 light) {
    target_ = create_render_target(width, height, TEX_NO_MIPMAP);
    push_render_target(target_);
    reset_render_state(&clear_black);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-w, w, -h, h, -200, 200);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const GLfloat direction[] = {light.x, light.y, light.z, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    double l = length(light);
    light_ = {static_cast<float>(light.x / l), static_cast<float>(light.y / l),
              static_cast<float>(light.z / l)};
  }

  void end() { pop_render_target(); }

  // The grey that the default material (diffuse 0.8, no ambient) shows for an object-space
  // normal under the current model-view matrix.
  int lit_grey(const Vec3& normal) const {
    GLdouble m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    Vec3 eye = {static_cast<float>(m[0] * normal.x + m[4] * normal.y + m[8] * normal.z),
                static_cast<float>(m[1] * normal.x + m[5] * normal.y + m[9] * normal.z),
                static_cast<float>(m[2] * normal.x + m[6] * normal.y + m[10] * normal.z)};
    return static_cast<int>(std::lround(0.8 * std::max(0.0, dot(eye, light_)) * 255));
  }

  // The pixel under an object-space point with the current matrices.
  Pixel pixel_at(const Vec3& point) const {
    GLdouble model[16], projection[16], x, y, z;
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    gluProject(point.x, point.y, point.z, model, projection, viewport, &x, &y, &z);
    return read_pixel(static_cast<int>(x), static_cast<int>(y));
  }

  // The faces towards the viewer, at their centres, lit as their normals say.
  void expect_visible_faces_lit(const char* what, const Vec3& centre, const Vec3& half) {
    const Vec3 towards_viewer[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const Vec3& n : towards_viewer) {
      Vec3 face_centre = {centre.x + n.x * half.x, centre.y + n.y * half.y,
                          centre.z + n.z * half.z};
      Pixel p = pixel_at(face_centre);
      int grey = lit_grey(n);
      EXPECT_NEAR(p.r, grey, 3) << what << ", face " << n;
      EXPECT_NEAR(p.g, grey, 3) << what << ", face " << n;
      EXPECT_EQ(p.a, 255) << what << ", face " << n;
    }
  }

  // Writes the target's pixels, top row first, as a binary PPM in the test's folder.
  void write_picture(const std::string& name) const {
    std::vector<unsigned char> rgba = read_pixels(target_->width, target_->height);
    std::FILE* out = std::fopen(name.c_str(), "wb");
    ASSERT_NE(out, nullptr) << name;
    std::fprintf(out, "P6\n%d %d\n255\n", target_->width, target_->height);
    for (int y = target_->height - 1; y >= 0; y--)
      for (int x = 0; x < target_->width; x++)
        std::fwrite(&rgba[(static_cast<std::size_t>(y) * target_->width + x) * 4], 1, 3, out);
    std::fclose(out);
  }

  RenderTarget* target_ = nullptr;
  Vec3 light_{};
};

TEST_F(GeometryDrawingTest, ALitCubeAndABoxBatchShowTheirFacesWhereTheyBelong) {
  Mesh* cube = make_cube_mesh(1.0f, 0);
  const Vec3 box_centre = {0.25f, -0.5f, 0}, box_half = {0.5f, 1.0f, 0.75f};
  begin(256, 128, 4, 2, {1, 2, 3});

  // The same turn for both, so that the +x, +y and +z faces are seen: the cube on the left,
  // the box on the right. The faces behind are culled; drawn instead, they would be dark.
  for (float x : {-2.0f, 2.0f}) {
    glPushMatrix();
    glTranslatef(x, 0, 0);
    glRotatef(25, 1, 0, 0);
    glRotatef(-35, 0, 1, 0);
    if (x < 0) {
      draw_mesh(cube, 0);
      expect_visible_faces_lit("cube", {0, 0, 0}, {1, 1, 1});
    } else {
      draw_box_batch(&box_centre, &box_half, 1);
      expect_visible_faces_lit("box", box_centre, box_half);
    }
    glPopMatrix();
  }
  // Between and around the two, nothing.
  EXPECT_EQ(read_pixel(128, 64), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(read_pixel(2, 2), (Pixel{0, 0, 0, 0}));
  write_picture("cube_and_box.ppm");
  end();
}

// draw_mesh draws with its flags. A cube mirrored in x turns every face the other way
// round on the screen, so that only culling off (or culling the front) shows it; adding
// puts its grey on top of the background instead of in place of it.
TEST_F(GeometryDrawingTest, AMeshIsDrawnWithItsDrawFlags) {
  Mesh* cube = make_cube_mesh(1.0f, 0);
  const int lit = static_cast<int>(std::lround(0.8 * 255));  // the face towards the light
  const struct {
    std::uint32_t flags;
    bool mirrored;
    int background, expected;
  } cases[] = {
      {0, false, 0, lit},
      {0, true, 0, 0},
      {DRAW_NO_CULL, true, 0, lit},
      {DRAW_CULL_FRONT, true, 0, lit},
      {DRAW_CULL_FRONT, false, 0, 0},
      {0, false, 40, lit},
      {DRAW_ADD, false, 40, lit + 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flags " << c.flags << (c.mirrored ? ", mirrored" : ""));
    begin(32, 32, 2, 2, {0, 0, 1});
    glClearColor(c.background / 255.0f, c.background / 255.0f, c.background / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (c.mirrored) glScalef(-1, 1, 1);
    draw_mesh(cube, c.flags);
    Pixel p = read_pixel(16, 16);
    EXPECT_NEAR(p.r, c.expected, 1);
    EXPECT_NEAR(p.g, c.expected, 1);
    end();
  }
}

// The cube's tangents (unit 7) and texture coordinates (units 0 to 3) as a shader sees
// them: tangent x and handedness in red and green, u of unit 3 in blue.
const char* const TANGENT_VERTEX = R"(
varying vec4 tangent;
varying vec4 uv;
void main() {
  gl_Position = ftransform();
  tangent = gl_MultiTexCoord7;
  uv = gl_MultiTexCoord3;
}
)";
const char* const TANGENT_FRAGMENT = R"(
varying vec4 tangent;
varying vec4 uv;
void main() { gl_FragColor = vec4(tangent.x * 0.5 + 0.5, tangent.w * 0.5 + 0.5, uv.x, 1.0); }
)";

TEST_F(GeometryDrawingTest, TheCubesTangentsAndTextureCoordinatesAreInItsList) {
  Mesh* cube = make_cube_mesh(1.0f, MESH_DERIVE_TANGENTS);
  begin(64, 64, 2, 2, {0, 0, 1});
  GLhandleARB program = compile_program(TANGENT_VERTEX, TANGENT_FRAGMENT);
  glUseProgramObjectARB(program);
  // Face on, only the +z face is seen: tangent (1, 0, 0), handedness -1, and u 0.5 in the
  // middle of the face (0.52 at the centre of the pixel there).
  draw_mesh(cube, 0);
  glUseProgramObjectARB(0);
  Pixel middle = pixel_at({0, 0, 1});
  end();
  glDeleteObjectARB(program);
  EXPECT_EQ(middle.r, 255);
  EXPECT_EQ(middle.g, 0);
  EXPECT_NEAR(middle.b, 128, 4);
}

TEST_F(GeometryDrawingTest, TheShellIsOpenAlongItsAxis) {
  Mesh* shell = build_shell_model(0);
  // Seen from above, down its axis: the bore is empty, the rim is lit.
  begin(256, 256, 70, 70, {0.3f, 0.4f, 1});
  glRotatef(90, 1, 0, 0);
  draw_mesh(shell, 0);
  EXPECT_EQ(pixel_at({0, 0, 0}), (Pixel{0, 0, 0, 0}));
  EXPECT_GT(pixel_at({0, 64, 45}).r, 100);
  EXPECT_GT(pixel_at({-45, 64, 0}).r, 100);
  write_picture("shell_top.ppm");
  end();

  // From the side and a little above, as a person would look at it.
  begin(256, 256, 80, 80, {0.3f, 0.4f, 1});
  glRotatef(20, 1, 0, 0);
  glRotatef(30, 0, 1, 0);
  draw_mesh(shell, 0);
  write_picture("shell_side.ppm");
  end();
}

TEST_F(GeometryDrawingTest, TheBallShadesSmoothlyAcrossItsTextureSeam) {
  Mesh* ball = build_ball_model(0);
  // The seam runs from pole to pole on the ball's +y side; turned towards the viewer it
  // is the vertical line through the middle of the picture, the poles at top and bottom.
  begin(256, 256, 70, 70, {1, 0.3f, 0.6f});
  glRotatef(90, 1, 0, 0);
  draw_mesh(ball, 0);
  std::vector<unsigned char> rgba = read_pixels(256, 256);
  write_picture("ball_seam.ppm");
  end();

  auto red = [&](int x, int y) { return static_cast<int>(rgba[(y * 256 + x) * 4]); };
  // Along rows across the middle of the disc the shading rises by a level or two a pixel,
  // the seam included; a seam or quad edge with normals of its own would jump by dozens.
  for (int y = 64; y < 192; y += 8) {
    int widest_step = 0;
    for (int x = 80; x < 176; x++)
      widest_step = std::max(widest_step, std::abs(red(x + 1, y) - red(x, y)));
    EXPECT_GT(red(128, y), 0) << "row " << y;
    EXPECT_LE(widest_step, 3) << "row " << y;
  }
}

}  // namespace
}  // namespace kiln
