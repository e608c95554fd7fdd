/*
 * Builds GS and DMA packets in guest memory for sprites, fades and textures, and blends colours
 * byte by byte. The strip and texture packet writers take an address, store from there on and
 * return the address after their data, so calls can be chained. DrawFadeRect instead starts at the
 * packet pointer and links its packet into an ordering table. For a texture, InitTextureRecord
 * fills the record, SetTextureVramAddresses then puts the GS addresses into the headers in the
 * texture data, and only after that can MakeTex0 and the texture packet writers copy them.
 */
#include "framework/sprite_packets.h"

#include <algorithm>

#include "framework/display.h"
#include "framework/maths.h"
#include "framework/packets.h"
#include "guest_memory.h"
#include "ps2_float.h"

namespace tavo::game {

using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::LoadU8;
using guest::StoreU32;
using guest::StoreU64;

namespace {

// GIF tag words.
constexpr std::uint64_t kEop = 0x8000;
constexpr std::uint64_t kRegList = 1ull << 58;
constexpr std::uint64_t kImage = 2ull << 58;
constexpr std::uint64_t Nreg(std::uint64_t n) { return n << 60; }
constexpr std::uint64_t kAdRegs = 0xE;
constexpr std::uint64_t kXyz3Xyz2 = 0x5D;
// The GIF reads descriptors from the lowest nibble up: UV, XYZ3, UV, XYZ2. XYZ3 sets a corner
// without drawing and XYZ2 sets the second and draws, so the strip writers must store their words
// in this order.
constexpr std::uint64_t kUvXyz3UvXyz2 = 0x53D3;

// GS register addresses.
constexpr std::uint64_t kRgbaq = 0x01, kTex0[2] = {0x06, 0x07}, kClamp[2] = {0x08, 0x09}, kTex2[2] = {0x16, 0x17};
constexpr std::uint64_t kXyoffset1 = 0x18, kTexflush = 0x3F, kAlpha1 = 0x42, kTest1 = 0x47, kZbuf1 = 0x4E;
constexpr std::uint64_t kBitbltbuf = 0x50, kTrxpos = 0x51, kTrxreg = 0x52, kTrxdir = 0x53;

constexpr std::uint32_t kStripWidth = 1024;  // 64 pixels in 12.4
constexpr std::uint32_t kImagePieceQuadwords = 0x4000;

void PutAd(std::uint32_t at, std::uint64_t value, std::uint64_t reg) {
  StoreU64(at, value);
  StoreU64(at + 8, reg);
}

// The GIF tag of an A+D packet; the upper word of its REGS is not written
// (the GS reads only the register descriptors it needs).
void PutAdTag(std::uint32_t at, std::uint64_t low) {
  StoreU64(at, low | Nreg(1));
  StoreU32(at + 8, static_cast<std::uint32_t>(kAdRegs));
}

// A count tag carrying `quadwords` of GIF data straight to the GS.
void PutCountTag(std::uint32_t at, std::uint32_t quadwords, std::uint32_t vif1) {
  // The count covers the GIF tag and its data but not the DMA tag itself: PutTexflush passes 2 for
  // one tag and one A+D pair, yet advances by 48 bytes.
  WriteDmaTag(at, kTagCnt, quadwords, 0, vif1, VifDirect(quadwords));
}

std::uint64_t WithX(std::uint64_t word, std::uint32_t x) { return (word & ~0xFFFFull) | (x & 0xFFFFu); }
std::uint64_t WithXY(std::uint64_t word, std::uint32_t x, std::uint32_t y) {
  return (word & ~0xFFFFFFFFull) | std::uint64_t{y & 0xFFFFu} << 16 | (x & 0xFFFFu);
}
std::uint32_t LowField(std::uint64_t word) { return static_cast<std::uint32_t>(word & 0xFFFF); }
std::uint32_t HighField(std::uint64_t word) { return static_cast<std::uint32_t>((word >> 16) & 0xFFFF); }

// Cuts [x1, x2) at X multiples of 1024 and hands each strip to `emit`
// (index, start, end); returns the strip count.
template <typename Emit>
std::uint32_t CutStrips(std::uint32_t x1, std::uint32_t x2, Emit emit) {
  std::uint32_t count = 0;
  // Each strip ends at the next multiple of 1024 or at x2, whichever comes first. From 1000 to
  // 3000 the strips are 1000-1024, 1024-2048 and 2048-3000, so the count is 3. An empty or
  // reversed range emits nothing.
  for (std::uint32_t x = x1; x < x2; ++count) {
    const std::uint32_t end = std::min(x + kStripWidth - (x & (kStripWidth - 1)), x2);
    emit(count, x, end);
    x = end;
  }
  return count;
}

// U1 + trunc(s x (edge - x1)) with the given product rule.
template <typename Mul>
std::uint32_t EdgeCoordinate(std::uint32_t u1, float s, std::int32_t distance, Mul mul) {
  // The distance runs from the sprite's own first edge, not from the previous strip, so
  // neighbouring strips agree at their shared edge and truncation doesn't build up. A negative
  // slope works through unsigned wraparound, as the caller keeps only the low 16 bits.
  return u1 + static_cast<std::uint32_t>(guest::FpuFloatToInt(mul(s, static_cast<float>(distance))));
}

// Bytes of an image of the given GS pixel format.
std::uint32_t ImageBytes(std::uint32_t psm, std::uint32_t w, std::uint32_t h) {
  switch (psm) {
    case 0x00: case 0x01: case 0x30: case 0x31: return w * h * 4;
    case 0x02: case 0x0A: case 0x32: case 0x3A: return w * h * 2;
    case 0x13: case 0x1B: return w * h;
    case 0x14: case 0x24: case 0x2C: return (w * h + 1) / 2;
    default: return 0;
  }
}

std::uint32_t ClutBytes(std::uint32_t psm, std::uint32_t w, std::uint32_t h) {
  if (psm == 0x00) return w * h * 4;
  if (psm == 0x02 || psm == 0x0A) return w * h * 2;
  return 0;
}

// log2 of a size rounded up, from 1 to 10; 0 below 2.
std::uint16_t Log2Size(std::uint32_t size) {
  if (size < 2) return 0;
  // Gives 6 for 64, 7 for 65 and 10 for 640. Sizes above 1024 also give 10, the largest exponent
  // the GS takes.
  std::uint16_t k = 1;
  while (k < 10 && (1u << k) < size) ++k;
  return k;
}

// The BITBLTBUF, TRXPOS, TRXREG, TRXDIR block of an upload from a header.
void PutTransfer(std::uint32_t at, std::uint32_t header) {
  PutAd(at, std::uint64_t{LoadU32(header + texture_header::kBase)} << 32, kBitbltbuf);
  PutAd(at + 16, std::uint64_t{LoadU32(header + texture_header::kPosition)} << 32, kTrxpos);
  PutAd(at + 32,
        std::uint64_t{LoadU16(header + texture_header::kWidth)} |
            std::uint64_t{LoadU16(header + texture_header::kHeight)} << 32,
        kTrxreg);
  // Must come last: writing TRXDIR starts the transfer with the three registers set before it.
  PutAd(at + 48, 0, kTrxdir);  // host to GS memory
}

// A two-quadword TEXFLUSH packet.
std::uint32_t PutTexflush(std::uint32_t at) {
  PutCountTag(at, 2, kVifNop);
  PutAdTag(at + 16, 1 | kEop);
  StoreU64(at + 40, kTexflush);  // its data word is not read
  return at + 48;
}

}  // namespace

// --- Sprite strips ------------------------------------------------------------------------

std::uint32_t WriteSpriteStrips(std::uint32_t packet, std::uint64_t xyz1, std::uint64_t xyz2) {
  const std::uint32_t x1 = LowField(xyz1), x2 = LowField(xyz2);
  if (x1 >= x2) return packet;
  const std::uint32_t data = packet + 16;
  const std::uint32_t count = CutStrips(x1, x2, [&](std::uint32_t k, std::uint32_t start, std::uint32_t end) {
    StoreU64(data + 16 * k, WithX(xyz1, start));
    StoreU64(data + 16 * k + 8, WithX(xyz2, end));
  });
  // The tag is written last because the loop count is known only after the cut. REGLIST packs two
  // registers into a quadword, so a strip takes 16 bytes: X from 0 to 2048 gives two strips and
  // returns packet + 48.
  StoreU64(packet, count | kEop | kRegList | Nreg(2));
  StoreU64(packet + 8, kXyz3Xyz2);
  return data + 16 * count;
}

std::uint32_t WriteTexturedSpriteStrips(std::uint32_t packet, std::uint64_t xyz1, std::uint64_t xyz2,
                                        std::uint64_t uv1, std::uint64_t uv2) {
  const std::uint32_t x1 = LowField(xyz1), x2 = LowField(xyz2);
  if (x1 >= x2) return packet;
  const std::uint32_t u1 = LowField(uv1);
  // The early return above keeps the divisor positive, and the signed casts let U run backwards.
  // With X 512 to 2560 and U 0 to 1024 the slope is 0.5, and the strips get U 0-256, 256-768 and
  // 768-1024.
  const float s = static_cast<float>(static_cast<std::int32_t>(LowField(uv2) - u1)) /
                  static_cast<float>(static_cast<std::int32_t>(x2 - x1));
  const auto plain = [](float a, float b) { return a * b; };
  const std::uint32_t data = packet + 16;
  const std::uint32_t count = CutStrips(x1, x2, [&](std::uint32_t k, std::uint32_t start, std::uint32_t end) {
    const std::uint32_t at = data + 32 * k;
    StoreU64(at, WithX(uv1, EdgeCoordinate(u1, s, static_cast<std::int32_t>(start - x1), plain)));
    StoreU64(at + 8, WithX(xyz1, start));
    StoreU64(at + 16, WithX(uv2, EdgeCoordinate(u1, s, static_cast<std::int32_t>(end - x1), plain)));
    StoreU64(at + 24, WithX(xyz2, end));
  });
  StoreU64(packet, count | kEop | kRegList | Nreg(4));
  StoreU64(packet + 8, kUvXyz3UvXyz2);
  return data + 32 * count;
}

std::uint32_t ClipSpriteSpan(std::uint32_t packet, std::uint64_t xyz1, std::uint64_t xyz2, std::uint64_t uv1,
                             std::uint64_t uv2, std::uint64_t clip_min, std::uint64_t clip_max) {
  const std::int32_t x1 = LowField(xyz1), y1 = HighField(xyz1), x2 = LowField(xyz2), y2 = HighField(xyz2);
  const std::int32_t u1 = LowField(uv1), v1 = HighField(uv1), u2 = LowField(uv2), v2 = HighField(uv2);
  const std::int32_t min_x = LowField(clip_min), min_y = HighField(clip_min);
  const std::int32_t max_x = LowField(clip_max), max_y = HighField(clip_max);
  // The slopes come from the unclipped sprite, so clipping cuts texture away and doesn't squeeze
  // it into the smaller area.
  const float s = guest::FpuDiv(static_cast<float>(u2 - u1), static_cast<float>(x2 - x1));
  const float t = guest::FpuDiv(static_cast<float>(v2 - v1), static_cast<float>(y2 - y1));
  const auto fpu = [](float a, float b) { return guest::FpuMul(a, b); };

  const std::int32_t start = std::max(x1, min_x);
  const std::int32_t end = std::min(x2, max_x);
  std::int32_t top = y1, bottom = y2;
  std::uint32_t top_v = static_cast<std::uint32_t>(v1), bottom_v = static_cast<std::uint32_t>(v2);
  // A cut edge takes the V at the clip line, measured from y1 in both cases. With Y 100 to 500, V
  // 0 to 800 and a clip from 200 to 400 the slope is 2, so V runs from 200 to 600.
  if (y1 < min_y) {
    top = min_y;
    top_v = EdgeCoordinate(static_cast<std::uint32_t>(v1), t, min_y - y1, fpu);
  }
  if (max_y < y2) {
    bottom = max_y;
    bottom_v = EdgeCoordinate(static_cast<std::uint32_t>(v1), t, max_y - y1, fpu);
  }
  // Catches a sprite wholly to the left or right of the clip area as well as one without width;
  // neither tag nor data is written then.
  if (end - start <= 0) return packet;

  const std::uint32_t data = packet + 16;
  const std::uint32_t count =
      CutStrips(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end),
                [&](std::uint32_t k, std::uint32_t strip_start, std::uint32_t strip_end) {
                  const std::uint32_t at = data + 32 * k;
                  const std::uint32_t ua = EdgeCoordinate(static_cast<std::uint32_t>(u1), s,
                                                          static_cast<std::int32_t>(strip_start) - x1, fpu);
                  const std::uint32_t ub = EdgeCoordinate(static_cast<std::uint32_t>(u1), s,
                                                          static_cast<std::int32_t>(strip_end) - x1, fpu);
                  StoreU64(at, WithXY(uv1, ua, top_v));
                  StoreU64(at + 8, WithXY(xyz1, strip_start, static_cast<std::uint32_t>(top)));
                  StoreU64(at + 16, WithXY(uv2, ub, bottom_v));
                  StoreU64(at + 24, WithXY(xyz2, strip_end, static_cast<std::uint32_t>(bottom)));
                });
  StoreU64(packet, count | kEop | kRegList | Nreg(4));
  StoreU64(packet + 8, kUvXyz3UvXyz2);
  return data + 32 * count;
}

