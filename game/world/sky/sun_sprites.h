// The sun and the sky body: textured sprites placed in fixed sky directions
// (at infinity, so only the camera's turn moves them). The sky body is one
// alpha-blended quad in slot 11; the sun is an additive glow in slot 11, the
// frame's sun glare factor (SkyState +12, read by the dome's colours) and a
// turning glare quad in slot 15 whose opacity follows how much of the sun is
// not hidden, measured on the GS by BuildSunVisibilityClut. Both draw through
// GS context 2 at the sky depth, behind the scene's depth.
#pragma once

#include <cstdint>

namespace tavo::game {

// SkySpriteScratch: the scratchpad layout of the sky sprites (offsets from
// the scratchpad's start).
namespace sky_sprite_scratch {
constexpr std::uint32_t kRect = 0;             // s32 x 4: view rectangle left, top, right, bottom (12.4)
constexpr std::uint32_t kWideRect = 16;        // s32 x 4: the rectangle widened by the sun's margins
constexpr std::uint32_t kSunScale = 32;        // f32 x 2
constexpr std::uint32_t kDirection = 48;       // 4 x 4 f32
constexpr std::uint32_t kQuadMatrix = 112;     // 4 x 4 f32
constexpr std::uint32_t kGlareScale = 176;     // 4 x 4 f32
constexpr std::uint32_t kSunPoint = 240;       // f32 x 4
constexpr std::uint32_t kXy = 320;             // u32 x 4: projected XY words
constexpr std::uint32_t kSunX = 352;           // s32, 12.4
constexpr std::uint32_t kSunY = 356;           // s32, 12.4
constexpr std::uint32_t kMarginX = 360;        // s32
constexpr std::uint32_t kMarginY = 364;        // s32
constexpr std::uint32_t kSkyDepth = 368;       // s64
constexpr std::uint32_t kGlowCorner0 = 384;    // u64
constexpr std::uint32_t kGlowCorner1 = 392;    // u64
constexpr std::uint32_t kSampleU = 400;        // s32 x 15
constexpr std::uint32_t kSampleV = 464;        // s32 x 15
}  // namespace sky_sprite_scratch

// Game data: the quad's four corners (x, y, z, w floats, strip order), the
// sky body's and the glare quad's UV words, and the placement constants.
constexpr std::uint32_t kSkyQuadPoints = 0x2A1B50u;
constexpr std::uint32_t kSkyBodyUvs = 0x2A1B90u;
constexpr std::uint32_t kSunGlareUvs = 0x2A1BA0u;
constexpr std::uint32_t kSkyBodySize = 0x40DCB0u;
constexpr std::uint32_t kSunGlareCap = 0x40DCB4u;
constexpr std::uint32_t kSunSizeBase = 0x40DCB8u;
constexpr std::uint32_t kSunSizeSlope = 0x40DCBCu;
constexpr std::uint32_t kSunSizeScale = 0x40DCC0u;
constexpr std::uint32_t kSunMargin = 0x40DCC4u;
constexpr std::uint32_t kSunDimSlope = 0x40DCC8u;      // flag 0x200
constexpr std::uint32_t kSunDimBase = 0x40DCCCu;
constexpr std::uint32_t kSunHazeSlope = 0x40DCD0u;     // flag 0x400
constexpr std::uint32_t kSunHazeBase = 0x40DCD4u;
constexpr std::uint32_t kSunGlareFalloff = 0x40DCD8u;
constexpr std::uint32_t kSunAngleScale = 0x40DCDCu;
constexpr std::uint32_t kSunAngleRange = 0x40DCE0u;
constexpr std::uint32_t kSunAngleOffset = 0x40DCE4u;
constexpr std::uint32_t kSunAngleOffset2 = 0x40DCE8u;
constexpr std::uint32_t kSunGlareSize = 0x40DCECu;

// The sky body in the direction (pitch, yaw), into slot 11 of `table`.
void DrawSkyBodySprite(float pitch, float yaw, std::uint32_t camera, std::uint32_t table);
// The sun in the direction (pitch, yaw): glow (slot 11), glare factor and
// glare quad with its visibility measure (slot 15).
void DrawSunSprites(float pitch, float yaw, std::uint32_t camera, std::uint32_t table);
// The camera's view rotation and screen matrix applied to a direction turned
// by roll, pitch and yaw: no translation, the direction lies at infinity.
void BuildSkyDirectionMatrix(std::uint32_t out, std::uint32_t camera, float pitch, float yaw, float roll);
// The view rectangle (12.4, one pixel inside the viewport) at `scratch`.
void SetupSkySpriteClip(std::uint32_t scratch, std::uint32_t camera);
// Projects `count` points (four floats each) by `matrix` into XY words at
// `out`. Returns -1 (all bits) when a point is behind the viewer or outside
// the GS range, else the AND of their out-codes against the rectangle at
// `rect` (left, top, right, bottom; 0: none): 0 unless every point lies
// beyond one common edge.
std::int64_t ProjectSkyPoints(std::int32_t count, std::uint32_t out, std::uint32_t points, std::uint32_t matrix,
                              std::uint32_t rect);
// The glare quad around the sun at (x, y) (12.4, as floats): its XY words at
// scratch +320 and the AND of the out-codes, or -1 off the GS range.
std::int64_t ProjectSunGlareQuad(std::uint32_t scratch, float x, float y, float strength, float size, float angle);
// A REGLIST list of `count` (UV, XYZ2) pairs with depth z at `packet`;
// returns the end.
std::uint32_t WriteUvXyzList(std::uint32_t packet, std::int32_t count, std::uint32_t xy, std::uint32_t uv,
                             std::uint32_t z);
// The additive glow sprite between the scratch's glow corners, linked into
// `slot` of `table`.
void DrawSunGlowSprite(std::uint32_t table, std::uint32_t slot, std::uint32_t camera, std::uint32_t scratch,
                       std::uint32_t colour);

}  // namespace tavo::game
