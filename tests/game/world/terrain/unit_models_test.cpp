#include "world/terrain/unit_models.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "archive_builder.h"
#include "flight_scenario.h"
#include "log_lines.h"
#include "model_data_builder.h"
#include "world/models/model_defs.h"

namespace tavo::game::test_units {
namespace unit_models_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Words(std::initializer_list<std::uint32_t> words) {
  Bytes bytes;
  for (std::uint32_t w : words)
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
  return bytes;
}

// A model of four joints on channels 0..3 whose radius (+56 of the header,
// copied to instance +64), ground offset (+24, to +68) and extent tell the
// levels of detail apart.
Bytes Model(float tag) {
  test::SyntheticModel recipe;
  recipe.version = 191;
  recipe.size_word = std::bit_cast<std::uint32_t>(tag);
  recipe.extra_word = std::bit_cast<std::uint32_t>(tag + 0.5f);
  recipe.extent = {0, 0, 0, tag * 2.0f};
  recipe.nodes = {test::SyntheticNode{}, test::SyntheticNode{}, test::SyntheticNode{}, test::SyntheticNode{}};
  recipe.nodes[0].children = {1, 2, 3};
  for (std::int32_t i = 0; i < 4; ++i) {
    recipe.nodes[i].channel = i;
    recipe.nodes[i].flags = 1;
    recipe.nodes[i].translation = {static_cast<float>(i + 1), 0, 0, 1};
  }
  return test::BuildModelData(recipe).bytes;
}

Bytes OldFormat(std::uint32_t version, std::uint32_t detail_class, std::uint32_t models, float tag) {
  std::vector<Bytes> entries = {Words({version, detail_class, 0, 0})};
  for (std::uint32_t m = 0; m < models; ++m) entries.push_back(Model(tag + static_cast<float>(m)));
  return test::BuildArchive(entries).bytes;
}

class UnitModelsTest : public test::FlightScenario {
 protected:
  static constexpr std::uint32_t kPlayerArchive = 0x600000, kUnitArchive = 0x700000;
  static constexpr std::uint32_t kTable = kModelTable;

  void SetUp() override {
    FlightScenario::SetUp();
    // The arena hands out blocks as the last scene left them.
    Memory().Fill(kArenaBase, 0xA5, kArenaSize);
  }

  // Player 0: a new-format archive (class 2, two extras); player 1: none.
  // Kinds: 0 old format with two models, 1 five entries with a new version
  // word (old format, four models), 2 old format with no model.
  // Units: 0 and 1 players; 2 variants [1, none]; 3 [0]; 4 [2, 7 (no such kind)].
  void BuildTable() {
    player_entries_ = test::WriteArchive(kPlayerArchive, {Words({160, 2}), test::BuildArchive({Bytes(64, 1), Bytes(64, 2)}).bytes,
                                                          Bytes(32, 0x22), Model(1), Model(2), Model(3), Model(4)});
    WriteU32(kWork + 5980, kPlayerArchive);
    WriteU32(kWork + 5980 + 64, 0);
    kind_entries_ = test::WriteArchive(kUnitArchive, {OldFormat(100, 1, 2, 10), OldFormat(200, 0, 4, 20), OldFormat(100, 0, 0, 30)});
    WriteU32(kWork + 5864, kUnitArchive);
    AddVariants(AddUnit(0, 0), {9});
    AddVariants(AddUnit(1, 0), {9});
    AddVariants(AddUnit(2, 2), {1, 255});
    AddVariants(AddUnit(3, 2), {0});
    AddVariants(AddUnit(4, 2), {2, 7});
    CreateUnitModelTable(kTable);
  }
  static void AddVariants(std::uint32_t unit, std::vector<std::uint8_t> kinds) {
    WriteU8(unit + 91, static_cast<std::uint8_t>(kinds.size()));
    for (std::size_t j = 0; j < kinds.size(); ++j) WriteU8(unit + 88 + static_cast<std::uint32_t>(j), kinds[j]);
  }
  static std::uint32_t Variant(std::uint32_t unit, std::uint32_t j) {
    return ReadU32(ReadU32(kTable) + 24 * unit + 8) + 32 * j;
  }
  static std::uint32_t Instance(std::uint32_t unit, std::uint32_t k) { return ReadU32(Variant(unit, 0)) + 76 * k; }
  static float Channel(std::uint32_t instance, std::uint32_t ch) { return ReadF32(ReadU32(instance + 4) + 4 * ch); }

