/*
 * Builds GIF packets for the GS in two ways. The builder functions keep their state in a guest
 * record: GsPacketInit comes first, tags and register writes follow, and GsPacketClose fills in
 * qword 0 once the size is known. The scratch writers instead append at the packet pointer in the
 * draw scratch block, and the state packets use them to fill a fixed-size ordering-table packet.
 */
#include "effects/gs_packet.h"

#include "effects/draw_scratch.h"
#include "framework/packets.h"
#include "guest_memory.h"

namespace tavo::game {

using guest::LoadU32;
using guest::LoadU64;
using guest::StoreU32;
using guest::StoreU64;

namespace f = gs_builder_field;

namespace {

// A word of this value is left unwritten by PutScratchQword, so it cannot be stored as data
// through it.
constexpr std::uint32_t kSkipWord = 0xFFFFFFFFu;
constexpr std::uint32_t kStatePacketQwords = 5;
// Words 1 and 2 of an A+D tag.
constexpr auto kAdTagWord1 = static_cast<std::uint32_t>(kAdTagTemplate >> 32);
constexpr auto kRegsWord = static_cast<std::uint32_t>(kGifRegsAd);

// The qword the builder writes next.
std::uint32_t NextQword(std::uint32_t builder) {
  return LoadU32(builder + f::kBuffer) + LoadU32(builder + f::kWriteIndex) * 16;
}

// Moves both counters together, which keeps the DMA count one below the write index, as
// GsPacketInit sets them (0 and 1).
void Advance(std::uint32_t builder, std::uint32_t qwords) {
  StoreU32(builder + f::kDmaQwc, LoadU32(builder + f::kDmaQwc) + qwords);
  StoreU32(builder + f::kWriteIndex, LoadU32(builder + f::kWriteIndex) + qwords);
}

// Counts one more loop into the open tag and stores it with its count.
void CountLoop(std::uint32_t builder) {
  const std::uint32_t nloop = LoadU32(builder + f::kOpenNloop) + 1;
  StoreU32(builder + f::kOpenNloop, nloop);
  Advance(builder, 1);
}

// The template is kept without a loop count, so the tag can be stored again after each added qword
// without mixing old count bits into the new count.
void StoreOpenTag(std::uint32_t builder) {
  const std::uint32_t tag = LoadU32(builder + f::kOpenTag);
  if (tag != 0) StoreU64(tag, LoadU64(builder + f::kTagTemplate) | LoadU32(builder + f::kOpenNloop));
}

// The five qwords of both effect state packets; the texture and ALPHA_1 word
// are the caller's.
void WriteStatePacket(std::uint32_t table, std::uint32_t slot, std::uint32_t alpha, std::uint64_t tex0) {
  // The size must match what is written below: three qwords from PutTexturePageQwords, one tag and
  // one ALPHA_1 write.
  const std::uint32_t packet = OtAllocPacket(table, slot, kStatePacketQwords, kVifNop, VifDirect(kStatePacketQwords));
  // The scratch writers take their target from this field, so it has to be set before the first of
  // them runs.
  StoreU32(GetDrawScratchPointer() + scratch_field::kPacketPointer, packet);
  PutTexturePageQwords(tex0);
  PutScratchQword(1, kAdTagWord1, kRegsWord, 0);
  PutScratchQword(alpha, kEffectAlphaFix, gs_reg::kAlpha_1, 0);
}

}  // namespace

// --- Packet builder -----------------------------------------------------------------

void GsPacketInit(std::uint32_t builder, std::uint32_t buffer) {
  StoreU32(builder + f::kBuffer, buffer);
  StoreU32(builder + f::kDmaQwc, 0);
  // Index 0 is left free for the DMA tag and VIF codes that GsPacketClose writes.
  StoreU32(builder + f::kWriteIndex, 1);
  StoreU32(builder + f::kDmaTagAddress, buffer);
  StoreU32(builder + f::kOpenTag, 0);
  StoreU32(builder + f::kOpenNloop, 0);
}

void GsPacketBeginAd(std::uint32_t builder) {
  // With loops already counted, further writes simply join the open tag. After GsPacketBeginTag
  // the count is 0, so a new tag is opened here and the caller's tag gets its template stored
  // first.
  if (LoadU32(builder + f::kOpenNloop) != 0) return;
  // A tag into which nothing was counted stays with its template's bits only.
  const std::uint32_t open = LoadU32(builder + f::kOpenTag);
  if (open != 0) StoreU64(open, LoadU64(builder + f::kTagTemplate));
  StoreU64(builder + f::kTagTemplate, kAdTagTemplate);
  const std::uint32_t q = NextQword(builder);
  // Only the REGS half is written now; the lower half follows when a qword is counted, another A+D
  // tag opens or the packet closes.
  StoreU64(q + 8, kGifRegsAd);
  Advance(builder, 1);
  StoreU32(builder + f::kOpenTag, q);
}

void GsPacketAddQword(std::uint32_t builder, std::uint64_t lower, std::uint64_t upper) {
  // The address has to be taken before CountLoop moves the write index on.
  const std::uint32_t q = NextQword(builder);
  CountLoop(builder);
  StoreU64(q, lower);
  StoreU64(q + 8, upper);
  StoreOpenTag(builder);
}

void GsPacketAddUpper(std::uint32_t builder, std::uint64_t upper) {
  const std::uint32_t q = NextQword(builder);
  CountLoop(builder);
  StoreU64(q + 8, upper);
  StoreOpenTag(builder);
}

std::uint32_t GsPacketBeginTag(std::uint32_t builder, std::uint64_t tag, std::uint32_t qwords) {
  const std::uint32_t q = NextQword(builder);
  // The count restarts at 0 because the loops of this tag are already part of the caller's
  // template. The tag's lower half is stored later, by GsPacketBeginAd or GsPacketClose.
  StoreU32(builder + f::kOpenNloop, 0);
  Advance(builder, qwords);
  StoreU64(builder + f::kTagTemplate, tag);
  StoreU32(builder + f::kOpenTag, q);
  return q;
}

std::uint32_t GsPacketClose(std::uint32_t builder) {
  const std::uint32_t open = LoadU32(builder + f::kOpenTag);
  if (open != 0) {
    // EOP is bit 15, just above the 15-bit loop count, so the three parts can be joined by OR.
    StoreU64(open, LoadU64(builder + f::kTagTemplate) | LoadU32(builder + f::kOpenNloop) | kGifEop);
    // The loop count is not cleared here, so GsPacketInit is needed before the builder starts
    // another packet; otherwise GsPacketBeginAd could return without opening a tag.
    StoreU32(builder + f::kOpenTag, 0);
  }
  const std::uint32_t d = LoadU32(builder + f::kDmaTagAddress);
  StoreU32(d + 8, kVifNop);
  StoreU64(d, DmaTagWord(kTagCnt, 0) | LoadU32(builder + f::kDmaQwc));
  // DIRECT covers everything after qword 0. One tag with two register writes leaves the write
  // index at 4, so the size is 3 and the returned address is buffer + 64.
  StoreU32(d + 12, VifDirect(LoadU32(builder + f::kWriteIndex) - 1));
  return NextQword(builder);
}

// --- Scratch-pointer writers ----------------------------------------------------------

void PutScratchQword(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) {
  const std::uint32_t pointer = GetDrawScratchPointer() + scratch_field::kPacketPointer;
  const std::uint32_t p = LoadU32(pointer);
  const std::uint32_t words[4] = {w0, w1, w2, w3};
  for (std::uint32_t i = 0; i < 4; ++i) {
    if (words[i] != kSkipWord) StoreU32(p + 4 * i, words[i]);
  }
  // The pointer moves a whole qword even when words were skipped.
  StoreU32(pointer, p + 16);
}

void PutTexturePageQwords(std::uint64_t tex0) {
  // The loop count of 2 covers exactly the two register writes below.
  PutScratchQword(2, kAdTagWord1, kRegsWord, 0);
  PutScratchQword(1, kSkipWord, gs_reg::kTexFlush, 0);
  PutScratchQword(static_cast<std::uint32_t>(tex0), static_cast<std::uint32_t>(tex0 >> 32), gs_reg::kTex0_1, 0);
}

void EffectStatePacketFixed(std::uint32_t table, std::uint32_t slot) {
  WriteStatePacket(table, slot, kEffectAlphaAdditive, kEffectTexturePageA);
}

void EffectStatePacketTexFirst(std::uint32_t table, std::uint32_t slot, std::uint32_t alpha, std::uint64_t tex0) {
  WriteStatePacket(table, slot, alpha, tex0);
}

}  // namespace tavo::game
