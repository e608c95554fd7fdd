#include "world/models/model_channels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "log_lines.h"
#include "models_fixture.h"
#include "world/models/joints.h"

namespace tavo::game {
namespace model_channels_test {
namespace {

using test::SyntheticModel;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Root (channel 0) with children driven by channels 1, 2 and 1 again, and a
// grandchild under the second on channel 2; node flags carry the hide groups
// 0x10 and 0x20. Joints in pre-order: 0 root, 1 (ch 1, 0x10), 2 (ch 2, 0x20),
// 3 (ch 2, 0x30), 4 (ch 1, none). Three channels.
SyntheticModel ChannelModel() {
  SyntheticModel recipe;
  recipe.version = 180;
  recipe.nodes = {MeshNode(), MeshNode(), MeshNode(), MeshNode(), MeshNode()};
  recipe.nodes[0].children = {1, 2, 4};
  recipe.nodes[2].children = {3};
  const std::int32_t channels[5] = {0, 1, 2, 2, 1};
  const std::uint8_t flags[5] = {0x01, 0x10, 0x20, 0x30, 0x00};
  for (std::size_t i = 0; i < 5; ++i) {
    recipe.nodes[i].channel = channels[i];
    recipe.nodes[i].flags = flags[i];
  }
  return recipe;
}

class ModelChannelsTest : public ModelsTest {
 protected:
  void SetUp() override {
    ModelsTest::SetUp();
    Load(ChannelModel());
  }
  static std::vector<std::uint32_t> Flags(std::uint32_t instance = kInstance) {
    return ReadWords(ReadU32(instance + 0), 5);
  }
  static void SetFlags(const std::vector<std::uint32_t>& words, std::uint32_t instance = kInstance) {
    for (std::uint32_t i = 0; i < words.size(); ++i) WriteU32(ReadU32(instance + 0) + 4 * i, words[i]);
  }
  static std::uint32_t ChannelBits(std::uint32_t instance, std::uint32_t channel) {
    return ReadU32(ReadU32(instance + 4) + 4 * channel);
  }
};

TEST_F(ModelChannelsTest, TheModelHasTheLayoutTheTestsAssume) {
  ASSERT_EQ(ReadU32(kDef + 8), 5u);
  ASSERT_EQ(ReadU32(kDef + 4), 3u);
  EXPECT_EQ(ReadWords(ReadU32(kInstance + 8), 5), (std::vector<std::uint32_t>{0, 1, 2, 2, 1}));
  EXPECT_EQ(Flags(), (std::vector<std::uint32_t>{0, 0, 0, 0, 0}));
}

TEST_F(ModelChannelsTest, SettingAChannelStoresItAndMarksItsJointsDirtyUnlessTheValueIsAlreadyThere) {
  struct Case {
    const char* name;
    float before;
    float value;
    std::int32_t channel;
    bool stored;
    std::vector<std::uint32_t> flags;  // joint flag words after, from 0x1 on every joint
  };
  const Case cases[] = {
      {"new value", 0.5f, 0.75f, 1, true, {1, 5, 1, 1, 5}},
      {"other channel", 0.5f, 0.25f, 2, true, {1, 1, 5, 5, 1}},
      {"channel 0", 0.5f, 0.0f, 0, true, {5, 1, 1, 1, 1}},
      {"equal value", 0.75f, 0.75f, 1, false, {1, 1, 1, 1, 1}},
      {"negative zero equals zero", 0.0f, -0.0f, 1, false, {1, 1, 1, 1, 1}},
      {"NaN is stored", 0.5f, kNaN, 1, true, {1, 5, 1, 1, 5}},
      {"NaN over NaN is stored again", kNaN, kNaN, 2, true, {1, 1, 5, 5, 1}},
      {"channel equal to the count", 0.5f, 0.75f, 3, false, {1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t target = c.channel < 3 ? static_cast<std::uint32_t>(c.channel) : 0;
    WriteF32(ReadU32(kInstance + 4) + 4 * target, c.before);
    SetFlags({1, 1, 1, 1, 1});
    const std::uint32_t past_end = ReadU32(ReadU32(kInstance + 4) + 12);
    SetInstanceChannel(c.value, kInstance, c.channel);
    EXPECT_EQ(Flags(), c.flags);
    const float expected = c.stored ? c.value : c.before;
    EXPECT_EQ(ChannelBits(kInstance, target), std::bit_cast<std::uint32_t>(expected));
    EXPECT_EQ(ReadU32(ReadU32(kInstance + 4) + 12), past_end);
  }
}

TEST_F(ModelChannelsTest, ChannelsOfAnInstanceWithoutValuesOrDefinitionAreNeitherSetNorRead) {
  SetChannel(1, 0.25f);
  EXPECT_EQ(GetInstanceChannel(kInstance, 1), 0.25f);
  EXPECT_EQ(GetInstanceChannel(kInstance, 2), 0.5f);  // as the instance starts
  EXPECT_EQ(GetInstanceChannel(kInstance, 3), 0.0f);  // the channel count
  const std::uint32_t values = ReadU32(kInstance + 4), def = ReadU32(kInstance + 48);
  // Low memory that would pass for channel values and a large channel count.
  WriteU32(4, 100);
  WriteU32(8, 100);
  for (const std::uint32_t field : {4u, 48u}) {
    SCOPED_TRACE(field);
    WriteU32(kInstance + 4, values);
    WriteU32(kInstance + 48, def);
    WriteU32(kInstance + field, 0);
    EXPECT_EQ(GetInstanceChannel(kInstance, 1), 0.0f);
    SetInstanceChannel(0.75f, kInstance, 1);
    EXPECT_EQ(ReadF32(values + 4), 0.25f);
    EXPECT_EQ(Flags(), (std::vector<std::uint32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadU32(4), 100u);
    EXPECT_EQ(ReadU32(8), 100u);
  }
}

TEST_F(ModelChannelsTest, ChannelHidingSetsOrClearsBitZeroOfTheChannelsJointsOnly) {
  struct Case {
    std::int32_t channel, hide;
    std::vector<std::uint32_t> before, after;
  };
  const Case cases[] = {
      {2, 1, {0, 4, 2, 4, 0}, {0, 4, 3, 5, 0}},
      {1, 1, {0, 0, 1, 0, 0}, {0, 1, 1, 0, 1}},
      {2, 0, {1, 1, 7, 3, 1}, {1, 1, 6, 2, 1}},
      {2, 2, {1, 0, 6, 1, 0}, {1, 0, 6, 1, 0}},
      {2, -1, {1, 0, 6, 1, 0}, {1, 0, 6, 1, 0}},
      {3, 1, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << c.channel << " hide " << c.hide);
    SetFlags(c.before);
    SetChannelJointsHidden(kInstance, c.channel, c.hide);
    EXPECT_EQ(Flags(), c.after);
  }
}

TEST_F(ModelChannelsTest, NodeGroupsHideJointsByTheirNodeFlagsAndZeroShowsThemAgain) {
  // Node flags per joint: 0x01, 0x10, 0x20, 0x30, 0x00.
  struct Case {
    std::uint32_t groups;
    std::vector<std::uint32_t> after;  // from {1, 4, 0, 1, 2}
  };
  const Case cases[] = {
      {0, {1, 4, 0, 1, 0}},
      {1, {1, 6, 0, 3, 0}},
      {2, {1, 4, 2, 3, 0}},
      {3, {1, 6, 2, 3, 0}},
      {0xFC, {1, 4, 0, 1, 0}},  // only bits 0 and 1 count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.groups);
    SetFlags({1, 4, 0, 1, 2});
    SetNodeGroupsHidden(kInstance, c.groups);
    EXPECT_EQ(Flags(), c.after);
  }
  // 3 then 0: the groups are shown again, channel hiding stays.
  SetFlags({1, 1, 1, 0, 0});
  SetNodeGroupsHidden(kInstance, 3);
  EXPECT_EQ(Flags(), (std::vector<std::uint32_t>{1, 3, 3, 2, 0}));
  SetNodeGroupsHidden(kInstance, 0);
  EXPECT_EQ(Flags(), (std::vector<std::uint32_t>{1, 1, 1, 0, 0}));
}

TEST_F(ModelChannelsTest, HidingOnAnInstanceWithoutJointArraysWritesNothing) {
  // An instance built without arena room: every array word 0.
  const std::uint32_t bare = 0x0F0200;
  WriteU32(bare + 48, kDef);
  WriteU32(0, 0x11111111);
  WriteU32(4, 0x22222222);
  SetChannelJointsHidden(bare, 0, 1);
  SetNodeGroupsHidden(bare, 3);
  EXPECT_EQ(ReadU32(0), 0x11111111u);
  EXPECT_EQ(ReadU32(4), 0x22222222u);
  EXPECT_EQ(test::CountLogLinesEver("has no joint arrays"), 2);
}

// A ModelSet at 0x0E0000 whose per-player blocks are at 0x0E1000 (+0),
// 0x0E1100 (+28 bytes); player `player` has `count` variants of the
// channel model at 0x0E2000 (76 bytes apart).
class ModelSetAccessTest : public ModelChannelsTest {
 protected:
  static constexpr std::uint32_t kSet = 0x0E0000, kInstances = 0x0E2000;
  void MakeAircraft(std::int32_t player, std::uint32_t count) {
    WriteU32(kSet + 0, 0x0E1000);
    WriteU32(kSet + 28, 0x0E1100);
    WriteU32(0x0E1000 + 4 * static_cast<std::uint32_t>(player), kInstances);
    WriteU8(0x0E1100 + static_cast<std::uint32_t>(player), static_cast<std::uint8_t>(count));
    for (std::uint32_t i = 0; i < count; ++i) InitModelInstance(kInstances + 76 * i, kDef);
  }
  static std::uint32_t Variant(std::uint32_t i) { return kInstances + 76 * i; }
};

TEST_F(ModelSetAccessTest, SetChannelReachesEveryVariantOfThePlayersAircraft) {
  for (const std::int32_t player : {0, 1}) {
    SCOPED_TRACE(player);
    Memory().Fill(0x0E1000, 0, 0x200);
    MakeAircraft(player, 5);
    SetModelSetChannel(0.125f, kSet, player, 2);
    for (std::uint32_t i = 0; i < 5; ++i) {
      EXPECT_EQ(GetInstanceChannel(Variant(i), 2), 0.125f) << i;
      EXPECT_EQ(Flags(Variant(i)), (std::vector<std::uint32_t>{0, 0, 4, 4, 0})) << i;
    }
    // Through the flight scene's set, with its own argument order.
    WriteU32(0x4106A4, kSet);
    SetFlightModelChannel(1, player, 0.875f);
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(GetInstanceChannel(Variant(i), 1), 0.875f) << i;
    // Hiding reaches every variant too.
    SetModelJointsHidden(kSet, player, 1, 1);
    for (std::uint32_t i = 0; i < 5; ++i)
      EXPECT_EQ(Flags(Variant(i)), (std::vector<std::uint32_t>{0, 5, 4, 4, 5})) << i;
    SetModelJointsHidden(kSet, player, 1, 0);
    for (std::uint32_t i = 0; i < 5; ++i)
      EXPECT_EQ(Flags(Variant(i)), (std::vector<std::uint32_t>{0, 4, 4, 4, 4})) << i;
  }
}

TEST_F(ModelSetAccessTest, OnlyTheFirstKVariantsAreReachedAndAPlayerWithoutAircraftIsSkipped) {
  MakeAircraft(0, 5);
  WriteU8(0x0E1100, 3);
  SetModelSetChannel(0.25f, kSet, 0, 1);
  SetModelJointsHidden(kSet, 0, 2, 1);
  for (std::uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(GetInstanceChannel(Variant(i), 1), i < 3 ? 0.25f : 0.5f);
    EXPECT_EQ(Flags(Variant(i))[2], i < 3 ? 1u : 0u);
  }
  // The other player has no aircraft: its words are 0.
  SetModelSetChannel(0.75f, kSet, 1, 1);
  SetModelJointsHidden(kSet, 1, 1, 1);
  EXPECT_EQ(GetInstanceChannel(Variant(0), 1), 0.25f);
  // A count without an instance array: the channel setter tests the array,
  // so what guest 0 holds is never taken for an instance.
  WriteU8(0x0E1101, 2);
  WriteU32(4, 0x0E5000);
  WriteU32(48, kDef);
  SetModelSetChannel(0.75f, kSet, 1, 0);
  EXPECT_EQ(ReadU32(0x0E5000), 0u);
}

TEST_F(ModelSetAccessTest, JointMatrixComesFromTheFirstMatchingJointOfTheFirstOrFifthVariant) {
  // A second model, driven also by channel 3 (joint 1 of 2), for the fifth variant.
  SyntheticModel fifth_recipe;
  fifth_recipe.version = 180;
  fifth_recipe.nodes = {MeshNode(), MeshNode()};
  fifth_recipe.nodes[0].children = {1};
  fifth_recipe.nodes[1].channel = 3;
  test::WriteModelData(0x180000, fifth_recipe);
  const std::uint32_t fifth_def = 0x0F0400;
  InitModelDef(fifth_def, 0x180000);

  for (const std::uint32_t count : {4u, 5u}) {
    SCOPED_TRACE(count);
    Memory().Fill(0x0E1000, 0, 0x200);
    MakeAircraft(1, count);
    InitModelInstance(Variant(4), fifth_def);
    // Distinct world matrices: joint i of variant v holds 100v + 16i + element.
    for (std::uint32_t v = 0; v < 5; ++v)
      for (std::uint32_t i = 0; i < (v == 4 ? 2u : 5u); ++i)
        for (std::uint32_t e = 0; e < 16; ++e)
          WriteF32(ReadU32(Variant(v) + 16) + 64 * i + 4 * e, static_cast<float>(100 * v + 16 * i + e));
    const std::uint32_t dest = 0x0E3000;
    auto dest_value = [&](std::uint32_t e) { return ReadF32(dest + 4 * e); };

    // Channel 2 drives joints 2 and 3 of the first variant: joint 2 is taken.
    GetModelSetJointMatrix(kSet, dest, 2, 1);
    for (std::uint32_t e = 0; e < 16; ++e) EXPECT_EQ(dest_value(e), static_cast<float>(32 + e)) << e;
    EXPECT_EQ(ReadU32(kSet + 44), Variant(0));
    EXPECT_EQ(ReadU32(kSet + 40), 0u);

    // Channel 3 drives only the fifth variant's joint 1.
    for (std::uint32_t e = 0; e < 16; ++e) WriteF32(dest + 4 * e, -1.0f);
    WriteU32(0x4106A4, kSet);
    GetFlightJointMatrix(dest, 1, 3);
    for (std::uint32_t e = 0; e < 16; ++e)
      EXPECT_EQ(dest_value(e), count == 5 ? static_cast<float>(400 + 16 + e) : -1.0f) << e;
    EXPECT_EQ(ReadU32(kSet + 44), count == 5 ? Variant(4) : Variant(0));
  }
}

TEST_F(ModelSetAccessTest, OnlyJointsBelowTheDefinitionsJointCountAreSearchedOrMarked) {
  MakeAircraft(0, 4);
  for (std::uint32_t i = 0; i < 5; ++i)
    for (std::uint32_t e = 0; e < 16; ++e)
      WriteF32(ReadU32(Variant(0) + 16) + 64 * i + 4 * e, static_cast<float>(16 * i + e));
  // The definition now counts joints 0 and 1 only; channel 2 drives joints 2 and 3.
  WriteU32(kDef + 8, 2);
  const std::uint32_t dest = 0x0E3000;
  for (std::uint32_t e = 0; e < 16; ++e) WriteF32(dest + 4 * e, -1.0f);
  GetModelSetJointMatrix(kSet, dest, 2, 0);
  EXPECT_EQ(ReadWords(dest, 16), std::vector<std::uint32_t>(16, std::bit_cast<std::uint32_t>(-1.0f)));
  // Channel 0 drives joint 0 alone: the search starts there.
  GetModelSetJointMatrix(kSet, dest, 0, 0);
  for (std::uint32_t e = 0; e < 16; ++e) EXPECT_EQ(ReadF32(dest + 4 * e), static_cast<float>(e)) << e;

  SetFlags({0, 0, 0, 0, 0}, Variant(0));
  SetInstanceChannel(0.75f, Variant(0), 2);
  EXPECT_EQ(ReadF32(ReadU32(Variant(0) + 4) + 8), 0.75f);
  EXPECT_EQ(Flags(Variant(0)), (std::vector<std::uint32_t>{0, 0, 0, 0, 0}));
  // Hiding from joint 0 on: channel 0 hides the root, the groups clear its
  // stale group bit (its node has no group flag) and set joint 1's.
  SetFlags({2, 0, 0, 0, 0}, Variant(0));
  SetChannelJointsHidden(Variant(0), 0, 1);
  SetChannelJointsHidden(Variant(0), 2, 1);
  SetNodeGroupsHidden(Variant(0), 3);
  EXPECT_EQ(Flags(Variant(0)), (std::vector<std::uint32_t>{1, 2, 0, 0, 0}));
}

TEST_F(ModelSetAccessTest, JointMatrixOfAPlayerWithoutAircraftLeavesTheMatrix) {
  WriteU32(kSet + 0, 0x0E1000);
  WriteU32(kSet + 28, 0x0E1100);
  WriteU8(0x0E1100, 5);
  const std::uint32_t dest = 0x0E3000;
  WriteF32(dest, 7.0f);
  GetModelSetJointMatrix(kSet, dest, 0, 0);
  EXPECT_EQ(ReadF32(dest), 7.0f);
  EXPECT_EQ(ReadU32(kSet + 40), 0u);
  EXPECT_EQ(test::CountLogLinesEver("has no aircraft"), 1);
}

TEST_F(ModelSetAccessTest, LightAndWeaponWordsGoToThePlayersFields) {
  const std::uint32_t direction = 0x0E3000;
  WriteVector(direction, {0.25f, -1.5f, 3.0f, 1e-40f});
  WriteU32(direction + 12, 0x00000001);  // a denormal's bits pass unchanged
  SetModelSetLight(kSet, 1, direction, 0x80402010);
  EXPECT_EQ(ReadWords(kSet + 96, 4), ReadWords(direction, 4));
  EXPECT_EQ(ReadU32(kSet + 116), 0x80402010u);
  EXPECT_EQ(ReadWords(kSet + 80, 4), (std::vector<std::uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(ReadU32(kSet + 112), 0u);

  // A ProjectileModelSet with both players' display records.
  const std::uint32_t proj = 0x0E4000;
  WriteU32(proj + 64, 0x0E4100);
  WriteU32(proj + 68, 0x0E4200);
  const std::uint32_t fixed[2] = {0x0E4300, 0x0E4310}, pylon[2] = {0x0E4400, 0x0E4420};
  for (std::uint32_t p = 0; p < 2; ++p) {
    WriteU32(0x0E4100 + 4 * p, fixed[p]);
    WriteU32(0x0E4200 + 4 * p, pylon[p]);
  }
  struct Case {
    std::int32_t player, table, slot;
    std::uint32_t written;  // address that takes the value, 0 = none
  };
  const Case cases[] = {
      {0, 0, 0, 0x0E4300}, {1, 0, 1, 0x0E4314}, {0, 1, 0, 0x0E4400},
      {1, 1, 5, 0x0E4434}, {0, 2, 0, 0},        {1, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.player << " " << c.table << " " << c.slot);
    Memory().Fill(0x0E4300, 0, 0x200);
    SetWeaponModelVisible(proj, c.player, c.table, c.slot, 0xABCD0001);
    for (std::uint32_t a = 0x0E4300; a < 0x0E4500; a += 4)
      EXPECT_EQ(ReadU32(a), a == c.written ? 0xABCD0001u : 0u) << std::hex << a;
  }
}

TEST_F(ModelSetAccessTest, WeaponWordsOfAPlayerWithoutDisplayRecordsAreNotWrittenAtGuestZero) {
  // The loader leaves a player's display record address 0 when the work arena
  // had no room for it; low memory holds a pattern a write there would change.
  Memory().Fill(0, 0xEE, 0x100);
  const std::uint32_t proj = 0x0E4000;
  WriteU32(proj + 64, 0x0E4100);
  WriteU32(proj + 68, 0x0E4200);
  WriteU32(0x0E4100, 0);
  WriteU32(0x0E4104, 0x0E4310);
  WriteU32(0x0E4200, 0);
  WriteU32(0x0E4204, 0x0E4420);
  for (const std::int32_t table : {0, 1})
    for (const std::int32_t slot : {0, 1}) SetWeaponModelVisible(proj, 0, table, slot, 0xABCD0001);
  EXPECT_EQ(ReadWords(0, 64), std::vector<std::uint32_t>(64, 0xEEEEEEEE));
  EXPECT_EQ(test::CountLogLinesEver("has no weapon display record"), 1);
  // The other player's records still take the words.
  SetWeaponModelVisible(proj, 1, 0, 1, 0xABCD0001);
  SetWeaponModelVisible(proj, 1, 1, 5, 0xABCD0002);
  EXPECT_EQ(ReadU32(0x0E4314), 0xABCD0001u);
  EXPECT_EQ(ReadU32(0x0E4434), 0xABCD0002u);
}

}  // namespace
}  // namespace model_channels_test
}  // namespace tavo::game