  std::vector<std::uint32_t> player_entries_, kind_entries_;
};

TEST_F(UnitModelsTest, TableIsBuiltInTheArenaInTheGamesOrder) {
  BuildTable();
  const std::uint32_t players = kArenaBase;  // two player kinds first
  const std::uint32_t p0_defs = ReadU32(players + 0);
  EXPECT_EQ(p0_defs, kArenaBase + 48);
  // The first definition's joint array follows the 160 bytes of four definitions.
  EXPECT_EQ(ReadU32(p0_defs + 32), p0_defs + 160);
  const std::uint32_t p0_extras = ReadU32(players + 4);
  EXPECT_GT(p0_extras, p0_defs + 160);  // after the definitions' own arrays
  EXPECT_EQ(p0_extras % 16, 0u);
  const std::uint32_t kind_words = ReadU32(kTable + 8);
  EXPECT_EQ(kind_words, p0_extras + 16);
  const std::uint32_t kinds = kind_words + 12;  // 4 bytes per kind, then 20 per kind
  EXPECT_EQ(ReadU32(kinds + 0), kind_words + 80);  // kind 0's definitions after 60 bytes of kinds, aligned
  // Kind 0 (three entries): 119 bytes of definitions, then the first joint array.
  EXPECT_EQ(ReadU32(ReadU32(kinds + 0) + 32), ReadU32(kinds + 0) + 128);
  const std::uint32_t kind2_defs = ReadU32(kinds + 40);
  EXPECT_GT(kind2_defs, ReadU32(kinds + 20));
  // Kind 2 has one entry: 40 x 1 - 1 = 39 bytes for no definition.
  EXPECT_EQ(ReadU32(kTable + 0), kind2_defs + 48);
  const std::uint32_t entries = ReadU32(kTable + 0);
  EXPECT_EQ(ReadU32(entries + 8), entries + 128);       // unit 0's variants after 5 entries of 24
  EXPECT_EQ(ReadU32(entries + 128), entries + 128 + 32);  // its instances next
  for (std::uint32_t i = 1; i < 5; ++i) EXPECT_GT(ReadU32(entries + 24 * i + 8), ReadU32(entries + 24 * (i - 1) + 8));
  EXPECT_EQ(ReadU32(kTable + 12), 3u);
  EXPECT_EQ(ReadU32(kTable + 32804), 0xFFFFFFFFu);
}

TEST_F(UnitModelsTest, KindsFollowTheirArchiveFormat) {
  BuildTable();
  const std::uint32_t players = kArenaBase;
  // New format: texture entry 2, four definitions of entries 3-6, extras list.
  EXPECT_EQ(ReadU32(players + 8), player_entries_[2]);
  EXPECT_EQ(ReadU32(players + 12), 2u);
  EXPECT_EQ(ReadU32(players + 16), 4u);
  for (std::uint32_t m = 0; m < 4; ++m) EXPECT_EQ(ReadU32(ReadU32(players) + 40 * m), player_entries_[3 + m]);
  const std::uint32_t extras = ReadU32(players + 4);
  EXPECT_EQ(ReadU32(extras + 0), player_entries_[1] + ReadU32(player_entries_[1] + 4));
  EXPECT_EQ(ReadU32(extras + 4), player_entries_[1] + ReadU32(player_entries_[1] + 8));
  // No archive: all five words 0.
  for (std::uint32_t k = 0; k < 20; k += 4) EXPECT_EQ(ReadU32(players + 20 + k), 0u) << k;

  const std::uint32_t kinds = ReadU32(kTable + 8) + 12;
  struct Expect {
    std::uint32_t defs, detail_class;
  } expect[3] = {{2, 1}, {4, 0}, {0, 0}};
  for (std::uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const std::uint32_t kind = kinds + 20 * k;
    // Old format (also five entries whatever the version): texture is entry 0.
    EXPECT_EQ(ReadU32(kind + 8), kind_entries_[k] + ReadU32(kind_entries_[k] + 4));
    EXPECT_EQ(ReadU32(kind + 4), 0u);
    EXPECT_EQ(ReadU32(kind + 12), expect[k].detail_class);
    EXPECT_EQ(ReadU32(kind + 16), expect[k].defs);
    for (std::uint32_t m = 0; m < expect[k].defs; ++m)
      EXPECT_EQ(ReadU32(ReadU32(kind) + 40 * m), kind_entries_[k] + ReadU32(kind_entries_[k] + 8 + 4 * m));
  }
}

TEST_F(UnitModelsTest, VariantsTakeTheirKindOrStayEmpty) {
  BuildTable();
  const std::uint32_t players = kArenaBase, kinds = ReadU32(kTable + 8) + 12;
  struct Case {
    std::uint32_t unit, j;
    std::uint32_t kind_index;  // variant +12
    std::uint32_t kind;        // the UnitModelKind, 0 for an empty variant
  } cases[] = {
      {0, 0, 9, players},                // players take their own kind whatever the byte says
      {1, 0, 9, players + 20},           // player 1 has no archive: no instances
      {2, 0, 1, kinds + 20},             // five-entry kind: four instances
      {2, 1, 0xFFFFFFFF, 0},             // 255: empty
      {3, 0, 0, kinds},                  // old format: two instances
      {4, 0, 2, kinds + 40},             // a kind without definitions
      {4, 1, 0xFFFFFFFF, 0},             // kind 7 of 3: empty
  };
  EXPECT_EQ(test::CountLogLines("names model kind 7 of 3"), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "unit " << c.unit << " variant " << c.j);
    const std::uint32_t v = Variant(c.unit, c.j);
    EXPECT_EQ(ReadU32(v + 12), c.kind_index);
    if (c.kind == 0) {
      for (std::uint32_t off : {0u, 4u, 8u, 16u, 20u}) EXPECT_EQ(ReadU32(v + off), 0u) << off;
      continue;
    }
    const std::uint32_t n = ReadU32(c.kind + 16);
    EXPECT_EQ(ReadU32(v + 16), n);
    EXPECT_EQ(ReadU32(v + 8), ReadU32(c.kind + 8));
    EXPECT_EQ(ReadU32(v + 4), ReadU32(c.kind + 4));
    EXPECT_EQ(ReadU32(v + 20), ReadU32(c.kind + 12));
    for (std::uint32_t m = 0; m < n; ++m) {
      const std::uint32_t instance = ReadU32(v) + 76 * m;
      EXPECT_EQ(ReadU32(instance + 48), ReadU32(c.kind) + 40 * m);
      EXPECT_EQ(Channel(instance, 0), 0.5f);  // a built instance
    }
  }
  EXPECT_EQ(ReadU32(ReadU32(kTable) + 24 * 2 + 4), 2u);
}

