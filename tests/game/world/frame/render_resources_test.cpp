#include "world/render/render_resources.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "call_recorder.h"
#include "guest_libc.h"
#include "guest_random_counter.h"
#include "log_lines.h"
#include "texture_data_builder.h"
#include "terrain_loading_fixture.h"
#include "translated_registry.h"

namespace tavo::game {
namespace render_resources_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Allocation {
  std::uint32_t address, size, alignment;
};
std::vector<Allocation>& Allocations() {
  static std::vector<Allocation> list;
  return list;
}

class RenderResources : public test::TerrainLoadingFixture {
 protected:
  static constexpr std::uint32_t kLighting = 0x4CC000u;
  static constexpr std::uint32_t kModelSet = 0x4CD000u;
  static constexpr std::uint32_t kProjectileSet = 0x4CE000u;
  static constexpr std::uint32_t kDrawState = 0x4D0000u;
  static constexpr std::uint32_t kLightingTexture = 0x680000u;
  static constexpr std::uint32_t kReentrancy = 0x4CF000u;
  static constexpr std::uint32_t kGuard = 0x410690u;
  static constexpr std::uint32_t kRandomTable = 0x2A2D00u;

  void SetUp() override {
    TerrainLoadingFixture::SetUp();
    WriteU32(0x410688, kLighting);
    WriteU32(0x4106A4, kModelSet);
    WriteU32(0x4106A8, kProjectileSet);
    WriteU32(0x41069C, kDrawState);
    WriteBytes(kLightingTexture, test::BuildTextureData({}));
    WriteU32(kWorkArea + 5856, kLightingTexture);
    WriteArea0(test::DefaultAreaParts());
    WriteU32(0x401D74, kReentrancy);  // rand()'s state at +88
    sce::SeedGuestRandom(0x2468ACE1u);
    Allocations().clear();
    guest::SetAllocationObserver([](std::uint32_t a, std::uint32_t s, std::uint32_t al, std::uint64_t) {
      Allocations().push_back({a, s, al});
    });
  }
  void TearDown() override {
    guest::SetAllocationObserver(nullptr);
    TerrainLoadingFixture::TearDown();
  }

