#include "world/terrain/terrain_objects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "log_lines.h"
#include "objects_fixture.h"
#include "texture_data_builder.h"
#include "world/sky/sky_colours.h"

namespace tavo::game {
namespace terrain_objects_test {
namespace {

constexpr std::uint32_t kMap = 0x4C1000, kDraw = 0x4D0000, kCamera = 0x0E1000, kArea = 0x0E2000;
constexpr std::uint32_t kSkyRecord = 0x0E7000;
constexpr std::uint32_t kMeshes = 0x0F3000;
constexpr std::uint32_t kData0 = 0x100000, kData1 = 0x110000;
constexpr std::uint32_t kGrid = 0x0F8000, kBlocks = 0x0F7F00;
constexpr std::uint32_t kCellsX = 0x0F6000, kCellsZ = 0x0F6400, kClasses = 0x0F6800;
constexpr std::uint32_t kLists = 0x0F5000, kTextures = 0x0A0000;
constexpr std::uint64_t kFrame = 0x0000010000000009ull, kZbuf = 0x000000010000008Cull, kTest = 0x3000Bull;
constexpr std::uint64_t kScissor = 0x01BF0000027F0000ull;

struct Cell {
  std::uint8_t in_block, object;
  std::int16_t x, z;
  std::uint8_t detail;
};

class TerrainObjects : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    WriteU32(0x410694, kMap);
    WriteU32(0x41069C, kDraw);
    WriteU32(0x4104D4, kSkyRecord);
    OtCreate(kArea, 32);
    // The camera: identity screen and clip matrices, so that a joint's first
    // matrix is its world matrix.
    WriteMatrix(kCamera + 224, ToFloats(Identity()));
    WriteMatrix(kCamera + 288, ToFloats(Identity()));
    WriteF32(kCamera + 360, 1000.0f);
    WriteAd(kCamera + 416, kScissor, 0x40);
    WriteF32(kCamera + 20, 0.75f);
    WriteF32(kCamera + 4, -150.0f);  // between the sky's two haze heights
    WriteAd(kContext + 208, kFrame, 0x4C);
    WriteAd(kContext + 224, kZbuf, 0x4E);
    WriteAd(kContext + 272, kTest, 0x47);
    // Sky haze: dark ahead, bright behind, so the fog colour depends on the
    // facing the map's yaw gives.
    WriteU32(kSkyRecord + 72, 0x10203040u);
    WriteU32(kSkyRecord + 76, 0x70605040u);
    WriteF32(kSkyRecord + 16, 100.0f);
    WriteF32(kSkyRecord + 20, 200.0f);
    WriteF32(kMap + 140, 2.5f);
    WriteU16(kMap + 242, 0xFFFD);  // K = -3

    vertices0 = MakeModel(kData0, 0x0F2000, kMeshes);
    vertices1 = MakeModel(kData1, 0x0F2040, kMeshes + 76);
    WriteU32(kData0 + 28, 5);  // the meshes' texture-list slots
    WriteU32(kData1 + 28, 7);
    WriteU32(kDraw + 0x7000, 2);
    WriteU32(kDraw + 0x7004, kMeshes);
    WriteU32(kDraw + 0x7014, kGrid);
    WriteU32(kDraw + 0x7018, kBlocks);
    WriteU8(kBlocks + 3, 1);  // block-table entry 3 is grid block 1
    Memory().Fill(kGrid, 0xFF, 512);
    WriteU32(kMap + 116, kCellsX);
    WriteU32(kMap + 120, kCellsZ);
    WriteU32(kMap + 256, kClasses);
  }

  void SetCells(const std::vector<Cell>& cells) {
    WriteU32(kMap + 112, static_cast<std::uint32_t>(cells.size()));
    for (std::uint32_t i = 0; i < cells.size(); ++i) {
      const Cell& c = cells[i];
      WriteU8(0x70002000 + i, 3);
      WriteU8(0x70001000 + i, c.in_block);
      WriteU8(kGrid + 256 + c.in_block, c.object);
      WriteU16(kCellsX + 2 * i, static_cast<std::uint16_t>(c.x));
      WriteU16(kCellsZ + 2 * i, static_cast<std::uint16_t>(c.z));
      WriteU8(kClasses + i, c.detail);
    }
  }

