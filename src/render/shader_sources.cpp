// The built-in GLSL texts. The two depth helpers are written once here and joined into
// every text that needs them by the C++ compiler, so the packed format has one definition
// and each program is still one whole text when it reaches GL.
#include "render/shader_sources.h"

#include <array>
#include <cstddef>

namespace kiln {

namespace {

// The parts joined into one NUL-terminated text at compile time.
template <std::size_t... Sizes>
constexpr auto glsl_text(const char (&... parts)[Sizes]) {
  // Each part's size counts its own NUL, so the sum less the number of parts leaves the
  // characters, and the 1 added back makes room for a single terminator. Parts "ab" and "cde" give
  // 3 + 4 - 2 + 1 = 6. The terminator itself comes from the zero fill, as the loop below never
  // writes one.
  std::array<char, (Sizes + ...) - sizeof...(Sizes) + 1> text{};
  std::size_t at = 0;
  // Arrays of different lengths are different types; the cast makes them all pointers so that one
  // list can hold them, walked in argument order.
  for (const char* part : {static_cast<const char*>(parts)...})
    for (std::size_t i = 0; part[i] != '\0'; i++) text[at++] = part[i];
  return text;
}

// Depth z in [0, 1) as (r, g, b): b the finest part, g the middle one less what b holds,
// r the rest, so that r + g/256 + b/65536 gives z back.
constexpr char PAKZ[] = R"glsl(
vec3 pakZ(float z)
{
  float b = mod(z * 65536.0, 1.0);
  float g = mod(z * 256.0, 1.0) - b / 65536.0;
  float r = z - g / 256.0;
  return vec3(r, g, b);
}
)glsl";

// The packed depth of one sample of s at p.
constexpr char TEXTUREZ[] = R"glsl(
float textureZ(sampler2D s, vec2 p)
{
  vec3 c = texture2D(s, p).rgb;
  return c.r + c.g / 256.0 + c.b / 65536.0;
}
)glsl";

}  // namespace

const char* const PASS_THROUGH_VS = R"glsl(void main()
{
  gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
  gl_Position = ftransform();
}
)glsl";

const char* const PASS_THROUGH_TWO_SETS_VS = R"glsl(void main()
{
  gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
  gl_TexCoord[1] = gl_TextureMatrix[1] * gl_MultiTexCoord1;
  gl_Position = ftransform();
}
)glsl";

// The normal is brought to eye space, where GL already keeps the light position. Only the
// position's xyz is used, as a direction, so the light falls alike on every vertex, and surfaces
// turned away from it go black. With near 1 and far 101, a clip z of 26 gives zed 0.25. zed is not
// clamped, so near and far must differ and bracket what is drawn.
const char* const LIT_DEPTH_VS = R"glsl(uniform float near;
uniform float far;
varying float zed;
varying vec3 diffuse;

void main()
{
  vec3 norm = normalize(gl_NormalMatrix * gl_Normal);
  vec3 light = normalize(gl_LightSource[0].position.xyz);
  diffuse = max(dot(norm, light), 0.0) * gl_Color.rgb;
  gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
  vec4 tenp = gl_ModelViewProjectionMatrix * gl_Vertex;
  zed = (tenp.z - near) / (far - near);
  gl_Position = ftransform();
}
)glsl";

const char* const UNLIT_DEPTH_VS = R"glsl(uniform float near;
uniform float far;
varying float zed;
varying vec4 colz;

void main()
{
  colz = gl_Color;
  gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
  vec4 tenp = gl_ModelViewProjectionMatrix * gl_Vertex;
  zed = (tenp.z - near) / (far - near);
  gl_Position = ftransform();
}
)glsl";

// Dividing 0.5 by radius gives one over the sample count: radius 4 takes steps -4 to 3, eight
// samples at 0.125 each. The window has one step more on its negative side, so its middle lies
// half a step from the pixel.
const char* const BLUR_FS = R"glsl(uniform sampler2D t_color;
uniform vec2 direction;
uniform int radius;

void main()
{
  vec2 uv = gl_TexCoord[0].xy;
  float pier = 0.5 / float(radius);
  vec4 col = vec4(0.0);
  for (int i = -radius; i < radius; i++)
    col += texture2D(t_color, uv + float(i) * direction);
  gl_FragColor = col * pier;
}
)glsl";

// The helpers stand between the uniforms and main because GLSL wants a function declared before
// its use. Samples are decoded, averaged as one float and packed once at the end.
constexpr auto BLURZED_FS_TEXT = glsl_text(R"glsl(uniform sampler2D t_color;
uniform sampler2D t_zed;
uniform vec2 direction;
uniform int radius;
)glsl",
    TEXTUREZ, PAKZ, R"glsl(
