/*
 * Builds GS packets that draw textured or flat rectangles as rows of narrow sprites. Each pass
 * opens a packet, writes one header of context 2 registers, then a primitive and colour head, then
 * the sprite vertices, and Finish closes it. A single GifWriter carries the write position through
 * these steps, so their order is the packet's order. The quadword counts are given before the
 * data, so adding or removing a register or vertex means changing the matching count too.
 */
#include "world/models/render_targets.h"

#include "framework/gif_writer.h"
#include "framework/packets.h"
#include "guest_memory.h"

namespace tavo::game {

using guest::StoreU64;

namespace {

// Register addresses the shared list does not name.
constexpr std::uint64_t kXyzf2 = 0x04;
constexpr std::uint64_t kPabe = 0x49;

// Q = 1.0 in the upper word of an RGBAQ value.
constexpr std::uint64_t kQOne = 0x3F800000ull << 32;
// The 24-bit Z buffer at block 0 with its writes masked.
constexpr std::uint64_t kMaskedZbuf = 0x1000000ull | 1ull << 32;

// Going through 32 bits stops a negative value from sign-extending over the upper register fields:
// -1 gives 0xFFFFFFFF, not 64 set bits.
std::uint64_t Field(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// Both bounds are inclusive, so callers pass size minus one; the left and top edges stay 0.
std::uint64_t Scissor(std::int32_t x1, std::int32_t y1) { return Field(x1) << 16 | Field(y1) << 48; }

// The source buffer read as a 32-bit texture of `units` 64-pixel columns,
// 1024 x 1024 addressing, colour and alpha, modulated.
std::uint64_t SourceTex0(std::uint32_t source, std::int32_t units) {
  // The height exponent 10 straddles bit 32: its low bits end 0xA8000000, its top bits share the 6
  // with the flag that enables texture alpha.
  return source | Field(units) << 14 | 0xA8000000ull | 6ull << 32;
}

// The A+D register set every pass starts with after the header: TEXFLUSH
// (its data word is not written), then CLAMP_2 .. ZBUF_2.
void CommonRegisters(GifWriter& w, std::uint64_t clamp, std::uint64_t frame, std::uint64_t scissor,
                     std::uint64_t test) {
  StoreU64(w.at + 8, gs_reg::kTexflush);
  w.at += 16;
  w.Ad(gs_reg::kClamp2, clamp);
  // With FBA at 0, alpha bit 7 is stored as drawn instead of being forced to 1.
  w.Ad(gs_reg::kFba2, 0);
  w.Ad(gs_reg::kFrame2, frame);
  w.Ad(kPabe, 0);
  w.Ad(gs_reg::kScissor2, scissor);
  w.Ad(gs_reg::kTest2, test);
  w.Ad(gs_reg::kXyoffset2, 0);
  w.Ad(gs_reg::kZbuf2, kMaskedZbuf);
}

void CntTag(GifWriter& w, std::uint32_t qwc, std::uint32_t vif1) {
  WriteDmaTag(w.at, kTagCnt, qwc, 0, vif1, VifDirect(qwc));
  w.at += 16;
}

// The REGLIST head of a textured pass: PRIM, RGBAQ, TEX0_2 and a NOP.
void TexturedHead(GifWriter& w, std::uint64_t prim, std::uint32_t colour, std::uint64_t tex0) {
  // Three quadwords: the GIF tag and four 8-byte words. The trailing NOP fills the second data
  // quadword.
  CntTag(w, 3, kVifFlush);
  w.Tag(1, true, kGifRegList, 4, 0xF710);
  w.Word(prim);
  w.Word(colour | kQOne);
  w.Word(tex0);
  w.Word(0);
}

void Finish(std::uint32_t table, std::uint32_t slot, const GifWriter& w) {
  EndPacket(table, slot, (w.at + 15) & ~15u);
}

}  // namespace

void WriteDirectAdHeader(std::uint32_t& packet, std::uint32_t n) {
  WriteDmaTag(packet, kTagCnt, n, 0, kVifFlush, VifDirect(n));
  // n includes this GIF tag, so 11 leaves 10 register pairs: nine from CommonRegisters and one
  // from the pass.
  StoreU64(packet + 16, GifTagLow(n - 1, true, kGifPacked, 1));
  StoreU64(packet + 24, gs_reg::kAd);
  packet += 32;
}

void FillRenderTarget(std::uint32_t table, std::uint32_t slot, std::uint32_t base, std::int32_t w, std::int32_t h,
                      std::uint32_t mask, std::uint32_t prim, std::uint32_t colour) {
  const std::int32_t n = (w + 63) / 64;
  GifWriter g{BeginPacket()};
  WriteDirectAdHeader(g.at, 11);
  // FRAME counts in pages of 32 blocks, so base must be a multiple of 32; a remainder would be
  // lost in the division.
  CommonRegisters(g, 0x4010, base / 32 | Field(n) << 16 | std::uint64_t{mask} << 32, Scissor(w - 1, h - 1),
                  0x30003);
  g.Ad(gs_reg::kAlpha2, 0x98);  // (Cs - 0) x Ad + 0
  CntTag(g, 2, kVifFlush);
  g.Tag(1, true, kGifRegList, 2, 0x10);  // PRIM, RGBAQ
  // prim must select context 2 (bit 0x200), or the registers set above have no effect on the fill.
  g.Word(prim);
  g.Word(colour | kQOne);
  CntTag(g, static_cast<std::uint32_t>(n + 1), kVifNop);
  g.Tag(static_cast<std::uint32_t>(n), true, kGifRegList, 2, kXyzf2 | kXyzf2 << 4);
  for (std::int32_t i = 0; i < n; ++i) {
    // Coordinates are 12.4 fixed point, so 1024 is 64 pixels. A width of 650 gives 11 strips, and
    // the scissor cuts the last one at pixel 649.
    g.Word(XyWord(1024 * i, 0));
    g.Word(XyWord(1024 * i + 1024, 16 * h));
  }
  Finish(table, slot, g);
}

void DownsampleAlphaToTarget(std::uint32_t table, std::uint32_t slot, std::uint32_t source, std::int32_t w,
                             std::int32_t h, std::uint32_t target) {
  const std::int32_t n = (w + 63) / 64;
  GifWriter g{BeginPacket()};
  WriteDirectAdHeader(g.at, 11);
  // The mask protects colour, so only alpha is written. Odd sizes round up: a width of 641 gives
  // columns 0 to 320.
  CommonRegisters(g, 0x4010, target / 32 | Field((n + 1) / 2) << 16 | 0x00FFFFFFull << 32,
                  Scissor((w + 1) / 2 - 1, (h + 1) / 2 - 1), 0x30003);
  g.Ad(gs_reg::kTex1_2, 0);  // nearest
  // Modulating by 0x80 leaves texels unchanged, since 128 stands for 1.0.
  TexturedHead(g, 0x316, 0x80808080u, SourceTex0(source, n));
  CntTag(g, static_cast<std::uint32_t>(2 * n + 1), kVifNop);
  g.Tag(static_cast<std::uint32_t>(n), true, kGifRegList, 4, 0x4343);  // UV, XYZF2, UV, XYZF2
  for (std::int32_t i = 0; i < n; ++i) {
    // The 8 is half a texel. Pixel 3 samples u = 6.5, which picks texel 6, so every second column
    // is taken.
    g.Word(XyWord(1024 * i + 8, 8));
    g.Word(XyWord(512 * i, 0));
    g.Word(XyWord(1024 * i + 1032, 16 * h + 8));
    g.Word(XyWord(512 * i + 512, 16 * ((h + 1) / 2)));
  }
  Finish(table, slot, g);
}

void BlendUpscaledTarget(std::uint32_t table, std::uint32_t slot, std::uint32_t source, std::int32_t w,
                         std::int32_t h, std::uint32_t target, std::uint32_t fixed_alpha, std::int32_t du,
                         std::int32_t dv) {
  const std::int32_t n = (w + 63) / 64;
  GifWriter g{BeginPacket()};
  WriteDirectAdHeader(g.at, 12);
  // Region clamp to the source rectangle: u 0..w-1, v 0..h-1.
  const std::uint64_t clamp = ((Field(w - 1) << 14) + 10) | Field(4 * h - 4) << 32;
  // The clamp keeps shifted bilinear reads inside the source. Test 0x3000D drops pixels whose
  // alpha is 0.
  CommonRegisters(g, clamp, target / 32 | Field(2 * n) << 16, Scissor(2 * w - 1, 2 * h - 1), 0x3000D);
  g.Ad(gs_reg::kTex1_2, 0x60);  // bilinear
  g.Ad(gs_reg::kAlpha2, 0x68 | std::uint64_t{fixed_alpha} << 32);  // (Cs - 0) x FIX + Cd
  TexturedHead(g, 0x356, 0x80808080u, SourceTex0(source, n));
  CntTag(g, static_cast<std::uint32_t>(4 * n + 1), kVifNop);
  g.Tag(static_cast<std::uint32_t>(2 * n), true, kGifRegList, 4, 0x4343);
  // Each strip spans 32 source texels and 64 target pixels. A du of 16 reads one texel further
  // right, moving the image two pixels left.
  for (std::int32_t i = 0; i < 2 * n; ++i) {
    g.Word(XyWord(du + 512 * i + 8, dv + 8));
    g.Word(XyWord(1024 * i, 0));
    g.Word(XyWord(du + 512 * i + 520, dv + 16 * h + 8));
    g.Word(XyWord(1024 * i + 1024, 32 * h));
  }
  Finish(table, slot, g);
}

void DarkenFrameByTarget(std::uint32_t table, std::uint32_t slot, std::uint32_t frame, std::int32_t w,
                         std::int32_t h, std::uint32_t source, std::uint32_t colour, std::int32_t masked) {
  const std::int32_t n = (w + 63) / 64;
  GifWriter g{BeginPacket()};
  WriteDirectAdHeader(g.at, 11);
  // 0x3C003 adds the destination alpha test to the always-passing alpha and depth tests.
  CommonRegisters(g, 0x4010, frame / 32 | Field(n) << 16, Scissor(w - 1, h - 1), masked ? 0x3C003 : 0x30003);
  g.Ad(gs_reg::kAlpha2, 0x46);  // (0 - Cd) x As + Cd
  // Only alpha matters to the blend: texture alpha 0x80 with colour alpha 0x40 gives 0x40, which
  // halves the frame's colour.
  TexturedHead(g, 0x356, colour, SourceTex0(source, n));
  CntTag(g, static_cast<std::uint32_t>(2 * n + 1), kVifNop);
  g.Tag(static_cast<std::uint32_t>(n), true, kGifRegList, 4, 0x4343);
  for (std::int32_t i = 0; i < n; ++i) {
    g.Word(XyWord(1024 * i + 8, 8));
    g.Word(XyWord(1024 * i, 0));
    g.Word(XyWord(1024 * i + 1032, 16 * h));
    g.Word(XyWord(1024 * i + 1024, 16 * h));
  }
  Finish(table, slot, g);
}

}  // namespace tavo::game
