/*
 * Builds the GS packets that blur and tint the finished frame and rewrite its alpha channel. The
 * passes that take an ordering table start at the main context's packet pointer, hand a running
 * write address from writer to writer, then close the packet and link it. Reductions read the
 * frame or the level before, and enlargements blend a level into the next larger one, so pass
 * order is also data order in GS memory. The blur draws in context 2 with registers set once at
 * the head of the chain; the two alpha passes use context 1 and restore its defaults.
 */
#include "world/sky/screen_overlays.h"

#include <algorithm>
#include <cstring>

#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/maths.h"
#include "framework/menu_2d.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "guest_memory.h"
#include "ps2_float.h"

namespace tavo::game {

namespace {

using guest::LoadU16;
using guest::LoadU64;
using guest::StoreU64;

// Register addresses the shared list does not name.
constexpr std::uint64_t kXyoffset1 = 0x18;
constexpr std::uint64_t kFrame1 = 0x4C;

// A GIF tag given as its two words.
void Tag(GifWriter& w, std::uint64_t low, std::uint64_t regs) {
  // The low word holds the loop count in bits 0-14 and the end-of-packet flag in bit 15, so 0x8004
  // means four loops and then the end. If the count differs from the data that follows, the GIF
  // takes data for tags.
  StoreU64(w.at, low);
  StoreU64(w.at + 8, regs);
  w.at += 16;
}

// A REGLIST tag of 4 registers: UV, XYZ2, UV, XYZ2 (one sprite per loop).
constexpr std::uint64_t kSpriteListTag = 0x4400000000000000ull;
constexpr std::uint64_t kSpriteListRegs = 0x5353;

void Sprite(GifWriter& w, std::int64_t u0, std::int64_t v0, std::int64_t x0, std::int64_t y0, std::int64_t u1,
            std::int64_t v1, std::int64_t x1, std::int64_t y1) {
  // One loop is four 8-byte words, two quadwords, so the next tag stays aligned. The second XYZ2
  // completes the sprite, which is why each UV comes before its own XYZ2.
  w.Word(XyWord(u0, v0));
  w.Word(XyWord(x0, y0));
  w.Word(XyWord(u1, v1));
  w.Word(XyWord(x1, y1));
}

// Copies a whole A+D pair (value and register word) of the main context.
void CopyContextPair(GifWriter& w, std::uint32_t field) {
  // The context keeps the register number 8 bytes after each value, so no register constant is
  // needed here.
  const std::uint32_t ctx = MainContextAddress();
  StoreU64(w.at, LoadU64(ctx + field));
  StoreU64(w.at + 8, LoadU64(ctx + field + 8));
  w.at += 16;
}

// The default context-1 FRAME, ZBUF, TEST and XYOFFSET pairs again, ending
// the packet.
void RestoreContext1(GifWriter& w) {
  // The loop count 4 must match the list of fields below. Without these writes, later context-1
  // drawing would still reach the alpha byte only, with a zero offset.
  Tag(w, 0x1000000000008004ull, gs_reg::kAd);
  for (const std::uint32_t field : {display_field::kDrawFrame1, display_field::kDrawZbuf1, display_field::kDrawTest1,
                                    display_field::kDrawXyoffset1}) {
    CopyContextPair(w, field);
  }
}

void CloseAndLink(std::uint32_t table, std::uint32_t slot, std::uint32_t start, std::uint32_t end) {
  OtInsertPacket(table, slot, start, CloseDirectPacket(start, end));
}

// Shift counts of the level sizes as the console's variable shifts take
// them (the low five bits), so an out-of-range level stays defined.
std::uint32_t Shift(std::int32_t n) { return static_cast<std::uint32_t>(n) & 31u; }

}  // namespace

std::uint32_t WriteBlurChain(std::uint32_t p, std::int32_t levels) {
  // Counts above 3 act like 3. A count below 1 would still get the level 0 reduction, so the
  // callers test for that first.
  const std::uint32_t ctx = MainContextAddress();
  GifWriter w{Write2DEnvPacketSized(p + 16, LoadU16(ctx + display_field::kDrawWidth),
                                    LoadU16(ctx + display_field::kDrawHeight))};
  Tag(w, 0x1000000000000002ull, gs_reg::kAd);
  w.Ad(gs_reg::kXyoffset2, 0);
  w.Ad(gs_reg::kTexflush, 0);
  Tag(w, 0x2400000000000001ull, 0x19);  // CLAMP_2, RGBAQ
  w.Word(5);                            // clamp in both directions
  w.Word(0x80808080u);

  w.at = WriteHalfSizeCopyPass(w.at, 0, kBlurScissorLevel0, kFrameTex0Word, kBlurFrameLevel0);
  if (levels > 1) w.at = WriteHalfSizeCopyPass(w.at, 1, kBlurScissorLevel1, kBlurTex0Level0, kBlurFrameLevel1);
  if (levels > 2) w.at = WriteHalfSizeCopyPass(w.at, 2, kBlurScissorLevel2, kBlurTex0Level1, kBlurFrameLevel2);

  // ALPHA_2 is written even when no enlargement follows here, because the callers' own level 0
  // blend relies on it.
  Tag(w, 0x1000000000000001ull, gs_reg::kAd);
  w.Ad(gs_reg::kAlpha2, 0x44);  // (Cs - Cd) x As / 128 + Cd
  // The top bytes 0x80 and 0x40 weight the two draws 1 and one half, so the second is averaged
  // with the first and both images count equally.
  if (levels > 2) {
    w.at = WriteDoubleSizeBlendPass(w.at, 2, kBlurScissorLevel1, kBlurTex0Level2, kBlurFrameLevel1, 0x80808080u,
                                    0x40808080u);
  }
  if (levels >= 2) {
    w.at = WriteDoubleSizeBlendPass(w.at, 1, kBlurScissorLevel0, kBlurTex0Level1, kBlurFrameLevel0, 0x80808080u,
                                    0x40808080u);
  }
  return w.at;
}

std::uint32_t WriteHalfSizeCopyPass(std::uint32_t p, std::int32_t level, std::uint64_t scissor,
                                    std::uint32_t tex0_table, std::uint32_t frame_table) {
  if (level < 0) return p;
  // Lengths are in 1/16 pixel. Level 0 has w_units 8192 (512 pixels) and f 7232 (452 rows, four
  // more than the frame's 448); level 2 has 2048 and 1856.
  const std::int32_t w_units = 8192 >> Shift(level);
  const std::int32_t f = (448 << Shift(4 - level)) + 64;
  const std::uint32_t sub_images = 1u << Shift(level);
  GifWriter w{p};
  Tag(w, 0x118B400000000001ull, gs_reg::kAd);  // PRIM 0x316: textured sprite, UV, context 2
  w.Ad(gs_reg::kScissor2, scissor);
  std::uint32_t frame_entry = frame_table;
  for (std::uint32_t i = 0; i < sub_images; ++i) {
    Tag(w, 0x1400000000000001ull, 0x7);  // TEX0_2
    w.Word(LoadU64(tex0_table + 8 * i));
    // The list above holds a single 8-byte word, so the address must be brought back to a quadword
    // boundary before the next tag.
    w.Align();
    for (std::int32_t j = 0; j < 2; ++j) {
      Tag(w, 0x1000000000000001ull, gs_reg::kAd);
      w.Ad(gs_reg::kFrame2, LoadU64(frame_entry));
      // Runs on across the outer loop: sub-image i draws into frame entries 2i and 2i + 1.
      frame_entry += 8;
      const std::uint32_t per_row = static_cast<std::uint32_t>(w_units >> 9);
      // A strip is 32 source pixels wide, which gives 16, 8 or 4 strips for levels 0, 1 and 2.
      // Level 0 writes two sprites per strip, so its count is 32.
      Tag(w, kSpriteListTag | (level == 0 ? 2 * per_row : per_row), kSpriteListRegs);
      // The second target samples one source pixel further right and down.
      // WriteDoubleSizeBlendPass takes this shift out again.
      const std::int32_t e = 16 * j;
      for (std::int32_t off = 0; off < w_units; off += 512) {
        // 504 to 252 units keeps the ratio at 2 to 1. 252 units are 15.75 pixels, so columns 0 to
        // 15 are still drawn and the next strip begins at 16.
        Sprite(w, e + off, e, off / 2, 0, e + off + 504, f + e, off / 2 + 252, f / 2);
        // Must come after the main sprite, which runs down to row 226 and samples below source row
        // 448 there; this one overwrites those rows.
        if (level == 0) {
          // Source row 447.5 stretched over rows 224 to 232 below the image.
          Sprite(w, e + off, 7160, off / 2, 3584 - e, e + off + 504, 7160, off / 2 + 252, 3712);
        }
      }
    }
  }
  return w.at;
}

std::uint32_t WriteDoubleSizeBlendPass(std::uint32_t p, std::int32_t level, std::uint64_t scissor,
                                       std::uint32_t tex0_table, std::uint32_t frame_table, std::uint64_t colour1,
                                       std::uint64_t colour2) {
  if (level < 0) return p;
  const std::int32_t w_units = 8192 >> Shift(level);
  const std::int32_t g = (448 << Shift(4 - level)) | 0x20;
  const std::uint32_t sub_images = 1u << Shift(level);
  GifWriter w{p};
  // ALPHA_2, CLAMP_2 and XYOFFSET_2 have to be set already, as WriteBlurChain does. Textures come
  // in pairs here and each sub-image has one target, the reverse of the reduction.
  Tag(w, 0x11AB400000000001ull, gs_reg::kAd);  // PRIM 0x356: textured, blended sprite, UV, context 2
  w.Ad(gs_reg::kScissor2, scissor);
  std::uint32_t tex_entry = tex0_table;
  for (std::uint32_t i = 0; i < sub_images; ++i) {
    Tag(w, 0x1000000000000001ull, gs_reg::kAd);
    w.Ad(gs_reg::kFrame2, LoadU64(frame_table + 8 * i));
    for (std::int32_t j = 0; j < 2; ++j) {
      Tag(w, 0x2400000000000001ull, 0x71);  // RGBAQ, TEX0_2
      w.Word(j == 0 ? colour1 : colour2);
      w.Word(LoadU64(tex_entry));
      tex_entry += 8;
      Tag(w, kSpriteListTag | static_cast<std::uint32_t>(w_units >> 9), kSpriteListRegs);
      // The start is 12/16 or 4/16 texel, so target pixel x samples at x / 2 + 0.75 in the first
      // image and x / 2 + 0.25 in the second. As the second was reduced one source pixel further
      // on, both centre on source position x + 0.5 and line up.
      const std::int32_t h = 12 - 8 * j;
      for (std::int32_t off = 0; off < w_units; off += 512) {
        Sprite(w, h + off / 2, h, off, 0, off / 2 + 264 - 8 * j, g / 2 + h, off + 504, g);
      }
    }
  }
  return w.at;
}

void DrawColourOverlay(float x, std::uint32_t table, std::uint32_t slot, std::uint32_t camera, std::int32_t levels,
                       std::uint32_t colour) {
  if (x <= 0.0f || levels < 1) return;
  const float s = x > 1.0f ? 1.0f : x;
  const std::uint32_t start = PacketPointer();
  const std::uint32_t q = WriteBlurChain(start, levels);
  // Both inputs have a zero top byte, so the two alphas can be ORed into it below. 0x808080 leaves
  // a modulated texture unchanged.
  const std::uint64_t tint = LerpColor(s, 0x808080u, colour & 0xFFFFFFu) & 0xFFFFFFFFu;
  // e is at most 64, so the divisor is at least 64.
  const std::int32_t e = guest::FpuFloatToInt(guest::FpuMul(s, 64.0f));
  // The second draw covers part of the first, so the first needs more weight for both to end with
  // a share of e / 128. With s = 0.5, e is 32 and a1 is 4096 / 96 = 42; with s = 1 they are 64 and
  // 128, and nothing of the frame remains.
  const std::int32_t a1 = e * 128 / (128 - e);
  // Level 0 has one sub-image and reads one frame entry, so the address of the context's FRAME
  // value can serve as the table.
  GifWriter w{WriteDoubleSizeBlendPass(q, 0, LoadU64(camera + camera_field::kScissor1), kBlurTex0Level0,
                                       MainContextAddress() + display_field::kDrawFrame1,
                                       tint | static_cast<std::uint64_t>(static_cast<std::uint32_t>(a1)) << 24,
                                       tint | static_cast<std::uint64_t>(static_cast<std::uint32_t>(e)) << 24)};
  Tag(w, 0x1000000000008001ull, gs_reg::kAd);
  w.Ad(gs_reg::kTexflush, 0);
  CloseAndLink(table, slot, start, w.at);
}

void DrawOverlayTexturePass(std::uint32_t table, std::uint32_t slot, std::uint32_t camera, std::int32_t levels) {
  if (levels <= 0) return;
  const std::uint32_t start = PacketPointer();
  std::uint32_t q = WriteBlurChain(start, levels);
  // The two weighted draws are first resolved in a separate 512 x 448 image, which leaves one
  // blurred picture to blend by the frame's alpha.
  q = WriteDoubleSizeBlendPass(q, 0, 0x1BF000001FF0000ull, kBlurTex0Level0, kOverlayBlurFrameWord, 0x80808080u,
                               0x40808080u);
  GifWriter w{q};
  Tag(w, 0x11AB400000000003ull, gs_reg::kAd);  // PRIM 0x356
  // The mask's top byte blocks alpha writes, so the frame's alpha, the blend factor here, stays as
  // it was.
  w.Ad(gs_reg::kFrame2, LoadU64(MainContextAddress() + display_field::kDrawFrame1) | 0xFF00000000000000ull);
  w.Ad(gs_reg::kScissor2, LoadU64(camera + camera_field::kScissor1));
  w.Ad(gs_reg::kAlpha2, 0x54);  // (Cs - Cd) x Ad / 128 + Cd
  Tag(w, 0x2400000000000001ull, 0x17);  // TEX0_2, RGBAQ
  w.Word(0x264123100ull);  // base 0x3100, width 512, 24-bit, 512 x 512, colour only, modulate
  w.Word(0x80808080u);
  Tag(w, 0x4400000000008008ull, kSpriteListRegs);
  // Eight strips of 64 pixels at one texel per pixel: U and X both advance 1016 units. Starting U
  // at 8 samples at texel centres.
  for (std::int32_t i = 0; i < 8192; i += 1024) Sprite(w, i + 8, 9, i, 0, i + 1024, 7177, i + 1016, 7168);
  CloseAndLink(table, slot, start, w.at);
}

void UploadRampClut(std::uint32_t table, std::uint32_t slot, std::uint32_t clut_base, std::uint32_t camera) {
  const std::uint32_t start = PacketPointer();
  const std::uint64_t cbp = clut_base;
  const std::uint64_t width_units = LoadU16(MainContextAddress() + display_field::kDrawWidth) / 64u;
  GifWriter w{start + 16};
  Tag(w, 0x1000000000000004ull, gs_reg::kAd);
  w.Ad(gs_reg::kBitbltbuf, cbp << 32 | 0x1B01000000000000ull);  // width 64, 8 bits into the alpha byte
  w.Ad(gs_reg::kTrxpos, 0);
  w.Ad(gs_reg::kTrxreg, 0x1000000010ull);  // 16 x 16
  // Writing TRXDIR starts the transfer, so the three registers above must already be set.
  w.Ad(gs_reg::kTrxdir, 0);
  Tag(w, 0x0800000000000010ull, 0);  // IMAGE, 16 quadwords
  std::uint8_t ramp[256];
  // Index 40 has bit 3 set and bit 4 clear, so its value 88 goes to position 48. Index 0 gives 128
  // and 127 gives 1; from 128 on the value is the index itself.
  for (std::uint32_t i = 0; i < 256; ++i) {
    // The CLUT order exchanges bits 3 and 4 of the index.
    const std::uint32_t at = (i & 0xE7u) | ((i >> 1) & 8u) | ((i & 8u) << 1);
    ramp[at] = static_cast<std::uint8_t>(i < 128 ? 128 - i : i);
  }
  guest::GuestMemory::Instance().Write(w.at, ramp, sizeof ramp);
  w.at += sizeof ramp;
  // The flush stands between the upload and the TEX0_1 write that loads the CLUT, so the load sees
  // the new ramp.
  Tag(w, 0x1000000000008001ull, gs_reg::kAd);
  w.Ad(gs_reg::kTexflush, 0);
  Tag(w, 0x108B400000000005ull, gs_reg::kAd);  // PRIM 0x116: textured sprite, UV, context 1
  w.Ad(kFrame1, (width_units + 0xFFFFFF0000ull) << 16);  // base 0, alpha byte only
  w.Ad(gs_reg::kZbuf1, 0x1310000A8ull);                  // no depth writes
  w.Ad(gs_reg::kTest1, 0x30000);
  w.Ad(kXyoffset1, 0);
  w.Ad(gs_reg::kTex1_1, 0);  // nearest
  Tag(w, 0x2400000000000001ull, 0x16);  // TEX0_1, RGBAQ
  // The frame read as 8-bit indices from the pixels' top byte, CLUT at cbp.
  w.Word(cbp << 37 | (width_units | 0x8000003AA6C0ull) << 14);
  w.Word(0x80808080u);
  const std::int32_t x = guest::LoadS16(camera + camera_field::kViewportX);
  const std::int32_t y = guest::LoadS16(camera + camera_field::kViewportY);
  const std::int32_t width = guest::LoadS16(camera + camera_field::kViewportWidth);
  const std::int32_t height = guest::LoadS16(camera + camera_field::kViewportHeight);
  const std::int64_t x0 = 16 * x, y0 = 16 * y, x1 = 16 * (x + width), y1 = 16 * (y + height);
  w.at = WriteTexturedSpriteStrips(w.at, XyWord(x0, y0), XyWord(x1, y1), XyWord(x0 + 8, y0 + 9),
                                   XyWord(x1 + 8, y1 + 9));
  RestoreContext1(w);
  CloseAndLink(table, slot, start, w.at);
}

void DrawScreenAlphaPass(std::uint32_t table, std::uint32_t slot, std::int32_t alpha) {
  const std::uint32_t start = PacketPointer();
  GifWriter w{start + 16};
  Tag(w, 0x1003400000000005ull, gs_reg::kAd);  // PRIM 6: flat sprite, context 1
  w.Ad(kFrame1, 0xFFFFFF00080000ull);           // base 0, width 512, alpha byte only
  w.Ad(gs_reg::kZbuf1, 0x1310000A8ull);
  w.Ad(gs_reg::kTest1, 0x30000);
  w.Ad(kXyoffset1, 0);
  // 300 becomes 255; without the clamp its extra bits would run past the alpha byte into Q.
  w.Ad(gs_reg::kRgbaq, static_cast<std::uint64_t>(std::clamp(alpha, 0, 255)) << 24);
  w.at = WriteSpriteStrips(w.at, XyWord(0, 0), XyWord(8192, 7168));
  RestoreContext1(w);
  CloseAndLink(table, slot, start, w.at);
}

std::uint32_t WriteContext2EnvPacket(std::uint32_t p, std::uint64_t frame, std::uint64_t scissor,
                                     std::uint64_t offset) {
  GifWriter w{p};
  // Nine registers and their tag make the 160 bytes. TEXA and COLCLAMP belong to neither context,
  // so writing them changes context 1 drawing as well.
  Tag(w, 0x1000000000008009ull, gs_reg::kAd);
  w.Ad(gs_reg::kFrame2, frame);
  w.Ad(gs_reg::kScissor2, scissor);
  w.Ad(gs_reg::kXyoffset2, offset);
  w.Ad(gs_reg::kZbuf2, 0x131000000ull);
  w.Ad(gs_reg::kTest2, 0x30000);
  w.Ad(gs_reg::kTex1_2, 0x60);  // bilinear
  w.Ad(gs_reg::kTexa, 0x80);
  w.Ad(gs_reg::kClamp2, 0);
  w.Ad(gs_reg::kColclamp, 1);
  return w.at;
}

std::uint32_t WriteViewContext2EnvPacket(std::uint32_t p, std::uint32_t camera) {
  const std::uint32_t ctx = MainContextAddress();
  // Context 2 gets the frame and offset of context 1, so a vertex lands on the same pixel in
  // either.
  return WriteContext2EnvPacket(p, LoadU64(ctx + display_field::kDrawFrame1), LoadU64(camera + camera_field::kScissor1),
                                LoadU64(ctx + display_field::kDrawXyoffset1));
}

}  // namespace tavo::game
