// The show's assets and the loading screen that is shown while they are made.
//
// Every texture, mesh and render target the show draws with is made once, at start-up, in
// one fixed order, and held in the slots below until the program ends. Some assets are
// made and never drawn: they still move the loading bar, and the noise textures among them
// draw from the engine's random generator, so the scenes' random tables (and with them the
// look of the show) depend on their being made, in this order. Each asset takes one
// loading step; with the three start-up textures that makes the 35 steps of the bar.
// Main thread, with the GL context current.
#pragma once

namespace kiln {

struct Mesh;
struct RenderTarget;
struct Texture;

// The pictures of the data folder.
extern Texture* title_picture;   // the loading screen's picture
extern Texture* intro1_picture;  // the four pictures of the intro, in order
extern Texture* intro2_picture;
extern Texture* intro3_picture;
extern Texture* intro4_picture;
extern Texture* pier_picture;    // the box field's texture
extern Texture* raita_picture;   // the pencil strokes of the sketch pass

// The meshes the 3D scene draws.
extern Mesh* ground_mesh;  // an 8 x 8 grid of 10-unit cells
extern Mesh* shell_model;  // a thick-walled open cone
extern Mesh* ball_model;   // the ball that encloses the scene

// Screen-sized render targets: the 3D scene's colour and packed depth, and the two the
// post passes work in.
extern RenderTarget* scene_target;
extern RenderTarget* post_target_a;
extern RenderTarget* post_target_b;

// Makes every asset in the show's order, then builds the shader programs.
void load_assets();

// The loading screen for a progress in [0, 1): black until the title picture exists, then
// the title picture with a white bar whose length follows the progress. Installed as the
// loading steps' drawer at the very start of start-up.
void draw_loading_screen(float progress);

}  // namespace kiln
