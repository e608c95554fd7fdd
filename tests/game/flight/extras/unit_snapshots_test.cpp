// Unit and control snapshots: the copies there and back, the control floats
// as bytes, the reset of the effect handles and the explosion effect codes.
#include "flight/unit_snapshots.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "extras_fixture.h"
#include "log_lines.h"

namespace tavo::game::test_flight_extras {
namespace unit_snapshots_test {
namespace {

constexpr std::uint32_t kSnapshots = 0x340000, kControls = 0x348000;

// The unit fields a unit snapshot holds: {unit offset, snapshot offset, bytes}.
struct Field {
  std::uint32_t unit, snapshot, bytes;
};
constexpr Field kUnitFields[] = {{0, 0, 12},   {16, 12, 12}, {32, 24, 12}, {72, 36, 12}, {86, 48, 2},
                                 {90, 50, 1},  {124, 52, 12}, {112, 64, 4}, {116, 68, 4}};

class SnapshotTest : public ExtrasTest {
 protected:
  void SetUp() override {
    ExtrasTest::SetUp();
    for (std::uint32_t n = 0; n < 3; ++n) {
      AddUnit(n, n == 2 ? 2 : 0);
      WriteU32(0x2A2660 + 4 * n, kSnapshots + 80 * n);
    }
    for (std::uint32_t p = 0; p < 2; ++p) WriteU32(0x410678 + 4 * p, kControls + 80 * p);
  }
  static void Fill(std::uint32_t at, std::uint32_t bytes, std::uint8_t seed) {
    for (std::uint32_t i = 0; i < bytes; ++i) WriteU8(at + i, static_cast<std::uint8_t>(seed + 7 * i));
  }
};

TEST_F(SnapshotTest, UnitSnapshotsRoundTripTheirFieldsOnly) {
  for (std::uint32_t n = 0; n < 3; ++n) Fill(Unit(n), 160, static_cast<std::uint8_t>(11 * n + 1));
  std::vector<std::vector<std::uint8_t>> saved;
  for (std::uint32_t n = 0; n < 3; ++n) saved.push_back(ReadBytes(Unit(n), 160));
  for (std::uint32_t n = 0; n < 3; ++n) Fill(kSnapshots + 80 * n, 80, 0xE0);
  SaveUnitSnapshot();
  // The snapshot's layout: each unit field at its snapshot offset; the bytes
  // between (+51 and the 72..79 after the record) are untouched.
  for (std::uint32_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    const std::uint32_t s = kSnapshots + 80 * n;
    for (const Field& f : kUnitFields) {
      EXPECT_EQ(ReadBytes(s + f.snapshot, f.bytes), ReadBytes(Unit(n) + f.unit, f.bytes)) << f.unit;
    }
    EXPECT_EQ(ReadU8(s + 51), static_cast<std::uint8_t>(0xE0 + 7 * 51));
    EXPECT_EQ(ReadU8(s + 72), static_cast<std::uint8_t>(0xE0 + 7 * 72));
  }
  // Change every unit byte, then restore: the snapshot's fields come back,
  // everything else keeps the change.
  for (std::uint32_t n = 0; n < 3; ++n) Fill(Unit(n), 160, static_cast<std::uint8_t>(0x80 + n));
  RestoreUnitSnapshot();
  for (std::uint32_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    const std::vector<std::uint8_t> now = ReadBytes(Unit(n), 160);
    std::vector<bool> covered(160, false);
    for (const Field& f : kUnitFields)
      for (std::uint32_t i = 0; i < f.bytes; ++i) covered[f.unit + i] = true;
    for (std::uint32_t i = 0; i < 160; ++i) {
      const std::uint8_t changed = static_cast<std::uint8_t>(0x80 + n + 7 * i);
      EXPECT_EQ(now[i], covered[i] ? saved[n][i] : changed) << "byte " << i;
    }
  }
}

TEST_F(SnapshotTest, OnlyTheUnitsOfTheTableAreCopied) {
  WriteU32(kUnitHeader, 2);
  Fill(Unit(2), 160, 3);
  Fill(kSnapshots + 160, 80, 0xE0);
  SaveUnitSnapshot();
  EXPECT_EQ(ReadU8(kSnapshots + 160), 0xE0);
  RestoreUnitSnapshot();
  EXPECT_EQ(ReadU8(Unit(2)), 3);
}

TEST_F(SnapshotTest, ControlFloatsTravelAsBytesOfTheirValueTimes255) {
  // Saved byte and restored float for each control float: the value x 255
  // truncated toward zero (saturating), its low byte, then byte / 255.
  struct Case {
    float value;
    std::uint8_t byte;
  };
  const Case cases[] = {
      {1.0f, 255},  {0.5f, 127},  {1.5f, 126},  // 382: only its low byte
      {0.999f, 254},                            // 254.745 truncated, not rounded
      {-0.5f, 129},                             // -127 in two's complement
      {3.0e9f, 255},                            // saturates at 2^31 - 1
      {-3.0e9f, 0},                             // saturates at -2^31
      {0.0f, 0},
  };
  const std::uint32_t first[] = {576, 592, 600, 596, 584, 588, 604, 580};
  const std::uint32_t second[] = {608, 612, 616};
  WriteU8(kContext + 37, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    for (std::uint32_t k = 0; k < 11; ++k) {
      // The case's value in one field of player 1 at a time; every other
      // field holds 0.25 (63).
      for (std::uint32_t p = 0; p < 2; ++p) {
        for (std::uint32_t f : first) WriteF32(AircraftOf(p) + f, 0.25f);
        for (std::uint32_t f : second) WriteF32(AircraftOf(p) + f, 0.25f);
      }
      const std::uint32_t field = k < 8 ? first[k] : second[k - 8];
      const std::uint32_t byte = k < 8 ? 4 + k : 13 + (k - 8);
      const std::uint32_t a = AircraftOf(1);
      WriteF32(a + field, c.value);
      SaveControlSnapshot();
      EXPECT_EQ(ReadU8(kControls + 80 + byte), c.byte) << field;
      EXPECT_EQ(ReadU8(kControls + byte), 63) << field;
      WriteF32(a + field, 0.75f);
      RestoreControlSnapshot();
      EXPECT_EQ(ReadF32(a + field), static_cast<float>(c.byte) / 255.0f) << field;
      EXPECT_EQ(ReadF32(AircraftOf(0) + field), 63.0f / 255.0f) << field;
    }
  }
}

TEST_F(SnapshotTest, ControlSnapshotsRoundTripTheirBytesAndWords) {
  test::MarkLog();
  WriteU8(kContext + 37, 2);
  // Byte +329, +640, +649, +650 and the words +660..+720 of both players.
  for (std::uint32_t p = 0; p < 2; ++p) {
    const std::uint32_t a = AircraftOf(p);
    WriteU8(a + 329, static_cast<std::uint8_t>(0x30 + p));
    WriteU8(a + 640, static_cast<std::uint8_t>(0x40 + p));
    WriteU8(a + 649, static_cast<std::uint8_t>(0x50 + p));
    WriteU8(a + 650, static_cast<std::uint8_t>(0x60 + p));
    for (std::uint32_t w = 0; w < 16; ++w) WriteU32(a + 660 + 4 * w, 0x1000 * (p + 1) + w);
  }
  Fill(kControls, 160, 0xC0);
  SaveControlSnapshot();
  for (std::uint32_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    const std::uint32_t s = kControls + 80 * p;
    EXPECT_EQ(ReadU8(s + 0), 0x30 + p);
    EXPECT_EQ(ReadU8(s + 1), 0x50 + p);
    EXPECT_EQ(ReadU8(s + 2), 0x60 + p);
    EXPECT_EQ(ReadU8(s + 3), static_cast<std::uint8_t>(0xC0 + 7 * (80 * p + 3)));  // not written
    EXPECT_EQ(ReadU8(s + 12), 0x40 + p);
    // +16..+44 the words +660..+688; then the pairs +692 (+48), +700 (+56),
    // +708 (+64), +716 (+72).
    for (std::uint32_t w = 0; w < 16; ++w) EXPECT_EQ(ReadU32(s + 16 + 4 * w), 0x1000 * (p + 1) + w) << w;
  }
  for (std::uint32_t p = 0; p < 2; ++p) {
    const std::uint32_t a = AircraftOf(p);
    Fill(a + 320, 416, 0x11);
  }
  RestoreControlSnapshot();
  for (std::uint32_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    const std::uint32_t a = AircraftOf(p);
    EXPECT_EQ(ReadU8(a + 329), 0x30 + p);
    EXPECT_EQ(ReadU8(a + 640), 0x40 + p);
    EXPECT_EQ(ReadU8(a + 649), 0x50 + p);
    EXPECT_EQ(ReadU8(a + 650), 0x60 + p);
    for (std::uint32_t w = 0; w < 16; ++w) EXPECT_EQ(ReadU32(a + 660 + 4 * w), 0x1000 * (p + 1) + w) << w;
    // Neighbours of the restored fields keep their change: the bytes around
    // +649..+650 and the word after the last pair.
    EXPECT_EQ(ReadU8(a + 648), static_cast<std::uint8_t>(0x11 + 7 * 328));
    EXPECT_EQ(ReadU8(a + 651), static_cast<std::uint8_t>(0x11 + 7 * 331));
    EXPECT_EQ(ReadBytes(a + 724, 4), (std::vector<std::uint8_t>{static_cast<std::uint8_t>(0x11 + 7 * 404),
                                                                static_cast<std::uint8_t>(0x11 + 7 * 405),
                                                                static_cast<std::uint8_t>(0x11 + 7 * 406),
                                                                static_cast<std::uint8_t>(0x11 + 7 * 407)}));
  }
  // A third player of a bad mission context is not copied.
  WriteU8(kContext + 37, 3);
  WriteU32(0x410678 + 8, kControls + 160);
  AddUnit(2, 0);
  WriteU8(AircraftOf(2) + 329, 0x99);
  EXPECT_EQ(test::CountLogLines("control states are copied"), 0) << "two players are no fault";
  SaveControlSnapshot();
  EXPECT_EQ(ReadU8(kControls + 160), 0);
  EXPECT_EQ(test::CountLogLines("Mission names 3 players; only the first 2 control states are copied"), 1);
  // Nor is it restored: its aircraft keeps its own byte.
  RestoreControlSnapshot();
  EXPECT_EQ(ReadU8(AircraftOf(2) + 329), 0x99);
}

// The restored controls drive the part animation at once: a channel whose
// value would otherwise move by its rate each frame takes its value in one.
TEST_F(SnapshotTest, RestoredControlsSetThePartAnimationImmediately) {
  WriteU8(kContext + 37, 1);
  constexpr std::uint32_t kPartList = 0x3A0000;
  WriteU32(kWork + 5984, kPartList);  // player 0's part list
  WriteU32(kPartList + 4, 1);
  WriteU8(kPartList + 8, 1);          // one output: channel 5
  WriteU8(kPartList + 9, 5);
  WriteF32(kPartList + 16, 0.75f);    // its value
  WriteF32(kPartList + 20, 0.125f);   // its rate per frame
  SaveControlSnapshot();
  RestoreControlSnapshot();
  EXPECT_EQ(ReadF32(AircraftOf(0) + 448 + 4 * 5), 0.75f);
}

TEST_F(SnapshotTest, EffectHandlesResetForEveryUnitAndTheAircraftsSlots) {
  for (std::uint32_t n = 0; n < 3; ++n) {
    Fill(Unit(n) + 120, 16, 1);
    Fill(AircraftOf(n) + 640, 100, 1);
  }
  ResetUnitEffectHandles();
  for (std::uint32_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    const std::uint32_t u = Unit(n), a = AircraftOf(n);
    EXPECT_EQ(ReadU32(u + 120), 0x160F0801u);  // before the handles: untouched
    for (std::uint32_t h = 124; h <= 132; h += 4) EXPECT_EQ(ReadU32(u + h), 0xFFFFFFFFu) << h;
    const bool aircraft = n < 2;  // unit 2 is a ground unit
    for (std::uint32_t w = 0; w < 8; ++w) {
      EXPECT_EQ(ReadU32(a + 660 + 4 * w) == 0xFFFFFFFFu, aircraft) << w;
    }
    for (std::uint32_t j = 0; j < 2; ++j) {
      EXPECT_EQ(ReadU32(a + 708 + 4 * j) == 0xFFFFFFFFu, aircraft);
      EXPECT_EQ(ReadU32(a + 692 + 4 * j) == 0xFFFFFFFFu, aircraft);
      EXPECT_EQ(ReadU32(a + 716 + 4 * j) == 0xFFFFFFFFu, aircraft);
      EXPECT_EQ(ReadU32(a + 700 + 4 * j) == 0u, aircraft);
      EXPECT_EQ(ReadU8(a + 649 + j) == 0u, aircraft);
    }
    EXPECT_EQ(ReadU8(a + 648), static_cast<std::uint8_t>(1 + 7 * 8));  // the byte before the pair
    EXPECT_EQ(ReadU8(a + 739), static_cast<std::uint8_t>(1 + 7 * 99));  // past the last pair
  }
  // A unit past the table's count keeps its handles.
  WriteU32(kUnitHeader, 2);
  Fill(Unit(2) + 120, 16, 1);
  const std::vector<std::uint8_t> handles = ReadBytes(Unit(2) + 124, 12);
  ResetUnitEffectHandles();
  EXPECT_EQ(ReadBytes(Unit(2) + 124, 12), handles);
}

TEST_F(SnapshotTest, ExplosionEffectCodes) {
  WriteU32(0x2A1F10 + 4 * 0, 0x11);
  WriteU32(0x2A1F10 + 4 * 7, 0x77);
  WriteU32(0x2A1F10 + 4 * 23, 0x2323);
  struct Case {
    std::uint32_t index;
    std::int32_t kind;
    std::uint32_t code;
  };
  const Case cases[] = {{255, 0, 129}, {255, 1, 129}, {255, 2, 181}, {255, 9, 181},
                        {255, -1, 129}, {0, 2, 0x11},  {7, 0, 0x77},   {23, 1, 0x2323}};
  for (const Case& c : cases) EXPECT_EQ(GetExplosionEffectCode(c.index, c.kind), c.code) << c.index << "," << c.kind;
}

}  // namespace
}  // namespace unit_snapshots_test
}  // namespace tavo::game::test_flight_extras
