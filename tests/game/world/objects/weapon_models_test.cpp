#include "world/models/weapon_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/maths.h"
#include "framework/sprite_packets.h"
#include "log_lines.h"
#include "objects_fixture.h"
#include "texture_data_builder.h"
#include "vu0_math.h"
#include "world/models/lighting_block.h"

namespace tavo::game {
namespace weapon_models_test {
namespace {

using Args = std::vector<std::uint32_t>;
using Names = std::vector<std::string>;

constexpr std::uint32_t kProj = 0x4CA000, kSet = 0x4C9000, kUnit = 0x4C6000, kState = 0x4C7000,
                        kType = 0x4C7800, kMap = 0x4C1000, kView = 0x500000, kCamera = kView + 176,
                        kMain = 0x0E2000, kBlock = 0x4CB000, kTexture = 0x0A0000, kAircraft = 0x0F2800;
constexpr std::uint32_t kPairs = 0x0F3000;  // model pair k at + 0x100 k
// Pairs: 0-2 player 0's, 3 player 1's, 4 the common projectile's.
const char* const kPairNames[] = {"p0.0", "p0.1", "p0.2", "p1.0", "common"};

std::uint32_t Pair(std::uint32_t k) { return kPairs + 0x100 * k; }

class WeaponModels : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    WriteU32(0x4106A4, kSet);
    WriteU32(0x410688, kBlock);
    WriteU32(0x410694, kMap);
    WriteU32(0x2A1F70, kUnit);
    InitLightingBlock(kBlock);
    // The lighting block carries a texture, which the weapon drawers' lighting
    // does not send.
    test::WriteTextureData(kTexture + 0x8000, {});
    AttachModelTexture(kBlock, kTexture + 0x8000, 0x2400, 0x3F00);
    WriteF32(kMap + 164, 30000.0f);
    OtCreate(kMain, 16);
    WriteMatrix(kCamera + 224, ToFloats(Identity()));
    WriteMatrix(kCamera + 288, ToFloats(Identity()));
    WriteF32(kCamera + 360, 100.0f);
    // The second camera doubles what it draws.
    Mat doubled = Identity();
    doubled[0] = doubled[5] = doubled[10] = 2.0;
    WriteMatrix(kView + 624 + 224, ToFloats(doubled));
    WriteMatrix(kView + 624 + 288, ToFloats(Identity()));
    WriteF32(kView + 624 + 360, 100.0f);

    // The player's aircraft: joints on channels 50, 51, 52-54, 58, 59; joint
    // j sits at (10 j, 0, 0).
    MakeModel(0x140000, 0x0F2400, kAircraft, 8, {}, {0, 50, 51, 52, 53, 54, 58, 59});
    for (std::uint32_t j = 0; j < 8; ++j) WriteF32(ReadU32(kAircraft + 16) + 64 * j + 48, 10.0f * j);
    WriteU32(kSet + 0, kSet + 0x100);
    WriteU32(kSet + 0x100, kAircraft);
    WriteU32(kSet + 28, kSet + 0x110);
    WriteU8(kSet + 0x110, 1);

    for (std::uint32_t k = 0; k < 5; ++k) {
      for (std::uint32_t level = 0; level < 2; ++level) {
        const std::uint32_t m = 2 * k + level;
        vertices[MakeModel(0x100000 + 0x4000 * m, 0x0F2000 + 0x40 * m, Pair(k) + 76 * level)] =
            std::string(kPairNames[k]) + "/" + std::to_string(level);
      }
    }
    WriteU32(kProj + 4, kProj + 0x100);
    WriteU32(kProj + 0x100, Pair(4));
    WriteU32(kProj + 56, 1);
    WriteU32(kProj + 12, kProj + 0x110);
    WriteU32(kProj + 0x110, kProj + 0x200);
    WriteU32(kProj + 0x114, kProj + 0x240);
    WriteWords(kProj + 0x200, {Pair(0), Pair(1), Pair(2)});
    WriteU32(kProj + 0x240, Pair(3));
    WriteU32(kProj + 60, kProj + 0x120);
    WriteWords(kProj + 0x120, {3, 1});
    WriteU32(kProj + 64, kProj + 0x128);
    WriteU32(kProj + 0x128, kProj + 0x300);
    WriteU32(kProj + 68, kProj + 0x130);
    WriteU32(kProj + 0x130, kProj + 0x320);
    test::WriteTextureData(kTexture, {});
    InitTextureRecord(kProj + 16, kTexture);

