// One flight frame drawn the whole way: RenderFlightFrame builds a view whose
// viewport is cleared, whose effect pass paints the top half of the viewport
// grey (the effect pools' stand-in; the sky dome, with no screen matrix in
// the camera, projects no vertex and only sets and restores its depth
// state), whose sky pass adds the glare overlay of a glare mission and
// whose 2D table fades it by half; the DMA and VIF1 emulation
// hand the frame's packet list to the GIF and the GS draw back end draws it
// on lavapipe. A few pixels of the picture are checked against values worked
// out by hand from the GS rules.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "call_recorder.h"
#include "display.h"
#include "dma_walker.h"
#include "flight_frame_fixture.h"
#include "framework/display.h"
#include "framework/packets.h"
#include "gpu_fixture.h"
#include "renderer.h"
#include "sky_record_builder.h"
#include "world/models/lighting_block.h"
#include "world/render/flight_frame.h"
#include "world/render/terrain_pages.h"

namespace tavo::game {
namespace frame_picture_gpu_test {
namespace {

constexpr std::int32_t kWidth = 512, kHeight = 448;

using Gpu = render::test::EmbeddedRenderer;

class FramePicture : public test::FlightFrameFixture {
 protected:
  void TearDown() override {
    gpu_.Close();
    FlightFrameFixture::TearDown();
  }
  Gpu gpu_;
};

std::uint64_t Xyz(std::int32_t x, std::int32_t y, std::uint32_t z) {
  // Pixel (x, y) of a 512 x 448 frame under the draw environment's offset.
  return static_cast<std::uint64_t>((2048 - 256 + x) * 16) | static_cast<std::uint64_t>((2048 - 224 + y) * 16) << 16 |
         std::uint64_t{z} << 32;
}

TEST_F(FramePicture, ClearSkyGlareAndFadeGiveTheHandWorkedPixels) {
  CORVANEL_REQUIRE_DISPLAY();
  // A 512 x 448 draw buffer at page 0 cleared to grey 0x30, its Z buffer
  // (24-bit) behind it.
  WriteU16(kContext + 112, kWidth);
  WriteU16(kContext + 114, kHeight);
  WriteU16(kContext + 116, kWidth);
  WriteU16(kContext + 118, kHeight);
  WriteU32(kContext + 120, 0x00303030u);
  WriteU8(kContext + 125, 0x31);
  SetupDisplayEnv();
  SendDrawEnv();
  InitTerrainPacketTemplates(kTerrainMap);
  // The flight's lighting block as the render set-up leaves it: the unit,
  // own-aircraft and weapon passes send its upload tags into the view's
  // list, and the zeroed block's tags would end the chain before the glare
  // and the fade.
  InitLightingBlock(kLightingBlock);

  // One view: active, cleared, with its scene; viewport 256 x 256 at (64, 64),
  // its SCISSOR at camera +416; the fade level 0.5.
  SetView(0, 0xC0000001u, {64, 64, 256, 256});
  SetViewCount(1);
  WriteU64(Camera(0) + 416, 64 | 319ull << 16 | 64ull << 32 | 319ull << 48);
  WriteU64(Camera(0) + 424, 0x40);
  WriteF32(kWorkArea + 5744, 0.5f);
  // The clear primitive's GIF tag (game data): one PACKED sprite with
  // A+D, RGBAQ, XYZ2, XYZ2, A+D.
  WriteU64(0x404670u, 1 | 1ull << 15 | 1ull << 46 | 6ull << 47 | 5ull << 60);
  WriteU64(0x404678u, 0xE551Eu);

  // The glare: sky flag 0x800, one blur level, strength 0.5 at height factor
  // 0 (the viewer at the low threshold).
  test::SkyRecordBuilder record;
  record.flags = 0x800;
  record.sky_distance = 1.0f;
  record.high_height = 1000.0f;
  record.Write(kSkyRecord);
  WriteU16(kSkyState + 24, 1);
  WriteF32(kSkyState + 28, 0.5f);
  // The blur level's GS registers (game data): the frame read as a 1024 x 512
  // texture, the level-0 image at block 0x2800 (256 x 256), written by the
  // reduction through both of its FRAME entries and read by both TEX0 entries.
  WriteU64(0x4104D8u, 0ull | 8ull << 14 | 10ull << 26 | 9ull << 30);
  for (std::uint32_t i = 0; i < 2; ++i) {
    WriteU64(0x2A1AB8u + 8 * i, 0x140u | 4ull << 16);
    WriteU64(0x2A1A48u + 8 * i, 0x2800u | 4ull << 14 | 8ull << 26 | 8ull << 30);
  }

  // The first direct pass of the effect pools paints the top half of the viewport 0x60 grey
  // (a flat sprite over the dome) in slot 0 of the view's effect table, which
  // runs in slot 12 of the main table ahead of the glare.
  test::CallRecorder calls;
  calls.OnCall("DrawScreenTintPass", [](const test::CallRecorder::Call& c) -> std::uint32_t {
    const std::uint32_t at = OtAllocPacket(c.args.at(1), 0, 5, kVifNop, VifDirect(5));
    guest::StoreU64(at, 0x1000000000008004ull);
    guest::StoreU64(at + 8, 0xE);
    guest::StoreU64(at + 16, 6);  // PRIM: flat sprite
    guest::StoreU64(at + 24, 0x00);
    guest::StoreU64(at + 32, 0x80606060u);
    guest::StoreU64(at + 40, 0x01);
    guest::StoreU64(at + 48, Xyz(64, 64, 1));
    guest::StoreU64(at + 56, 0x05);
    guest::StoreU64(at + 64, Xyz(320, 192, 1));
    guest::StoreU64(at + 72, 0x05);
    return 0;
  });

  RenderFlightFrame();
  // The list runs through every table of the frame to the last one's end tag:
  // a zero tag on the way would stop the transfer there.
  const test::DmaWalk walk = test::WalkPacketList(kVif1List);
  ASSERT_TRUE(walk.clean) << walk.problem;
  ASSERT_EQ(walk.tags.back().id, 7u) << "the chain stops at the tag at " << std::hex << walk.tags.back().address;
  KickPacketList(1, kVif1List, 1);
  ASSERT_FALSE(SentGif().empty());

  ASSERT_TRUE(gpu_.OpenAtScaleOne(kWidth, kHeight));
  // The display registers of the draw environment (DISPFB, DISPLAY): the
  // display buffer is not the drawn frame, so the glare's read of the frame
  // is not taken for the display copy that ends a picture.
  gpu_.renderer().set_display_registers(ReadU64(kContext + 160), ReadU64(kContext + 168));
  for (int frame = 0; frame < 2; ++frame) {
    std::vector<std::vector<std::uint8_t>> lists{SentGif()};
    std::vector<render::MarkList> marks;
    std::vector<std::vector<std::uint8_t>> recycled;
    gpu_.renderer().ProcessPacketLists(lists, marks, recycled);
    ASSERT_TRUE(gpu_.renderer().DrawFrame());
  }
  std::vector<std::uint8_t> rgba;
  std::int32_t width = 0, height = 0;
  ASSERT_TRUE(gpu_.renderer().ReadbackNativeTarget(rgba, width, height));
  ASSERT_EQ(width, kWidth);
  const auto pixel = [&](int x, int y) {
    const std::size_t at = 4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x);
    return std::vector<int>{rgba[at], rgba[at + 1], rgba[at + 2]};
  };
  // Outside the viewport only the draw environment's clear: 0x30.
  EXPECT_EQ(pixel(16, 16), (std::vector<int>{0x30, 0x30, 0x30}));
  EXPECT_EQ(pixel(400, 300), (std::vector<int>{0x30, 0x30, 0x30}));
  // The bottom half of the viewport keeps the viewport clear (black): the
  // glare of black is black and half of black is black.
  EXPECT_EQ(pixel(192, 256), (std::vector<int>{0, 0, 0}));
  // The top half: the painted 0x60 (96). Glare at s = 0.5: the tint is
  // LerpColor(0.5, 0x80, 0xC0) = 0xA0 (160), e = 32, a1 = 32 x 128 / 96 = 42;
  // the blurred image of a uniform 96 is 96, modulated by 160 / 128: 120.
  // The draw back end blends in floating point and rounds to the nearest
  // 8-bit value (the console's blend truncates its shifted product, which
  // would give 103, 107 and 53): pass 1 (120 - 96) x 42 / 128 + 96 = 103.875,
  // 104; pass 2 (120 - 104) x 32 / 128 + 104 = 108. The fade, level 127,
  // FIX 64: (0 - 108) x 64 / 128 + 108 = 54.
  EXPECT_EQ(pixel(192, 128), (std::vector<int>{54, 54, 54}));
}

}  // namespace
}  // namespace frame_picture_gpu_test
}  // namespace tavo::game
