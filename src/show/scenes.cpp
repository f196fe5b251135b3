// The scenes: line streaks, the 3D scene and its box field.
#include "show/scenes.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

#include "audio/spectrum.h"
#include "geometry/box_batches.h"
#include "geometry/mesh.h"
#include "gfx/extensions.h"
#include "gfx/random_math.h"
#include "gfx/render_state.h"
#include "image/textures.h"
#include "render/shader_programs.h"
#include "shell/entry.h"
#include "show/assets.h"

namespace kiln {

float streak_table[STREAK_TABLE_SIZE];
int streak_table_filled = 0;
float scene_table[SCENE_TABLE_SIZE];
int scene_table_filled = 0;
float box_offsets[BOX_TABLE_SIZE];
float box_sizes[BOX_TABLE_SIZE];
int box_tables_filled = 0;

Vec3 box_centres[BOX_FIELD_SIZE];
Vec3 box_half_sizes[BOX_FIELD_SIZE];
int box_count = 0;

namespace {

// Lines at full amount; four table entries a line.
const int STREAK_LINES = 2048;
// When the additive ball appears, in ShowTime.
const float ADDITIVE_BALL_START = 9.5f;
// Beat 96, where the timeline stops drawing the streaks over the scene, in ShowTime.
const float STREAKS_END = 6.0f;
// The box field's first half are low slabs, the second tall posts.
const int BOX_SLABS = 8192;
// Boxes closer than this to the vertical axis become long thin bars.
const float BAR_RADIUS = 12.0f;

void fill_streak_table() {
  for (float& entry : streak_table) entry = random_float();
  streak_table_filled = 1;
}

// Nothing reads this table; filling it moves the generator on before the box tables.
void fill_scene_table() {
  for (float& entry : scene_table) {
    float first = random_float();
    entry = first * random_float();
  }
  scene_table_filled = 1;
}

void fill_box_tables() {
  for (float& offset : box_offsets) {
    float first = random_float();
    offset = first - random_float();
  }
  for (float& size : box_sizes) size = random_float();
  box_tables_filled = 1;
}

// A shell at the scene's scale, turned upside down so its wide end is at the bottom, at
// (x, y, z) in the shell's own units.
void draw_shell(float x, float y, float z) {
  glPushMatrix();
  glScalef(0.0075f, 0.0075f, 0.0075f);
  glTranslatef(x, y, z);
  glRotatef(180, 1, 0, 0);
  draw_mesh(shell_model, 0);
  glPopMatrix();
}

}  // namespace

void begin_top_left_2d() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluOrtho2D(0, 1, 1, 0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  disable_texture_units();
}

void draw_line_streaks(float t, float amount, float width) {
  if (!streak_table_filled) fill_streak_table();

  begin_top_left_2d();
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glEnable(GL_LINE_SMOOTH);
  glLineWidth(width);

  glBegin(GL_LINES);
  for (int i = 0; i < amount * STREAK_LINES; i++) {
    const float* r = streak_table + 4 * i;
    // d runs from -1 to 1 once a beat, at the line's own phase; the line is on screen
    // (y between 0 and 1) for about a quarter of it.
    auto d = static_cast<float>(2 * std::fmod(t + r[1], 1.0) - 1);
    auto g = static_cast<float>(0.1 * r[2] + 0.1);
    auto x0 = static_cast<float>(2.0 * r[0] - 1 + 4.0 * g * d);
    auto y0 = static_cast<float>(4.0 * d);
    glColor4f(1, 1, 1, 0);
    glVertex2f(x0, y0);
    glColor4f(1, 1, 1, 0.25f * amount);
    glVertex2f(x0 + g, y0 + 1);
  }
  glEnd();
}

Camera scene_camera(float t) {
  auto distance = static_cast<float>(0.1 * t + 1.5 + (t >= ADDITIVE_BALL_START ? t - 9.5 : 0.0));
  auto height = static_cast<float>(t < 12 && std::fmod(t, 4.0) < 2 ? 0.5 : 3.0);
  double angle = t * ENGINE_PI * 0.17 + 4.712373980384689 + 1.0;
  // At t = 8 the camera jumps to the other side of its circle.
  if (t >= 8) angle += 3.1415827f;
  auto a = static_cast<float>(angle);

  Camera camera = default_camera(0);
  camera.eye = {static_cast<float>(std::sin(a) * distance),
                static_cast<float>(0.1 * distance + height),
                static_cast<float>(std::cos(a) * distance)};
  camera.target = {0, 0.25f, 0};
  camera.fov_y = 40;
  camera.roll = static_cast<float>(15 * std::sin(t + 1.5));
  return camera;
}

float additive_ball_scale(float f) {
  return static_cast<float>(f / 64.0 + 0.05 * smooth_ramp(f));
}

void draw_3d_scene(float t, float box_time, float brightness) {
  if (!scene_table_filled) fill_scene_table();
  reset_render_state(&clear_black);

  Camera camera = scene_camera(t);
  const float light_direction[3] = {1, 1, -1};
  const float light_colour[4] = {1, 1, 1, 1};
  // GL fixes the light's direction by the modelview matrix in force when it is placed. While
  // the streaks are drawn the light comes from the eye's side (the dark look of the scene's
  // first beats), and from then on it stays in the world, under this frame's own camera.
  // Whatever the previous frame left on the matrix must not count: a frame would then
  // depend on the one before it, on the frame rate and on seeks.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (t >= STREAKS_END) apply_camera(&camera);
  set_light(light_direction, light_colour);
  apply_camera(&camera);

  glUseProgramObjectARB(mrtzed_program);
  glUniform1fARB(glGetUniformLocationARB(mrtzed_program, "near"), 0.0f);
  glUniform1fARB(glGetUniformLocationARB(mrtzed_program, "far"), 32.0f);
  bind_program_texture(mrtzed_program, "colortex", pier_picture->gl_name, 0, GL_TEXTURE_2D, 0);

  glColor3f(brightness, brightness, brightness);
  glPushMatrix();
  glScalef(0.1f, 0.1f, 0.1f);
  draw_box_field(box_time);
  glPopMatrix();

  bind_program_texture(mrtzed_program, "colortex", white_texture->gl_name, 0, GL_TEXTURE_2D,
                       0);
  glColor3f(0.75f, 0.75f, 0.75f);
  draw_shell(66, 48, 42);
  draw_shell(-36, 48, -52);

  glPushMatrix();
  glColor3f(0.25f, 0.25f, 0.25f);
  glTranslatef(0, -0.02f, 0);
  draw_mesh(ground_mesh, 0);
  glPopMatrix();

  glPushMatrix();
  glColor3f(1, 1, 1);
  glScalef(0.25f, 0.25f, 0.25f);
  draw_mesh(ball_model, DRAW_NO_CULL);
  glPopMatrix();

  // Late in the show a second, additive ball grows from the centre, its grey following the
  // treble. Its scale is taken off again: it is 0 when the ball appears, and a singular
  // matrix left behind would turn anything placed under it into NaN.
  if (t >= ADDITIVE_BALL_START) {
    auto grey = static_cast<float>(0.1 * spectrum_bands[3] + 0.25);
    glColor3f(grey, grey, grey);
    float scale = additive_ball_scale(t - ADDITIVE_BALL_START);
    glPushMatrix();
    glScalef(scale, scale, scale);
    draw_mesh(ball_model, DRAW_ADD);
    glPopMatrix();
  }

  unbind_program();
}

void draw_box_field(float box_time) {
  if (!box_tables_filled) fill_box_tables();

  const auto v = static_cast<float>((box_time - 0.5) * 1.1);
  box_count = 0;
  for (int j = 0; j < BOX_FIELD_SIZE; j++) {
    // Each box reads six entries of the tables from 6j on, wrapping at their end.
    const int a = 6 * j;
    auto offset = [a](int k) { return box_offsets[(a + k) & (BOX_TABLE_SIZE - 1)]; };
    auto size = [a](int k) { return box_sizes[(a + k) & (BOX_TABLE_SIZE - 1)]; };

    // The fade-in: boxes appear in index order as box_time rises past 0.5.
    auto u = static_cast<float>(1 - j / 16384.0);
    auto d = static_cast<float>(std::clamp((u - 0.5 + v) * 8 + 0.5, 0.0, 1.0));
    if (d <= 0) continue;

    Vec3 centre = {90 * offset(3), 0, 90 * offset(4)};
    Vec3 half;
    if (j < BOX_SLABS)
      half = {2 * d * size(0), 0.5f * d * size(1) + 0.1f, 2 * d * size(2)};
    else
      half = {0.4f * d * (1 + size(0)), 2 * d * (1 + size(1)),
              0.4f * d * (1 + size(2))};
    // Near the axis the slabs become bars along x, the posts bars along z.
    if (vector_length(centre.x, 0, centre.z) < BAR_RADIUS) {
      if (j < BOX_SLABS)
        half = {half.x * 4, half.y * 0.1f, half.z * 0.1f};
      else
        half = {half.x * 0.1f, half.y * 0.1f, half.z * 4};
    }
    box_centres[box_count] = centre;
    box_half_sizes[box_count] = half;
    box_count++;
  }
  draw_boxes(box_centres, box_half_sizes, box_count);
}

}  // namespace kiln