void main()
{
  vec2 uv = gl_TexCoord[0].xy;
  float pier = 0.5 / float(radius);
  float sum = 0.0;
  for (int i = -radius; i < radius; i++)
    sum += textureZ(t_color, uv + float(i) * direction);
  gl_FragColor = vec4(pakZ(sum * pier), 1.0);
}
)glsl");
// This pointer, like the others taken with data(), is a constant expression into a static array.
// It is therefore set before any run-time initialisation, such as that of the program table in
// another source that copies it.
const char* const BLURZED_FS = BLURZED_FS_TEXT.data();

// The centre's alpha sets the step for the whole window: alpha 0.5 gives 0.55 of direction. The
// number of samples and their weight stay the same. Alpha is blurred along with the colour, so a
// following step would read the averaged alpha.
const char* const FBLUR_FS = R"glsl(uniform sampler2D t_color;
uniform vec2 direction;
uniform int radius;

void main()
{
  vec2 uv = gl_TexCoord[0].xy;
  float pier = 0.5 / float(radius);
  float kak = texture2D(t_color, uv).a * 0.9 + 0.1;
  vec4 col = vec4(0.0);
  for (int i = -radius; i < radius; i++)
    col += texture2D(t_color, uv + float(i) * direction * kak);
  gl_FragColor = col * pier;
}
)glsl";

// With k 2 and apex 0.5, (0.6, 0.5, 0.3) becomes (0.6, 0.5, 0.3) by the green stretch and (0.7,
// 0.5, 0.1) by the full one, mixed to (0.65, 0.5, 0.2). Green gets the whole stretch, while
// differences to it grow by only (1 + k) / 2.
const char* const CONTRAST_FS = R"glsl(uniform sampler2D colortex;
uniform float k;
uniform float apex;

void main()
{
  vec3 tex = texture2D(colortex, gl_TexCoord[0].xy).rgb;
  float r = tex.r - tex.g;
  float b = tex.b - tex.g;
  float g = (tex.g - apex) * k + apex;
  r = r + g;
  b = b + g;
  gl_FragColor = vec4(mix(vec3(r, g, b), (tex - apex) * k + apex, 0.5), 1.0);
}
)glsl";

// The rows' weights add up to 0.5, 1 and 0.5, so the final halving brings the total to 1 and flat
// areas keep their value.
const char* const DOWNZ_FS = R"glsl(uniform sampler2D colortex;
uniform float radiusx;
uniform float radiusy;

void main()
{
  vec2 uv = gl_TexCoord[0].xy;
  vec4 a = texture2D(colortex, uv + vec2(-radiusx, -radiusy)) * 0.125
         + texture2D(colortex, uv + vec2(0.0, -radiusy)) * 0.25
         + texture2D(colortex, uv + vec2(radiusx, -radiusy)) * 0.125;
  vec4 b = texture2D(colortex, uv + vec2(-radiusx, 0.0)) * 0.25
         + texture2D(colortex, uv) * 0.5
         + texture2D(colortex, uv + vec2(radiusx, 0.0)) * 0.25;
  vec4 c = texture2D(colortex, uv + vec2(-radiusx, radiusy)) * 0.125
         + texture2D(colortex, uv + vec2(0.0, radiusy)) * 0.25
         + texture2D(colortex, uv + vec2(radiusx, radiusy)) * 0.125;
  gl_FragColor = (a + b + c) * 0.5;
}
)glsl";

// Across a depth edge the result belongs to neither surface: a centre of 0.5 among eight
// neighbours at 0.1 gives 0.125 + 0.075 = 0.2.
constexpr auto DOWNZED_FS_TEXT = glsl_text(R"glsl(uniform sampler2D colortex;
uniform float radiusx;
uniform float radiusy;
)glsl",
    TEXTUREZ, PAKZ, R"glsl(
void main()
{
  vec2 uv = gl_TexCoord[0].xy;
  float a = textureZ(colortex, uv + vec2(-radiusx, -radiusy)) * 0.125
          + textureZ(colortex, uv + vec2(0.0, -radiusy)) * 0.25
          + textureZ(colortex, uv + vec2(radiusx, -radiusy)) * 0.125;
  float b = textureZ(colortex, uv + vec2(-radiusx, 0.0)) * 0.25
          + textureZ(colortex, uv) * 0.5
          + textureZ(colortex, uv + vec2(radiusx, 0.0)) * 0.25;
  float c = textureZ(colortex, uv + vec2(-radiusx, radiusy)) * 0.125
          + textureZ(colortex, uv + vec2(0.0, radiusy)) * 0.25
          + textureZ(colortex, uv + vec2(radiusx, radiusy)) * 0.125;
  float z = (a + b + c) * 0.5;
  gl_FragColor = vec4(pakZ(z), 1.0);
}
)glsl");
const char* const DOWNZED_FS = DOWNZED_FS_TEXT.data();

