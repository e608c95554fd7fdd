/*
 * Turns strings of 16-bit glyph codes in guest memory into DMA packets that upload and draw them
 * on the GS. BuildMessageTable has to run first: SetupFont fills the font globals, then the file's
 * strings are indexed, and the queries and uploads read both from guest memory. A message id goes
 * through GetMessageAddress to a string, ReadDrawableString checks it whole, and only then is an
 * upload unit written for each glyph. The Write functions take a packet address and return the
 * address just past their output, so calls chain; DrawMessageLine starts at PacketPointer and
 * passes its finished range to OtInsertPacket.
 */
#include "framework/message_text.h"

#include <algorithm>

#include "framework/gif_writer.h"
#include "framework/packets.h"
#include "guest_memory.h"
#include "session_log.h"

namespace tavo::game {

using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;

namespace {

// There is no bounds check here: callers keep i below kMessageTableEntries, by their loop limit or
// by the modulo in GetMessageAddress.
std::uint32_t TableEntry(std::uint32_t i) { return kMessageTable + 4 * i; }

// The number of codes before the terminator (the first code of 0xFFFE or
// more), or -1 when none lies within kMaxMessageCodes codes.
std::int32_t BoundedLength(std::uint32_t string) {
  // The terminator must itself be among the searched codes, so the longest accepted string has
  // 4095 codes. Line breaks count as codes: 5, 0xFFFD, 7, 0xFFFE gives 3.
  for (std::uint32_t n = 0; n < kMaxMessageCodes; ++n) {
    if (LoadU16(string + 2 * n) >= kGlyphEndChain) return static_cast<std::int32_t>(n);
  }
  return -1;
}

std::uint32_t GlyphCount() { return LoadU32(font_global::kGlyphCount); }
std::uint32_t CellWidth() { return LoadU16(font_global::kCellWidth); }
std::uint32_t CellHeight() { return LoadU16(font_global::kCellHeight); }
std::uint32_t BlockSize() { return LoadU32(font_global::kBlockSize); }

bool GlyphInFont(std::uint32_t code) {
  if (code < GlyphCount()) return true;
  LogOnce("message-text:glyph-outside-font", platform::kLogWarn, "game",
          "glyph code %u lies outside the font's %u glyphs; the message is not drawn", code, GlyphCount());
  return false;
}

// Only the destination half is filled, since a host-to-local transfer does not use the source
// half. dbw counts units of 64 pixels, so the 8 used for glyphs means a 512-pixel-wide buffer.
std::uint64_t Bitbltbuf(std::uint32_t dbp, std::uint32_t dbw, std::uint32_t dpsm) {
  return (std::uint64_t{dbp & 0x3FFFu} | std::uint64_t{dbw & 0x3Fu} << 16 | std::uint64_t{dpsm & 0x3Fu} << 24) << 32;
}
std::uint64_t Trxpos(std::uint32_t x, std::uint32_t y) {
  return (std::uint64_t{x & 0x7FFu} | std::uint64_t{y & 0x7FFu} << 16) << 32;
}
std::uint64_t Trxreg(std::uint32_t w, std::uint32_t h) { return std::uint64_t{w & 0xFFFu} | std::uint64_t{h & 0xFFFu} << 32; }

// The most quadwords one DMA tag (and the VIF DIRECT code with it) carries.
constexpr std::uint32_t kMaxTagQuadwords = 0xFFFF;

// One upload unit: a count tag with the transfer registers, then a
// reference tag to the image data (which carries its own IMAGE GIF tag).
// Image sizes come from the disc: one that does not fit a DMA tag would
// spill into the tag's id bits and the VIF code, so its unit is left out.
std::uint32_t PutUpload(std::uint32_t at, std::uint64_t bitbltbuf, std::uint64_t trxpos, std::uint64_t trxreg,
                        std::uint32_t data, std::uint32_t quadwords, bool eop) {
  if (quadwords > kMaxTagQuadwords) {
    LogOnce("message-text:upload-size", platform::kLogWarn, "game",
            "image of %u quadwords at 0x%08X does not fit one DMA tag; it is not uploaded", quadwords, data);
    // Returning the address unchanged lets the next unit take this place, so the chain has no gap.
    return at;
  }
  // Five quadwords: the GIF tag and four register writes. With both DMA tags a unit takes 112
  // bytes of packet space, whatever the image size.
  WriteDmaTag(at, kTagCnt, 5, 0, kVifNop, VifDirect(5));
  GifWriter g{at + 16};
  // NLOOP is 4 with one A+D register per loop; the two values differ only in bit 15, EOP.
  guest::StoreU64(g.at, eop ? 0x1000000000008004ull : 0x1000000000000004ull);
  guest::StoreU64(g.at + 8, gs_reg::kAd);
  g.at += 16;
  g.Ad(gs_reg::kBitbltbuf, bitbltbuf);
  g.Ad(gs_reg::kTrxpos, trxpos);
  g.Ad(gs_reg::kTrxreg, trxreg);
  // TRXDIR has to be written last: it starts the transfer with the three registers set above, and
  // the image data must follow it.
  g.Ad(gs_reg::kTrxdir, 0);
  WriteDmaTag(g.at, kTagRef, quadwords, data, kVifNop, VifDirect(quadwords));
  return g.at + 16;
}

// Without the flush, sprites drawn after an upload could still sample old texels from the GS
// texture cache.
std::uint32_t PutTexflush(std::uint32_t at) {
  WriteDmaTag(at, kTagCnt, 2, 0, kVifNop, VifDirect(2));
  GifWriter g{at + 16};
  g.AdTag(1, true);
  g.Ad(gs_reg::kTexflush, 0);
  return g.at;
}

std::uint32_t PutClutUpload(std::uint32_t at, std::uint32_t base) {
  // The palette is 8 by 2 pixels of 32 bits, 64 bytes or 4 quadwords; the fifth quadword is the
  // IMAGE tag in front of it.
  return PutUpload(at, Bitbltbuf(base, 1, 0), 0, Trxreg(8, 2), LoadU32(font_global::kClut), 5, false);
}

// The glyph codes of a string up to its terminator, or false (logged) when
// it has none within bounds or a glyph lies outside the font.
bool ReadDrawableString(std::uint32_t string, std::vector<std::uint16_t>& codes) {
  // When this fails, codes may be untouched or hold only part of the string, so callers read it
  // only after true.
  const std::int32_t n = BoundedLength(string);
  if (n < 0) {
    LogOnce("message-text:no-terminator", platform::kLogWarn, "game",
            "message at 0x%08X has no terminator within %u codes; it is not drawn", string, kMaxMessageCodes);
    return false;
  }
  codes.clear();
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint16_t code = LoadU16(string + 2 * static_cast<std::uint32_t>(i));
    // The break code has to be tested first: 0xFFFD is not a glyph index, and GlyphInFont would
    // refuse the whole message.
    if (code != kGlyphLineBreak && !GlyphInFont(code)) return false;
    codes.push_back(code);
  }
  return true;
}

}  // namespace

