// The draw scratch block: the effect renderers' shared work block in the
// scratchpad (its address in the guest word 0x410BAC, always 0x70000000). It
// holds the current item's projected points, slot, alpha, fade limits, the
// screen rectangle, colour, the texture coordinates of five vertex slots and
// the write pointer of the packet being filled. Each pool's begin routine
// sets the shared fields it uses, each item's draw routine the rest; nothing
// in it survives a pass.
//
// The vertex writers append qwords at the packet write pointer (+1392)
// through PutScratchQword (gs_packet.h), where a word of -1 is left as it
// was: an RGBAQ qword is {RGBA, Q bits, 1, 0}, an ST qword {S, T, 2, 0} and
// an XYZ2 qword {x OR y << 16, Z, 5, 0}. Offsets the writers take are offsets
// into the block.
#pragma once

#include <cstdint>

namespace tavo::game {

constexpr std::uint32_t kDrawScratchWord = 0x410BACu;
constexpr std::uint32_t kDrawScratchBase = 0x70000000u;

namespace scratch_field {
constexpr std::uint32_t kPoint0 = 1040;          // x, y, z, depth words of the current point
constexpr std::uint32_t kPoint0X = 1040;
constexpr std::uint32_t kPoint0Y = 1044;
constexpr std::uint32_t kPoint0Z = 1048;
constexpr std::uint32_t kPoint0Depth = 1052;
constexpr std::uint32_t kPoint3Depth = 1132;
constexpr std::uint32_t kAlphaScale = 1212;      // float
constexpr std::uint32_t kPacketPointer = 1392;   // next qword of the packet being filled
constexpr std::uint32_t kFadeStart = 1400;
constexpr std::uint32_t kFadeSpan = 1404;
constexpr std::uint32_t kColour = 1408;          // R, G, B words
constexpr std::uint32_t kAlpha = 1444;
constexpr std::uint32_t kScreenXMax = 1516;      // rectangle: x max, x min, y max, y min
constexpr std::uint32_t kSlot = 1532;
constexpr std::uint32_t kRendererValue = 1540;   // Z of PutTexturedVertexRgb
constexpr std::uint32_t kHalfSizes = 1548;       // two projected half sizes
constexpr std::uint32_t kDepthBias = 1572;       // float
constexpr std::uint32_t kSizeScale = 1620;       // float
constexpr std::uint32_t kVertexS = 1672;         // float[5]; T 20 bytes on
constexpr std::uint32_t kVertexT = 1692;
constexpr std::uint32_t kWorldHalfSizes = 1712;  // floats: side 0 at +1712, side 1 at +1720
}  // namespace scratch_field

// The four rectangle words (x max, x min, y max, y min) in GS units.
constexpr std::uint32_t kScreenRectangleData = 0x2B89B4u;

// The word 0x410BAC.
std::uint32_t GetDrawScratchPointer();
// The pointer word to the scratchpad base, alpha scale 1.0, the rectangle.
void ResetDrawScratch();
// (byte at A) OR (byte at A + 4) << 8 OR (byte at A + 8) << 16 OR alpha << 24,
// A = base + offset.
std::uint32_t PackRgbAlpha(std::uint32_t base, std::uint32_t offset, std::uint32_t alpha);

// --- Vertex writers -------------------------------------------------------------------

// RGBAQ (the scratch colour with alpha, Q at q_offset), ST ((s x 0.125 +
// 0.25) x Q with s at s_offset, t x Q), XYZ2 from three words at xyz_offset.
void PutTexturedVertex(std::uint32_t alpha, std::uint32_t q_offset, std::uint32_t s_offset, float t,
                       std::uint32_t xyz_offset);
// With the flag set RGBAQ {colour, 1.0}; ST of the slot at s_offset; XYZ2 of
// point 0 moved by (dx, dy), its Z shifted left by z_shift.
void PutOffsetTexturedVertex(std::uint32_t colour, std::uint32_t s_offset, std::int32_t dx, std::int32_t dy,
                             std::uint32_t z_shift, std::uint32_t colour_flag);
// XYZ2 of point 0 moved by (dx, dy): through the scratchpad base, and through
// the pointer word.
void PutCentreVertexScratch(std::int32_t dx, std::int32_t dy);
void PutCentreVertex(std::int32_t dx, std::int32_t dy);
// RGBAQ {colour, 1.0} and ST, ST first when the flag is set.
void PutSlotColourSt(std::uint32_t st_first, std::uint32_t colour, std::uint32_t s_offset, std::uint32_t t_offset);
// RGBAQ of the block colour with alpha; XYZ2 with Z = the third word x 4.
void PutScratchColourVertex(std::uint32_t alpha, std::uint32_t xyz_offset);
// RGBAQ {PackRgbAlpha of the block at colour_offset, Q}; ST {Q x s, Q x t};
// XYZ2 with Z = +1540.
void PutTexturedVertexRgb(std::uint32_t colour_offset, std::uint32_t alpha, std::uint32_t q_offset, float s, float t,
                          std::uint32_t xy_offset);
void PutScratchSt(std::uint32_t s_offset);
// An A+D GIF tag of `nloop` loops at `destination` (not at the write pointer).
void PutAdGifTag(std::uint32_t destination, std::uint32_t nloop);
// A 25-qword packet in the block's slot, its first three qwords written
// (A+D tag of 2, TEXFLUSH, texture page B); the write pointer after them.
void OpenPageBPacket(std::uint32_t block, std::uint32_t table);

// --- Alpha fades ----------------------------------------------------------------------

// Alpha +1444 by the depth of point 0: near fade (256 and 1 for halfword +42
// of 4 or the close views, else 512 and 2), then the far fade of the pass.
void FadeExplosionAlpha(std::uint32_t item);
// The alpha word at `alpha_address`: near fade by (depth - near), far fade
// of the pass.
void FadeNodeAlphaByDepth(std::uint32_t alpha_address, std::int32_t depth, std::int32_t near_limit);
// Alpha +1444 by the depth of point 3 between two limits (0 = no fade there).
void FadeAlphaInRange(std::int32_t near_limit, std::int32_t near_span, std::int32_t far_limit, std::int32_t far_start,
                      std::int32_t far_span);
// alpha - alpha x distance / span, the fades' one step (products wrap as the
// console's do). A span of 0 means no fade: alpha unchanged, logged once
// under "effect:<routine>-<span_name>-zero".
std::int32_t FadeAlphaOverSpan(std::int32_t alpha, std::int32_t distance, std::int32_t span, const char* routine,
                               const char* span_name);
// Depth bias of point 0 (bias flag set) and its two projected half sizes.
void AdjustExplosionDepth(std::uint32_t side, std::uint32_t bias_flag);

}  // namespace tavo::game
