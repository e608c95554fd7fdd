/*
 * Checks how a mission's unit file turns into unit records in guest memory. The spawning tests
 * share one path: they write context bytes, build a file with UnitFileBuilder, let Spawn run it,
 * then read raw addresses in the table header, the unit records and the kind blocks those records
 * point to. Others call a single function over hand-written memory. All state sits in guest
 * globals and one arena, so tests that spawn once per case restart the fixture before each of
 * them. The unit table has to be created before a mission's units are spawned into it.
 */
#include "flight/unit_spawning.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "call_recorder.h"
#include "flight_scenario.h"
#include "log_lines.h"
#include "ps2_float.h"
#include "terrain_builder.h"
#include "unit_file_builder.h"

namespace tavo::game::test_flight_units {
namespace unit_spawning_test {
namespace {

using test::CallRecorder;
using test::UnitClass;
using test::UnitFileBuilder;
using test::UnitPlacement;
using Names = std::vector<std::string>;

// Adds nothing to the scenario; it gives these tests their own suite name and is the base that
// KindBlockTest extends further down.
class UnitSpawningTest : public test::FlightScenario {};

// A file with a player slot, a ground unit and a computer aircraft: the
// records get their placement, class, kind, kind block and derived bytes.
TEST_F(UnitSpawningTest, SpawnsEachKindFromItsRecords) {
  // Placement angles: 45 degrees times a scale whose product overflows,
  // which the FPU saturates at its largest float.
  WriteF32(0x40DBC0, 1.0e37f);
  WriteF32(0x40DBC4, 300.0f);    // player start speed
  WriteF32(0x40DBC8, 1.0e20f);   // AI speed scale: the product overflows too
  WriteU8(kContext + 0, 7);      // player 0's aircraft type
  WriteU8(kContext + 3, 1);      // its special weapon slot
  WriteU8(0x2A2388 + 7, 90);     // its strength
  // The per-player data records lie 64 bytes apart from kWork + 5972, each with a pointer at +24.
  // Different values at +208 of the two targets show which player's record a result came from:
  // 0xABCD is expected in the model set, 0xBEEF is not.
  WriteU32(kWork + 5972 + 24, 0x650000);  // the player's aircraft data record
  WriteU32(0x650000 + 208, 0xABCD);
  WriteU32(kWork + 5972 + 64 + 24, 0x651000);  // the second slot's record
  WriteU32(0x651000 + 208, 0xBEEF);
  // A type's table record is 16 bytes with its weapon slots 4 bytes each from +4, so slot 1 of
  // type 7 is at 16 * 7 + 4 + 4 = 120 bytes into the table.
  WriteU8(0x2A1CD8 + 16 * 7 + 4 + 4, 8);  // slot 1 of type 7: weapon kind 8

  UnitFileBuilder file;
  file.AddPlacement({.klass = 0, .x = 10.0f, .y = 20.0f, .z = 30.0f});
  file.AddPlacement({.klass = 0});  // the second player slot, unused with one player
  // Nearly every field gets a value of its own, so that a byte copied from or to the wrong offset
  // shows up in the checks on unit 2. Reference index 1 needs both AddReference calls below: with
  // index 0 a missing multiplication by the record size would go unnoticed.
  const auto ground = file.AddClass(3, {.type = 60, .model = 255, .parameter = 254, .byte3 = 9, .strength = 500,
                                        .hit_points = 40, .size = 120, .byte10 = 0x5A, .flags = 2, .byte17 = 6,
                                        .reference_kind = 2, .reference_index = 1});
  file.AddReference(2);
  file.AddReference(2);
  const auto speed = file.AddBehaviour(1.0e20f);
  // The negative size asks for the model's size instead of a class size. The two references differ
  // on purpose: kind 1 has to resolve to a record address, while kind 0 has to store a zero word.
  const auto ai = file.AddClass(1, {.type = 12, .model = 4, .parameter = 200, .strength = 50, .hit_points = 30,
                                    .size = -5, .flags = 1, .behaviour = speed, .first_kind = 1, .first_index = 0,
                                    .second_kind = 0});
  file.AddReference(1);
  file.AddPlacement({.klass = 3, .index = ground, .flags2 = 0x81, .flags3 = 0x52, .x = 1.0f, .y = 0.5f, .z = 2.0f,
                     .angle_y = 45});
  file.AddPlacement({.klass = 1, .index = ai, .flags2 = 2, .x = 100.0f, .y = 200.0f, .z = 300.0f});
  Spawn(file);

  EXPECT_EQ(ReadU32(Header() + 0), 4u);
  // The global at 0x4104CC points to a list of resolved addresses: word 0 is the file itself and
  // word 1 its placement table. LayoutOffsetsAreSignedWordCounts checks the same word 1 for a
  // table that lies before the file.
  EXPECT_EQ(ReadU32(ReadU32(0x4104CC)), kFile);
  EXPECT_EQ(ReadU32(ReadU32(0x4104CC) + 4), file.TableAddress(1));

  // The player slot.
  const std::uint32_t p = Unit(0);
  EXPECT_EQ(ReadU8(p + 84), 0);
  EXPECT_EQ(FlagsB(0), 0x30000000u);
  EXPECT_EQ(FlagsA(0), 0x11330000u);
  EXPECT_EQ(ReadU8(p + 105), 7);
  EXPECT_EQ(static_cast<std::int16_t>(ReadU16(p + 94)), 90);
  EXPECT_EQ(ReadU16(p + 96), 100u);
  EXPECT_EQ(ReadU8(p + 89), 255);
  EXPECT_EQ(ReadF32(p + 112), 50.0f);
  EXPECT_EQ(ReadU16(p + 86), 0x100u);
  EXPECT_EQ(ReadF32(p + 32 + 8), 300.0f);  // start velocity straight ahead
  const std::uint32_t s = Block(0);
  EXPECT_EQ(ReadU32(s + 272), 0x2A1CD8u + 16 * 7);
  EXPECT_EQ(ReadU8(s + 328), 0);
  EXPECT_EQ(ReadU8(s + 370), 1);  // special weapon slot 1
  EXPECT_EQ(ReadU8(s + 371), 8);
  // Creating the aircraft state leaves +176 as the arena held it, as the AircraftState test shows,
  // so spawning itself has to fill these six 16-byte entries. Each one starts at the placement
  // position, with 2.0 as its fourth word.
  for (std::uint32_t k = 0; k < 6; ++k) {
    EXPECT_EQ(ReadF32(s + 176 + 16 * k + 0), 10.0f);
    EXPECT_EQ(ReadF32(s + 176 + 16 * k + 4), 20.0f);
    EXPECT_EQ(ReadF32(s + 176 + 16 * k + 8), 30.0f);
    EXPECT_EQ(ReadF32(s + 176 + 16 * k + 12), 2.0f);
  }
  EXPECT_EQ(ReadU32(0x410650), 0x650000u);
  EXPECT_EQ(ReadU32(kModelSet + 120), 0xABCDu);
  // The unused second slot gets its record word but is no player unit.
  EXPECT_EQ(ReadU32(0x410654), 0x651000u);
  EXPECT_EQ(ReadU32(kModelSet + 124), 0u);
  EXPECT_EQ(ReadU32(kModelSetPlayers) & 2u, 2u);
  EXPECT_EQ(ReadF32(p + 116), 10.0f);  // a player without a model

  // The ground unit.
  const std::uint32_t g = Unit(2);
  EXPECT_EQ(ReadU8(g + 84), 2);
  EXPECT_EQ(ReadU32(g + 64), file.ClassAddress(3, ground));
  // Comparing the whole word also proves that no further bit is set. Bits 16 to 23 carry the
  // class's byte10, 0x5A, and 0x10 is the type flag that TypeFlagsGroupsAndHeaderList expects for
  // type 60.
  EXPECT_EQ(FlagsA(2), 0x10000000u | 0x80000001u | 0x2000u | (0x5Au << 16) | 0x2000000u | 0x10u);
  EXPECT_EQ(FlagsB(2), 0x10000000u);  // no model: active, not drawn
  // The placement's flags3 is 0x52, which holds the 5 in bits 4 to 6.
  EXPECT_EQ(ReadU8(g + 136), 5);      // respawn mode from the placement
  EXPECT_EQ(ReadU8(g + 106), 3);
  EXPECT_EQ(ReadU8(g + 91), 0);       // no model, parameter 254
  EXPECT_EQ(ReadU8(g + 154), 9);
  EXPECT_EQ(ReadU8(g + 101), 6);
  EXPECT_EQ(ReadU8(g + 100), 2);
  EXPECT_EQ(ReadU16(g + 96), 500u);
  EXPECT_EQ(ReadU16(g + 94), 40u);
  EXPECT_EQ(ReadF32(g + 112), 120.0f);
  EXPECT_EQ(ReadF32(g + 116), 120.0f);  // no model: the class size
  EXPECT_EQ(ReadF32(g + 4), 0.5f);
  const float fpu = guest::FpuDiv(guest::FpuMul(45.0f, 1.0e37f), 180.0f);
  // Guards the check that follows: 45 * 1.0e37 is 4.5e38, above the largest host float of about
  // 3.4e38, so plain host arithmetic gives infinity. If both ways agreed, the test could not tell
  // whether spawning uses the guest's float rules.
  ASSERT_NE(fpu, 45.0f * 1.0e37f / 180.0f);
  EXPECT_EQ(ReadF32(g + 20), fpu);
  EXPECT_EQ(ReadU8(Block(2) + 1), 2);
  EXPECT_EQ(ReadU32(Block(2) + 128), file.ReferenceAddress(2, 1));
  EXPECT_EQ(ReadU32(0x4117C0), Block(2));
  EXPECT_EQ(ReadU8(g + 155), 5);   // group of type 60
  EXPECT_EQ(ReadU8(g + 153), 28);  // target category of type 60

  // The computer aircraft.
  const std::uint32_t a = Unit(3);
  EXPECT_EQ(ReadU8(a + 84), 1);
  EXPECT_EQ(FlagsB(3), 0x30000000u);  // has a model: active and drawn
  EXPECT_EQ(ReadU8(a + 91), 2);
  // A size of 0 or below takes the model's size (0 without model data).
  EXPECT_EQ(ReadF32(a + 112), 0.0f);
  EXPECT_EQ(ReadF32(a + 116), 0.0f);
  EXPECT_EQ(ReadU16(a + 86), 0x100u);
  const std::uint32_t b = Block(3);
  EXPECT_EQ(ReadU32(0x4117B0), b);
  // The block's first word is the address of the behaviour record, found by index in table 14 with
  // 52 bytes per record. Index 0 is used here; ClassRecordsAndBehavioursAreFoundByIndex covers
  // index 1.
  EXPECT_EQ(ReadU32(b + 0), file.TableAddress(14) + 52 * speed);
  EXPECT_EQ(ReadU8(b + 4), 1);
  EXPECT_EQ(ReadU32(b + 8), file.ReferenceAddress(1, 0));
  EXPECT_EQ(ReadU32(b + 12), 0u);  // second reference of kind 0
  const float ai_speed = guest::FpuMul(1.0e20f, 1.0e20f);
  // Same guard as for the angle: 1.0e40 is out of range for a host float, so only the saturating
  // multiplication gives a finite speed to compare with.
  ASSERT_NE(ai_speed, 1.0e20f * 1.0e20f);
  EXPECT_EQ(ReadF32(a + 32 + 8), ai_speed);
  EXPECT_EQ(ReadU8(a + 155), 1);
  EXPECT_EQ(ReadU8(a + 153), 11);

  // The tracking tables hold one entry per unit.
  const std::uint32_t track = ReadU32(0x410648);
  // Tracking entries are 12 bytes each. The loop covers all four units, including the switched-off
  // second player slot, which has an entry like the others.
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ReadF32(track + 12 * i + 4), 262144.0f);
    EXPECT_EQ(ReadF32(track + 12 * i + 8), -1.0f);
  }
}

// A container holds three complete unit files, one per difficulty step. Difficulties 0 and 1 share
// the first, 2 takes the second, and 3 and above take the third, so 5 must not index past the end.
// Each variant places its player at x = 1 + v, which makes x tell which file was read: difficulty
// 2 gives variant 1 and x = 2.
TEST_F(UnitSpawningTest, ContainerVariantFollowsTheDifficulty) {
  struct Case {
    std::uint8_t difficulty;
    float x;
  } cases[] = {{0, 1.0f}, {1, 1.0f}, {2, 2.0f}, {3, 3.0f}, {5, 3.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.difficulty));
    // Restarting the fixture by hand gives each case fresh guest memory. Otherwise the arena use,
    // the unit table and the globals written by the previous case would still be there when the
    // next one spawns.
    GuestMemoryFixture::TearDown();
    SetUp();
    WriteU8(kContext + 40, c.difficulty);
    for (std::uint32_t v = 0; v < 3; ++v) {
      UnitFileBuilder variant;
      variant.AddPlacement({.klass = 0, .x = 1.0f + v});
      variant.Write(kFile + 0x1000 * (v + 1));
    }
    // The offsets are relative to the container's start and must match the addresses written in
    // the loop, kFile + 0x1000 * (v + 1).
    UnitFileBuilder::WriteContainer(kFile, {0x1000, 0x2000, 0x3000});
    // The spawner finds its file through this word, so it is set first. The unit records are then
    // created, and only after that filled, because spawning writes into the table that
    // CreateUnitRecords allocates.
    WriteU32(kWork + 5868, kFile);
    CreateUnitRecords();
    SpawnMissionUnits();
    EXPECT_EQ(ReadF32(Unit(0)), c.x);
  }
}

