/*
 * Exercises the per-frame update of flight units, the damage and kill credit it applies, and the
 * bearing code used for radio calls. A test writes unit records, tables and constants straight
 * into guest memory, calls UpdateAllUnits, UpdateUnitDamage, CreditUnitKill or GetBearingCode, and
 * reads the results back from the same addresses. Neighbouring functions are seen through a
 * CallRecorder, which also lets a test stand in for one of them or look at memory while it is
 * being called. Table-driven tests mostly rebuild the memory for each row, so a row starts from
 * the constants that SetUp writes; the few that do not must write every field they depend on.
 */
#include "world/terrain/unit_update.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "call_recorder.h"
#include "flight_scenario.h"
#include "guest_math.h"
#include "log_lines.h"
#include "played_effects.h"
#include "ps2_float.h"

namespace tavo::game::test_units {
namespace unit_update_test {
namespace {

using test::CallRecorder;
using Names = std::vector<std::string>;

constexpr float kPi = 3.14159265f;

// Fixture with the guest constants the update reads and with scratch blocks for a model table,
// mission placements and a time log. The scratch addresses are fixed and are not allocated, so a
// helper that writes more records than its block holds runs into the next block.
class UnitUpdateTest : public test::FlightScenario {
 protected:
  // Entries take 24 bytes and variants 64 bytes per unit. The 0x1000 bytes between kVariants and
  // kInstance therefore hold the variants of 64 units; a larger count passed to SimpleModelTable
  // would overwrite the shared instance.
  static constexpr std::uint32_t kEntries = 0x520000, kVariants = 0x521000, kInstance = 0x522000;
  static constexpr std::uint32_t kDef = 0x523000, kValues = 0x524000;
  // Placement records take 24 bytes each, so the 0xF00 bytes from kPlacements up to kTimeLog have
  // room for spawn indices 0 to 159.
  static constexpr std::uint32_t kLayout = 0x525000, kPlacements = 0x525100;

  // Row loops call this again after GuestMemoryFixture::TearDown, so a constant that one row
  // changes, such as a wrap bound, is back at its usual value for the next row.
  void SetUp() override {
    FlightScenario::SetUp();
    WriteF32(0x40DD2C, 0.5f);       // ahead: cosine above
    // The wrap constants form two pairs, a bound followed by a full turn: above kPi one turn is
    // taken off, below -kPi one is added. A heading difference of 6.0 becomes 6.0 - 6.283 =
    // -0.283, which lies within the close-heading bounds of -0.5 and 0.5.
    WriteF32(0x40DD30, kPi);        // heading difference wrap
    WriteF32(0x40DD34, 2 * kPi);
    WriteF32(0x40DD38, -kPi);
    WriteF32(0x40DD3C, 2 * kPi);
    WriteF32(0x40DD40, 0.5f);       // close heading
    WriteF32(0x40DD44, -0.5f);
    // GetBearingCode reads a separate set for each mode: mode 0 uses a turn (0x40DD48) and a scale
    // (0x40DD4C), mode 1 a turn (0x40DD50), an extra (0x40DD54) and a scale (0x40DD58).
    WriteF32(0x40DD48, 2 * kPi);    // bearings
    WriteF32(0x40DD4C, 2.0f);
    WriteF32(0x40DD50, 2 * kPi);
    WriteF32(0x40DD54, 2 * kPi);
    WriteF32(0x40DD58, 2.0f);
    // Gun damage from a computer-controlled attacker is 1 plus the truncated product of this scale
    // and a table value. With the first table value 0.75 that is 1 + int(7.5) = 8, which is why
    // such a hit takes 100 hit points down to 92.
    WriteF32(0x40DD28, 10.0f);      // random hit damage scale
    WriteF32(0x411998, 0.75f);      // first random table value
    WriteU8(kSpeakers + 131, 7);    // current speaker
  }

  // The time log of flight mode 1 is real: a 4-entry log that the kill
  // credit appends to shows as the call it stands for, with the entry it
  // wrote (time / 2, value).
  static constexpr std::uint32_t kTimeLog = 0x526000;
  // Sets the log's address, its capacity of four entries and a count of zero. Call it right before
  // the code under test: the count is what TakeTimeLog goes by, so a leftover count would report
  // old entries again.
  static void ArmTimeLog() {
    WriteU32(0x2B7C2C, kTimeLog);
    WriteU32(0x2B7C30, 4);
    WriteU32(0x2B7C24, 0);
  }
  // Turns the written entries into recorded calls once the tested function has returned. They
  // therefore come after the calls already recorded, and their place in the name list does not
  // prove when the entry was really appended. The limit of 4 keeps the reads inside the log
  // whatever the count says.
  static void TakeTimeLog(CallRecorder& calls) {
    for (std::uint32_t n = 0; n < ReadU32(0x2B7C24) && n < 4; ++n) {
      calls.Insert({"AppendTimeLogEntry", {ReadU16(kTimeLog + 4 * n), ReadU16(kTimeLog + 4 * n + 2)}});
    }
  }