// --- Fades ----------------------------------------------------------------------------------

void DrawFadeRect(std::uint32_t table, std::uint32_t slot, std::int32_t additive, std::int32_t level,
                  std::uint64_t xy1, std::uint64_t xy2) {
  const std::uint32_t start = PacketPointer();
  const std::uint32_t p = start + 16;
  // The loop count must match the A+D pairs up to p + 96, where the strips begin. The strips' own
  // tag sets no PRIM, so they are drawn with this one.
  StoreU64(p, 0x1023400000000005ull);  // NLOOP 5, PRE, PRIM 0x46 (blended sprite), A+D
  StoreU64(p + 8, kAdRegs);
  PutAd(p + 16, 0x1310000A8ull, kZbuf1);  // base page 168, 24-bit Z, no depth writes
  // The depth test is on but always passes, so the fade covers whatever the depth buffer holds.
  PutAd(p + 32, 0x30000, kTest1);
  PutAd(p + 48, 0, kXyoffset1);
  // GS blending takes 128 as 1.0. When darkening, level 255 becomes 128, fully black, and 127
  // becomes 64, half. The additive form scales a source colour of 128 by level / 128, so level 40
  // adds 40 to each channel.
  const std::uint64_t fix = static_cast<std::uint32_t>(additive ? level : (level + 1) / 2);
  // Cs + FIX x Cd (additive) or (Cs - Cd) x FIX + Cd.
  PutAd(p + 64, (additive ? 0x68 : 0x64) | fix << 32, kAlpha1);
  PutAd(p + 80, additive ? 0x80808080u : 0x80000000u, kRgbaq);
  const std::uint32_t after = WriteSpriteStrips(p + 96, xy1, xy2);
  // Put back the draw environment's depth, test and offset.
  const std::uint32_t ctx = MainContextAddress();
  StoreU64(after, 0x1000000000008003ull);
  StoreU64(after + 8, kAdRegs);
  std::uint8_t pair[16];
  for (std::uint32_t k = 0; const std::uint32_t field : {display_field::kDrawZbuf1, display_field::kDrawTest1,
                                                         display_field::kDrawXyoffset1}) {
    // Each field holds a register value with its address, so it is copied as one quadword. The
    // values are those at the time the packet is built. ALPHA and RGBAQ are not put back here, so
    // later drawing can't count on them.
    guest::GuestMemory::Instance().Read(ctx + field, pair, 16);
    guest::GuestMemory::Instance().Write(after + 16 + 16 * k++, pair, 16);
  }
  const std::uint32_t end = CloseDirectPacket(start, after + 64);
  OtInsertPacket(table, slot, start, end);
}

