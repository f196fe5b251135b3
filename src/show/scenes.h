// The scenes the timeline draws: white line streaks falling over the intro pictures, and
// the 3D scene (an orbiting camera over a field of 16384 boxes, two shells, the ground and
// an enclosing ball) drawn into the scene target with colour and packed depth.
//
// Each scene fills its random tables from the engine's one generator the first time it
// runs and keeps them for the rest of the show: the streak table on the show's first frame,
// the scene table and then the box tables on the first frame of the 3D scene. The order of
// those first calls is therefore part of the show's look. Nothing here allocates: the box
// field's arrays are static and its batches use scratch memory. Main thread, with the GL
// context current.
#pragma once

#include "gfx/camera.h"

namespace kiln {

constexpr int STREAK_TABLE_SIZE = 32768;
constexpr int SCENE_TABLE_SIZE = 4096;
constexpr int BOX_TABLE_SIZE = 4096;
constexpr int BOX_FIELD_SIZE = 16384;

// The first-use tables, each with its flag (0 until filled, then 1, never refilled).
extern float streak_table[STREAK_TABLE_SIZE];  // random_float each; 4 a line, 3 used
extern int streak_table_filled;
extern float scene_table[SCENE_TABLE_SIZE];    // products of two draws; read by nothing
extern int scene_table_filled;
extern float box_offsets[BOX_TABLE_SIZE];      // differences of two draws: box positions
extern float box_sizes[BOX_TABLE_SIZE];        // one draw each: box sizes
extern int box_tables_filled;

// The box field of the latest draw_box_field: centres and half sizes, box_count of them.
extern Vec3 box_centres[BOX_FIELD_SIZE];
extern Vec3 box_half_sizes[BOX_FIELD_SIZE];
extern int box_count;

// 2D drawing in fractions of the current viewport, from its top left (x across, y down),
// with identity modelview and texturing off on units 0 to 3.
void begin_top_left_2d();

// amount x 2048 white lines over the current target, each falling once per beat t at its
// own phase, transparent at its top and brightest at its bottom, width pixels wide. Leaves
// additive blending and line smoothing on for the next frame's reset to undo.
void draw_line_streaks(float t, float amount, float width);
// The 3D scene at ShowTime t into the current target: box_time drives the box field,
// brightness its grey. Clears the target first.
void draw_3d_scene(float t, float box_time, float brightness);
// Places the 16384 boxes for box_time and draws them: boxes fade in by index as box_time
// passes 0.5, and from 16 on every box is drawn at full size.
void draw_box_field(float box_time);

// The camera of the 3D scene at ShowTime t: circling the origin, rolling gently, jumping
// to the other side of its circle at t = 8, low and high by turns until t = 12, and moving
// away from t = 9.5.
Camera scene_camera(float t);
// The scale of the additive ball, f units of ShowTime after it appears at t = 9.5.
float additive_ball_scale(float f);

}  // namespace kiln
