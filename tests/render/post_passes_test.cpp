// Post-processing passes on the real off-screen GL, pixels read back: the blur step and the
// four-step blur against a model of the box blur, the sound answer to radius 0, the
// contrast stretch, the sketch formula on made-up colour and depth, the whole chain on a
// lit scene, whose picture is written to sketch_chain.ppm for a person to look at, and the
// whole chain on a small screen against the CPU model of sketch_model.h, which every
// wrong value or pass order of the chain would leave far from GL's picture.
#include "render/post_passes.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "gfx/extensions.h"
#include "gfx/render_state.h"
#include "image/jpeg_loader.h"
#include "image/procedural_textures.h"
#include "image/texture_readback.h"
#include "render/render_targets.h"
#include "render/shader_programs.h"
#include "render/sketch_model.h"
#include "render/sketch_scene.h"
#include "shell/gl_window.h"
#include "shell/launcher.h"
#include "show_context.h"

namespace kiln {
namespace {

using namespace testing_support;

class PostPassesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_show_context();
    if (!sketch_program) build_builtin_programs();
  }
};

void upload_rgba(GLuint texture, int width, int height, const std::vector<unsigned char>& rgba) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
}

void upload_grey(GLuint texture, int width, int height, const GreyPicture& grey) {
  std::vector<unsigned char> rgba;
  for (int value : grey) rgba.insert(rgba.end(), {static_cast<unsigned char>(value),
                                                  static_cast<unsigned char>(value),
                                                  static_cast<unsigned char>(value), 255});
  upload_rgba(texture, width, height, rgba);
}

GreyPicture read_red(GLuint texture) {
  Level level = read_level(texture, 0);
  GreyPicture red;
  for (int y = 0; y < level.height; y++)
    for (int x = 0; x < level.width; x++) red.push_back(level.texel(x, y)[0]);
  return red;
}

// One step of "blur" drawn by hand into destination: the average of the 2 x radius
// samples of source from -radius to radius - 1 texels along (dx, dy).
void draw_blur_step(RenderTarget* destination, const RenderTarget* source, float dx, float dy,
                    int radius) {
  push_render_target(destination);
  reset_pass_state(nullptr);
  glClear(GL_COLOR_BUFFER_BIT);
  begin_2d(DRAW_NO_DEPTH);
  glUseProgramObjectARB(blur_program);
  glUniform1iARB(glGetUniformLocationARB(blur_program, "t_color"), 0);
  bind_unit_texture(source->color_tex, 0, GL_TEXTURE_2D, TEX_CLAMP | TEX_NO_MIPMAP);
  glUniform2fARB(glGetUniformLocationARB(blur_program, "direction"), dx, dy);
  glUniform1iARB(glGetUniformLocationARB(blur_program, "radius"), radius);
  draw_fullscreen_quad();
  glUseProgramObjectARB(0);
  pop_render_target();
}

TEST_F(PostPassesTest, BlurOfRadiusOneAveragesTheSampleBeforeAndTheCentre) {
  const GreyPicture row = {0, 20, 60, 100, 160, 200, 240, 250};
  RenderTarget* source = create_render_target(8, 1, TEX_NO_MIPMAP);
  RenderTarget* destination = create_render_target(8, 1, TEX_NO_MIPMAP);
  upload_grey(source->color_tex, 8, 1, row);

  draw_blur_step(destination, source, 1.0f / 8, 0, 1);
  // Column 0's earlier sample clamps to itself.
  EXPECT_EQ(read_red(destination->color_tex),
            (GreyPicture{0, 10, 40, 80, 130, 180, 220, 245}));
}

