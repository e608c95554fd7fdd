/*
 * Checks four steps on aircraft data held in guest memory: targeting for the special weapon, the
 * missile and pylon timers, clearing the counters, and movement by velocity. The fixture adds unit
 * 0, keeps the address of its aircraft block in a_ and fills eight cone constants. Tests write
 * inputs at byte offsets from such a block, call one function and read the results back from guest
 * memory. Cases in a loop share that memory, so each one rewrites its inputs before the call.
 */
#include "aircraft/player/aircraft_motion.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ground_fixture.h"
#include "log_lines.h"

namespace tavo::game::test_ground {
namespace {

class AircraftMotion : public GroundFixture {
 protected:
  void SetUp() override {
    GroundFixture::SetUp();
    AddUnit(0, 0);
    a_ = AircraftOf(0);
    // The cones of the weapon kinds, told apart.
    const float cones[] = {0.5f, 0.5625f, 0.625f, 0.6875f, 0.75f, 0.8125f, 0.875f, 0.9375f};
    // The floats lie 4 bytes apart, so entry 7 (0.9375) lands at 0x40DD80. All eight are exact in
    // binary, which lets the tests compare them with EXPECT_EQ.
    for (std::uint32_t i = 0; i < 8; ++i) WriteF32(0x40DD64 + 4 * i, cones[i]);
  }
  // Slot 1, for example, is at kMissileWords + 20.
  static std::uint32_t MissileWord(std::uint32_t slot) { return kMissileWords + 16 + 4 * slot; }
  static std::uint32_t PylonWord(std::uint32_t slot) { return kPylonWords + 16 + 4 * slot; }
  std::uint32_t a_ = 0;
};

TEST_F(AircraftMotion, SpecialWeaponKindsSetTheirTargeting) {
  struct Case {
    bool selected;
    std::uint8_t kind;
    std::uint32_t targets;
    std::uint8_t slots;
    float range, acquire, hold;
  };
  // Kind 12 appears twice because bit 0x8000 of +332 decides: clear gives 0x30000 and one slot,
  // set gives 0x10000 and five. Kind 14 is the one row whose hold differs from its acquire cone,
  // and its -0.5 is not among the constants from SetUp.
  const Case cases[] = {
      {false, 12, 0x30000, 1, 8192.0f, 0.9375f, 0.9375f},
      {true, 3, 0x20000, 1, 12288.0f, 0.6875f, 0.6875f},
      {true, 9, 0x20000, 1, 12288.0f, 0.6875f, 0.6875f},
      {true, 10, 0x20000, 5, 12288.0f, 0.5f, 0.5f},
      {true, 11, 0x20000, 1, 24576.0f, 0.75f, 0.75f},
      {true, 12, 0x10000, 5, 16384.0f, 0.625f, 0.625f},
      {true, 13, 0x10000, 5, 24576.0f, 0.5625f, 0.5625f},
      {true, 14, 0x10000, 1, 8192.0f, 0.8125f, -0.5f},
      {true, 0, 0x20000, 0, 8192.0f, 0.875f, 0.875f},
      {true, 4, 0x20000, 0, 8192.0f, 0.875f, 0.875f},
      {true, 15, 0x20000, 0, 8192.0f, 0.875f, 0.875f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.selected << " " << int{c.kind});
    // Starting with both target bits clear and then both set shows that they are replaced, not
    // just added: for kind 9, 0x40030001 must become 0x40020001. The outer bits 0x40000001 must
    // survive.
    for (const std::uint32_t before : {0x0u, 0x30000u}) {
      // 0x7FFF sets all the lower bits but not 0x8000, so a test for any nonzero value would fail
      // here.
      WriteU32(a_ + 332, c.selected ? 0x8000 : 0x7FFF);
      WriteU8(a_ + 371, c.kind);
      WriteU8(a_ + 373, 5);
      WriteU32(a_ + 392, before | 0x40000001u);
      // A stale 99 makes an expected slot count of 0 prove that the byte was written.
      WriteU8(a_ + 338, 99);
      SelectSpecialWeapon(a_);
      EXPECT_EQ(ReadU32(a_ + 392), c.targets | 0x40000001u);
      EXPECT_EQ(ReadU8(a_ + 338), c.slots);
      EXPECT_EQ(ReadF32(a_ + 436), c.range);
      EXPECT_EQ(ReadF32(a_ + 440), c.acquire);
      EXPECT_EQ(ReadF32(a_ + 444), c.hold);
      EXPECT_EQ(ReadU32(a_ + 332), c.selected ? 0x8000u : 0x7FFFu);
    }
  }
}

TEST_F(AircraftMotion, MissileTimersCountByTheMissilesLeft) {
  struct Case {
    std::uint8_t missiles;
    std::int16_t t0, t1;        // before
    std::int16_t t0_after, t1_after;
    std::uint32_t shown0, shown1;
    std::uint8_t bits;
  };
  // With two or more missiles both timers count, with one only side 1, with none neither. A side
  // that counts and stands at 0 is shown and sets its bit, 0x80 for side 0 and 0x40 for side 1. In
  // the first row t0 goes 1 to 0 and is shown, while t1 goes 3 to 2 and stays hidden.
  const Case cases[] = {
      {2, 1, 3, 0, 2, 1, 0, 0x80},
      {2, 0, 1, 0, 0, 1, 1, 0xC0},
      {1, 5, 1, 5, 0, 0, 1, 0x40},  // one left: only side 1 counts and shows
      {1, 5, 2, 5, 1, 0, 0, 0x00},
      {0, 1, 1, 1, 1, 0, 0, 0x00},
      {3, -2, 0, -2, 0, 0, 1, 0x40},  // a negative timer stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.missiles} << " " << c.t0 << " " << c.t1);
    WriteU8(a_ + 346, c.missiles);
    // Timers are signed 16-bit values: -2 is stored as 0xFFFE and must be cast back when read.
    WriteU16(a_ + 350, static_cast<std::uint16_t>(c.t0));
    WriteU16(a_ + 352, static_cast<std::uint16_t>(c.t1));
    WriteU8(a_ + 390, 0);
    // 7 is neither of the two expected values, so a word left unwritten fails the check.
    WriteU32(MissileWord(0), 7);
    WriteU32(MissileWord(1), 7);
    UpdatePylonVisibility(0, a_);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(a_ + 350)), c.t0_after);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(a_ + 352)), c.t1_after);
    EXPECT_EQ(ReadU32(MissileWord(0)), c.shown0);
    EXPECT_EQ(ReadU32(MissileWord(1)), c.shown1);
    EXPECT_EQ(ReadU8(a_ + 390), c.bits);
  }
}

