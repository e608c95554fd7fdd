#include "world/models/model_sets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "archive_builder.h"
#include "log_lines.h"
#include "models_fixture.h"
#include "texture_data_builder.h"

namespace tavo::game {
namespace model_sets_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint32_t>;

constexpr std::uint32_t kWork = 0x500000;
constexpr std::uint32_t kSet = 0x0E0000;
constexpr std::uint32_t kProj = 0x0E0400;
constexpr std::uint32_t kAircraft[2] = {0x200000, 0x280000};
constexpr std::uint32_t kTextures[2] = {0x300000, 0x320000};
constexpr std::uint32_t kCollision[2] = {0x340000, 0x360000};
constexpr std::uint32_t kProjectiles = 0x380000;
constexpr std::uint32_t kProjectileTexture = 0x3C0000;

// A one-joint model data block.
Bytes Model() {
  test::SyntheticModel recipe;
  recipe.version = 180;
  recipe.nodes = {MeshNode()};
  return test::BuildModelData(recipe).bytes;
}
// A model block whose first word (not read by the model code) is `word`.
Bytes ModelWithFirstWord(std::uint32_t word) {
  Bytes b = Model();
  std::memcpy(b.data(), &word, 4);
  return b;
}
Bytes Blob(std::uint32_t first_word) {
  Bytes b(16, 0);
  std::memcpy(b.data(), &first_word, 4);
  return b;
}

// An archive written at `address` and the addresses of its entries and of
// the entries of the nested archives among them (per entry; empty when the
// entry is not nested).
struct Written {
  std::vector<std::uint32_t> entries;
  std::vector<std::vector<std::uint32_t>> nested;
};
struct Entry {
  Bytes bytes;
  std::vector<Bytes> nested;  // when not empty, the entry is an archive of these
};
Written WriteEntries(std::uint32_t address, const std::vector<Entry>& entries) {
  std::vector<Bytes> blocks;
  std::vector<std::vector<std::uint32_t>> nested_offsets;
  for (const Entry& e : entries) {
    if (e.nested.empty()) {
      blocks.push_back(e.bytes);
      nested_offsets.emplace_back();
    } else {
      const test::ArchiveImage image = test::BuildArchive(e.nested);
      blocks.push_back(image.bytes);
      nested_offsets.push_back(image.entry_offsets);
    }
  }
  Written w;
  w.entries = test::WriteArchive(address, blocks);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    w.nested.emplace_back();
    for (const std::uint32_t off : nested_offsets[i]) w.nested.back().push_back(w.entries[i] + off);
  }
  return w;
}

// A weapon sub-archive: entries 0 and 1 not models, 2 and 3 the pair.
Entry WeaponEntry() { return {{}, {Blob(1), Blob(2), Model(), Model()}}; }

// An aircraft archive: header with the version, five node-effect records,
// the variant models and `weapons` weapon sub-archives.
std::vector<Entry> AircraftEntries(std::int32_t version, std::uint32_t variants, std::uint32_t weapons,
                                   std::uint32_t node_effects = 5) {
  std::vector<Entry> e;
  e.push_back({Blob(static_cast<std::uint32_t>(version)), {}});
  std::vector<Bytes> effects;
  for (std::uint32_t j = 0; j < node_effects; ++j) effects.push_back(Blob(0xE0 + j));
  e.push_back({{}, effects});
  for (std::uint32_t j = 0; j < variants; ++j) e.push_back({Model(), {}});
  for (std::uint32_t j = 0; j < weapons; ++j) e.push_back(WeaponEntry());
  return e;
}

class ModelSetsTest : public ModelsTest {
 protected:
  void SetUp() override {
    ModelsTest::SetUp();
    WriteU32(0x4104C4, kWork);
    WriteU32(0x4106A4, kSet);
    WriteU32(0x4106A8, kProj);
    // The records exist before loading, with whatever they held.
    Memory().Fill(kSet, 0x5A, 0x100);
    Memory().Fill(kProj, 0x5A, 0x100);
  }
  static void SetArchive(std::uint32_t offset, std::uint32_t address) { WriteU32(kWork + offset, address); }
  // Per-player words and bytes through the records' block addresses.
  static std::uint32_t P(std::uint32_t record, std::uint32_t field, std::uint32_t p) {
    return ReadU32(ReadU32(record + field) + 4 * p);
  }
  static std::uint32_t K(std::uint32_t p) { return ReadU8(ReadU32(kSet + 28) + p); }

