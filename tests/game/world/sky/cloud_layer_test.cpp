#include "world/sky/cloud_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dma_walker.h"
#include "gif_decoder.h"
#include "sky_fixture.h"
#include "world/sky/cloud_billboards.h"
#include "world/sky/cloud_blob.h"
#include "world/sky/cloud_puffs.h"

namespace tavo::game {
namespace cloud_layer_test {
namespace {

// A camera at the origin looking along +z: every billboard lands on the
// screen centre at view depth z + 67584 (the billboards' window lies 73728
// ahead), with a uniform sky grid so each kept billboard is opaque.
class CloudLayer : public test::SkyFixture {
 protected:
  void SetUp() override {
    SkyFixture::SetUp();
    WriteU32(kState + 4, 0xFF123456u);  // the haze colour: FOGCOL takes the whole word
    WriteF32(kCamera + 364, 1.0f);
    WriteF32(kCamera + 368, 1.0f);
    WriteF32(kCamera + 400, 1.0f);
    WriteF32(kCamera + 404, 1.0f);
    WriteVector(kCamera + 96, 0.0f, 0.0f, 0.0f, 0.0f);
    WriteVector(kCamera + 112, 0.0f, 0.0f, 0.0f, 0.0f);
    WriteVector(kCamera + 128, 2048.0f, 2048.0f, 0.0f, 1.0f);
    WriteVector(kCamera + 144, 2048.0f * -6144.0f, 2048.0f * -6144.0f, 16777216.0f, -6144.0f);
    FillSkyGrid(128);
    WriteF32(0x40DC84u, 1.0f);
    WriteF32(0x40DC88u, 1.0f / 64.0f);
    WriteF32(0x40DC8Cu, 0.77f);
    // The blob texture's corners and the breathing rate, the puffs' colours.
    for (std::uint32_t i = 0; i < 4; ++i) {
      WriteF32(0x2A1B28u + 8 * i, (i & 1) ? 32.0f : -32.0f);
      WriteF32(0x2A1B28u + 8 * i + 4, (i & 2) ? 32.0f : -32.0f);
    }
    WriteF32(0x40DC60u, 0.01f);
    WriteF32(0x40DC38u, 1.0f / 256.0f);
    // Sky record: far limit 131072, three billboards of size 0x800 at view
    // depths 20000, 30000 and 40000 (entries 0, 1, 2), density 0, blob lists
    // told apart by their first entry.
    WriteF32(kRecord + 12, 131072.0f);
    WriteU32(kRecord + 292, 0x203040u);
    WriteU32(kRecord + 296, 0xC0D0E0u);
    WriteU16(kRecord + 300, 0);
    WriteU16(kRecord + 304, 3);
    WriteF32(kRecord + 308, 1.0f / 2048.0f);
    WriteF32(kRecord + 312, 1.0f);
    for (std::uint32_t k = 0; k < 4; ++k) {
      WriteVector(kRecord + 224 + 16 * k, 1.0f + k, 2.0f, 3.0f, 0.5f + 0.25f * static_cast<float>(k));
      WriteU16(kRandom + 3200 + 256 * k, static_cast<std::uint16_t>(100 * (k + 1)));
      WriteU16(kRandom + 3200 + 256 * k + 6, 0x100);
    }
    for (std::uint32_t i = 0; i < 3; ++i) Place(i, 20000 + 10000 * static_cast<std::int32_t>(i));
    NewTable();
  }