TEST_F(PostPassesTest, FourBlurStepsSpreadABrightPixelAsTheBoxBlurPredicts) {
  constexpr int SIZE = 32, RADIUS = 2;
  RenderTarget* target = create_render_target(SIZE, SIZE, 0);
  RenderTarget* partner = create_render_target(SIZE, SIZE, 0);
  GreyPicture picture(SIZE * SIZE, 0);
  picture[16 * SIZE + 16] = 255;
  upload_grey(target->color_tex, SIZE, SIZE, picture);
  upload_grey(partner->color_tex, SIZE, SIZE, GreyPicture(SIZE * SIZE, 99));

  int depth_before = target_depth;
  blur_pass(target, partner, RADIUS);
  EXPECT_EQ(target_depth, depth_before);
  EXPECT_EQ(gl_integer(GL_FRAMEBUFFER_BINDING_EXT), 0);

  GreyPicture expected = model_blur(picture, SIZE, SIZE, ChainModel{.radius = RADIUS});
  GreyPicture blurred = read_red(target->color_tex);
  int lit = 0;
  for (int i = 0; i < SIZE * SIZE; i++) {
    EXPECT_NEAR(blurred[i], expected[i], 1) << "x " << i % SIZE << " y " << i / SIZE;
    if (expected[i] > 0) lit++;
  }
  // The pixel has really spread (the model is lopsided, one sample more on the negative
  // side, so a step along a wrong direction or sign would not match it).
  EXPECT_GT(lit, 30);
}

TEST_F(PostPassesTest, BlurRadiusZeroLeavesThePictureAsItIs) {
  // "blur" would divide by zero here; a screen narrower than 160 pixels gets no blur.
  RenderTarget* target = create_render_target(16, 16, TEX_NO_MIPMAP);
  RenderTarget* partner = create_render_target(16, 16, TEX_NO_MIPMAP);
  GreyPicture picture(16 * 16);
  for (int i = 0; i < 16 * 16; i++) picture[i] = (i * 37) % 256;
  upload_grey(target->color_tex, 16, 16, picture);
  upload_grey(partner->color_tex, 16, 16, GreyPicture(16 * 16, 99));

  for (int radius : {0, -3}) {
    blur_pass(target, partner, radius);
    EXPECT_EQ(target_depth, 0);
    EXPECT_EQ(read_red(target->color_tex), picture) << radius;
    EXPECT_EQ(read_red(partner->color_tex), GreyPicture(16 * 16, 99)) << radius;
  }
}

TEST_F(PostPassesTest, BlurRadiusIsTheScreenWidthOver160) {
  const std::pair<int, int> cases[] = {{640, 4}, {800, 5},  {1024, 6}, {1280, 8},
                                       {1919, 11}, {160, 1}, {159, 0}};
  for (const auto& [width, radius] : cases) EXPECT_EQ(sketch_blur_radius(width), radius) << width;
}

TEST_F(PostPassesTest, ContrastStretchesAboutTheApex) {
  // A float texture, so that 0.5, 0.625 and 0.375 reach the program exactly.
  struct Case {
    float in[3];
    float out[3];
  };
  const Case cases[] = {
      {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}},
      {{0.625f, 0.625f, 0.625f}, {1.0f, 1.0f, 1.0f}},
      {{0.375f, 0.375f, 0.375f}, {0.0f, 0.0f, 0.0f}},
      // Green stretched alone with red and blue's differences kept: (0.6, 0.5, 0.4); every
      // channel stretched: (0.9, 0.5, 0.1); the even mix of the two.
      {{0.6f, 0.5f, 0.4f}, {0.75f, 0.5f, 0.25f}},
  };
  constexpr int COUNT = sizeof cases / sizeof cases[0];
  std::vector<float> texels;
  for (const Case& c : cases) texels.insert(texels.end(), {c.in[0], c.in[1], c.in[2], 1.0f});
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F_ARB, COUNT, 1, 0, GL_RGBA, GL_FLOAT, texels.data());
  RenderTarget source = {0, 0, texture, 0, COUNT, 1};

  RenderTarget* destination = create_render_target(COUNT, 1, TEX_NO_MIPMAP);
  push_render_target(destination);
  contrast_pass(&source, 4.0f, 0.5f, 0);
  pop_render_target();

  Level out = read_level(destination->color_tex, 0);
  for (int i = 0; i < COUNT; i++) {
    for (int c = 0; c < 3; c++)
      EXPECT_NEAR(out.texel(i, 0)[c], cases[i].out[c] * 255.0, 1.0) << "case " << i;
    EXPECT_EQ(out.texel(i, 0)[3], 255);
  }
  glDeleteTextures(1, &texture);
}

