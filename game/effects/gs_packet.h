// The effect code's GS packet toolkit.
//
// GsPacketBuilder (32-byte guest record, usually in the caller's guest stack
// frame) tracks one contiguous DMA-ready GIF packet between BeginPacket and
// EndPacket (framework/packets.h): qword 0 receives a DMA cnt tag and the
// VIF codes NOP and DIRECT when the packet is closed; GIF tags are opened,
// counted and closed as register writes and primitive tags go in.
//   +0 buffer (qword 0), +4 DMA qword count (qwords after qword 0),
//   +8 write index (next free qword, from 1), +12 DMA tag address,
//   +16 open GIF tag (0 = none), +20 loops counted into it,
//   +24 u64 template of the open tag without its loops (kept across
//   GsPacketInit: a builder reused for a second packet still holds it).
//
// The scratch-pointer writers append qwords at the packet write pointer of
// the draw scratch block (draw_scratch.h), and the two effect state packets
// put the texture and blending state of the following primitives into a
// 5-qword packet of an ordering-table slot.
#pragma once

#include <cstdint>

namespace tavo::game {

namespace gs_builder_field {
constexpr std::uint32_t kBuffer = 0;
constexpr std::uint32_t kDmaQwc = 4;
constexpr std::uint32_t kWriteIndex = 8;
constexpr std::uint32_t kDmaTagAddress = 12;
constexpr std::uint32_t kOpenTag = 16;
constexpr std::uint32_t kOpenNloop = 20;
constexpr std::uint32_t kTagTemplate = 24;
constexpr std::uint32_t kSize = 32;
}  // namespace gs_builder_field

// GIF tag of one A+D loop: NREG 1, PACKED, no EOP; the REGS word is 14.
constexpr std::uint64_t kAdTagTemplate = 0x1000000000000000ull;
constexpr std::uint64_t kGifRegsAd = 14;
constexpr std::uint64_t kGifEop = 0x8000;

// GS register addresses of the A+D writes.
namespace gs_reg {
constexpr std::uint32_t kTex0_1 = 0x06;
constexpr std::uint32_t kClamp_1 = 0x08;
constexpr std::uint32_t kTex1_1 = 0x14;
constexpr std::uint32_t kTexFlush = 0x3F;
constexpr std::uint32_t kAlpha_1 = 0x42;
constexpr std::uint32_t kTest_1 = 0x47;
constexpr std::uint32_t kZbuf_1 = 0x4E;
}  // namespace gs_reg

// Effect texture pages (TEX0_1) and blending words (ALPHA_1 A, B, C, D) of
// the effect renderers.
constexpr std::uint64_t kEffectTexturePageA = 0x2005400621312600ull;
constexpr std::uint64_t kEffectTexturePageB = 0x2005408621312700ull;
constexpr std::uint32_t kEffectAlphaAdditive = 72;  // Cs x As + Cd
constexpr std::uint32_t kEffectAlphaBlend = 68;     // (Cs - Cd) x As + Cd
constexpr std::uint32_t kEffectAlphaFix = 128;

// --- Packet builder -----------------------------------------------------------------

void GsPacketInit(std::uint32_t builder, std::uint32_t buffer);
// Opens an A+D tag unless the open one already counts loops.
void GsPacketBeginAd(std::uint32_t builder);
void GsPacketAddQword(std::uint32_t builder, std::uint64_t lower, std::uint64_t upper);
// As GsPacketAddQword, the lower half of the qword left as it was (the
// TEXFLUSH write, whose data the GS ignores).
void GsPacketAddUpper(std::uint32_t builder, std::uint64_t upper);
// Reserves `qwords` qwords (the tag's included) for a tag whose data the
// caller writes after the returned tag address.
std::uint32_t GsPacketBeginTag(std::uint32_t builder, std::uint64_t tag, std::uint32_t qwords);
// Closes the open tag (EOP) and writes qword 0; returns the address just past
// the packet, for EndPacket.
std::uint32_t GsPacketClose(std::uint32_t builder);

// --- Scratch-pointer writers ----------------------------------------------------------

// Stores the four words at the packet write pointer, each unless it is -1
// (that word keeps its content), and moves the pointer on by 16.
void PutScratchQword(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3);
// At the write pointer: an A+D tag of 2 loops, TEXFLUSH (its data word 1
// left as it was) and TEX0_1 = tex0: how the state packets open.
void PutTexturePageQwords(std::uint64_t tex0);
// Texture page A and additive blending into a 5-qword packet of the slot.
void EffectStatePacketFixed(std::uint32_t table, std::uint32_t slot);
// The same packet with the caller's texture and ALPHA_1 word (-1: word 0 of
// the ALPHA_1 qword is left as it was).
void EffectStatePacketTexFirst(std::uint32_t table, std::uint32_t slot, std::uint32_t alpha, std::uint64_t tex0);

}  // namespace tavo::game