TEST_F(UnitModelsTest, AKindJustPastTheArchiveLeavesTheFirstUnitVariantEmpty) {
  // One kind: kind 1 names the entry just past the archive, on unit 2.
  test::WriteArchive(kUnitArchive, {OldFormat(100, 0, 2, 10)});
  WriteU32(kWork + 5864, kUnitArchive);
  AddVariants(AddUnit(0, 0), {255});
  AddVariants(AddUnit(1, 0), {255});
  AddVariants(AddUnit(2, 2), {1});
  CreateUnitModelTable(kTable);
  const std::uint32_t v = Variant(2, 0);
  EXPECT_EQ(ReadU32(v + 12), 0xFFFFFFFFu);
  for (std::uint32_t off : {0u, 4u, 8u, 16u, 20u}) EXPECT_EQ(ReadU32(v + off), 0u) << off;
  EXPECT_EQ(test::CountLogLines("names model kind 1 of 1"), 1);
}

TEST_F(UnitModelsTest, AnArenaWithoutRoomStopsTheLoadWithAnError) {
  WriteU32(0x411784, 48);  // room for the two player kinds only
  WriteU32(kWork + 5864, kUnitArchive);
  test::WriteArchive(kUnitArchive, {OldFormat(100, 1, 1, 10)});
  AddVariants(AddUnit(2, 2), {0});
  WriteU32(kTable + 8, 0x12345678);
  CreateUnitModelTable(kTable);
  EXPECT_EQ(test::CountLogLines("unit models stop loading here"), 1);
  EXPECT_EQ(ReadU32(kTable + 8), 0x12345678u);
  EXPECT_EQ(ReadU32(kTable + 0), 0u);
  EXPECT_EQ(ReadU32(kTable + 32804), 0u);
  for (std::uint32_t a = 0; a < 256; a += 4) EXPECT_EQ(ReadU32(a), 0u) << a;
}