  // Every unit gets one variant with one instance of four channels, so that
  // SetUnitModelChannel reaches something.
  static void SimpleModelTable(std::uint32_t units) {
    // All variants of all units share one instance, so a channel written through any unit shows up
    // in kValues. That keeps the check simple, but a test cannot tell from it which unit was
    // written.
    WriteU32(kModelTable, kEntries);
    WriteU32(kDef + 4, 4);
    WriteU32(kInstance + 4, kValues);
    WriteU32(kInstance + 48, kDef);
    for (std::uint32_t i = 0; i < units; ++i) {
      // Two variants are needed because a destroyed unit switches its current variant (+90) from 0
      // to 1; with a single one the switched unit would name a variant past its table.
      WriteU32(kEntries + 24 * i + 4, 2);
      WriteU32(kEntries + 24 * i + 8, kVariants + 64 * i);
      for (std::uint32_t v = 0; v < 2; ++v) {
        WriteU32(kVariants + 64 * i + 32 * v, kInstance);
        WriteU32(kVariants + 64 * i + 32 * v + 16, 1);
      }
    }
    // 0.5 is a value the tested code is not expected to write, so both a reset to 0.0 and an
    // untouched channel can be recognised.
    for (std::uint32_t c = 0; c < 4; ++c) WriteF32(kValues + 4 * c, 0.5f);
  }
  // Placement records of the mission layout (guest word 0x4104CC): event
  // byte and position of the unit with that spawn index.
  static void WriteSpawnEvent(std::uint32_t spawn_index, std::uint8_t event) {
    // Both pointers are written on each call, so a test needs no separate set-up for the layout.
    // Running a unit's event scripts adds one to the byte at kState + 100 + event: event 3 is
    // counted at kState + 103.
    WriteU32(0x4104CC, kLayout);
    WriteU32(kLayout + 4, kPlacements);
    WriteU8(kPlacements + 24 * spawn_index + 23, event);
  }
  // Goes through WriteSpawnEvent to have the layout pointers in place, which also sets the event
  // byte to 255. The position follows at +4, +8 and +12 of the record.
  static void WriteSpawnPosition(std::uint32_t spawn_index, std::array<float, 3> position) {
    WriteSpawnEvent(spawn_index, 255);
    for (std::uint32_t k = 0; k < 3; ++k) WriteF32(kPlacements + 24 * spawn_index + 4 + 4 * k, position[k]);
  }
  // Each player has an array of 12-byte relations indexed by unit: a word of range bits, then the
  // distance at +4 and the cosine at +8.
  static std::uint32_t Relation(std::uint32_t player, std::uint32_t j) {
    return (player == 0 ? kRelations0 : kRelations1) + 12 * j;
  }
};

// One unit (index 2) against player 0 at the origin, facing +z.
struct RelationCase {
  const char* name;
  std::array<float, 3> position;
  // The range class sits in the bits 0x3000 and the side in the lowest bits; the cases use side 1
  // for the player and 2 for an enemy.
  std::uint32_t static_flags;  // range class, side
  std::uint8_t kind = 2;
  std::uint32_t flags = 0x11000000;
  float heading = 0;
  std::uint32_t hits = 0;
  // The rows are filled in declaration order, so a field inserted before this one would shift the
  // values of every row without a compile error in most cases. New optional fields belong at the
  // end with a default, as hp does.
  std::uint32_t expected;        // +76 after the frame, low 24 bits
  std::uint32_t relation;
  float distance, cosine;
  std::int16_t hp = 100;
};

TEST_F(UnitUpdateTest, RelationsAndRangeFlagsOfEachUnit) {
  // Reading the expected word: 0x1000 inside the 65536 box, 0x2000 inside the 32768 box, 0x4000
  // nearer than 32768, 0x8000 ahead as well, 0x200 close, 0x100 in range for the kind update, and
  // 0x30000 for an enemy aircraft ahead of player 0 with a close heading. So "near ahead" at 20000
  // is 0x1000 + 0x2000 + 0x4000 + 0x8000 + 0x100 = 0xF100. Distance 262144 and cosine -1 are the
  // reset values, kept by units outside the 32768 box.
  const RelationCase cases[] = {
      {"exactly 65536 away is outside", {65536, 0, 0}, 0, 2, 0x11000000, 0, 0, 0, 0, 262144.0f, -1.0f},
      {"exactly -65536 away is outside", {0, -65536, 0}, 0, 2, 0x11000000, 0, 0, 0, 0, 262144.0f, -1.0f},
      {"inside the 65536 box", {65535.5f, 0, 0}, 0, 2, 0x11000000, 0, 0, 0x1100, 1, 262144.0f, -1.0f},
      {"inside on every axis, not the 32768 box", {-65535.5f, 65000, 40000}, 0, 2, 0x11000000, 0, 0, 0x1100, 1,
       262144.0f, -1.0f},
      {"near ahead", {0, 0, 20000}, 0, 2, 0x11000000, 0, 0, 0xF100, 3, 20000.0f, 1.0f},
      {"close behind", {0, 0, -10000}, 0, 2, 0x11000000, 0, 0, 0x7300, 3, 10000.0f, -1.0f},
      {"32768 box but not within 32768", {30000, 30000, 0}, 0, 2, 0x11000000, 0, 0, 0x3100, 3,
       std::sqrt(1.8e9f), 0.0f},
      // 32767^2 + 256^2 rounds to 2^30 in floats: a distance of exactly 32768.
      {"exactly 32768 away is not near", {32767, 256, 0}, 0, 2, 0x11000000, 0, 0, 0x3100, 3, 32768.0f, 0.0f},
      {"exactly 16384 away is not close", {0, 0, 16384}, 0, 2, 0x11000000, 0, 0, 0xF100, 3, 16384.0f, 1.0f},
      {"class 0x2000 in the 65536 box only", {0, 0, 40000}, 0x2000, 2, 0x11000000, 0, 0, 0x1000, 1, 262144.0f, -1.0f},
      {"class 0x2000 in the 32768 box", {3000, 0, 4000}, 0x2000, 2, 0x11000000, 0, 0, 0xF300, 3, 5000.0f, 0.8f},
      {"class 0x3000 is never in range by distance", {0, 0, 100}, 0x3000, 2, 0x11000000, 0, 0, 0xF200, 3, 100.0f,
       1.0f},
      {"class 0x1000 is always in range", {100000, 0, 0}, 0x1000, 2, 0x11000000, 0, 0, 0x300, 0, 262144.0f, -1.0f},
      {"destroyed this frame is in range", {100000, 0, 0}, 0x3000, 2, 0x11000000, 0, 0x02, 0x200100, 0, 262144.0f,
       -1.0f, 10},
      {"an inactive unit is only reset", {0, 0, 100}, 0, 2, 0x01000000, 0, 0, 0, 0, 262144.0f, -1.0f},
      {"enemy aircraft ahead with a close heading", {0, 0, 1000}, 2, 1, 0x11000000, 0.25f, 0, 0x3F300, 3, 1000.0f,
       1.0f},
      {"enemy aircraft ahead turned away", {0, 0, 1000}, 2, 1, 0x11000000, 2.0f, 0, 0xF300, 3, 1000.0f, 1.0f},
      {"heading difference wraps", {0, 0, 1000}, 2, 1, 0x11000000, 6.0f, 0, 0x3F300, 3, 1000.0f, 1.0f},
      {"same side aircraft ahead", {0, 0, 1000}, 1, 1, 0x11000000, 0.25f, 0, 0xF300, 3, 1000.0f, 1.0f},
  };
  for (const RelationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilds guest memory inside the test, since relations, flags and hit points written for one
    // row would otherwise be the starting state of the next.
    GuestMemoryFixture::TearDown();
    SetUp();
    CallRecorder calls;
    WriteU32(AddUnit(0, 0, {}, 0x11000000) + 72, 1);
    // Unit 1 has no flags set and just fills its index, so that the unit under test is unit 2 and
    // cannot be mistaken for a second player.
    AddUnit(1, 2, {}, 0);
    const std::uint32_t unit = AddUnit(2, c.kind, c.position, c.flags);
    WriteU32(unit + 72, c.static_flags);
    WriteF32(unit + 20, c.heading);
    WriteU32(unit + 80, c.hits);
    WriteU16(unit + 94, static_cast<std::uint16_t>(c.hp));
    // Stale values that match no expected result: rows that expect the reset values fail if the
    // update leaves the old relation standing.
    WriteU32(Relation(0, 2), 0xFFFF);
    WriteF32(Relation(0, 2) + 4, 1.0f);
    UpdateAllUnits();
    EXPECT_EQ(Flags(2) & 0xFFFFFF, c.expected) << std::hex << Flags(2);
    EXPECT_EQ(ReadU32(Relation(0, 2)), c.relation);
    EXPECT_FLOAT_EQ(ReadF32(Relation(0, 2) + 4), c.distance);
    EXPECT_FLOAT_EQ(ReadF32(Relation(0, 2) + 8), c.cosine);
    const char* update = c.kind == 1 ? "UpdateAiAircraft" : "UpdateGroundUnit";
    // Bit 0x100 and the kind update must agree. This also covers the unit destroyed in this frame,
    // which is still updated once although it is 100000 away and of a class that distance does not
    // bring into range.
    EXPECT_EQ(calls.Count(update), (c.expected & 0x100) ? 1u : 0u);
  }
}

// UpdateUnitDamage on unit 2 (kind 2) with one player; the attacker is the
// player (0) or a computer-controlled aircraft (3).
struct DamageCase {
  const char* name;
  std::int16_t hp;
  std::uint32_t hits;
  std::uint8_t attacker;
  // Hit points expected after one call of UpdateUnitDamage. The fields below it have defaults that
  // describe an unprotected unit at difficulty 1, so a row names them only when its rule depends
  // on them.
  std::int16_t expected;
  std::uint32_t static_flags = 0;
  std::uint8_t difficulty = 1;
  std::uint32_t mission_flags = 0;
  std::uint8_t type = 5;
};

TEST_F(UnitUpdateTest, DamageByHitKindAttackerAndRules) {
  // Points per hit bit, as the rows show: bit 0 takes 5 from a player or a random amount
  // otherwise, bit 1 takes 40, or 100 from player 0 at difficulty 0, bit 2 takes 100, bit 3 takes
  // 20 and bit 5 takes 200. Bits add up: 0x0C is 100 + 20, so 150 becomes 30. A value of 9999
  // means invulnerable and is compared exactly, since 9998 drops to 9898.
  const DamageCase cases[] = {
      {"gun hit by a player", 100, 0x01, 0, 95},
      {"gun hit by the AI takes a random amount", 100, 0x01, 3, 92},
      {"missile hit", 150, 0x02, 3, 110},
      {"missile hit by player 0 at the lowest difficulty", 150, 0x02, 0, 50, 0, 0},
      {"missile hit by player 0 at another difficulty", 150, 0x02, 0, 110, 0, 1},
      {"bit 2 hit", 150, 0x04, 3, 50},
      {"bit 3 hit", 150, 0x08, 3, 130},
      {"bit 5 hit", 250, 0x20, 3, 50},
      {"hits add up", 150, 0x0C, 3, 30},
      {"invulnerable", 9999, 0x2F, 0, 9999},
      {"9998 still takes damage", 9998, 0x04, 0, 9898},
      {"zero stays zero", 0, 0x2F, 0, 0},
      {"destroyed below zero is stored as zero", 1, 0x20, 3, 0},
      {"protected from the AI", 150, 0x04, 3, 150, 0x4000000},
      {"bit 31 protects from the AI", 150, 0x04, 3, 150, 0x80000000},
      {"bit 0x8000000 protects from the AI", 150, 0x04, 3, 150, 0x8000000},
      {"protection does not hold against a player", 150, 0x04, 0, 50, 0x4000000},
      {"type 18 under the mission flag", 150, 0x04, 3, 150, 0, 1, 0x80000, 18},
      {"other types under the mission flag", 150, 0x04, 3, 50, 0, 1, 0x80000, 17},
      {"no attacker is not a player", 150, 0x04, 255, 150, 0x4000000},
      {"an attacker index past the table counts as none", 100, 0x01, 200, 92},
  };
  // Memory is not rebuilt between these rows. Each pass adds the units again and writes every
  // field the rules look at, including those a row leaves at its default; a new rule needs its
  // input written here too.
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    AddUnit(0, 0);
    AddUnit(1, 2);
    const std::uint32_t unit = AddUnit(2, 2);
    AddUnit(3, 1);
    WriteU16(unit + 94, static_cast<std::uint16_t>(c.hp));
    WriteU32(unit + 80, c.hits);
    WriteU8(unit + 99, c.attacker);
    WriteU32(unit + 72, c.static_flags);
    WriteU8(kContext + 40, c.difficulty);
    WriteU32(kState + 32, c.mission_flags);
    WriteU8(unit + 105, c.type);
    // Back to the first table value for each row, otherwise the second random gun hit would draw a
    // different number and miss its expected 92.
    WriteU32(0x411780, 0);  // random table index
    UpdateUnitDamage(2, unit);
    EXPECT_EQ(HitPoints(2), c.expected);
    // The handled hits move from the low half of the word to the high half, so 0x04 becomes
    // 0x40000. That clears the low bits, so the same hit is not applied again in the next frame.
    EXPECT_EQ(ReadU32(unit + 80), c.hits << 16);
    // A unit counts as destroyed only when this call takes it from above zero to zero. One that
    // came in with zero hit points must end up with neither the destroyed bit 0x200000 nor the
    // alive bit 0x1000000.
    const bool destroyed = c.hp > 0 && c.expected == 0;
    EXPECT_EQ((Flags(2) & 0x200000) != 0, destroyed);
    EXPECT_EQ((Flags(2) & 0x1000000) != 0, c.hp > 0 && !destroyed);
  }
  // Counted over the whole table: index 200 is reported once, while 255 is the ordinary mark for
  // no attacker and adds no such line.
  EXPECT_EQ(test::CountLogLines("was hit by unit 200 of 4"), 1);
}

TEST_F(UnitUpdateTest, RandomGunDamageUsesTheFpuProduct) {
  // 0.1 x 30 is 3.0000001 in single precision and truncates to 3: 4 points.
  AddUnit(0, 0);
  const std::uint32_t unit = AddUnit(1, 2);
  // The attacker is of kind 1, a computer-controlled aircraft, because a player's gun hit takes a
  // fixed 5 points and draws no random value.
  AddUnit(2, 1);
  WriteF32(0x411998, 0.1f);
  WriteF32(0x40DD28, 30.0f);
  WriteU32(unit + 80, 0x01);
  WriteU8(unit + 99, 2);
  UpdateUnitDamage(1, unit);
  // The expectation multiplies with the guest's arithmetic and not the host's, because a result
  // this close to a whole number could truncate differently under another rounding. Here it is 100
  // - 1 - 3 = 96.
  EXPECT_EQ(HitPoints(1), 100 - 1 - static_cast<int>(guest::FpuMul(0.1f, 30.0f)));
  EXPECT_EQ(ReadU32(0x411780), 1u);  // one random value taken
}

struct KillCase {
  const char* name;
  std::uint32_t hits = 0x02;
  // Unit 0 is the player and unit 3 a computer-controlled aircraft; both can gain score, but the
  // kill credit with its HUD event and time log entry goes to the player alone.
  std::uint8_t attacker = 0;
  std::uint16_t score_value = 50;
  std::uint8_t sub_type = 0;
  std::uint16_t step = 11;
  std::uint8_t flight_mode = 0;
  std::uint8_t type = 5;
  std::uint16_t attacker_score;  // attacker +92 after, from 1000
  Names calls;
};

TEST_F(UnitUpdateTest, KillsCreditTheAttacker) {
  // The score value is added for a kill in steps 10 and 11, but not in step 20, for sub-type 8 or
  // for a bit-5 hit alone. Type 178 destroyed by bit 6 is the exception that scores in step 20
  // too. A player's kill gives a HUD event when the unit has a score value, and in flight mode 1 a
  // time log entry as well.
  const KillCase cases[] = {
      {"player kill", 0x02, 0, 50, 0, 11, 0, 5, 1050, {"PushPlayerHudEvent"}},
      {"player kill in step 10", 0x02, 0, 50, 0, 10, 0, 5, 1050, {"PushPlayerHudEvent"}},
      {"no score value: no HUD event", 0x02, 0, 0, 0, 11, 0, 5, 1000, {}},
      {"time log in flight mode 1", 0x02, 0, 50, 0, 11, 1, 5, 1050, {"PushPlayerHudEvent", "AppendTimeLogEntry"}},
      {"AI kill scores without a credit", 0x02, 3, 50, 0, 11, 0, 5, 1050, {}},
      {"sub-type 8 scores nothing", 0x02, 0, 50, 8, 11, 0, 5, 1000, {}},
      {"outside the flying steps nothing", 0x02, 0, 50, 0, 20, 0, 5, 1000, {}},
      {"a bit-5 hit alone scores nothing", 0x20, 0, 50, 0, 11, 0, 5, 1000, {}},
      {"type 178 destroyed by bit 6", 0x40, 0, 50, 0, 20, 0, 178, 1050, {"PushPlayerHudEvent"}},
      {"type 178 destroyed by an AI aircraft: score, no kill credit", 0x40, 3, 50, 0, 20, 0, 178, 1050, {}},
  };
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    CallRecorder calls;
    test::PlayedEffects effects;
    effects.Prepare();
    AddUnit(0, 0);
    AddUnit(1, 2);
    const std::uint32_t unit = AddUnit(2, 2);
    AddUnit(3, 1);
    WriteU16(Unit(c.attacker) + 92, 1000);
    // 30 hit points are fewer than the 40 of a missile hit, so each row's single hit destroys the
    // unit, which the credit rules depend on.
    WriteU16(unit + 94, 30);
    WriteU32(unit + 80, c.hits);
    WriteU8(unit + 99, c.attacker);
    WriteU16(unit + 96, c.score_value);
    WriteU8(unit + 106, c.sub_type);
    WriteU8(unit + 105, c.type);
    WriteU16(kMain + 14, c.step);
    WriteU8(kWork + 5715, c.flight_mode);
    WriteU32(kState + 36, 1234);
    // The unit's placement names event 3: running its event scripts counts it.
    WriteU8(unit + 85, 2);
    WriteSpawnEvent(2, 3);
    // Takes the event counter at the moment of the HUD call. Looking at it after the update would
    // show 1 in either order and could not prove that the event scripts ran first.
    std::uint32_t counted_before_hud = 0;
    calls.OnCall("PushPlayerHudEvent", [&](const CallRecorder::Call&) {
      counted_before_hud = ReadU8(kState + 103);
      return 0u;
    });
    ArmTimeLog();
    UpdateUnitDamage(2, unit);
    TakeTimeLog(calls);
    EXPECT_EQ(HitPoints(2), 0);
    // The mask covers the alive bit 0x1000000 and the destroyed bit 0x200000 together, so the unit
    // must have gained the second and lost the first.
    EXPECT_EQ(Flags(2) & 0x1200000, 0x200000u);
    EXPECT_EQ(ReadU16(Unit(c.attacker) + 92), c.attacker_score);
    // The destroyed unit's event scripts run first, for this unit's event.
    EXPECT_EQ(ReadU8(kState + 103), 1);
    if (calls.Count("PushPlayerHudEvent") != 0) { EXPECT_EQ(counted_before_hud, 1u); }
    EXPECT_EQ(calls.Names(), c.calls);
    for (const auto& call : calls.CallsOf("PushPlayerHudEvent")) EXPECT_EQ(call.args, (std::vector<std::uint32_t>{0, 2}));
    // 617 is the time 1234 halved. The logged value is 1050 and not 1000, so the unit's 50 points
    // were added to the attacker's score before the entry was written.
    for (const auto& call : calls.CallsOf("AppendTimeLogEntry"))
      EXPECT_EQ(call.args, (std::vector<std::uint32_t>{617, 1050}));
    EXPECT_EQ(effects.Count(2), c.type == 178 ? 1u : 0u);
  }
}

TEST_F(UnitUpdateTest, KillCreditGoesToThePlayerTheVictimNamesAsItsAttacker) {
  WriteU8(kContext + 37, 2);
  AddUnit(0, 0);
  const std::uint32_t second = AddUnit(1, 0);
  const std::uint32_t ai = AddUnit(2, 1);
  const std::uint32_t victim = AddUnit(5, 2);
  WriteU8(victim + 99, 1);
  WriteU16(victim + 96, 50);
  WriteU16(second + 92, 700);
  WriteU8(kWork + 5715, 1);
  WriteU32(kState + 36, 1234);
  {
    CallRecorder calls;
    ArmTimeLog();
    // The HUD event goes to player 1 because the victim's +99 says so. The logged value stays at
    // 700 although the victim is worth 50: this function records the score as it finds it, and
    // adding the points is done before it is called.
    CreditUnitKill(victim, 5, second);
    TakeTimeLog(calls);
    EXPECT_EQ(calls.Names(), (Names{"PushPlayerHudEvent", "AppendTimeLogEntry"}));
    EXPECT_EQ(calls.CallsOf("PushPlayerHudEvent").at(0).args, (std::vector<std::uint32_t>{1, 5}));
    EXPECT_EQ(calls.CallsOf("AppendTimeLogEntry").at(0).args, (std::vector<std::uint32_t>{617, 700}));
  }
  {
    // An attacker that is not a player aircraft gets nothing.
    CallRecorder calls;
    // Resets the count to zero; without it the entry from the block above would be taken a second
    // time and the empty list expected here would fail.
    ArmTimeLog();
    CreditUnitKill(victim, 5, ai);
    TakeTimeLog(calls);
    EXPECT_TRUE(calls.Names().empty());
  }
}

// One kill has to move two counters: the marked-target count at kState + 124 rises from 4 to 5,
// and with unit type 65 in mission 11 the count at kHeader + 131 falls from 3 to 2.
TEST_F(UnitUpdateTest, DestructionBookkeeping) {
  AddUnit(0, 0);
  const std::uint32_t unit = AddUnit(1, 2);
  WriteU16(unit + 94, 10);
  WriteU32(unit + 80, 0x04);
  WriteU32(unit + 72, 0x80000000);  // counted as a marked target
  // The attacker has to be the player. Bit 31 of the static flags also protects a unit from
  // computer-controlled attackers, so with one of those the hit would take nothing and no counter
  // would move.
  WriteU8(unit + 99, 0);
  WriteU8(unit + 105, 65);
  WriteU8(kContext + 39, 11);
  WriteU8(kHeader + 131, 3);
  WriteU8(kState + 124, 4);
  UpdateUnitDamage(1, unit);
  EXPECT_EQ(ReadU8(kState + 124), 5);
  EXPECT_EQ(ReadU8(kHeader + 131), 2);
  // A unit already dead is not destroyed again.
  WriteU32(unit + 80, 0x04);
  // The first call moved the hit bits to the high half, so the test sets them afresh. It is the
  // hit points, already zero, that must stop a second count.
  UpdateUnitDamage(1, unit);
  EXPECT_EQ(ReadU8(kState + 124), 5);
  EXPECT_EQ(ReadU8(kHeader + 131), 2);
}

TEST_F(UnitUpdateTest, TargetingAircraftAreCountedOnTheirTarget) {
  AddUnit(0, 0);
  const std::uint32_t ai = AddUnit(1, 1);
  const std::uint32_t ground = AddUnit(2, 2);
  WriteU8(ai + 98, 0);
  WriteU8(ground + 98, 0);
  // A stale 9 shows that the counter is cleared before the frame's targets are counted; if it were
  // only added to, it would read 10.
  WriteU8(Unit(0) + 152, 9);
  UpdateAllUnits();
  EXPECT_EQ(ReadU8(Unit(0) + 152), 1);  // cleared, then counted once: ground units do not count
  // Index 40 is past the three units. It must be reported and skipped, since following it would
  // mean counting on a record that does not exist.
  WriteU8(ai + 98, 40);
  UpdateAllUnits();
  EXPECT_EQ(ReadU8(Unit(0) + 152), 0);
  EXPECT_EQ(test::CountLogLines("targets unit 40 of 3"), 1);
  // A record past the unit count is not touched.
  WriteU32(0x2A1F70 + 4 * 3, Unit(3));
  // The record is reachable through the pointer table while the unit count is still 3, so an
  // untouched 5 proves that the loop goes by the count and not by the pointers.
  WriteU8(Unit(3) + 152, 5);
  UpdateAllUnits();
  EXPECT_EQ(ReadU8(Unit(3) + 152), 5);
}

struct PlayerDamageCase {
  const char* name;
  std::uint32_t hits;
  std::int16_t hp;
  // Damage waiting in the low half of the aircraft word +724. It is applied when hit bit 0x80 is
  // set.
  std::uint16_t pending;
  std::uint8_t mode = 0;  // MissionContext +41
  std::int16_t expected_hp;
  bool lost;
  bool destroyed;
};

TEST_F(UnitUpdateTest, PlayerAircraftDamage) {
  // Bit 0x40 is a crash and takes everything; bit 0x80 takes the pending amount, so 100 - 99
  // leaves 1 and the player lives. In frozen mode (3) a crash still destroys the aircraft but does
  // not mark the mission as lost. A player already at zero goes on to -30, unlike a ground unit,
  // whose hit points are stored as zero when a hit takes them below.
  const PlayerDamageCase cases[] = {
      {"crash", 0x40, 100, 0, 0, 0, true, true},
      {"crash in frozen mode", 0x40, 100, 0, 3, 0, false, true},
      {"pending damage", 0x80, 100, 30, 0, 70, false, false},
      {"pending damage to zero", 0x80, 100, 100, 0, 0, true, true},
      {"pending damage leaving one hit point", 0x80, 100, 99, 0, 1, false, false},
      {"a dead player takes the damage but is not destroyed again", 0x80, 0, 30, 0, -30, false, false},
  };
  for (const PlayerDamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    CallRecorder calls;
    const std::uint32_t unit = AddUnit(0, 0);
    WriteSpawnEvent(0, 1);
    WriteU16(unit + 94, static_cast<std::uint16_t>(c.hp));
    WriteU32(unit + 80, c.hits);
    // The high half holds junk to show that just the low 16 bits are taken as damage, while the
    // whole word is cleared afterwards.
    WriteU32(AircraftOf(0) + 724, 0xABCD0000u | c.pending);
    WriteU8(kContext + 41, c.mode);
    UpdateUnitDamage(0, unit);
    EXPECT_EQ(HitPoints(0), c.expected_hp);
    EXPECT_EQ((ReadU32(kState + 32) & 0x4000) != 0, c.lost);
    EXPECT_EQ((Flags(0) & 0x200000) != 0, c.destroyed);
    if (c.hits & 0x80) {
      EXPECT_EQ(ReadU32(AircraftOf(0) + 724), 0u);
    }
    // One player: no other player to score, no fade; a destroyed player runs
    // its event scripts (its placement's event 1 is counted).
    EXPECT_EQ(calls.Names(), Names{});
    EXPECT_EQ(ReadU8(kState + 101), c.destroyed ? 1 : 0);
  }
}

TEST_F(UnitUpdateTest, TwoPlayerDeathScoresForTheOtherAndFadesOut) {
  CallRecorder calls;
  WriteU8(kContext + 37, 2);
  const std::uint32_t p1 = AddUnit(1, 0);
  AddUnit(0, 0);
  WriteU16(Unit(0) + 92, 500);
  WriteU16(p1 + 94, 20);
  WriteU32(p1 + 80, 0x04);
  WriteU8(p1 + 99, 0);
  WriteU8(p1 + 85, 1);
  WriteSpawnEvent(1, 5);
  UpdateUnitDamage(1, p1);
  // The other player gains 100 points, from 500 to 600, for a death with two players in the game.
  EXPECT_EQ(ReadU16(Unit(0) + 92), 600);
  EXPECT_EQ(ReadU8(kState + 105), 1);  // player 1's event scripts ran
  EXPECT_EQ(calls.Names(), (Names{"PushPlayerHudEvent"}));
  EXPECT_EQ(calls.CallsOf("PushPlayerHudEvent")[0].args, (std::vector<std::uint32_t>{0, 1}));
  // Player 1's view fades to black over 3.0; player 0's is left alone.
  EXPECT_EQ(ReadF32(kWork + 5760 + 4), 1.0f);
  // The fade state is kept in arrays of one float per player: the current level at kWork + 5744,
  // the duration at + 5752 and the target at + 5760. Adding 4 selects player 1.
  EXPECT_EQ(ReadF32(kWork + 5752 + 4), 3.0f);
  EXPECT_EQ(ReadF32(kWork + 5760), 0.0f);
  EXPECT_EQ(ReadF32(kWork + 5752), 0.0f);

  // Only player aircraft: a destroyed kind-0 unit past the players and a
  // destroyed ground unit fade no view.
  for (std::uint32_t index : {2u, 3u}) {
    calls.Clear();
    const std::uint32_t unit = AddUnit(index, index == 2 ? 0 : 2);
    WriteU16(unit + 94, 20);
    WriteU32(unit + 80, 0x04);
    std::vector<std::uint32_t> fades;
    // Keeps the fade words as the death above left them. Comparing with zero would not do, because
    // player 1's fade is already set by then.
    for (std::uint32_t at = 5744; at < 5776; at += 4) fades.push_back(ReadU32(kWork + at));
    UpdateUnitDamage(index, unit);
    EXPECT_EQ(HitPoints(index), 0);
    for (std::uint32_t at = 5744, k = 0; at < 5776; at += 4, ++k) EXPECT_EQ(ReadU32(kWork + at), fades[k]) << index;
    EXPECT_EQ(calls.Count("PushPlayerHudEvent"), 0u) << index;
  }
}

struct FadeCase {
  float fade;
  std::uint32_t flags;
  bool respawned;
};

TEST_F(UnitUpdateTest, TwoPlayerRespawnOnlyOnceFadedOutExactly) {
  // The respawn needs a fade level of exactly 1.0, and the float just below it is not enough. A
  // player whose alive bit 0x1000000 is still set stays where it is even when the view is fully
  // black.
  const FadeCase cases[] = {{1.0f, 0x00000000, true}, {std::nextafter(1.0f, 0.0f), 0x00000000, false},
                            {1.0f, 0x01000000, false}};
  for (const FadeCase& c : cases) {
    SCOPED_TRACE(c.fade);
    GuestMemoryFixture::TearDown();
    SetUp();
    CallRecorder calls;
    // Hit points after a respawn come from a byte table indexed by the unit type: type 12 reads
    // the byte at offset 12, and the unit must come back with 77.
    WriteU8(0x2A2388 + 12, 77);  // strength of type 12
    WriteU8(kContext + 37, 2);
    AddUnit(0, 0, {0, 0, 0}, 0x11000000);
    const std::uint32_t p1 = AddUnit(1, 0, {0, 0, 0}, c.flags);
    WriteU16(p1 + 94, 0);
    WriteU8(p1 + 105, 12);
    WriteU8(p1 + 85, 1);
    WriteSpawnPosition(1, {500.0f, 600.0f, 700.0f});
    WriteF32(kWork + 5744 + 4, c.fade);
    const std::uint32_t s = AircraftOf(1);
    // Marks the first 16 bytes of the aircraft state, so that the zeros expected after a respawn
    // prove that they were cleared.
    for (std::uint32_t k = 0; k < 16; k += 4) WriteU32(s + k, 0x11111111);
    WriteU32(s + 312, 1);
    WriteU32(s + 316, 2);
    WriteU32(s + 392, 0x100);
    // The re-seed bit as player 1's own update finds it (its collision pass
    // clears it).
    std::uint32_t flags_seen = 0;
    // Player 1's flag word is read while its own update is running, because the collision pass
    // later in the frame clears the re-seed bit and reading it after UpdateAllUnits would be too
    // late.
    calls.OnCall("RunAircraftPartSequence", [&flags_seen, s](const CallRecorder::Call& call) {
      if (call.args[0] == 1) flags_seen = ReadU32(s + 392);
      return 0u;
    });
    UpdateAllUnits();
    // Placed at its spawn record or left where it was.
    EXPECT_EQ(ReadF32(p1 + 8), c.respawned ? 700.0f : 0.0f);
    if (!c.respawned) {
      EXPECT_EQ(ReadU32(s + 312), 1u);
      EXPECT_EQ(ReadU32(0x41065C), 0u);
      continue;
    }
    EXPECT_EQ(ReadF32(p1 + 0), 500.0f);
    for (std::uint32_t k = 0; k < 16; k += 4) EXPECT_EQ(ReadU32(s + k), 0u);
    EXPECT_EQ(ReadU32(s + 312), 0u);
    EXPECT_EQ(ReadU32(s + 316), 0u);
    // The respawn adds 0x800040 and keeps the 0x100 set above: it changes the flag word by single
    // bits and does not overwrite it.
    EXPECT_EQ(flags_seen, 0x800140u);
    EXPECT_EQ(Flags(1) & 0xFF000000u, 0x31000000u);
    EXPECT_EQ(HitPoints(1), 77);
    // Player 1's view fades back in over 0.5.
    EXPECT_EQ(ReadF32(kWork + 5760 + 4), 0.0f);
    EXPECT_EQ(ReadF32(kWork + 5752 + 4), 0.5f);
    // Player 1's flight sound is on again.
    EXPECT_EQ(ReadU32(0x41065C), 1u);
    EXPECT_EQ(ReadU32(0x33D858), 1u) << "the flight sound started";
    EXPECT_EQ(ReadU32(0x410CDC), 3u) << "player 1 heard alone";
  }
}

// What the kind update reports, and what step 8 makes of it.
struct DeathCase {
  const char* name;
  // Either 0x400000, a death that leaves the +89 action to decide, or 0x80000000, a unit that the
  // kind update has destroyed outright.
  std::uint32_t reported;  // bits the kind update sets
  std::uint8_t action;     // +89
  std::uint32_t can_respawn;
  std::uint32_t flags;  // top byte after the frame
  std::uint8_t variant;
  float channel1;
};

TEST_F(UnitUpdateTest, DeathActionsAndRespawnDecisions) {
  // Action 255 leaves the model and the unit as they are, 254 removes the unit, and 3 switches to
  // variant 1 and sets channel 1 to 0. A removed unit loses the bits 0x30000000 and, if it may
  // respawn, gains the waiting bit 0x40000000: 0x31 becomes 0x41, or 0x01 when it is gone for
  // good.
  const DeathCase cases[] = {
      {"no death", 0, 3, 1, 0x31000000, 0, 0.5f},
      {"death with no model action", 0x400000, 255, 1, 0x31000000, 0, 0.5f},
      {"removed and allowed to respawn", 0x400000, 254, 1, 0x41000000, 0, 0.5f},
      {"removed for good", 0x400000, 254, 0, 0x01000000, 0, 0.5f},
      {"switched to the destroyed model", 0x400000, 3, 1, 0x31000000, 1, 0.0f},
      {"destroyed by the update and allowed to respawn", 0x80000000, 255, 1, 0x41000000, 0, 0.5f},
      {"destroyed by the update for good", 0x80000000, 255, 0, 0x01000000, 0, 0.5f},
  };
  for (const DeathCase& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    SimpleModelTable(3);
    CallRecorder calls;
    // Stands in for the aircraft update and adds the row's report to the flags, so the handling
    // that follows it in the same frame can be tested by itself.
    calls.OnCall("UpdateAiAircraft", [&](const CallRecorder::Call&) {
      WriteU32(Unit(2) + 76, ReadU32(Unit(2) + 76) | c.reported);
      return 0u;
    });
    AddUnit(0, 0, {0, 0, 0}, 0x11000000);
    AddUnit(1, 2, {}, 0);
    const std::uint32_t unit = AddUnit(2, 1, {0, 0, 0}, 0x31000000);
    WriteU32(unit + 72, 0x1000);
    WriteU8(unit + 89, c.action);
    WriteU8(unit + 85, 2);
    // Respawn mode 1 with no respawn used allows one; mode 0 none.
    WriteU8(unit + 136, c.can_respawn ? 1 : 0);
    UpdateAllUnits();
    EXPECT_EQ(Flags(2) & 0xFF000000u, c.flags);
    // The report must be used up within its frame; left set, it would start the death action again
    // in the next one.
    EXPECT_EQ(Flags(2) & 0x400000u, 0u);
    EXPECT_EQ(ReadU8(unit + 90), c.variant);
    EXPECT_EQ(ReadF32(kValues + 4), c.channel1);
  }
}

TEST_F(UnitUpdateTest, WaitingUnitsTickTheirRespawnFirst) {
  CallRecorder calls;
  AddUnit(0, 0, {}, 0x11000000);
  const std::uint32_t a = AddUnit(1, 2, {}, 0x50FFFFFF);
  const std::uint32_t b = AddUnit(2, 2, {}, 0x50FFFFFF);
  // Both may respawn once (mode 1); unit 2 has waited one frame short of
  // the delay, unit 1 has just gone down.
  for (std::uint32_t u : {a, b}) {
    WriteU32(u + 80, 0x04);
    WriteU16(u + 86, 0x1234);
    WriteU8(u + 136, 1);
    WriteU32(u + 68, 0x530000);  // a ground block
  }
  WriteU8(b + 85, 2);
  // 179 plus this frame's tick makes 180, which completes the delay, so unit 2 comes back during
  // this very update.
  WriteU16(b + 138, 179);
  // Unit 2's class gives it 100 hit points when it comes back.
  WriteU32(b + 64, 0x531000);
  WriteU16(0x531000 + 6, 100);
  UpdateAllUnits();
  EXPECT_EQ(ReadU16(a + 138), 1u);  // ticked once
  EXPECT_EQ(ReadU16(b + 138), 0u);  // came back: timer restarted
  EXPECT_EQ(ReadU8(b + 137), 1);    // one respawn used
  // Unit 1 still waits: its hits are left for later.
  EXPECT_EQ(Flags(1) & 0xFF000000u, 0x50000000u);
  EXPECT_EQ(ReadU32(a + 80), 0x04u);
  EXPECT_EQ(HitPoints(1), 100);
  // Unit 2 came back: no longer waiting, and this frame's damage applies.
  EXPECT_EQ(Flags(2) & 0x40000000u, 0u);
  EXPECT_EQ(ReadU32(b + 80), 0x40000u);
  // Hit points of 100 from the class, less the 100 of a bit-2 hit, give 0. This holds only if the
  // respawn is handled before the damage; the other way round the unit would end the frame with
  // 100.
  EXPECT_EQ(HitPoints(2), 0);
  for (std::uint32_t u : {a, b}) EXPECT_EQ(ReadU16(u + 86), 0u);
}

// In mode 3 an aircraft loses its bits 0x30000000 and so stops being updated, while a ground unit
// gets 9999 hit points, the value the damage code treats as invulnerable.
TEST_F(UnitUpdateTest, FrozenModeStopsAircraftAndProtectsGroundUnits) {
  CallRecorder calls;
  WriteU8(kContext + 41, 3);
  AddUnit(0, 0, {}, 0x11000000);
  const std::uint32_t ai = AddUnit(1, 1, {0, 0, 1000}, 0x31000000);
  const std::uint32_t ground = AddUnit(2, 2, {}, 0x31000000);
  WriteU32(ai + 72, 2);
  WriteU8(ground + 100, 9);
  WriteU16(ground + 94, 50);
  WriteU32(ground + 72, 0xFFFFFFFF);
  UpdateAllUnits();
  EXPECT_EQ(Flags(1) & 0xFF000000u, 0x01000000u);
  EXPECT_EQ(ReadU8(ground + 100), 0);
  EXPECT_EQ(HitPoints(2), 9999);
  // All bits are set beforehand, so the result shows exactly which ones go: 0x03000000, the two
  // bits by which the alive targets of a category are counted.
  EXPECT_EQ(ReadU32(ground + 72), 0xFCFFFFFFu);
  EXPECT_EQ(calls.Count("QueueChanceMessage"), 0u);
  EXPECT_EQ(calls.Count("QueueRandomMessage"), 0u);
}

TEST_F(UnitUpdateTest, NeighbourCallsOfOneFrameInOrder) {
  CallRecorder calls;
  WriteU8(kContext + 39, 8);
  // The point checks are real. The player stands inside a nearest point of
  // kind 7 (the kind then shown, whose index the probe below sees written),
  // inside a message point (message 0x3A) and inside a unit trigger point
  // (message 0x3B) that scans the player's index on frame 0 as a unit of
  // type 96.
  WriteU8(kSpeakers + 128, 1);
  WriteF32(kSpeakers + 16, 1.0f);
  WriteU32(kSpeakers + 20, 7);
  WriteU8(kSpeakers + 130, 0xEE);
  WriteU32(kTriggers + 128, 1);
  WriteF32(kTriggers + 16, 1.0f);
  WriteU32(kTriggers + 20, 0x3A);
  WriteU32(0x410B34, 0x300800);
  WriteU32(0x300800 + 160, 1);
  WriteF32(0x300800 + 12, 1.0f);
  WriteU32(0x300800 + 128, 0x3B);
  // The nearest-point check is real code and leaves no recorded call. Before each recorded call
  // this probe looks whether the index byte has lost its 0xEE mark; if so, the check has run since
  // the previous call, and its name is inserted at that place. Setting the mark again keeps it
  // from being inserted twice.
  calls.BeforeEach([&calls] {
    if (ReadU8(kSpeakers + 130) == 0xEE) return;
    calls.Insert({"AnnounceNearestPoint", {}});
    WriteU8(kSpeakers + 130, 0xEE);
  });
  const std::uint32_t player = AddUnit(0, 0, {}, 0x11000000);
  WriteU8(player + 105, 96);
  // Side 1 together with range class 0x1000, so the player's own update runs without depending on
  // a distance.
  WriteU32(player + 72, 0x1001);
  WriteU32(AddUnit(1, 1, {0, 0, 1000}) + 72, 2);
  AddUnit(2, 2, {0, 0, 2000});
  AddUnit(3, 3, {0, 0, 3000});
  // Alive target categories near player 0: same side and other side.
  const std::uint32_t cats[][2] = {{0x1000001, 0}, {0x1000001, 0}, {0x1000002, 0}, {0x2000002, 0},
                                   {0x2000002, 0}, {0x2000002, 0}};
  // Bit 0x1000000 or 0x2000000 gives the category and the low bits the side. The six units make
  // two of the first category on the player's side, one on the other side, and three of the second
  // category on the other side.
  for (std::uint32_t k = 0; k < 6; ++k) WriteU32(AddUnit(4 + k, 4, {0, 0, 5000}, 0x11000000) + 72, cats[k][0]);
  UpdateAllUnits();
  // Takes the probe away before the names are read, as it is meant for calls made by the update.
  calls.BeforeEach(nullptr);
  // The message point and the unit trigger show as the messages they queue;
  // the player's update by its part sequence, the first neighbour it asks.
  const std::set<std::string> player_update = {"GroundSurfaceTypeAt", "UpdateLandingGear", "UpdateAircraftCollisions",
                                               "UpdateLockOn", "UpdateWeaponFire", "UpdatePlayerViewControl"};
  std::vector<std::string> names;
  for (const std::string& n : calls.Names()) {
    if (player_update.count(n) == 0) names.push_back(n);
  }
  EXPECT_EQ(names, (Names{"QueueChanceMessage", "AnnounceNearestPoint", "QueueRandomMessageId", "QueueRandomMessage",
                          "QueueRandomMessageId", "RunAircraftPartSequence", "UpdateAiAircraft", "UpdateGroundUnit"}));
  EXPECT_EQ(calls.CallsOf("QueueRandomMessageId")[0].args, (std::vector<std::uint32_t>{0x3A, 1, 0}));
  EXPECT_EQ(calls.CallsOf("QueueRandomMessageId")[1].args, (std::vector<std::uint32_t>{0x3B, 1, 0}));
  EXPECT_EQ(calls.CallsOf("RunAircraftPartSequence")[0].args[0], 0u);
  EXPECT_EQ(calls.CallsOf("UpdateAiAircraft")[0].args[0], 1u);
  EXPECT_EQ(calls.CallsOf("UpdateGroundUnit")[0].args[0], 2u);
  // Speaker, then the counters +132, +134, +133, +135, then the flag word.
  EXPECT_EQ(calls.CallsOf("QueueRandomMessage")[0].args, (std::vector<std::uint32_t>{7, 2, 0, 1, 3, 5}));
  // The four counters read as one little-endian word: +132 = 2 and +133 = 1 for the first category
  // on the same and the other side, +134 = 0 and +135 = 3 for the second. The message takes them
  // in the order +132, +134, +133, +135, hence 2, 0, 1, 3.
  EXPECT_EQ(ReadU32(kHeader + 132), 0x03000102u);
}

struct MessageCase {
  const char* name;
  std::uint8_t mission;
  std::uint32_t state_flags;
  std::uint32_t time;
  std::uint8_t byte387;
  std::uint8_t watched_flags;  // +76 top byte of the watched unit
  std::uint32_t expected;
};

TEST_F(UnitUpdateTest, MessageFlagWordByMission) {
  // The word starts with 4, or 8 once state flag 4 marks the second scripts. To this comes 1, or 2
  // when mission 16 has a watched unit alive: 4 + 1 = 5, 4 + 2 = 6, 8 + 1 = 9. Mission 7 adds
  // 0x20000000 during the second scripts from time 19200 up to and including 20400, and mission 15
  // adds 0x40000000 when the aircraft byte +387 is 3.
  const MessageCase cases[] = {
      {"ordinary", 3, 0, 0, 0, 0, 5},
      {"second scripts", 3, 4, 0, 0, 0, 9},
      {"mission 16, watched unit alive", 16, 0, 0, 0, 0x11, 6},
      {"mission 16, watched unit dead, second scripts", 16, 4, 0, 0, 0x00, 9},
      {"mission 7 inside the window", 7, 4, 19200, 0, 0, 0x20000009},
      {"mission 7 at the window's end", 7, 4, 20400, 0, 0, 0x20000009},
      {"mission 7 after the window", 7, 4, 20401, 0, 0, 9},
      {"mission 7 without second scripts", 7, 0, 20000, 0, 0, 5},
      {"mission 15 flag", 15, 0, 0, 3, 0, 0x40000005},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    CallRecorder calls;
    WriteU8(kContext + 39, c.mission);
    WriteU32(kState + 32, c.state_flags);
    WriteU32(kState + 36, c.time);
    AddUnit(0, 0, {}, 0x11000000);
    WriteU8(AircraftOf(0) + 387, c.byte387);
    AddUnit(1, 2, {}, static_cast<std::uint32_t>(c.watched_flags) << 24);
    WriteU8(kHeader + 128, 1);
    WriteU8(kHeader + 129, 77);  // past the table: ignored
    WriteU8(kHeader + 130, 200);
    WriteU8(kHeader + 131, 5);   // at most three are watched
    WriteU32(kHeader + 132, 0x09090909);  // last frame's counters
    WriteU8(kHeader + 136, 9);             // the marked unit stays
    UpdateAllUnits();
    EXPECT_EQ(ReadU8(kHeader + 136), 9);
    const auto queued = calls.CallsOf("QueueRandomMessage");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].args[5], c.expected);
    // The four zeros show that last frame's counters, filled with 9s above, were cleared before
    // counting.
    EXPECT_EQ(queued[0].args, (std::vector<std::uint32_t>{7, 0, 0, 0, 0, c.expected}));
  }
}

