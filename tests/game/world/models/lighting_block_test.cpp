#include "world/models/lighting_block.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "dma_walker.h"
#include "framework/packets.h"
#include "gif_decoder.h"
#include "log_lines.h"
#include "models_fixture.h"
#include "texture_data_builder.h"

namespace tavo::game {
namespace lighting_block_test {
namespace {

using Words = std::vector<std::uint32_t>;

constexpr std::uint32_t kBlock = 0x0E0000;
constexpr std::uint32_t kCamera = 0x0E1000;
constexpr std::uint32_t kTable = 0x0E2000;
constexpr std::uint32_t kTexture = 0x0E3000;
constexpr std::uint32_t kVector = 0x0E4000;
constexpr std::uint32_t kPackets = 0x600000;

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

class LightingBlockTest : public ModelsTest {
 protected:
  void SetUp() override {
    ModelsTest::SetUp();
    // The block as the arena hands it out.
    Memory().Fill(kBlock, 0xA5, 256);
    WriteU32(0x4104A8, 0x29F380);  // the MainContext
    SetPacketPointer(kPackets);
    OtCreate(kTable, 3);
  }
  // The walk of the whole table, which must reach the table's end tag.
  static test::DmaWalk Walk() {
    test::DmaWalk walk = test::WalkOrderingTable(kTable);
    EXPECT_TRUE(walk.clean) << walk.problem;
    EXPECT_FALSE(walk.tags.empty());
    if (!walk.tags.empty()) { EXPECT_EQ(walk.tags.back().address, ReadU32(kTable) + 16 * 3); }
    return walk;
  }
  // The UNPACK and MSCAL codes of a walk with their payloads, in order.
  static std::vector<const test::VifCode*> Codes(const test::DmaWalk& walk, std::uint32_t command) {
    std::vector<const test::VifCode*> out;
    for (const test::VifCode& code : walk.codes)
      if (code.command == command) out.push_back(&code);
    return out;
  }
};

TEST_F(LightingBlockTest, InitClearsTheMatrixAndFirstColourSetsAmbientAndWritesTheTags) {
  InitLightingBlock(kBlock);
  EXPECT_EQ(ReadWords(kBlock + 80, 20), Words(20, 0));
  EXPECT_EQ(ReadU32(kBlock + 64), 0u);
  EXPECT_EQ(ReadWords(kBlock + 208, 4), Words(4, 0x3F000000));
  EXPECT_EQ(ReadWords(kBlock + 224, 8), (Words{0x10000009, 0, 0, 0x6C09800C, 0x10000000, 0, 0, 0x14000000}));
  // Left as allocated: the CPU-side vectors, +68..+79 and the colours of slots 1-3.
  EXPECT_EQ(ReadWords(kBlock + 0, 16), Words(16, 0xA5A5A5A5));
  EXPECT_EQ(ReadWords(kBlock + 68, 3), Words(3, 0xA5A5A5A5));
  EXPECT_EQ(ReadWords(kBlock + 160, 12), Words(12, 0xA5A5A5A5));
}

TEST_F(LightingBlockTest, ColourBytesBecomeFloatsWhere128IsOne) {
  struct Case {
    std::uint32_t colour;
    std::array<float, 4> rgba;
  };
  const Case cases[] = {
      {0x80FF4000, {0.0f, 0.5f, 1.9921875f, 1.0f}},
      {0x01FF0280, {1.0f, 0.015625f, 1.9921875f, 0.0078125f}},
      {0x00000000, {0.0f, 0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.colour);
    ConvertLightColour(c.colour, kVector);
    EXPECT_EQ(ReadVector(kVector), c.rgba);
    SetAmbientLight(kBlock, c.colour);
    EXPECT_EQ(ReadVector(kBlock + 208), c.rgba);
  }
}

TEST_F(LightingBlockTest, DirectionalLightFillsItsSlotOnly) {
  InitLightingBlock(kBlock);
  WriteVector(kVector, {0.0f, 0.0f, 1.0f, 0.0f});
  WriteU32(kVector + 16, 0x77777777);  // the word after the vector is not read
  SetDirectionalLight(kBlock, kVector, 0x80FF4000, 2);
  // The CPU-side vector, negated: signed zeros.
  EXPECT_EQ(ReadWords(kBlock + 32, 4), (Words{0x80000000, 0x80000000, Bits(-1.0f), 0x80000000}));
  EXPECT_EQ(ReadWords(kBlock + 80, 4), (Words{0, 0, 0, 0}));
  EXPECT_EQ(ReadWords(kBlock + 96, 4), (Words{0, 0, 0, 0}));
  EXPECT_EQ(ReadWords(kBlock + 112, 4), (Words{0, 0, Bits(1.0f), 0}));
  EXPECT_EQ(ReadWords(kBlock + 128, 4), (Words{0, 0, 0, 0}));
  EXPECT_EQ(ReadVector(kBlock + 176), (std::array<float, 4>{0.0f, 0.5f, 1.9921875f, 1.0f}));
  // Other slots untouched.
  for (const std::uint32_t other : {0u, 16u, 48u})
    EXPECT_EQ(ReadWords(kBlock + other, 4), Words(4, 0xA5A5A5A5)) << other;
  EXPECT_EQ(ReadWords(kBlock + 144, 4), Words(4, 0));
  EXPECT_EQ(ReadWords(kBlock + 160, 4), Words(4, 0xA5A5A5A5));
  EXPECT_EQ(ReadWords(kBlock + 192, 4), Words(4, 0xA5A5A5A5));

  // The negation follows the VU rules (a denormal becomes a signed zero, the
  // largest float stays finite); the matrix takes the words unchanged.
  const float denormal = std::numeric_limits<float>::denorm_min();
  WriteVector(kVector, {denormal, std::numeric_limits<float>::max(), -2.5f, 3.0f});
  SetDirectionalLight(kBlock, kVector, 0, 3);
  EXPECT_EQ(ReadWords(kBlock + 48, 4),
            (Words{0x80000000, Bits(-std::numeric_limits<float>::max()), Bits(2.5f), Bits(-3.0f)}));
  EXPECT_EQ(ReadU32(kBlock + 80 + 12), 1u);
  EXPECT_EQ(ReadU32(kBlock + 96 + 12), Bits(std::numeric_limits<float>::max()));
  EXPECT_EQ(ReadU32(kBlock + 112 + 12), Bits(-2.5f));
  EXPECT_EQ(ReadU32(kBlock + 128 + 12), Bits(3.0f));
  EXPECT_EQ(ReadWords(kBlock + 192, 4), Words(4, 0));
}

TEST_F(LightingBlockTest, AttachedTextureIsARecordFromTheArenaPlacedAtTheGivenAddresses) {
  InitLightingBlock(kBlock);
  const test::TextureLayout layout = test::WriteTextureData(kTexture, {});
  WriteU32(0x41178C, 4);  // the next block must be aligned
  AttachModelTexture(kBlock, kTexture, 0x1234, 0x3F80);
  const std::uint32_t record = ReadU32(kBlock + 64);
  EXPECT_EQ(record, kArenaBase + 16);
  EXPECT_EQ(ArenaTop(), kArenaBase + 56);
  EXPECT_EQ(ReadU32(record + 0), kTexture);
  EXPECT_EQ(ReadU32(record + 4), kTexture + 16);
  EXPECT_EQ(ReadU32(record + 8), kTexture + layout.clut_header);
  EXPECT_EQ(ReadU16(kTexture + 16), 0x1234);
  EXPECT_EQ(ReadU16(kTexture + layout.clut_header), 0x3F80);

  // An arena without room: no record, nothing written at guest 0.
  SetArena(kArenaBase, 32);
  InitLightingBlock(kBlock);
  AttachModelTexture(kBlock, kTexture, 0x2000, 0x3000);
  EXPECT_EQ(ReadU32(kBlock + 64), 0u);
  EXPECT_EQ(ReadU16(kTexture + 16), 0x1234);
  EXPECT_EQ(ReadWords(0, 12), Words(12, 0));
  EXPECT_EQ(test::CountLogLinesEver("AttachModelTexture: the work arena has no room"), 1);
}

TEST_F(LightingBlockTest, LightingPacketsUploadTheNineQuadwordsToBothBuffers) {
  InitLightingBlock(kBlock);
  for (std::uint32_t i = 0; i < 36; ++i) WriteU32(kBlock + 80 + 4 * i, 0x1000 + i);
  test::WriteTextureData(kTexture, {});
  AttachModelTexture(kBlock, kTexture, 0xE00, 0x3F04);
  const std::uint32_t texture = ReadU32(kBlock + 64);
  // Flags 0 with a texture, and flags 1 without one: 22 quadwords either way.
  for (const auto& [flags, with_texture] : {std::pair{0u, true}, std::pair{1u, false}, std::pair{2u, true}}) {
    SCOPED_TRACE(testing::Message() << flags << " " << with_texture);
    SetPacketPointer(kPackets);
    OtCreate(kTable, 3);
    WriteU32(kBlock + 64, with_texture ? texture : 0);
    const std::uint32_t start = ReadU32(0x29F380 + 56);
    BuildLightingPackets(kBlock, kCamera, kTable, 1, flags);
    EXPECT_EQ(ReadU32(0x29F380 + 56), start + 22 * 16 + 16);
    const test::DmaWalk walk = Walk();
    const auto unpacks = Codes(walk, 0x6C);
    ASSERT_EQ(unpacks.size(), 2u);
    for (const test::VifCode* code : unpacks) {
      EXPECT_EQ(code->word, 0x6C09800Cu);
      EXPECT_EQ(code->payload, ReadWords(kBlock + 80, 36));
    }
    const auto mscals = Codes(walk, 0x14);
    ASSERT_EQ(mscals.size(), 2u);
    EXPECT_EQ(mscals[0]->word, 0x14000000u);
    EXPECT_TRUE(walk.gif.empty());
  }
}

TEST_F(LightingBlockTest, TexturePartUploadsTheTextureAndSetsUpTheAdditivePass) {
  InitLightingBlock(kBlock);
  test::WriteTextureData(kTexture, {});
  AttachModelTexture(kBlock, kTexture, 0xE00, 0x3F04);
  // Context-2 pairs of the MainContext and the camera's SCISSOR_2 pair.
  const std::pair<std::uint32_t, std::uint64_t> pairs[] = {
      {0x29F4D0, 0x4D}, {0x29F4F0, 0x19}, {kCamera + 432, 0x41}, {0x29F4E0, 0x4F}};
  for (std::uint32_t i = 0; i < 4; ++i) {
    WriteU64(pairs[i].first, 0xABC000 + i);
    WriteU64(pairs[i].first + 8, pairs[i].second);
  }
  BuildLightingPackets(kBlock, kCamera, kTable, 2, 1);
  const test::DmaWalk walk = Walk();
  // The texture's own VU1 upload (TEX2 to address 26) follows the block's two.
  const auto unpacks = Codes(walk, 0x6C);
  ASSERT_EQ(unpacks.size(), 4u);
  EXPECT_EQ(unpacks[2]->UnpackAddress(), 26u);
  EXPECT_EQ(unpacks[3]->UnpackAddress(), 26u);
  using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
  const Writes writes = test::GifRegisterWrites(walk.GifRecords());
  // The image transfer goes to the texture's GS address; TEX0 of context 2.
  bool bitblt = false, tex0 = false;
  for (const auto& w : writes) {
    if (w.first == 0x50 && ((w.second >> 32) & 0x3FFF) == 0xE00) bitblt = true;
    if (w.first == 0x07) tex0 = true;
  }
  EXPECT_TRUE(bitblt);
  EXPECT_TRUE(tex0);
  ASSERT_GE(writes.size(), 8u);
  const Writes tail(writes.end() - 8, writes.end());
  EXPECT_EQ(tail, (Writes{{0x4D, 0xABC000}, {0x19, 0xABC001}, {0x41, 0xABC002}, {0x4F, 0xABC003},
                          {0x15, 0x60}, {0x43, 0x58}, {0x09, 0}, {0x48, 0x50000}}));
  // The set-up is the packet's last direct code: cnt 9, DIRECT 9, GIF tag NLOOP 8 with EOP.
  std::vector<const test::VifCode*> directs = Codes(walk, 0x50);
  ASSERT_FALSE(directs.empty());
  EXPECT_EQ(directs.back()->word, 0x50000009u);
  EXPECT_EQ(directs.back()->gif_bytes, 144u);
  const std::vector<test::GifRecord> records = test::DecodeGifList(
      std::vector<std::uint8_t>(walk.gif.begin() + static_cast<std::ptrdiff_t>(directs.back()->gif_offset), walk.gif.end()));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].nloop, 8u);
  EXPECT_TRUE(records[0].eop);
}

TEST_F(LightingBlockTest, ViewMatrixPacketsUploadTheVectorAndBothCameraMatricesTwice) {
  for (std::uint32_t i = 0; i < 32; ++i) WriteU32(kCamera + 224 + 4 * i, 0x2000 + i);
  WriteWords(kVector, {0x11, 0x22, 0x33, 0x44});
  const std::uint32_t start = ReadU32(0x29F380 + 56);
  BuildViewMatrixPackets(0xDEAD0000, kCamera, kTable, 0, kVector);
  EXPECT_EQ(ReadU32(0x29F380 + 56), start + 24 * 16 + 16);
  const test::DmaWalk walk = Walk();
  const auto unpacks = Codes(walk, 0x6C);
  ASSERT_EQ(unpacks.size(), 4u);
  for (std::uint32_t copy = 0; copy < 2; ++copy) {
    SCOPED_TRACE(copy);
    EXPECT_EQ(unpacks[2 * copy]->word, 0x6C01801Eu);
    EXPECT_EQ(unpacks[2 * copy]->payload, (Words{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(unpacks[2 * copy + 1]->word, 0x6C088000u);
    EXPECT_EQ(unpacks[2 * copy + 1]->payload, ReadWords(kCamera + 224, 32));
  }
  // Each copy ends with MSCAL 0, the last of three NOPs in the ninth quadword.
  const auto mscals = Codes(walk, 0x14);
  ASSERT_EQ(mscals.size(), 2u);
  for (const test::VifCode* m : mscals) {
    EXPECT_EQ(m->word, 0x14000000u);
    EXPECT_EQ(ReadWords(m->address - 12, 3), Words(3, 0));
  }
  // The tags: cnt 1 and cnt 9 per copy, written whole (address word and the
  // first VIF code 0).
  std::vector<std::uint32_t> counts;
  for (const test::WalkedTag& tag : walk.tags)
    if (tag.id == 1) {
      counts.push_back(tag.qwc);
      EXPECT_EQ(ReadWords(tag.address, 3), (Words{0x10000000u | tag.qwc, 0, 0})) << std::hex << tag.address;
    }
  EXPECT_EQ(counts, (Words{1, 9, 1, 9}));
}

}  // namespace
}  // namespace lighting_block_test
}  // namespace tavo::game