TEST_F(UnitModelsTest, AShortNewFormatArchiveLeavesTheKindEmpty) {
  test::WriteArchive(kPlayerArchive, {Words({160, 2}), Bytes(16, 0), Bytes(32, 0x22), Model(1)});
  LoadUnitModelKind(kTable, 0x320000, kPlayerArchive);
  for (std::uint32_t k : {0u, 4u, 8u, 16u}) EXPECT_EQ(ReadU32(0x320000 + k), 0u) << k;
  EXPECT_EQ(test::CountLogLines("fewer than its four models need"), 1);
}

TEST_F(UnitModelsTest, AnOldFormatKindTakesFortyBytesPerEntryLessOne) {
  // n entries: 40n - 1 bytes for the definitions, so the first joint array
  // lands on the next 16-byte boundary after them.
  const struct {
    std::uint32_t models, joints_at;
  } cases[] = {{1, 80}, {3, 160}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.models);
    const std::vector<std::uint32_t> entries = test::WriteArchive(0x700000, {OldFormat(100, 0, c.models, 10)});
    Memory().Fill(0x320000, 0xA5, 20);
    LoadUnitModelKind(kTable, 0x320000, entries[0]);
    const std::uint32_t defs = ReadU32(0x320000);
    EXPECT_EQ(ReadU32(0x320000 + 16), c.models);
    EXPECT_EQ(ReadU32(defs + 32), defs + c.joints_at);
  }
}

TEST_F(UnitModelsTest, ChannelSettersReachAtMostThreeInstances) {
  BuildTable();
  SetUnitModelChannel(0.25f, kTable, 2, 1);
  for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(Channel(Instance(2, k), 1), k < 3 ? 0.25f : 0.5f) << k;
  EXPECT_EQ(GetUnitModelChannel(kTable, 2, 1), 0.25f);
  SetUnitModelChannel(0.75f, kTable, 3, 2);  // two instances: both
  for (std::uint32_t k = 0; k < 2; ++k) EXPECT_EQ(Channel(Instance(3, k), 2), 0.75f) << k;

  // The current variant decides; an empty one takes and gives nothing.
  WriteU8(Unit(2) + 90, 1);
  EXPECT_EQ(GetUnitModelInstances(kTable, 2), 0u);
  SetUnitModelChannel(0.125f, kTable, 2, 1);
  EXPECT_EQ(GetUnitModelChannel(kTable, 2, 1), 0.0f);
  WriteU8(Unit(2) + 90, 0);
  EXPECT_EQ(GetUnitModelInstances(kTable, 2), ReadU32(Variant(2, 0)));
  EXPECT_EQ(Channel(Instance(2, 0), 1), 0.25f);

  // A variant or unit past the table is refused with a warning.
  WriteU8(Unit(3) + 90, 1);
  EXPECT_EQ(GetUnitModelInstances(kTable, 3), 0u);
  EXPECT_EQ(test::CountLogLines("model variant 1 of 1"), 1);
  EXPECT_EQ(GetUnitModelInstances(kTable, 5), 0u);
  EXPECT_EQ(test::CountLogLines("asked for; the table has 5"), 1);
}