  // The table the first flight of a run fills, from the generator's state
  // before it: rand() as the C library computes it, scaled in double
  // precision and stored as float.
  static std::vector<std::uint32_t> ExpectedRandomTable(std::uint32_t state) {
    std::vector<std::uint32_t> table;
    for (int i = 0; i < 256; ++i) {
      state = state * 1103515245u + 12345u;
      const double r = state & 0x7FFFFFFFu;
      table.push_back(std::bit_cast<std::uint32_t>(static_cast<float>(2.0 * r / 2147483647.0 - 1.0)));
    }
    table.push_back(table[0]);
    return table;
  }
  static std::vector<std::uint32_t> RandomTable() {
    std::vector<std::uint32_t> table;
    for (std::uint32_t i = 0; i < 257; ++i) table.push_back(ReadU32(kRandomTable + 4 * i));
    return table;
  }
};

TEST_F(RenderResources, TerrainMapBuffersAndDefaults) {
  for (std::uint32_t i = 0; i < 1300; i += 4) WriteU32(kTerrainMap + i, 0xCCCCCCCCu);
  WriteU32(0x40E4F0, 0x00000001u);  // the far distance: a denormal, copied as it is
  WriteF32(0x40E4F4, -3.5f);
  test::CallRecorder calls;
  CreateTerrainMapBuffers(kTerrainMap);

  // The area records, their two blocks, then the buffers in request order.
  const std::uint32_t areas = ReadU32(kTerrainMap + 0);
  EXPECT_EQ(areas, 0x1000000u);
  EXPECT_EQ(ReadU32(areas + 88), 0x10000D0u);
  EXPECT_EQ(ReadU32(areas + 188), 0x1000110u);
  struct Buffer {
    std::uint32_t field, address;
  };
  const Buffer buffers[] = {
      {256, 0x1000150u}, {260, 0x1001150u}, {272, 0x1001190u}, {276, 0x1003190u}, {264, 0x1007190u},
      {268, 0x1008190u}, {116, 0x1009190u}, {120, 0x100B190u}, {128, 0x100D190u}, {132, 0x100D210u},
      {292, 0x100D290u}, {296, 0x100F290u}, {300, 0x1011290u}, {280, 0x1011A90u},
  };
  for (const Buffer& b : buffers) EXPECT_EQ(ReadU32(kTerrainMap + b.field), b.address) << b.field;
  // The lighting block's texture record comes next.
  EXPECT_EQ(ReadU32(kLighting + 64), 0x1011E90u);
  EXPECT_EQ(ReadU32(0x41178C), 0x11EB8u);

  struct Field {
    std::uint32_t offset, width, value;
  };
  const Field defaults[] = {
      {136, 4, 0},           {140, 4, 0},           {144, 4, 0},           {148, 4, 0},
      {172, 4, 0},           {176, 4, 0},           {244, 4, 0},           {184, 4, 0},
      {1184, 4, 1},          {168, 4, 0x45800000u}, {164, 4, 0x00000001u}, {1188, 4, 0xC0600000u},
      {240, 2, 3888},        {160, 4, 0x80F0C080u}, {1200, 4, 0x80202020u}, {156, 4, 0x80000000u},
      {180, 1, 64},          {181, 1, 127},         {182, 1, 32},          {236, 2, 3888},
      // Neighbours of the narrow fields keep what was there.
      {183, 1, 0xCC},        {238, 2, 0xCCCC},      {242, 2, 0xCCCC},      {152, 4, 0xCCCCCCCCu},
  };
  for (const Field& f : defaults) {
    const std::uint32_t got = f.width == 4   ? ReadU32(kTerrainMap + f.offset)
                              : f.width == 2 ? ReadU16(kTerrainMap + f.offset)
                                             : ReadU8(kTerrainMap + f.offset);
    EXPECT_EQ(got, f.value) << f.offset;
  }

  // The packet templates of the terrain passes, then the lighting block with
  // its texture at the GS blocks 7680 and 16136.
  EXPECT_EQ(ReadU32(kTerrainMap + 688), 0x10000006u);  // level 0's upload template: DMA cnt 6
  EXPECT_EQ(ReadU32(kTerrainMap + 320), 0x10000005u);  // the coarse cell template: DMA cnt 5
  EXPECT_EQ(ReadU32(ReadU32(kLighting + 64)), kLightingTexture);
  EXPECT_EQ(ReadU16(kLightingTexture + 16), 7680u);
  EXPECT_EQ(ReadU16(kLightingTexture + 288), 16136u);
  EXPECT_EQ(ReadU32(kLighting + 224) >> 28, 1u);  // the block's upload tag: a DMA cnt
}

TEST_F(RenderResources, SeaSurfaceRecordAndTheRandomTableOncePerRun) {
  for (std::uint32_t i = 0; i < 160; i += 4) WriteU32(kSeaSurface + i, 0xCCCCCCCCu);
  const std::vector<std::uint32_t> expected = ExpectedRandomTable(0x2468ACE1u);
  test::GuestRandomCounter counter;
  CreateSeaSurface(kSeaSurface);
  EXPECT_EQ(counter.Draws(), 256u);
  EXPECT_EQ(ReadU32(kGuard), 1u);
  EXPECT_EQ(RandomTable(), expected);

  // Blocks in request order.
  struct Word {
    std::uint32_t offset, value;
  };
  const Word words[] = {
      {0, 0x1000000u},   {4, 0x10040C0u},   {8, 0x1008180u},   {32, 0x10085A0u}, {36, 0x10485A0u},
      {40, 0x10885A0u},  {44, 0x10C85A0u},  {12, 2},           {48, 0},
      {56, 0x10000003u}, {60, 0},           {64, 0},           {68, 0x50000003u},
      {72, 2},           {76, 0x10000000u}, {80, 14},          {84, 0xCCCCCCCCu},  // the GIF tag's top word is not written
      {88, 0x58},        {92, 0},           {96, 0x42},        {100, 0},
      {104, 0x58},       {108, 0},          {112, 0x42},       {116, 0},
      {120, 0x98007C00u}, {124, 5},         {128, 6},          {132, 0},
      {136, 0x98007D00u}, {140, 5},         {144, 6},          {148, 0},
  };
  for (const Word& w : words) EXPECT_EQ(ReadU32(kSeaSurface + w.offset), w.value) << w.offset;
  EXPECT_EQ(ReadBytes(kSeaSurface + 16, 8), (Bytes{10, 10, 10, 10, 10, 3, 3, 2}));

  // A second flight: new blocks, the buffer index back at 0, and neither the
  // generator nor the table touched.
  WriteU32(kSeaSurface + 48, 3);
  for (std::uint32_t i = 0; i < 257; ++i) WriteU32(kRandomTable + 4 * i, 0x7700 + i);
  counter.Restart();
  CreateSeaSurface(kSeaSurface);
  EXPECT_EQ(counter.Draws(), 0u);
  EXPECT_EQ(ReadU32(kSeaSurface + 48), 0u);
  EXPECT_EQ(ReadU32(kSeaSurface + 0), 0x11085A0u);
  EXPECT_EQ(ReadU32(kRandomTable), 0x7700u);
  EXPECT_EQ(ReadU32(kRandomTable + 1024), 0x7700u + 256);
  EXPECT_EQ(ReadU32(kGuard), 1u);
}

TEST_F(RenderResources, CreateRenderResourcesRunsItsStepsInOrder) {
  test::CallRecorder calls;
  const std::vector<std::uint32_t> expected_random = ExpectedRandomTable(0x2468ACE1u);
  test::GuestRandomCounter counter;
  CreateRenderResources();

  // The terrain map's blocks come first, from the arena's base.
  const std::vector<std::uint32_t> map_sizes = {200,  64,   64,   4096, 64,   8192, 16384, 4096, 4096,
                                                8192, 8192, 128,  128,  8192, 8192, 2048,  1024};
  ASSERT_GT(Allocations().size(), map_sizes.size() + 9);
  for (std::size_t i = 0; i < map_sizes.size(); ++i) {
    EXPECT_EQ(Allocations()[i].size, map_sizes[i]) << i;
    EXPECT_EQ(Allocations()[i].alignment, 16u) << i;
  }
  EXPECT_EQ(ReadU32(kTerrainMap + 0), 0x1000000u);
  EXPECT_EQ(ReadU32(kTerrainMap + 280), 0x1011A90u);
  // Then the lighting block's texture record and the terrain map's loading
  // (area 0's texture record follows two empty model arrays and an empty list
  // table).
  EXPECT_EQ(ReadU32(kLighting + 64), 0x1011E90u);
  const std::uint32_t areas = ReadU32(kTerrainMap + 0);
  EXPECT_EQ(ReadU32(areas + 64), 0x1011EC0u);
  EXPECT_EQ(ReadU32(areas + 96), 1u);
  EXPECT_EQ(ReadU32(areas + 0), ReadU32(kWorkArea + 5820));
  EXPECT_EQ(ReadU32(kTerrainMap + 8), ReadU32(kWorkArea + 5820));
  EXPECT_EQ(ReadF32(kTerrainMap + 80), 8192.0f);
  // The model set after the terrain, the sea surface after the model set,
  // the area light list last.
  const std::uint32_t model_blocks = ReadU32(kModelSet + 0);
  EXPECT_GT(model_blocks, 0x1011EC0u);
  EXPECT_EQ(ReadU32(kModelSet + 60), 3u);
  const std::size_t n = Allocations().size();
  const std::uint32_t sea_sizes[8] = {16576, 16576, 1056, 0x40000, 0x40000, 0x40000, 0x40000, 288};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(Allocations()[n - 8 + i].size, sea_sizes[i]) << i;
  const std::uint32_t sea = ReadU32(kSeaSurface + 0);
  EXPECT_EQ(sea, Allocations()[n - 8].address);
  EXPECT_GT(sea, ReadU32(kModelSet + 24));
  EXPECT_EQ(ReadU32(kSeaSurface + 4), sea + 0x40C0);
  EXPECT_EQ(ReadU32(kSeaSurface + 8), sea + 0x8180);
  EXPECT_EQ(ReadU32(kSeaSurface + 32), sea + 0x85A0);
  EXPECT_EQ(ReadU32(kSeaSurface + 44), sea + 0xC85A0);
  EXPECT_EQ(ReadU32(0x410698), sea + 0x1085A0);
  EXPECT_EQ(ReadU32(kSeaSurface + 68), 0x50000003u);
  // The 256 draws of the sea's random table, none anywhere else.
  EXPECT_EQ(counter.Draws(), 256u);
  EXPECT_EQ(RandomTable(), expected_random);
  EXPECT_EQ(ReadU32(kTerrainMap + 688 + 3 * 112 + 96), 0x8004u);  // level 3's image tag: 4 quadwords, EOP
}

TEST_F(RenderResources, AnExhaustedArenaIsNeverWrittenThrough) {
  SetArena(kArena, 0);
  for (std::uint32_t f : {0u, 256u, 280u, 300u}) WriteU32(kTerrainMap + f, 0xDDDDDDDDu);
  for (std::uint32_t f : {0u, 4u, 8u, 32u, 44u}) WriteU32(kSeaSurface + f, 0xDDDDDDDDu);
  WriteU32(0x410698, 0xDDDDDDDDu);
  // Low memory holds a pattern (bit 0 of each byte clear: the area flags the
  // draw state would read there say "no object tables"); nothing may change it.
  Memory().Fill(0, 0xFE, 1024);
  CreateRenderResources();
  for (std::uint32_t f : {0u, 256u, 280u, 300u}) EXPECT_EQ(ReadU32(kTerrainMap + f), 0u) << f;
  for (std::uint32_t f : {0u, 4u, 8u, 32u, 44u}) EXPECT_EQ(ReadU32(kSeaSurface + f), 0u) << f;
  EXPECT_EQ(ReadU32(0x410698), 0u);
  // The records at fixed addresses are still filled.
  EXPECT_EQ(ReadU32(kTerrainMap + 1184), 1u);
  EXPECT_EQ(ReadU32(kSeaSurface + 68), 0x50000003u);
  EXPECT_EQ(ReadBytes(0, 1024), Bytes(1024, 0xFE));
  // A step asks for nothing after its first refusal.
  for (const std::uint32_t size : {64u, 4096u, 1024u, 1056u, 0x40000u})
    for (const Allocation& a : Allocations()) EXPECT_NE(a.size, size);
  // One report per step.
  for (const char* what : {"the terrain map's buffers (200 bytes)", "the sea surface's buffers (16576 bytes)",
                           "the area light list (288 bytes)"})
    EXPECT_EQ(test::CountLogLinesEver(std::string("Render resources: the work arena has no room for ") + what), 1)
        << what;
  EXPECT_EQ(test::CountLogLinesEver("no terrain area record was loaded"), 1);
}

}  // namespace
}  // namespace render_resources_test
}  // namespace tavo::game