  // Cloud entry i straight ahead at view depth w (pattern origin (0, -73728)).
  static void Place(std::uint32_t i, std::int32_t w) {
    const std::int32_t z = w - (73728 - 6144);
    WriteU16(kRandom + 8 * i, static_cast<std::uint16_t>(0x8000));
    WriteU16(kRandom + 8 * i + 2, 2048);
    WriteU16(kRandom + 8 * i + 4,
             static_cast<std::uint16_t>((static_cast<std::uint32_t>(z + 0x10000 + 73728) & 0x1FFFFu) >> 1));
    WriteU16(kRandom + 8 * i + 6, 0x800);
  }
};

TEST_F(CloudLayer, OnePacketInSlotElevenFromTheSubPassesInTheirOrder) {
  struct Case {
    std::uint32_t layer;
    std::uint32_t mask;  // the puffs built and the billboards' choice of puff
  };
  for (const Case c : {Case{0x2, 3}, Case{0x102, 1}, Case{0xFFFFFEFFu, 3}}) {
    SCOPED_TRACE(c.layer);
    SetUp();
    WriteU32(kRecord + 192, c.layer);
    DrawCloudLayer(kCamera, kTable);
    for (std::uint32_t slot = 0; slot < 16; ++slot) EXPECT_EQ(SlotUsed(slot), slot == 11) << "slot " << slot;
    // The packet ends where its slot's closing tag begins.
    const std::uint32_t end = ReadU32(kContext + 56) - 16;

    // The same GS data from the sub-passes called one by one at the same
    // place, with the puff blocks, blob lists and puff entries the pass
    // hands them.
    std::vector<std::uint8_t> layer = ReadBytes(kPackets, end - kPackets);
    WriteU32(kContext + 56, 0x880000u);
    std::uint32_t q = BuildCloudBlobTexture(kPackets + 96, kCamera);
    SetUpCloudPuffView(kS, kCamera, kRecord + 224);
    for (std::uint32_t k = 0; k <= c.mask; ++k) {
      q = DrawCloudPuffTexture(q, kS, 0x2400 + 0x100 * k, kRandom + 3200 + 256 * k, kRecord + 224 + 16 * k, kCamera);
    }
    const std::uint32_t billboards = q;
    q = DrawCloudBillboards(q, kCamera, kRecord + 224, kRecord + 192, c.mask);
    ASSERT_GT(q, billboards) << "no billboard kept";
    ASSERT_EQ(end, q + 48);
    const std::vector<std::uint8_t> parts = ReadBytes(kPackets + 96, q - (kPackets + 96));
    EXPECT_TRUE(std::equal(parts.begin(), parts.end(), layer.begin() + 96));

    // Opening: DMA tag and VIF FLUSH (not NOP) then DIRECT; CLAMP_1 repeat and
    // the view's scissor; FOGCOL from the haze colour.
    const auto u64 = [&](std::uint32_t at) {
      std::uint64_t v = 0;
      for (int b = 7; b >= 0; --b) v = v << 8 | layer[at + b];
      return v;
    };
    EXPECT_EQ(u64(8) & 0xFFFFFFFFu, 0x11000000u);
    EXPECT_EQ(u64(8) >> 32, 0x50000000u | ((end - kPackets - 16) / 16));
    const std::uint64_t opening[] = {0x1000000000008002ull, 0xE, 0, 0x08, kScissor, 0x40,
                                     0x1000000000008001ull, 0xE, 0xFF123456ull, 0x3D};
    for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(u64(16 + 8 * i), opening[i]) << i;
    // Closing: the frame's ZBUF_1 and TEST_1 pairs.
    const std::uint32_t close = q - kPackets;
    const std::uint64_t closing[] = {0x1000000000008002ull, 0xE, kZbuf, 0x4E, kTest, 0x47};
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(u64(close + 8 * i), closing[i]) << i;

    // The puff targets built (FRAME_1 of each off-screen target, width 128)
    // and the puff each billboard shows: entry i AND the mask.
    test::DmaWalk walk = test::WalkOrderingTable(kTable);
    ASSERT_TRUE(walk.clean) << walk.problem;
    std::vector<std::uint64_t> puff_frames, shown;
    for (const auto& [reg, value] : test::GifRegisterWrites(walk.GifRecords())) {
      if (reg == 0x4C && value >= 0x20120u && value <= 0x20138u) puff_frames.push_back(value & 0x1FF);
      if (reg == 0x06 && (value & 0xFFFFFFFC000ull) == 0x6A8008000ull) shown.push_back(value & 0x3FFF);
    }
    const std::vector<std::uint64_t> four{0x120, 0x128, 0x130, 0x138}, two{0x120, 0x128};
    EXPECT_EQ(puff_frames, c.mask == 3 ? four : two);
    // The billboards come last, drawn far to near: entries 2, 1, 0.
    ASSERT_GE(shown.size(), 3u);
    shown.erase(shown.begin(), shown.end() - 3);
    const std::vector<std::uint64_t> by3{0x2600, 0x2500, 0x2400}, by1{0x2400, 0x2500, 0x2400};
    EXPECT_EQ(shown, c.mask == 3 ? by3 : by1);
  }
}

TEST_F(CloudLayer, WithoutBillboardsThePacketStillBuildsTheTexturesAndRestoresTheDepthState) {
  WriteU32(kRecord + 192, 0x2);
  WriteU16(kRecord + 304, 0);
  DrawCloudLayer(kCamera, kTable);
  const std::uint32_t end = ReadU32(kContext + 56) - 16;
  WriteU32(kContext + 56, 0x880000u);
  std::uint32_t q = BuildCloudBlobTexture(0x880000u, kCamera);
  SetUpCloudPuffView(kS, kCamera, kRecord + 224);
  for (std::uint32_t k = 0; k < 4; ++k) {
    q = DrawCloudPuffTexture(q, kS, 0x2400 + 0x100 * k, kRandom + 3200 + 256 * k, kRecord + 224 + 16 * k, kCamera);
  }
  // Opening 96 bytes, the textures, the 48-byte closing.
  EXPECT_EQ(end - kPackets, 96 + (q - 0x880000u) + 48);
  EXPECT_EQ(ReadU64(end - 48), 0x1000000000008002ull);
  EXPECT_EQ(ReadU64(end - 32), kZbuf);
  EXPECT_EQ(ReadU64(end - 16), kTest);
}

}  // namespace
}  // namespace cloud_layer_test
}  // namespace tavo::game