TEST_F(UnitModelsTest, FirstInstanceQueries) {
  BuildTable();
  // Unit 2's kind 1 has models tagged 20, 21, 22, 23 for its levels.
  EXPECT_EQ(GetUnitModelRadius(kTable, 2), 20.0f);
  EXPECT_EQ(GetUnitModelGroundOffset(kTable, 2), 20.5f);
  EXPECT_EQ(GetUnitTrailHalfSpan(kTable, 2), 44.0f);  // the third level's extent
  // Unit 3 has two instances: no third one for the trail.
  EXPECT_EQ(GetUnitTrailHalfSpan(kTable, 3), 0.0f);
  EXPECT_EQ(test::CountLogLines("no third instance"), 1);
  // Unit 4's kind has no definitions: the queries skip it (nothing is read
  // through the empty variant's instance address 0).
  WriteF32(0x40, 3.0f);
  WriteF32(0x44, 4.0f);
  EXPECT_EQ(GetUnitModelRadius(kTable, 4), 0.0f);
  EXPECT_EQ(GetUnitModelGroundOffset(kTable, 4), 0.0f);
  EXPECT_EQ(GetUnitModelChannel(kTable, 4, 0), 0.0f);

  // Players: the collision instance of the ModelSet, 10 without one.
  WriteU32(kModelSet + 8, 0x520000);
  WriteU32(0x520000, Instance(3, 1));
  WriteU32(0x520004, 0);
  EXPECT_EQ(GetUnitModelRadius(kTable, 0), 11.0f);
  EXPECT_EQ(GetUnitModelRadius(kTable, 1), 10.0f);
  // Each player reads its own word of the array.
  WriteU32(0x520000, 0);
  WriteU32(0x520004, Instance(3, 1));
  EXPECT_EQ(GetUnitModelRadius(kTable, 0), 10.0f);
  EXPECT_EQ(GetUnitModelRadius(kTable, 1), 11.0f);
}

TEST_F(UnitModelsTest, CopyUnitJointMatrixTakesTheFirstJointWithTheId) {
  BuildTable();
  const std::uint32_t first = Instance(2, 0);
  const std::uint32_t ids = ReadU32(first + 8), worlds = ReadU32(first + 16);
  WriteU32(ids + 4 * 1, 7);
  WriteU32(ids + 4 * 3, 7);
  for (std::uint32_t k = 0; k < 16; ++k) {
    WriteF32(worlds + 64 + 4 * k, static_cast<float>(k + 1));
    WriteF32(worlds + 192 + 4 * k, -1.0f);
  }
  CopyUnitJointMatrix(kTable, 0x330000, 2, 7);
  for (std::uint32_t k = 0; k < 16; ++k) EXPECT_EQ(ReadF32(0x330000 + 4 * k), static_cast<float>(k + 1)) << k;
  Memory().Fill(0x330000, 0x5A, 64);
  CopyUnitJointMatrix(kTable, 0x330000, 2, 8);
  for (std::uint32_t k = 0; k < 64; k += 4) EXPECT_EQ(ReadU32(0x330000 + k), 0x5A5A5A5Au) << k;
}

