// Builds texture data blocks as the disc holds them, for tests of code that
// makes texture records from them: +0 a word of the block's own, +4 the flag
// word (bit 0: a CLUT follows the image), +16 the 16-byte texture header
// (u16 GS base, byte buffer width, byte pixel format, u16 x and y, u16 width
// and height at +12 and +14), the image from +32, and with a CLUT its header
// at the next 16-byte boundary after the image and its colours behind it.
// Offsets are written as numbers of their own, never through the game's
// headers.
#pragma once

#include <cstdint>
#include <vector>

namespace tavo::test {

struct SyntheticTexture {
  std::uint8_t psm = 0x13;  // 0x00 32-bit, 0x13 8-bit indexed, 0x14 4-bit indexed
  std::uint16_t width = 16, height = 16;
  std::uint16_t base = 0;          // GS base as stored
  std::uint8_t buffer_width = 0;   // as stored
  std::uint32_t first_word = 0;
  bool clut = true;                // with a 32-bit CLUT of clut_width x clut_height
  std::uint16_t clut_width = 16, clut_height = 16;
  std::uint16_t clut_base = 0;
};

struct TextureLayout {
  std::uint32_t size = 0;
  std::uint32_t clut_header = 0;  // from the block start, 0 without a CLUT
};

std::vector<std::uint8_t> BuildTextureData(const SyntheticTexture& recipe, TextureLayout* layout = nullptr);
// Builds the block and writes it into guest memory at `address`.
TextureLayout WriteTextureData(std::uint32_t address, const SyntheticTexture& recipe);

}  // namespace tavo::test