TEST_F(UnitSpawningTest, LayoutOffsetsAreSignedWordCounts) {
  // The placement table moved 0x100 bytes before the file's start: its
  // offset word is -0x40 words, which must not be read as 0xFFC0 words on.
  UnitFileBuilder file;
  file.AddPlacement({.klass = 0, .x = 42.0f});
  file.Write(kFile);
  // A copy of the placement record goes to the new place while the old one stays in the file. Both
  // hold x = 42, so it is the address check at the end that tells which of them the layout points
  // to.
  WriteBytes(kFile - 0x100, ReadBytes(file.PlacementAddress(0), 24));
  // The offset counts 4-byte words: -0x40 * 4 = -0x100 bytes. The same bits read as unsigned would
  // be 0xFFC0 words, or 0x3FF00 bytes past the file's start.
  WriteU16(kFile + 6, static_cast<std::uint16_t>(-0x40));
  WriteU32(kWork + 5868, kFile);
  CreateUnitRecords();
  SpawnMissionUnits();
  EXPECT_EQ(ReadU32(ReadU32(0x4104CC) + 4), kFile - 0x100);
  EXPECT_EQ(ReadF32(Unit(0)), 42.0f);
}

// Bit 0x40 of flags2 marks a bonus unit, which starts active only when the difficulty is at least
// 2 and the campaign byte is set; the three bonus rows without a phase bit fail or pass one
// condition at a time. The flags3 bits 4, 8 and 128 each keep a unit inactive on their own, and
// the phase-B bonus row shows that meeting both bonus conditions does not override that.
TEST_F(UnitSpawningTest, WhichUnitsStartActive) {
  struct Case {
    const char* name;
    std::uint8_t flags2, flags3;
    std::uint8_t difficulty;
    std::uint8_t campaign;
    std::uint32_t active;  // +76 after spawning
  } cases[] = {
      {"plain unit", 0, 0, 0, 0, 0x10000000},
      {"bonus unit at difficulty 1 with the campaign done", 0x40, 0, 1, 1, 0},
      {"bonus unit at difficulty 2 with the campaign done", 0x40, 0, 2, 1, 0x10000000},
      {"bonus unit at difficulty 2 without the campaign", 0x40, 0, 2, 0, 0},
      {"phase-B unit", 0, 4, 3, 1, 0},
      {"phase-B bonus unit", 0x40, 4, 3, 1, 0},
      {"bit 0x200 holds it back", 0, 8, 0, 0, 0},
      {"marked target", 0, 128, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    WriteU8(kContext + 40, c.difficulty);
    WriteU8(0x2A0318, c.campaign);
    UnitFileBuilder file;
    // Two player-class placements come first so that the unit under test is always number 2 and
    // the second slot can be checked as unused.
    file.AddPlacement({.klass = 0});
    file.AddPlacement({.klass = 0});
    const auto k = file.AddClass(2, {.type = 70});
    file.AddPlacement({.klass = 2, .index = k, .flags2 = c.flags2, .flags3 = c.flags3, .y = 1.0f});
    Spawn(file);
    EXPECT_EQ(FlagsB(2), c.active);
    // Header byte +136 names the marked unit by number, here 2, or holds 255 when there is none.
    // 255 cannot be mistaken for a unit, since the table's records are numbered 0 to 254.
    EXPECT_EQ(ReadU8(Header() + 136), c.flags3 == 128 ? 2 : 255);
    EXPECT_EQ((FlagsA(2) & 0x400u) != 0, c.flags3 == 128);
    // The second player slot of a one-player game is switched off.
    EXPECT_EQ(FlagsB(1) & 0x30000000u, 0u);
    // Kind 3 is what an emptied record carries, so an unused player slot looks like a record that
    // was never filled.
    EXPECT_EQ(ReadU8(Unit(1) + 84), 3);
  }
}

// The class's model id and model parameter pick the unit's model node kind:
// 1 with a model, 2 for any parameter below 254 (with or without a model).
TEST_F(UnitSpawningTest, ModelNodeKindFromTheClassModel) {
  // The rows sit on both sides of the edge between 253 and 254, once with model 4 and once with
  // model 255, which means no model. The parameter takes precedence: {4, 253} gives 2 although
  // there is a model, and the model matters only from 254 on, where {4, 254} gives 1 and {255,
  // 254} gives 0.
  struct Case {
    std::uint8_t model, parameter;
    std::uint8_t node_kind;  // +91 after spawning
  } cases[] = {
      {4, 253, 2}, {4, 254, 1}, {4, 255, 1}, {255, 253, 2}, {255, 254, 0}, {255, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.model} << " " << int{c.parameter});
    GuestMemoryFixture::TearDown();
    SetUp();
    UnitFileBuilder file;
    file.AddPlacement({.klass = 0});
    file.AddPlacement({.klass = 0});
    const auto k = file.AddClass(2, {.type = 70, .model = c.model, .parameter = c.parameter});
    file.AddPlacement({.klass = 2, .index = k, .y = 1.0f});
    Spawn(file);
    EXPECT_EQ(ReadU8(Unit(2) + 89), c.parameter);
    EXPECT_EQ(ReadU8(Unit(2) + 91), c.node_kind);
  }
}