// Pylon i counts down only while the rounds left reach +373 - i; a pylon
// whose timer is 0 counts as ready (loaded or not) and is shown with 1, or 0
// for kinds 6 and 8.
TEST_F(AircraftMotion, SpecialPylonsAreReadyAtTimerZero) {
  struct Case {
    std::uint8_t kind;
    std::uint32_t shown;
  };
  for (const Case& c : {Case{9, 1}, Case{6, 0}, Case{8, 0}}) {
    SCOPED_TRACE(int{c.kind});
    WriteU8(a_ + 371, c.kind);
    WriteU8(a_ + 373, 3);
    WriteU8(a_ + 347, 2);
    // With +373 at 3 and 2 rounds left, pylon 0 needs 3 rounds but is already at 0, pylon 1 needs
    // 2 and goes 1 to 0, pylon 2 needs 1 and goes 5 to 4. Two are ready, giving mask 0x03. Pylons
    // 3 to 5 lie past the count, so their zero timers do not make them ready.
    const std::int16_t timers[6] = {0, 1, 5, 0, 0, 0};
    for (std::uint32_t i = 0; i < 6; ++i) WriteU16(a_ + 358 + 2 * i, static_cast<std::uint16_t>(timers[i]));
    WriteU8(a_ + 374, 9);
    // The old 0xF0 must vanish from +375, whereas the 0x20 in +390 must stay beside the new ready
    // bits, giving 0x23.
    WriteU8(a_ + 375, 0xF0);
    WriteU8(a_ + 390, 0x20);
    for (std::uint32_t i = 0; i < 6; ++i) WriteU32(PylonWord(i), 7);
    UpdatePylonVisibility(0, a_);
    EXPECT_EQ(ReadU16(a_ + 358), 0u);
    EXPECT_EQ(ReadU16(a_ + 360), 0u);
    EXPECT_EQ(ReadU16(a_ + 362), 4u);
    EXPECT_EQ(ReadU8(a_ + 374), 2u);
    EXPECT_EQ(ReadU8(a_ + 375), 0x03u);
    EXPECT_EQ(ReadU8(a_ + 390), 0x23u);
    const std::vector<std::uint32_t> words = {ReadU32(PylonWord(0)), ReadU32(PylonWord(1)), ReadU32(PylonWord(2)),
                                              ReadU32(PylonWord(3)), ReadU32(PylonWord(4)), ReadU32(PylonWord(5))};
    EXPECT_EQ(words, (std::vector<std::uint32_t>{c.shown, c.shown, 0, 0, 0, 0}));
  }
  // A pylon count past the six timers counts six, once logged.
  for (std::uint32_t i = 0; i < 7; ++i) WriteU16(a_ + 358 + 2 * i, 1);
  WriteU8(a_ + 371, 9);
  WriteU8(a_ + 373, 9);
  // Nine rounds reach 9 - i for each of the six pylons, so all six timers go from 1 to 0. The
  // seventh value written above sits at +370, just past them.
  WriteU8(a_ + 347, 9);
  UpdatePylonVisibility(0, a_);
  EXPECT_EQ(ReadU8(a_ + 374), 6u);
  EXPECT_EQ(ReadU8(a_ + 375), 0x3Fu);
  EXPECT_EQ(ReadU8(a_ + 370), 1u) << "the byte after the six timers is not one";
  EXPECT_EQ(test::CountLogLinesEver("only 6 have reload timers"), 1);
}