void DrawViewportFade(float level, std::uint32_t table, std::uint32_t slot, std::int32_t additive,
                      std::uint32_t camera) {
  // Truncates, so a level below 1/255 draws nothing and 0.5 gives 127; levels above 1 are held at
  // 255 further down.
  const std::int32_t n = guest::FpuFloatToInt(level * 255.0f);
  if (n <= 0) return;
  const std::int32_t x = LoadS16(camera + camera_field::kViewportX), y = LoadS16(camera + camera_field::kViewportY);
  const std::int32_t w = LoadS16(camera + camera_field::kViewportWidth);
  const std::int32_t h = LoadS16(camera + camera_field::kViewportHeight);
  const auto xy = [](std::int32_t px, std::int32_t py) {
    return std::uint64_t{static_cast<std::uint32_t>(px * 16) & 0xFFFFu} |
           std::uint64_t{static_cast<std::uint32_t>(py * 16) & 0xFFFFu} << 16;
  };
  DrawFadeRect(table, slot, additive, std::min(n, 255), xy(x, y), xy(x + w, y + h));
}

// --- Textures -------------------------------------------------------------------------------

void InitTextureRecord(std::uint32_t record, std::uint32_t data) {
  using namespace texture_field;
  namespace hdr = texture_header;
  const std::uint32_t header = data + 16;
  const std::uint32_t flags = LoadU32(data + 4);
  const std::uint32_t psm = LoadU8(header + hdr::kPsm);
  const std::uint32_t w = LoadU16(header + hdr::kWidth), h = LoadU16(header + hdr::kHeight);
  // Whole units of 64 pixels: a width of 150 gives 3, or 4 in the indexed formats below. The
  // result goes back into the loaded data, where the upload and TEX0 read it.
  std::uint32_t buffer_width = (w + 63) / 64;
  if (psm == 0x13 || psm == 0x14) buffer_width = (buffer_width + 1) & ~1u;  // indexed: an even width
  guest::StoreU8(header + hdr::kBufferWidth, static_cast<std::uint8_t>(buffer_width));

  const std::uint32_t image_bytes = ImageBytes(psm, w, h);
  StoreU32(record + kData, data);
  StoreU32(record + kHeader, header);
  StoreU32(record + kFirstWord, LoadU32(data));
  guest::StoreU8(record + kHasClut, flags & 1u);
  guest::StoreU8(record + kFlagBit1, (flags >> 1) & 1u);
  StoreU32(record + kPixels, data + 32);
  StoreU32(record + kImageBytes, image_bytes);
  // These stay 0 when flag bit 0 is clear; a zero CLUT header is how the later functions know that
  // there is no CLUT.
  std::uint32_t clut_header = 0, clut_pixels = 0, clut_bytes = 0;
  if (flags & 1u) {
    // The CLUT header follows the pixels at the next multiple of 16 bytes. A 16 by 16 image at 4
    // bits has 128 bytes, so the header is at data + 160 and the CLUT pixels at data + 176.
    clut_header = data + 32 + ((image_bytes + 15) & ~15u);
    clut_pixels = clut_header + 16;
    clut_bytes = ClutBytes(LoadU8(clut_header + hdr::kPsm), LoadU16(clut_header + hdr::kWidth),
                           LoadU16(clut_header + hdr::kHeight));
  }
  StoreU32(record + kClutHeader, clut_header);
  StoreU32(record + kClutPixels, clut_pixels);
  StoreU32(record + kClutBytes, clut_bytes);
  guest::StoreU16(record + kTw, Log2Size(w));
  guest::StoreU16(record + kTh, Log2Size(h));
}