  // Both players' weapons none, a projectile archive of one two-model
  // sub-archive, and a projectile texture.
  void WriteCommonProjectiles() {
    WriteEntries(kProjectiles, {{{}, {Model(), Model()}}});
    SetArchive(5792, kProjectiles);
    test::WriteTextureData(kProjectileTexture, {});
    SetArchive(5796, kProjectileTexture);
  }
};

TEST_F(ModelSetsTest, VersionChoosesFourOrFiveVariantsAndTheArenaIsUsedInOrder) {
  for (const std::int32_t version : {179, 180}) {
    SCOPED_TRACE(version);
    SetArena(kArenaBase, kArenaSize);
    const std::uint32_t variants = version < 180 ? 4 : 5;
    const Written aircraft = WriteEntries(kAircraft[0], AircraftEntries(version, variants, 0));
    SetArchive(5972, kAircraft[0]);
    SetArchive(5972 + 64, 0);
    test::SyntheticTexture t0, t1, t2;
    t0.base = t1.base = t2.base = 0x0777;
    t0.clut_base = t1.clut_base = t2.clut_base = 0x0555;
    // Buffer widths: InitTextureRecord's rounding to even for the indexed
    // format is overwritten for textures 0 and 1 only.
    t0.width = 128;
    t1.width = 129;
    const std::vector<std::uint32_t> textures =
        test::WriteArchive(kTextures[0], {test::BuildTextureData(t0), test::BuildTextureData(t1), test::BuildTextureData(t2),
                                          test::BuildTextureData(t2), test::BuildTextureData(t2)});
    SetArchive(5976, kTextures[0]);
    const std::vector<std::uint32_t> collision =
        test::WriteArchive(kCollision[0], {Blob(0), Blob(1), Blob(0xC2), Model(), Model(), Model(), Model()});
    SetArchive(5980, kCollision[0]);
    WriteCommonProjectiles();

    LoadFlightModelSet(kSet);

    // The per-player blocks, in their order and alignments.
    const std::uint32_t b = kArenaBase;
    EXPECT_EQ(ReadU32(kSet + 0), b);
    EXPECT_EQ(ReadU32(kSet + 4), b + 16);
    EXPECT_EQ(ReadU32(kSet + 20), b + 64);
    EXPECT_EQ(ReadU32(kSet + 48), b + 32);
    EXPECT_EQ(ReadU32(kSet + 52), b + 48);
    EXPECT_EQ(ReadU32(kSet + 68), b + 72);
    EXPECT_EQ(ReadU32(kSet + 28), b + 80);
    EXPECT_EQ(ReadU32(kSet + 8), b + 96);
    EXPECT_EQ(ReadU32(kSet + 12), b + 112);
    EXPECT_EQ(ReadU32(kSet + 16), b + 128);
    // Then the variant instances and definitions.
    const std::uint32_t instances = b + 144, defs = b + 144 + (variants == 4 ? 304 : 384);
    EXPECT_EQ(P(kSet, 0, 0), instances);
    EXPECT_EQ(P(kSet, 4, 0), defs);
    EXPECT_EQ(K(0), variants);
    for (std::uint32_t j = 0; j < variants; ++j) {
      SCOPED_TRACE(j);
      EXPECT_EQ(ReadU32(defs + 40 * j), aircraft.entries[j + 2]);
      EXPECT_EQ(ReadU32(instances + 76 * j + 48), defs + 40 * j);
      EXPECT_EQ(ReadU32(defs + 40 * j + 8), 1u);  // the one-joint model
    }
    // The first allocation of the first model follows the definitions.
    EXPECT_EQ(ReadU32(defs + 32), (defs + 40 * variants + 15) / 16 * 16);

    // Node effects by address, in entry order.
    EXPECT_EQ(ReadWords(P(kSet, 20, 0), 5), aircraft.nested[1]);
    // The texture data table follows the 20-byte node-effect table.
    EXPECT_EQ(P(kSet, 20, 0) % 16, 0u);
    EXPECT_EQ(P(kSet, 48, 0), P(kSet, 20, 0) + 32);

    // Textures: the data table, a record per entry, the first two placed.
    EXPECT_EQ(ReadWords(P(kSet, 48, 0), 5), textures);
    const std::uint32_t records = P(kSet, 52, 0);
    EXPECT_EQ(records, P(kSet, 48, 0) + 32);  // the 20-byte table first
    const std::uint16_t bases[2] = {0xE00, 0x2300}, cluts[2] = {0x3F04, 0x3F14};
    const std::uint8_t widths[5] = {2, 3, 2, 2, 2};
    for (std::uint32_t j = 0; j < 5; ++j) {
      SCOPED_TRACE(j);
      EXPECT_EQ(ReadU32(records + 40 * j), textures[j]);
      const std::uint32_t header = ReadU32(records + 40 * j + 4), clut = ReadU32(records + 40 * j + 8);
      ASSERT_EQ(header, textures[j] + 16);
      ASSERT_NE(clut, 0u);
      EXPECT_EQ(ReadU8(header + 3), j < 2 ? 27 : 0x13);
      EXPECT_EQ(ReadU16(header + 0), j < 2 ? bases[j] : 0x0777);
      EXPECT_EQ(ReadU8(header + 2), widths[j]);
      EXPECT_EQ(ReadU16(clut + 0), j < 2 ? cluts[j] : 0x0555);
    }

    // Collision models from entries 3-6, their data from entry 2, an upload request.
    const std::uint32_t cinst = P(kSet, 8, 0), cdefs = P(kSet, 12, 0);
    EXPECT_EQ(cinst, records + 208);  // after the five texture records
    EXPECT_EQ(cdefs, cinst + 304);
    EXPECT_EQ(ReadU32(cdefs + 32), cdefs + 160);  // the first model's joints follow the definitions
    for (std::uint32_t j = 0; j < 4; ++j) {
      EXPECT_EQ(ReadU32(cdefs + 40 * j), collision[j + 3]) << j;
      EXPECT_EQ(ReadU32(cinst + 76 * j + 48), cdefs + 40 * j) << j;
    }
    EXPECT_EQ(P(kSet, 16, 0), collision[2]);
    EXPECT_EQ(P(kSet, 68, 0), 1u);

    // Player 1 has no aircraft: everything of it is 0.
    EXPECT_EQ(K(1), 0u);
    for (const std::uint32_t field : {0u, 4u, 8u, 12u, 16u, 20u, 48u, 52u, 68u}) EXPECT_EQ(P(kSet, field, 1), 0u) << field;

    // The closing fields.
    EXPECT_EQ(ReadU32(kSet + 60), 3u);
    EXPECT_EQ(ReadWords(ReadU32(kSet + 24), 2), (Words{0, 0}));
    for (std::uint32_t p = 0; p < 2; ++p) {
      EXPECT_EQ(ReadVector(kSet + 80 + 16 * p), (std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f}));
      EXPECT_EQ(ReadU32(kSet + 112 + 4 * p), 0x80000000u);
      EXPECT_EQ(ReadU32(kSet + 120 + 4 * p), 0x80000000u);
    }
    EXPECT_EQ(ReadU32(kSet + 64), 0u);
    // The 8-byte draw-flag block (4-byte aligned) follows player 1's pylon
    // record and is the last allocation.
    EXPECT_EQ(ReadU32(kSet + 24), P(kProj, 68, 1) + 24);
    EXPECT_EQ(ArenaTop(), ReadU32(kSet + 24) + 8);
    // Nothing was missing or out of bounds.
    EXPECT_EQ(test::CountLogLinesEver("no room"), 0);
    EXPECT_EQ(test::CountLogLinesEver("does not fit"), 0);
    EXPECT_EQ(test::CountLogLinesEver("is 0"), 0);
    EXPECT_EQ(test::CountLogLinesEver("GetArchiveEntry"), 0);
    // The projectile set was loaded on the way.
    EXPECT_EQ(ReadU32(kProj + 56), 1u);
    EXPECT_EQ(ReadU32(kProj + 72), 2u);
  }
}