TEST_F(UnitSpawningTest, GroundReferenceKinds) {
  struct Case {
    std::uint8_t kind;
    float random;
    std::int32_t value;  // block +12 for kind 4
  } cases[] = {{4, 0.0f, 80}, {4, 1.0f, 120}, {4, 0.25f, 90}, {4, 0.6f, 104}, {1, 0.5f, 0}, {5, 0.5f, 0}, {0, 0.5f, 0},
               {6, 0.5f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    GuestMemoryFixture::TearDown();
    SetUp();
    WriteF32(0x411998, c.random);  // first random table value
    UnitFileBuilder file;
    std::uint8_t index = 0;
    // Two equal references are added and the second is used, so that the address check needs the
    // right record size. Kinds 0 and 6 have no reference table to add to and keep index 0.
    if (c.kind >= 1 && c.kind <= 5) {
      file.AddReference(c.kind, 100, 20);
      index = file.AddReference(c.kind, 100, 20);
    }
    const auto k = file.AddClass(4, {.type = 80, .reference_kind = c.kind, .reference_index = index});
    file.AddPlacement({.klass = 0});
    file.AddPlacement({.klass = 0});
    file.AddPlacement({.klass = 4, .index = k, .y = 1.0f});
    Spawn(file);
    const std::uint32_t b = Block(2);
    EXPECT_EQ(ReadU8(b + 1), c.kind);
    // For kind 6 the word at +128 is not checked, because the block's creation leaves it as the
    // arena held it; GroundUnitBlock shows that. Kind 0 differs in that it writes a zero there.
    if (c.kind == 0) { EXPECT_EQ(ReadU32(b + 128), 0u); }
    if (c.kind >= 1 && c.kind <= 5) { EXPECT_EQ(ReadU32(b + 128), file.ReferenceAddress(c.kind, 1)); }
    if (c.kind == 4) {
      EXPECT_EQ(static_cast<std::int32_t>(ReadU32(b + 12)), c.value);
    } else {
      EXPECT_EQ(ReadU32(b + 12), 0u);  // cleared by the block's creation
    }
  }
}

// A computer aircraft's references: kinds 0, 1, 2 and 5 set the block's
// words, the others leave what the arena held.
TEST_F(UnitSpawningTest, AiReferenceKindsLeaveOrSetTheBlockWords) {
  struct Case {
    std::uint8_t kind;
    bool set;
  } cases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {4, false}, {5, true}, {9, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    GuestMemoryFixture::TearDown();
    SetUp();
    UnitFileBuilder file;
    if (c.kind >= 1 && c.kind <= 5) file.AddReference(c.kind);
    file.AddBehaviour(1.0f);
    const auto k = file.AddClass(1, {.type = 5, .first_kind = c.kind, .second_kind = c.kind});
    file.AddPlacement({.klass = 1, .index = k, .y = 1.0f});
    // Filling the arena with a marker before spawning makes an untouched word visible. With a
    // zeroed arena, kinds that write nothing would look the same as kind 0, which writes zero.
    for (std::uint32_t i = 0; i < 0x40000; i += 4) WriteU32(kArenaBase + i, 0x5EEDu);
    Spawn(file);
    const std::uint32_t b = Block(0);
    // Three outcomes: the marker for kinds that write nothing, zero for kind 0, and the record's
    // address for kinds 1, 2 and 5. The kind bytes at +4 and +5 are stored in every case, even for
    // the unknown kind 9.
    const std::uint32_t expected = !c.set ? 0x5EEDu : c.kind == 0 ? 0u : file.ReferenceAddress(c.kind, 0);
    EXPECT_EQ(ReadU32(b + 8), expected);
    EXPECT_EQ(ReadU32(b + 12), expected);
    EXPECT_EQ(ReadU8(b + 4), c.kind);
    EXPECT_EQ(ReadU8(b + 5), c.kind);
  }
}

// Only a height of exactly 0 asks for the terrain's height, so 0.5 stays 0.5 even though the
// ground is far below. Two sorts of unit keep their 0: players, and the unit marked by flags3 128.
TEST_F(UnitSpawningTest, UnitsPlacedAtHeightZeroStandOnTheTerrain) {
  test::TerrainBuilder terrain;
  terrain.FillHeights(0, 37);  // -2960 everywhere
  UnitFileBuilder file;
  file.AddPlacement({.klass = 0});
  file.AddPlacement({.klass = 0});
  const auto k = file.AddClass(2, {.type = 70});
  file.AddPlacement({.klass = 2, .index = k, .y = 0.0f});
  file.AddPlacement({.klass = 2, .index = k, .y = 0.5f});
  file.AddPlacement({.klass = 2, .index = k, .flags3 = 128, .y = 0.0f});  // the marked unit
  Spawn(file);
  EXPECT_EQ(ReadF32(Unit(2) + 4), -2960.0f);
  EXPECT_EQ(ReadF32(Unit(3) + 4), 0.5f);
  EXPECT_EQ(ReadF32(Unit(4) + 4), 0.0f);
  EXPECT_EQ(ReadF32(Unit(0) + 4), 0.0f);  // players are not moved
}

// Flags and group are looked up separately: types 57 and 138 share flag 0x80 but have groups 2 and
// 0. The header list depends on type and mission together: type 65 is listed in mission 11 and
// type 57 in mission 16, while in mission 0 neither is.
TEST_F(UnitSpawningTest, TypeFlagsGroupsAndHeaderList) {
  struct Case {
    std::uint8_t type;
    std::uint8_t mission;
    std::uint32_t flags;  // type flags of +72
    std::uint8_t group;
    std::uint8_t list_count;  // header +131 after one unit
  } cases[] = {
      {52, 0, 0x10, 4, 0},      {65, 11, 0x10, 4, 1},   {65, 0, 0x10, 4, 0},    {57, 16, 0x80, 2, 1},
      {57, 0, 0x80, 2, 0},      {138, 0, 0x80, 0, 0},   {177, 0, 0x40, 0, 0},   {185, 0, 0x800000, 0, 0},
      {74, 0, 0x800000, 0, 0},  {72, 0, 0x10, 5, 0},    {59, 0, 0, 6, 0},       {50, 0, 0, 3, 0},
      {22, 0, 0, 1, 0},         {23, 0, 0, 0, 0},       {68, 0, 0, 1, 0},       {66, 0, 0, 6, 0},
      {58, 0, 0, 2, 0},         {70, 0, 0, 2, 0},       {53, 0, 0, 2, 0},       {71, 0, 0x10, 5, 0},
      {1, 0, 0, 1, 0},          {0, 0, 0, 0, 0},        {60, 0, 0x10, 5, 0},    {64, 0, 0x10, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.type) << " in mission " << int(c.mission));
    GuestMemoryFixture::TearDown();
    SetUp();
    WriteU8(kContext + 39, c.mission);
    UnitFileBuilder file;
    file.AddPlacement({.klass = 0});
    file.AddPlacement({.klass = 0});
    const auto k = file.AddClass(2, {.type = c.type});
    file.AddPlacement({.klass = 2, .index = k, .y = 1.0f});
    Spawn(file);
    // The mask keeps bits 4 to 7 and bit 23, the ones the table's type flags use, and ignores the
    // placement and class bits stored in the same word.
    EXPECT_EQ(FlagsA(2) & 0x8000F0u, c.flags);
    EXPECT_EQ(ReadU8(Unit(2) + 155), c.group);
    EXPECT_EQ(ReadU8(Header() + 131), c.list_count);
    // The list stores unit numbers, so its first entry is 2, the record behind the two player
    // slots.
    if (c.mission == 16) {
      EXPECT_EQ(ReadU8(Header() + 128), 2);
    }
  }
}

