// A small synthetic font and message file in guest memory, for tests of the
// text code: the three font slots of the game's data point at one font
// record with the given glyph count and cell size, each glyph block an
// IMAGE GIF tag with its 4-bit pixels (every byte the glyph code's low
// byte), the CLUT block after them, and a metrics table giving each code a
// width (code mod 7 + 4 unless set otherwise). Message files hold the given
// glyph strings behind a font header with the given magic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavo::test {

struct SyntheticFont {
  std::uint32_t record = 0x500000;
  std::uint32_t metrics = 0x5F0000;
  std::uint32_t glyph_count = 200;
  std::uint16_t cell_width = 32;
  std::uint16_t cell_height = 32;

  std::uint32_t BlockSize() const { return cell_width * cell_height / 2u + 16u; }
  std::uint32_t GlyphBlock(std::uint32_t code) const { return record + 32 + code * BlockSize(); }
  std::uint32_t ClutBlock() const { return record + 48 + glyph_count * BlockSize(); }
  static std::uint32_t Width(std::uint32_t code) { return code % 7 + 4; }
};

// Writes the font and points all three font slots of the game's data at it.
void WriteSyntheticFont(const SyntheticFont& font);

// A message file at `address`; returns the address after it. A string is
// written as given: add its terminator (0xFFFF or 0xFFFE) yourself.
std::uint32_t WriteMessageFile(std::uint32_t address, const std::string& magic,
                               const std::vector<std::vector<std::uint16_t>>& strings);

// What a page's message box needs to draw a whole frame: the font above, a
// message file of magic "go18" at `file` holding `count` messages (each the
// glyphs 40 and 41), and the 2D and pattern set-up chains of the game's data
// (guest 0x385C90 and 0x384890) returning at once. The test loads the file
// as the message table.
void WriteFrameMessages(std::uint32_t file, std::size_t count);

}  // namespace tavo::test