TEST_F(PostPassesTest, SketchShadesByColourAndDepthEdgesInGrey) {
  // Made-up scene outputs: red brightness rising upwards; packed depth with a step of 0.02
  // at column 20 and a gentle slope upwards. A flat stroke texture of 128 at every mipmap
  // level takes the strokes out, which leaves br = 0.5 + (128/255 - 0.5) x contrast + red - 0.5 + outline x the
  // depth differences to the left and below, clamped.
  constexpr int W = 40, H = 24;
  RenderTarget* scene = create_mrt_target(W, H, TEX_NO_MIPMAP);
  std::vector<unsigned char> colour, depth;
  for (int y = 0; y < H; y++) {
    for (int x = 0; x < W; x++) {
      auto red = static_cast<unsigned char>(60 + y * 5);
      colour.insert(colour.end(), {red, 17, 200, 255});
      auto coarse = static_cast<unsigned char>(x < 20 ? 64 : 69);
      depth.insert(depth.end(), {coarse, static_cast<unsigned char>(y * 3), 0, 255});
    }
  }
  upload_rgba(scene->color_tex, W, H, colour);
  upload_rgba(scene->color_tex2, W, H, depth);
  std::vector<unsigned char> flat(16 * 16 * 4, 128);
  Texture* flat_stroke = create_texture(16, 16, 0, 1.0f, 1.0f, flat.data(), build_glu_mipmaps);

  RenderTarget* out = create_render_target(W, H, TEX_NO_MIPMAP);
  const float contrast = 4.0f, outline = 4.0f;
  push_render_target(out);
  sketch_pass(scene, flat_stroke, contrast, 128.0f, 1024.0f, outline);
  pop_render_target();

  auto depth_at = [&](int x, int y) {
    x = std::max(x, 0);  // the samples clamp at the left and bottom edges
    y = std::max(y, 0);
    const unsigned char* t = &depth[(static_cast<std::size_t>(y) * W + x) * 4];
    return t[0] / 255.0 + t[1] / 255.0 / 256.0 + t[2] / 255.0 / 65536.0;
  };
  Level picture = read_level(out->color_tex, 0);
  for (int y = 0; y < H; y++) {
    for (int x = 0; x < W; x++) {
      double z0 = depth_at(x, y);
      double edge = std::fabs(depth_at(x - 1, y) - z0) + std::fabs(depth_at(x, y - 1) - z0);
      double br = 0.5 + (128 / 255.0 - 0.5) * contrast + (60 + y * 5) / 255.0 - 0.5 +
                  edge * outline;
      br = std::clamp(br, 0.0, 1.0);
      const unsigned char* p = picture.texel(x, y);
      ASSERT_NEAR(p[0], br * 255, 1.0) << "x " << x << " y " << y;
      ASSERT_EQ(p[1], p[0]);
      ASSERT_EQ(p[2], p[0]);
      ASSERT_EQ(p[3], 255);
    }
  }
  // The depth step at column 20 changes the picture there by the outline term (about 20
  // grey levels), its left neighbour not at all.
  EXPECT_NEAR(picture.texel(20, 10)[0] - picture.texel(19, 10)[0], 0.0196 * outline * 255, 2);
}

// The show's targets at screen size, a white texture for the scene to modulate, and the
// stroke picture of the generated artwork.
struct ChainAssets {
  RenderTarget* scene;
  RenderTarget* target_a;
  RenderTarget* target_b;
  Texture* white;
  Texture* stroke;
};

ChainAssets make_chain_assets() {
  const int w = screen_width, h = screen_height;
  return {create_mrt_target(w, h, 0), create_render_target(w, h, 0),
          create_render_target(w, h, 0), make_solid_texture(4, 4, 255, 255, 255, 255, 0),
          load_jpeg_texture(KILN_ARTWORK_DATA_DIR "/raita.jpg", nullptr, 0)};
}

// Draws the test scene and runs the chain; the screen's pixels afterwards.
std::vector<unsigned char> run_chain(const ChainAssets& a) {
  draw_test_scene(a.scene, a.white);
  draw_sketch_chain(a.scene, a.target_a, a.target_b, a.stroke);
  return read_pixels(screen_width, screen_height);
}