// Only the three bytes +128..+130 name watched units, whatever the count:
// the count byte +131 that follows them is no unit index.
TEST_F(UnitUpdateTest, MissionSixteenWatchesAtMostThreeUnits) {
  struct Case {
    const char* name;
    std::uint32_t alive_unit;  // the one alive unit besides the player
    std::uint32_t expected;
  } cases[] = {
      {"the third watched unit counts", 3, 6},
      {"the unit the count byte would name does not", 4, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    CallRecorder calls;
    WriteU8(kContext + 39, 16);
    AddUnit(0, 0, {}, 0x11000000);
    for (std::uint32_t k = 1; k <= 4; ++k) {
      // Each pass leaves one unit alive, so the result depends on whether that very unit is among
      // the watched ones.
      const std::uint32_t unit = AddUnit(k, 2, {}, k == c.alive_unit ? 0x11000000 : 0x10000000);
      if (k != c.alive_unit) WriteU16(unit + 94, 0);  // dead
    }
    WriteU8(kHeader + 128, 1);
    WriteU8(kHeader + 129, 2);
    WriteU8(kHeader + 130, 3);
    // The count is 4 on purpose: it is above the limit of three and also a valid unit index. Code
    // that read a fourth slot would take this byte for a unit and find unit 4 alive in the second
    // case.
    WriteU8(kHeader + 131, 4);
    UpdateAllUnits();
    const auto queued = calls.CallsOf("QueueRandomMessage");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].args[5], c.expected);  // 4 + 2 with a watched unit alive, else 4 + 1
  }
}