    WriteVector(kUnit, {1000.0f, -200.0f, 3000.0f, 1.0f});
    WriteU32(kUnit + 68, kState);
    WriteU32(kState + 272, kType);
    WriteU8(kType + 5, 3);
    WriteU8(kType + 9, 2);
    WriteU8(kType + 13, 2);
    WriteU8(kView + 6, 0);

    // The clip volume of the projectiles: the eye 32 units behind the
    // camera at the origin (focal length = view height), so a projectile at
    // z has the clip depth w = z + 32.
    WriteF32(kCamera + 352, 640.0f);
    WriteF32(kCamera + 356, 100.0f);
    WriteF32(kCamera + 364, 1.0f);
  }

  // The joint packets of slot 9 as "pair/level" names.
  Names Drawn() const {
    std::set<std::uint32_t> packets;
    for (const auto& [address, name] : vertices) packets.insert(address);
    Names out;
    for (const JointDraw& j : Joints(Slot(kMain, 9), packets)) out.push_back(vertices.at(j.vertices));
    return out;
  }
  std::vector<JointDraw> DrawnJoints() const {
    std::set<std::uint32_t> packets;
    for (const auto& [address, name] : vertices) packets.insert(address);
    return Joints(Slot(kMain, 9), packets);
  }
  void Fresh() {
    SetPacketPointer(kPackets);
    OtCreate(kMain, 16);
    calls.Clear();
  }
  static void ShowWeapons(std::vector<std::uint32_t> fixed, std::vector<std::uint32_t> pylons) {
    WriteWords(kProj + 0x300, fixed);
    WriteWords(kProj + 0x320, pylons);
  }

