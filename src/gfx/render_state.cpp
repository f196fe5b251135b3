// Render state, draw flags and full-screen drawing.
#include "gfx/render_state.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "gfx/extensions.h"
#include "image/textures.h"
#include "render/render_targets.h"
#include "shell/gl_window.h"
#include "shell/launcher.h"

namespace kiln {

// The extern declaration in the header gives this const external linkage, so every file sees the
// same address, which clear_target compares.
const Rgba clear_black = {0, 0, 0, 1};

namespace {

// The blending modes in the order in which they win when several bits are set.
struct BlendMode {
  std::uint32_t flag;
  GLenum source, destination;
};
// set_draw_flags takes the first entry whose bit is set, so reordering the rows changes the result
// of combined flags: DRAW_ADD with DRAW_ALPHA blends one, one and gets no alpha test.
const BlendMode BLEND_MODES[] = {
    {DRAW_ADD, GL_ONE, GL_ONE},
    {DRAW_INV_MULTIPLY, GL_ZERO, GL_ONE_MINUS_SRC_COLOR},
    {DRAW_INVERT, GL_ONE_MINUS_DST_COLOR, GL_ZERO},
    {DRAW_MULTIPLY, GL_ZERO, GL_SRC_COLOR},
    {DRAW_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
    {DRAW_INV_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA},
    {DRAW_INV_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA},
    {DRAW_DST_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA},
    {DRAW_SCREEN, GL_ONE, GL_ONE_MINUS_SRC_COLOR},
    {DRAW_EXCLUSION, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR},
};

}  // namespace

// The depth test is LEQUAL here, while set_draw_flags switches to LESS for unblended draws. The
// texture and texture-generation switches belong to the active unit; other units keep theirs.
void reset_render_state(const Rgba* colour) {
  glFrontFace(GL_CCW);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glDisable(GL_FOG);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_TEXTURE_GEN_Q);
  glDisable(GL_TEXTURE_GEN_R);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_1D);
  glDisable(GL_TEXTURE_2D);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_NORMALIZE);
  glDisable(GL_AUTO_NORMAL);
  glEnable(GL_ALPHA_TEST);
  // The alpha test is on but passes every fragment until another alpha function is set.
  glAlphaFunc(GL_ALWAYS, 0);
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_DITHER);
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_POLYGON_SMOOTH);
  glDisable(GL_POINT_SMOOTH);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_LINE_STIPPLE);
  glDisable(GL_LOGIC_OP);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  for (GLenum plane = GL_CLIP_PLANE0; plane <= GL_CLIP_PLANE5; plane++) glDisable(plane);
  glColor4f(1, 1, 1, 1);
  // glClear obeys the depth and colour masks, so both are opened before the clear_target call at
  // the end.
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

  const GLfloat black[] = {0, 0, 0, 1};
  const GLfloat grey[] = {0.8f, 0.8f, 0.8f, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, grey);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0);

  if (antialias == 1) glEnable(GL_MULTISAMPLE_ARB);
  if (colour) clear_target(colour);
}

// set_draw_flags(0) gives back-face culling, depth test and writes, and no blending. It also
// reopens the depth mask, which the clear at the end needs. The stencil test is left as it was.
void reset_pass_state(const Rgba* colour) {
  glFrontFace(GL_CCW);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  set_draw_flags(0);
  disable_texture_units();
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glColor4f(1, 1, 1, 1);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (colour) clear_target(colour);
}

// The depth clear needs the depth mask open, and nothing here opens it: after a draw with
// DRAW_NO_DEPTH it would leave the old depths.
void clear_target(const Rgba* colour) {
  set_viewport();
  // The clear covers the whole framebuffer, letterbox bars included: the scissor is off.
  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Returning here leaves alpha at 0, although clear_black holds an alpha of 1: its values are
  // never read on this path.
  if (colour == &clear_black) return;

  push_gl_state();
  set_ortho_matrices();
  glDisable(GL_FOG);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  // Added to the zeros just cleared, the colour arrives unchanged, and only inside the viewport,
  // so the letterbox bars stay black. pop_gl_state does not bring back the previous blend
  // function.
  glBlendFunc(GL_ONE, GL_ONE);
  glColor4f(colour->r, colour->g, colour->b, colour->a);
  draw_fullscreen_quad();
  pop_gl_state();
}