TEST_F(PostPassesTest, ChainTurnsALitSceneIntoAPencilDrawingOnTheScreen) {
  const int W = screen_width, H = screen_height;
  ASSERT_EQ(W, 1024);
  ChainAssets assets = make_chain_assets();
  ASSERT_NE(assets.stroke, nullptr);
  RenderTarget* scene = assets.scene;

  std::vector<unsigned char> first = run_chain(assets);
  EXPECT_EQ(target_depth, 0);
  EXPECT_EQ(gl_integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
  ASSERT_TRUE(write_ppm("sketch_scene.ppm", W, H, read_level(scene->color_tex, 0).rgba));
  ASSERT_TRUE(write_ppm("sketch_chain.ppm", W, H, first));
  // The same frame again gives the same picture.
  EXPECT_TRUE(run_chain(assets) == first);

  // 4:3 screen: the 16:9 picture between black bars of 96 rows, which the contrast pass's
  // clear blacked; grey everywhere.
  for (int y = 0; y < H; y++) {
    for (int x = 0; x < W; x++) {
      const unsigned char* p = &first[(static_cast<std::size_t>(y) * W + x) * 4];
      if (y < 96 || y >= 672)
        ASSERT_EQ(p[0] + p[1] + p[2], 0) << "bar at " << x << ", " << y;
      else
        ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "grey at " << x << ", " << y;
    }
  }

  // What the scene had at each screen pixel of the picture (its rows squeezed into the
  // picture's 576), sorted into tones; the picture's mean there, and how often it crosses
  // mid-grey from one pixel to the next along a row (the strokes).
  Level scene_colour = read_level(scene->color_tex, 0);
  struct Tone {
    const char* name;
    int lowest, highest;  // the scene's red, 0 to 255; -1 for where nothing was drawn
    double sum = 0;
    int count = 0, crossings = 0;
  };
  Tone tones[] = {{"nothing drawn", -1, -1}, {"turned away", 0, 56}, {"mid", 68, 96},
                  {"lit", 112, 255}};
  for (int y = 96; y < 672; y++) {
    int scene_row = (y - 96) * H / 576;
    for (int x = 1; x < W; x++) {
      const unsigned char* s = scene_colour.texel(x, scene_row);
      int value = s[3] == 0 ? -1 : s[0];
      int here = first[(static_cast<std::size_t>(y) * W + x) * 4];
      int before = first[(static_cast<std::size_t>(y) * W + x - 1) * 4];
      for (Tone& tone : tones) {
        if (value < tone.lowest || value > tone.highest) continue;
        tone.sum += here;
        tone.count++;
        if ((here < 128) != (before < 128)) tone.crossings++;
      }
    }
  }
  const Tone& nothing = tones[0];
  const Tone& away = tones[1];
  const Tone& mid = tones[2];
  const Tone& lit = tones[3];
  for (const Tone& tone : tones) ASSERT_GT(tone.count, 5000) << tone.name;
  auto mean = [](const Tone& tone) { return tone.sum / tone.count; };
  // Black where nothing was drawn and on faces turned from the light, white paper where
  // the light falls fully, strokes between them.
  // Black where nothing was drawn, white paper where the light falls fully, and strokes
  // between them, the denser the darker the face.
  EXPECT_LT(mean(nothing), 5.0);
  EXPECT_GT(mean(lit), 230.0);
  EXPECT_LT(mean(away) + 40.0, mean(mid));
  EXPECT_LT(mean(mid) + 20.0, mean(lit));
  EXPECT_GT(100.0 * away.crossings / away.count, 0.5);
  EXPECT_GT(100.0 * mid.crossings / mid.count, 0.5);
}

TEST_F(PostPassesTest, NearestReadsOfEqualSizedTargetsGiveTheLinearPicture) {
  ChainAssets assets = make_chain_assets();
  ASSERT_NE(assets.stroke, nullptr);
  std::vector<unsigned char> picture = run_chain(assets);
  // The sketch and the blur read their equal-sized targets with nearest filtering.
  for (GLuint texture : {assets.scene->color_tex, assets.scene->color_tex2,
                         assets.target_b->color_tex}) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST) << texture;
  }

  // Sampler objects on units 0 and 1 override the textures' own filters: with linear ones
  // the chain gives the picture of linear filtering, which must be the same.
  auto gen_samplers = reinterpret_cast<PFNGLGENSAMPLERSPROC>(get_gl_proc("glGenSamplers"));
  auto bind_sampler = reinterpret_cast<PFNGLBINDSAMPLERPROC>(get_gl_proc("glBindSampler"));
  auto sampler_parameter =
      reinterpret_cast<PFNGLSAMPLERPARAMETERIPROC>(get_gl_proc("glSamplerParameteri"));
  ASSERT_TRUE(gen_samplers && bind_sampler && sampler_parameter);
  GLuint linear = 0;
  gen_samplers(1, &linear);
  sampler_parameter(linear, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  sampler_parameter(linear, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  sampler_parameter(linear, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  sampler_parameter(linear, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  draw_test_scene(assets.scene, assets.white);
  bind_sampler(0, linear);
  bind_sampler(1, linear);
  draw_sketch_chain(assets.scene, assets.target_a, assets.target_b, assets.stroke);
  std::vector<unsigned char> linear_picture = read_pixels(screen_width, screen_height);
  bind_sampler(0, 0);
  bind_sampler(1, 0);

  std::size_t differing = 0;
  for (std::size_t i = 0; i < picture.size(); i++) differing += picture[i] != linear_picture[i];
  EXPECT_EQ(differing, 0u);
}

// The screen set to width x height and 16:9, so that its letterboxed viewport is the whole
// (0, 0, width, height) of the window, for the life of the record.
class ScreenSize {
 public:
  ScreenSize(int width, int height) {
    screen_width = width;
    screen_height = height;
    screen_aspect = 16.0f / 9.0f;
    letterbox_scale = 1.0f;
  }
  ~ScreenSize() {
    screen_width = width_;
    screen_height = height_;
    screen_aspect = aspect_;
    letterbox_scale = letterbox_;
  }

 private:
  int width_ = screen_width, height_ = screen_height;
  float aspect_ = screen_aspect, letterbox_ = letterbox_scale;
};

// The scene the model is held against: red brightness waving between about 0.15 and 0.85
// (green and blue unlike red, so that only a sketch that reads red matches); packed depth
// on gentle waves whose slopes turn the strokes everywhere, both ways and by x and y; a
// nearer rectangle and disc and a farther wedge, whose edges the outline term brightens
// and where the strokes turn sharply; and a patch of one-pixel checks, every pixel on a
// depth edge, where the outline term covers an area that the blur cannot thin. Depth
// stays below 0.08: GL sums the packed channels in float and the strokes multiply depth
// differences by 1024 x 128, so the smaller the depth, the finer the float steps.
SketchInput sketch_model_scene(int width, int height) {
  SketchInput in;
  in.width = width;
  in.height = height;
  const double pi = 3.14159265358979;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      double red = 0.5 + 0.3 * std::sin(2 * pi * x / width * 1.5 + 0.4) *
                             std::cos(2 * pi * y / height * 0.75 + 0.3) +
                   0.05 * (2.0 * y / height - 1);
      int r = static_cast<int>(std::lround(red * 255));
      in.colour.insert(in.colour.end(), {static_cast<unsigned char>(r),
                                         static_cast<unsigned char>(255 - r), 90, 255});
      // Slopes below 0.00095 a pixel across and 0.0012 up: away from the edges the stroke
      // direction before normalising stays at least 0.5 long, too long for the float
      // rounding of GL's depth differences to turn it visibly.
      double z = 0.035 + 0.0069 * std::sin(2 * pi * x / 50 + 0.02 * y) +
                 0.0048 * std::sin(2 * pi * y / 30 + 0.01 * x);
      if (x >= 60 && x < 140 && y >= 40 && y < 110) z -= 0.02;
      if (x + 2 * y > 420) z += 0.03;
      if ((x - 230) * (x - 230) + (y - 60) * (y - 60) < 900) z -= 0.02;
      if (x >= 20 && x < 60 && y >= 120 && y < 170 && (x + y) % 2) z += 0.025;
      auto packed = static_cast<long>(std::lround(z * 255 * 65536));
      in.depth.insert(in.depth.end(), {static_cast<unsigned char>(packed >> 16),
                                       static_cast<unsigned char>(packed >> 8 & 255),
                                       static_cast<unsigned char>(packed & 255), 255});
    }
  }
  return in;
}

// The wave 1 - |2 fract(s + 2t) - 1| at the texel centres of a width x height level: a ramp
// up and a ramp down, along which both stroke coordinates move, the same at every level.
// A single ramp would jump from its top back to its bottom, where the float rounding of
// GL's stroke coordinate would turn a pixel from white to black.
std::vector<unsigned char> ramp_texels(int width, int height) {
  std::vector<unsigned char> texels;
  for (int j = 0; j < height; j++) {
    for (int i = 0; i < width; i++) {
      double f = (i + 0.5) / width + 2 * (j + 0.5) / height;
      auto level = static_cast<unsigned char>(
          std::lround((1 - std::fabs(2 * (f - std::floor(f)) - 1)) * 255));
      texels.insert(texels.end(), {level, level, level, 255});
    }
  }
  return texels;
}

// A mipmap builder whose every level holds the ramps.
void build_ramp_levels(int width, int height, unsigned char* pixels) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  for (int level = 1; width > 1 || height > 1; level++) {
    width = std::max(1, width / 2);
    height = std::max(1, height / 2);
    std::vector<unsigned char> texels = ramp_texels(width, height);
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texels.data());
  }
}