TEST_F(ModelSetsTest, TheNodeEffectTableTakesFourBytesPerEntry) {
  // The texture data table is the next allocation (16-byte aligned), so the
  // node-effect table's size shows in where it starts.
  for (const std::uint32_t count : {1u, 4u, 5u, 8u}) {
    SCOPED_TRACE(count);
    SetArena(kArenaBase, kArenaSize);
    const Written aircraft = WriteEntries(kAircraft[0], AircraftEntries(179, 4, 0, count));
    SetArchive(5972, kAircraft[0]);
    SetArchive(5972 + 64, 0);
    test::WriteArchive(kTextures[0], {test::BuildTextureData({})});
    SetArchive(5976, kTextures[0]);
    WriteCommonProjectiles();
    LoadFlightModelSet(kSet);
    const std::uint32_t table = P(kSet, 20, 0);
    EXPECT_EQ(ReadWords(table, count), aircraft.nested[1]);
    EXPECT_EQ(P(kSet, 48, 0), table + (4 * count + 15) / 16 * 16);
  }
}

TEST_F(ModelSetsTest, ACollisionArchiveOfFiveEntriesGivesNoCollisionModels) {
  WriteEntries(kAircraft[1], AircraftEntries(180, 5, 0));
  SetArchive(5972 + 64, kAircraft[1]);
  test::WriteArchive(kTextures[1], {});
  SetArchive(5976 + 64, kTextures[1]);
  test::WriteArchive(kCollision[1], {Blob(0), Blob(1), Model(), Model(), Model()});
  SetArchive(5980 + 64, kCollision[1]);
  WriteCommonProjectiles();
  LoadFlightModelSet(kSet);
  EXPECT_EQ(K(1), 5u);
  for (const std::uint32_t field : {8u, 12u, 16u, 68u}) EXPECT_EQ(P(kSet, field, 1), 0u) << field;
  // An empty texture archive: no tables.
  EXPECT_EQ(P(kSet, 48, 1), 0u);
  EXPECT_EQ(P(kSet, 52, 1), 0u);
}

