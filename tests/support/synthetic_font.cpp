/*
 * Writes a made-up font and message file straight into guest memory, for code that reads them
 * there. WriteFrameMessages sets up two DMA chains, the font and a file of identical short
 * strings; the font's glyph blocks and colour table each start with a GIF tag that gives their
 * data length.
 */
#include "synthetic_font.h"

#include "guest_memory.h"

namespace tavo::test {

using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;

namespace {
constexpr std::uint32_t kFontRecords = 0x3F5D80u;
constexpr std::uint32_t kFontMetrics = 0x3B0A70u;

// An IMAGE GIF tag for `quadwords` of data.
void PutImageTag(std::uint32_t at, std::uint32_t quadwords) {
  // The count shares the low 16 bits with the end-of-packet flag 0x8000, so it must stay below
  // 0x8000.
  StoreU64(at, quadwords | 0x8000ull | 2ull << 58);
  StoreU64(at + 8, 0);
}
}  // namespace

void WriteSyntheticFont(const SyntheticFont& font) {
  StoreU32(font.record + 8, font.glyph_count);
  StoreU16(font.record + 28, font.cell_width);
  StoreU16(font.record + 30, font.cell_height);
  // Bytes per glyph at 4 bits a pixel: a 16 x 16 cell takes 128 bytes, tagged as 8 quadwords.
  const std::uint32_t pixels = font.cell_width * font.cell_height / 2u;
  for (std::uint32_t code = 0; code < font.glyph_count; ++code) {
    const std::uint32_t block = font.GlyphBlock(code);
    PutImageTag(block, pixels / 16);
    guest::GuestMemory::Instance().Fill(block + 16, static_cast<std::uint8_t>(code), pixels);
    StoreU8(font.metrics + 4 * code, static_cast<std::uint8_t>(SyntheticFont::Width(code)));
    StoreU8(font.metrics + 4 * code + 1, static_cast<std::uint8_t>(code & 0xFF));
  }
  PutImageTag(font.ClutBlock(), 4);
  // A grey ramp: entry 1 is 0x80111111 and entry 15 is 0x80FFFFFF.
  for (std::uint32_t i = 0; i < 16; ++i) StoreU32(font.ClutBlock() + 16 + 4 * i, 0x80000000u | i * 0x111111u);
  for (std::uint32_t f = 0; f < 3; ++f) {
    StoreU32(kFontRecords + 4 * f, font.record);
    StoreU32(kFontMetrics + 4 * f, font.metrics);
  }
}

// Strings are packed back to back with no terminator added, so callers supply their own. Returns
// the end rounded up to 16: one three-code string ends at +58, giving +64 for an aligned address.
std::uint32_t WriteMessageFile(std::uint32_t address, const std::string& magic,
                               const std::vector<std::vector<std::uint16_t>>& strings) {
  // +0 unused, +4 font header offset, +8 string block offset, +16 image table offset.
  StoreU32(address + 4, 32);
  StoreU32(address + 8, 48);
  StoreU32(address + 16, 40);
  for (std::uint32_t i = 0; i < 4 && i < magic.size(); ++i) StoreU8(address + 32 + i, static_cast<std::uint8_t>(magic[i]));
  StoreU32(address + 48, static_cast<std::uint32_t>(strings.size()));
  std::uint32_t at = address + 52;
  for (const auto& s : strings) {
    for (const std::uint16_t code : s) {
      StoreU16(at, code);
      at += 2;
    }
  }
  return (at + 15) & ~15u;
}

void WriteFrameMessages(std::uint32_t file, std::size_t count) {
  for (const std::uint32_t chain : {0x385C90u, 0x384890u}) {
    StoreU64(chain, 6ull << 28);  // a ret tag
    StoreU64(chain + 8, 0);
  }
  WriteSyntheticFont(SyntheticFont{});
  WriteMessageFile(file, "go18", std::vector<std::vector<std::uint16_t>>(count, std::vector<std::uint16_t>{40, 41, 0xFFFF}));
}

}  // namespace tavo::test
