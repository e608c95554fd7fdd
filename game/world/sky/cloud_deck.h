// The cloud deck of the sky: up to 400 flat, textured, alpha-blended
// rectangles laid out from the sky's random table in a 65536-unit square that
// repeats around the viewer. The deck moves with a quarter of the camera's
// motion and drifts over time; each element's opacity comes from the sky
// grid's density and a fade by view depth, its colour from one of two colour
// pairs (below or above the viewer) blended by how much the camera faces the
// sun. Drawn through GS context 1 at the sky depth into slot 11.
#pragma once

#include <cstdint>

namespace tavo::game {

// CloudDeckScratch: the scratchpad layout of the deck pass (offsets from the
// scratchpad's start).
namespace cloud_deck_scratch {
constexpr std::uint32_t kMatrix = 0;          // 4 x 4 f32: deck coordinates to the screen
constexpr std::uint32_t kCameraPosition = 64; // f32 x 4
constexpr std::uint32_t kViewPoint = 80;      // f32 x 4: 43008 units ahead of the camera
constexpr std::uint32_t kOrigin = 96;         // f32 x 4: deck origin
constexpr std::uint32_t kWorkOrigin = 112;    // f32 x 4: deck origin at the deck's height
constexpr std::uint32_t kWindow = 128;        // f32 x 4: centre x, centre y, half width, half height
constexpr std::uint32_t kElement = 144;       // f32 x 4
constexpr std::uint32_t kVertex = 160;        // f32 x 4
constexpr std::uint32_t kCorners = 176;       // f32 x 2 x 4
constexpr std::uint32_t kVertices = 208;      // 4 x 24 bytes: S, T, RGBA, Q, XY, Z
constexpr std::uint32_t kSkyDepth = 304;      // s32
constexpr std::uint32_t kDriftX = 308;        // f32
constexpr std::uint32_t kDriftZ = 312;        // f32
}  // namespace cloud_deck_scratch

// The deck's fields of the sky record, from its word +320.
namespace cloud_deck_record {
constexpr std::uint32_t kCount = 0;          // u16
constexpr std::uint32_t kAlphaScale = 2;     // u16
constexpr std::uint32_t kHeightJitter = 4;   // f32
constexpr std::uint32_t kSize = 8;           // f32
constexpr std::uint32_t kBelowColours = 16;  // u32 x 2
constexpr std::uint32_t kAboveColours = 24;  // u32 x 2
}  // namespace cloud_deck_record

// Game data read by the deck: texture coordinates (two sets of four (S, T)
// pairs), the drift time scale, the depth range and the fade slopes and
// levels.
constexpr std::uint32_t kCloudDeckTexCoords = 0x403E40u;
constexpr std::uint32_t kCloudDeckTimeScale = 0x40DC90u;
constexpr std::uint32_t kCloudDeckFarthest = 0x40DC94u;
constexpr std::uint32_t kCloudDeckNearest = 0x40DC98u;
constexpr std::uint32_t kCloudDeckNearSlope = 0x40DC9Cu;
constexpr std::uint32_t kCloudDeckNearLevel = 0x40DCA0u;
constexpr std::uint32_t kCloudDeckFarSlope = 0x40DCA4u;
constexpr std::uint32_t kCloudDeckFarLevel = 0x40DCA8u;

constexpr std::int32_t kMaxCloudDeckElements = 400;

// The deck pass of one view: a packet with the scissor, the elements and the
// restored context-1 depth, test and offset registers, linked into slot 11 of
// `table` even when no element is drawn.
void DrawCloudDeck(std::uint32_t camera, std::uint32_t table);
// The deck matrix, camera position, view point, deck origin (parallax and
// drift), sky depth, grid drift and screen window in the scratchpad at
// `scratch`; `layer` is the sky record's word +192.
void SetupCloudDeckView(std::uint32_t scratch, std::uint32_t camera, std::uint32_t layer);
// The deck's drawing state and its elements at `packet`, from the set-up
// above and the record's deck fields at `deck` (its word +320), at height
// `height` with sun facing factor `facing`. Returns the end of what it wrote.
std::uint32_t BuildCloudDeckQuads(float height, float facing, std::uint32_t packet, std::uint32_t scratch,
                                  std::uint32_t deck);
// Projects `vertex` by the deck matrix: the XY word and the Z word read at
// `z_word` go to `xyz`, Q to `q` and the perspective-corrected (S, T) of the
// pair at `st_pair` to `st` (0: not written). Returns -1 when the vertex is
// not inside 0..4096 pixels on both axes, else its out-code against the
// screen window (1 right, 2 left, 0x100 below, 0x200 above).
std::int32_t ProjectCloudDeckVertex(std::uint32_t xyz, std::uint32_t st, std::uint32_t q, std::uint32_t vertex,
                                    std::uint32_t st_pair, std::uint32_t z_word);

}  // namespace tavo::game
