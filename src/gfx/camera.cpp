// Camera and projection.
#include "gfx/camera.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "gfx/render_state.h"
#include "shell/launcher.h"

namespace kiln {

Camera default_camera(float distance) {
  Camera camera{};
  camera.eye = {0, 0, -distance};
  camera.target = {0, 0, 0};
  camera.up = {0, 1, 0};
  camera.shift_x = 0;
  camera.shift_y = 0;
  camera.z_near = 0.1f;
  camera.z_far = 1000.0f;
  camera.fov_y = 90.0f;
  camera.roll = 0;
  return camera;
}

void apply_camera(const Camera* camera) {
  set_viewport();
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glTranslatef(camera->shift_x, camera->shift_y, 0);
  // The letterboxed viewport's shape: 16:9 whatever the screen's.
  double aspect = static_cast<double>(screen_aspect) / letterbox_scale;
  gluPerspective(camera->fov_y, aspect, camera->z_near, camera->z_far);
  glRotatef(camera->roll, 0, 0, 1);

  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(camera->eye.x, camera->eye.y, camera->eye.z, camera->target.x, camera->target.y,
            camera->target.z, camera->up.x, camera->up.y, camera->up.z);
}

void set_light(const float position[3], const float colour[4]) {
  // 0.2 x colour worked out in double and kept as float: in float arithmetic about one
  // colour value in five would come out a last place off.
  const GLfloat ambient[] = {static_cast<GLfloat>(0.2 * colour[0]),
                             static_cast<GLfloat>(0.2 * colour[1]),
                             static_cast<GLfloat>(0.2 * colour[2]), 1.0f};
  // w = 0: a directional light from the direction of position.
  const GLfloat light_position[] = {position[0], position[1], position[2], 0};
  const GLfloat black[] = {0, 0, 0, 1};

  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glLightfv(GL_LIGHT0, GL_POSITION, light_position);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
  glLightfv(GL_LIGHT0, GL_SPECULAR, black);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 0);
  glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0);
  glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0);

  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, colour);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 64);
}

}  // namespace kiln
