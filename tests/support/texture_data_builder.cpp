/*
 * Lays out a texture block in a zero-filled byte vector and can copy it into guest memory. Sizes
 * are worked out first, since the CLUT's place depends on the image size; then headers and
 * patterned image and colour bytes are filled in.
 */
#include "texture_data_builder.h"

#include "guest_memory.h"
#include "synthetic_bytes.h"

namespace tavo::test {

namespace {

std::uint32_t PixelBytes(std::uint8_t psm, std::uint32_t w, std::uint32_t h) {
  switch (psm) {
    case 0x00: return 4 * w * h;
    // Two pixels share a byte, so an odd pixel count rounds up.
    case 0x14: return (w * h + 1) / 2;
    default: return w * h;
  }
}

}  // namespace

std::vector<std::uint8_t> BuildTextureData(const SyntheticTexture& recipe, TextureLayout* layout) {
  const std::uint32_t image = PixelBytes(recipe.psm, recipe.width, recipe.height);
  // The image is padded to 16 bytes: the default 16x16 recipe has 256 image bytes, so the CLUT
  // header lies at 32 + 256 = 288 and the block takes 288 + 16 + 1024 = 1328 bytes.
  const std::uint32_t clut_header = recipe.clut ? 32 + ((image + 15) & ~15u) : 0;
  const std::uint32_t size =
      recipe.clut ? clut_header + 16 + 4u * recipe.clut_width * recipe.clut_height : 32 + ((image + 15) & ~15u);
  std::vector<std::uint8_t> b(size, 0);
  Put32(b, 0, recipe.first_word);
  Put32(b, 4, recipe.clut ? 1 : 0);
  Put16(b, 16, recipe.base);
  b[18] = recipe.buffer_width;
  b[19] = recipe.psm;
  Put16(b, 28, recipe.width);
  Put16(b, 30, recipe.height);
  for (std::uint32_t i = 0; i < image; ++i) b[32 + i] = static_cast<std::uint8_t>(i * 7 + 1);
  if (recipe.clut) {
    Put16(b, clut_header, recipe.clut_base);
    b[clut_header + 3] = 0x00;
    Put16(b, clut_header + 12, recipe.clut_width);
    Put16(b, clut_header + 14, recipe.clut_height);
    for (std::uint32_t i = clut_header + 16; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 3 + 5);
  }
  if (layout != nullptr) *layout = {size, clut_header};
  return b;
}

TextureLayout WriteTextureData(std::uint32_t address, const SyntheticTexture& recipe) {
  TextureLayout layout;
  const std::vector<std::uint8_t> bytes = BuildTextureData(recipe, &layout);
  guest::GuestMemory::Instance().Write(address, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return layout;
}

}  // namespace tavo::test