TEST_F(ModelSetsTest, ProjectileSubArchivesTakeTheirModelsByEntryCountAndVersion) {
  struct Sub {
    std::uint32_t entries;
    std::uint32_t first_word;  // of entry 0
    std::uint32_t first_model;
  };
  const Sub subs[] = {{2, 200, 0}, {4, 159, 0}, {4, 160, 2}, {3, 0xFFFFFFFF, 0}};
  std::vector<Entry> entries;
  for (const Sub& s : subs) {
    Entry e;
    e.nested.push_back(ModelWithFirstWord(s.first_word));
    for (std::uint32_t k = 1; k < s.entries; ++k) e.nested.push_back(Model());
    entries.push_back(e);
  }
  const Written projectiles = WriteEntries(kProjectiles, entries);
  SetArchive(5792, kProjectiles);
  test::SyntheticTexture texture;
  texture.base = 0x0111;
  texture.clut_base = 0x0222;
  const test::TextureLayout layout = test::WriteTextureData(kProjectileTexture, texture);
  SetArchive(5796, kProjectileTexture);

  LoadProjectileModelSet(kProj);

  ASSERT_EQ(ReadU32(kProj + 56), 4u);
  // Arrays of pair addresses: instances (+4) allocated before definitions (+0).
  EXPECT_EQ(ReadU32(kProj + 4), kArenaBase);
  EXPECT_EQ(ReadU32(kProj + 0), kArenaBase + 16);
  for (std::uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const std::uint32_t defs = ReadU32(ReadU32(kProj + 0) + 4 * i);
    const std::uint32_t instances = ReadU32(ReadU32(kProj + 4) + 4 * i);
    if (i == 0) { EXPECT_EQ(instances, kArenaBase + 32); }
    EXPECT_EQ(defs, (instances + 152 + 15) / 16 * 16);
    for (std::uint32_t k = 0; k < 2; ++k) {
      EXPECT_EQ(ReadU32(defs + 40 * k), projectiles.nested[i][subs[i].first_model + k]) << k;
      EXPECT_EQ(ReadU32(instances + 76 * k + 48), defs + 40 * k) << k;
    }
  }
  // The per-player blocks and both players' display records follow, in order.
  const std::uint32_t blocks = ReadU32(kProj + 12);
  EXPECT_EQ(blocks % 16, 0u);
  EXPECT_EQ((Words{ReadU32(kProj + 8), ReadU32(kProj + 60), ReadU32(kProj + 64), ReadU32(kProj + 68)}),
            (Words{blocks + 16, blocks + 32, blocks + 48, blocks + 64}));
  EXPECT_EQ((Words{P(kProj, 64, 0), P(kProj, 68, 0), P(kProj, 64, 1), P(kProj, 68, 1)}),
            (Words{blocks + 80, blocks + 96, blocks + 128, blocks + 144}));
  // Neither player has an aircraft: player 1's 24-byte record is the last allocation.
  EXPECT_EQ(ArenaTop(), blocks + 144 + 24);
  // The texture record at +16, placed.
  EXPECT_EQ(ReadU32(kProj + 16), kProjectileTexture);
  EXPECT_EQ(ReadU32(kProj + 20), kProjectileTexture + 16);
  EXPECT_EQ(ReadU32(kProj + 24), kProjectileTexture + layout.clut_header);
  EXPECT_EQ(ReadU16(kProjectileTexture + 16), 0x1F00);
  EXPECT_EQ(ReadU16(kProjectileTexture + layout.clut_header), 0x3F0C);
  EXPECT_EQ(ReadU32(kProj + 72), 2u);

  // Without a CLUT only the texture is placed.
  texture.clut = false;
  test::WriteTextureData(kProjectileTexture, texture);
  WriteU16(kProjectileTexture + layout.clut_header, 0x0222);
  LoadProjectileModelSet(kProj);
  EXPECT_EQ(ReadU32(kProj + 24), 0u);
  EXPECT_EQ(ReadU16(kProjectileTexture + 16), 0x1F00);
  EXPECT_EQ(ReadU16(kProjectileTexture + layout.clut_header), 0x0222);
  EXPECT_EQ(ReadU16(0), 0u);
}