TEST_F(UnitModelsTest, JointUpdateCoversFlaggedNonPlayerUnitsUpToFourInstances) {
  const std::vector<std::uint32_t> kind_entries = test::WriteArchive(kUnitArchive, {OldFormat(100, 0, 6, 40)});
  WriteU32(kWork + 5864, kUnitArchive);
  // Player 1 has a kind of its own and every flag: players are updated
  // through the ModelSet only, never through their table entries.
  WriteU32(kWork + 5980 + 64, kind_entries[0]);
  AddVariants(AddUnit(0, 0), {255});
  AddVariants(AddUnit(1, 0, {}, 0x30000200), {0});
  AddVariants(AddUnit(2, 2, {}, 0x30000200), {0});
  AddVariants(AddUnit(3, 2, {}, 0x30000000), {0});
  AddVariants(AddUnit(4, 2, {}, 0x10000200), {0});
  CreateUnitModelTable(kTable);
  // Joint 0 of every instance dirty, its world matrix marked.
  const auto mark = [](std::uint32_t instance) {
    WriteU32(ReadU32(instance + 0), 4);
    WriteF32(ReadU32(instance + 16) + 48, -9.0f);
  };
  const auto updated = [](std::uint32_t instance) { return ReadF32(ReadU32(instance + 16) + 48) == 1.0f; };
  for (std::uint32_t u = 1; u < 5; ++u)
    for (std::uint32_t k = 0; k < 6; ++k) mark(Instance(u, k));
  // Player 0's variant model in the ModelSet.
  WriteU32(kModelSet + 0, 0x520000);
  WriteU32(0x520000, Instance(3, 5));
  WriteU32(kModelSet + 28, 0x520010);
  WriteU8(0x520010, 1);
  WriteU32(kModelSet + 8, 0x520020);
  WriteU32(kTable + 32804, 5);

  UpdateUnitJointMatrices(kTable);
  for (std::uint32_t k = 0; k < 6; ++k) {
    EXPECT_EQ(updated(Instance(2, k)), k < 4) << k;
    EXPECT_FALSE(updated(Instance(4, k))) << k;
    EXPECT_FALSE(updated(Instance(1, k))) << k;
  }
  for (std::uint32_t k = 0; k < 5; ++k) EXPECT_FALSE(updated(Instance(3, k))) << k;
  EXPECT_TRUE(updated(Instance(3, 5)));  // through the ModelSet
  EXPECT_EQ(ReadU32(kTable + 32804), 0xFFFFFFFFu);
}

TEST_F(UnitModelsTest, TargetMarkerAnimatesByFrameAndStep) {
  BuildTable();
  WriteU32(kWork + 5724, 485);  // 485 mod 240 = 5
  WriteU32(kWork + 5716, 60);
  struct Case {
    std::uint16_t step;
    std::uint32_t flags;
    float ch2, ch3;
  } cases[] = {
      {20, 0, 0.0f, 0.0f},
      {25, 0x4000000, 0.5f, 0.0f},
      {25, 0, 0.0f, 0.5f},
      {25, ~0x4000000u, 0.0f, 0.5f},  // only that flag selects channel 2
      {11, 0, 0.25f, 0.25f},  // other steps leave channels 2 and 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    for (std::uint32_t k = 0; k < 4; ++k) {
      WriteF32(ReadU32(Instance(2, k) + 4) + 8, 0.25f);
      WriteF32(ReadU32(Instance(2, k) + 4) + 12, 0.25f);
    }
    WriteU16(kMain + 14, c.step);
    WriteU32(kState + 32, c.flags);
    AnimateTargetMarker(2);
    for (std::uint32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(Channel(Instance(2, k), 1), 5.0f / 240.0f);
      EXPECT_EQ(Channel(Instance(2, k), 2), c.ch2);
      EXPECT_EQ(Channel(Instance(2, k), 3), c.ch3);
    }
    EXPECT_EQ(Channel(Instance(2, 3), 1), 0.5f);
  }
}

}  // namespace
}  // namespace unit_models_test
}  // namespace tavo::game::test_units
