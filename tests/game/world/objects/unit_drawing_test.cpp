#include "world/terrain/unit_drawing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "framework/maths.h"
#include "objects_fixture.h"
#include "texture_data_builder.h"
#include "world/models/lighting_block.h"

namespace tavo::game {
namespace unit_drawing_test {
namespace {

using Args = std::vector<std::uint32_t>;

constexpr std::uint32_t kHeader = 0x4C5000, kUnits = 0x4C6000, kTable = 0x4C8000, kEntries = 0x4C8100,
                        kVariants = 0x4C8400, kSet = 0x4C9000, kMap = 0x4C1000, kView = 0x500000,
                        kCamera = kView + 176, kMain = 0x0E2000, kDepth = 0x0E3000, kBlock = 0x4CB000,
                        kTexture = 0x0A0000, kExtras = 0x4CC000, kEffects = 0x4CC100;
constexpr std::uint32_t kLevels = 0x0F3000;  // per unit, four level instances 76 bytes apart

std::uint32_t Unit(std::uint32_t i) { return kUnits + 0x100 * i; }
std::uint32_t Entry(std::uint32_t i) { return kEntries + 24 * i; }
std::uint32_t Variant(std::uint32_t i) { return kVariants + 32 * i; }
std::uint32_t Levels(std::uint32_t i) { return kLevels + 0x200 * i; }

class UnitDrawing : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    WriteU32(0x410640, kHeader);
    WriteU32(0x4106A0, kTable);
    WriteU32(0x4106A4, kSet);
    WriteU32(0x410694, kMap);
    WriteU32(0x410688, kBlock);
    InitLightingBlock(kBlock);
    WriteU32(kTable, kEntries);
    WriteF32(kMap + 164, 1.0e6f);
    // The camera at the origin looking along z: a clip volume widened by a
    // radius r moves the eye back by 2r (focal length = view height), so a
    // unit at z has the clip depth w = z + 2r.
    WriteF32(kView + 536, 100.0f);  // the camera's focal length +360 too
    WriteF32(kCamera + 352, 640.0f);
    WriteF32(kCamera + 356, 100.0f);
    WriteF32(kCamera + 364, 1.0f);
    WriteU8(kView + 6, 0);
    WriteU8(kView + 7, 1);
    WriteMatrix(kCamera + 224, ToFloats(Identity()));
    WriteMatrix(kCamera + 288, ToFloats(Identity()));
    // Player blocks of the model set: collision instances and data.
    WriteU32(kSet + 8, kSet + 0x100);
    WriteU32(kSet + 16, kSet + 0x108);
    WriteU32(kSet + 0x100, Levels(0));
    WriteU32(kSet + 0x104, Levels(1));
    WriteU32(kSet + 0x108, 0xAAA0);
    WriteU32(kSet + 0x10C, 0xAAA1);
  }

  // Unit i with a model, on variant 0 of kind `kind`, class `detail`, its
  // level instances of radius `radius`, placed at clip depth w in a clip
  // volume widened by `group_radius` (the radius of its kind group's first
  // unit; its own by default).
  void AddUnit(std::uint32_t i, std::int32_t kind, std::int32_t detail, float radius, float w,
               float group_radius = -1.0f) {
    WriteU32(0x2A1F70 + 4 * i, Unit(i));
    WriteU32(kHeader, std::max(ReadU32(kHeader), i + 1));
    WriteU32(Unit(i) + 76, 0x20000000);
    WriteU8(Unit(i) + 90, 0);
    WriteU32(Entry(i) + 4, 1);
    WriteU32(Entry(i) + 8, Variant(i));
    WriteU32(Variant(i) + 0, Levels(i));
    WriteU32(Variant(i) + 8, 0xB000 + i);
    WriteS32(Variant(i) + 12, kind);
    WriteU32(Variant(i) + 16, 4);
    WriteS32(Variant(i) + 20, detail);
    WriteF32(Levels(i) + 64, radius);
    WriteVector(Unit(i), {0.0f, 0.0f, w - 2.0f * (group_radius < 0.0f ? radius : group_radius), 1.0f});
  }
  static void WriteS32(std::uint32_t a, std::int32_t v) { WriteU32(a, static_cast<std::uint32_t>(v)); }