// The header's list holds three units: a fourth of type 57 in mission 16 is
// not listed instead of overwriting the list's count.
TEST_F(UnitSpawningTest, HeaderListTakesThreeUnits) {
  WriteU8(kContext + 39, 16);
  UnitFileBuilder file;
  const auto k = file.AddClass(2, {.type = 57});
  // Five units compete for three entries at +128 to +130, and the count follows directly at +131,
  // where a fourth entry would land. Units 3 and 4 both find the list full, yet only one log line
  // is expected.
  for (int i = 0; i < 5; ++i) file.AddPlacement({.klass = 2, .index = k, .y = 1.0f});
  Spawn(file);
  EXPECT_EQ(ReadU8(Header() + 131), 3);
  EXPECT_EQ(ReadU8(Header() + 128), 0);
  EXPECT_EQ(ReadU8(Header() + 129), 1);
  EXPECT_EQ(ReadU8(Header() + 130), 2);
  EXPECT_EQ(test::CountLogLines("Unit list of the table header is full"), 1);
}

// The file's count is a signed 16-bit value. A negative one spawns nothing, 255 fills the table
// without a message, and 300 is cut to 255 with one message.
TEST_F(UnitSpawningTest, UnitCountIsBoundedToTheTable) {
  struct Case {
    std::int16_t count;
    std::uint32_t spawned;
  } cases[] = {{-3, 0}, {255, 255}, {300, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    GuestMemoryFixture::TearDown();
    SetUp();
    UnitFileBuilder file;
    const auto k = file.AddClass(2, {.type = 70});
    // The file really contains 255 placements; SetCount then changes only the count it declares,
    // so in each case the spawned units read valid records.
    for (int i = 0; i < 255; ++i) file.AddPlacement({.klass = 2, .index = k, .y = 1.0f});
    file.SetCount(c.count);
    Spawn(file);
    EXPECT_EQ(ReadU32(Header()), c.spawned);
    EXPECT_EQ(test::CountLogLines("only the first 255 are spawned"), c.count > 255 ? 1 : 0);
    // With nothing spawned, record 0 keeps the empty kind 3 that the creation of the table gave
    // it.
    if (c.spawned == 0) { EXPECT_EQ(ReadU8(Unit(0) + 84), 3); }
  }
}

// Byte +245 is the low byte of random * scale after truncation to a 32-bit integer. For side 0,
// 0.9 * 4 = 3.6 gives 3. In the saturating rows 3.0e7 * 100 = 3.0e9 does not fit, so the integer
// stops at 0x7FFFFFFF, whose low byte is 255; the negative row stops at 0x80000000, whose low byte
// is 0.
TEST_F(UnitSpawningTest, AiRandomBytesBySide) {
  struct Case {
    std::uint8_t side;
    float random;
    std::uint8_t b245;
  } cases[] = {
      {1, 0.5f, 50},      // side 1: scale 100
      {0, 0.5f, 2},       // side 0: scale 4
      {0, 0.25f, 1},      // side 0 giving 1
      {1, 3.0e7f, 255},   // saturates at 2^31: low byte 0xFF
      {2, -3.0e7f, 0},    // saturates at -2^31: low byte 0
      {0, 0.9f, 3},       // truncated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.side) << " " << c.random);
    GuestMemoryFixture::TearDown();
    SetUp();
    WriteF32(0x40DBCC, 4.0f);
    WriteF32(0x40DBD0, 100.0f);
    WriteF32(0x411998, c.random);
    UnitFileBuilder file;
    file.AddBehaviour(1.0f);
    // Reference kind 3 needs no record in the file and leaves the block's reference words alone,
    // which keeps this case down to the random byte.
    const auto k = file.AddClass(1, {.type = 5, .first_kind = 3, .second_kind = 3});
    file.AddPlacement({.klass = 1, .index = k, .flags2 = c.side, .y = 1.0f});
    // With this pattern a byte that nothing writes reads 0x77, so the 0 expected at +246 can only
    // come from a write.
    for (std::uint32_t i = 0; i < 0x40000; i += 4) WriteU32(kArenaBase + i, 0x77777777u);
    Spawn(file);
    EXPECT_EQ(ReadU8(Block(0) + 245), c.b245);
    EXPECT_EQ(ReadU8(Block(0) + 246), 0);  // cleared by the block's creation
  }
}

TEST_F(UnitSpawningTest, FlightSoundIsSetUpForThePlayers) {
  for (std::uint8_t players : {1, 2}) {
    SCOPED_TRACE(static_cast<int>(players));
    GuestMemoryFixture::TearDown();
    SetUp();
    CallRecorder calls;
    WriteU8(kContext + 37, players);
    // Context records are 16 bytes per player and begin with the aircraft type, hence +0 and +16.
    // The types 3 and 4 reappear as the aircraft numbers of the two sound sources, which lie 0xC0
    // bytes apart.
    WriteU8(kContext + 0, 3);
    WriteU8(kContext + 16, 4);
    UnitFileBuilder file;
    file.AddPlacement({.klass = 0});
    file.AddPlacement({.klass = 0});
    // Bit 0 is clear beforehand and the other set bits must survive: 0x00010010 becomes
    // 0x00010011.
    WriteU32(kModelSet + 64, 0x00010010);
    Spawn(file);
    // The sources (the players' aircraft numbers, every channel), then the
    // set-up, which copies the masks, then the start, which turns the flight
    // sound on after the set-up cleared it; two players end in mode 1.
    EXPECT_EQ(ReadU32(0x33D7C0 + 160), 3u);
    EXPECT_EQ(ReadU32(0x33D7C0 + 164), 0xFFFFu);
    EXPECT_EQ(ReadU32(0x33D880 + 160), players == 2 ? 4u : 0u);
    EXPECT_EQ(ReadU32(0x33D880 + 164), players == 2 ? 0xFFFFu : 0u);
    EXPECT_EQ(ReadU16(0x410CF4), 256) << "set up";
    EXPECT_EQ(ReadU16(0x4117F8), 0xFFFF);
    EXPECT_EQ(ReadU16(0x4117FA), players == 2 ? 0xFFFF : 0);
    EXPECT_EQ(ReadU32(0x410CDC), players == 2 ? 1u : 0u);
    EXPECT_EQ(ReadU32(0x33D858), 1u) << "started";
    EXPECT_EQ(ReadU32(0x410CD8), 1u);
    EXPECT_EQ(ReadU32(kModelSet + 64), 0x00010011u) << "the player models' node effects switched off";
    EXPECT_EQ(ReadU32(0x410658), 1u);
    EXPECT_EQ(ReadU32(0x41065C), players == 2 ? 1u : 0u);
  }
}

TEST_F(UnitSpawningTest, PlayerSlotPastTheTwoPlayersKeepsToThePlayersWords) {
  // A unit file with a third player-class record: its aircraft data word
  // would be the word after the two players', the first flight-sound flag.
  WriteU32(kWork + 5972 + 24, 0x650000);
  WriteU32(kWork + 5972 + 64 + 24, 0x651000);
  // Gives the third slot a recognisable pointer. Player data words are 4 bytes each from 0x410650,
  // so index 2 would land on 0x410658, and that flag would then read 0x652000 instead of 1.
  WriteU32(kWork + 5972 + 128 + 24, 0x652000);
  CallRecorder calls;
  UnitFileBuilder file;
  file.AddPlacement({.klass = 0});
  file.AddPlacement({.klass = 0});
  file.AddPlacement({.klass = 0});
  Spawn(file);
  EXPECT_EQ(ReadU32(0x410650), 0x650000u);
  EXPECT_EQ(ReadU32(0x410654), 0x651000u);
  // Player 0's flight sound is switched on as with two slots.
  EXPECT_EQ(ReadU32(0x410658), 1u);
  EXPECT_EQ(ReadU32(0x41065C), 0u);
  EXPECT_EQ(ReadU32(0x33D858), 1u) << "the flight sound started";
  EXPECT_EQ(ReadU8(Unit(2) + 84), 3);  // not a player unit
  EXPECT_EQ(FlagsB(2) & 0x30000000u, 0u);
  EXPECT_EQ(test::CountLogLines("player 2"), 1);
}

// Each step switches one player's flight sound flag; the flight sound mode
// (0x410CDC), the start (it clears the records' flags +180) and the stop (it
// clears the active flag and the timers from 0x410C88) are seen in guest
// memory, over marks written before each step.
TEST_F(UnitSpawningTest, FlightSoundFlagStartsAndStopsTheSound) {
  constexpr std::uint32_t kNoMode = 0xFF;
  struct Step {
    std::uint32_t player, active;
    bool starts, stops;
    std::uint32_t mode;  // kNoMode: not set
  };
  struct Case {
    const char* name;
    std::uint8_t players;
    std::vector<Step> steps;
  } cases[] = {
      {"one player switched on twice starts once", 1, {{0, 1, true, false, 0}, {0, 1, false, false, kNoMode}}},
      {"one player off stops", 1, {{0, 1, true, false, 0}, {0, 0, false, true, 0}}},
      {"two players", 2,
       {{0, 1, true, false, 2}, {1, 1, false, false, 1}, {1, 0, false, false, 2}, {0, 0, false, true, kNoMode}}},
      {"player 1 alone", 2, {{1, 1, true, false, 3}}},
      {"a value other than 0 and 1 changes nothing", 1, {{0, 2, false, false, kNoMode}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    WriteU8(kContext + 37, c.players);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(testing::Message() << step.player << " " << step.active);
      // The marks are renewed before each step, so a change can be credited to that step alone: a
      // start clears the 0xF, a stop clears the 7, and a step that sets no mode leaves 0xFF.
      WriteU32(0x410CDC, kNoMode);
      WriteU32(0x33D7C0 + 180, 0xF);
      WriteU32(0x410C88, 7);
      const std::uint32_t active_before = ReadU32(0x33D858);
      SetPlayerFlightSoundActive(step.player, step.active);
      EXPECT_EQ(ReadU32(0x410CDC), step.mode);
      EXPECT_EQ(ReadU32(0x33D7C0 + 180), step.starts ? 0u : 0xFu);
      EXPECT_EQ(ReadU32(0x410C88), step.stops ? 0u : 7u);
      // Steps that neither start nor stop must leave the active flag as it was, which is why its
      // value is read before the call.
      EXPECT_EQ(ReadU32(0x33D858), step.starts ? 1u : step.stops ? 0u : active_before);
    }
  }
}

// Choosing a slot copies its kind and two bytes from the type record at s + 272 and adjusts bit
// 0x80 of the flags. Kinds 3 and 7 set the bit; 8, 9 and 14 clear it; 15 leaves both the bit and
// +372 alone. Bit 0x100 is there to show that other flags survive. A slot above 2 is still stored
// at +370 but acts as kind 15 with its two bytes zeroed.
TEST_F(UnitSpawningTest, SpecialWeaponSlots) {
  struct Case {
    std::uint32_t slot;
    std::uint8_t kind;
    std::uint32_t flags_before;  // s+332
    std::uint8_t s371, s372;
    std::uint32_t flags_after;
  } cases[] = {{0, 3, 0x100, 3, 0, 0x180},      {1, 7, 0x100, 7, 0, 0x180},   {2, 8, 0x180, 8, 1, 0x100},
               {0, 9, 0x180, 9, 0, 0x100},      {0, 14, 0x180, 14, 0, 0x100}, {0, 15, 0x180, 15, 0x33, 0x180},
               {0, 15, 0x100, 15, 0x33, 0x100}, {3, 8, 0x180, 15, 0x33, 0x180}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slot << " kind " << int(c.kind));
    const std::uint32_t s = 0x620000, t = 0x621000;
    WriteU32(s + 272, t);
    WriteU16(t + 0, 0x1234);
    WriteU8(t + 2, 0x56);
    WriteU32(s + 332, c.flags_before);
    WriteU8(s + 372, 0x33);
    WriteU8(s + 347, 0x44);
    WriteU8(s + 373, 0x45);
    // The record has room for slots 0 to 2 only: slot 3 would start at 4 + 4 * 3 = 16, the first
    // byte after the 16-byte record.
    if (c.slot <= 2) {
      WriteU8(t + 4 + 4 * c.slot, c.kind);
      WriteU8(t + 5 + 4 * c.slot, 0x21);
      WriteU8(t + 6 + 4 * c.slot, 0x22);
    }
    SetSpecialWeaponSlot(s, c.slot);
    EXPECT_EQ(ReadU8(s + 370), c.slot);
    EXPECT_EQ(ReadU8(s + 346), 0x56);
    EXPECT_EQ(ReadU16(s + 344), 0x1234);
    EXPECT_EQ(ReadU8(s + 371), c.s371);
    EXPECT_EQ(ReadU8(s + 372), c.s372);
    EXPECT_EQ(ReadU8(s + 373), c.slot > 2 ? 0 : 0x21);
    EXPECT_EQ(ReadU8(s + 347), c.slot > 2 ? 0 : 0x22);
    EXPECT_EQ(ReadU32(s + 332), c.flags_after);
  }
}

// The strength byte is signed, and only difficulties 4 and 5 scale it, by 0.7 and 0.3. The result
// is truncated toward zero: -7 * 0.7 = -4.9 gives -4, and 3 * 0.3 = 0.9 gives 0.
TEST_F(UnitSpawningTest, ScaledUnitStat) {
  struct Case {
    std::int8_t strength;
    std::uint8_t difficulty;
    std::int32_t value;
  } cases[] = {{100, 4, 70}, {100, 5, 30}, {100, 3, 100}, {100, 0, 100}, {-7, 4, -4}, {-7, 5, -2}, {3, 5, 0}};
  for (const Case& c : cases) {
    WriteU8(0x2A2388 + 40, static_cast<std::uint8_t>(c.strength));
    WriteU8(kContext + 40, c.difficulty);
    EXPECT_EQ(GetScaledUnitStat(40), c.value) << int(c.strength) << " at " << int(c.difficulty);
  }
}

TEST_F(UnitSpawningTest, TargetCategories) {
  // Ranges are tested at their ends and just outside them: 112 and 177 both give 35, while 111 and
  // 178 give 46. A type without a category of its own gets a shared one, such as 48 for 21, 46 for
  // 104 or 47 for 228. Type 0 is not below the first aircraft's category but gets 48.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {1, 0},    {15, 14},  {16, 16},  {17, 15},  {18, 16},  {19, 17},  {20, 18},  {21, 48},  {45, 48},  {46, 46},
      {47, 25},  {48, 20},  {49, 48},  {50, 48},  {51, 21},  {52, 22},  {53, 23},  {54, 24},  {55, 25},  {56, 26},
      {57, 27},  {58, 48},  {59, 32},  {60, 28},  {64, 28},  {65, 33},  {66, 48},  {67, 48},  {68, 19},  {69, 29},
      {70, 30},  {71, 31},  {72, 28},  {73, 46},  {74, 48},  {77, 48},  {78, 46},  {95, 46},  {96, 34},  {101, 34},
      {102, 36}, {103, 36}, {104, 46}, {111, 46}, {112, 35}, {177, 35}, {178, 46}, {193, 46}, {194, 39}, {195, 38},
      {196, 38}, {197, 37}, {198, 46}, {207, 46}, {208, 47}, {209, 47}, {210, 40}, {211, 41}, {212, 42}, {213, 43},
      {214, 47}, {217, 47}, {218, 38}, {219, 37}, {220, 47}, {223, 47}, {224, 44}, {225, 45}, {226, 47}, {227, 49},
      {228, 47}, {254, 47}, {0, 48}};
  for (const auto& [type, category] : cases) {
    std::uint32_t out = 999;
    EXPECT_TRUE(GetUnitTargetCategory(type, out)) << type;
    EXPECT_EQ(out, category) << type;
  }
  std::uint32_t out = 999;
  // Type 255 is the one value here without a category. The function reports this by returning
  // false and leaves the output alone, so a caller must check the result before using it.
  EXPECT_FALSE(GetUnitTargetCategory(255, out));
  EXPECT_EQ(out, 999u);
}

