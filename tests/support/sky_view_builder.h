// One synthetic full-screen sky view for tests and benchmarks of the whole
// sky pass (DrawSky): a 512 x 448 frame drawn at offset (1792, 1824), a
// level camera at the origin looking along +z, a uniform sky dome, a sun
// straight ahead, stars, a cloud deck and a cloud layer of 400 billboards
// over four puff textures, every value made up here and written at the
// addresses and offsets of the game's records and data. The GS images the
// sky upload would leave resident (blob, erosion, deck, glow and disc
// textures and their CLUTs) come as one GIF list of uniform synthetic
// pictures.
#pragma once

#include <cstdint>
#include <vector>

namespace tavo::test {

struct SkyViewRecipe {
  std::uint32_t sky_colour = 0x80963C28u;  // every dome colour (R 0x28, G 0x3C, B 0x96)
  bool sun = true;
  std::uint16_t stars = 400;
  std::uint16_t deck_elements = 400;
  std::uint16_t billboards = 400;
};

class SkyViewBuilder {
 public:
  static constexpr std::uint32_t kContext = 0x29F380u;
  static constexpr std::uint32_t kState = 0x4C3000u;
  static constexpr std::uint32_t kRecord = 0x4C3100u;
  static constexpr std::uint32_t kCamera = 0x4C4000u;
  static constexpr std::uint32_t kTable = 0x4C5000u;
  static constexpr std::uint32_t kTableTags = 0x900000u;  // where the table's tags go
  static constexpr std::uint32_t kPackets = 0x800000u;
  static constexpr int kWidth = 512, kHeight = 448;

  // Clears guest memory and writes the view.
  explicit SkyViewBuilder(const SkyViewRecipe& recipe = {});
  // The sky images, with the glow CLUT's entry 1 (its only index) and the
  // disc CLUT's entry 1 given as RGBA words.
  static std::vector<std::uint8_t> Textures(std::uint32_t glow = 0x80141E28u, std::uint32_t disc = 0x806464FFu);

  const SkyViewRecipe& recipe() const { return recipe_; }

 private:
  SkyViewRecipe recipe_;
};

}  // namespace tavo::test
