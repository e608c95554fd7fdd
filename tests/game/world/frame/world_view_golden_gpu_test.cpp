// One view of the world drawn the whole way: RenderFlightFrame over the
// synthetic view of world_view_builder.h (a flat textured terrain seen from
// above, the sea let through half of it, two terrain objects and two units);
// the DMA and VIF1 emulation, with the VU1 program rewrites, hand the frame
// to the GS draw back end, which draws it on lavapipe at internal scale 1
// and 2. Pixels of each element are checked against values worked out by
// hand from the drawing rules; the whole picture is compared with a stored
// one, which only guards against change (see golden_image.h to remake it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "display.h"
#include "dma_walker.h"
#include "flight_frame_fixture.h"
#include "framework/display.h"
#include "framework/packets.h"
#include "golden_image.h"
#include "gif_picture.h"
#include "gpu_fixture.h"
#include "world/render/flight_frame.h"
#include "world_view_builder.h"

namespace tavo::game {
namespace world_view_golden_gpu_test {
namespace {

namespace fs = std::filesystem;
using Gpu = render::test::EmbeddedRenderer;

class WorldViewPicture : public test::FlightFrameFixture {
 protected:
  void TearDown() override {
    gpu_.Close();
    FlightFrameFixture::TearDown();
  }
  // Two frames as the game builds them: the objects come before the
  // terrain in a frame and take the fog vector the previous frame's
  // terrain left in VU1 memory. The second frame's GIF list is kept.
  void BuildFrames() {
    KickPacketList(1, test::WorldViewBuilder::VifSetupList(), 1);
    RenderFlightFrame();
    KickPacketList(1, kVif1List, 1);
    test::WorldViewBuilder::NextFrame();
    ClearSent();
    SendDrawEnv();
    RenderFlightFrame();
    const test::DmaWalk walk = test::WalkPacketList(kVif1List);
    ASSERT_TRUE(walk.clean) << walk.problem;
    KickPacketList(1, kVif1List, 1);
    ASSERT_FALSE(SentGif().empty());
  }
  // Draws the sea texture's upload and the frame twice at `scale` and reads
  // the picture back; the draw buffer itself is shown: block 0, width / 64
  // units.
  test::Picture Draw(const test::WorldViewBuilder& view, int scale) {
    std::vector<std::uint8_t> list = view.SeaTextureUpload();
    list.insert(list.end(), SentGif().begin(), SentGif().end());
    return render::test::DrawGifFrames(gpu_, view.recipe().width, view.recipe().height, scale,
                                       static_cast<std::uint64_t>(view.recipe().width / 64) << 9,
                                       ReadU64(kContext + 168), {list, list});
  }
  Gpu gpu_;
};

// The hand-worked pixels, at scale 1 coordinates. The camera looks
// straight down from y = -20000 with focal length 256 on a 256 x 224 view
// centred at (128, 112): a point
// at depth d (its distance below the eye) lands at x = 128 + 256 wx / d,
// y = 112 - 256 wz / d.
//
// Terrain (height byte 10: y = -800, d = 19200): 75 world units a pixel; a
// cell (2048 units) holds the tile's 64 texels, 32 units each, so a pixel
// centre (px + 0.5, py + 0.5) reads texel u = (wx - cell x0) / 32, v =
// (wz - cell z0) / 32 of tile 1, whose texels are ((u / 8) 3 + (v / 8) 5)
// mod 32: blocks of 8 x 8 texels (3.4 pixels), the pixels below lie at least
// two texels inside their block, so bilinear filtering reads one index. The
// index goes through the terrain colour table uploaded as a 16 x 16 CLUT:
// the 8-bit CLUT order exchanges bits 3 and 4 of the index, so index i
// reads table entry i ^ 24 when bits 3 and 4 differ; entry e holds
// (5e, 3e, e). The land's vertex colour 0x80808080 and the texel alpha 0x80
// give the texel's colour unchanged ((T x 128) >> 7), alpha 0x80 over the
// black viewport clear (blend (Cs - Cd) x As / 128 + Cd with As = 128).
//  - (102, 21): wx = -1912.5, wz = 6862.5: cell (127, 131), u = 4.2,
//    v = 20.1: index 3 x 0 + 5 x 2 = 10 (bit 3 set, bit 4 clear) reads
//    entry 18: (90, 54, 18).
//  - (218, 48): wx = 6787.5, wz = 4837.5: cell (131, 130), u = 20.1,
//    v = 22.1: index 3 x 2 + 5 x 2 = 16 (bit 4 set) reads entry 8:
//    (40, 24, 8).
//  - (177, 106): wx = 3712.5, wz = 412.5: cell (129, 128), u = 52.0,
//    v = 12.9: index 3 x 6 + 5 x 1 = 23 reads entry 15: (75, 45, 15).
// Sea (cells whose shade samples lie south-west of the diagonal, vertex
// colour 0x20808080): the terrain leaves Cs x 32 / 128 and alpha 32; the
// sea's ramp CLUT turns that alpha into 128 - 32 = 96, which passes the
// destination alpha test; the sea's texel (R 0x40, G 0x60, B 0xC0)
// modulated by its fade colour 127 (every vertex nearer than the fog
// start) and blended by Cs x 96 / 128 + Cd adds (47.6, 71.4, 142.9).
//  - (33, 144): index 10 reads entry 18, the terrain leaves
//    (22.5, 13.5, 4.5): (70, 85, 147).
//  - (92, 195): index 18 reads entry 10 (50, 30, 10), leaving
//    (12.5, 7.5, 2.5): (60, 79, 145).
// Objects (cells (129, 126) and (131, 126); the square 1600 above the
// ground, d = 18400, centres at (156.5, 169.0) and (213.5, 169.0)): texel
// (R 0x80, G 0x60, B 0x40) modulated by the vertex colour (0x40, 0x80,
// 0x80): (64, 96, 64); fog 255 (nearer than the fog start), alpha 128
// passes the alpha test (greater than 64).
// Units 2 and 3 (at x -4096 and -7168, z 2048; the square 400 above their
// origin at y -2800, d = 16800, centres at (65.6, 80.8) and (18.8, 80.8)):
// the white texel modulated by the vertex colour (0x80, 0x60, 0x20) gives
// (255, 191.25, 63.75), unlit: (255, 191, 63).
constexpr test::HandPixel kHandPixels[] = {
    {"land, index 10 through entry 18", 102, 21, {90, 54, 18}},
    {"land, index 16 through entry 8", 218, 48, {40, 24, 8}},
    {"land, index 23 through entry 15", 177, 106, {75, 45, 15}},
    {"sea over index 10", 33, 144, {70, 85, 147}},
    {"sea over index 18", 92, 195, {60, 79, 145}},
    {"object in cell (129, 126)", 157, 169, {64, 96, 64}},
    {"object in cell (131, 126)", 213, 169, {64, 96, 64}},
    {"unit 2", 66, 81, {255, 191, 63}},
    {"unit 3", 19, 81, {255, 191, 63}},
};

TEST_F(WorldViewPicture, TerrainSeaObjectsAndUnitsMatchTheHandWorkedPixelsAndThePicture) {
  CORVANEL_REQUIRE_DISPLAY();
  const test::WorldViewBuilder view;
  BuildFrames();
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    const test::Picture picture = Draw(view, scale);
    ASSERT_EQ(picture.width, 256 * scale);
    ASSERT_EQ(picture.height, 224 * scale);
    test::ExpectHandPixels(picture, kHandPixels, scale);
    const fs::path golden = fs::path(CORVANEL_SOURCE_DIR) / "tests/game/world/frame/golden" /
                            (scale == 1 ? "world_view.png" : "world_view_scale2.png");
    EXPECT_TRUE(test::MatchesGolden(picture, golden, {2, 16}));
  }
}

}  // namespace
}  // namespace world_view_golden_gpu_test
}  // namespace tavo::game