// How far two pictures of width x height lie apart: the largest difference of a pixel,
// and the largest of the mean differences over blocks of 10 x 10 pixels. The block means
// let GL's rounding, which goes either way from pixel to pixel, cancel, while a wrong value
// shifts a whole area one way.
struct Distance {
  int pixel = 0;
  double block = 0;
};

Distance distance(const GreyPicture& a, const GreyPicture& b, int width, int height) {
  constexpr int BLOCK = 10;
  Distance d;
  for (std::size_t i = 0; i < a.size(); i++) d.pixel = std::max(d.pixel, std::abs(a[i] - b[i]));
  for (int top = 0; top + BLOCK <= height; top += BLOCK) {
    for (int left = 0; left + BLOCK <= width; left += BLOCK) {
      int sum = 0;
      for (int y = top; y < top + BLOCK; y++) {
        for (int x = left; x < left + BLOCK; x++) {
          std::size_t at = static_cast<std::size_t>(y) * width + x;
          sum += a[at] - b[at];
        }
      }
      d.block = std::max(d.block, std::abs(sum) / static_cast<double>(BLOCK * BLOCK));
    }
  }
  return d;
}

std::ostream& operator<<(std::ostream& out, const Distance& d) {
  return out << "largest pixel difference " << d.pixel << ", largest block mean " << d.block;
}