void SetTextureVramAddresses(std::uint32_t record, std::uint32_t texture_base, std::uint32_t clut_base) {
  // Only a halfword is written, so the buffer width and format beside it are kept. Packets copy
  // the base when they are built, so a later change doesn't reach them.
  if (const std::uint32_t header = LoadU32(record + texture_field::kHeader))
    guest::StoreU16(header + texture_header::kBase, static_cast<std::uint16_t>(texture_base));
  if (const std::uint32_t header = LoadU32(record + texture_field::kClutHeader))
    guest::StoreU16(header + texture_header::kBase, static_cast<std::uint16_t>(clut_base));
}

std::uint64_t MakeTex0(std::uint32_t record) {
  namespace hdr = texture_header;
  const std::uint32_t header = LoadU32(record + texture_field::kHeader);
  // The base isn't masked, so it must stay below 0x4000 or it runs into the buffer width at bit
  // 14. A 256 by 128 image in 32-bit colour at base 0x2000 without a CLUT gives 0x5E0012000.
  std::uint64_t tex0 = std::uint64_t{LoadU16(header + hdr::kBase)} |
                       std::uint64_t{LoadU8(header + hdr::kBufferWidth)} << 14 |
                       std::uint64_t{LoadU8(header + hdr::kPsm)} << 20 |
                       std::uint64_t{LoadU16(record + texture_field::kTw)} << 26 |
                       std::uint64_t{LoadU16(record + texture_field::kTh)} << 30 | 1ull << 34;  // TCC 1, TFX 0
  if (const std::uint32_t clut = LoadU32(record + texture_field::kClutHeader)) {
    tex0 |= std::uint64_t{LoadU16(clut + hdr::kBase)} << 37 | std::uint64_t{LoadU8(clut + hdr::kPsm)} << 51 |
            1ull << 61;  // CLD 1
  }
  return tex0;
}