// GLSL accepts an #extension line only ahead of ordinary code, so it leads this text, and a header
// placed before it may hold only directives and comments. Output 1 reaches a texture only if the
// current target has a second one; push_render_target sets that draw buffer to GL_NONE otherwise.
constexpr auto MRTZED_FS_TEXT = glsl_text(R"glsl(#extension GL_ARB_draw_buffers : enable
uniform sampler2D colortex;
varying float zed;
varying vec3 diffuse;
)glsl",
    PAKZ, R"glsl(
void main()
{
  vec3 pier = texture2D(colortex, gl_TexCoord[0].xy).rgb;
  gl_FragData[0] = vec4(diffuse * pier, 1.0);
  gl_FragData[1] = vec4(pakZ(zed), 1.0);
}
)glsl");
const char* const MRTZED_FS = MRTZED_FS_TEXT.data();

// Depth is subtracted, not multiplied: texture 0.8 times colour 0.5 at zed 0.3 leaves 0.1, and a
// negative result is stored as black. Alpha is the texture's own.
constexpr auto MRTZEDNL_FS_TEXT = glsl_text(R"glsl(#extension GL_ARB_draw_buffers : enable
uniform sampler2D colortex;
varying float zed;
varying vec4 colz;
)glsl",
    PAKZ, R"glsl(
void main()
{
  vec4 pier = texture2D(colortex, gl_TexCoord[0].xy);
  gl_FragData[0] = vec4(pier.rgb * colz.rgb - vec3(zed, zed, zed), pier.a);
  gl_FragData[1] = vec4(pakZ(zed), 1.0);
}
)glsl");
const char* const MRTZEDNL_FS = MRTZEDNL_FS_TEXT.data();

// Only pixels deeper than their blurred surroundings darken: oz 0.52 against bz 0.5 with varjopier
// 10 takes 0.2 off each channel, and the clamp keeps nearer pixels from brightening. Alpha is 0 at
// depth 0.5 and rises steeply to 1 at depths 0 and 1; at 0.75 it is still only 0.5 to the eighth,
// about 0.004.
constexpr auto FAKESHIT_FS_TEXT = glsl_text(R"glsl(uniform sampler2D t_orig;
uniform sampler2D t_blur;
uniform sampler2D t_origzed;
uniform sampler2D t_blurzed;
uniform float varjopier;
uniform float magic;
)glsl",
    TEXTUREZ, R"glsl(
void main()
{
  vec2 uv = gl_TexCoord[0].xy;
  vec3 orig = texture2D(t_orig, uv).rgb;
  vec3 blur = texture2D(t_blur, uv).rgb;
  float oz = textureZ(t_origzed, uv);
  float bz = textureZ(t_blurzed, uv);
  float varjo = clamp((oz - bz) * varjopier, 0.0, 1.0);
  vec3 unsharp = orig + (orig - blur) * magic;
  gl_FragColor = vec4(unsharp - varjo, pow(abs(0.5 - oz) * 2.0, 8.0));
}
)glsl");
const char* const FAKESHIT_FS = FAKESHIT_FS_TEXT.data();

// Where depth is flat, ssnormal goes from (0, 0) to (0.5, 0.5), then (1, 0.5), normalised to about
// (0.89, 0.45), so flat areas still have a stroke direction. The lookup moves along that direction
// with uv.x alone. Scene red 0.5 adds nothing; a stroke value of 0.7 at contrast 2 then gives 0.9,
// and a depth step of 0.02 with outline 3 adds 0.06.
constexpr auto SKETCH_FS_TEXT = glsl_text(R"glsl(uniform float contrast;
uniform float tiheys;
uniform float normalscale;
uniform float outline;
uniform vec2 pixel;
uniform sampler2D zbuf;
uniform sampler2D colbuf;
uniform sampler2D raitatex;
)glsl",
    TEXTUREZ, R"glsl(
void main()
{
  vec2 uv = gl_TexCoord[0].xy;
  float z0 = textureZ(zbuf, uv);
  float zx = textureZ(zbuf, uv - vec2(pixel.x, 0.0));
  float zy = textureZ(zbuf, uv - vec2(0.0, pixel.y));
  float raitapos = uv.x;

  // The stroke direction follows the screen-space depth gradient.
  vec2 ssnormal = vec2(zx - z0, zy - z0) * normalscale;
  ssnormal = (ssnormal + 1.0) * 0.5;
  ssnormal = normalize(ssnormal + vec2(0.5, 0.0));

  float kirkkaus = texture2D(colbuf, uv).r - 0.5 + (abs(zx - z0) + abs(zy - z0)) * outline;
  float br = (texture2D(raitatex, ssnormal * tiheys * raitapos).r - 0.5) * contrast + 0.5
           + kirkkaus;
  br = clamp(br, 0.0, 1.0);
  gl_FragColor = vec4(br, br, br, 1.0);
}
)glsl");
const char* const SKETCH_FS = SKETCH_FS_TEXT.data();

}  // namespace kiln