TEST_F(ModelSetsTest, TheProjectilePairTablesTakeFourBytesPerPair) {
  // Five pairs: 20-byte tables, so the first instance pair starts 64 bytes in.
  std::vector<Entry> entries(5, Entry{{}, {Model(), Model()}});
  const Written projectiles = WriteEntries(kProjectiles, entries);
  SetArchive(5792, kProjectiles);
  LoadProjectileModelSet(kProj);
  ASSERT_EQ(ReadU32(kProj + 56), 5u);
  EXPECT_EQ(ReadU32(kProj + 4), kArenaBase);
  EXPECT_EQ(ReadU32(kProj + 0), kArenaBase + 32);
  EXPECT_EQ(ReadU32(ReadU32(kProj + 4)), kArenaBase + 64);
  EXPECT_EQ(ReadU32(ReadU32(ReadU32(kProj + 0) + 16)), projectiles.nested[4][0]);
}

TEST_F(ModelSetsTest, WeaponPairsFollowTheVariantModels) {
  struct Case {
    std::int32_t version;
    std::uint32_t variants, weapons;  // archive entries: 2 + variants + weapons
    std::int32_t pairs;               // Wp
  };
  const Case cases[] = {{180, 5, 2, 2}, {179, 4, 3, 3}, {180, 5, 5, 5}, {180, 5, 0, 0}, {179, 4, 0, 0}, {180, 4, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.weapons);
    SetArena(kArenaBase, kArenaSize);
    Memory().Fill(kArenaBase, 0xA5, 0x10000);
    const Written aircraft = WriteEntries(kAircraft[1], AircraftEntries(c.version, c.variants, c.weapons));
    SetArchive(5972, 0);
    SetArchive(5972 + 64, kAircraft[1]);
    WriteCommonProjectiles();
    LoadProjectileModelSet(kProj);

    EXPECT_EQ(static_cast<std::int32_t>(P(kProj, 60, 1)), c.pairs);
    EXPECT_EQ(P(kProj, 60, 0), 0u);
    for (const std::uint32_t p : {0u, 1u}) {
      EXPECT_EQ(ReadWords(P(kProj, 64, p), 2), Words(2, 0));
      EXPECT_EQ(ReadWords(P(kProj, 68, p), 6), Words(6, 0));
    }
    for (const std::uint32_t field : {8u, 12u}) EXPECT_EQ(P(kProj, field, 0), 0u) << field;
    if (c.pairs <= 0) {
      // No weapon pairs: no stale addresses either.
      EXPECT_EQ(P(kProj, 8, 1), 0u);
      EXPECT_EQ(P(kProj, 12, 1), 0u);
      continue;
    }
    const std::uint32_t first = 2 + c.variants;
    // The instance table is allocated before the definition table.
    EXPECT_EQ(P(kProj, 8, 1), P(kProj, 12, 1) + (4 * static_cast<std::uint32_t>(c.pairs) + 15) / 16 * 16);
    for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(c.pairs); ++j) {
      SCOPED_TRACE(j);
      const std::uint32_t defs = ReadU32(P(kProj, 8, 1) + 4 * j);
      const std::uint32_t instances = ReadU32(P(kProj, 12, 1) + 4 * j);
      EXPECT_EQ(defs, (instances + 152 + 15) / 16 * 16);
      for (std::uint32_t k = 0; k < 2; ++k) {
        EXPECT_EQ(ReadU32(defs + 40 * k), aircraft.nested[first + j][2 + k]) << k;
        EXPECT_EQ(ReadU32(instances + 76 * k + 48), defs + 40 * k) << k;
      }
    }
  }
}