// The record sizes can be read off index 3: 60 / 3 = 20 bytes for kind 1, 48 / 3 = 16 for kind 2
// and 96 / 3 = 32 for kind 5. Kinds 3 and 4 are not found although their table words are filled
// in, which matches the aircraft references that leave the block's words alone.
TEST_F(UnitSpawningTest, LayoutRecordsAndAircraftTableBytes) {
  const std::uint32_t layout = 0x630000;
  WriteU32(layout + 60, 0x640000);
  WriteU32(layout + 64, 0x641000);
  WriteU32(layout + 68, 0x642000);
  WriteU32(layout + 72, 0x643000);
  WriteU32(layout + 76, 0x644000);
  struct Case {
    std::uint32_t kind, index, address, found;
  } cases[] = {{1, 3, 0x640000 + 60, 1}, {2, 3, 0x641000 + 48, 1}, {5, 3, 0x644000 + 96, 1},
               {0, 3, 0, 0},             {3, 3, 0, 0},             {4, 3, 0, 0},  {6, 3, 0, 0}};
  for (const Case& c : cases) {
    // Starts at neither 0 nor 1, so the function has to write it even when it finds nothing.
    std::uint32_t found = 7;
    EXPECT_EQ(GetLayoutRecord(layout, c.kind, c.index, found), c.address) << c.kind;
    EXPECT_EQ(found, c.found) << c.kind;
  }
  WriteU8(0x2A1CD8 + 4 + 8, 0x31);            // type 0, slot 2
  WriteU8(0x2A1CD8 + 16 * 21 + 4 + 4, 0x32);  // type 21, slot 1
  EXPECT_EQ(GetAircraftTableByte(21, 1), 0x32u);
  // The table covers types 0 to 21. Type 22 is the first one past it and reads type 0's record, so
  // it returns the same byte as the next call.
  EXPECT_EQ(GetAircraftTableByte(22, 2), 0x31u);
  EXPECT_EQ(GetAircraftTableByte(0, 2), 0x31u);
}

