// A mirrored terrain tile through the GS emulation: the page set-up and the
// tile's mirrored copy, as the walk of the page table sends them, leave the
// tile mirrored in the page's level images.
#include <gtest/gtest.h>

#include <cstdint>

#include "dma_walker.h"
#include "gs_state.h"
#include "terrain_builder.h"
#include "terrain_view_fixture.h"
#include "world/render/terrain_pages.h"

namespace tavo::game {
namespace terrain_view_gs_test {
namespace {

using test::TerrainBuilder;

class TerrainViewGs : public test_terrain_view::TerrainViewFixture {
 protected:
  void SetUp() override {
    TerrainViewFixture::SetUp();
    MakePageTable();
    InitTerrainPacketTemplates(Map());
    StartView(128, 128, 1e6f, 2e6f, 3e6f, 4e6f);  // every level's distance far: mask 1 near the viewer
  }
  // A tile whose texel (x, y) of level k differs in both directions.
  static std::uint8_t Texel(std::uint32_t k, std::uint32_t x, std::uint32_t y) {
    return static_cast<std::uint8_t>(x + 3 * y + 64 * k + 1);
  }
  static void PaintTile(std::uint32_t tile) {
    for (std::uint32_t k = 0; k < 4; ++k) {
      const std::uint32_t m = 64u >> k;
      for (std::uint32_t y = 0; y < m; ++y)
        for (std::uint32_t x = 0; x < m; ++x) WriteU8(TerrainBuilder::TileImage(k, tile) + y * m + x, Texel(k, x, y));
    }
  }
  static void Send(render::gs::GsState& gs) {
    const test::DmaWalk walk = test::WalkOrderingTable(kTable);
    ASSERT_TRUE(walk.clean) << walk.problem;
    gs.ProcessGifPackets(walk.gif.data(), walk.gif.size());
  }
};

TEST_F(TerrainViewGs, AMirroredTileReadsMirroredInThePage) {
  struct Case {
    std::uint16_t bits;
    bool flip_u, flip_v;
  };
  const std::uint32_t level_blocks[4] = {0x2900, 0x2D00, 0x2E00, 0x2E40};
  const std::uint32_t level_widths[4] = {8, 4, 2, 1};
  struct Levels {
    float d0, d1, d2;
    std::uint32_t first, last;
  };
  // The viewer's cell (slot 36, tile position (4, 4) of page 0) at r = 100,
  // below 2F + 4096: level 0 alone (mask 1), then with the level distances
  // lowered levels 1 to 3 (mask 14).
  for (const Levels& l : {Levels{1e6f, 2e6f, 3e6f, 0, 0}, Levels{-10000.0f, -10000.0f, 0.0f, 1, 3}})
  for (const Case& c : {Case{0x400, true, false}, Case{0x800, false, true}, Case{0xC00, true, true}}) {
    SCOPED_TRACE(testing::Message() << c.bits << " levels " << l.first << ".." << l.last);
    SetUp();
    StartView(128, 128, l.d0, l.d1, l.d2, 1e6f);
    PutCell(0, 128, 128, 100.0f);
    PaintTile(23);
    terrain_->SetAttribute(0, 128, 128, c.bits | 23);
    BuildTerrainTexturePages(Map(), kCamera, kTable);
    render::gs::GsState gs;
    Send(gs);
    for (std::uint32_t k = l.first; k <= l.last; ++k) {
      const std::uint32_t m = 64u >> k;
      for (std::uint32_t y = 0; y < m; ++y) {
        for (std::uint32_t x = 0; x < m; ++x) {
          const std::uint32_t sx = c.flip_u ? m - 1 - x : x, sy = c.flip_v ? m - 1 - y : y;
          ASSERT_EQ(gs.LocalMemory().ReadPixel(0x13, level_blocks[k], level_widths[k], 4 * m + x, 4 * m + y),
                    Texel(k, sx, sy))
              << "level " << k << " at " << x << ", " << y;
        }
      }
    }
  }
}

TEST_F(TerrainViewGs, AnUnmirroredTileIsUploadedAsItIs) {
  PutCell(0, 128, 128, 100.0f);
  PaintTile(23);
  terrain_->SetAttribute(0, 128, 128, 23);
  BuildTerrainTexturePages(Map(), kCamera, kTable);
  render::gs::GsState gs;
  Send(gs);
  for (std::uint32_t y = 0; y < 64; y += 7)
    for (std::uint32_t x = 0; x < 64; x += 5)
      ASSERT_EQ(gs.LocalMemory().ReadPixel(0x13, 0x2900, 8, 256 + x, 256 + y), Texel(0, x, y)) << x << ", " << y;
}

}  // namespace
}  // namespace terrain_view_gs_test
}  // namespace tavo::game