// --- Table and queries -------------------------------------------------------------------------

void SetupFont(std::uint32_t font_header, std::uint32_t image_table) {
  // The header passed in only selects a font. Glyph count, cell size and images come from the
  // record in the game's data, and an unknown magic selects font 2.
  const std::uint32_t magic = LoadU32(font_header);
  std::uint32_t font = 2;
  if (magic == 0x3831'6F67u) font = 0;       // "go18"
  else if (magic == 0x3832'6F67u) font = 1;  // "go28"
  const std::uint32_t record = LoadU32(kFontRecords + 4 * font);
  const std::uint32_t count = LoadU32(record + 8);
  const std::uint32_t w = LoadU16(record + 28), h = LoadU16(record + 30);
  // A glyph takes half a byte per pixel plus 16 bytes for its GIF tag. A 24 by 24 cell gives 288 +
  // 16 = 304 bytes, or 19 quadwords.
  const std::uint32_t block = w * h / 2 + 16;
  StoreU32(font_global::kRecord, record);
  StoreU32(font_global::kGlyphs, record + 32);
  // The glyph blocks start at 32, and the palette lies 16 bytes past their end, hence 48.
  StoreU32(font_global::kClut, record + 48 + count * block);
  StoreU32(font_global::kGlyphCount, count);
  StoreU16(font_global::kCellWidth, static_cast<std::uint16_t>(w));
  StoreU16(font_global::kCellHeight, static_cast<std::uint16_t>(h));
  StoreU32(font_global::kBlockSize, block);
  StoreU32(font_global::kImageTable, image_table);
  StoreU32(font_global::kFontIndex, font);
  StoreU32(font_global::kMetrics, LoadU32(kFontMetrics + 4 * font));
}

std::uint32_t BuildMessageTable(std::uint32_t file) {
  SetupFont(file + LoadU32(file + 4), file + LoadU32(file + 16));
  // The whole table is cleared, so entries beyond this file's strings cannot keep addresses from
  // an earlier file.
  for (std::uint32_t i = 0; i < kMessageTableEntries; ++i) StoreU32(TableEntry(i), kNoMessage);
  const std::uint32_t block = file + LoadU32(file + 8);
  std::uint32_t count = LoadU32(block);
  if (count > kMessageTableEntries) {
    LogOnce("message-text:too-many", platform::kLogWarn, "game",
            "message file at 0x%08X holds %u strings; the table keeps the first %u", file, count,
            kMessageTableEntries);
    count = kMessageTableEntries;
  }
  std::uint32_t p = block + 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int32_t n = BoundedLength(p);
    if (n < 0) {
      LogOnce("message-text:no-terminator", platform::kLogWarn, "game",
              "message %u of the file at 0x%08X has no terminator within %u codes; it and later ones are left out",
              i, file, kMaxMessageCodes);
      break;
    }
    StoreU32(TableEntry(i), p);
    // Strings lie back to back, and the extra code skips the terminator: a string of 3 codes
    // advances p by 8 bytes.
    p += 2 * (static_cast<std::uint32_t>(n) + 1);
  }
  // This is the file's count, capped at 512, even when the loop stopped early; the entries left
  // out then read as kNoMessage. Table and count are both in place before ApplyPcTexts runs.
  StoreU32(kMessageCount, count);
  ApplyPcTexts(count);
  return count;
}

std::uint32_t LoadMessageTable(std::uint32_t file) { return BuildMessageTable(file); }

std::uint32_t GetMessageCount() { return LoadU32(kMessageCount); }

// With no table loaded (count 0) every message is empty.
std::uint32_t GetMessageAddress(std::int32_t id) {
  const std::uint32_t count = std::min(GetMessageCount(), kMessageTableEntries);
  if (count == 0) return kNoMessage;
  // Ids wrap round: with 100 messages, id 130 reads entry 30. A negative id becomes unsigned
  // first, so -1 reads entry 95, not 99. The return above also keeps the modulo from dividing by
  // zero.
  return LoadU32(TableEntry(static_cast<std::uint32_t>(id) % count));
}

// A string without a terminator within bounds counts as empty.
std::int32_t GlyphStringLength(std::uint32_t string) { return std::max(BoundedLength(string), 0); }

std::int32_t GetMessageLength(std::int32_t id) {
  const std::uint32_t address = GetMessageAddress(id);
  return address == kNoMessage ? 0 : GlyphStringLength(address);
}

std::uint32_t GetMessageGlyph(std::int32_t id, std::int32_t index) {
  const std::uint32_t address = GetMessageAddress(id);
  if (address == kNoMessage) return kGlyphEnd;
  const std::int32_t length = BoundedLength(address);
  if (length < 0) return kGlyphEnd;
  // An index that is negative or past the end lands on the terminator, which is returned as
  // stored, so 0xFFFE and 0xFFFF stay distinguishable.
  const std::int32_t at = index < 0 ? length : std::min(index, length);
  return LoadU16(address + 2 * static_cast<std::uint32_t>(at));
}

// Codes outside the font (terminators among them) have width 0.
std::uint32_t GetGlyphWidth(std::uint32_t code) {
  if (code >= GlyphCount()) return 0;
  return LoadU8(LoadU32(font_global::kMetrics) + 4 * code);
}

std::uint32_t GetMessageGlyphWidth(std::int32_t id, std::int32_t index) {
  // An index equal to the length is let through; it reads the terminator, which has width 0.
  if (index < 0 || index > GetMessageLength(id)) return 0;
  return GetGlyphWidth(GetMessageGlyph(id, index));
}

void GetGlyphMetrics(std::uint32_t code, std::uint32_t out1, std::uint32_t out2) {
  // Both outputs are written even for a code outside the font, as zeros. The first is the same
  // byte that GetGlyphWidth returns.
  std::uint32_t first = 0, second = 0;
  if (code < GlyphCount()) {
    const std::uint32_t entry = LoadU32(font_global::kMetrics) + 4 * code;
    first = LoadU8(entry);
    second = LoadU8(entry + 1);
  }
  StoreU16(out1, static_cast<std::uint16_t>(first));
  StoreU16(out2, static_cast<std::uint16_t>(second));
}

void GetGlyphCellSize(std::uint32_t out1, std::uint32_t out2) {
  StoreU16(out1, static_cast<std::uint16_t>(CellWidth()));
  StoreU16(out2, static_cast<std::uint16_t>(CellHeight()));
}

bool IsMessageDrawable(std::int32_t id) {
  const std::uint32_t address = GetMessageAddress(id);
  std::vector<std::uint16_t> codes;
  return address != kNoMessage && ReadDrawableString(address, codes);
}

// --- Uploads -------------------------------------------------------------------------------------------

void DrawMessageLine(std::uint32_t table, std::uint32_t slot, std::int32_t id, std::uint32_t base) {
  const std::uint32_t start = PacketPointer();
  std::uint32_t at = start;
  // An id of -1 uploads the font palette to base instead of a message. The other branch uploads
  // glyph images only, without the palette.
  if (id == -1) {
    at = PutClutUpload(at, base);
  } else {
    const std::uint32_t address = GetMessageAddress(id);
    if (address == kNoMessage) return;
    std::vector<std::uint16_t> codes;
    // Both early returns come before anything is written, so a refused message inserts no packet.
    if (!ReadDrawableString(address, codes)) return;
    const std::uint32_t w = CellWidth(), h = CellHeight(), block = BlockSize();
    const std::uint32_t glyphs = LoadU32(font_global::kGlyphs);
    std::uint32_t x = 0, y = 0, counter = 0;
    for (const std::uint16_t code : codes) {
      if (code == kGlyphLineBreak) {
        x = 0;
        y += h;
        continue;
      }
      // The code is the index of the glyph's block, and block / 16 is its size in quadwords, IMAGE
      // tag included.
      at = PutUpload(at, Bitbltbuf(base, 8, 0x14), Trxpos(x, y), Trxreg(w, h), glyphs + code * block, block / 16,
                     false);
      // In a string without breaks, glyph 15 ends the first row and glyph 16 starts the next at x
      // 0, y h.
      if (counter % 16 == 15) {
        x = 0;
        y += h;
      } else {
        x += w;
      }
      ++counter;
    }
  }
  at = PutTexflush(at);
  OtInsertPacket(table, slot, start, at);
}

std::uint32_t WriteImageTransferPacket(std::uint32_t data, std::uint32_t quadwords, std::uint32_t dbp,
                                       std::uint32_t dbw, std::uint32_t dpsm, std::uint32_t dsax, std::uint32_t dsay,
                                       std::uint32_t width, std::uint32_t height, std::uint32_t packet) {
  return PutUpload(packet, Bitbltbuf(dbp, dbw, dpsm), Trxpos(dsax, dsay), Trxreg(width, height), data, quadwords,
                   true);
}

std::uint32_t WriteImagePairPacket(std::uint32_t set, std::uint32_t dbp, std::uint32_t x, std::uint32_t y,
                                   std::uint32_t clut_dbp, std::uint32_t packet) {
  // Offsets are relative to the start of the set, and sizes are in quadwords.
  const std::uint32_t image = set + LoadU32(set + 16);
  const std::uint32_t image_qw = LoadU32(set + 20);
  const std::uint32_t clut = set + LoadU32(set + 24);
  const std::uint32_t clut_qw = LoadU32(set + 28);
  const std::uint32_t header = set + 32;
  // The CLUT header follows the image data.
  const std::uint32_t clut_header = image + 16 * image_qw;
  // The header gives the pixel format in byte 3 and the size in pixels at 12 and 14. The image
  // goes to x, y in the shared texture area, its palette to the corner of clut_dbp.
  packet = WriteImageTransferPacket(image, image_qw, dbp, 8, LoadU8(header + 3), x, y, LoadU16(header + 12),
                                    LoadU16(header + 14), packet);
  packet = WriteImageTransferPacket(clut, clut_qw, clut_dbp, 8, LoadU8(clut_header + 3), 0, 0,
                                    LoadU16(clut_header + 12), LoadU16(clut_header + 14), packet);
  return PutTexflush(packet);
}

std::uint32_t WriteStringPacket(std::uint32_t packet, std::uint32_t string, std::uint32_t line_counts,
                                std::uint32_t dbp, std::uint32_t clut_dbp) {
  std::vector<std::uint16_t> codes;
  std::uint32_t lines[4] = {};
  std::uint32_t line = 0, breaks = 0;
  if (ReadDrawableString(string, codes)) {
    const std::uint32_t w = CellWidth(), h = CellHeight(), block = BlockSize();
    const std::uint32_t glyphs = LoadU32(font_global::kGlyphs);
    const std::uint32_t images = LoadU32(font_global::kImageTable);
    std::uint32_t x = 0, y = 0, counter = 0;
    for (const std::uint16_t code : codes) {
      if (code == kGlyphLineBreak) {
        x = 0;
        y += h;
        counter = 0;
        ++breaks;
        line = std::min(breaks, 3u);  // a fourth and later line are counted together, unreported
        continue;
      }
      ++lines[line];
      // Codes 8 to 11 are pictures with their own palettes, not font glyphs: code 8 takes entry 1
      // of the image table and palette base clut_dbp + 1, code 11 entry 4 and clut_dbp + 4.
      // clut_dbp itself receives the font palette at the end.
      if (code >= 8 && code <= 11) {
        const std::uint32_t set = images + LoadU32(images + 4 * (code - 7u));
        packet = WriteImagePairPacket(set, dbp, x, y, clut_dbp + code - 7u, packet);
        x += w;
        ++counter;
        continue;
      }
      packet = PutUpload(packet, Bitbltbuf(dbp, 8, 0x14), Trxpos(x, y), Trxreg(w, h), glyphs + code * block,
                         block / 16, false);
      if (counter % 16 == 15) {
        x = 0;
        y += h;
      } else {
        x += w;
      }
      ++counter;
    }
  }
  // Two glyphs, a break and one glyph give bytes 2, 3, 2, 1, 0: lines, total, then glyphs per
  // line. A string that cannot be drawn reports one line with no glyphs, and the palette upload
  // and flush are still written.
  StoreU8(line_counts + 0, static_cast<std::uint8_t>(breaks + 1));
  StoreU8(line_counts + 2, static_cast<std::uint8_t>(lines[0]));
  StoreU8(line_counts + 3, static_cast<std::uint8_t>(lines[1]));
  StoreU8(line_counts + 4, static_cast<std::uint8_t>(lines[2]));
  StoreU8(line_counts + 1, static_cast<std::uint8_t>(lines[0] + lines[1] + lines[2]));
  packet = PutClutUpload(packet, clut_dbp);
  return PutTexflush(packet);
}

// --- HUD sprite and state packets ------------------------------------------------------------------

namespace {
// PACKED register data: UV, RGBAQ and XYZ2 items.
void PutPackedUv(GifWriter& g, std::int32_t u, std::int32_t v) {
  StoreU64(g.at, std::uint64_t{static_cast<std::uint32_t>(u) & 0x3FFFu} |
                     std::uint64_t{static_cast<std::uint32_t>(v) & 0x3FFFu} << 32);
  StoreU64(g.at + 8, 0);
  g.at += 16;
}
void PutPackedRgba(GifWriter& g, std::uint32_t r, std::uint32_t gr, std::uint32_t b, std::uint32_t a) {
  StoreU64(g.at, std::uint64_t{r} | std::uint64_t{gr} << 32);
  StoreU64(g.at + 8, std::uint64_t{b} | std::uint64_t{a} << 32);
  g.at += 16;
}
void PutPackedXyz(GifWriter& g, std::int32_t x, std::int32_t y, std::int32_t z, bool adc) {
  StoreU64(g.at, std::uint64_t{static_cast<std::uint32_t>(x) & 0xFFFFu} |
                     std::uint64_t{static_cast<std::uint32_t>(y) & 0xFFFFu} << 32);
  // Z starts at bit 4 and ADC is bit 47, the packed XYZF2 layout that the register list 0x413
  // selects.
  StoreU64(g.at + 8, std::uint64_t{static_cast<std::uint32_t>(z)} << 4 | (adc ? 1ull << 47 : 0));
  g.at += 16;
}
// PRIM 0x156 is a textured, alpha-blended sprite addressed by UV; the two loops are its opposite
// corners.
constexpr std::uint64_t kSpriteTag = 0x3000000000008002ull | 1ull << 46 | 0x156ull << 47;  // NLOOP 2, EOP, PRE, NREG 3
}  // namespace

std::uint32_t WriteSpriteStatePacket(std::uint32_t packet, std::int32_t x, std::int32_t y, std::int32_t z,
                                     std::int32_t width, std::int32_t height, std::int32_t u, std::int32_t v,
                                     std::int32_t texture_width, std::int32_t texture_height, std::uint32_t colour,
                                     std::uint32_t texture_base, std::uint32_t clut_base, std::int32_t type) {
  // Fifteen quadwords: a GIF tag, seven register writes, the sprite tag and two vertices of three
  // items. A register added here changes both this count and the AdTag count.
  WriteDmaTag(packet, kTagCnt, 15, 0, kVifNop, VifDirect(15));
  GifWriter g{packet + 16};
  g.AdTag(7, false);
  g.Ad(gs_reg::kTexflush, 0);
  // Both values blend as (Cs - Cd) * As + Cd and differ only in the FIX field, which this equation
  // does not use.
  g.Ad(gs_reg::kAlpha1, (type == 2 || type == 8) ? 0x8000000044ull : 0x44);
  g.Ad(gs_reg::kClamp1, 5);
  // Type 8 enables the alpha test and draws only pixels with alpha above 0; other types skip that
  // test. The depth test passes in both cases, and the ZBUF value below masks depth writes.
  g.Ad(gs_reg::kTest1, type == 8 ? 0x3000D : 0x30002);
  g.Ad(gs_reg::kZbuf1, 0x131000000ull);
  // Describes a 4-bit, 512 by 512 texture with buffer width 8, matching the layout of the glyph
  // uploads. The bases are masked to 14 bits, so the additions cannot carry into other fields.
  g.Ad(gs_reg::kTex0_1, 0x2000000665420000ull + (texture_base & 0x3FFFu) + (std::uint64_t{clut_base & 0x3FFFu} << 37));
  g.Ad(gs_reg::kTex1_1, 0x100080060ull);
  StoreU64(g.at, kSpriteTag);
  // Read from the low nibble up, this lists UV, RGBAQ and XYZF2, so the three Put calls per vertex
  // must keep that order.
  StoreU64(g.at + 8, 0x413);
  g.at += 16;
  // colour is the guest address of four 32-bit words, not a packed colour.
  const std::uint32_t r = LoadU32(colour), gr = LoadU32(colour + 4), b = LoadU32(colour + 8), a = LoadU32(colour + 12);
  // UVs have 4 fraction bits and are inset half a texel, so linear filtering stays inside the
  // cell: u 32 with width 24 runs from 520 to 888.
  PutPackedUv(g, u * 16 + 8, v * 16 + 8);
  PutPackedRgba(g, r, gr, b, a);
  // ADC on the first corner suppresses the drawing kick; the second corner draws the sprite.
  PutPackedXyz(g, x, y, z, true);
  PutPackedUv(g, (u + texture_width) * 16 - 8, (v + texture_height) * 16 - 8);
  PutPackedRgba(g, r, gr, b, a);
  // Position and size are written unscaled, so callers pass sixteenths of a pixel: 24 pixels wide
  // is 384.
  PutPackedXyz(g, x + width, y + height, z, false);
  return g.at;
}

std::uint32_t WriteTexturedSpritePacket(std::uint32_t packet, std::int32_t x, std::int32_t y, std::int32_t z,
                                        std::int32_t u, std::int32_t v, std::int32_t width, std::int32_t height,
                                        std::uint32_t r, std::uint32_t gr, std::uint32_t b, std::uint32_t a) {
  // Sets no texture, blend or test registers, so the sprite is drawn with the state that earlier
  // packets left.
  WriteDmaTag(packet, kTagCnt, 7, 0, kVifNop, VifDirect(7));
  GifWriter g{packet + 16};
  StoreU64(g.at, kSpriteTag);
  StoreU64(g.at + 8, 0x413);
  g.at += 16;
  PutPackedUv(g, u * 16 + 8, v * 16 + 8);
  PutPackedRgba(g, r, gr, b, a);
  // Unlike WriteSpriteStatePacket, this takes whole pixels and scales them: x 100 becomes 1600.
  PutPackedXyz(g, x * 16, y * 16, z * 16, true);
  PutPackedUv(g, (u + width) * 16 - 8, (v + height) * 16 - 8);
  PutPackedRgba(g, r, gr, b, a);
  PutPackedXyz(g, (x + width) * 16, (y + height) * 16, z * 16, false);
  return g.at;
}

std::uint32_t WriteAlphaPacket(std::uint32_t packet, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                               std::uint32_t d, std::uint32_t fix) {
  WriteDmaTag(packet, kTagCnt, 2, 0, kVifNop, VifDirect(2));
  GifWriter g{packet + 16};
  g.AdTag(1, true);
  // The fields select (A - B) * C + D; 0, 1, 0, 1 gives 0x44, the blend used by
  // WriteSpriteStatePacket.
  g.Ad(gs_reg::kAlpha1, std::uint64_t{a & 3u} | std::uint64_t{b & 3u} << 2 | std::uint64_t{c & 3u} << 4 |
                            std::uint64_t{d & 3u} << 6 | std::uint64_t{fix & 0xFFu} << 32);
  return g.at;
}

std::uint32_t WriteTestPacket(std::uint32_t packet, std::uint32_t ate, std::uint32_t atst, std::uint32_t aref,
                              std::uint32_t afail, std::uint32_t date, std::uint32_t datm, std::uint32_t zte,
                              std::uint32_t ztst) {
  WriteDmaTag(packet, kTagCnt, 2, 0, kVifNop, VifDirect(2));
  GifWriter g{packet + 16};
  g.AdTag(1, true);
  // The fields are not masked, so each argument must fit its width: an atst of 8 would set the
  // lowest aref bit. With ate 1, atst 6, zte 1, ztst 1 and the rest 0, the result is 0x3000D.
  g.Ad(gs_reg::kTest1, std::uint64_t{ate} | std::uint64_t{atst} << 1 | std::uint64_t{aref} << 4 |
                           std::uint64_t{afail} << 12 | std::uint64_t{date} << 14 | std::uint64_t{datm} << 15 |
                           std::uint64_t{zte} << 16 | std::uint64_t{ztst} << 17);
  return g.at;
}

}  // namespace tavo::game