  // `lists` texture lists of four textures with a CLUT each.
  static void SetTextureLists(std::uint32_t lists) {
    WriteU32(kDraw + 0x700C, lists);
    WriteU32(kDraw + 0x7010, kLists);
    for (std::uint32_t i = 0; i < lists; ++i) {
      WriteU32(kLists + 4 * i, kLists + 0x400 + 16 * i);
      for (std::uint32_t j = 0; j < 4; ++j) {
        const std::uint32_t data = kTextures + 0x800 * (4 * (i % 4) + j);
        test::WriteTextureData(data, {});
        WriteU32(kLists + 0x400 + 16 * i + 4 * j, data);
      }
    }
  }

  std::uint32_t vertices0 = 0, vertices1 = 0;
};

TEST_F(TerrainObjects, EachObjectOfAVisibleCellIsDrawnAtItsCellInItsMeshSlot) {
  SetCells({{10, 0, 130, 120, 0}, {11, 255, 1, 1, 3}, {12, 0, 100, 140, 2}, {13, 1, 128, 128, 1}, {14, 1, 0, 255, 3}});
  // The lists hold one more cell with an object than the count says.
  WriteU8(0x70002000 + 5, 3);
  WriteU8(0x70001000 + 5, 10);
  DrawTerrainObjects(kCamera, kArea);

  const std::set<std::uint32_t> packets{vertices0, vertices1};
  const std::vector<JointDraw> five = Joints(Slot(kArea, 5), packets);
  ASSERT_EQ(five.size(), 2u);
  // Same mesh, same slot, each at its own cell; detail class 0 draws with
  // flags 8 (no control byte), classes 1-3 with 12.
  EXPECT_EQ(Translation(five[0].screen), (std::array<float, 3>{4096.0f, 0.0f, -16384.0f}));
  EXPECT_EQ(Translation(five[1].screen), (std::array<float, 3>{-57344.0f, 0.0f, 24576.0f}));
  EXPECT_EQ(five[0].control & 0xFFFF, 0u);
  EXPECT_EQ(five[1].control & 0xFFFF, 0x100u);
  EXPECT_EQ(five[0].vertices, vertices0);
  EXPECT_EQ(five[1].vertices, vertices0);

  const std::vector<JointDraw> seven = Joints(Slot(kArea, 7), packets);
  ASSERT_EQ(seven.size(), 2u);
  EXPECT_EQ(Translation(seven[0].screen), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(Translation(seven[1].screen), (std::array<float, 3>{-262144.0f, 0.0f, 260096.0f}));
  EXPECT_EQ(seven[0].control & 0xFFFF, 0x100u);
  EXPECT_EQ(seven[1].control & 0xFFFF, 0x100u);
  EXPECT_EQ(seven[0].vertices, vertices1);
  // Objects stand unturned: each world matrix is the identity moved to
  // its cell.
  for (const std::vector<JointDraw>* slot : {&five, &seven}) {
    for (const JointDraw& j : *slot) {
      std::array<float, 16> unturned = ToFloats(Identity());
      for (int k = 12; k < 15; ++k) unturned[k] = j.screen[k];
      EXPECT_EQ(j.screen, unturned);
    }
  }
  // The empty cell drew nothing anywhere.
  std::size_t all = 0;
  for (std::uint32_t slot = 0; slot < 32; ++slot) all += Joints(Slot(kArea, slot), packets).size();
  EXPECT_EQ(all, 4u);
}

TEST_F(TerrainObjects, StateTexturesAndClosingFrameTheObjects) {
  SetCells({{10, 0, 130, 120, 0}});
  SetTextureLists(2);
  DrawAreaObjects(kDraw, kCamera, kArea);

  const SlotContent zero = Slot(kArea, 0);
  const std::uint64_t fog = SkyColourAt(kCamera + 16, 2.5f, -150.0f);
  ASSERT_NE(fog, SkyColourAt(kCamera + 16, 0.0f, -150.0f));  // the map's yaw matters
  ASSERT_NE(fog, SkyColourAt(kCamera + 16, 2.5f, -120.0f));  // and the camera's height
  ASSERT_GE(zero.writes.size(), 6u);
  const RegisterWrites head(zero.writes.begin(), zero.writes.begin() + 6);
  EXPECT_EQ(head, (RegisterWrites{{0x40, kScissor},
                                  {0x47, 0x7040D},
                                  {0x14, 0xFFFFFFFD0000036Cull},
                                  {0x3B, 0},
                                  {0x4C, 0xFF00000000000009ull},
                                  {0x3D, fog}}));
  EXPECT_EQ(std::vector<std::uint32_t>(zero.gif_loops.begin(), zero.gif_loops.begin() + 3),
            (std::vector<std::uint32_t>{1, 4, 1}));
  // Scissor packet cnt 2, set-up cnt 5 and its inner cnt 2, each with FLUSH
  // or NOP before its DIRECT.
  ASSERT_GE(zero.tags.size(), 4u);
  EXPECT_EQ(zero.tags[1].qwc, 2u);
  EXPECT_EQ(zero.tags[1].vif[0], 0x11000000u);
  EXPECT_EQ(zero.tags[1].vif[1], 0x50000002u);
  EXPECT_EQ(zero.tags[3].qwc, 5u);
  EXPECT_EQ(zero.tags[3].vif[0], 0x11000000u);
  EXPECT_EQ(zero.tags[3].vif[1], 0x50000005u);

  // Texture list i in slot i: its four levels to 9472, 10496, 10752, 10816,
  // each CLUT to 16144, then the first level's state.
  for (std::uint32_t list = 0; list < 2; ++list) {
    SCOPED_TRACE(list);
    std::vector<std::uint64_t> bases;
    for (std::uint64_t v : Values(Slot(kArea, list), 0x50)) bases.push_back(v >> 32 & 0x3FFF);
    EXPECT_EQ(bases, (std::vector<std::uint64_t>{9472, 16144, 10496, 16144, 10752, 16144, 10816, 16144}));
    const std::vector<std::uint64_t> tex0 = Values(Slot(kArea, list), 0x06);
    ASSERT_FALSE(tex0.empty());
    EXPECT_EQ(tex0.back() & 0x3FFF, 9472u);
    EXPECT_EQ(tex0.back() >> 37 & 0x3FFF, 16144u);
    // Straight to the GS: no TEX2 through the VU1 program.
    for (const test::VifCode& code : Slot(kArea, list).codes) EXPECT_FALSE(code.IsUnpack()) << std::hex << code.word;
  }
  EXPECT_TRUE(Values(Slot(kArea, 2), 0x50).empty());

  // Slot 31: TEST_1 and FRAME_1 back as the main context has them, then a
  // closing FLUSH.
  const SlotContent last = Slot(kArea, 31);
  EXPECT_EQ(last.writes, (RegisterWrites{{0x47, kTest}, {0x4C, kFrame}}));
  EXPECT_EQ(last.gif_loops, (std::vector<std::uint32_t>{2}));
  ASSERT_GE(last.tags.size(), 3u);
  EXPECT_EQ(last.tags[1].qwc, 3u);
  EXPECT_EQ(last.tags[1].vif[0], 0x11000000u);
  EXPECT_EQ(last.tags[2].qwc, 0u);
  EXPECT_EQ(last.tags[2].id, 1u);
  EXPECT_EQ(last.tags[2].vif[1], 0x11000000u);
}

TEST_F(TerrainObjects, ATextureListWithoutClutsUploadsTheImagesAlone) {
  // Four 32-bit textures without a CLUT: each image alone, and nothing is
  // written through the missing CLUT header.
  SetTextureLists(1);
  test::SyntheticTexture plain;
  plain.psm = 0x00;
  plain.clut = false;
  for (std::uint32_t j = 0; j < 4; ++j) test::WriteTextureData(kTextures + 0x800 * j, plain);
  WriteU32(0, 0xA5A5A5A5u);
  DrawAreaObjects(kDraw, kCamera, kArea);
  std::vector<std::uint64_t> bases;
  for (std::uint64_t v : Values(Slot(kArea, 0), 0x50)) bases.push_back(v >> 32 & 0x3FFF);
  EXPECT_EQ(bases, (std::vector<std::uint64_t>{9472, 10496, 10752, 10816}));
  EXPECT_EQ(ReadU32(0), 0xA5A5A5A5u);
}

TEST_F(TerrainObjects, TextureListPacketsKeepTheirLastQuadwordWhereverTheBufferStands) {
  // The same lists drawn with the packet buffer one quadword further on:
  // a packet ending in the first half of 32 bytes then ends in the second,
  // and what each list's slot sends must not change.
  SetCells({{10, 0, 130, 120, 0}});
  SetTextureLists(3);
  std::vector<std::vector<std::uint32_t>> sent;
  for (const std::uint32_t start : {kPackets, kPackets + 16}) {
    SetPacketPointer(start);
    OtCreate(kArea, 32);
    DrawAreaObjects(kDraw, kCamera, kArea);
    std::vector<std::uint32_t> words;
    for (std::uint32_t list = 0; list < 3; ++list) {
      const SlotContent slot = Slot(kArea, list);
      EXPECT_EQ(Values(slot, 0x06).size(), 5u) << list;  // four uploads and the state
      for (const test::VifCode& c : slot.codes) {
        words.push_back(c.word);
        words.insert(words.end(), c.payload.begin(), c.payload.end());
      }
    }
    sent.push_back(words);
  }
  EXPECT_EQ(sent[0], sent[1]);
}

TEST_F(TerrainObjects, AnAreaWithoutTextureListsStillSetsUpDrawsAndCloses) {
  SetCells({{10, 0, 129, 127, 1}});
  SetTextureLists(0);
  DrawAreaObjects(kDraw, kCamera, kArea);
  EXPECT_EQ(Slot(kArea, 0).writes.size(), 6u);
  for (std::uint32_t slot = 1; slot < 31; ++slot) EXPECT_TRUE(Slot(kArea, slot).writes.empty()) << slot;
  EXPECT_EQ(Joints(Slot(kArea, 5), {vertices0}).size(), 1u);
  EXPECT_EQ(Slot(kArea, 31).writes.size(), 2u);
}

TEST_F(TerrainObjects, CountsIndicesAndSlotsFromTheDataAreBounded) {
  // More texture lists than slots: one per slot. An object byte past the
  // mesh count and a mesh naming a slot outside the table draw nothing.
  SetTextureLists(40);
  WriteU32(kData1 + 28, 40);
  SetCells({{10, 7, 130, 120, 0}, {12, 1, 130, 120, 0}, {13, 0, 128, 128, 0}});
  DrawAreaObjects(kDraw, kCamera, kArea);
  EXPECT_EQ(Values(Slot(kArea, 31), 0x06).size(), 5u);  // list 31: four uploads and the state
  EXPECT_EQ(Joints(Slot(kArea, 5), {vertices0, vertices1}).size(), 1u);
  EXPECT_EQ(test::CountLogLines("texture lists for a 32-slot table"), 1);
  EXPECT_EQ(test::CountLogLines("names object mesh 7 of 2"), 1);
  EXPECT_EQ(test::CountLogLines("slot 40 named by the terrain data"), 1);

  // A visible-cell count past the scratchpad lists stops at their end; one
  // that fills them exactly is no fault.
  SetPacketPointer(kPackets);
  OtCreate(kArea, 32);
  SetTextureLists(0);
  WriteU32(kMap + 112, 0x1000);
  DrawAreaObjects(kDraw, kCamera, kArea);
  EXPECT_EQ(test::CountLogLines("visible cells, the lists hold"), 0);
  SetPacketPointer(kPackets);
  OtCreate(kArea, 32);
  WriteU32(kMap + 112, 0x7FFFFFFF);
  DrawAreaObjects(kDraw, kCamera, kArea);
  EXPECT_EQ(test::CountLogLines("2147483647 visible cells, the lists hold 4096"), 1);
}

TEST_F(TerrainObjects, AMeshSlotOneBeyondTheTableDrawsNothingAnywhere) {
  // Slot 32 of a 32-slot table is outside it: that object is not drawn.
  WriteU32(kData1 + 28, 32);
  SetCells({{13, 1, 128, 128, 0}, {10, 0, 130, 120, 0}});
  DrawAreaObjects(kDraw, kCamera, kArea);
  std::size_t all = 0;
  for (std::uint32_t slot = 0; slot < 32; ++slot) all += Joints(Slot(kArea, slot), {vertices0, vertices1}).size();
  EXPECT_EQ(all, 1u);
  EXPECT_EQ(test::CountLogLines("slot 32 named by the terrain data is outside the 32-slot table"), 1);
  // The skipped object takes no packet memory: the pass ends where it ends
  // with that cell empty.
  const std::uint32_t used = PacketPointer();
  SetPacketPointer(kPackets);
  OtCreate(kArea, 32);
  SetCells({{13, 255, 128, 128, 0}, {10, 0, 130, 120, 0}});
  DrawAreaObjects(kDraw, kCamera, kArea);
  EXPECT_EQ(used, PacketPointer());
}

TEST_F(TerrainObjects, AnObjectByteEqualToTheMeshCountIsOutsideTheMeshes) {
  SetCells({{10, 2, 130, 120, 0}, {13, 1, 128, 128, 0}});
  DrawAreaObjects(kDraw, kCamera, kArea);
  std::size_t all = 0;
  for (std::uint32_t slot = 0; slot < 32; ++slot) all += Joints(Slot(kArea, slot), {vertices0, vertices1}).size();
  EXPECT_EQ(all, 1u);
  EXPECT_EQ(test::CountLogLines("names object mesh 2 of 2; not drawn"), 1);
}

TEST_F(TerrainObjects, MaskMeshDrawsTheFirstMeshIntoTheAlphaOnly) {
  constexpr std::uint32_t kTable = 0x0E3000;
  OtCreate(kTable, 16);
  DrawAreaMaskMesh(kDraw, kCamera, kTable);
  const SlotContent eight = Slot(kTable, 8);
  EXPECT_EQ(eight.writes, (RegisterWrites{{0x4C, 0x00FFFFFF00000009ull},
                                          {0x4E, 0x000000010000008Cull},
                                          {0x4C, kFrame},
                                          {0x4E, kZbuf}}));
  const std::vector<JointDraw> joints = Joints(eight, {vertices0, vertices1});
  ASSERT_EQ(joints.size(), 1u);
  EXPECT_EQ(joints[0].vertices, vertices0);
  EXPECT_EQ(joints[0].screen, ToFloats(Identity()));  // where the mesh stands, unturned
  EXPECT_EQ(joints[0].control & 0xFFFF, 0x100u);
  for (std::uint32_t slot = 0; slot < 16; ++slot)
    if (slot != 8) EXPECT_TRUE(Slot(kTable, slot).writes.empty()) << slot;
}

TEST_F(TerrainObjects, RegisterPacketHeadAdvancesTheCursorByTwoQuadwords) {
  constexpr std::uint32_t kCursor = 0x0E5000, kAt = 0x0E6000;
  WriteU32(kCursor, kAt);
  WriteRegisterPacketHead(kCursor);
  EXPECT_EQ(ReadWords(kAt, 7), (std::vector<std::uint32_t>{0x10000003, 0, 0x11000000, 0x50000003, 0x8002,
                                                             0x10000000, 14}));
  EXPECT_EQ(ReadU32(kCursor), kAt + 32);
}

}  // namespace
}  // namespace terrain_objects_test
}  // namespace tavo::game