TEST_F(PostPassesTest, ChainMatchesItsModelAndNoWrongValueOrPassOrderWould) {
  // 320 / 160: a blur radius of 2.
  constexpr int W = 320, H = 180, RADIUS = 2, STROKE_SIZE = 64;
  ScreenSize screen(W, H);
  SketchInput input = sketch_model_scene(W, H);
  RenderTarget* scene = create_mrt_target(W, H, 0);
  RenderTarget* target_a = create_render_target(W, H, 0);
  RenderTarget* target_b = create_render_target(W, H, 0);
  upload_rgba(scene->color_tex, W, H, input.colour);
  upload_rgba(scene->color_tex2, W, H, input.depth);
  std::vector<unsigned char> ramp = ramp_texels(STROKE_SIZE, STROKE_SIZE);
  Texture* stroke =
      create_texture(STROKE_SIZE, STROKE_SIZE, 0, 1.0f, 1.0f, ramp.data(), build_ramp_levels);
  // At density 128 the stroke coordinate moves about 128 / W of a period a pixel, so GL
  // would read a level of two to four texels a period, where the filter cuts the ramps'
  // corners by a different amount at every level, and which level llvmpipe takes rests on
  // its approximated derivatives of each 2 x 2 quad. The level of detail is therefore held
  // at 0 (the chain sets no such limit): the chain still binds the texture repeating with
  // mipmapped filtering, and the model reads level 0 bilinearly with the same wrap.
  glBindTexture(GL_TEXTURE_2D, stroke->gl_name);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, 0.0f);
  input.stroke = read_level(stroke->gl_name, 0);

  draw_sketch_chain(scene, target_a, target_b, stroke);
  EXPECT_EQ(target_depth, 0);
  std::vector<unsigned char> pixels = read_pixels(W, H);
  GreyPicture drawn;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    ASSERT_TRUE(pixels[i] == pixels[i + 1] && pixels[i + 1] == pixels[i + 2]) << i / 4;
    ASSERT_EQ(pixels[i + 3], 255) << i / 4;
    drawn.push_back(pixels[i]);
  }

  // GL and the model round apart: about a quarter of the blur's averages of four samples
  // end in exactly half a level, which GL's float sums send either way, and a level's
  // difference left after the blur is multiplied by 4 in the final stretch. Two levels of
  // the blurred picture, 8 on the screen, at a pixel; under one, 3 on the screen, in a
  // block's mean, where such differences mostly cancel.
  constexpr int PIXEL_TOLERANCE = 8;
  constexpr double BLOCK_TOLERANCE = 3.0;
  ChainModel chain;
  chain.radius = RADIUS;
  Distance from_model = distance(model_chain(input, chain), drawn, W, H);
  EXPECT_LE(from_model.pixel, PIXEL_TOLERANCE) << from_model;
  EXPECT_LE(from_model.block, BLOCK_TOLERANCE) << from_model;

  // The model with one wrong value or choice lies clearly further from GL's picture: more
  // than three times the tolerance in some block.
  struct Mutation {
    const char* name;
    void (*change)(ChainModel&);
  };
  const Mutation mutations[] = {
      {"density 127", [](ChainModel& m) { m.tiheys = 127; }},
      {"density 129", [](ChainModel& m) { m.tiheys = 129; }},
      {"normal scale 512", [](ChainModel& m) { m.normalscale = 512; }},
      {"normal scale 2048", [](ChainModel& m) { m.normalscale = 2048; }},
      {"outline 0", [](ChainModel& m) { m.outline = 0; }},
      {"outline 3", [](ChainModel& m) { m.outline = 3; }},
      {"outline 5", [](ChainModel& m) { m.outline = 5; }},
      {"sketch contrast 3.5", [](ChainModel& m) { m.contrast = 3.5; }},
      {"sketch contrast 4.5", [](ChainModel& m) { m.contrast = 4.5; }},
      {"stroke coordinate without uv.x", [](ChainModel& m) { m.stroke_by_uv_x = false; }},
      {"stroke direction not normalised", [](ChainModel& m) { m.normalise = false; }},
      {"blur radius 1", [](ChainModel& m) { m.radius = 1; }},
      {"blur radius 3", [](ChainModel& m) { m.radius = 3; }},
      {"blur samples from -r + 1 to r", [](ChainModel& m) { m.blur_shift = 1; }},
      {"second diagonal as the first", [](ChainModel& m) { m.directions[3][1] = 1; }},
      {"stretch k 3", [](ChainModel& m) { m.k = 3; }},
      {"stretch k 5", [](ChainModel& m) { m.k = 5; }},
      {"stretch apex 0.45", [](ChainModel& m) { m.apex = 0.45; }},
      {"stretch apex 0.55", [](ChainModel& m) { m.apex = 0.55; }},
      {"blur before the sketch", [](ChainModel& m) { m.order = PassOrder::BLUR_SKETCH_CONTRAST; }},
      {"stretch before the blur", [](ChainModel& m) { m.order = PassOrder::SKETCH_CONTRAST_BLUR; }},
  };
  for (const Mutation& mutation : mutations) {
    ChainModel wrong = chain;
    mutation.change(wrong);
    Distance from_wrong = distance(model_chain(input, wrong), drawn, W, H);
    EXPECT_GT(from_wrong.block, 3 * BLOCK_TOLERANCE) << mutation.name << ": " << from_wrong;
  }
}

}  // namespace
}  // namespace kiln