std::uint32_t WriteTextureStatePacket(std::uint32_t record, std::uint32_t address) {
  // Selects a texture already in GS memory, in context 1 only; it neither uploads nor flushes.
  PutCountTag(address, 2, kVifNop);
  PutAdTag(address + 16, 1 | kEop);
  PutAd(address + 32, MakeTex0(record), kTex0[0]);
  return address + 48;
}

std::uint32_t WriteTextureUploadPacket(std::uint32_t record, std::uint32_t address, std::int32_t context,
                                       std::uint32_t vu1_address) {
  using namespace texture_field;
  if (record == 0) return address;
  const std::uint32_t c = context == 2 ? 1 : 0;
  const std::uint32_t header = LoadU32(record + kHeader);
  const std::uint32_t clut_header = LoadU32(record + kClutHeader);
  std::uint32_t at = address;

  // 1: where the image goes.
  PutCountTag(at, 5, kVifFlush);
  // There is no EOP here because the image tag that follows ends the GIF packet. The flush in the
  // DMA tag above lets earlier VU1 drawing finish before texture memory is overwritten.
  PutAdTag(at + 16, 4);
  PutTransfer(at + 32, header);
  at += 96;

  // 2: the image, referenced in place, in pieces the GIF tag's loop count holds.
  const std::uint32_t quadwords = (LoadU32(record + kImageBytes) + 15) / 16;
  const std::uint32_t pixels = LoadU32(record + kPixels);
  // Each piece adds 48 bytes: a DMA tag, the image's GIF tag and a reference tag. A 512 by 512
  // image at 32 bits is 65536 quadwords, so four pieces. The pixels must stay in place until the
  // DMA has read them.
  for (std::uint32_t done = 0; done < quadwords; done += kImagePieceQuadwords, at += 48) {
    const std::uint32_t piece = std::min(quadwords - done, kImagePieceQuadwords);
    PutCountTag(at, 1, kVifNop);
    StoreU64(at + 16, piece | kEop | kImage);
    WriteDmaTag(at + 32, kTagRef, piece, pixels + 16 * done, kVifNop, VifDirect(piece));
  }

  // 3: the CLUT the same way.
  if (clut_header != 0) {
    // The CLUT goes in one piece: 256 colours at 32 bits are 64 quadwords.
    const std::uint32_t clut_quadwords = LoadU32(record + kClutBytes) / 16;
    PutCountTag(at, 6, kVifNop);
    PutAdTag(at + 16, 4);
    PutTransfer(at + 32, clut_header);
    StoreU64(at + 96, clut_quadwords | kEop | kImage);
    WriteDmaTag(at + 112, kTagRef, clut_quadwords, LoadU32(record + kClutPixels), kVifNop, VifDirect(clut_quadwords));
    at += 128;
  }

  // 4-6: flush, the context's TEX0 and CLAMP, flush.
  at = PutTexflush(at);
  std::uint64_t tex0 = MakeTex0(record);
  // The GS has one CLUT buffer for both contexts, so a load by this write would replace the
  // colours already there.
  if (c == 1) tex0 &= ~(7ull << 61);  // no CLUT load in context 2
  const std::uint64_t clamp = std::uint64_t{static_cast<std::uint16_t>(LoadU16(header + texture_header::kWidth) - 1)}
                                  << 14 |
                              std::uint64_t{static_cast<std::uint16_t>(LoadU16(header + texture_header::kHeight) - 1)}
                                  << 34;
  // Writing TEX0 can load the CLUT, so this packet must come after both uploads and the flush.
  PutCountTag(at, 3, kVifNop);
  PutAdTag(at + 16, 2 | kEop);
  PutAd(at + 32, tex0, kTex0[c]);
  PutAd(at + 48, clamp, kClamp[c]);
  at += 64;
  at = PutTexflush(at);

  // 7: TEX2 through the VU1 program, which sends what it was given.
  if (vu1_address != 0) {
    // TEX2 changes only the format and CLUT fields, at the same bits as in TEX0; the base and size
    // set above stay.
    std::uint64_t tex2 = std::uint64_t{LoadU8(header + texture_header::kPsm)} << 20;
    if (clut_header != 0) {
      tex2 |= std::uint64_t{LoadU16(clut_header + texture_header::kBase)} << 37 |
              std::uint64_t{LoadU8(clut_header + texture_header::kPsm)} << 51 | 1ull << 61;
    }
    // Each pass takes 64 bytes: a DMA tag, the GIF tag and its pair for VU1 memory, and an empty
    // DMA tag that only carries the program start. vu1_address is ORed into the command word, so
    // it must fit the address bits at its low end.
    for (int i = 0; i < 2; ++i) {
      WriteDmaTag(at, kTagCnt, 2, 0, kVifNop, 0x6C02C000u | vu1_address);
      PutAdTag(at + 16, 1);
      PutAd(at + 32, tex2, kTex2[c]);
      WriteDmaTag(at + 48, kTagCnt, 0, 0, kVifNop, kVifMscal0);
      at += 64;
    }
  }
  return at;
}