  test::CallRecorder calls;
  std::map<std::uint32_t, std::string> vertices;
};

TEST_F(WeaponModels, CarriedWeaponsHangOnTheirJointsOfTheAircraft) {
  // Fixed model 0 shown (word 1), fixed model 1 not (word 2 is not 1);
  // pylons 0 and 2 of group 0.
  ShowWeapons({1, 2}, {1, 0, 7, 0, 0, 0});
  DrawPlayerWeaponModels(kProj, kView, kMain, 0, 0);
  // Far from the world's origin the fixed model turns low-detail, and the
  // pylon weapons keep that level.
  EXPECT_EQ(Drawn(), (Names{"p0.0/1", "p0.1/1", "p0.1/1"}));
  const std::vector<JointDraw> joints = DrawnJoints();
  ASSERT_EQ(joints.size(), 3u);
  EXPECT_EQ(Translation(joints[0].screen), (std::array<float, 3>{1010.0f, -200.0f, 3000.0f}));
  EXPECT_EQ(Translation(joints[1].screen), (std::array<float, 3>{1030.0f, -200.0f, 3000.0f}));
  EXPECT_EQ(Translation(joints[2].screen), (std::array<float, 3>{1050.0f, -200.0f, 3000.0f}));
  for (const JointDraw& j : joints) EXPECT_EQ(j.control & 0xFFFF, 0x100u);

  const SlotContent nine = Slot(kMain, 9);
  ASSERT_GE(nine.writes.size(), 3u);
  EXPECT_EQ(RegisterWrites(nine.writes.begin(), nine.writes.begin() + 2), (RegisterWrites{{0x42, 0}, {0x08, 0}}));
  EXPECT_EQ(nine.writes[2].first, 0x06u);  // the projectile texture's state
  // The register packet as written: cnt 3, NOP, DIRECT 3, then the GIF tag
  // NLOOP 2, EOP, one A+D register.
  const auto head = std::find_if(nine.tags.begin(), nine.tags.end(),
                                 [](const test::WalkedTag& t) { return t.vif[1] == 0x50000003u; });
  ASSERT_NE(head, nine.tags.end());
  EXPECT_EQ(head->qwc, 3u);
  EXPECT_EQ(head->vif[0], 0u);
  EXPECT_EQ(ReadWords(head->address + 16, 3), (std::vector<std::uint32_t>{0x8002, 0x10000000, 14}));
  std::size_t lighting = 0;
  for (const test::VifCode& code : nine.codes) lighting += code.word == 0x6C09800Cu;
  EXPECT_EQ(lighting, 2u);
}

TEST_F(WeaponModels, PlayerOnesViewHangsPlayerOnesWeaponsOnItsOwnAircraft) {
  // Player 1: its own unit, aircraft instances, fixed-weapon record and
  // pair (pair 3, "p1.0"); player 0's fixed weapon is shown too, elsewhere.
  constexpr std::uint32_t kUnit1 = 0x4C6800;
  WriteU32(0x2A1F74, kUnit1);
  WriteVector(kUnit1, {-300.0f, 50.0f, 700.0f, 1.0f});
  WriteU32(kSet + 0x104, kAircraft);
  WriteU8(kSet + 0x111, 1);
  WriteU32(kProj + 0x12C, kProj + 0x310);
  WriteWords(kProj + 0x310, {1, 0});
  ShowWeapons({1, 1}, {0, 0, 0, 0, 0, 0});
  WriteU8(kView + 6, 1);
  DrawPlayerWeaponModels(kProj, kView, kMain, 3, 0);
  EXPECT_EQ(Drawn(), (Names{"p1.0/0"}));
  const std::vector<JointDraw> joints = DrawnJoints();
  ASSERT_EQ(joints.size(), 1u);
  EXPECT_EQ(Translation(joints[0].screen), (std::array<float, 3>{-290.0f, 50.0f, 700.0f}));
}

TEST_F(WeaponModels, ACockpitViewPlacesWeaponsByRotationOnlyInItsSecondCamera) {
  WriteU8(kView + 7, 0x80);
  ShowWeapons({0, 1}, {0, 1, 0, 0, 0, 0});
  for (const std::uint32_t far : {0u, 1u}) {
    SCOPED_TRACE(far);
    Fresh();
    DrawPlayerWeaponModels(kProj, kView, kMain, 0, far);
    // Fixed model 1 at joint 2 (20 units from the aircraft): near, so the
    // level is the far flag; doubled by the second camera.
    const std::string level = far ? "/1" : "/0";
    EXPECT_EQ(Drawn(), (Names{"p0.0" + level, "p0.1" + level}));
    const std::vector<JointDraw> joints = DrawnJoints();
    ASSERT_EQ(joints.size(), 2u);
    EXPECT_EQ(Translation(joints[0].screen), (std::array<float, 3>{40.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Translation(joints[1].screen), (std::array<float, 3>{80.0f, 0.0f, 0.0f}));
  }
}

TEST_F(WeaponModels, OnlyTheTopBitOfTheViewModeAttachesTheWeaponsToTheCockpit) {
  // Every other mode bit set: the weapons hang at the aircraft's position
  // in the view's first camera.
  WriteU8(kView + 7, 0x7F);
  ShowWeapons({1, 0}, {0, 0, 0, 0, 0, 0});
  DrawPlayerWeaponModels(kProj, kView, kMain, 3, 0);
  const std::vector<JointDraw> joints = DrawnJoints();
  ASSERT_EQ(joints.size(), 1u);
  EXPECT_EQ(Translation(joints[0].screen), (std::array<float, 3>{1010.0f, -200.0f, 3000.0f}));
}

TEST_F(WeaponModels, AFixedWeaponExactly2048FromTheOriginKeepsTheFarFlagsLevel) {
  // Fixed model 0 on joint 1 (10 units along x from the aircraft).
  ShowWeapons({1, 0}, {0, 0, 0, 0, 0, 0});
  const struct {
    float x;
    const char* drawn;
  } cases[] = {{2038.0f, "p0.0/0"},
               {2038.000244140625f, "p0.0/1"},  // the weapon at the first float beyond 2048
               {2039.0f, "p0.0/1"},
               {-2058.0f, "p0.0/0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    Fresh();
    WriteVector(kUnit, {c.x, 0.0f, 0.0f, 1.0f});
    DrawPlayerWeaponModels(kProj, kView, kMain, 3, 0);
    EXPECT_EQ(Drawn(), (Names{c.drawn}));
  }
}

TEST_F(WeaponModels, EachFixedWeaponTakesTheLevelOfItsOwnDistance) {
  // Both fixed models far from the world's origin: each is low-detail.
  ShowWeapons({1, 1}, {0, 0, 0, 0, 0, 0});
  WriteVector(kUnit, {5000.0f, 0.0f, 0.0f, 1.0f});
  DrawPlayerWeaponModels(kProj, kView, kMain, 3, 0);
  EXPECT_EQ(Drawn(), (Names{"p0.0/1", "p0.0/1"}));
}

TEST_F(WeaponModels, ATurnedAircraftCarriesItsWeaponsTurned) {
  constexpr std::uint32_t kR = 0x1E0800, kA = 0x1E0840, kJ = 0x1E0880;
  WriteVector(kUnit + 16, {0.25f, 1.25f, -0.5f, 0.0f});
  ShowWeapons({1, 0}, {0, 0, 0, 0, 0, 0});
  DrawPlayerWeaponModels(kProj, kView, kMain, 3, 0);
  // J = (the unit's rotation placed at the unit) x the joint of channel 50.
  sce::MakeUnitMatrix(kR);
  RotateMatrixZXY(kR, kR, kUnit + 16);
  sce::TranslateMatrix(kA, kR, kUnit);
  sce::MultiplyMatrix(kJ, kA, ReadU32(kAircraft + 16) + 64);
  const std::vector<JointDraw> joints = DrawnJoints();
  ASSERT_EQ(joints.size(), 1u);
  EXPECT_EQ(joints[0].screen, ReadMatrix(kJ));
  // The projectile texture's state: its 8-bit indexed, 16-texel-wide image.
  const std::vector<std::uint64_t> tex0 = Values(Slot(kMain, 9), 0x06);
  ASSERT_EQ(tex0.size(), 1u);
  EXPECT_EQ(tex0[0] >> 20 & 0x3F, 0x13u);
  EXPECT_EQ(tex0[0] >> 26 & 0xF, 4u);
}

TEST_F(WeaponModels, PylonWeaponsNeedAPairForTheirGroup) {
  struct Case {
    std::uint32_t pairs, group;
    std::vector<std::uint32_t> fixed;
    Names drawn;
  };
  const Case cases[] = {
      {2, 0, {0, 0}, {"p0.1/0", "p0.1/0"}},  // no fixed model: level 0
      {2, 1, {0, 0}, {}},                    // group 1 needs three pairs
      {3, 1, {0, 0}, {"p0.2/0"}},            // channels 58-59: joint 6 only shown
      {3, 3, {1, 0}, {"p0.0/1"}},            // group 3: no pylons
      {1, 0, {1, 0}, {"p0.0/1"}},
      {3, 3, {0, 0, 1}, {}},                 // two fixed models only: the word after them is not one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pairs << " pairs, group " << c.group);
    Fresh();
    WriteU32(kProj + 0x120, c.pairs);
    ShowWeapons(c.fixed, {1, 0, 1, 0, 0, 0});
    DrawPlayerWeaponModels(kProj, kView, kMain, c.group, 0);
    EXPECT_EQ(Drawn(), c.drawn);
  }
}

TEST_F(WeaponModels, PylonGroupsStartAtTheirFirstChannelAndGroupThreeHasNone) {
  // An aircraft with joints on the channels around groups 1 and 2's first
  // pylons: joint j at (10 j, 0, 0).
  const std::vector<std::int32_t> channels = {0, 52, 53, 57, 58, 59, 61, 62, 63};
  MakeModel(0x140000, 0x0F2400, kAircraft, channels.size(), {}, channels);
  for (std::uint32_t j = 0; j < channels.size(); ++j) WriteF32(ReadU32(kAircraft + 16) + 64 * j + 48, 10.0f * j);
  // Five pairs: group g draws pair g + 1 (pair 3 is written here as "p1.0").
  WriteWords(kProj + 0x200, {Pair(0), Pair(1), Pair(2), Pair(3), Pair(4)});
  WriteU32(kProj + 0x120, 5);
  struct Case {
    std::uint32_t group;
    std::vector<std::uint32_t> pylons;
    std::string drawn;
    float x;  // the joint the pylon hangs on
  };
  const Case cases[] = {
      {1, {1, 0, 0, 0, 0, 0}, "p0.2/0", 1040.0f},  // channel 58
      {2, {1, 0, 0, 0, 0, 0}, "p1.0/0", 1070.0f},  // channel 62
      {2, {0, 1, 0, 0, 0, 0}, "p1.0/0", 1080.0f},  // channel 63
      // Any display word not 0 shows its pylon: pylon 1 on channel 53.
      {0, {0, 0x01000000, 0, 0, 0, 0}, "p0.1/0", 1020.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "group " << c.group << " at " << c.x);
    Fresh();
    ShowWeapons({0, 0}, c.pylons);
    DrawPlayerWeaponModels(kProj, kView, kMain, c.group, 0);
    EXPECT_EQ(Drawn(), (Names{c.drawn}));
    const std::vector<JointDraw> joints = DrawnJoints();
    ASSERT_EQ(joints.size(), 1u);
    EXPECT_EQ(Translation(joints[0].screen), (std::array<float, 3>{c.x, -200.0f, 3000.0f}));
  }

  // Group 3 is no pylon group, whatever the pair count and the type record.
  Fresh();
  for (std::uint32_t b = 0; b < 64; ++b) WriteU8(kType + b, 2);
  ShowWeapons({0, 0}, {1, 1, 1, 1, 1, 1});
  DrawPlayerWeaponModels(kProj, kView, kMain, 3, 0);
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(WeaponModels, MissingPairsAndOutOfRangeCountsDrawNothingOrAreBounded) {
  // No pair array, no pairs, or a view of a unit that is no player: nothing
  // in slot 9, not even the lighting.
  struct Case {
    const char* name;
    std::uint32_t array, count, viewer;
  };
  const Case cases[] = {
      {"no array", 0, 3, 0},
      {"no pairs", kProj + 0x200, 0, 0},
      {"unit 2", kProj + 0x200, 3, 2},
  };
  ShowWeapons({1, 1}, {1, 1, 1, 1, 1, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    WriteU32(kProj + 0x110, c.array);
    WriteU32(kProj + 0x120, c.count);
    WriteU8(kView + 6, static_cast<std::uint8_t>(c.viewer));
    DrawPlayerWeaponModels(kProj, kView, kMain, 0, 0);
    EXPECT_EQ(Slot(kMain, 9).tags.size(), 1u);
  }
  // Logged once per kind.
  EXPECT_EQ(test::CountLogLinesEver("owner 0 has no weapon model pairs (array 0x00000000, 3 pairs)"), 1);
  EXPECT_EQ(test::CountLogLinesEver("view of unit 2, which is no player"), 1);

  // Nine pylons in the type record: the six display words bound them.
  Fresh();
  WriteU32(kProj + 0x110, kProj + 0x200);
  WriteU32(kProj + 0x120, 3);
  WriteU8(kView + 6, 0);
  WriteU8(kType + 5, 9);
  ShowWeapons({0, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1});
  DrawPlayerWeaponModels(kProj, kView, kMain, 0, 0);
  EXPECT_EQ(Drawn(), Names(6, "p0.1/0"));
  EXPECT_EQ(test::CountLogLines("9 pylons in weapon group 0, the display record has 6"), 1);
}

TEST_F(WeaponModels, ProjectilesPickTheirPairAndLevelByOwnerAndClipDepth) {
  constexpr std::uint32_t kAngles = 0x1E0600, kPosition = 0x1E0610;
  WriteVector(kAngles, {0.0f, 0.5f, 0.0f, 0.0f});
  WriteVector(kPosition, {-300.0f, 40.0f, 900.0f, 1.0f});
  struct Case {
    float w;
    std::uint32_t low, owner;
    std::string drawn;
    std::uint32_t control;
  };
  const Case cases[] = {
      {600.0f, 0, 0, "p0.0/1", 0x100},     {1100.0f, 0, 0, "p0.0/1", 0},    {300.0f, 0, 0, "p0.0/0", 0x100},
      {300.0f, 1, 1, "p1.0/1", 0x100},     {512.0f, 0, 2, "common/0", 0x100}, {1024.0f, 0, 200, "common/1", 0},
      {1023.0f, 1, 0xFFFFFFFF, "common/1", 0x100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "w " << c.w << " low " << c.low << " owner " << c.owner);
    Fresh();
    WriteF32(kPosition + 8, c.w - 32.0f);
    DrawProjectileModel(kProj, kCamera, kMain, kAngles, kPosition, c.owner, c.low);
    EXPECT_EQ(Drawn(), (Names{c.drawn}));
    const std::vector<JointDraw> joints = DrawnJoints();
    ASSERT_EQ(joints.size(), 1u);
    EXPECT_EQ(joints[0].control & 0xFFFF, c.control);
  }
  // Placed by its angles and position; TEXA cleared before the texture state.
  constexpr std::uint32_t kTurned = 0x1E0700, kUnitMatrix = 0x1E0740;
  WriteMatrix(kUnitMatrix, ToFloats(Identity()));
  RotateMatrixZXY(kTurned, kUnitMatrix, kAngles);
  const std::array<float, 16> turned = ReadMatrix(kTurned);
  const std::array<float, 16> placed = DrawnJoints().at(0).screen;
  for (int k = 0; k < 12; ++k) EXPECT_EQ(placed[k], turned[k]) << k;
  EXPECT_EQ(DrawnJoints().at(0).rotation, turned);  // the rotation alone
  EXPECT_EQ(Translation(placed), (std::array<float, 3>{-300.0f, 40.0f, 991.0f}));
  const SlotContent nine = Slot(kMain, 9);
  ASSERT_GE(nine.writes.size(), 2u);
  EXPECT_EQ(nine.writes[0], (std::pair<std::uint32_t, std::uint64_t>{0x3B, 0}));
  EXPECT_EQ(nine.writes[1].first, 0x06u);
  EXPECT_EQ(nine.writes[1].second >> 20 & 0x3F, 0x13u);  // the projectile texture's
  const auto head = std::find_if(nine.tags.begin(), nine.tags.end(),
                                 [](const test::WalkedTag& t) { return t.vif[1] == 0x50000002u; });
  ASSERT_NE(head, nine.tags.end());
  EXPECT_EQ(head->qwc, 2u);
  EXPECT_EQ(ReadWords(head->address + 16, 3), (std::vector<std::uint32_t>{0x8001, 0x10000000, 14}));

  // Outside the clip volume: nothing at all, not even the lighting.
  Fresh();
  WriteF32(kPosition, 1.0e6f);
  DrawProjectileModel(kProj, kCamera, kMain, kAngles, kPosition, 0, 0);
  EXPECT_EQ(Slot(kMain, 9).tags.size(), 1u);
}

TEST_F(WeaponModels, ProjectilesWithoutModelPairsDrawNothing) {
  constexpr std::uint32_t kAngles = 0x1E0600, kPosition = 0x1E0610;
  struct Case {
    const char* name;
    std::uint32_t address, value, owner;
  };
  const Case cases[] = {
      {"player array 0", kProj + 0x110, 0, 0},
      {"player count 0", kProj + 0x120, 0, 0},
      {"common array 0", kProj + 4, 0, 5},
      {"common count 0", kProj + 56, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    const std::uint32_t kept = ReadU32(c.address);
    WriteU32(c.address, c.value);
    DrawProjectileModel(kProj, kCamera, kMain, kAngles, kPosition, c.owner, 0);
    EXPECT_EQ(Slot(kMain, 9).tags.size(), 1u);
    WriteU32(c.address, kept);
  }
  EXPECT_EQ(test::CountLogLinesEver("DrawProjectileModel: owner 0 has no weapon model pairs"), 1);
}

TEST_F(WeaponModels, SpecialWeaponsUseTheirGroupsPairWithoutTexa) {
  constexpr std::uint32_t kAngles = 0x1E0600, kPosition = 0x1E0610;
  WriteVector(kPosition, {0.0f, 0.0f, 0.0f, 1.0f});
  struct Case {
    std::uint32_t owner, group, low;
    float w;
    Names drawn;
    std::uint32_t control;
  };
  const Case cases[] = {
      {0, 1, 0, 600.0f, {"p0.2/0"}, 0x100},  // the low flag only: w above 512 does not change it
      {0, 0, 1, 1100.0f, {"p0.1/1"}, 0},
      {0, 0, 0, 1024.0f, {"p0.1/0"}, 0},  // 1024 is already far
      {0, 2, 0, 300.0f, {}, 0},              // group 2 needs four pairs
      {1, 0, 0, 300.0f, {}, 0},              // player 1 has one pair
      {0, 0xFFFFFFFF, 0, 300.0f, {}, 0},
      {2, 0, 0, 300.0f, {}, 0},              // no player
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "owner " << c.owner << " group " << c.group);
    Fresh();
    WriteF32(kPosition + 8, c.w - 32.0f);
    DrawSpecialWeaponProjectile(kProj, kCamera, kMain, kAngles, kPosition, c.owner, c.low, c.group);
    EXPECT_EQ(Drawn(), c.drawn);
    if (c.drawn.empty()) {
      EXPECT_EQ(Slot(kMain, 9).tags.size(), 1u);
      continue;
    }
    EXPECT_EQ(DrawnJoints().at(0).control & 0xFFFF, c.control);
    const SlotContent nine = Slot(kMain, 9);
    ASSERT_FALSE(nine.writes.empty());
    EXPECT_EQ(nine.writes[0].first, 0x06u);  // straight to the texture state
    EXPECT_EQ(nine.writes[0].second >> 20 & 0x3F, 0x13u);
    EXPECT_EQ(DrawnJoints().at(0).rotation, ToFloats(Identity()));  // unturned
    EXPECT_TRUE(Values(nine, 0x3B).empty());
  }
  EXPECT_EQ(test::CountLogLines("DrawSpecialWeaponProjectile: owner 2 is no player"), 1);

  // Two pairs: group 0 has its pair, group 1 none.
  WriteU32(kProj + 0x120, 2);
  for (const std::uint32_t group : {0u, 1u}) {
    SCOPED_TRACE(testing::Message() << "two pairs, group " << group);
    Fresh();
    WriteF32(kPosition + 8, 300.0f);
    DrawSpecialWeaponProjectile(kProj, kCamera, kMain, kAngles, kPosition, 0, 0, group);
    EXPECT_EQ(Drawn(), group == 0 ? Names{"p0.1/0"} : Names{});
  }
  WriteU32(kProj + 0x120, 3);

  // Outside the clip volume: nothing, not even the lighting.
  Fresh();
  WriteVector(kPosition, {1.0e6f, 0.0f, 600.0f, 1.0f});
  DrawSpecialWeaponProjectile(kProj, kCamera, kMain, kAngles, kPosition, 0, 0, 1);
  EXPECT_EQ(Slot(kMain, 9).tags.size(), 1u);
}

}  // namespace
}  // namespace weapon_models_test
}  // namespace tavo::game