// The kind blocks come from the arena with their initial values; fields the
// creation does not name keep what the arena held.
class KindBlockTest : public UnitSpawningTest {
 protected:
  // A unit record outside the spawned table; SetUp enters its address as unit 6 in the pointer
  // table at 0x2A1F70, so the creation functions find it by number without a mission being
  // spawned.
  static constexpr std::uint32_t kUnit = 0x800000;
  // The base set-up runs first because the writes below change the memory it prepares. The 0x1000
  // bytes of pattern reach past the largest block, the 1216-byte aircraft state that starts at
  // 0x100.
  void SetUp() override {
    UnitSpawningTest::SetUp();
    WriteU32(0x41178C, 0x100);  // arena used: blocks start at base + 0x100 (aligned)
    for (std::uint32_t i = 0; i < 0x1000; i += 4) WriteU32(kArenaBase + i, 0xA5A5A5A5u);
    WriteU32(0x2A1F70 + 4 * 6, kUnit);
  }
  struct Field {
    std::uint32_t offset;
    std::uint32_t size;  // 1, 2 or 4
    std::uint32_t value;
  };
  // Reads each field at its own width, so a wider read cannot pull in a neighbouring byte that
  // holds something else. Floats are listed as bit patterns through Bits, which makes their
  // comparison exact.
  static void ExpectFields(std::uint32_t block, const std::vector<Field>& fields) {
    for (const Field& f : fields) {
      SCOPED_TRACE(testing::Message() << "+" << f.offset);
      const std::uint32_t v = f.size == 1 ? ReadU8(block + f.offset)
                              : f.size == 2 ? ReadU16(block + f.offset)
                                            : ReadU32(block + f.offset);
      EXPECT_EQ(v, f.value);
    }
  }
  static std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }
};

