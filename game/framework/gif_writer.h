// A write cursor for hand-built GIF data in guest packet memory: GIF tags,
// A+D register pairs and REGLIST register words, each stored through
// GuestMemory at the cursor, which then moves past it. The menu widgets,
// text writers and overlays build their packets with it.
#pragma once

#include <cstdint>

#include "guest_memory.h"

namespace tavo::game {

// GS register addresses (A+D) and register descriptors (PACKED, REGLIST).
namespace gs_reg {
constexpr std::uint64_t kPrim = 0x00, kRgbaq = 0x01, kUv = 0x03, kXyz2 = 0x05, kTex0_1 = 0x06, kTex0_2 = 0x07;
constexpr std::uint64_t kClamp1 = 0x08, kClamp2 = 0x09, kXyz3 = 0x0D, kAd = 0x0E, kNop = 0x0F;
constexpr std::uint64_t kTex1_1 = 0x14, kTex1_2 = 0x15, kXyoffset2 = 0x19, kTexa = 0x3B, kTexflush = 0x3F;
constexpr std::uint64_t kScissor2 = 0x41, kAlpha1 = 0x42, kAlpha2 = 0x43, kColclamp = 0x46, kTest1 = 0x47;
constexpr std::uint64_t kTest2 = 0x48, kFba2 = 0x4B, kFrame1 = 0x4C, kFrame2 = 0x4D, kZbuf1 = 0x4E, kZbuf2 = 0x4F;
constexpr std::uint64_t kBitbltbuf = 0x50, kTrxpos = 0x51, kTrxreg = 0x52, kTrxdir = 0x53;
}  // namespace gs_reg

enum GifFlag : std::uint32_t { kGifPacked = 0, kGifRegList = 1, kGifImage = 2 };

// The low word of a GIF tag.
constexpr std::uint64_t GifTagLow(std::uint32_t nloop, bool eop, GifFlag flg, std::uint32_t nreg,
                                  std::uint32_t prim = 0, bool pre = false) {
  return std::uint64_t{nloop & 0x7FFFu} | (eop ? 0x8000ull : 0) | (pre ? 1ull << 46 : 0) |
         std::uint64_t{prim & 0x7FFu} << 47 | std::uint64_t{flg} << 58 | std::uint64_t{nreg & 0xFu} << 60;
}

// An XYZ word (Z 0) and a UV word from 16-bit fields; wider values wrap as
// the console's 16-bit fields do.
constexpr std::uint64_t XyWord(std::int64_t x, std::int64_t y) {
  return std::uint64_t{static_cast<std::uint16_t>(x)} | std::uint64_t{static_cast<std::uint16_t>(y)} << 16;
}
constexpr std::uint64_t UvWord(std::uint32_t u, std::uint32_t v) { return XyWord(static_cast<std::int32_t>(u), static_cast<std::int32_t>(v)); }

struct GifWriter {
  std::uint32_t at;

  // A tag with the given register descriptors (nibbles from bit 0).
  void Tag(std::uint32_t nloop, bool eop, GifFlag flg, std::uint32_t nreg, std::uint64_t regs, std::uint32_t prim = 0,
           bool pre = false) {
    guest::StoreU64(at, GifTagLow(nloop, eop, flg, nreg, prim, pre));
    guest::StoreU64(at + 8, regs);
    at += 16;
  }
  // A PACKED A+D tag for `nloop` register writes.
  void AdTag(std::uint32_t nloop, bool eop, std::uint32_t prim = 0, bool pre = false) {
    Tag(nloop, eop, kGifPacked, 1, gs_reg::kAd, prim, pre);
  }
  void Ad(std::uint64_t reg, std::uint64_t value) {
    guest::StoreU64(at, value);
    guest::StoreU64(at + 8, reg);
    at += 16;
  }
  // One REGLIST register word.
  void Word(std::uint64_t value) {
    guest::StoreU64(at, value);
    at += 8;
  }
  // Fills REGLIST data up to a whole quadword.
  void Align() {
    if (at & 15u) Word(0);
  }
};

}  // namespace tavo::game
