#include "world/sky/cloud_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "dma_walker.h"
#include "framework/packets.h"
#include "gif_decoder.h"
#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "world/sky/cloud_billboards.h"
#include "world/sky/cloud_blob.h"
#include "world/sky/cloud_puffs.h"

namespace tavo::game {
namespace cloud_layer_test {
namespace {

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kState = 0x4C3000u;
constexpr std::uint32_t kRecord = 0x4C3100u;
constexpr std::uint32_t kCamera = 0x4C4000u;
constexpr std::uint32_t kTable = 0x4C5000u;
constexpr std::uint32_t kRandom = 0x4C6000u;
constexpr std::uint32_t kMap = 0x4C8000u;
constexpr std::uint32_t kWork = 0x4CA000u;
constexpr std::uint32_t kGrid = 0x4D0000u;
constexpr std::uint32_t kPackets = 0x800000u;
constexpr std::uint32_t kTableTags = 0x900000u;
constexpr std::uint32_t kS = 0x70000000u;

constexpr std::uint64_t kScissor = 0x5C5C, kZbuf = 0x2B2B, kTest = 0x4747;

// A camera at the origin looking along +z: every billboard lands on the
// screen centre at view depth z + 67584 (the billboards' window lies 73728
// ahead), with a uniform sky grid so each kept billboard is opaque.
class CloudLayer : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(0x4104A8u, kContext);
    WriteU32(0x4104D0u, kState);
    WriteU32(0x4104D4u, kRecord);
    WriteU32(0x4104E8u, kRandom);
    WriteU32(0x4104ECu, kGrid);
    WriteU32(0x410694u, kMap);
    WriteU32(0x4104C4u, kWork);
    WriteU64(kContext + 208, 0x4C4C);
    WriteU64(kContext + 216, 0x4C);
    WriteU64(kContext + 224, kZbuf);
    WriteU64(kContext + 232, 0x4E);
    WriteU64(kContext + 240, 0x1818);
    WriteU64(kContext + 248, 0x18);
    WriteU64(kContext + 272, kTest);
    WriteU64(kContext + 280, 0x47);
    WriteU32(kState + 4, 0xFF123456u);  // the haze colour: FOGCOL takes the whole word
    WriteU32(kState + 8, 8);
    WriteU64(kCamera + 416, kScissor);
    WriteU64(kCamera + 424, 0x40);
    WriteF32(kCamera + 360, 1.0f);
    WriteF32(kCamera + 364, 1.0f);
    WriteF32(kCamera + 368, 1.0f);
    WriteF32(kCamera + 376, 2048.0f);
    WriteF32(kCamera + 380, 2048.0f);
    WriteF32(kCamera + 384, 1.0f);
    WriteF32(kCamera + 388, 1.0f);
    WriteF32(kCamera + 400, 1.0f);
    WriteF32(kCamera + 404, 1.0f);
    WriteU16(kCamera + 396, 640);
    WriteU16(kCamera + 398, 448);
    for (std::uint32_t i = 0; i < 4; ++i) WriteF32(kCamera + 32 + 20 * i, 1.0f);  // identity view
    WriteVector(kCamera + 96, 0.0f, 0.0f, 0.0f, 0.0f);
    WriteVector(kCamera + 112, 0.0f, 0.0f, 0.0f, 0.0f);
    WriteVector(kCamera + 128, 2048.0f, 2048.0f, 0.0f, 1.0f);
    WriteVector(kCamera + 144, 2048.0f * -6144.0f, 2048.0f * -6144.0f, 16777216.0f, -6144.0f);
    test::WriteCameraRotationTables(0x4CF000u);
    for (std::uint32_t i = 0; i < 65536; i += 4) WriteU32(kGrid + i, 0x80808080u);
    WriteF32(0x40DC78u, 1.0f / 128.0f);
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
    WriteU32(kContext + 56, kTableTags);
    OtCreate(kTable, 16);
    WriteU32(kContext + 56, kPackets);
  }

  static void WriteVector(std::uint32_t at, float x, float y, float z, float w) {
    WriteF32(at, x);
    WriteF32(at + 4, y);
    WriteF32(at + 8, z);
    WriteF32(at + 12, w);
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