// --- Colour interpolation -----------------------------------------------------------------

std::uint64_t LerpColorFixed(std::int32_t factor, std::uint64_t a, std::uint64_t b) {
  std::uint64_t result = 0;
  for (std::uint32_t i = 0; i < 8; ++i) {
    const std::int32_t ca = static_cast<std::int32_t>((a >> (8 * i)) & 0xFF);
    const std::int32_t cb = static_cast<std::int32_t>((b >> (8 * i)) & 0xFF);
    // The console's 32-bit product, then an arithmetic shift.
    const std::int32_t product = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::int64_t{factor} * (cb - ca)));
    // The shift rounds down, also for negative products: at factor 2048, 0 to 255 gives 0 + 127
    // and 255 to 0 gives 255 - 128, both 127. Factor 4096 gives b exactly, and the clamp holds
    // factors outside 0 to 4096 within a byte.
    const std::int32_t channel = std::clamp(ca + (product >> 12), 0, 255);
    result |= static_cast<std::uint64_t>(channel) << (8 * i);
  }
  return result;
}

namespace {
// trunc(t x 4096) in plain single precision, as a signed halfword.
std::int32_t LerpFactor(float t) { return static_cast<std::int16_t>(guest::FpuFloatToInt(t * 4096.0f)); }
}  // namespace

// A t of 0.25 becomes factor 1024. The factor is cut to a signed halfword, so t must stay below 8,
// where 32768 would wrap to a negative value.
std::uint64_t LerpColor(float t, std::uint64_t a, std::uint64_t b) { return LerpColorFixed(LerpFactor(t), a, b); }

void LerpColor16(float t, std::uint32_t dst, std::uint32_t a, std::uint32_t b) {
  const std::int32_t factor = LerpFactor(t);
  // Both halves are computed before either is stored, so dst may be the same address as a or b.
  const std::uint64_t low = LerpColorFixed(factor, LoadU64(a), LoadU64(b));
  const std::uint64_t high = LerpColorFixed(factor, LoadU64(a + 8), LoadU64(b + 8));
  StoreU64(dst, low);
  StoreU64(dst + 8, high);
}

}  // namespace tavo::game
