/*
 * Builds GS vertex qwords and computes alpha fades for the effect renderers around one shared
 * block of scratch memory. ResetDrawScratch has to come first, as many helpers find the block
 * through the pointer word it sets. The fades and the depth step rewrite values in place, and the
 * vertex writers append at the block's write pointer, so a packet must be open before they run.
 * Colour and texture coordinates go before the position, because the write to XYZ2 makes the GS
 * take the vertex.
 */
#include "effects/draw_scratch.h"

#include <string>

#include "effects/effect_arena.h"
#include "effects/gs_packet.h"
#include "effects/stand_ins.h"
#include "framework/packets.h"
#include "guest_memory.h"
#include "session_log.h"
#include "ps2_float.h"
#include "ps2_int.h"

namespace tavo::game {

using guest::FloatBits;
using guest::LoadF32;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreS32;
using guest::StoreU32;
using guest::WrapAdd;
using guest::WrapMul;
using guest::WrapShiftLeft;
using guest::WrapSub;

namespace sf = scratch_field;

namespace {

constexpr std::uint32_t kRgbaqRegister = 1;
constexpr std::uint32_t kStRegister = 2;
constexpr std::uint32_t kXyz2Register = 5;
constexpr std::uint32_t kOne = 0x3F800000u;  // 1.0
// This one count is both the packet's allocation and its VIF DIRECT length, which must agree. The
// opening uses 3 qwords and leaves 22.
constexpr std::uint32_t kPageBPacketQwords = 25;

std::uint32_t Scratch(std::uint32_t offset) { return GetDrawScratchPointer() + offset; }

// x OR y << 16 in 32-bit arithmetic.
std::uint32_t XyWord(std::int32_t x, std::int32_t y) {
  // x is not masked, so it must lie in 0 to 65535 or its upper bits mix into y. x = 0x7000 and y =
  // 0x8010 give 0x80107000.
  return static_cast<std::uint32_t>(x) | static_cast<std::uint32_t>(WrapShiftLeft(y, 16));
}

void PutRgbaq(std::uint32_t rgba, std::uint32_t q) { PutScratchQword(rgba, q, kRgbaqRegister, 0); }
void PutSt(std::uint32_t s, std::uint32_t t) { PutScratchQword(s, t, kStRegister, 0); }
void PutXyz2(std::uint32_t xy, std::uint32_t z) { PutScratchQword(xy, z, kXyz2Register, 0); }

// XYZ2 of point 0 of the block at `block` moved by (dx, dy).
void PutMovedCentre(std::uint32_t block, std::int32_t dx, std::int32_t dy, std::uint32_t z) {
  PutXyz2(XyWord(WrapAdd(LoadS32(block + sf::kPoint0X), dx), WrapAdd(LoadS32(block + sf::kPoint0Y), dy)), z);
}

// XYZ2 of the x, y (and z) words at `at`.
std::uint32_t XyWordAt(std::uint32_t at) { return XyWord(LoadS32(at), LoadS32(at + 4)); }

void FadeAlphaWord(std::uint32_t at, std::int32_t depth, const char* routine) {
  const std::int32_t start = LoadS32(Scratch(sf::kFadeStart));
  // No clamp follows: with alpha 128, start 1000 and span 400, depth 1100 gives 96, depth 1400
  // gives 0 and depth 1600 gives -64, so the stored alpha can be negative.
  if (depth <= start) return;
  StoreS32(at, FadeAlphaOverSpan(LoadS32(at), WrapSub(depth, start), LoadS32(Scratch(sf::kFadeSpan)), routine,
                                 "fade-span"));
}

}  // namespace

std::uint32_t GetDrawScratchPointer() { return LoadU32(kDrawScratchWord); }

void ResetDrawScratch() {
  StoreU32(kDrawScratchWord, kDrawScratchBase);
  StoreU32(kDrawScratchBase + sf::kAlphaScale, kOne);
  for (std::uint32_t i = 0; i < 4; ++i) {
    StoreU32(kDrawScratchBase + sf::kScreenXMax + 4 * i, LoadU32(kScreenRectangleData + 4 * i));
  }
}

std::uint32_t PackRgbAlpha(std::uint32_t base, std::uint32_t offset, std::uint32_t alpha) {
  // Takes the low byte of each colour word and the low eight bits of alpha: 0x10, 0x20, 0x30 with
  // alpha 0x80 give 0x80302010.
  const std::uint32_t a = base + offset;
  return LoadU8(a) | LoadU8(a + 4) << 8 | LoadU8(a + 8) << 16 | alpha << 24;
}

// --- Vertex writers -------------------------------------------------------------------

void PutTexturedVertex(std::uint32_t alpha, std::uint32_t q_offset, std::uint32_t s_offset, float t,
                       std::uint32_t xyz_offset) {
  const float q = LoadF32(Scratch(q_offset));
  PutRgbaq(PackScratchColour() | alpha << 24, FloatBits(q));
  // Maps s of 0 to 1 onto 0.25 to 0.375. S and T are multiplied by Q because the GS divides them
  // by Q again: s = 1 and q = 0.5 are sent as S = 0.1875.
  const float s = guest::FpuAdd(LoadF32(Scratch(s_offset)) * 0.125f, 0.25f);
  PutSt(FloatBits(s * q), FloatBits(t * q));
  PutXyz2(XyWordAt(Scratch(xyz_offset)), LoadU32(Scratch(xyz_offset + 8)));
}

void PutOffsetTexturedVertex(std::uint32_t colour, std::uint32_t s_offset, std::int32_t dx, std::int32_t dy,
                             std::uint32_t z_shift, std::uint32_t colour_flag) {
  // With the flag clear the GS keeps the colour and Q of the last RGBAQ write. ST is sent without
  // a Q factor, so that Q has to be 1.0.
  if (colour_flag != 0) PutRgbaq(colour, kOne);
  PutScratchSt(s_offset);
  const std::uint32_t block = GetDrawScratchPointer();
  PutMovedCentre(block, dx, dy, static_cast<std::uint32_t>(WrapShiftLeft(LoadS32(block + sf::kPoint0Z), z_shift)));
}

void PutCentreVertexScratch(std::int32_t dx, std::int32_t dy) {
  PutMovedCentre(kDrawScratchBase, dx, dy, LoadU32(kDrawScratchBase + sf::kPoint0Z));
}

void PutCentreVertex(std::int32_t dx, std::int32_t dy) {
  const std::uint32_t block = GetDrawScratchPointer();
  PutMovedCentre(block, dx, dy, LoadU32(block + sf::kPoint0Z));
}

void PutSlotColourSt(std::uint32_t st_first, std::uint32_t colour, std::uint32_t s_offset, std::uint32_t t_offset) {
  const std::uint32_t s = LoadU32(Scratch(s_offset));
  const std::uint32_t t = LoadU32(Scratch(t_offset));
  if (st_first != 0) PutSt(s, t);
  PutRgbaq(colour, kOne);
  if (st_first == 0) PutSt(s, t);
}

void PutScratchColourVertex(std::uint32_t alpha, std::uint32_t xyz_offset) {
  const std::uint32_t c = kDrawScratchBase + sf::kColour;
  // Whole words are combined here, so each colour word must be 0 to 255; a larger one would spill
  // into the next channel, where PackRgbAlpha would drop the excess.
  PutRgbaq(LoadU32(c) | LoadU32(c + 4) << 8 | LoadU32(c + 8) << 16 | alpha << 24, kOne);
  const std::uint32_t at = kDrawScratchBase + xyz_offset;
  PutXyz2(XyWordAt(at), static_cast<std::uint32_t>(WrapMul(LoadS32(at + 8), 4)));
}

void PutTexturedVertexRgb(std::uint32_t colour_offset, std::uint32_t alpha, std::uint32_t q_offset, float s, float t,
                          std::uint32_t xy_offset) {
  const std::uint32_t block = GetDrawScratchPointer();
  const float q = LoadF32(block + q_offset);
  PutRgbaq(PackRgbAlpha(block, colour_offset, alpha), FloatBits(q));
  PutSt(FloatBits(q * s), FloatBits(q * t));
  PutXyz2(XyWordAt(block + xy_offset), LoadU32(block + sf::kRendererValue));
}

void PutScratchSt(std::uint32_t s_offset) {
  PutSt(LoadU32(Scratch(s_offset)), LoadU32(Scratch(s_offset + (sf::kVertexT - sf::kVertexS))));
}

void PutAdGifTag(std::uint32_t destination, std::uint32_t nloop) {
  StoreU32(destination, nloop);
  StoreU32(destination + 4, static_cast<std::uint32_t>(kAdTagTemplate >> 32));
  StoreU32(destination + 8, static_cast<std::uint32_t>(kGifRegsAd));
  StoreU32(destination + 12, 0);
}

void OpenPageBPacket(std::uint32_t block, std::uint32_t table) {
  const std::uint32_t packet =
      OtAllocPacket(table, LoadU32(block + sf::kSlot), kPageBPacketQwords, kVifNop, VifDirect(kPageBPacketQwords));
  // The pointer has to be stored before the texture page call, which writes its qwords through it.
  StoreU32(block + sf::kPacketPointer, packet);
  PutTexturePageQwords(kEffectTexturePageB);
}

// --- Alpha fades ----------------------------------------------------------------------

std::int32_t FadeAlphaOverSpan(std::int32_t alpha, std::int32_t distance, std::int32_t span, const char* routine,
                               const char* span_name) {
  if (span == 0) {
    // The console would divide by zero: the pass has no far fade.
    LogOnce(std::string("effect:") + routine + "-" + span_name + "-zero", platform::kLogWarn, "game",
            "%s: fade span 0 (%s), no fade", routine, span_name);
    return alpha;
  }
  // Multiplying first keeps the fraction: alpha 100, distance 50 and span 200 lose 25, while 50 /
  // 200 done first would give 0.
  const std::int32_t product = WrapMul(alpha, distance);
  // The console's division of -2^31 by -1 gives -2^31; C++ leaves it undefined.
  const std::int32_t quotient = span == -1 ? WrapSub(0, product) : product / span;
  return WrapSub(alpha, quotient);
}

void FadeExplosionAlpha(std::uint32_t item) {
  // Both settings take off 256 at depth 0, but this one starts twice as far out: depth 312 loses
  // (512 - 312) / 2 = 100. The near fade returns at once, so it is never combined with the far
  // fade.
  std::int32_t near_limit = 512;
  std::int32_t divisor = 2;
  const std::uint32_t state = LoadU8(GetEffectArena() + effect_arena::kViewState);
  if (LoadU16(item + 42) == 4 || state == 3 || state == 24) {
    near_limit = 256;
    divisor = 1;
  }
  const std::uint32_t alpha = Scratch(sf::kAlpha);
  const std::int32_t d = LoadS32(Scratch(sf::kPoint0Depth));
  if (d < near_limit) {
    StoreS32(alpha, WrapSub(LoadS32(alpha), WrapSub(near_limit, d) / divisor));
    return;
  }
  FadeAlphaWord(alpha, d, "FadeExplosionAlpha");
}

void FadeNodeAlphaByDepth(std::uint32_t alpha_address, std::int32_t depth, std::int32_t near_limit) {
  if (depth < near_limit) {
    StoreS32(alpha_address, WrapSub(WrapAdd(LoadS32(alpha_address), depth), near_limit));
    return;
  }
  FadeAlphaWord(alpha_address, depth, "FadeNodeAlphaByDepth");
}

void FadeAlphaInRange(std::int32_t near_limit, std::int32_t near_span, std::int32_t far_limit, std::int32_t far_start,
                      std::int32_t far_span) {
  const std::uint32_t alpha = Scratch(sf::kAlpha);
  const std::int32_t d = LoadS32(Scratch(sf::kPoint3Depth));
  if (near_limit != 0 && d < near_limit) {
    StoreS32(alpha, FadeAlphaOverSpan(LoadS32(alpha), WrapSub(near_limit, d), near_span, "FadeAlphaInRange",
                                      "near-span"));
  }
  // The loss is measured from far_start, not far_limit, so alpha jumps at the limit when they
  // differ: alpha 128, limit 1000, start 800 and span 400 give 64 at depth 1001. If the near fade
  // also applied, this one works on the already faded alpha.
  if (far_limit != 0 && d > far_limit) {
    StoreS32(alpha, FadeAlphaOverSpan(LoadS32(alpha), WrapSub(d, far_start), far_span, "FadeAlphaInRange",
                                      "far-span"));
  }
}

void AdjustExplosionDepth(std::uint32_t side, std::uint32_t bias_flag) {
  const std::uint32_t block = GetDrawScratchPointer();
  const float scale = LoadF32(block + sf::kSizeScale);
  const std::int32_t d = LoadS32(block + sf::kPoint0Depth);
  // e keeps the unbiased depth, so the bias moves the point but not its projected sizes. Depth
  // 1000 with bias 0.25 is stored as 750, and a later FadeExplosionAlpha fades by 750.
  const float e = guest::FpuFromDouble(static_cast<double>(d));
  if (bias_flag != 0) {
    StoreS32(block + sf::kPoint0Depth, WrapSub(d, guest::FpuFloatToInt(e * LoadF32(block + sf::kDepthBias))));
  }
  const std::uint32_t sizes = block + sf::kWorldHalfSizes + ((side & 1) != 0 ? 8 : 0);
  StoreS32(block + sf::kHalfSizes, guest::FpuFloatToInt(scale * LoadF32(sizes) / e));
  StoreS32(block + sf::kHalfSizes + 4, guest::FpuFloatToInt(scale * LoadF32(sizes + 4) / e));
}

}  // namespace tavo::game
