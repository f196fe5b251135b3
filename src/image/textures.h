// Texture records and binding.
//
// Every picture and generated image lives in a GL texture described by a Texture record.
// Filtering, wrapping and texture-coordinate generation are not fixed when a texture is
// made: they are applied anew at every bind from the caller's TextureFlags, merged with
// the two flags a texture keeps. Textures are made once and never freed. Main thread,
// with the GL context current.
#pragma once

#include <cstdint>

namespace kiln {

// One GL texture: its name, the texture-matrix scales loaded at every bind, its size and
// the creation flags it keeps.
struct Texture {
  std::uint32_t gl_name;  // name from glGenTextures
  float scale_x;          // scale on s: the picture's share of a padded texture, else 1
  float scale_y;          // scale on t
  float scale_z;          // scale on r; always 1
  std::int32_t width;     // size of mip level 0 in pixels
  std::int32_t height;
  std::uint32_t flags;    // creation flags ANDed with TEXTURE_CREATE_MASK
};

// TextureFlags: bits of the 32-bit word that callers share with their DrawFlags.
constexpr std::uint32_t TEX_NEAREST = 0x1;             // nearest filtering, else linear
constexpr std::uint32_t TEX_CLAMP = 0x2;               // clamp to edge, else repeat
constexpr std::uint32_t TEX_SPHERE_MAP = 0x4;          // s, t from sphere mapping
constexpr std::uint32_t TEX_EYE_LINEAR = 0x8;          // s, t from eye-linear planes
constexpr std::uint32_t TEX_OBJECT_LINEAR = 0x10;      // s = object x, t = object z
constexpr std::uint32_t TEX_NO_MIPMAP = 0x20;          // one level only
constexpr std::uint32_t TEX_MIPMAP_LINEAR = 0x4000000;  // blend between mip levels
constexpr std::uint32_t TEX_REFLECTION_MAP = 0x8000000;  // s, t, r from reflection mapping

// The only creation flags a texture keeps, and the only ones that steer its upload.
constexpr std::uint32_t TEXTURE_CREATE_MASK = TEX_NO_MIPMAP | TEX_REFLECTION_MAP;
// The bits of a flag word that apply_texture_flags looks at.
constexpr std::uint32_t TEXTURE_APPLY_MASK = 0x0C00003F;

// Filtering, wrapping and coordinate generation for the texture bound to GL_TEXTURE_2D on
// the active unit, and that unit's generation switches.
void apply_texture_flags(std::uint32_t flags);
// Binds texture on unit 0 with flags merged with its own, modulate mode and its scales in
// unit 0's texture matrix; 2D texturing off on units 1 to 3. Fatal for a null texture.
void bind_texture(const Texture* texture, std::uint32_t flags);

// Uploads a full mipmap chain from level-0 RGBA pixels into the bound texture; may
// overwrite the pixels.
using MipmapBuilder = void (*)(int width, int height, unsigned char* pixels);
// The GLU chain builder, which pictures and noise textures use.
void build_glu_mipmaps(int width, int height, unsigned char* pixels);

// The creation sequence every texture maker shares, once it has RGBA pixels (4 bytes a
// texel, rows packed, first row t = 0): a new record with the kept flags and the given
// scales, one level uploaded with TEX_NO_MIPMAP or a chain from build_mipmaps otherwise,
// and one loading step. The pixels stay the caller's to free.
Texture* create_texture(int width, int height, std::uint32_t flags, float scale_x,
                        float scale_y, unsigned char* pixels, MipmapBuilder build_mipmaps);

}  // namespace kiln
