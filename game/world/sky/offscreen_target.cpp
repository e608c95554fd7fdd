#include "world/sky/offscreen_target.h"

#include "framework/gif_writer.h"
#include "guest_memory.h"

namespace tavo::game {

namespace {

// Register addresses the shared list does not name.
constexpr std::uint64_t kXyoffset1 = 0x18;
constexpr std::uint64_t kScissor1 = 0x40;
constexpr std::uint64_t kFrame1 = 0x4C;

void Tag(GifWriter& w, std::uint64_t low, std::uint64_t regs) {
  guest::StoreU64(w.at, low);
  guest::StoreU64(w.at + 8, regs);
  w.at += 16;
}

// A register value from a signed field computed in 32 bits.
std::uint64_t Field(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// The 24-bit Z buffer at block 0xA8 with its writes masked: the passes here
// neither test nor write depth.
constexpr std::uint64_t kMaskedZbuf = 0x1310000A8ull;

}  // namespace

std::uint32_t BeginOffscreenTarget(std::uint32_t packet, std::uint32_t block, std::int32_t width,
                                   std::int32_t height) {
  const std::int32_t strips = (width + 63) / 64;
  if (strips < 1) return packet;
  GifWriter w{packet};
  Tag(w, 0x1003400000000006ull, gs_reg::kAd);  // PRIM 6: flat sprite, context 1
  w.Ad(kFrame1, (block >> 5) | Field(width / 64) << 16);
  w.Ad(gs_reg::kZbuf1, kMaskedZbuf);
  w.Ad(gs_reg::kTest1, 0x30000);
  // The target's pixel (0, 0) lies at (2048 - w / 2, 2048 - h / 2).
  w.Ad(kXyoffset1, Field(0x8000 - 8 * width) | Field(0x8000 - 8 * height) << 32);
  w.Ad(kScissor1, Field(width - 1) << 16 | Field(height - 1) << 48);
  w.Ad(gs_reg::kTex1_1, 0x60);  // bilinear both ways
  Tag(w, 0x2400000000000001ull, 0x18);  // CLAMP_1, RGBAQ
  w.Word(0);
  w.Word(0);
  Tag(w, static_cast<std::uint32_t>(strips) | 0x2400000000008000ull, 0x55);  // XYZ2, XYZ2
  const std::int32_t y0 = 0x8000 - 8 * height, y1 = 0x8000 + 8 * height;
  for (std::int32_t s = 0; s < strips; ++s) {
    const std::int32_t x0 = 0x8000 - 8 * width + 1024 * s;
    w.Word(XyWord(x0, y0));
    w.Word(XyWord(x0 + 1024, y1));
  }
  return w.at;
}

std::uint32_t CopyRedGreenToBlueAlpha(std::uint32_t packet, std::uint32_t texture_block, std::uint32_t frame_block,
                                      std::int32_t width, std::int32_t height) {
  const std::int32_t strips = (width + 63) / 64;
  if (strips < 1) return packet;
  const std::uint64_t units = Field(width >> 6);
  GifWriter w{packet};
  Tag(w, 0x118B400000000008ull, gs_reg::kAd);  // PRIM 0x316: textured sprite, UV, context 2
  w.Ad(gs_reg::kTexflush, 0);
  w.Ad(gs_reg::kFrame2, (frame_block >> 5) | (units | 0xA00) << 16);  // PSMCT16S
  // Seen as 16-bit pixels the buffer is w wide and 2 h high.
  w.Ad(gs_reg::kScissor2, Field(width - 1) << 16 | Field(2 * height - 1) << 48);
  w.Ad(gs_reg::kXyoffset2, 0);
  w.Ad(gs_reg::kTex1_2, 0);  // nearest
  w.Ad(gs_reg::kTexa, 0x8000000000ull);  // TA0 0, TA1 0x80: the copy keeps every bit
  w.Ad(gs_reg::kTest2, 0x30000);
  w.Ad(gs_reg::kZbuf2, kMaskedZbuf);
  Tag(w, 0x2400000000000001ull, 0x79);  // CLAMP_2, TEX0_2
  // Region repeat with U mask 0x3F7: U loses its bit 3, so every pixel reads
  // the low half-word of its 32-bit word.
  w.Word(0x3FF003F7Full);
  w.Word(texture_block | (units | 0x3AA280) << 14);
  Tag(w, static_cast<std::uint32_t>(strips) | 0x4400000000008000ull, 0x5353);  // UV, XYZ2, UV, XYZ2
  const std::uint64_t e = Field(32 * height) << 16;
  for (std::int32_t s = 0; s < strips; ++s) {
    const std::uint64_t f = Field(1024 * s);
    w.Word(f | 0x80008);
    w.Word(f);
    w.Word(e | (f + 1024) | 0x80000);
    w.Word(e | f | 0x3F8);
  }
  return w.at;
}

}  // namespace tavo::game
