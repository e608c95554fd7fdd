// The GS data most drawing writes: sprites cut into 64-pixel strips (with or
// without texture, with or without clipping), translucent fades over a
// rectangle, texture uploads with their CLUTs, texture state, and byte-wise
// colour interpolation. Coordinates are the GS's 12.4 fixed point: an XYZ
// word holds X in bits 0-15, Y in 16-31 and Z in 32-63; a UV word U in bits
// 0-15 and V in 16-31. Sprites are cut at X multiples of 1024 (64 pixels) so
// that each strip reads one 64-pixel texture column.
#pragma once

#include <cstdint>

namespace tavo::game {

// TextureRecord (40 bytes), filled from a loaded texture file.
namespace texture_field {
constexpr std::uint32_t kData = 0;        // u32 texture data
constexpr std::uint32_t kHeader = 4;      // u32 texture header (data + 16)
constexpr std::uint32_t kClutHeader = 8;  // u32, 0 without a CLUT
constexpr std::uint32_t kFirstWord = 12;  // u32 copy of the data's first word
constexpr std::uint32_t kHasClut = 16;    // byte: bit 0 of the data's flag word
constexpr std::uint32_t kFlagBit1 = 17;   // byte: bit 1 of the data's flag word
constexpr std::uint32_t kPixels = 20;     // u32 image pixels (data + 32)
constexpr std::uint32_t kImageBytes = 24;
constexpr std::uint32_t kClutPixels = 28;  // u32, 0 without a CLUT
constexpr std::uint32_t kClutBytes = 32;
constexpr std::uint32_t kTw = 36;  // u16 log2 of the width, rounded up
constexpr std::uint32_t kTh = 38;  // u16 log2 of the height, rounded up
constexpr std::uint32_t kSize = 40;
}  // namespace texture_field

// TextureHeader: a texture or CLUT header in the texture data (16 bytes): +0 u16 GS base in
// 64-word blocks, +2 byte buffer width in 64-pixel units, +3 byte PSM, +8 u16
// x and +10 u16 y in the buffer, +12 u16 width, +14 u16 height. Words +0 and
// +8 are laid out as the upper words of BITBLTBUF and TRXPOS.
namespace texture_header {
constexpr std::uint32_t kBase = 0;
constexpr std::uint32_t kBufferWidth = 2;
constexpr std::uint32_t kPsm = 3;
constexpr std::uint32_t kPosition = 8;
constexpr std::uint32_t kWidth = 12;
constexpr std::uint32_t kHeight = 14;
}  // namespace texture_header

// Sprite strips: the data from packet + 16, the REGLIST GIF tag at packet;
// each returns the address after the data (the packet itself when nothing is
// left to draw). The sprite PRIM is the caller's.
std::uint32_t WriteSpriteStrips(std::uint32_t packet, std::uint64_t xyz1, std::uint64_t xyz2);
std::uint32_t WriteTexturedSpriteStrips(std::uint32_t packet, std::uint64_t xyz1, std::uint64_t xyz2,
                                        std::uint64_t uv1, std::uint64_t uv2);
std::uint32_t ClipSpriteSpan(std::uint32_t packet, std::uint64_t xyz1, std::uint64_t xyz2, std::uint64_t uv1,
                             std::uint64_t uv2, std::uint64_t clip_min, std::uint64_t clip_max);

// Fades: one direct packet linked into the ordering-table slot. The additive
// form adds the level (toward white), the other darkens toward black.
void DrawFadeRect(std::uint32_t table, std::uint32_t slot, std::int32_t additive, std::int32_t level,
                  std::uint64_t xy1, std::uint64_t xy2);
void DrawViewportFade(float level, std::uint32_t table, std::uint32_t slot, std::int32_t additive,
                      std::uint32_t camera);

// Textures.
void InitTextureRecord(std::uint32_t record, std::uint32_t data);
void SetTextureVramAddresses(std::uint32_t record, std::uint32_t texture_base, std::uint32_t clut_base);
std::uint64_t MakeTex0(std::uint32_t record);
std::uint32_t WriteTextureStatePacket(std::uint32_t record, std::uint32_t address);
// context 1 or 2; a VU1 address of 0 leaves out the TEX2 sent through VU1.
std::uint32_t WriteTextureUploadPacket(std::uint32_t record, std::uint32_t address, std::int32_t context,
                                       std::uint32_t vu1_address);

// Colours as 8 bytes of a 64-bit word; factor 0..4096 (4.12 fixed point).
std::uint64_t LerpColorFixed(std::int32_t factor, std::uint64_t a, std::uint64_t b);
std::uint64_t LerpColor(float t, std::uint64_t a, std::uint64_t b);
// The 16-byte colour pair at `dst` from the pairs at `a` and `b`.
void LerpColor16(float t, std::uint32_t dst, std::uint32_t a, std::uint32_t b);

}  // namespace tavo::game