TEST_F(ModelSetsTest, AbsentArchivesLoadNothingFromThem) {
  WriteEntries(kAircraft[0], AircraftEntries(180, 5, 1));
  SetArchive(5972, kAircraft[0]);
  // Texture, collision and projectile archives and the projectile texture: 0.
  LoadFlightModelSet(kSet);
  EXPECT_EQ(K(0), 5u);
  for (const std::uint32_t field : {8u, 12u, 16u, 48u, 52u, 68u}) EXPECT_EQ(P(kSet, field, 0), 0u) << field;
  EXPECT_EQ(ReadU32(kProj + 56), 0u);
  EXPECT_EQ(ReadWords(kProj + 16, 10), Words(10, 0));
  EXPECT_EQ(ReadU32(kProj + 72), 0u);  // no texture upload requested
  EXPECT_EQ(P(kProj, 60, 0), 1u);     // the weapons still load
  EXPECT_EQ(ReadWords(0, 64), Words(64, 0));
  EXPECT_EQ(test::CountLogLinesEver("archive word is 0"), 3);  // texture, collision, projectile
  EXPECT_EQ(test::CountLogLinesEver("projectile texture word is 0"), 1);
}

TEST_F(ModelSetsTest, ArchivesThatDoNotFitInGuestMemoryAreNotRead) {
  struct Case {
    const char* name;
    std::uint32_t offset;  // the patched word, from the archive start
    std::uint32_t value;
  };
  // Aircraft archive at kAircraft[0]; its entry 1 offset word is at +8.
  const Case cases[] = {
      {"aircraft count", 0, 0x40000000},
      {"aircraft count past memory", 0, 0x007FFFFF},
      {"node effects beyond memory", 8, 0x7F000000},
      {"texture count", 0, 0xFFFFFFFF},
      {"projectile count", 0, 0x10000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetArena(kArenaBase, kArenaSize);
    Memory().Fill(kArenaBase, 0xA5, 0x10000);
    WriteEntries(kAircraft[0], AircraftEntries(180, 5, 1));
    SetArchive(5972, kAircraft[0]);
    test::WriteArchive(kTextures[0], {test::BuildTextureData({})});
    SetArchive(5976, kTextures[0]);
    WriteCommonProjectiles();
    const std::string name = c.name;
    const std::uint32_t base = name.starts_with("texture")      ? kTextures[0]
                               : name.starts_with("projectile") ? kProjectiles
                                                                : kAircraft[0];
    WriteU32(base + c.offset, c.value);

    LoadFlightModelSet(kSet);

    const bool aircraft_bad = name.starts_with("aircraft");
    EXPECT_EQ(K(0), aircraft_bad ? 0u : 5u);
    EXPECT_EQ(P(kSet, 0, 0) != 0, !aircraft_bad);
    EXPECT_EQ(static_cast<std::int32_t>(P(kProj, 60, 0)), aircraft_bad ? 0 : 1);
    EXPECT_EQ(P(kSet, 20, 0) != 0, name == "texture count" || name == "projectile count");
    EXPECT_EQ(P(kSet, 48, 0) != 0, name == "node effects beyond memory" || name == "projectile count");
    EXPECT_EQ(ReadU32(kProj + 56), name == "projectile count" ? 0u : 1u);
  }
  EXPECT_GE(test::CountLogLinesEver("does not fit in guest memory"), 1);
}

TEST_F(ModelSetsTest, AnExhaustedArenaNeverLeadsToWritesAtGuestZero) {
  // Arena sizes that run out at each step of the loaders.
  for (const std::uint32_t size : {0u, 40u, 140u, 600u, 1200u, 3000u, 6000u, 12000u, 20000u}) {
    SCOPED_TRACE(size);
    // Low memory holds a pattern that a write through a 0 address would change.
    Memory().Fill(0, 0xEE, 0x1000);
    SetArena(kArenaBase, size);
    Memory().Fill(kSet, 0x5A, 0x100);
    Memory().Fill(kProj, 0x5A, 0x100);
    for (const std::uint32_t p : {0u, 1u}) {
      WriteEntries(kAircraft[p], AircraftEntries(180, 5, 2));
      SetArchive(5972 + 64 * p, kAircraft[p]);
      test::WriteArchive(kTextures[p], {test::BuildTextureData({}), test::BuildTextureData({})});
      SetArchive(5976 + 64 * p, kTextures[p]);
      test::WriteArchive(kCollision[p], {Blob(0), Blob(1), Blob(2), Model(), Model(), Model(), Model()});
      SetArchive(5980 + 64 * p, kCollision[p]);
    }
    WriteCommonProjectiles();

    LoadFlightModelSet(kSet);

    EXPECT_EQ(ReadWords(0, 1024), Words(1024, 0xEEEEEEEE));
    // A player has variants exactly when it has the instance array.
    if (ReadU32(kSet + 0) != 0 && ReadU32(kSet + 28) != 0)
      for (const std::uint32_t p : {0u, 1u}) EXPECT_EQ(K(p) != 0, P(kSet, 0, p) != 0) << p;
    // Pair tables are there whenever their counts say so.
    if (ReadU32(kProj + 56) != 0) { EXPECT_NE(ReadU32(kProj + 0), 0u); }
  }
  EXPECT_GE(test::CountLogLinesEver("the work arena has no room"), 1);
}

TEST_F(ModelSetsTest, AProjectilePairWhoseDefinitionsDoNotFitIsLeftOut) {
  Memory().Fill(0, 0xEE, 0x1000);
  WriteCommonProjectiles();
  // Tables at +0 and +16, the instance pair at +32..+184; its definitions would end at +272.
  SetArena(kArenaBase, 200);
  LoadProjectileModelSet(kProj);
  ASSERT_EQ(ReadU32(kProj + 56), 1u);
  EXPECT_EQ(ReadU32(ReadU32(kProj + 4)), 0u);
  EXPECT_EQ(ReadU32(ReadU32(kProj + 0)), 0u);
  EXPECT_EQ(ReadWords(0, 1024), Words(1024, 0xEEEEEEEE));
  EXPECT_EQ(test::CountLogLinesEver("LoadProjectileModelSet: the work arena has no room for 80 bytes"), 1);
}

TEST_F(ModelSetsTest, AnArchiveWhoseOffsetTableEndsAtTheEndOfGuestMemoryIsRead) {
  WriteEntries(kAircraft[0], AircraftEntries(180, 5, 0));
  SetArchive(5972, kAircraft[0]);
  test::WriteTextureData(kTextures[0], {});
  // Four entries, all the same texture, their offsets wrapping back to it.
  for (const auto& [start, fits] : {std::pair{0x2000000u - 20, true}, std::pair{0x2000000u - 16, false}}) {
    SCOPED_TRACE(fits);
    SetArena(kArenaBase, kArenaSize);
    WriteU32(start, 4);
    for (std::uint32_t i = 0; i < 4 && start + 4 + 4 * i < 0x2000000u; ++i)
      WriteU32(start + 4 + 4 * i, kTextures[0] - start);
    SetArchive(5976, start);
    LoadFlightModelSet(kSet);
    if (fits) {
      EXPECT_EQ(ReadWords(P(kSet, 48, 0), 4), Words(4, kTextures[0]));
    } else {
      EXPECT_EQ(P(kSet, 48, 0), 0u);
      EXPECT_EQ(test::CountLogLinesEver("does not fit in guest memory"), 1);
    }
  }
}

}  // namespace
}  // namespace model_sets_test
}  // namespace tavo::game