TEST_F(KindBlockTest, AiAircraftBlock) {
  WriteU32(0x40E020, 0x11223344);
  CreateAiAircraftBlock(6);
  const std::uint32_t b = kArenaBase + 0x100;
  EXPECT_EQ(ReadU32(kUnit + 68), b);
  EXPECT_EQ(ReadU32(0x4117B0), b);
  EXPECT_EQ(ReadU32(0x41178C), 0x100u + 272);
  // The words at 0, 8 and 12 stay untouched here because spawning fills them later with the
  // behaviour and the two references. A reference kind that writes nothing therefore leaves old
  // arena contents in place.
  ExpectFields(b, {{16, 4, 0},      {20, 4, 0},      {32, 4, 0},          {56, 4, 0},         {64, 4, 0},
                   {76, 4, 0},      {92, 4, 0},      {96, 4, 0},          {124, 4, 0},        {140, 4, 0},
                   {160, 4, 0},     {176, 4, 0},     {184, 4, 0},         {228, 4, 0},        {232, 4, 0},
                   {240, 4, 0},     {248, 4, 0},     {260, 4, 0},         {24, 1, 0},         {25, 1, 0x80},
                   {26, 1, 0},      {27, 1, 0},      {60, 1, 0},          {63, 1, 0},         {68, 1, 0},
                   {72, 1, 0},      {224, 1, 0},     {244, 1, 0},         {245, 1, 0},        {246, 1, 0},
                   {74, 2, 0},      {128, 4, Bits(1.0f)}, {136, 4, Bits(1.0f)}, {156, 4, Bits(1.0f)},
                   {188, 4, Bits(1.0f)}, {164, 4, Bits(524288.0f)}, {168, 4, Bits(-1.0f)},
                   {192, 4, Bits(262144.0f)}, {196, 4, 0x11223344}, {200, 4, Bits(-1800.0f)}, {204, 4, 255},
                   // Left as the arena held them.
                   {0, 4, 0xA5A5A5A5}, {8, 4, 0xA5A5A5A5}, {12, 4, 0xA5A5A5A5}, {28, 4, 0xA5A5A5A5},
                   {73, 1, 0xA5}, {172, 4, 0xA5A5A5A5}, {208, 4, 0xA5A5A5A5}, {264, 4, 0xA5A5A5A5}});
}

TEST_F(KindBlockTest, GroundUnitBlock) {
  CreateGroundUnitBlock(6);
  const std::uint32_t b = kArenaBase + 0x100;
  EXPECT_EQ(ReadU32(kUnit + 68), b);
  EXPECT_EQ(ReadU32(0x4117C0), b);
  EXPECT_EQ(ReadU32(0x41178C), 0x100u + 208);
  // The cleared +12 is why GroundReferenceKinds expects 0 there for kinds that draw no random
  // value, and the untouched +128 is why it does not check that word for kind 6.
  ExpectFields(b, {{8, 4, 0},      {12, 4, 0},     {72, 4, 0},     {132, 4, 0},    {140, 4, 0},
                   {192, 4, 0},    {196, 4, 0},    {16, 4, 0},     {24, 4, 0},     {28, 4, Bits(1.0f)},
                   {32, 4, 0},     {44, 4, 0},     {96, 4, 0},     {124, 4, 0},    {144, 4, 0},
                   {188, 4, 0},    {64, 1, 0},     {65, 1, 0x80},  {66, 1, 0},     {67, 1, 0},
                   {71, 1, 255},
                   {0, 4, 0xA5A5A5A5}, {4, 4, 0xA5A5A5A5}, {48, 4, 0xA5A5A5A5}, {68, 1, 0xA5}, {70, 1, 0xA5},
                   {76, 4, 0xA5A5A5A5}, {128, 4, 0xA5A5A5A5}, {200, 4, 0xA5A5A5A5}});
}

TEST_F(KindBlockTest, AircraftState) {
  WriteU8(kUnit + 105, 30);  // past the 22 types: type 0's record
  WriteU32(0x40DD60, 0x55667788);
  WriteU32(0x410658, 1);
  WriteU32(0x41065C, 1);
  // Creation clears both flight sound flags directly. Had it gone through
  // SetPlayerFlightSoundActive, switching off the last player would have run the stop and cleared
  // this timer, so the 7 has to survive.
  WriteU32(0x410C88, 7);  // a timer the flight sound's stop would clear
  CallRecorder calls;
  CreateAircraftState(6);
  const std::uint32_t s = kArenaBase + 0x100;
  EXPECT_EQ(ReadU32(kUnit + 68), s);
  EXPECT_EQ(ReadU32(0x41178C), 0x100u + 1216);
  EXPECT_EQ(ReadU32(0x410658), 0u);
  EXPECT_EQ(ReadU32(0x41065C), 0u);
  EXPECT_EQ(ReadU32(0x33D858), 0u);  // the flags go off without the sound
  EXPECT_EQ(ReadU32(0x410C88), 7u) << "no stop";
  // The first entry is the type record: type 30 is out of range and falls back to the start of the
  // table. Byte +328 receives the unit's number, 6, and the word from 0x40DD60 is stored twice, at
  // +440 and +444.
  ExpectFields(s, {{272, 4, 0x2A1CD8},  {0, 4, 0},           {44, 4, 0},          {48, 4, 0},
                   {60, 4, Bits(1.0f)}, {76, 4, Bits(1.0f)}, {92, 4, Bits(1.0f)}, {140, 4, Bits(1.0f)},
                   {112, 4, 0},         {124, 4, 0},         {144, 4, 0},         {172, 4, 0},
                   {328, 1, 6},         {337, 1, 255},       {338, 1, 1},         {276, 4, 0},
                   {324, 4, 0},         {329, 1, 0},         {330, 1, 255},       {331, 1, 0},
                   {332, 4, 0},         {336, 1, 0},         {339, 1, 0},         {340, 1, 255},
                   {343, 1, 255},       {404, 4, 0},         {416, 4, 0},         {420, 4, 0},
                   {432, 4, 0},         {350, 2, 0},         {358, 2, 0},         {368, 2, 0},
                   {376, 2, 0},         {436, 4, Bits(8192.0f)}, {440, 4, 0x55667788}, {444, 4, 0x55667788},
                   {385, 1, 255},       {392, 4, 0x30000},   {348, 1, 0},         {357, 1, 0},
                   {378, 1, 0},         {382, 1, 0},         {386, 1, 0},         {389, 1, 0},
                   {640, 1, 0},         {645, 1, 0},         {651, 1, 0},         {396, 4, 0},
                   {400, 4, 0},         {632, 4, 0},         {636, 4, 0},         {448, 4, Bits(0.5f)},
                   {572, 4, Bits(0.5f)}, {576, 4, Bits(0.5f)}, {580, 4, 0},        {588, 4, 0},
                   {592, 4, Bits(0.5f)}, {600, 4, Bits(0.5f)}, {604, 4, 0},       {628, 4, 0},
                   {754, 1, 255},       {656, 4, Bits(524288.0f)}, {752, 1, 255}, {753, 1, 255},
                   {660, 4, 0xFFFFFFFF}, {688, 4, 0xFFFFFFFF}, {692, 4, 0xFFFFFFFF}, {696, 4, 0xFFFFFFFF},
                   {708, 4, 0xFFFFFFFF}, {712, 4, 0xFFFFFFFF}, {716, 4, 0xFFFFFFFF}, {720, 4, 0xFFFFFFFF},
                   {700, 4, 0},         {704, 4, 0},         {649, 1, 0},         {650, 1, 0},
                   {756, 2, 0},         {758, 2, 0},         {848, 4, 0},         {724, 4, 0},
                   // Left as the arena held them.
                   {176, 4, 0xA5A5A5A5}, {344, 2, 0xA5A5}, {346, 1, 0xA5}, {370, 1, 0xA5}, {372, 1, 0xA5},
                   {374, 2, 0xA5A5}, {384, 1, 0xA5}, {646, 1, 0xA5}, {648, 1, 0xA5}, {652, 4, 0xA5A5A5A5},
                   {728, 4, 0xA5A5A5A5}, {760, 4, 0xA5A5A5A5}, {852, 4, 0xA5A5A5A5}});
}