// DRAW_NO_CULL wins over DRAW_CULL_FRONT, and DRAW_NO_DEPTH closes the depth mask even without
// DRAW_NO_DEPTH_WRITE.
void set_draw_flags(std::uint32_t flags) {
  if (flags & DRAW_NO_CULL) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(flags & DRAW_CULL_FRONT ? GL_FRONT : GL_BACK);
  }

  if (flags & DRAW_NO_DEPTH)
    glDisable(GL_DEPTH_TEST);
  else
    glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(flags & (DRAW_NO_DEPTH | DRAW_NO_DEPTH_WRITE) ? GL_FALSE : GL_TRUE);

  glDisable(GL_ALPHA_TEST);

  const BlendMode* blend = nullptr;
  for (const BlendMode& mode : BLEND_MODES) {
    if (flags & mode.flag) {
      blend = &mode;
      break;
    }
  }
  if (blend) {
    glEnable(GL_BLEND);
    glBlendFunc(blend->source, blend->destination);
    // Lets a blended layer land on geometry already drawn at the same depth, which LESS would
    // reject.
    glDepthFunc(GL_LEQUAL);
    if (blend->flag == DRAW_ALPHA) {
      // Drops fragments with zero alpha, so they write no depth either.
      glEnable(GL_ALPHA_TEST);
      glAlphaFunc(GL_GREATER, 0);
    }
  } else {
    glDisable(GL_BLEND);
  }

  glShadeModel(GL_SMOOTH);

  // Without the bit the stencil state is left as it is, not switched off.
  if (flags & DRAW_STENCIL_DECR) {
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xFFFFFFFF);
    // Each fragment that passes the depth test lowers the stencil value by one, stopping at 0.
    glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
  }
}

// The texture and projection stacks are guaranteed just two entries, so a second push before the
// pop may not fit; clear_target with a fill colour pushes too.
void push_gl_state() {
  glPushAttrib(PUSH_ATTRIB_MASK);
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
}

void pop_gl_state() {
  // Comes first because it restores the active texture unit: each unit has its own texture-matrix
  // stack, and the pop below must hit the one that was pushed.
  glPopAttrib();
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

void disable_texture_units() {
  // Unit 0 comes last so that it is the one left active.
  const GLenum units[] = {GL_TEXTURE3_ARB, GL_TEXTURE2_ARB, GL_TEXTURE1_ARB, GL_TEXTURE0_ARB};
  for (GLenum unit : units) {
    glActiveTextureARB(unit);
    glDisable(GL_TEXTURE_3D);
    glDisable(GL_TEXTURE_2D);
  }
}

// A 1280 x 1024 screen with scale 0.703125 gives y = 152 and height 720. Both casts truncate.
PixelRect letterboxed_picture(int width, int height, double scale) {
  // A 16:9 picture centred on the screen: the bars take the rest of the height.
  return {0, static_cast<int>(height * (1 - scale) * 0.5), width,
          static_cast<int>(height * scale)};
}

void set_viewport() {
  if (target_depth < 1) {
    PixelRect picture = letterboxed_picture(screen_width, screen_height, letterbox_scale);
    glViewport(picture.x, picture.y, picture.width, picture.height);
  } else {
    // The depth doubles as the index of the top entry, so targets are read from slot 1 upwards.
    const RenderTarget* target = target_stack[target_depth];
    glViewport(0, 0, target->width, target->height);
  }
}

void set_ortho_matrices() {
  set_viewport();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // With near 1 and far -1 this is the identity matrix, so vertices pass through with z unflipped.
  // The old matrices are overwritten; callers that need them push first.
  glOrtho(-1, 1, -1, 1, 1, -1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// Restores nothing itself; draw_picture wraps it in push_gl_state and pop_gl_state.
void begin_2d(std::uint32_t flags) {
  set_draw_flags(flags | DRAW_NO_CULL | DRAW_NO_DEPTH);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_TEXTURE_GEN_Q);
  glDisable(GL_TEXTURE_GEN_R);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glShadeModel(GL_SMOOTH);
  glDisable(GL_AUTO_NORMAL);
  set_ortho_matrices();
}

void draw_picture(const Texture* texture, float brightness, std::uint32_t flags) {
  push_gl_state();
  begin_2d(flags);
  bind_texture(texture, flags | TEX_CLAMP);
  // Alpha carries the brightness too, so under DRAW_ALPHA it counts twice: at 0.5 an opaque texel
  // adds a quarter of its colour.
  glColor4f(brightness, brightness, brightness, brightness);
  // Half a viewport beyond each edge, clipped: on the visible part s runs 0..1 from left
  // to right and t 0..1 from the top down, so the picture's row 0 is at the top.
  glBegin(GL_POLYGON);
  glTexCoord2f(-0.25f, 1.25f);
  glVertex2f(-1.5f, -1.5f);
  glTexCoord2f(1.25f, 1.25f);
  glVertex2f(1.5f, -1.5f);
  glTexCoord2f(1.25f, -0.25f);
  glVertex2f(1.5f, 1.5f);
  glTexCoord2f(-0.25f, -0.25f);
  glVertex2f(-1.5f, 1.5f);
  glEnd();
  pop_gl_state();
}

// Needs set_ortho_matrices first and takes the current colour. The corners run counter-clockwise,
// so the quad survives back-face culling.
void draw_fullscreen_quad() {
  const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  glBegin(GL_QUADS);
  for (const auto& corner : corners) {
    glMultiTexCoord2fARB(GL_TEXTURE0_ARB, corner[0], corner[1]);
    glMultiTexCoord2fARB(GL_TEXTURE1_ARB, corner[0], corner[1]);
    // Maps 0..1 to -1..1. glVertex2f emits the vertex with the coordinates current at that moment,
    // so it follows both texture calls.
    glVertex2f(corner[0] * 2 - 1, corner[1] * 2 - 1);
  }
  glEnd();
}

}  // namespace kiln
