// A synthetic view of the world for the flight frame's picture test and
// benchmark: one player view looking straight down over a flat synthetic
// terrain (tile 1 everywhere, its texels indices into the terrain colour
// table), with the sea let through the cells south-west of a diagonal, a row
// of terrain objects (a textured square 1600 above the ground) and a row of
// units (a square 400 above their origin, another texture), everything at fixed guest
// addresses (the main context, flight work area and record words of
// flight_frame_fixture.h, written here too, so a benchmark can use it
// without the fixture). The guest memory must be cleared before.
//
// The VU1 programs are synthetic: each upload is a single MPG code, so that
// the VIF1 emulation runs the program rewrite for the program's address.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "terrain_builder.h"

namespace tavo::test {

struct WorldViewRecipe {
  std::int32_t width = 256, height = 224;  // frame, display and viewport
  float camera_height = 20000.0f;          // the eye at (0, -h, 0), looking down
  float focal = 256.0f;                    // camera +360 (the view is width x height units)
  // Terrain objects in cells (129 + 2 (k mod 8), 126 - 2 (k / 8)), at most
  // 64; units 2.. at (-4096 - 3072 (k mod 8), -2800, 2048 + 3072 (k / 8)),
  // at most 64.
  std::uint32_t objects = 2;
  std::uint32_t units = 2;
  std::uint32_t sea_colour = 0x80C06040u;  // the sea texture's one colour (ABGR bytes A, B, G, R)
  std::uint32_t object_texel = 0x80406080u;
  std::uint32_t object_colour = 0x80808040u;  // vertex colour bytes R, G, B, A
  std::uint32_t unit_texel = 0x80FFFFFFu;
  std::uint32_t unit_colour = 0x80206080u;
};

class WorldViewBuilder {
 public:
  static constexpr std::uint32_t kContext = 0x29F380u;
  static constexpr std::uint32_t kWorkArea = 0x500000u;
  static constexpr std::uint32_t kCamera = kWorkArea + 176;
  static constexpr std::uint32_t kSeaSurface = 0x4C2000u;
  static constexpr std::uint32_t kSkyRecord = 0x4C3100u;
  static constexpr std::uint32_t kLightingBlock = 0x1C40000u;
  static constexpr std::uint32_t kPackets = 0x800000u;

  // Writes the whole view; RenderFlightFrame then builds its frame.
  explicit WorldViewBuilder(const WorldViewRecipe& recipe = {});

  const WorldViewRecipe& recipe() const { return recipe_; }
  TerrainBuilder& terrain() { return *terrain_; }
  std::uint32_t Map() const { return terrain_->Map(); }
  // Terrain colour table entry i (the page's CLUT) as written.
  static std::uint32_t TerrainColour(std::uint32_t i);
  // The texel index of tile 1 at (x, y) of level 0.
  static std::uint8_t TileTexel(std::uint32_t x, std::uint32_t y);
  // The GIF list that uploads the sea texture, sent at flight start (before
  // the frames); the frame's list follows it.
  std::vector<std::uint8_t> SeaTextureUpload() const;
  // A packet list (its head word's address) of one DMA end tag whose VIF
  // codes set the VU1 double buffer (BASE 0, OFFSET 0x200), as the game's
  // start-up sends them: kicked on channel 1 before the first frame.
  static std::uint32_t VifSetupList();
  // Resets the packet pointer and the view marks for the next frame.
  static void NextFrame();

 private:
  void WriteContext() const;
  void WriteCamera() const;
  void WriteTerrain();
  void WriteSea() const;
  void WriteObjects();
  void WriteUnits() const;

  WorldViewRecipe recipe_;
  std::optional<TerrainBuilder> terrain_;
};

}  // namespace tavo::test