TEST_F(UnitUpdateTest, MissionChecksRunOnlyInNormalFlightAtStepEleven) {
  struct Case {
    std::uint8_t flight_mode;
    std::uint16_t step;
    bool runs;
  } cases[] = {{0, 11, true}, {1, 11, false}, {0, 10, false}};
  for (const Case& c : cases) {
    GuestMemoryFixture::TearDown();
    SetUp();
    CallRecorder calls;
    WriteU8(kWork + 5715, c.flight_mode);
    WriteU16(kMain + 14, c.step);
    // The nearest point's check writes the index of the nearest point.
    WriteU8(kSpeakers + 128, 1);
    // The mark stays if the check is skipped. When it runs, it writes 0, the index of the one
    // point in the list.
    WriteU8(kSpeakers + 130, 0xEE);
    AddUnit(0, 0, {}, 0x11000000);
    UpdateAllUnits();
    EXPECT_EQ(ReadU8(kSpeakers + 130), c.runs ? 0u : 0xEEu);
    EXPECT_EQ(calls.Count("QueueRandomMessage"), c.runs ? 1u : 0u);
    EXPECT_EQ(calls.Count("CheckMessageTriggerPoints"), 0u);  // its list is empty
  }
}

TEST_F(UnitUpdateTest, MissionSpecials) {
  struct Case {
    std::uint8_t mission;
    std::uint32_t state_flags;
    const char* call;  // nullptr: none
  } cases[] = {{8, 0, "QueueRandomMessageId"}, {10, 0, "TickMission10Timers"},
               {15, 0, "RunMission15Sequence"},  {18, 0, "UpdateMission18"},
               {18, 0x10000000, nullptr},        {9, 0, nullptr}};
  // Mission 8's unit trigger check is real: the player, of type 96, stands
  // inside a trigger point and the check queues its message.
  const Names specials = {"QueueRandomMessageId", "TickMission10Timers", "RunMission15Sequence"};
  // The trigger point and the player of type 96 are set up in every row, and so are mission 18's
  // words, so that the mission number and the state flags alone decide which special runs.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mission));
    GuestMemoryFixture::TearDown();
    SetUp();
    CallRecorder calls;
    WriteU8(kContext + 39, c.mission);
    WriteU32(kState + 32, c.state_flags);
    // Mission 18's update moves this frame's value into last frame's word
    // and starts the next frame's at 524288.
    WriteF32(0x4117C8, 1000.0f);
    WriteF32(0x4117CC, 2000.0f);
    WriteF32(0x2A2630, 5.0e9f);  // thresholds no value reaches
    WriteU32(0x410B34, 0x300800);
    WriteU32(0x300800 + 160, 1);
    WriteF32(0x300800 + 12, 1.0f);
    WriteU32(0x300800 + 128, 0x3B);
    WriteU8(AddUnit(0, 0, {}, 0x11000000) + 105, 96);
    UpdateAllUnits();
    for (const std::string& name : specials) EXPECT_EQ(calls.Count(name), c.call && name == c.call ? 1u : 0u) << name;
    const bool mission18 = c.call && std::string(c.call) == "UpdateMission18";
    // Mission 18's update is real code and leaves no recorded call, so it is recognised by its two
    // words: 1000 moves to 0x4117CC and 524288 takes its place. In the other rows both words must
    // keep their values, including mission 18 with state flag 0x10000000 set.
    EXPECT_EQ(ReadF32(0x4117CC), mission18 ? 1000.0f : 2000.0f);
    EXPECT_EQ(ReadF32(0x4117C8), mission18 ? 524288.0f : 1000.0f);
  }
}

