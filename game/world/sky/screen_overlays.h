// Whole-screen passes over the finished frame through off-screen buffers in
// GS memory: the blur chain (the frame reduced to half size up to three
// times and blended back up), the tinted glow over a view, the blurred frame
// blended in by the frame's own alpha, the alpha ramp through a CLUT, the
// alpha fill of the frame, and the context-2 drawing environment packet.
//
// The passes that take an ordering table build their packet at the main
// context's packet pointer, leave its first 16 bytes for the DMA tag and VIF
// code of CloseDirectPacket and link it into the given slot; the writers
// that take a packet address write there and return the next address.
// Coordinates are GS 12.4 fixed point; UV words hold U in bits 0-15 and V in
// bits 16-31, XYZ2 words X in bits 0-15 and Y in bits 16-31.
#pragma once

#include <cstdint>

namespace tavo::game {

// GS register tables in the game's data (64-bit register values).
constexpr std::uint32_t kFrameTex0Word = 0x4104D8u;      // TEX0_2 of the frame: source of reduction level 0
constexpr std::uint32_t kOverlayBlurFrameWord = 0x4104E0u;  // FRAME_2 of DrawOverlayTexturePass's blurred image
constexpr std::uint32_t kBlurTex0Level0 = 0x2A1A48u;     // 2 entries
constexpr std::uint32_t kBlurTex0Level1 = 0x2A1A58u;     // 4 entries
constexpr std::uint32_t kBlurTex0Level2 = 0x2A1A78u;     // 8 entries
constexpr std::uint32_t kBlurFrameLevel0 = 0x2A1AB8u;    // 2 entries
constexpr std::uint32_t kBlurFrameLevel1 = 0x2A1AC8u;    // 4 entries
constexpr std::uint32_t kBlurFrameLevel2 = 0x2A1AE8u;    // 8 entries

// SCISSOR_2 values of the blur levels: 256, 128 and 64 pixels square.
constexpr std::uint64_t kBlurScissorLevel0 = 0xFF000000FF0000ull;
constexpr std::uint64_t kBlurScissorLevel1 = 0x7F0000007F0000ull;
constexpr std::uint64_t kBlurScissorLevel2 = 0x3F0000003F0000ull;

// The blur chain from p + 16: the 2D environment, reduction levels 0 up to
// levels - 1 (at most 2) and the enlargements back to level 0's buffer
// (levels 2 and 1 as the count allows). The caller adds level 0 into its own
// target. Returns the address after the last pass.
std::uint32_t WriteBlurChain(std::uint32_t p, std::int32_t levels);
// Reduction level `level` (0..2; nothing below 0): each of the 2^level
// sub-images of the TEX0_2 table is drawn at half size into two FRAME_2
// targets of the frame table (2 x 2^level entries), level 0 with the last
// source row stretched below the image. Returns the next address.
std::uint32_t WriteHalfSizeCopyPass(std::uint32_t p, std::int32_t level, std::uint64_t scissor,
                                    std::uint32_t tex0_table, std::uint32_t frame_table);
// Enlargement level `level` (0..2; nothing below 0): two blended
// double-size draws into each FRAME_2 target of the frame table (2^level
// entries) from consecutive TEX0_2 entries, with RGBAQ colour1 then colour2.
std::uint32_t WriteDoubleSizeBlendPass(std::uint32_t p, std::int32_t level, std::uint64_t scissor,
                                       std::uint32_t tex0_table, std::uint32_t frame_table, std::uint64_t colour1,
                                       std::uint64_t colour2);

// The glow: a blurred copy of the frame tinted toward `colour` (RGB in the
// low 24 bits) by strength x (clamped to 1; nothing when x <= 0 or levels <
// 1) and blended over the camera's scissor.
void DrawColourOverlay(float x, std::uint32_t table, std::uint32_t slot, std::uint32_t camera, std::int32_t levels,
                       std::uint32_t colour);
// A blurred copy of the frame blended over it by the frame's own alpha;
// nothing when levels <= 0.
void DrawOverlayTexturePass(std::uint32_t table, std::uint32_t slot, std::uint32_t camera, std::int32_t levels);
// Rewrites the frame's alpha a as a (a >= 128) or 128 - a through a CLUT
// uploaded at GS block clut_base, over the camera's viewport.
void UploadRampClut(std::uint32_t table, std::uint32_t slot, std::uint32_t clut_base, std::uint32_t camera);
// Fills the alpha channel of the 512 x 448 frame with alpha clamped to
// 0..255.
void DrawScreenAlphaPass(std::uint32_t table, std::uint32_t slot, std::int32_t alpha);
// The context-2 environment: FRAME_2, SCISSOR_2 and XYOFFSET_2 as given, then
// the fixed depth, test, filter, alpha and clamp registers. Returns p + 160.
std::uint32_t WriteContext2EnvPacket(std::uint32_t p, std::uint64_t frame, std::uint64_t scissor,
                                     std::uint64_t offset);
// The same for a view: the main context's FRAME_1 and XYOFFSET_1 values and
// the camera's SCISSOR_1 value.
std::uint32_t WriteViewContext2EnvPacket(std::uint32_t p, std::uint32_t camera);

}  // namespace tavo::game