// The arena is laid out in a fixed order: a 144-byte header, 208 bytes of records per player, then
// 255 unit records of 160 bytes, and last a block that only missions 10 and 15 have. Header byte
// +138 gets a type that depends on the mission, or 255 where there is none.
TEST_F(UnitSpawningTest, CreatingAndResettingTheUnitTable) {
  struct Case {
    std::uint8_t mission;
    std::uint8_t type_byte;
  } cases[] = {{0, 255}, {1, 52}, {16, 57}, {14, 18}, {15, 18}, {10, 255}, {18, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mission));
    GuestMemoryFixture::TearDown();
    SetUp();
    WriteU8(kContext + 39, c.mission);
    // The pattern covers everything that is allocated: 144 + 2 * 208 + 255 * 160 is 41360 bytes,
    // plus at most 80 for a mission block, which is below 0x10000. Bytes still reading 0xA5 were
    // therefore not written.
    for (std::uint32_t i = 0; i < 0x10000; i += 4) WriteU32(kArenaBase + i, 0xA5A5A5A5u);
    CreateUnitRecords();
    const std::uint32_t header = Header();
    EXPECT_EQ(header, kArenaBase);
    // Per player: four and five 20-byte records and a 28-byte listener record.
    EXPECT_EQ(ReadU32(header + 4), kArenaBase + 144);
    EXPECT_EQ(ReadU32(header + 36), kArenaBase + 144 + 4 * 20);
    EXPECT_EQ(ReadU32(header + 76), kArenaBase + 144 + 9 * 20);
    EXPECT_EQ(ReadU32(header + 16), kArenaBase + 144 + 3 * 20);
    EXPECT_EQ(ReadU32(header + 20), kArenaBase + 144 + 208);  // player 1's records follow
    EXPECT_EQ(ReadU32(header + 80), kArenaBase + 144 + 208 + 9 * 20);
    const std::uint32_t first = Unit(0);
    EXPECT_EQ(first % 16, 0u);
    EXPECT_EQ(first, (kArenaBase + 144 + 2 * 208 + 15) / 16 * 16);
    EXPECT_EQ(Unit(254), first + 254 * 160);
    const std::uint32_t after = first + 255 * 160;
    // The mission blocks are the last allocations.
    const std::uint32_t block_size = c.mission == 10 ? 12 : c.mission == 15 ? 80 : 0;
    EXPECT_EQ(ReadU32(0x41178C), after - kArenaBase + block_size);
    if (c.mission == 10) {
      EXPECT_EQ(ReadU32(0x410674), after);
      EXPECT_EQ(ReadU32(after + 0), 0u);
      EXPECT_EQ(ReadU32(after + 4), 0u);
      EXPECT_EQ(ReadU8(after + 8), 255);
      EXPECT_EQ(ReadU8(after + 9), 255);
      // The mission 10 block takes 12 bytes of the arena, but only the first ten are initialised.
      EXPECT_EQ(ReadU8(after + 10), 0xA5);
    } else {
      EXPECT_EQ(ReadU32(0x410674), 0u);
    }
    if (c.mission == 15) {
      EXPECT_EQ(ReadU32(0x410670), after);
      EXPECT_EQ(ReadU32(after + 48), 0xFFFFFFFFu);
      EXPECT_EQ(ReadU32(after + 56), 0xFFFFFFFFu);
      EXPECT_EQ(ReadU8(after + 60), 0);
      EXPECT_EQ(ReadU32(after + 64), 0u);
      EXPECT_EQ(ReadU32(after + 44), 0xA5A5A5A5u);
    } else {
      EXPECT_EQ(ReadU32(0x410670), 0u);
    }
    EXPECT_EQ(ReadF32(0x4117C8), c.mission == 18 ? 524288.0f : 0.0f);
    EXPECT_EQ(ReadF32(0x4117CC), c.mission == 18 ? 524288.0f : 0.0f);
    // The header and every record are emptied.
    EXPECT_EQ(ReadU32(header + 0), 0u);
    EXPECT_EQ(ReadU8(header + 131), 0);
    EXPECT_EQ(ReadU32(header + 132), 0u);
    EXPECT_EQ(ReadU8(header + 136), 255);
    EXPECT_EQ(ReadU8(header + 138), c.type_byte);
    EXPECT_EQ(ReadU8(header + 139), 0);
    // The first record, the last one and one in between stand for the whole table.
    for (std::uint32_t n : {0u, 77u, 254u}) {
      SCOPED_TRACE(n);
      const std::uint32_t u = Unit(n);
      for (std::uint32_t off : {16u, 28u, 32u, 60u, 64u, 68u, 72u, 76u, 80u, 108u, 120u, 140u, 144u, 148u})
        EXPECT_EQ(ReadU32(u + off), 0u) << off;
      EXPECT_EQ(ReadF32(u + 0), 0.0f);
      EXPECT_EQ(ReadF32(u + 12), 1.0f);
      for (std::uint32_t off : {124u, 128u, 132u}) EXPECT_EQ(ReadU32(u + off), 0xFFFFFFFFu) << off;
      for (std::uint32_t off : {86u, 92u, 94u, 96u, 138u}) EXPECT_EQ(ReadU16(u + off), 0u) << off;
      EXPECT_EQ(ReadU8(u + 84), 3);
      // Kind 3 marks the record as empty, and byte +85 holds the record's own number, which fits
      // because the highest is 254.
      EXPECT_EQ(ReadU8(u + 85), n);
      for (std::uint32_t off : {88u, 89u, 98u, 99u}) EXPECT_EQ(ReadU8(u + off), 255) << off;
      for (std::uint32_t off : {90u, 91u, 100u, 103u, 104u, 136u, 137u, 152u, 153u, 154u, 155u})
        EXPECT_EQ(ReadU8(u + off), 0) << off;
      // The reset leaves these bytes alone. Byte +105, the unit's type, is one of them, so it
      // means something only after a unit has been spawned into the record.
      for (std::uint32_t off : {105u, 106u, 107u, 156u}) EXPECT_EQ(ReadU8(u + off), 0xA5) << off;
    }
  }
}

// Each class's records have their own size: the k-th record of class c is
// found at its table + k times that size; the behaviour records are 52 bytes.
TEST_F(UnitSpawningTest, ClassRecordsAndBehavioursAreFoundByIndex) {
  // Indexed by class - 1. Class 1 is the computer aircraft; classes 2 to 10 all become ground
  // units of kind 2. The records of class c are in file table c + 1, since table 1 holds the
  // placements.
  const std::uint32_t sizes[10] = {36, 20, 32, 36, 32, 40, 24, 32, 24, 20};
  for (std::uint32_t klass = 1; klass <= 10; ++klass) {
    SCOPED_TRACE(klass);
    GuestMemoryFixture::TearDown();
    SetUp();
    UnitFileBuilder file;
    file.AddBehaviour(1.0f);
    file.AddBehaviour(2.0f);
    // A first record with another type, so that the unit has to find the second. With a wrong
    // record size the type 9 and the 33 hit points would be read from the wrong place.
    file.AddClass(klass, {.type = 5, .behaviour = 1, .first_kind = 3, .second_kind = 3});
    const auto k = file.AddClass(klass, {.type = 9, .hit_points = 33, .behaviour = 1, .first_kind = 3,
                                         .second_kind = 3});
    file.AddPlacement({.klass = static_cast<std::uint8_t>(klass), .index = k, .y = 1.0f});
    Spawn(file);
    EXPECT_EQ(ReadU32(Unit(0) + 64), file.TableAddress(klass + 1) + sizes[klass - 1]);
    EXPECT_EQ(ReadU8(Unit(0) + 105), 9);
    EXPECT_EQ(ReadU16(Unit(0) + 94), 33u);
    EXPECT_EQ(ReadU8(Unit(0) + 84), klass == 1 ? 1 : 2);
    if (klass == 1) { EXPECT_EQ(ReadU32(Block(0)), file.TableAddress(14) + 52); }
  }
}

}  // namespace
}  // namespace unit_spawning_test
}  // namespace tavo::game::test_flight_units