TEST_F(UnitUpdateTest, MissionTenProximityFlag) {
  struct Case {
    std::uint32_t state_flags;
    std::uint8_t type;
    float z;
    bool set;
  } cases[] = {{0, 115, 1000, true}, {4, 115, 1000, false}, {0, 114, 1000, false}, {0, 115, 40000, false}};
  for (const Case& c : cases) {
    GuestMemoryFixture::TearDown();
    SetUp();
    CallRecorder calls;
    WriteU8(kContext + 39, 10);
    WriteU32(kState + 32, c.state_flags);
    AddUnit(0, 0, {}, 0x11000000);
    // The flag is set before each frame, so the rows that expect it clear prove that the update
    // takes it away and does not merely leave it unset.
    WriteU32(AircraftOf(0) + 392, 0x4000000);
    WriteU8(AddUnit(1, 2, {0, 0, c.z}) + 105, c.type);
    UpdateAllUnits();
    EXPECT_EQ((ReadU32(AircraftOf(0) + 392) & 0x4000000) != 0, c.set);
  }
}

TEST_F(UnitUpdateTest, FarUnitsMayLeaveTheMission) {
  struct Case {
    const char* name;
    std::uint32_t state_flags, definition, unit_flags, side;
    std::uint8_t kind, sub_type;
    float x;
    bool leaves;
  } cases[] = {
      {"far aircraft of side 1", 4, 4, 0x15000000, 1, 1, 0, 70000, true},
      {"far sub-type 7", 4, 4, 0x15000000, 1, 2, 7, 70000, true},
      {"far ground unit", 4, 4, 0x15000000, 1, 2, 0, 70000, false},
      {"inside the box", 4, 4, 0x15000000, 1, 1, 0, 60000, false},
      {"side 2", 4, 4, 0x15000000, 2, 1, 0, 70000, false},
      {"without its flag", 4, 4, 0x11000000, 1, 1, 0, 70000, false},
      {"definition does not allow", 4, 0, 0x15000000, 1, 1, 0, 70000, false},
      {"first scripts", 0, 4, 0x15000000, 1, 1, 0, 70000, false},
  };
  // The first two rows meet every condition and the others break one each: more than 65536 away,
  // side 1, an aircraft or sub-type 7, unit flag 0x4000000, definition bit 4 and the second
  // scripts (state flag 4).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    CallRecorder calls;
    WriteU32(kState + 32, c.state_flags);
    WriteU32(kDefinition + 16, c.definition);
    AddUnit(0, 0, {}, 0x11000000);
    // Both bits of 0x30000000 are set at the start; a unit that leaves the mission loses the two,
    // and one of them remaining would count as still present.
    const std::uint32_t unit = AddUnit(1, c.kind, {c.x, 0, 0}, c.unit_flags | 0x20000000);
    WriteU32(unit + 72, c.side);
    WriteU8(unit + 106, c.sub_type);
    UpdateAllUnits();
    EXPECT_EQ((Flags(1) & 0x30000000) == 0, c.leaves);
  }
}