TEST_F(AircraftMotion, ClearingTheCountersLeavesTheirNeighbours) {
  // No byte starts at 0, so the zero bytes found afterwards are exactly the ones the call cleared.
  for (std::uint32_t o = 348; o < 388; ++o) WriteU8(a_ + o, 0xAB);
  ClearAircraftCounters(a_);
  std::vector<std::uint32_t> cleared;
  for (std::uint32_t o = 348; o < 388; ++o) {
    if (ReadU8(a_ + o) == 0) cleared.push_back(o);
  }
  // These are the two missile timers; the loop below adds the six pylon timers, two bytes each. At
  // 380 and 382 only single bytes are cleared, so 381 must keep 0xAB.
  std::vector<std::uint32_t> expected = {350, 351, 352, 353};
  for (std::uint32_t o = 358; o < 370; ++o) expected.push_back(o);
  expected.push_back(380);
  expected.push_back(382);
  EXPECT_EQ(cleared, expected);
}

// Units move by their velocity on all four components under the vector rules
// (3 x 2^-25 added to the w of 1.0 rounds up to the next float); aircraft
// sinking (velocity y above 0) near the ground keep only part of their
// vertical velocity.
TEST_F(AircraftMotion, UnitsMoveByTheirVelocityWithTheSlowDownNearTheGround) {
  // This is three quarters of the 2^-23 step above 1.0; an add that cut off the excess would leave
  // w at 1.0.
  const float tiny = std::ldexp(3.0f, -25);
  const float vx = std::bit_cast<float>(0xBF812345u);  // every byte of it differs from 0
  WriteF32(0x40DD5C, 0.25f);
  struct Case {
    const char* name;
    std::uint8_t kind;
    std::uint32_t flags;
    std::uint8_t ai_mode, context40;
    float y, vy;
    float y_after, pitch_after;  // from y with pitch -0.5
  };
  // Ground at y 0.
  const float pitch_half = -0.5f + std::sin(0.5f) * 0.125f;  // (1 - 0.5) x 0.25
  // Y grows downwards. For the player the kept share of the sink speed is 0 at y 16, a half at
  // -112 and all of it at -240; for the AI it is a half at -1024 and all at -2048. Halfway, -112 +
  // 8 x 0.5 gives -108. The lost share raises the pitch. An AI aircraft without flag 0x1000000 is
  // not slowed, though the player is slowed without it.
  const Case cases[] = {
      {"player rising", 0, 0x10000100, 0, 0, -100.0f, -8.0f, -108.0f, -0.5f},
      {"player level", 0, 0x10000100, 0, 0, -112.0f, 0.0f, -112.0f, -0.5f},
      {"player sinking, halfway", 0, 0x10000100, 0, 0, -112.0f, 8.0f, -108.0f, pitch_half},
      {"player sinking at 16 above ground level", 0, 0x10000100, 0, 0, 16.0f, 8.0f, 16.0f, -0.5f + std::sin(0.5f) * 0.25f},
      {"player sinking high", 0, 0x10000100, 0, 0, -240.0f, 8.0f, -232.0f, -0.5f},
      {"player, slow-down off", 0, 0x10000100, 0, 1, -112.0f, 8.0f, -104.0f, -0.5f},
      {"AI sinking, halfway", 1, 0x11000100, 0, 0, -1024.0f, 8.0f, -1020.0f, -0.5f + std::sin(0.5f) * 0.125f},
      {"AI sinking high", 1, 0x11000100, 0, 0, -2048.0f, 8.0f, -2040.0f, -0.5f},
      {"AI in mode 6", 1, 0x11000100, 6, 0, -1024.0f, 8.0f, -1016.0f, -0.5f},
      {"AI shot down", 1, 0x10000100, 0, 0, -1024.0f, 8.0f, -1016.0f, -0.5f},
      {"ground unit", 2, 0x10000100, 0, 0, -1024.0f, 8.0f, -1016.0f, -0.5f},
      {"not to move", 2, 0x10000000, 0, 0, -1024.0f, 8.0f, -1024.0f, -0.5f},
      {"inactive", 2, 0x00000100, 0, 0, -1024.0f, 8.0f, -1024.0f, -0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t u = AddUnit(3, c.kind, {0.0f, c.y, 5.0f}, c.flags);
    WriteU8(AircraftOf(3) + 27, c.ai_mode);
    WriteU8(kContext + 40, c.context40);
    WriteVector(u + 32, vx, c.vy, -2.0f, tiny);
    WriteF32(u + 16, -0.5f);
    MoveAllAircraft();
    // Both 0x10000000 and 0x100 are needed; the last two cases each lack one.
    const bool moved = (c.flags & 0x10000100) == 0x10000100;
    // X starts at 0, so the sum must equal the velocity bit for bit.
    EXPECT_EQ(ReadU32(u), moved ? 0xBF812345u : 0u);
    EXPECT_EQ(ReadF32(u + 4), c.y_after);
    EXPECT_EQ(ReadF32(u + 8), moved ? 3.0f : 5.0f);
    EXPECT_EQ(ReadF32(u + 12), moved ? std::nextafter(1.0f, 2.0f) : 1.0f);
    // The expected pitch comes from std::sin, hence a tolerance instead of an exact match.
    EXPECT_NEAR(ReadF32(u + 16), c.pitch_after, 2e-7);
  }
}

}  // namespace
}  // namespace tavo::game::test_ground
