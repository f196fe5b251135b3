// The show's assets and the loading screen.
#include "show/assets.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "geometry/mesh.h"
#include "geometry/models.h"
#include "geometry/shapes.h"
#include "gfx/render_state.h"
#include "image/jpeg_loader.h"
#include "image/procedural_textures.h"
#include "render/render_targets.h"
#include "render/shader_programs.h"
#include "shell/gl_window.h"
#include "show/scenes.h"

namespace kiln {

Texture* title_picture = nullptr;
Texture* intro1_picture = nullptr;
Texture* intro2_picture = nullptr;
Texture* intro3_picture = nullptr;
Texture* intro4_picture = nullptr;
Texture* pier_picture = nullptr;
Texture* raita_picture = nullptr;

Mesh* ground_mesh = nullptr;
Mesh* shell_model = nullptr;
Mesh* ball_model = nullptr;

RenderTarget* scene_target = nullptr;
RenderTarget* post_target_a = nullptr;
RenderTarget* post_target_b = nullptr;

namespace {

// The loading bar on the title picture, in 0..1 of the picture from its top left: the bar
// grows from BAR_LEFT by the progress times BAR_LENGTH, so it never reaches its full length.
const double BAR_LEFT = 0.34668;
const double BAR_LENGTH = 0.333;
const float BAR_TOP = 0.78515625f;
const float BAR_BOTTOM = 0.806640625f;

// Levels of the chain of render targets that nothing draws into.
const int TARGET_CHAIN_LEVELS = 8;

}  // namespace

void load_assets() {
  title_picture = load_jpeg_texture("data/korvatrix-dravo-QV.jpg", nullptr, 0);

  // Shapes the show builds and keeps without drawing; only the grid becomes the ground.
  make_sphere_mesh(24, 24, 0);
  make_closed_sphere_mesh(24, 24, 0);
  make_cube_mesh(1.0f, MESH_DERIVE_TANGENTS);
  ground_mesh = make_grid_mesh(8, 8, 10.0f, 10.0f, 0);
  make_tube_mesh(32, 4, 0);

  const int width = screen_width;
  const int height = screen_height;
  scene_target = create_mrt_target(width, height, 0);
  post_target_a = create_render_target(width, height, 0);
  post_target_b = create_render_target(width, height, 0);
  // Targets that nothing draws into: one more of screen size, three of half size, and a
  // chain of eight halving levels. They still take their memory and their loading steps.
  create_render_target(width, height, 0);
  for (int i = 0; i < 3; i++) create_render_target(width / 2, height / 2, 0);
  int level_width = width;
  int level_height = height;
  for (int level = 0; level < TARGET_CHAIN_LEVELS; level++) {
    create_render_target(level_width, level_height, 0);
    level_width = level_width / 2 > 1 ? level_width / 2 : 1;
    level_height = level_height / 2 > 1 ? level_height / 2 : 1;
  }

  shell_model = build_shell_model(0);
  ball_model = build_ball_model(0);

  // Never drawn, but they draw 82,432 numbers from the random generator before any scene
  // does: the scenes' random tables come after them.
  make_noise_texture(256, 256, 0, 256, 0);
  make_noise_texture(128, 128, 180, 256, 0);
  make_noise_texture(64, 8, 180, 256, 0);

  intro1_picture = load_jpeg_texture("data/intro1.jpg", nullptr, 0);
  intro2_picture = load_jpeg_texture("data/intro2.jpg", nullptr, 0);
  intro3_picture = load_jpeg_texture("data/intro3.jpg", nullptr, 0);
  intro4_picture = load_jpeg_texture("data/intro4.jpg", nullptr, 0);
  pier_picture = load_jpeg_texture("data/pier.jpg", nullptr, 0);
  raita_picture = load_jpeg_texture("data/raita.jpg", nullptr, 0);

  build_builtin_programs();
}

void draw_loading_screen(float progress) {
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  set_viewport();

  glColor4f(1, 1, 1, 1);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluOrtho2D(-1, 1, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glDisable(GL_FOG);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);

  // The title picture is the first asset; until its own step is over the frame stays black.
  if (!title_picture) return;
  draw_picture(title_picture, 1.0f, 0);

  // The bar, in picture coordinates: origin at the top left, y downwards.
  begin_top_left_2d();
  glColor3f(1, 1, 1);
  const auto right = static_cast<float>(progress * BAR_LENGTH + BAR_LEFT);
  glBegin(GL_QUADS);
  const auto left = static_cast<float>(BAR_LEFT);
  glVertex2f(left, BAR_TOP);
  glVertex2f(right, BAR_TOP);
  glVertex2f(right, BAR_BOTTOM);
  glVertex2f(left, BAR_BOTTOM);
  glEnd();
}

}  // namespace kiln