TEST_F(UnitUpdateTest, ProximityRadioCallsAcrossFrames) {
  CallRecorder calls;
  AddUnit(0, 0, {}, 0x11000000);
  WriteU32(Unit(0) + 72, 1);
  const std::uint32_t ai = AddUnit(1, 1, {1000, 0, 1000});
  WriteU32(ai + 72, 2);
  // The byte that carries the call's progress from frame to frame: 0xC0 after the first call, with
  // 0x20 added by the follow-up.
  const std::uint32_t f = AircraftOf(0) + 642;
  struct Frame {
    float x;                          // AI position x (z 1000)
    std::vector<std::uint32_t> call;  // QueueChanceMessage arguments, empty for none
    std::uint8_t flags;
  } frames[] = {
      // atan2(1000, 1000) x 2 = 1.57: bearing code 1.
      {1000, {1, 1, 7, 49, 0, 1}, 0xC0},
      {1000, {1, 1, 7, 49, 0, 0}, 0xE0},
      {1000, {}, 0xE0},
      {100000, {}, 0xC0},  // gone: the follow-up flags clear, the first ones stay
      {1000, {1, 1, 7, 49, 0, 0}, 0xE0},
  };
  // The frames share one memory and their order matters: each starts from the flags the previous
  // one left. When the aircraft comes back in the last frame, only the follow-up is called again,
  // because the 0xC0 of the first call is still there.
  for (const Frame& frame : frames) {
    SCOPED_TRACE(frame.x);
    calls.Clear();
    WriteF32(ai + 0, frame.x);
    UpdateAllUnits();
    const auto queued = calls.CallsOf("QueueChanceMessage");
    ASSERT_EQ(queued.size(), frame.call.empty() ? 0u : 1u);
    if (!frame.call.empty()) {
      EXPECT_EQ(queued[0].args, frame.call);
    }
    EXPECT_EQ(ReadU8(f), frame.flags);
  }
  // Follow-up flags 0x10 go with no aircraft near either.
  WriteU8(f, 0xD0);
  WriteF32(ai + 0, 100000);
  UpdateAllUnits();
  EXPECT_EQ(ReadU8(f), 0xC0);
}