  test::CallRecorder calls;
};

TEST_F(UnitDrawing, LevelOfDetailFollowsTheProjectedSizeByClass) {
  // Radius 1000 at a projection scale of 100: the size is 100000 / (w - 1000).
  struct Case {
    std::int32_t detail;
    float w;
    std::uint32_t level;
  };
  const Case cases[] = {
      {2, 1500.0f, 0},  {2, 2000.0f, 1},  {2, 2250.0f, 1},  {2, 3000.0f, 2},  {2, 21000.0f, 3},
      {1, 2250.0f, 0},  {1, 3000.0f, 1},  {1, 11000.0f, 2}, {1, 51000.0f, 3},
      {0, 3000.0f, 0},  {0, 11000.0f, 1}, {0, 26000.0f, 2}, {0, 101000.0f, 3},
      {7, 3000.0f, 0},  {7, 11000.0f, 1}, {7, 26000.0f, 2}, {7, 101000.0f, 3},
      // Each threshold of each class: a size equal to it takes the next
      // level, a size half a unit above it the level itself (the sizes in
      // the comments).
      {2, 1995.0249f, 0},                     // 100.5 (100 is above)
      {2, 2562.5f, 2},  {2, 2550.3876f, 1},   // 64, 64.5
      {2, 11000.0f, 3}, {2, 10523.81f, 2},    // 10, 10.5
      {1, 2562.5f, 1},  {1, 2550.3876f, 0},   // 64, 64.5
      {1, 4125.0f, 2},  {1, 4076.923f, 1},    // 32, 32.5
      {1, 26000.0f, 3}, {1, 23222.223f, 2},   // 4, 4.5
      {0, 4125.0f, 1},  {0, 4076.923f, 0},    // 32, 32.5
      {0, 13500.0f, 2}, {0, 12764.706f, 1},   // 8, 8.5
      {0, 51000.0f, 3}, {0, 41000.0f, 2},     // 2, 2.5
      // Closer than the projection scale: size 320, level 0 in every class.
      {2, 1050.0f, 0},  {0, 1099.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << c.detail << " w " << c.w);
    AddUnit(2, 5, c.detail, 1000.0f, c.w);
    SelectUnitModelLevels(kTable, kView);
    EXPECT_EQ(ReadU32(Entry(2) + 0), 3u);
    EXPECT_EQ(ReadU32(Entry(2) + 20), c.level);
    EXPECT_EQ(ReadU32(Entry(2) + 12), Levels(2) + 76 * c.level);
    EXPECT_EQ(ReadU32(Entry(2) + 16), 0xB002u);
  }
}

TEST_F(UnitDrawing, ADepthEqualToTheProjectionScaleIsNotClose) {
  // Radius 5 at clip depth 105: d = 100, the projection scale itself, so
  // the size is 5 / 100 x 100 (level 2 of class 0), not the close 320.
  AddUnit(2, 5, 0, 5.0f, 105.0f);
  SelectUnitModelLevels(kTable, kView);
  EXPECT_EQ(ReadU32(Entry(2) + 20), 2u);
  // Just closer: level 0.
  AddUnit(2, 5, 0, 5.0f, 104.5f);
  SelectUnitModelLevels(kTable, kView);
  EXPECT_EQ(ReadU32(Entry(2) + 20), 0u);
}

TEST_F(UnitDrawing, ConsecutiveUnitsOfAKindShareTheClipMatrixAndRadius) {
  // Players first: each builds its own volume but never sets the group, so
  // unit 2 (of the players' kind) builds its own; with player 1's radius
  // (50) it would lie behind the eye. Unit 3 shares unit 2's volume and
  // radius: with its own radius it would lie behind the eye too.
  AddUnit(0, 5, 0, 40.0f, 100.0f);
  AddUnit(1, 5, 0, 50.0f, 100.0f);
  AddUnit(2, 5, 2, 1000.0f, 1500.0f);
  AddUnit(3, 5, 2, 1.0f, 1500.0f, 1000.0f);
  AddUnit(4, 6, 2, 10.0f, 1010.0f);
  SelectUnitModelLevels(kTable, kView);

  // Draw flags: drawn, and the texture uploaded for the players and the
  // first unit of each kind group.
  const std::uint32_t flags[] = {3, 3, 3, 1, 3};
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(ReadU32(Entry(i)), flags[i]) << i;
  EXPECT_EQ(ReadU32(Entry(2) + 20), 0u);
  EXPECT_EQ(ReadU32(Entry(3) + 20), 0u);
  // Players draw their collision models with the collision data as texture.
  EXPECT_EQ(ReadU32(Entry(0) + 16), 0xAAA0u);
  EXPECT_EQ(ReadU32(Entry(1) + 16), 0xAAA1u);
  EXPECT_EQ(ReadU32(Entry(1) + 12), Levels(1) + 76 * ReadU32(Entry(1) + 20));
  // Unit 4 with its own radius: size 10 / 1000 x 100 = 1.
  EXPECT_EQ(ReadU32(Entry(4) + 20), 3u);
}

TEST_F(UnitDrawing, TheFirstUnitStartsAKindGroupWhateverItsKind) {
  // Before any unit there is no group: the first one builds its own volume
  // and uploads its texture, of the empty variants' kind -1 or any other.
  for (const std::int32_t kind : {-1, -3, 0}) {
    SCOPED_TRACE(kind);
    AddUnit(2, kind, 0, 40.0f, 100.0f);
    SelectUnitModelLevels(kTable, kView);
    EXPECT_EQ(ReadU32(Entry(2)), 3u);
    EXPECT_EQ(ReadU32(Entry(2) + 20), 0u);  // 40 / (100 - 40) x 100: level 0
  }
}

TEST_F(UnitDrawing, TheViewersOwnAircraftIsSelectedOnlyInViewModeOne) {
  const std::uint8_t modes[] = {0x00, 0x01, 0x02, 0x03, 0xC1, 0x42};
  for (const std::uint8_t mode : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
    calls.Clear();
    AddUnit(0, 5, 0, 40.0f, 100.0f);
    AddUnit(1, 5, 0, 40.0f, 100.0f);
    WriteU8(kView + 6, 1);
    WriteU8(kView + 7, mode);
    SelectUnitModelLevels(kTable, kView);
    const bool own = (mode & 3) == 1;
    EXPECT_EQ(ReadU32(Entry(1)), own ? 3u : 0u);
    EXPECT_EQ(ReadU32(Entry(0)), 3u);  // the other player always
    EXPECT_EQ(ReadU32(Entry(1) + 12), own ? Levels(1) : 0u);
  }
}

TEST_F(UnitDrawing, UnitsOutsideTheViewOrWithoutAModelAreNotDrawn) {
  AddUnit(2, 5, 0, 40.0f, 100.0f);
  AddUnit(3, 6, 0, 40.0f, 100.0f);
  WriteU32(Unit(3) + 76, 0x10000000);  // no model
  WriteU32(Entry(3), 0xFFFFFFFF);
  WriteU32(Entry(3) + 12, 0xFFFFFFFF);
  WriteF32(Unit(2), 1.0e5f);  // far beside the view
  SelectUnitModelLevels(kTable, kView);
  EXPECT_EQ(ReadU32(Entry(2)), 2u);  // the upload bit only
  EXPECT_EQ(ReadU32(Entry(2) + 12), 0u);
  EXPECT_EQ(ReadU32(Entry(3)), 0u);
  EXPECT_EQ(ReadU32(Entry(3) + 12), 0u);

  OtCreate(kMain, 16);
  OtCreate(kDepth, 16);
  calls.Clear();
  DrawUnitModels(kTable, kCamera, kMain, kDepth);
  EXPECT_EQ(calls.Count("DrawNodeEffect"), 0u);
  EXPECT_TRUE(Values(Slot(kMain, 6), 0x06).empty());  // no texture, no joints
}

class UnitPackets : public UnitDrawing {
 protected:
  void SetUp() override {
    UnitDrawing::SetUp();
    OtCreate(kMain, 16);
    OtCreate(kDepth, 16);
    test::WriteTextureData(kTexture, {});
    test::WriteTextureData(kTexture + 0x1000, {});
    // Unit 2: three joints, level 1 drawn, node effects on joints 1 and 2
    // of its level-0 instance. Unit 3: turned, level 2, no effects.
    AddUnit(2, 5, 0, 40.0f, 100.0f);
    AddUnit(3, 6, 0, 40.0f, 100.0f);
    level0 = MakeModel(0x100000, 0x0F2000, Levels(2), 3, {255, 0, 1});
    level1 = MakeModel(0x104000, 0x0F2040, Levels(2) + 76);
    unit3 = MakeModel(0x108000, 0x0F2080, Levels(3) + 152);
    WriteU32(Entry(2) + 0, 3);
    WriteU32(Entry(2) + 12, Levels(2) + 76);
    WriteU32(Entry(2) + 16, kTexture);
    WriteU32(Entry(2) + 20, 1);
    WriteU32(Entry(3) + 0, 1);
    WriteU32(Entry(3) + 12, Levels(3) + 152);
    WriteU32(Entry(3) + 16, kTexture + 0x1000);
    WriteU32(Entry(3) + 20, 2);
    WriteF32(Unit(2) + 0, 500.0f);
    WriteF32(Unit(2) + 4, -60.0f);
    WriteF32(Unit(2) + 8, 700.0f);
    WriteVector(Unit(3), {300.0f, 0.0f, 0.0f, 1.0f});
    WriteF32(Unit(3) + 20, 1.25f);  // yaw
    WriteU32(Variant(2) + 4, kExtras);
    WriteU32(kExtras, kEffects);
    WriteU32(kExtras + 4, kEffects + 64);
    WriteU8(kEffects + 61, 2);
    WriteU8(kEffects + 64 + 61, 3);
    for (std::uint32_t k = 0; k < 4; ++k) WriteF32(kEffects + 32 + 4 * k, 9.0f);
    for (std::uint32_t k = 0; k < 4; ++k) WriteF32(kEffects + 64 + 32 + 4 * k, 9.0f);
    // Joint origins and axes of the level-0 instance.
    const std::uint32_t origins = ReadU32(Levels(2) + 24), axes = ReadU32(Levels(2) + 28);
    WriteVector(origins + 16, {1.0f, 2.0f, 3.0f, 1.0f});
    WriteVector(origins + 32, {-4.0f, 5.0f, -6.0f, 1.0f});
    WriteVector(axes + 32, {0.0f, -1.0f, 1.0f, 0.0f});
  }
  std::uint32_t level0 = 0, level1 = 0, unit3 = 0;
};

TEST_F(UnitPackets, SetUpLightingTexturesAndJointsGoToSlotSix) {
  // The lighting block's own texture stays behind: the units' lighting is
  // sent without it.
  test::WriteTextureData(kTexture + 0x2000, {});
  AttachModelTexture(kBlock, kTexture + 0x2000, 0x2400, 0x3F00);
  DrawUnitModels(kTable, kCamera, kMain, kDepth);
  const SlotContent six = Slot(kMain, 6);
  ASSERT_GE(six.writes.size(), 3u);
  EXPECT_EQ(RegisterWrites(six.writes.begin(), six.writes.begin() + 3),
            (RegisterWrites{{0x14, 0x60}, {0x47, 0x5040D}, {0x3B, 0}}));
  ASSERT_GE(six.tags.size(), 2u);
  EXPECT_EQ(six.tags[1].qwc, 4u);
  EXPECT_EQ(six.tags[1].vif[0], 0u);
  EXPECT_EQ(six.tags[1].vif[1], 0x50000004u);
  // The lighting block for both VU1 buffers.
  std::size_t lighting = 0;
  for (const test::VifCode& code : six.codes) lighting += code.word == 0x6C09800Cu;
  EXPECT_EQ(lighting, 2u);

  // Unit 2 uploads its texture (image and CLUT) to 9472 and 16168; unit 3
  // only sends the texture state.
  std::vector<std::uint64_t> bases;
  for (std::uint64_t v : Values(six, 0x50)) bases.push_back(v >> 32 & 0x3FFF);
  EXPECT_EQ(bases, (std::vector<std::uint64_t>{9472, 16168}));
  const std::vector<std::uint64_t> tex0 = Values(six, 0x06);
  ASSERT_EQ(tex0.size(), 2u);
  for (std::uint64_t v : tex0) {
    EXPECT_EQ(v & 0x3FFF, 9472u);
    EXPECT_EQ(v >> 37 & 0x3FFF, 16168u);
  }

  // Levels 0 and 1 draw with flags 12, levels 2 and 3 with 8; each unit
  // placed by its position and angles.
  const std::vector<JointDraw> joints = Joints(six, {level0, level1, unit3});
  ASSERT_EQ(joints.size(), 2u);
  EXPECT_EQ(joints[0].vertices, level1);
  EXPECT_EQ(joints[0].control & 0xFFFF, 0x100u);
  EXPECT_EQ(Translation(joints[0].screen), (std::array<float, 3>{500.0f, -60.0f, 700.0f}));
  EXPECT_EQ(joints[1].vertices, unit3);
  EXPECT_EQ(joints[1].control & 0xFFFF, 0u);
  constexpr std::uint32_t kTurned = 0x1E0400, kUnitMatrix = 0x1E0440;
  WriteMatrix(kUnitMatrix, ToFloats(Identity()));
  RotateMatrixZXY(kTurned, kUnitMatrix, Unit(3) + 16);
  const std::array<float, 16> turned = ReadMatrix(kTurned);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(joints[1].screen[k], turned[k]) << k;
  EXPECT_EQ(Translation(joints[1].screen), (std::array<float, 3>{300.0f, 0.0f, 0.0f}));
  ASSERT_NE(turned[0], 1.0f);
  // The joints' rotation matrices: each unit's own rotation, unmoved.
  EXPECT_EQ(joints[0].rotation, ToFloats(Identity()));
  EXPECT_EQ(joints[1].rotation, turned);

  // Closing: cnt 0 with FLUSH, then the slot's link tag.
  const test::WalkedTag& closing = six.tags[six.tags.size() - 2];
  EXPECT_EQ(closing.qwc, 0u);
  EXPECT_EQ(closing.vif[1], 0x11000000u);
}

TEST_F(UnitPackets, UnitsFromZeroBelowTheCountAreDrawnEachWithItsOwnTexture) {
  // Player 0 drawn too, its texture without a CLUT uploaded; an entry past
  // the unit count marked drawn is not the drawing's.
  AddUnit(0, 5, 0, 40.0f, 100.0f);
  const std::uint32_t player = MakeModel(0x10C000, 0x0F20C0, Levels(0));
  test::SyntheticTexture plain;
  plain.clut = false;
  test::WriteTextureData(kTexture + 0x2000, plain);
  WriteU32(Entry(0) + 0, 3);
  WriteU32(Entry(0) + 12, Levels(0));
  WriteU32(Entry(0) + 16, kTexture + 0x2000);
  WriteU32(Entry(0) + 20, 0);
  const std::uint32_t beyond = MakeModel(0x110000, 0x0F2100, Levels(4));
  WriteU32(0x2A1F70 + 16, Unit(4));
  WriteU32(Entry(4) + 0, 3);
  WriteU32(Entry(4) + 12, Levels(4));
  WriteU32(Entry(4) + 16, kTexture);
  WriteU32(0, 0xA5A5A5A5u);  // nothing is written through a missing CLUT header
  DrawUnitModels(kTable, kCamera, kMain, kDepth);

  const SlotContent six = Slot(kMain, 6);
  std::vector<std::uint32_t> drawn;
  for (const JointDraw& j : Joints(six, {player, level0, level1, unit3, beyond})) drawn.push_back(j.vertices);
  EXPECT_EQ(drawn, (std::vector<std::uint32_t>{player, level1, unit3}));
  // Uploads: player 0's image alone, then unit 2's image and CLUT; unit 3
  // only sends its state.
  std::vector<std::uint64_t> bases;
  for (std::uint64_t v : Values(six, 0x50)) bases.push_back(v >> 32 & 0x3FFF);
  EXPECT_EQ(bases, (std::vector<std::uint64_t>{9472, 9472, 16168}));
  EXPECT_EQ(Values(six, 0x06).size(), 3u);
  EXPECT_EQ(ReadU32(0), 0xA5A5A5A5u);
  // The textures go straight to the GS, none through the VU1 program.
  for (const test::VifCode& c : six.codes) EXPECT_NE(c.word & 0xFFFFFC00u, 0x6C02C000u) << std::hex << c.word;
}

TEST_F(UnitPackets, NodeEffectsSitOnTheLevelZeroJointsAndFaceTheirAxes) {
  DrawUnitModels(kTable, kCamera, kMain, kDepth);
  const std::vector<test::CallRecorder::Call> effects = calls.CallsOf("DrawNodeEffect");
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(effects[0].args, (Args{kCamera, kDepth, kEffects}));
  EXPECT_EQ(effects[1].args, (Args{kCamera, kDepth, kEffects + 64}));
  EXPECT_EQ(ReadVector(kEffects), (std::array<float, 4>{501.0f, -58.0f, 703.0f, 1.0f}));
  EXPECT_EQ(ReadVector(kEffects + 64), (std::array<float, 4>{496.0f, -55.0f, 694.0f, 1.0f}));
  // Kind 2 keeps its angles; kind 3 faces (0, -1, 1): pitch 45 degrees up.
  EXPECT_EQ(ReadVector(kEffects + 32), (std::array<float, 4>{9.0f, 9.0f, 9.0f, 9.0f}));
  const std::array<float, 4> angles = ReadVector(kEffects + 64 + 32);
  EXPECT_NEAR(angles[0], 0.7853982f, 1e-6);
  EXPECT_EQ(angles[1], 0.0f);
  EXPECT_EQ(angles[2], 0.0f);
  EXPECT_EQ(angles[3], 0.0f);

  // Without an extra-data list the unit has no node effects.
  calls.Clear();
  WriteU32(Variant(2) + 4, 0);
  DrawUnitModels(kTable, kCamera, kMain, kDepth);
  EXPECT_EQ(calls.Count("DrawNodeEffect"), 0u);
}

TEST_F(UnitPackets, NodeEffectsStartAtJointZeroAndOnlyKindsAboveTwoTurn) {
  // Level 0 of unit 2 with node effects on joints 0 and 1: joint 0's of
  // kind 3, joint 1's of kind 2, away from the other records.
  constexpr std::uint32_t kTurning = 0x4CC200, kFixed = 0x4CC300;
  MakeModel(0x100000, 0x0F2000, Levels(2), 2, {0, 1});
  WriteU32(kExtras, kTurning);
  WriteU32(kExtras + 4, kFixed);
  WriteU8(kTurning + 61, 3);
  WriteU8(kFixed + 61, 2);
  WriteVector(kTurning + 32, {9.0f, 9.0f, 9.0f, 9.0f});
  WriteVector(kFixed + 32, {9.0f, 9.0f, 9.0f, 9.0f});
  const std::uint32_t origins = ReadU32(Levels(2) + 24), axes = ReadU32(Levels(2) + 28);
  WriteVector(origins, {-1.0f, 0.5f, 2.0f, 1.0f});
  WriteVector(origins + 16, {3.0f, -2.0f, 1.0f, 1.0f});
  WriteVector(axes, {1.0f, 0.0f, 0.0f, 0.0f});
  WriteVector(axes + 16, {1.0f, 0.0f, 0.0f, 0.0f});
  DrawUnitModels(kTable, kCamera, kMain, kDepth);

  const std::vector<test::CallRecorder::Call> effects = calls.CallsOf("DrawNodeEffect");
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(effects[0].args, (Args{kCamera, kDepth, kTurning}));
  EXPECT_EQ(effects[1].args, (Args{kCamera, kDepth, kFixed}));
  EXPECT_EQ(ReadVector(kTurning), (std::array<float, 4>{499.0f, -59.5f, 702.0f, 1.0f}));
  // Facing +x: yaw 90 degrees, no pitch; kind 2 keeps what it had.
  const std::array<float, 4> turned = ReadVector(kTurning + 32);
  EXPECT_EQ(turned[0], 0.0f);
  EXPECT_NEAR(turned[1], 1.5707964f, 1e-6);
  EXPECT_EQ(turned[2], 0.0f);
  EXPECT_EQ(ReadVector(kFixed + 32), (std::array<float, 4>{9.0f, 9.0f, 9.0f, 9.0f}));
  // The turn of the first leaves the unit's placement to the next.
  EXPECT_EQ(ReadVector(kFixed), (std::array<float, 4>{503.0f, -62.0f, 701.0f, 1.0f}));
}

TEST_F(UnitPackets, AUnitsPacketKeepsItsLastQuadwordWhereverTheBufferStands) {
  // The same units drawn with the packet buffer one quadword further on:
  // every unit's packet then ends in the second half of 32 bytes, and
  // what the slot sends must not change.
  std::vector<std::vector<std::uint32_t>> sent;
  for (const std::uint32_t start : {kPackets, kPackets + 16}) {
    SetPacketPointer(start);
    OtCreate(kMain, 16);
    OtCreate(kDepth, 16);
    DrawUnitModels(kTable, kCamera, kMain, kDepth);
    const SlotContent six = Slot(kMain, 6);
    std::vector<std::uint32_t> words;
    for (const test::VifCode& c : six.codes) {
      words.push_back(c.word);
      words.insert(words.end(), c.payload.begin(), c.payload.end());
    }
    EXPECT_EQ(Joints(six, {level0, level1, unit3}).size(), 2u);
    sent.push_back(words);
  }
  EXPECT_EQ(sent[0], sent[1]);
}

TEST_F(UnitPackets, ADrawnUnitWithoutACurrentVariantHasNoNodeEffects) {
  // Unit 3 is marked drawn but sits on a variant its entry does not have.
  // Low guest memory reads like a variant with node effects: nothing may
  // take the missing variant for one.
  WriteU8(Unit(3) + 90, 1);
  WriteU32(0, Levels(2));
  WriteU32(4, kExtras);
  DrawUnitModels(kTable, kCamera, kMain, kDepth);
  const std::vector<test::CallRecorder::Call> effects = calls.CallsOf("DrawNodeEffect");
  ASSERT_EQ(effects.size(), 2u);  // unit 2's own two
  EXPECT_EQ(effects[0].args, (Args{kCamera, kDepth, kEffects}));
  EXPECT_EQ(effects[1].args, (Args{kCamera, kDepth, kEffects + 64}));
  EXPECT_EQ(Joints(Slot(kMain, 6), {level0, level1, unit3}).size(), 2u);  // unit 3 still drawn
}

TEST_F(UnitDrawing, SelectionStopsAtTheUnitCountAndSkipsMissingVariants) {
  // Five units (0 and 1 without a unit record): the entry after them is
  // not the selection's to clear.
  AddUnit(2, 5, 0, 40.0f, 100.0f);
  AddUnit(3, 6, 0, 40.0f, 100.0f);
  AddUnit(4, 7, 0, 40.0f, 100.0f);
  WriteU8(Unit(4) + 90, 1);  // a variant its entry does not have
  WriteU32(Entry(5), 0xFFFFFFFF);
  WriteU32(Entry(5) + 12, 0xFFFFFFFF);
  SelectUnitModelLevels(kTable, kView);
  EXPECT_EQ(ReadU32(Entry(3)), 3u);
  EXPECT_EQ(ReadU32(Entry(4)), 0u);
  EXPECT_EQ(ReadU32(Entry(4) + 12), 0u);
  EXPECT_EQ(ReadU32(Entry(5)), 0xFFFFFFFFu);
  EXPECT_EQ(ReadU32(Entry(5) + 12), 0xFFFFFFFFu);
}

TEST_F(UnitDrawing, DirectionsGiveTheirPitchAndYaw) {
  constexpr std::uint32_t kIn = 0x1E0500, kOut = 0x1E0520;
  WriteF32(0x40E518, -1.25f);
  struct Case {
    std::array<float, 4> v;
    std::array<float, 4> angles;  // NAN: left as it was
  };
  const float pi = 3.14159265f;
  const Case cases[] = {
      {{0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, NAN}},  // straight down
      {{0.0f, -1.0f, 0.0f, 0.0f}, {-1.25f, 0.0f, -1.25f, NAN}},
      {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, NAN}},  // no direction: level
      {{0.0f, -1.0f, 1.0f, 0.0f}, {pi / 4, 0.0f, 0.0f, 0.0f}},
      {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, pi / 2, 0.0f, 0.0f}},
      {{-2.0f, 0.0f, -2.0f, 0.0f}, {0.0f, -3 * pi / 4, 0.0f, 0.0f}},
      // x squared overflows: the console's multiply gives the largest float
      // (square root 1.8e19), so the pitch is nearly 90 degrees, not 0.
      {{3.0e38f, -1.0e30f, 0.0f, 0.0f}, {pi / 2, pi / 2, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v[0] << " " << c.v[1] << " " << c.v[2]);
    WriteVector(kIn, c.v);
    WriteVector(kOut, {7.1f, 7.1f, 7.1f, 7.1f});  // low bytes not 0
    DirectionToAngles(kOut, kIn);
    const std::array<float, 4> got = ReadVector(kOut);
    for (int k = 0; k < 4; ++k) {
      if (std::isnan(c.angles[k]))
        EXPECT_EQ(got[k], 7.1f) << k;
      else if (c.angles[k] == 0.0f || c.angles[k] == -1.25f)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got[k]) & 0x7FFFFFFFu, std::bit_cast<std::uint32_t>(c.angles[k]) & 0x7FFFFFFFu) << k;
      else
        EXPECT_NEAR(got[k], c.angles[k], 1e-6) << k;
    }
  }
}

}  // namespace
}  // namespace unit_drawing_test
}  // namespace tavo::game
