// One sky drawn the whole way: DrawSky over the synthetic view of
// sky_view_builder.h (a uniform dome with its haze layers, the sun with its
// glow, visibility measure and glare quad, stars, the cloud deck and 400
// cloud billboards over four puff textures built on the GS), the GIF data of
// its ordering table drawn by the GS draw back end on lavapipe. Pixels are
// checked against values worked out by hand from the drawing rules; the
// whole picture is compared with a stored one, which only guards against
// change (see golden_image.h to remake it).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "display.h"
#include "dma_walker.h"
#include "framework/packets.h"
#include "gif_builder.h"
#include "golden_image.h"
#include "gif_picture.h"
#include "gpu_fixture.h"
#include "guest_memory_fixture.h"
#include "sky_view_builder.h"
#include "world/sky/sky_pass.h"

namespace tavo::game {
namespace sky_golden_gpu_test {
namespace {

namespace fs = std::filesystem;
using Sky = test::SkyViewBuilder;

class SkyPicture : public test::GuestMemoryFixture {
 protected:
  void TearDown() override {
    gpu_.Close();
    GuestMemoryFixture::TearDown();
  }
  // The sky pass's GIF data after the sky images and a black frame.
  static std::vector<std::uint8_t> FrameList() {
    WriteU32(Sky::kContext + 56, Sky::kTableTags);
    OtCreate(Sky::kTable, 16);
    WriteU32(Sky::kContext + 56, Sky::kPackets);
    DrawSky(Sky::kCamera, Sky::kTable);
    const test::DmaWalk walk = test::WalkOrderingTable(Sky::kTable);
    EXPECT_TRUE(walk.clean) << walk.problem;
    std::vector<std::uint8_t> list = Sky::Textures();
    test::GifBuilder clear;
    clear.SetRegisters({{0x1A, 1}, {0x46, 1}, {0x45, 0}, {0x4C, test::GsFrame(0, 8, 0)},
                        {0x40, test::GsScissor(0, 511, 0, 447)}, {0x18, 0}, {0x47, 0x30000}, {0x4E, 0x1310000A8},
                        {0x00, 6}, {0x01, test::GsRgbaq(0, 0, 0, 0)}, {0x05, test::GsXyz(0, 0, 0)},
                        {0x05, test::GsXyz(512 * 16, 448 * 16, 0)}, {0x18, 0x720000007000}});
    list.insert(list.end(), clear.bytes().begin(), clear.bytes().end());
    list.insert(list.end(), walk.gif.begin(), walk.gif.end());
    return list;
  }
  // The frame at block 0, 512 wide, shown whole.
  test::Picture Draw(const std::vector<std::uint8_t>& list) {
    return render::test::DrawGifFrames(gpu_, Sky::kWidth, Sky::kHeight, 1, std::uint64_t{8} << 9,
                                       std::uint64_t{4} << 23 | std::uint64_t{2559} << 32 | std::uint64_t{447} << 44,
                                       {list});
  }
  render::test::EmbeddedRenderer gpu_;
};

// The hand-worked pixels (the view's pixel (x, y) is screen (1792 + x,
// 1824 + y)):
//  - The dome: every dome colour is the record's (40, 60, 150) (no fog, the
//    altitude thresholds out of reach, the sun's glare factor below the
//    brightening), and the haze copies of the horizon band blend that same
//    colour over it.
//  - The sun lies straight ahead at the screen centre (2048, 2048), inside
//    the view: size factor 1, margins 64 (4 pixels). Its glow covers 16
//    pixels around it (pixels 240..271 by 208..239) and adds the glow CLUT's
//    entry 1 (40, 30, 20) times the colour 0x80 over 128.
//  - The visibility measure: half sizes 64 - 16 = 48 (3 pixels), samples at
//    -42 .. +42 in steps of 6 (12.4) around the centre; the sample at +42
//    reads texel 259 (259.1 after the offset 1791.5), just past the disc's
//    pixels 253..258, so 14 x 14 samples see the disc; each adds the disc
//    CLUT's green 100 x 2 / 128 = 1: the sum 196 becomes the CLUT's alpha
//    196 x 64 / 128 = 98.
//  - The glare quad (its centre at the sun, 52 pixels each way at full
//    strength a = 1, the sun being at the screen centre) shows the glare
//    texture's index 1 through that CLUT: the glow colour (40, 30, 20)
//    modulated by LerpColor(1, 0x30, 0x40) = 0x40 gives (20, 15, 10), added
//    with alpha 98: (15.3, 11.5, 7.7).
// The cloud deck lies edge-on along the horizon (row 224), the stars
// gather above the dome's top edge and the billboards left of the sun
// (pixels 25..165), none over these pixels.
constexpr test::HandPixel kHandPixels[] = {
    {"dome, below the horizon", 100, 350, {40, 60, 150}},
    {"dome, above the horizon", 420, 120, {40, 60, 150}},
    {"glare quad only", 220, 190, {55, 71, 157}},
    {"glare quad only, lower right", 290, 260, {55, 71, 157}},
    {"sun glow and glare quad", 256, 216, {95, 101, 177}},
    {"sun glow and glare quad, lower left", 241, 238, {95, 101, 177}},
};

TEST_F(SkyPicture, DomeSunAndGlareMatchTheHandWorkedPixelsAndThePictureIsUnchanged) {
  CORVANEL_REQUIRE_DISPLAY();
  const Sky sky;
  const test::Picture picture = Draw(FrameList());
  ASSERT_EQ(picture.width, 512);
  ASSERT_EQ(picture.height, 448);
  test::ExpectHandPixels(picture, kHandPixels);
  const fs::path golden = fs::path(CORVANEL_SOURCE_DIR) / "tests/game/world/frame/golden/sky.png";
  EXPECT_TRUE(test::MatchesGolden(picture, golden, {2, 16}));
}

}  // namespace
}  // namespace sky_golden_gpu_test
}  // namespace tavo::game