// The enemy-ahead flags name the player that sees the aircraft; the heading
// difference wraps only strictly beyond its bounds.
TEST_F(UnitUpdateTest, EnemyAheadFlagsByPlayerAndHeadingWrapBounds) {
  struct Case {
    const char* name;
    bool two_players;
    float wrap_above, wrap_below, heading;
    std::uint32_t expected;  // +76 & 0x70001 of the aircraft
  } cases[] = {
      {"ahead of player 1 only", true, kPi, -kPi, 0.25f, 0x50000},
      {"difference at the upper wrap bound stays", false, 0.25f, -kPi, 0.25f, 0x30000},
      {"difference at the lower wrap bound stays", false, kPi, -0.25f, -0.25f, 0x30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    CallRecorder calls;
    // Moving a bound onto the difference itself tests the strict comparison. If 0.25 were wrapped
    // at a bound of 0.25, it would become 0.25 - 6.283 = -6.033, no longer a close heading, and
    // the flags would be missing.
    WriteF32(0x40DD30, c.wrap_above);
    WriteF32(0x40DD38, c.wrap_below);
    if (c.two_players) {
      WriteU8(kContext + 37, 2);
      // Player 0 is 200000 away, outside every box, so the flags can come only from player 1.
      WriteU32(AddUnit(0, 0, {200000, 0, 0}, 0x11000000) + 72, 1);
      WriteU32(AddUnit(1, 0, {}, 0x11000000) + 72, 1);
    } else {
      WriteU32(AddUnit(0, 0, {}, 0x11000000) + 72, 1);
      AddUnit(1, 2, {}, 0);
    }
    const std::uint32_t ai = AddUnit(2, 1, {0, 0, 1000}, 0x11000000);
    WriteU32(ai + 72, 2);
    WriteF32(ai + 20, c.heading);
    UpdateAllUnits();
    // 0x10000 goes with any enemy aircraft ahead, 0x20000 names player 0 and 0x40000 player 1. Bit
    // 0 is in the mask to show that it stays clear.
    EXPECT_EQ(Flags(2) & 0x70001u, c.expected) << std::hex << Flags(2);
  }
}

// Only a computer-controlled aircraft with a side, within 32768 of the
// player, starts a proximity call.
TEST_F(UnitUpdateTest, ProximityCallsNeedANearAircraftWithASide) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    std::uint32_t side;
    std::array<float, 3> position;
    bool calls;
  } cases[] = {
      {"enemy aircraft near", 1, 2, {0, 0, 1000}, true},
      {"ground unit with a side", 2, 2, {0, 0, 1000}, false},
      {"aircraft without a side", 1, 0, {0, 0, 1000}, false},
      {"aircraft in the 32768 box beyond 32768", 1, 2, {30000, 30000, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    CallRecorder calls;
    WriteU32(AddUnit(0, 0, {}, 0x11000000) + 72, 1);
    AddUnit(1, 2, {}, 0);
    // The last row is inside the box on each axis but about 42426 away, the square root of 30000
    // squared twice, so the call must go by the distance and not by the box.
    WriteU32(AddUnit(2, c.kind, c.position) + 72, c.side);
    UpdateAllUnits();
    EXPECT_EQ(calls.Count("QueueChanceMessage"), c.calls ? 1u : 0u);
    EXPECT_EQ(ReadU8(AircraftOf(0) + 642), c.calls ? 0xC0 : 0x00);
  }
}

TEST_F(UnitUpdateTest, AnnouncedUnitTypeNearThePlayer) {
  struct Case {
    std::uint8_t mission;
    float z;
    std::uint32_t announcements;
    std::vector<std::uint32_t> message;
  } cases[] = {{16, 1000, 3, {4, 1, 0}}, {14, 1000, 3, {20, 1, 0}}, {15, 1000, 3, {6, 1, 0}},
               {3, 1000, 3, {}},         {16, 40000, 1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mission));
    GuestMemoryFixture::TearDown();
    SetUp();
    CallRecorder calls;
    WriteU8(kContext + 39, c.mission);
    WriteU8(kHeader + 138, 44);
    AddUnit(0, 0, {}, 0x11000000);
    // This unit has the announced type and is nearer than unit 2. In the row with unit 2 at 40000
    // it would bring the near result 3 if index 1 counted.
    WriteU8(AddUnit(1, 2, {0, 0, 100}) + 105, 44);  // index 1 never counts
    WriteU8(AddUnit(2, 2, {0, 0, c.z}) + 105, 44);
    UpdateAllUnits();
    // The byte becomes 1 while the announced type is still 40000 away and 3 once it is near.
    // Mission 3 reaches 3 as well but has no message of its own, so the byte alone does not mean
    // that something was queued.
    EXPECT_EQ(ReadU8(kHeader + 139), c.announcements);
    const auto queued = calls.CallsOf("QueueRandomMessageId");
    ASSERT_EQ(queued.size(), c.message.empty() ? 0u : 1u);
    if (!c.message.empty()) {
      EXPECT_EQ(queued[0].args, c.message);
    }
    // Announced once only.
    calls.Clear();
    UpdateAllUnits();
    EXPECT_EQ(calls.Count("QueueRandomMessageId"), 0u);
  }
}

struct BearingCase {
  const char* name;
  float x, z;
  std::int32_t mode;
  float turn, extra, scale;
  std::int32_t expected;
};

TEST_F(UnitUpdateTest, BearingCodes) {
  // The angle atan2(x, z) gains one turn if negative or loses one if above it, then is scaled and
  // truncated; a code of 0 is given as 36. Ahead left: (-0.785 + 8) x 2 = 14.4, so 14. Mode 1 adds
  // its extra when the angle is still negative after the turn: -2.356 + 2 + 16 = 15.644, times 3
  // is 46.9, so 46. Mode 0 stays at -0.356 x 3 = -1.07, so -1.
  const BearingCase cases[] = {
      {"straight ahead gives 36", 0, 1, 0, 8.0f, 0, 2.0f, 36},
      {"ahead right", 1, 1, 0, 8.0f, 0, 2.0f, 1},
      {"ahead left wraps up", -1, 1, 0, 8.0f, 0, 2.0f, 14},
      {"above the turn wraps down", 1, 1, 0, 0.5f, 0, 4.0f, 1},
      {"mode 1 reads its own constants", 1, 1, 1, 8.0f, 0, 3.0f, 2},
      {"mode 1 straight ahead takes no extra", 0, 1, 1, 8.0f, 16.0f, 3.0f, 36},
      {"mode 1 adds its extra when still negative", -1, -1, 1, 2.0f, 16.0f, 3.0f, 46},
      {"mode 0 has no extra", -1, -1, 0, 2.0f, 16.0f, 3.0f, -1},
  };
  for (const BearingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The constants of the other mode are set to 100, so a read from the wrong set gives a clearly
    // different code.
    if (c.mode == 1) {
      WriteF32(0x40DD50, c.turn);
      WriteF32(0x40DD54, c.extra);
      WriteF32(0x40DD58, c.scale);
      WriteF32(0x40DD48, 100.0f);
      WriteF32(0x40DD4C, 100.0f);
    } else {
      WriteF32(0x40DD48, c.turn);
      WriteF32(0x40DD4C, c.scale);
      WriteF32(0x40DD50, 100.0f);
      WriteF32(0x40DD54, 100.0f);
      WriteF32(0x40DD58, 100.0f);
    }
    const std::uint32_t from = AddUnit(0, 0, {10, 5, 20});
    const std::uint32_t target = AddUnit(1, 1, {10 + c.x, 50, 20 + c.z});
    EXPECT_EQ(GetBearingCode(target, from, 0x330000, c.mode), c.expected);
    // The out vector holds target minus observer, which is why the observer stands away from the
    // origin: with it at zero, a plain copy of the target's position would pass too.
    EXPECT_EQ(ReadF32(0x330000), c.x);
    EXPECT_EQ(ReadF32(0x330008), c.z);
  }

  // An angle equal to the turn constant is not reduced (the test is strict).
  const std::uint32_t from = AddUnit(0, 0);
  const std::uint32_t target = AddUnit(1, 1, {1, 0, 1});
  const float angle = sce::GuestArcTangent2(1.0f, 1.0f);
  WriteF32(0x40DD48, angle);
  WriteF32(0x40DD4C, 8.0f);
  EXPECT_EQ(GetBearingCode(target, from, 0x330000, 0), guest::FpuFloatToInt(guest::FpuMul(angle, 8.0f)));
  // Guards the check above. The unreduced code is int(0.785 x 8) = 6, whereas an angle reduced to
  // 0 would give 36; if the product truncated to 0, the two outcomes could not be told apart this
  // way.
  EXPECT_NE(guest::FpuFloatToInt(guest::FpuMul(angle, 8.0f)), 0);
}

TEST_F(UnitUpdateTest, UnitCountIsBoundedToTheIndexRange) {
  CallRecorder calls;
  AddUnit(0, 0, {}, 0x11000000);
  for (std::uint32_t i = 1; i < 256; ++i) AddUnit(i, 2, {0, 0, 1000});
  WriteU32(kHeader, 1000);
  UpdateAllUnits();
  // The update stops at index 254, so 255 of the 256 units are handled, and without the player
  // that leaves 254 ground units. Index 255 is kept out because a unit byte of 255 means no unit,
  // as for the attacker.
  EXPECT_EQ(calls.Count("UpdateGroundUnit"), 254u);
  EXPECT_EQ(test::CountLogLines("holds 1000 units"), 1);
  EXPECT_EQ(Flags(255) & 0xFFFFFF, 0u);
}

}  // namespace
}  // namespace unit_update_test
}  // namespace tavo::game::test_units
