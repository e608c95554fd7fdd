// Sound emitters and listeners over the real sound layer, the SOUND service
// and a mixer: slot binding as sources come and go, the five nearest
// missiles, the body sound's level by distance and facing with its Doppler
// pitch, the rumble and engine layers of the two nearest units, fly-bys by
// approach speed, missile fly-bys, the player aircraft of the replay step,
// the channel reset, and a body sound mixed out on the side it lies.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "guest_math.h"
#include "guest_math_tables.h"
#include "log_lines.h"
#include "sound/sound.h"
#include "sound/sound_emitters.h"
#include "sound_fixture.h"
#include "spu_mixer.h"
#include "terrain_builder.h"
#include "world/terrain/terrain_height.h"

namespace tavo::game {
namespace emitters_test {
namespace {

constexpr std::uint32_t kMain = 0x29F380;
constexpr std::uint32_t kMission = 0x4C0000;
constexpr std::uint32_t kState = 0x4C4000;
constexpr std::uint32_t kArea = 0x4C5000;
constexpr std::uint32_t kHeader = 0x4C7000;
constexpr std::uint32_t kListener = 0x4C7400;
constexpr std::uint32_t kHear = 0x4C7500;  // listener position, then its angles
constexpr std::uint32_t kDescriptors = 0x4C7600;  // 32 bytes apart
constexpr std::uint32_t kVectors = 0x4C7C00;      // 64 bytes per descriptor
constexpr std::uint32_t kUnits = 0x4C8000;
constexpr std::uint32_t kWeapons = 0x4D0000;
constexpr std::uint32_t kBlock0 = 0x42AA10;
constexpr std::uint32_t kBankHeader10 = 0x500000;
constexpr std::uint32_t kBankHeaderKind = 0x504000;
constexpr std::uint32_t kBankHeaderAircraft = 0x506000;
constexpr std::int16_t kKindBank = 3;
constexpr std::int16_t kAircraftBank = 5;

// The request's voice volume of a level on the planted banks: volume 127,
// linear curve, category volume 1.
std::int32_t Voice(std::int32_t level) { return 127 * 129 * level / 255; }

std::uint32_t UnitSlot(std::uint32_t block, std::uint32_t i) { return block + 304 + 304 * i; }
std::uint32_t MissileSlot(std::uint32_t block, std::uint32_t i) { return block + 1520 + 304 * i; }
std::uint32_t Engine(std::uint32_t block, std::uint32_t i) { return block + 3040 + 272 * i; }
std::uint32_t Kind(std::uint32_t kind) { return 0x352130 + 320 * kind; }

class EmittersTest : public test::SoundLayerTest {
 protected:
  void SetUp() override {
    SoundLayerTest::SetUp();
    StartDriver();
    test::WriteGuestMathTables(0x4CF000);
    test::WriteFittedVu0SineCoefficients();  // a rotation by 0 is the identity
    // The sounds' own voice group is 2 (voices as group 0's): the emitters
    // start them with group 255, which keeps it.
    PlantVoiceGroup(2, 0, 23, 0);
    PlantBank(kBankHeader10, 10, 150, 64, 2);
    ASSERT_EQ(RegisterBank(0, kBankHeader10, 0), 0);
    PlantBank(kBankHeaderKind, kKindBank, 8, 64, 2);
    ASSERT_EQ(RegisterBank(1, kBankHeaderKind, 0), 0);
    PlantBank(kBankHeaderAircraft, kAircraftBank, 10, 64, 2);
    ASSERT_EQ(RegisterBank(2, kBankHeaderAircraft, 0), 0);
    // The pan constants: a source straight ahead gets the factors 0 (left)
    // and 1 (right).
    WriteF32(0x40FFB8, 0.0f);
    WriteF32(0x40FFBC, 0.0f);
    WriteU32(0x4104A8, kMain);
    SetStep(11);
    WriteU32(0x4104A4, kMission);
    WriteU8(kMission + 37, 1);
    WriteU32(0x4104F4, kState);
    WriteU32(0x4104C4, kArea);
    WriteU32(0x410640, kHeader);
    for (std::uint32_t n = 0; n < 8; ++n) WriteU32(0x2A1F70 + 4 * n, kUnits + 160 * n);
    WriteU32(0x4106AC, kWeapons);
    for (std::uint32_t p = 0; p < 2; ++p) {
      for (std::uint32_t k = 0; k < 4; ++k) WriteU32(kHeader + 4 + 16 * p + 4 * k, UnitDescriptor(p, k));
      for (std::uint32_t k = 0; k < 5; ++k) WriteU32(kHeader + 36 + 20 * p + 4 * k, MissileDescriptor(p, k));
    }
    for (std::uint32_t p = 0; p < 2; ++p)
      for (std::uint32_t k = 0; k < 4; ++k) Describe(p, k, -1, 0, {0, 0, 0});
    // The listener of player 0, view 1, at the origin facing +z.
    WriteU32(kListener + 0, 0);
    WriteU32(kListener + 4, 1);
    WriteU32(kListener + 8, kHear);
    WriteU32(kListener + 16, kHear);
    WriteU32(kListener + 20, kHear + 16);
    WriteF32(kHear + 12, 1.0f);
    ResetPlayerEmitterBlocks();
    // Facing scale 2 and its weights, the layers' facing scale.
    WriteF32(0x40FFC0, 2.0f);
    WriteF32(0x40FFD0, 2.0f);
    // Fly-by constants: bands by facing 0.5 / 2.5, minimum speed 1;
    // missiles near at 100, end at 200.
    WriteF32(0x40FFE0, 0.5f);
    WriteF32(0x40FFE4, 2.5f);
    WriteF32(0x40FFDC, 1.0f);
    WriteF32(0x40FFD4, 100.0f);
    WriteF32(0x40FFD8, 200.0f);
  }

  static void SetStep(std::uint16_t step) { WriteU16(kMain + 14, step); }
  static std::uint32_t UnitDescriptor(std::uint32_t p, std::uint32_t k) { return kDescriptors + 32 * (4 * p + k); }
  static std::uint32_t MissileDescriptor(std::uint32_t p, std::uint32_t k) {
    return kDescriptors + 0x200 + 32 * (5 * p + k);
  }
  struct Vec {
    float x, y, z;
  };
  // Unit descriptor k of player p: source, kind, position, velocity and
  // angles (kept in vectors of their own).
  static void Describe(std::uint32_t p, std::uint32_t k, std::int32_t index, std::uint32_t kind, Vec position,
                       Vec velocity = {0, 0, 0}, Vec angles = {0, 0, 0}) {
    const std::uint32_t d = UnitDescriptor(p, k), v = kVectors + 64 * (4 * p + k);
    WriteU32(d + 0, static_cast<std::uint32_t>(index));
    WriteU32(d + 4, kind);
    WriteU32(d + 8, v);
    WriteU32(d + 12, v + 16);
    WriteU32(d + 16, v + 32);
    WriteVec(v, velocity);
    WriteVec(v + 16, angles);
    WriteVec(v + 32, position, 1.0f);
  }
  static void WriteVec(std::uint32_t at, Vec v, float w = 0.0f) {
    WriteF32(at, v.x);
    WriteF32(at + 4, v.y);
    WriteF32(at + 8, v.z);
    WriteF32(at + 12, w);
  }
  // A kind record: the body sound (bank, sound, scale, base, weights heard
  // from behind and from the front), its layers and rumble, fly-bys off.
  static void PlantKind(std::uint32_t kind, std::uint8_t sound, float scale, std::int32_t base, float behind,
                        float front) {
    const std::uint32_t k = Kind(kind);
    WriteU8(k + 0, static_cast<std::uint8_t>(kKindBank));
    WriteU8(k + 2, sound);
    WriteF32(k + 4, scale);
    WriteU32(k + 8, static_cast<std::uint32_t>(base));
    WriteF32(k + 12, behind);
    WriteF32(k + 16, front);
    WriteU16(k + 20, static_cast<std::uint16_t>(kKindBank));
    WriteU16(k + 22, 4);
    WriteF32(k + 24, 4.0f);
    WriteU32(k + 28, 10);
    WriteF32(k + 32, 1.0f);
    WriteF32(k + 36, 1.0f);
    WriteU16(k + 40, static_cast<std::uint16_t>(kKindBank));
    WriteU16(k + 42, 5);
    WriteF32(k + 44, 4.0f);
    WriteU32(k + 48, 30);
    WriteF32(k + 52, 1.0f);
    WriteF32(k + 56, 1.0f);
    WriteU16(k + 60, 0xFFFF);
    WriteU16(k + 62, 0xFFFF);
    WriteF32(k + 64, 8.0f);
    WriteU32(k + 68, 40);
    WriteF32(k + 72, -1.0f);  // radii: no fly-by
    WriteF32(k + 196, -1.0f);
  }
  // The replay step with player p's aircraft flagged: kind 10 (its body,
  // sound 1, scale 2), the aircraft bank for p, the mission flag that gives
  // the aircraft their own sounds, slow speed 5, reverb offset 100 and factor
  // 1000, no terrain map (the ground at 0 under every point).
  static void PlantPlayerAircraft(std::uint32_t p) {
    SetStep(17);
    PlantKind(10, 1, 2.0f, 0, 1.0f, 1.0f);
    WriteU32(0x33D7C0 + 192 * p + 172, static_cast<std::uint32_t>(kAircraftBank));
    WriteU32(kUnits + 160 * p + 76, 0x1000000);
    WriteU32(kState + 32, 0x10000000);
    WriteF32(0x40FFC4, 5.0f);
    WriteF32(0x40FFC8, 100.0f);
    WriteF32(0x40FFCC, 1000.0f);
    WriteU32(0x410694, 0);
  }
  // Player p's units bound, then one view's emitters.
  void Frame(std::uint32_t p = 0) {
    AssignEmitters(p, kHeader + 4 + 16 * p);
    UpdateSoundEmitters(kListener);
  }
  // The sound index a request started (the planted sounds' sample offsets
  // are 32 apart) and its bank.
  static std::uint32_t SoundOf(std::uint32_t request) { return ReadU32(request + 68) / 32; }
  static std::int16_t BankOf(std::uint32_t request) { return static_cast<std::int16_t>(ReadU16(request + 12)); }
  static std::int16_t Left(std::uint32_t request) { return static_cast<std::int16_t>(ReadU16(request + 44)); }
  static std::int16_t Right(std::uint32_t request) { return static_cast<std::int16_t>(ReadU16(request + 46)); }
  static std::int8_t Fine(std::uint32_t request) { return static_cast<std::int8_t>(ReadU8(request + 51)); }
};

TEST_F(EmittersTest, FacingAngleIsMeasuredFromTheSourcesForwardAxis) {
  constexpr std::uint32_t kSource = 0x4E0000, kAngles = 0x4E0010, kAt = 0x4E0020, kTurn = 0x4E0030;
  WriteF32(kAt, 3.0f);
  WriteF32(kAt + 8, -2.0f);
  struct Case {
    const char* what;
    Vec source;
    float expected;
  } cases[] = {
      {"the listener straight behind", {3, 0, 7}, 0.0f},
      {"the listener straight ahead", {3, 0, -9}, sce::GuestArcCosine(-1.0f)},
      {"the listener to the side", {-4, 0, -2}, sce::GuestArcCosine(0.0f)},
      {"above", {3, 5, -2}, sce::GuestArcCosine(0.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteVec(kSource, c.source, 1.0f);
    EXPECT_EQ(SourceFacingAngle(kAt, kTurn, kSource, kAngles), c.expected);
  }
  EXPECT_FLOAT_EQ(sce::GuestArcCosine(-1.0f), 3.14159265f);
  // The source's own angles turn its axis: pitched up by a quarter turn it
  // faces -y, so a listener below and behind it is straight behind.
  WriteF32(kAngles, 1.57079633f);
  WriteVec(kSource, {3, -6, -2}, 1.0f);
  EXPECT_NEAR(SourceFacingAngle(kAt, kTurn, kSource, kAngles), 0.0f, 1e-3f);
  // The listener's own angles play no part.
  WriteF32(kTurn + 4, 1.0f);
  EXPECT_NEAR(SourceFacingAngle(kAt, kTurn, kSource, kAngles), 0.0f, 1e-3f);
}

// The Doppler pitch of a request: p = its pitch in fine steps (base note and
// fine plus transpose and fine tune), p' = p + p v 60 / 27200 with v the
// approach capped at 600; note = (p' >> 7) & 0x7F, fine = p' & 0x7F.
TEST_F(EmittersTest, DopplerPitchFollowsTheApproachWithItsCapAndItsWraps) {
  constexpr std::uint32_t kRequest = 0x4E1000;
  struct Case {
    const char* what;
    std::uint8_t note, fine;
    std::int8_t transpose, tune;
    float approach;
    std::int32_t expected;  // p' truncated
  } cases[] = {
      {"at rest", 40, 0, 0, 0, 0.0f, 5120},
      {"approaching: 5120 + 1129.4", 40, 0, 0, 0, 100.0f, 6249},
      {"receding: 5120 - 1129.4", 40, 0, 0, 0, -100.0f, 3990},
      {"transpose and fine tune: 42 x 128 - 3", 40, 0, 2, -3, 0.0f, 5373},
      {"base fine 100", 40, 100, 0, 0, 0.0f, 5220},
      // The base fine is the request's whole byte, as the sound's start
      // reads it: 40 x 128 + 200 is note 41, fine 72.
      {"base fine 200", 40, 200, 0, 0, 0.0f, 5320},
      // 7680 + 7680 x 600 x 60 / 27200 = 17844.7: past note 127, so the
      // note wraps to 139 & 0x7F = 11.
      {"the cap: 600", 60, 0, 0, 0, 600.0f, 17844},
      {"the cap: 900 raises it as much as 600", 60, 0, 0, 0, 900.0f, 17844},
      // A fast receding source: p' = 7680 - 508235.3, negative; the masks
      // take its two's complement bits.
      {"negative p'", 60, 0, 0, 0, -30000.0f, -500555},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteU8(kRequest + 48, c.note);
    WriteU8(kRequest + 49, c.fine);
    WriteU8(kRequest + 52, static_cast<std::uint8_t>(c.transpose));
    WriteU8(kRequest + 53, static_cast<std::uint8_t>(c.tune));
    ApplyDopplerPitch(c.approach, kRequest);
    EXPECT_EQ(ReadU8(kRequest + 50), (c.expected >> 7) & 0x7F);
    EXPECT_EQ(ReadU8(kRequest + 51), c.expected & 0x7F);
  }
  EXPECT_EQ((17844 >> 7) & 0x7F, 11) << "the wrap of an approaching note-60 source";

  // A camera cut: an approach of -8013757 gives p v 60 / 27200 =
  // -135921568 (a float with steps of 16). The FPU add aligns 7689 to the
  // larger operand and drops its last bit: -135921568 + 7688 lies halfway
  // between -135913888 and -135913872 and goes to the even one,
  // -135913888. The rounded sum of 7689 would give -135913872.
  WriteU8(kRequest + 48, 60);
  WriteU8(kRequest + 49, 9);
  WriteU8(kRequest + 52, 0);
  WriteU8(kRequest + 53, 0);
  const float x = 7689.0f * -8013757.0f * 60.0f / 27200.0f;
  ASSERT_EQ(x, -135921568.0f);
  const std::int32_t fpu = static_cast<std::int32_t>(static_cast<float>(static_cast<double>(x) + 7688.0));
  ASSERT_EQ(fpu, -135913888);
  ASSERT_NE(static_cast<std::int32_t>(x + 7689.0f), fpu);
  ApplyDopplerPitch(-8013757.0f, kRequest);
  EXPECT_EQ(ReadU8(kRequest + 50), (fpu >> 7) & 0x7F);
  EXPECT_EQ(ReadU8(kRequest + 51), fpu & 0x7F);

  // The constants come from the words the reset writes.
  WriteU32(0x410D20, 100);
  WriteU8(kRequest + 48, 40);
  WriteU8(kRequest + 49, 0);
  ApplyDopplerPitch(600.0f, kRequest);
  EXPECT_EQ(ReadU8(kRequest + 50), 6249 >> 7) << "capped at 100";
  EXPECT_EQ(ReadU8(kRequest + 51), 6249 & 0x7F);
  WriteU32(0x410D24, 8);  // divisor 340 x 8 x 5: twice the shift
  ApplyDopplerPitch(100.0f, kRequest);
  EXPECT_EQ(ReadU8(kRequest + 50), 7378 >> 7);
  EXPECT_EQ(ReadU8(kRequest + 51), 7378 & 0x7F);
}

// Slots keep their sources from frame to frame; a new source takes the first
// slot no kept source holds, as a new slot.
TEST_F(EmittersTest, SlotBindingKeepsSourcesAndPlacesNewOnesInTheFirstFreeSlot) {
  struct Step {
    const char* what;
    std::int32_t sources[4];
    std::int32_t slots[4];
    std::uint8_t fresh[4];
  } steps[] = {
      {"all new", {7, 9, -1, 12}, {7, 9, -1, 12}, {1, 1, 1, 1}},
      {"7 and 12 kept, 20 and none placed", {12, 20, 7, -1}, {7, 20, -1, 12}, {0, 1, 1, 0}},
      {"the same again: all kept but the none", {12, 20, 7, -1}, {7, 20, -1, 12}, {0, 0, 1, 0}},
      {"a unit listed twice keeps one slot; the slot left over keeps its none", {7, 7, 9, 12}, {7, 9, -1, 12},
       {0, 1, 1, 0}},
      {"everything gone", {-1, -1, -1, -1}, {-1, -1, -1, -1}, {1, 1, 1, 1}},
      {"a unit outside the table counts as none", {254, 255, -2, 3}, {254, -1, -1, 3}, {1, 1, 1, 1}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    for (std::uint32_t k = 0; k < 4; ++k)
      Describe(0, k, s.sources[k], 20 + k, {float(k), 2.0f * k, 3.0f * k}, {1.0f + k, 0, 0}, {0, 0.5f * k, 0});
    EXPECT_EQ(AssignEmitters(0, kHeader + 4), 1);
    for (std::uint32_t i = 0; i < 4; ++i) {
      const std::uint32_t slot = UnitSlot(kBlock0, i);
      EXPECT_EQ(static_cast<std::int32_t>(ReadU32(slot + 292)), s.slots[i]) << "slot " << i;
      EXPECT_EQ(ReadU8(slot + 300), s.fresh[i]) << "slot " << i;
      if (s.slots[i] == -1) continue;
      // The vectors of the last descriptor naming the source.
      std::uint32_t k = 3;
      while (s.sources[k] != s.slots[i]) --k;
      EXPECT_EQ(ReadF32(slot + 256 + 8), 3.0f * k) << "the position of descriptor " << k;
      EXPECT_EQ(ReadF32(slot + 240), 1.0f + k) << "its velocity";
      EXPECT_EQ(ReadF32(slot + 272 + 4), 0.5f * k) << "its angles";
      if (s.fresh[i]) {
        EXPECT_EQ(ReadU32(slot + 296), 20 + k) << "a new slot takes the kind";
      }
    }
  }
  EXPECT_GE(test::CountLogLinesEver("outside its table"), 1);

  // A descriptor outside guest RAM counts as none; so do the missiles'
  // indices from 32 on. Player 1 binds into its own block.
  WriteU32(kHeader + 4 + 16 + 4, 0x2000000 - 8);
  Describe(1, 0, 6, 2, {1, 1, 1});
  EXPECT_EQ(AssignEmitters(1, kHeader + 20), 1);
  EXPECT_EQ(static_cast<std::int32_t>(ReadU32(UnitSlot(kBlock0 + 4128, 0) + 292)), 6);
  EXPECT_EQ(static_cast<std::int32_t>(ReadU32(UnitSlot(kBlock0 + 4128, 1) + 292)), -1);
  EXPECT_GE(test::CountLogLinesEver("outside guest RAM"), 1);
  const std::uint32_t list = 0x4E2000;
  for (std::uint32_t k = 0; k < 5; ++k) {
    WriteU32(list + 4 * k, 0x4E2100 + 32 * k);
    WriteU32(0x4E2100 + 32 * k, k == 2 ? 32 : 31 - k);
  }
  EXPECT_EQ(BindEmitterSlots(kBlock0, list, 1), 1);
  const std::int32_t missiles[5] = {31, 30, -1, 28, 27};
  for (std::uint32_t i = 0; i < 5; ++i)
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(MissileSlot(kBlock0, i) + 292)), missiles[i]) << "missile slot " << i;
  // A unit that a missile slot holds is no unit slot's: unit 27 is placed
  // as new, and the missile slot keeps its vectors.
  WriteF32(MissileSlot(kBlock0, 4) + 256, 77.0f);
  Describe(0, 0, 27, 2, {5, 5, 5});
  for (std::uint32_t k = 1; k < 4; ++k) Describe(0, k, -1, 2, {0, 0, 0});
  for (std::uint32_t i = 0; i < 4; ++i) WriteU32(UnitSlot(kBlock0, i) + 292, 0xFFFFFFFFu);
  WriteU32(MissileSlot(kBlock0, 0) + 292, 27);
  WriteF32(MissileSlot(kBlock0, 0) + 256, 77.0f);
  AssignEmitters(0, kHeader + 4);
  EXPECT_EQ(ReadU32(UnitSlot(kBlock0, 0) + 292), 27u);
  EXPECT_EQ(ReadU8(UnitSlot(kBlock0, 0) + 300), 1);
  EXPECT_EQ(ReadF32(MissileSlot(kBlock0, 0) + 256), 77.0f);
  // A player past the two blocks binds nothing.
  const std::vector<std::uint8_t> blocks = ReadBytes(kBlock0, 3 * 4128);
  EXPECT_EQ(AssignEmitters(2, kHeader + 4), 1);
  EXPECT_EQ(ReadBytes(kBlock0, 3 * 4128), blocks);
  EXPECT_GE(test::CountLogLinesEver("has no emitter block"), 1);
  // Other groups bind nothing.
  const std::vector<std::uint8_t> before = ReadBytes(kBlock0, 4128);
  EXPECT_EQ(BindEmitterSlots(kBlock0, list, 2), 1);
  EXPECT_EQ(ReadBytes(kBlock0, 4128), before);
}

TEST_F(EmittersTest, ListenersTakeTheFiveNearestAudibleMissiles) {
  // Player 0 at (0, 0, 0) moving (1, 2, 3).
  WriteVec(kUnits, {0, 0, 0}, 1.0f);
  WriteVec(kUnits + 32, {1, 2, 3}, 0.5f);
  struct Missile {
    std::uint32_t index;
    float z;
    std::uint8_t owner, flags;
  } missiles[] = {
      {3, 50, 1, 0},  {4, 20, 1, 0}, {9, 20, 1, 0} /* a tie: after 4 */, {10, 5, 0, 0} /* the player's own */,
      {11, 6, 1, 1} /* silent */, {12, 70, 2, 0}, {13, 60, 1, 0}, {14, 90, 1, 0} /* the sixth falls out */,
      {31, 1, 1, 0} /* not in use */,
  };
  std::uint32_t used = 0;
  for (const Missile& m : missiles) {
    const std::uint32_t r = kWeapons + 0x4000 + 96 * m.index;
    WriteVec(r, {0, 0, m.z}, 1.0f);
    WriteVec(r + 16, {0.25f * m.index, 0, 0});
    WriteVec(r + 32, {10.0f * m.index, 0, 0});
    WriteU8(r + 88, m.owner);
    WriteU8(r + 92, m.flags);
    if (m.index != 31) used |= 1u << m.index;
  }
  WriteU32(kWeapons + 35368, used);
  UpdateSoundListeners();
  const std::int32_t nearest[5] = {4, 9, 3, 13, 12};
  for (std::uint32_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    const std::uint32_t d = MissileDescriptor(0, k);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(d)), nearest[k]);
    const std::uint32_t r = kWeapons + 0x4000 + 96 * static_cast<std::uint32_t>(nearest[k]);
    EXPECT_EQ(ReadU32(d + 16), r);
    EXPECT_EQ(ReadU32(d + 12), r + 16);
    EXPECT_EQ(ReadU32(d + 8), 0x42AA00u);
    const std::uint32_t slot = MissileSlot(kBlock0, k);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(slot + 292)), nearest[k]);
    EXPECT_EQ(ReadF32(slot + 256 + 8), ReadF32(r + 8));
    EXPECT_EQ(ReadF32(slot + 272), 0.25f * static_cast<float>(nearest[k]));
  }
  // The scratch vector holds the listener's velocity plus the last
  // missile's.
  EXPECT_EQ(ReadF32(0x42AA00), 1.0f + 120.0f);
  EXPECT_EQ(ReadF32(0x42AA04), 2.0f);
  EXPECT_EQ(ReadF32(0x42AA08), 3.0f);
  EXPECT_EQ(ReadF32(0x42AA0C), 0.5f) << "the whole velocity vector";

  // Fewer than five: the rest get -1 and their slots none; missile 3
  // keeps its slot.
  WriteU32(kWeapons + 35368, (1u << 3) | (1u << 10));
  UpdateSoundListeners();
  EXPECT_EQ(static_cast<std::int32_t>(ReadU32(MissileDescriptor(0, 0))), 3);
  for (std::uint32_t k = 1; k < 5; ++k) EXPECT_EQ(static_cast<std::int32_t>(ReadU32(MissileDescriptor(0, k))), -1);
  const std::int32_t kept[5] = {-1, -1, 3, -1, -1};
  for (std::uint32_t k = 0; k < 5; ++k)
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(MissileSlot(kBlock0, k) + 292)), kept[k]) << "slot " << k;
  EXPECT_EQ(ReadU8(MissileSlot(kBlock0, 2) + 300), 0) << "not new";
  // The list starts at distance 262144: a missile that far is not taken,
  // one just nearer is.
  WriteU8(kWeapons + 0x4000 + 96 * 15 + 88, 1);
  for (const float z : {262144.0f, 262128.0f}) {
    WriteVec(kWeapons + 0x4000 + 96 * 15, {0, 0, z}, 1.0f);
    WriteU32(kWeapons + 35368, (1u << 3) | (1u << 15));
    UpdateSoundListeners();
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(MissileDescriptor(0, 1))), z < 262144.0f ? 15 : -1) << z;
  }
  WriteU32(kWeapons + 35368, (1u << 3) | (1u << 10));

  // In the replay step the listener is view 0's camera, its velocity the
  // camera's move since the last frame, and no owner is skipped but 255;
  // both players are listened for.
  SetStep(17);
  WriteU8(kMission + 37, 2);
  WriteVec(kArea + 176, {0, 0, 6}, 1.0f);
  WriteVec(kHeader + 96, {0, 0, 2}, 1.0f);
  WriteVec(kHeader + 112, {0, 0, 6}, 1.0f);
  WriteU8(kWeapons + 0x4000 + 96 * 3 + 88, 255);
  UpdateSoundListeners();
  EXPECT_EQ(static_cast<std::int32_t>(ReadU32(MissileDescriptor(0, 0))), 10) << "the player's own is heard";
  EXPECT_EQ(static_cast<std::int32_t>(ReadU32(MissileDescriptor(0, 1))), -1) << "owner 255 is not";
  EXPECT_EQ(static_cast<std::int32_t>(ReadU32(MissileDescriptor(1, 0))), 10);
  EXPECT_EQ(ReadF32(kHeader + 96 + 8), 6.0f) << "the camera position is kept for the next frame";
  EXPECT_EQ(ReadF32(0x42AA08), 0.0f) << "player 1's camera did not move";
  EXPECT_EQ(ReadF32(0x42AA00), 100.0f);
  EXPECT_EQ(static_cast<std::int32_t>(ReadU32(MissileSlot(kBlock0 + 4128, 0) + 292)), 10);

  // One player: the camera's move is taken in all four components and the
  // whole camera vector replaces player 0's stored one; player 1's stays.
  WriteU8(kMission + 37, 1);
  WriteVec(kArea + 176, {3, 5, 6}, 1.0f);
  WriteVec(kHeader + 96, {1, 1, 2}, 0.25f);
  WriteVec(kHeader + 112, {7, 7, 7}, 7.0f);
  UpdateSoundListeners();
  const float scratch[4] = {100.0f + 2.0f, 4.0f, 4.0f, 0.75f};
  const float camera[4] = {3.0f, 5.0f, 6.0f, 1.0f};
  for (std::uint32_t c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(ReadF32(0x42AA00 + 4 * c), scratch[c]) << "camera move plus missile 10's vector";
    EXPECT_EQ(ReadF32(kHeader + 96 + 4 * c), camera[c]);
    EXPECT_EQ(ReadF32(kHeader + 112 + 4 * c), 7.0f);
  }
  // The stored camera is the vector's 16 bytes: player 1's stored position
  // after it keeps every byte, also when the camera's move (the frame's
  // bytes after the camera vector) does not start with a zero byte.
  WriteVec(kHeader + 96, {2.9f, 5, 6}, 1.0f);
  ASSERT_NE(std::bit_cast<std::uint32_t>(3.0f - 2.9f) & 0xFFu, 0u);
  UpdateSoundListeners();
  EXPECT_EQ(ReadU32(kHeader + 112), std::bit_cast<std::uint32_t>(7.0f));
  EXPECT_EQ(ReadF32(kHeader + 96), 3.0f);
  // No missile in use: every descriptor gets -1.
  WriteU32(kWeapons + 35368, 0);
  UpdateSoundListeners();
  for (std::uint32_t k = 0; k < 5; ++k) EXPECT_EQ(static_cast<std::int32_t>(ReadU32(MissileDescriptor(0, k))), -1) << k;
  // Missile 0 alone: the first of the table is heard, and nothing past the
  // 32 missiles is.
  WriteVec(kWeapons + 0x4000, {0, 0, 40}, 1.0f);
  WriteU8(kWeapons + 0x4000 + 88, 1);
  WriteU32(kWeapons + 35368, 1u);
  UpdateSoundListeners();
  const std::int32_t alone[5] = {0, -1, -1, -1, -1};
  for (std::uint32_t k = 0; k < 5; ++k)
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(MissileDescriptor(0, k))), alone[k]) << k;
  // A descriptor's 20 bytes must lie in guest RAM: one ending at its last
  // byte is filled, one a byte further is left alone.
  WriteU32(kHeader + 36 + 16, 0x2000000 - 20);
  WriteU32(0x2000000 - 20, 0x12345678);
  UpdateSoundListeners();
  EXPECT_EQ(ReadU32(0x2000000 - 20), 0xFFFFFFFFu);
  WriteU32(kHeader + 36 + 16, 0x2000000 - 19);
  for (std::uint32_t b = 0; b < 4; ++b) WriteU8(0x2000000 - 19 + b, static_cast<std::uint8_t>(0x50 + b));
  UpdateSoundListeners();
  for (std::uint32_t b = 0; b < 4; ++b) EXPECT_EQ(ReadU8(0x2000000 - 19 + b), 0x50 + b) << b;
}

// A unit straight ahead of the listener: bearing 0 gives the pan factors 0
// (left) and 1 (right), so the left side is the base phase-inverted and the
// right side the level plus the base.
TEST_F(EmittersTest, BodySoundStartsOnANewSlotAndFollowsDistanceWithDopplerPitch) {
  PlantKind(2, 3, 2.0f, 20, 0.75f, 0.25f);
  Describe(0, 0, 5, 2, {0, 0, 100});
  Frame();
  const std::uint32_t slot = UnitSlot(kBlock0, 0);
  EXPECT_EQ(ReadU32(kListener + 24), kBlock0);
  EXPECT_EQ(ReadU16(kBlock0), 1u) << "the listener id is kept";
  EXPECT_EQ(ReadU32(slot + 0), 1u) << "started";
  EXPECT_EQ(BankOf(slot), kKindBank);
  EXPECT_EQ(SoundOf(slot), 3u);
  EXPECT_EQ(ReadU8(slot + 26), 2) << "the sound's own voice group";
  // 255 - 100 / 2 = 205; seen from behind (facing 0): x 0.75 = 153.75.
  EXPECT_EQ(Left(slot), Voice(-20));
  EXPECT_EQ(Right(slot), Voice(153 + 20));
  EXPECT_EQ(ReadF32(slot + 288), 100.0f);
  const std::uint32_t id = ReadU32(slot + 4);

  // The next frame 10 nearer: the same voice changes its levels, and the
  // pitch rises by 7680 x 10 x 60 / 27200 = 169.4 fine steps.
  Describe(0, 0, 5, 2, {0, 0, 90});
  Frame();
  EXPECT_EQ(ReadU32(slot + 4), id);
  EXPECT_EQ(ReadU32(slot + 0), 2u) << "changed";
  EXPECT_EQ(Right(slot), Voice(157 + 20));  // (255 - 45) x 0.75 = 157.5
  EXPECT_EQ(ReadU8(slot + 50), 7849 >> 7);
  EXPECT_EQ(ReadU8(slot + 51), 7849 & 0x7F);

  // Another view's listener restarts it.
  WriteU32(kListener + 4, 2);
  Frame();
  EXPECT_NE(ReadU32(slot + 4), id);
  EXPECT_EQ(ReadU32(slot + 0), 1u);
  EXPECT_EQ(ReadU16(kBlock0), 2u);

  // The unit gone: its slot's body sound stops.
  Describe(0, 0, -1, 2, {0, 0, 90});
  Frame();
  EXPECT_EQ(ReadU32(slot + 0), 4u) << "stopped";
}

// The body level's weight: heard from behind (facing 0) the kind's +12, from
// the front (facing K) its +16, and +12 whenever the two are equal.
TEST_F(EmittersTest, BodyLevelIsWeightedByTheFacingAngle) {
  struct Case {
    const char* what;
    float behind, front, facing_scale;
    Vec angles;
    std::int32_t level;  // (255 - 40 / 1) x weight
    std::int32_t tolerance;
  } cases[] = {
      {"from behind", 0.8f, 0.4f, 2.0f, {0, 0, 0}, 172, 0},
      {"equal weights", 0.6f, 0.6f, 2.0f, {0, 0, 0}, 129, 0},
      // Turned by a quarter turn the source is seen from the side: facing
      // pi/2, the weight halfway when K is pi.
      {"from the side", 0.8f, 0.4f, 3.14159265f, {0, 1.57079633f, 0}, 129, 1},
      {"from the front", 0.8f, 0.4f, 3.14159265f, {0, 3.14159265f, 0}, 86, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetSeChannels();
    PlantKind(2, 1, 1.0f, 0, c.behind, c.front);
    WriteF32(0x40FFC0, c.facing_scale);
    Describe(0, 0, 5, 2, {0, 0, 40}, {0, 0, 0}, c.angles);
    Frame();
    const std::uint32_t slot = UnitSlot(kBlock0, 0);
    EXPECT_NEAR(Right(slot), Voice(c.level), 127 * 129 * c.tolerance / 255 + 1);
    EXPECT_EQ(Left(slot), 0) << "base 0: nothing on the left";
  }
}

// The two nearest units get the rumble (bank 10, sound 125) and the two
// engine layers; a third unit gets neither, and one that drops back loses
// them.
TEST_F(EmittersTest, RumbleAndLayersGoToTheTwoNearestUnits) {
  PlantKind(2, 1, 1.0f, 0, 1.0f, 1.0f);
  Describe(0, 0, 5, 2, {0, 0, 300});
  Describe(0, 1, 6, 2, {0, 0, 100});
  Describe(0, 2, 7, 2, {0, 0, 200});
  Frame();
  // Engine records in slot order; units 6 and 7 are the nearest.
  const std::uint32_t far = Engine(kBlock0, 0), nearest = Engine(kBlock0, 1), second = Engine(kBlock0, 2);
  EXPECT_EQ(ReadU32(far + 232), 5u);
  EXPECT_EQ(ReadF32(far + 244), 300.0f);
  EXPECT_EQ(ReadU32(far + 256), Kind(2));
  EXPECT_EQ(ReadU16(far + 260), 0u);
  EXPECT_EQ(ReadU32(far + 4), 0u) << "never started";
  for (const std::uint32_t rec : {nearest, second}) {
    EXPECT_EQ(ReadU16(rec + 260), 1u);
    EXPECT_EQ(BankOf(rec), 10);
    EXPECT_EQ(SoundOf(rec), 125u);
    EXPECT_EQ(ReadU16(rec + 262), 1u);
    EXPECT_EQ(SoundOf(rec + 80), 4u);
    EXPECT_EQ(SoundOf(rec + 160), 5u);
  }
  // Rumble: 255 - 100 / 8 = 242.5, base 40, magnitudes: 40 and 242 + 40
  // (clamped to 255); its pitch 100 / 1000 x 128 = 12.8 fine steps down.
  EXPECT_EQ(Left(nearest), Voice(40));
  EXPECT_EQ(Right(nearest), Voice(255));
  EXPECT_EQ(ReadU8(nearest + 50), 60);
  EXPECT_EQ(Fine(nearest), -12);
  EXPECT_EQ(Fine(second), -25);
  // Layers: 255 - 200 / 4 = 205 (weights 1), signed: A's base 10, B's 30.
  EXPECT_EQ(Left(second + 80), Voice(-10));
  EXPECT_EQ(Right(second + 80), Voice(215));
  EXPECT_EQ(Left(second + 160), Voice(-30));
  EXPECT_EQ(Right(second + 160), Voice(235));

  // Next frame unit 5 comes nearest and unit 7 drops to third.
  Describe(0, 0, 5, 2, {0, 0, 50});
  Describe(0, 2, 7, 2, {0, 0, 250});
  const std::uint32_t layer_id = ReadU32(nearest + 80 + 4);
  Frame();
  EXPECT_EQ(ReadU32(second + 0), 4u) << "the rumble of the third unit stops";
  EXPECT_EQ(ReadU16(second + 260), 0u);
  EXPECT_EQ(ReadU32(second + 80), 4u);
  EXPECT_EQ(ReadU32(second + 160), 4u);
  EXPECT_EQ(ReadU16(second + 262), 0u);
  EXPECT_EQ(ReadU16(far + 260), 1u);
  EXPECT_EQ(SoundOf(far), 125u);
  EXPECT_EQ(ReadU32(nearest + 0), 2u) << "the rumble of a unit that stays changes its levels";
  EXPECT_EQ(ReadU32(nearest + 80 + 4), layer_id) << "its layers keep their voices";
  // Layer A of a continuing unit: the Doppler pitch of its approach (0),
  // then 100 / 10 fine steps down twice; layer B keeps its pitch.
  EXPECT_EQ(ReadU8(nearest + 80 + 50), 60);
  EXPECT_EQ(Fine(nearest + 80), -20);
  EXPECT_EQ(ReadU8(nearest + 160 + 50), 60);
  EXPECT_EQ(Fine(nearest + 160), 0);
}

// Units at the same distance keep the order of their slots: a record moves
// behind a later one only when it is strictly farther.
TEST_F(EmittersTest, RumbleOfUnitsAtTheSameDistanceGoesToTheFirstSlots) {
  PlantKind(2, 1, 1.0f, 0, 1.0f, 1.0f);
  Describe(0, 0, 5, 2, {0, 0, 100});
  Describe(0, 1, 6, 2, {100, 0, 0});
  Describe(0, 2, 7, 2, {0, 100, 0});
  Frame();
  EXPECT_EQ(ReadU16(Engine(kBlock0, 0) + 260), 1u);
  EXPECT_EQ(ReadU16(Engine(kBlock0, 1) + 260), 1u);
  EXPECT_EQ(ReadU16(Engine(kBlock0, 2) + 260), 0u);
  EXPECT_EQ(ReadU32(Engine(kBlock0, 2) + 4), 0u) << "never started";
  EXPECT_EQ(ReadU16(Engine(kBlock0, 3) + 260), 0u) << "no fourth unit";
  // One unit only: it alone is heard.
  ResetSeChannels();
  Describe(0, 1, -1, 2, {0, 0, 0});
  Describe(0, 2, -1, 2, {0, 0, 0});
  WriteU32(kListener + 4, 3);
  Frame();
  EXPECT_EQ(ReadU32(Engine(kBlock0, 0) + 232), 5u);
  EXPECT_EQ(ReadU16(Engine(kBlock0, 0) + 260), 1u);
  EXPECT_EQ(ReadU16(Engine(kBlock0, 1) + 260), 0u);
}

// Four units: the order by distance compares every pair of records, so the
// two nearest are heard wherever their slots lie.
TEST_F(EmittersTest, RumbleGoesToTheTwoNearestOfFourUnits) {
  PlantKind(2, 1, 1.0f, 0, 1.0f, 1.0f);
  struct Case {
    float z[4];
    bool heard[4];
  } cases[] = {
      {{20, 30, 10, 40}, {true, false, true, false}},
      {{40, 10, 30, 20}, {false, true, false, true}},
      {{30, 40, 20, 10}, {false, false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z[0]);
    ResetSeChannels();
    for (std::uint32_t k = 0; k < 4; ++k)
      Describe(0, k, static_cast<std::int32_t>(5 + k), 2, {0, 0, c.z[k]});
    Frame();
    for (std::uint32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(ReadF32(Engine(kBlock0, k) + 244), c.z[k]) << k;
      EXPECT_EQ(ReadU16(Engine(kBlock0, k) + 260), c.heard[k] ? 1u : 0u) << "rumble of slot " << k;
      EXPECT_EQ(ReadU16(Engine(kBlock0, k) + 262), c.heard[k] ? 1u : 0u) << "layers of slot " << k;
    }
  }
  // Player 0's four records end where player 1's block starts: its words
  // there are not taken for a fifth record.
  WriteU16(kBlock0 + 4128 + 262, 0x5A5A);
  Frame();
  EXPECT_EQ(ReadU16(kBlock0 + 4128 + 262), 0x5A5Au);
  // The rumble is panned by the record's bearing: a unit to the side is
  // heard otherwise than one straight ahead at the same distance.
  ResetSeChannels();
  for (std::uint32_t k = 1; k < 4; ++k) Describe(0, k, -1, 2, {0, 0, 0});
  Describe(0, 0, 5, 2, {0, 0, 100});
  Frame();
  const std::int16_t ahead[2] = {Left(Engine(kBlock0, 0)), Right(Engine(kBlock0, 0))};
  ResetSeChannels();
  Describe(0, 0, 5, 2, {100, 0, 0});
  Frame();
  EXPECT_NE(ReadF32(Engine(kBlock0, 0) + 236), 0.0f) << "a bearing off the axis";
  EXPECT_TRUE(Left(Engine(kBlock0, 0)) != ahead[0] || Right(Engine(kBlock0, 0)) != ahead[1]);
}

// The distance is measured from the listener's hearing position (+8), the
// facing and the bearing from its own position and angles (+16, +20).
TEST_F(EmittersTest, UnitsAreHeardFromTheListenersOwnPositions) {
  PlantKind(2, 1, 1.0f, 0, 1.0f, 1.0f);
  constexpr std::uint32_t kHearing = 0x4C7580;
  WriteVec(kHearing, {0, 0, 40}, 1.0f);
  WriteU32(kListener + 8, kHearing);
  WriteVec(kHear, {100, 0, 100}, 1.0f);  // the listener beside the unit
  Describe(0, 0, 5, 2, {0, 0, 100});
  Frame();
  const std::uint32_t rec = Engine(kBlock0, 0);
  EXPECT_EQ(ReadF32(rec + 244), 60.0f) << "from the hearing position";
  EXPECT_EQ(ReadF32(rec + 240), sce::GuestArcCosine(0.0f)) << "the listener to the unit's side";
  EXPECT_NE(ReadF32(rec + 236), 0.0f) << "the unit off the listener's axis";
  // The bearing turns with the listener's own angles (+20): a unit straight
  // ahead along z is off the axis of a listener turned a quarter turn.
  WriteVec(kHear, {0, 0, 0}, 1.0f);
  Frame();
  ASSERT_EQ(ReadF32(rec + 236), 0.0f) << "straight ahead";
  WriteF32(kHear + 16 + 4, 1.57079633f);
  Frame();
  EXPECT_GT(std::fabs(ReadF32(rec + 236)), 1.0f) << "to the turned listener's side";
}

// Layer weights by the facing angle a with K' = 2: A = +36 + (+32 - +36)
// a / K', B = +56 + (+52 - +56) (K' - a) / K'.
TEST_F(EmittersTest, LayerLevelsAreWeightedByTheFacingAngle) {
  PlantKind(2, 1, 1.0f, 0, 1.0f, 1.0f);
  const std::uint32_t k = Kind(2);
  WriteF32(k + 32, 0.5f);   // A from the front
  WriteF32(k + 36, 1.0f);   // A from behind
  WriteF32(k + 52, 0.25f);  // B from behind
  WriteF32(k + 56, 0.75f);  // B from the front
  WriteU32(k + 28, 0);
  WriteU32(k + 48, 0);
  Describe(0, 0, 5, 2, {0, 0, 40});  // facing 0: A x 1.0, B x 0.25
  Frame();
  const std::uint32_t rec = Engine(kBlock0, 0);
  EXPECT_EQ(Right(rec + 80), Voice(245));  // 255 - 40 / 4 = 245
  EXPECT_EQ(Right(rec + 160), Voice(61));  // 245 x 0.25 = 61.25

  // Turned a quarter turn the unit is seen from the side, facing a near
  // pi/2: A = 1.0 - 0.5 a / 2 (about 0.61), B = 0.75 - 0.5 (2 - a) / 2
  // (about 0.64); neither is the factor heard from behind or the front.
  ResetSeChannels();
  Describe(0, 0, 5, 2, {0, 0, 40}, {0, 0, 0}, {0, 1.57079633f, 0});
  Frame();
  const float a = ReadF32(rec + 240);
  ASSERT_NEAR(a, 1.5708f, 1e-3f);
  const std::int32_t one_level = 127 * 129 / 255 + 1;
  EXPECT_NEAR(Right(rec + 80), Voice(static_cast<std::int32_t>(245.0f * (1.0f - 0.5f * a / 2.0f))), one_level);
  EXPECT_NEAR(Right(rec + 160), Voice(static_cast<std::int32_t>(245.0f * (0.75f - 0.5f * (2.0f - a) / 2.0f))),
              one_level);
}

// A continuing layer A takes the Doppler pitch of its unit's approach from
// its base, then loses distance / 10 fine steps from its current pitch
// twice; a refused level change skips the Doppler and the first drop. The
// rumble's pitch is lowered from its base by distance / 1000 x 128; the body
// takes the Doppler pitch unless its level change is refused.
TEST_F(EmittersTest, EnginePitchesOfAContinuingUnitFollowItsDistance) {
  PlantKind(2, 1, 1.0f, 0, 1.0f, 1.0f);
  WriteU32(Kind(2) + 48, 0);  // layer B's base
  Describe(0, 0, 5, 2, {0, 0, 100});
  Frame();
  Describe(0, 0, 5, 2, {0, 0, 90});
  Frame();
  const std::uint32_t rec = Engine(kBlock0, 0);
  ASSERT_EQ(ReadU32(rec + 80), 2u) << "changed";
  EXPECT_EQ(ReadF32(rec + 248), 100.0f) << "the slot's previous distance";
  // 7680 + 7680 x 10 x 60 / 27200 = 7849.4: note 61, fine 41; then 9 down
  // twice.
  EXPECT_EQ(ReadU8(rec + 80 + 50), 61);
  EXPECT_EQ(Fine(rec + 80), 41 - 9 - 9);
  EXPECT_EQ(ReadU8(rec + 160 + 50), 60) << "layer B keeps its base pitch";
  EXPECT_EQ(Fine(rec + 160), 0);
  EXPECT_EQ(ReadU32(rec + 160), 2u) << "layer B changed in place";
  EXPECT_EQ(Right(rec + 160), Voice(232)) << "255 - 90 / 4 = 232.5";
  // The rumble's pitch is set from its base each frame: 90 / 1000 x 128 =
  // 11.5 fine steps down, not added to last frame's 12.8.
  EXPECT_EQ(ReadU32(rec), 2u);
  EXPECT_EQ(ReadU8(rec + 50), 60);
  EXPECT_EQ(Fine(rec), -11);
  // The body sound's Doppler pitch of the same approach.
  const std::uint32_t slot = UnitSlot(kBlock0, 0);
  EXPECT_EQ(ReadU8(slot + 50), 61);
  EXPECT_EQ(Fine(slot), 41);
  // Layer A's and the body's voices taken: from 90 to 70 the Doppler would
  // give note 62. The body keeps its pitch; of layer A's only the second
  // drop of 7 applies, from the pitch it had.
  WriteU32(0x424250 + 72 * ReadU8(rec + 80 + 14) + 4, 0x7777);
  WriteU32(0x424250 + 72 * ReadU8(slot + 14) + 4, 0x7777);
  Describe(0, 0, 5, 2, {0, 0, 70});
  Frame();
  EXPECT_EQ(ReadU8(rec + 80 + 50), 61);
  EXPECT_EQ(Fine(rec + 80), 41 - 9 - 9 - 7);
  EXPECT_EQ(ReadU8(slot + 50), 61);
  EXPECT_EQ(Fine(slot), 41);
}

// A fly-by band: bank 10, sound ids 30/40/50 for the variants, range 1,
// base 0, pitch scales 128/256/384 (1, 2, 3 fine steps per unit of
// approach), thresholds 5/10/20.
TEST_F(EmittersTest, FlyBysPickTheirVariantByApproachAndPlayUntilRefused) {
  PlantKind(2, 1, 1.0f, 0, 1.0f, 1.0f);
  const std::uint32_t k = Kind(2);
  WriteF32(k + 72, 60.0f);  // the first fly-by's radius
  for (std::uint32_t band = 0; band < 3; ++band) {
    const std::uint32_t b = k + 76 + 40 * band;
    WriteU16(b + 0, 10);
    WriteU16(b + 2, 30);
    WriteU16(b + 4, 40);
    WriteU16(b + 6, 50);
    WriteU32(b + 8, 1);
    WriteF32(b + 12, 128.0f);
    WriteF32(b + 16, 256.0f);
    WriteF32(b + 20, 384.0f);
    WriteU32(b + 24, 0);
    WriteF32(b + 28, 5.0f);
    WriteF32(b + 32, 10.0f);
    WriteF32(b + 36, 20.0f);
  }
  struct Case {
    const char* what;
    std::uint32_t kind;
    float from, to, speed;
    std::uint8_t state;
    std::uint32_t sound;
    std::int32_t shift;  // fine steps above the base
  } cases[] = {
      {"approach 7: variant 0", 2, 65, 58, 30, 1, 30, 2},
      {"approach 15: variant 1", 2, 70, 55, 30, 1, 40, 10},
      {"approach 30: variant 2", 2, 80, 50, 30, 1, 50, 30},
      {"approach below the first threshold: finished", 2, 62, 58, 30, 2, 0, 0},
      {"too slow for a fly-by", 2, 70, 55, 0.5f, 2, 0, 0},
      {"kind 11 below speed 6", 11, 70, 55, 5, 2, 0, 0},
      {"kind 12 at speed 6", 12, 70, 55, 6, 1, 40, 10},
      {"kind 12 below speed 6", 12, 70, 55, 5, 2, 0, 0},
      {"another kind below speed 6", 3, 70, 55, 5, 1, 40, 10},
      {"still outside the radius: ready", 2, 90, 70, 30, 0, 0, 0},
      {"already inside the radius: ready", 2, 59, 50, 30, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.kind != 2) {
      for (std::uint32_t i = 0; i < 320; i += 4) WriteU32(Kind(c.kind) + i, ReadU32(k + i));
    }
    ResetSeChannels();
    Describe(0, 0, 5, c.kind, {0, 0, c.from}, {0, 0, -c.speed});
    Frame();
    Describe(0, 0, 5, c.kind, {0, 0, c.to}, {0, 0, -c.speed});
    Frame();
    const std::uint32_t slot = UnitSlot(kBlock0, 0);
    EXPECT_EQ(ReadU8(slot + 301), c.state);
    EXPECT_EQ(ReadU8(slot + 302), 0) << "the second fly-by has no radius";
    if (c.state != 1) continue;
    EXPECT_EQ(BankOf(slot + 80), 10);
    EXPECT_EQ(SoundOf(slot + 80), c.sound);
    // Levels of range 1 and base 0: 255 - distance; bearing 0.
    EXPECT_EQ(Right(slot + 80), Voice(255 - static_cast<std::int32_t>(c.to)));
    EXPECT_EQ(Left(slot + 80), 0);
    EXPECT_EQ(ReadU8(slot + 80 + 50), 60);
    EXPECT_EQ(Fine(slot + 80), c.shift);
  }

  // Playing: the levels follow, and the pitch with the variant of the
  // frame. With no variant the last pitch stays.
  const std::uint32_t slot = UnitSlot(kBlock0, 0);
  ResetSeChannels();
  Describe(0, 0, 5, 2, {0, 0, 70});
  Frame();
  Describe(0, 0, 5, 2, {0, 0, 55}, {0, 0, -30});
  Frame();
  ASSERT_EQ(ReadU8(slot + 301), 1);
  const std::uint32_t id = ReadU32(slot + 80 + 4);
  Describe(0, 0, 5, 2, {0, 0, 49}, {0, 0, -30});  // approach 6: variant 0
  Frame();
  EXPECT_EQ(ReadU32(slot + 80 + 4), id);
  EXPECT_EQ(ReadU32(slot + 80), 2u);
  EXPECT_EQ(Right(slot + 80), Voice(206));
  EXPECT_EQ(Fine(slot + 80), 1);
  Describe(0, 0, 5, 2, {0, 0, 48}, {0, 0, -30});  // approach 1: no variant
  Frame();
  EXPECT_EQ(Right(slot + 80), Voice(207));
  EXPECT_EQ(Fine(slot + 80), 1) << "the last pitch is kept";
  // Its voice taken by another request: the change is refused and the
  // fly-by is finished.
  WriteU32(0x424250 + 72 * ReadU8(slot + 80 + 14) + 4, 0x7777);
  Describe(0, 0, 5, 2, {0, 0, 40}, {0, 0, -30});
  Frame();
  EXPECT_EQ(ReadU8(slot + 301), 2);
  // A restart of the body sound makes both ready again.
  WriteU32(kListener + 4, 5);
  Frame();
  EXPECT_EQ(ReadU8(slot + 301), 0);
}

// The edges of the fly-by rules, each at equality: the approach at a
// threshold takes that variant, the distance at the radius starts, the
// previous distance at the radius does not (but views 17 and 21 start
// anyway), a speed at the minimum plays.
TEST_F(EmittersTest, FlyByEdgesAtTheirThresholds) {
  PlantKind(2, 1, 1.0f, 0, 1.0f, 1.0f);
  const std::uint32_t k = Kind(2);
  WriteF32(k + 72, 60.0f);
  for (std::uint32_t band = 0; band < 3; ++band) {
    const std::uint32_t b = k + 76 + 40 * band;
    WriteU16(b + 0, 10);
    WriteU16(b + 2, 30);
    WriteU16(b + 4, 40);
    WriteU16(b + 6, 50);
    WriteU32(b + 8, 1);
    WriteF32(b + 28, 4.0f);
    WriteF32(b + 32, 8.0f);
    WriteF32(b + 36, 16.0f);
  }
  struct Case {
    const char* what;
    float from, to, speed;
    std::uint32_t view;
    std::uint8_t state;
    std::uint32_t sound;
  } cases[] = {
      {"approach at the first threshold", 64, 60, 30, 1, 1, 30},
      {"approach at the second threshold", 68, 60, 30, 1, 1, 40},
      {"approach at the third threshold", 76, 60, 30, 1, 1, 50},
      {"distance at the radius", 65, 60, 30, 1, 1, 30},
      {"previous at the radius", 60, 50, 30, 1, 0, 0},
      {"previous at the radius, view 21", 60, 50, 30, 21, 1, 40},
      {"previous at the radius, view 17", 60, 50, 30, 17, 1, 40},
      {"previous at the radius, view 20", 60, 50, 30, 20, 0, 0},
      {"speed at the minimum", 70, 55, 1, 1, 1, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetSeChannels();
    WriteU32(kListener + 4, c.view);
    Describe(0, 0, 5, 2, {0, 0, c.from}, {0, 0, -c.speed});
    Frame();
    Describe(0, 0, 5, 2, {0, 0, c.to}, {0, 0, -c.speed});
    Frame();
    const std::uint32_t slot = UnitSlot(kBlock0, 0);
    EXPECT_EQ(ReadU8(slot + 301), c.state);
    if (c.state == 1) {
      EXPECT_EQ(SoundOf(slot + 80), c.sound);
    }
  }
  // The facing bands at their limits: a facing (0 here) equal to the low
  // limit is not below it, one equal to the high limit not above it: band 2
  // either way; below the low limit band 0, above the high one band 1.
  for (std::uint32_t band = 0; band < 3; ++band)
    for (std::uint32_t v = 0; v < 3; ++v) WriteU16(k + 76 + 40 * band + 2 + 2 * v, 30 + 10 * band);
  struct BandCase {
    float low, high;
    std::uint32_t sound;
  } bands[] = {{0.0f, 2.5f, 50}, {-1.0f, 0.0f, 50}, {-1.0f, -1e-6f, 40}, {1e-6f, 2.5f, 30}};
  for (const BandCase& b : bands) {
    SCOPED_TRACE(b.sound);
    WriteF32(0x40FFE0, b.low);
    WriteF32(0x40FFE4, b.high);
    ResetSeChannels();
    WriteU32(kListener + 4, 1);
    Describe(0, 0, 5, 2, {0, 0, 70}, {0, 0, -30});
    Frame();
    Describe(0, 0, 5, 2, {0, 0, 50}, {0, 0, -30});
    Frame();
    EXPECT_EQ(SoundOf(UnitSlot(kBlock0, 0) + 80), b.sound) << "facing 0";
  }
}

// The second fly-by sound has fields of its own: radius +196, bands from
// +200, alternation word +62, its request at slot +160 and state +302.
TEST_F(EmittersTest, TheSecondFlyByPlaysOnItsOwnFields) {
  PlantKind(2, 1, 1.0f, 0, 1.0f, 1.0f);
  const std::uint32_t k = Kind(2);
  WriteF32(k + 196, 60.0f);
  WriteU16(k + 62, 1);
  for (std::uint32_t band = 0; band < 3; ++band) {
    const std::uint32_t b = k + 200 + 40 * band;
    WriteU16(b + 0, 10);
    for (std::uint32_t v = 0; v < 3; ++v) WriteU16(b + 2 + 2 * v, 60 + v);
    WriteU32(b + 8, 1);
    WriteF32(b + 12, 128.0f);
    WriteF32(b + 28, 5.0f);
    WriteF32(b + 32, 100.0f);
    WriteF32(b + 36, 200.0f);
  }
  Describe(0, 0, 5, 2, {0, 0, 70}, {0, 0, -30});
  Frame();
  Describe(0, 0, 5, 2, {0, 0, 50}, {0, 0, -30});
  Frame();
  const std::uint32_t slot = UnitSlot(kBlock0, 0);
  EXPECT_EQ(ReadU8(slot + 301), 0) << "the first has no radius";
  EXPECT_EQ(ReadU8(slot + 302), 1);
  EXPECT_EQ(SoundOf(slot + 160), 61u) << "variant 0 plus the alternation word 1";
  EXPECT_EQ(ReadU16(k + 62), 0u);
  EXPECT_EQ(Fine(slot + 160), 15) << "(20 - 5) x 128 / 128";
  EXPECT_EQ(Right(slot + 160), Voice(205));
  EXPECT_EQ(ReadU32(slot + 80 + 4), 0u);
  EXPECT_EQ(ReadF32(slot + 240 + 8), -30.0f) << "the velocity after the two requests is left alone";
}

TEST_F(EmittersTest, FlyBySoundsAlternateAndBandsFollowTheFacing) {
  PlantKind(2, 1, 1.0f, 0, 1.0f, 1.0f);
  const std::uint32_t k = Kind(2);
  WriteF32(k + 72, 60.0f);
  WriteU16(k + 60, 0);  // alternate
  for (std::uint32_t band = 0; band < 3; ++band) {
    const std::uint32_t b = k + 76 + 40 * band;
    WriteU16(b + 0, 10);
    WriteU16(b + 2, 30 + 10 * band);
    WriteU32(b + 8, 100);
    WriteF32(b + 28, 5.0f);
    WriteF32(b + 32, 1000.0f);
  }
  struct Case {
    Vec angles;  // the source's: facing 0, pi/2 or pi
    std::uint32_t sound;
  } cases[] = {{{0, 0, 0}, 30}, {{0, 3.14159265f, 0}, 40 + 1}, {{0, 1.57079633f, 0}, 50}, {{0, 0, 0}, 30 + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sound);
    ResetSeChannels();
    Describe(0, 0, 5, 2, {0, 0, 70}, {0, 0, -30}, c.angles);
    Frame();
    Describe(0, 0, 5, 2, {0, 0, 50}, {0, 0, -30}, c.angles);
    Frame();
    EXPECT_EQ(SoundOf(UnitSlot(kBlock0, 0) + 80), c.sound);
  }
  EXPECT_EQ(ReadU16(k + 60), 0u) << "flipped four times";
  // In views 17 and 21 a fly-by starts inside the radius without crossing it.
  ResetSeChannels();
  WriteU32(kListener + 4, 17);
  Describe(0, 0, 5, 2, {0, 0, 50}, {0, 0, -30});
  Frame();
  Describe(0, 0, 5, 2, {0, 0, 40}, {0, 0, -30});
  Frame();
  EXPECT_EQ(ReadU8(UnitSlot(kBlock0, 0) + 301), 1);
}

TEST_F(EmittersTest, MissilesPlayAFlyByWhenTheyCrossTheNearDistance) {
  WriteVec(kUnits, {0, 0, 0}, 1.0f);
  WriteU32(kWeapons + 35368, 1u << 2);
  WriteU8(kWeapons + 0x4000 + 96 * 2 + 88, 1);
  const auto at = [](float z) {
    WriteVec(kWeapons + 0x4000 + 96 * 2, {0, 0, z}, 1.0f);
    UpdateSoundListeners();
    UpdateSoundEmitters(kListener);
  };
  const std::uint32_t slot = MissileSlot(kBlock0, 0);
  // Newly bound without the listener's restart request: not made ready, so
  // a missile leaving from close by finishes at once.
  at(150);
  EXPECT_EQ(ReadU32(slot + 80), 4u) << "stopped: the previous distance was below the end distance";
  EXPECT_EQ(ReadU8(slot + 301), 2);
  at(50);
  EXPECT_EQ(ReadU8(slot + 301), 2) << "finished stays finished";

  ResetPlayerEmitterBlocks();
  WriteU32(kListener + 4, 0x81);  // restart request
  at(300);
  EXPECT_EQ(ReadU8(slot + 301), 0);
  WriteU32(kListener + 4, 1);
  at(150);
  EXPECT_EQ(ReadU8(slot + 301), 0) << "outside the near distance";
  at(60);
  EXPECT_EQ(ReadU8(slot + 301), 1);
  EXPECT_EQ(BankOf(slot + 80), 10);
  EXPECT_EQ(SoundOf(slot + 80), 25u);
  // 255 - 60 / 30 = 253, base 80: 80 left, 255 right.
  EXPECT_EQ(Left(slot + 80), Voice(80));
  EXPECT_EQ(Right(slot + 80), Voice(255));
  at(40);
  EXPECT_EQ(ReadU32(slot + 80), 4u) << "passed: stopped while the previous distance is below the end distance";
  EXPECT_EQ(ReadU8(slot + 301), 2);
}

// The bounds of the missile fly-by: it starts only when the distance falls
// strictly below the near distance from strictly above it, and stops once the
// previous distance is strictly below the end distance. Slots without a
// source are left alone, and nothing past the five slots is touched.
TEST_F(EmittersTest, MissileFlyByBoundsAreStrict) {
  WriteVec(kUnits, {0, 0, 0}, 1.0f);
  WriteU32(kWeapons + 35368, 1u << 2);
  WriteU8(kWeapons + 0x4000 + 96 * 2 + 88, 1);
  const std::uint32_t slot = MissileSlot(kBlock0, 0);
  const auto at = [](float z) {
    WriteVec(kWeapons + 0x4000 + 96 * 2, {0, 0, z}, 1.0f);
    UpdateSoundListeners();
    UpdateSoundEmitters(kListener);
  };
  struct Case {
    const char* what;
    float from, to, end;
    std::uint8_t state;
    std::uint32_t type;  // of the request afterwards
  } cases[] = {
      {"from 150 to 99: started", 150, 99, 200, 1, 1},
      {"from 150 to 100: not below the near distance; 150 is below the end", 150, 100, 200, 2, 4},
      {"from 100 to 60: 100 is not above the near distance, but below the end", 100, 60, 200, 2, 4},
      {"from 200 to 150: 200 is not below the end", 200, 150, 200, 0, 0},
      {"from 199 to 150: stopped", 199, 150, 200, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetPlayerEmitterBlocks();
    for (std::uint32_t i = 0; i < 80; i += 4) WriteU32(slot + 80 + i, 0);
    WriteF32(0x40FFD8, c.end);
    WriteU32(kListener + 4, 0x81);
    at(c.from);
    ASSERT_EQ(ReadU8(slot + 301), 0);
    WriteU32(kListener + 4, 1);
    at(c.to);
    EXPECT_EQ(ReadU8(slot + 301), c.state);
    EXPECT_EQ(ReadU32(slot + 80), c.type);
    for (std::uint32_t i = 1; i < 5; ++i) {
      EXPECT_EQ(ReadF32(MissileSlot(kBlock0, i) + 288), 0.0f) << "slot " << i << " has no source";
      EXPECT_EQ(ReadU8(MissileSlot(kBlock0, i) + 301), 0) << "slot " << i;
    }
    EXPECT_EQ(ReadU32(kBlock0 + 1520 + 5 * 304 + 288), 0u) << "no sixth slot";
    EXPECT_EQ(ReadU8(kBlock0 + 1520 + 5 * 304 + 301), 0) << "no sixth slot";
  }
  // A playing fly-by that crosses the near distance again changes its
  // levels (possible when the end distance lies inside the near distance).
  ResetPlayerEmitterBlocks();
  WriteF32(0x40FFD8, 50.0f);
  WriteU32(kListener + 4, 0x81);
  at(150);
  WriteU32(kListener + 4, 1);
  at(60);
  ASSERT_EQ(ReadU8(slot + 301), 1);
  const std::uint32_t id = ReadU32(slot + 80 + 4);
  at(150);
  EXPECT_EQ(ReadU8(slot + 301), 1) << "60 is not below the end distance 50";
  at(90);
  EXPECT_EQ(ReadU32(slot + 80), 2u) << "changed";
  EXPECT_EQ(ReadU32(slot + 80 + 4), id);
  EXPECT_EQ(Right(slot + 80), Voice(255)) << "255 - 90 / 30 + 80, clamped";
  EXPECT_EQ(Left(slot + 80), Voice(80));
}

// The replay step: the players' own aircraft as emitters with the cockpit,
// low-altitude and speed-change requests and the reverb depth.
TEST_F(EmittersTest, PlayerAircraftOfTheReplayStepGetTheirOwnSounds) {
  SetStep(17);
  PlantKind(10, 1, 2.0f, 0, 1.0f, 1.0f);
  PlantKind(1, 2, 2.0f, 0, 1.0f, 1.0f);
  WriteU32(0x33D7C0 + 172, static_cast<std::uint32_t>(kAircraftBank));
  WriteU32(kUnits + 76, 0x1000000);
  WriteU32(kState + 32, 0x10000000);
  WriteF32(0x40FFC4, 3.0f);   // slow forward speed
  WriteF32(0x40FFC8, 100.0f);  // reverb height offset
  WriteF32(0x40FFCC, 1000.0f);
  WriteU32(0x410694, 0);  // no terrain map: height 0 under every point
  Describe(0, 0, 0, 7, {0, -20, 100}, {0, 0, 20});
  Frame();
  const std::uint32_t slot = UnitSlot(kBlock0, 0);
  EXPECT_EQ(ReadU16(kBlock0 + 2), 0u) << "bit 0 cleared for the flagged player";
  EXPECT_EQ(ReadU16(Kind(10) + 0), static_cast<std::uint16_t>(kAircraftBank));
  EXPECT_EQ(ReadU16(Kind(10) + 20), static_cast<std::uint16_t>(kAircraftBank));
  EXPECT_EQ(BankOf(slot), kAircraftBank) << "kind 10's body sound is the aircraft's";
  EXPECT_EQ(SoundOf(slot), 1u);
  EXPECT_EQ(BankOf(kBlock0 + 80), kAircraftBank) << "the low-altitude request";
  EXPECT_EQ(SoundOf(kBlock0 + 80), 0u);
  EXPECT_EQ(BankOf(kBlock0 + 224), kAircraftBank) << "the cockpit request";
  EXPECT_EQ(SoundOf(kBlock0 + 224), 8u);
  EXPECT_EQ(Left(kBlock0 + 224), 0) << "started silent";
  EXPECT_EQ(Right(kBlock0 + 224), 0);
  EXPECT_EQ(ReadF32(kBlock0 + 4), 20.0f) << "the forward speed is remembered";
  // The scale is doubled: 255 - 102.0 / 4 = 229.5 (the distance of
  // (0, -20, 100) is the root of 10400).
  EXPECT_EQ(Right(slot), Voice(229));

  // Continuing: the cockpit at 200 for view 1.
  Frame();
  EXPECT_EQ(ReadU32(kBlock0 + 224), 2u);
  EXPECT_EQ(Left(kBlock0 + 224), Voice(200));
  EXPECT_EQ(Right(kBlock0 + 224), Voice(200));
  // Low altitude: h = -20 gives g = 1, q = max(0, 1 - 16 x 0.125) = 0.
  EXPECT_EQ(Right(kBlock0 + 80), 0);

  // Slowing to 4 near the ground (h = -20): the slow-speed sound (sound 7
  // of the aircraft's bank, on 0x42A450) once the speed falls below 5 from
  // 20, the speed-change sound (bank 10, sound 147) armed by the fall below
  // 10 and played at once, pitch +300; the low-altitude request at full
  // weight (q = 1, g = 1) pitched 1024 - (1536 - 256) = -256 fine steps; the
  // body scaled by 0.5 + 0.5 x 4 / 10 = 0.7; reverb depth (-20 + 100) x
  // 1000 / 100 = 800.
  WriteF32(0x40FFC4, 5.0f);
  Describe(0, 0, 0, 7, {0, -20, 100}, {0, 0, 4});
  Frame();
  EXPECT_EQ(BankOf(0x42A450), kAircraftBank);
  EXPECT_EQ(SoundOf(0x42A450), 7u);
  EXPECT_EQ(BankOf(kBlock0 + 152), 10);
  EXPECT_EQ(SoundOf(kBlock0 + 152), 147u);
  EXPECT_EQ(ReadU8(kBlock0 + 152 + 50), 62);
  EXPECT_EQ(Fine(kBlock0 + 152), 300 - 256);
  EXPECT_EQ(ReadU32(0x410D2C), 0u) << "disarmed once played";
  EXPECT_EQ(Right(kBlock0 + 80), Voice(229));
  EXPECT_EQ(ReadU8(kBlock0 + 80 + 50), 58);
  EXPECT_EQ(Fine(kBlock0 + 80), 0);
  EXPECT_EQ(Right(slot), Voice(160)) << "229 x 0.7 = 160.3";
  EXPECT_EQ(ReadF32(kBlock0 + 4), 4.0f);
  UpdateSoundDriver();
  UpdateSoundDriver();
  EXPECT_EQ(mixer_->ReverbCore(0).depth_left, 800);
  EXPECT_EQ(mixer_->ReverbCore(0).depth_right, 800);

  // Other views mute the cockpit; an aircraft without the flag is kind 1;
  // without a player aircraft bound the cockpit stops.
  WriteU32(kUnits + 76, 0);
  WriteU32(kListener + 4, 2);
  Frame();
  EXPECT_EQ(ReadU16(kBlock0 + 2), 1u);
  EXPECT_EQ(SoundOf(slot), 2u) << "kind 1's body sound";
  Frame();
  EXPECT_EQ(Left(kBlock0 + 224), 0);
  SetStep(11);
  Frame();
  EXPECT_EQ(ReadU32(kBlock0 + 224), 4u) << "stopped outside the replay step";
}

// The mission's ground flags raise the ground under the aircraft to at
// least 960 (0x1000000) or 96 (0x2000000) units; with 0x1000000 the speed
// change is armed below 11 rather than 10 and plays sound 148 unshifted.
TEST_F(EmittersTest, PlayerAircraftHeightAndSpeedChangeFollowTheMissionFlags) {
  SetStep(17);
  PlantKind(10, 1, 2.0f, 0, 1.0f, 1.0f);
  WriteU32(0x33D7C0 + 172, static_cast<std::uint32_t>(kAircraftBank));
  WriteU32(kUnits + 76, 0x1000000);
  WriteF32(0x40FFC4, 3.0f);
  WriteF32(0x40FFC8, 100.0f);
  WriteF32(0x40FFCC, 1000.0f);
  struct Case {
    std::uint32_t flags;
    std::int16_t depth;  // (h + 100) x 1000 / 100, clamped to 0..0x7FFF
    std::uint32_t speed_change_sound;  // 0: not played
    std::int8_t speed_change_fine;
  } cases[] = {
      {0x10000000, 800, 0, 0},          // h = -20: 10.5 is not below 10
      {0x11000000, 10400, 148, 0},      // h = -20 + 960: 10.5 is below 11
      {0x12000000, 1760, 0, 0},         // h = -20 + 96
      {0x10000000, 800, 147, 44},       // slowing to 9.5 below 10: 300 fine steps up
  };
  float speed = 10.5f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    if (c.speed_change_sound == 147) speed = 9.5f;
    ResetSeChannels();
    ResetPlayerEmitterBlocks();
    for (std::uint32_t i = 0; i < 72; i += 4) WriteU32(kBlock0 + 152 + i, 0);
    WriteU32(kState + 32, c.flags);
    Describe(0, 0, 0, 7, {0, -20, 100}, {0, 0, 20});
    Frame();
    Describe(0, 0, 0, 7, {0, -20, 100}, {0, 0, speed});
    Frame();
    EXPECT_EQ(ReadU32(0x410D2C), 0u);
    if (c.speed_change_sound != 0) {
      EXPECT_EQ(SoundOf(kBlock0 + 152), c.speed_change_sound);
      EXPECT_EQ(BankOf(kBlock0 + 152), 10);
      EXPECT_EQ(Fine(kBlock0 + 152), c.speed_change_fine);
    } else {
      EXPECT_EQ(ReadU32(kBlock0 + 152), 0u) << "not played";
    }
    UpdateSoundDriver();
    UpdateSoundDriver();
    EXPECT_EQ(mixer_->ReverbCore(0).depth_left, c.depth);
  }
  // Higher than the reverb offset: depth 0; far below: clamped to 0x7FFF.
  for (const auto& [y, depth] : {std::pair<float, std::int16_t>{-150.0f, 0}, {5000.0f, 0x7FFF}}) {
    ResetPlayerEmitterBlocks();
    WriteU32(kState + 32, 0x10000000);
    Describe(0, 0, 0, 7, {0, y, 100}, {0, 0, 20});
    Frame();
    Frame();
    UpdateSoundDriver();
    UpdateSoundDriver();
    EXPECT_EQ(mixer_->ReverbCore(0).depth_left, depth) << y;
  }
}

// The slow-speed sound (sound 7 of the aircraft's bank on 0x42A450) and the
// speed-change sound (bank 10, sound 147 on block +152) of a player aircraft
// at the edges of their rules, the forward speed B going from `from` to `to`
// (slow speed 5): sound 7 plays when B falls below 5 from at or above it; the
// speed-change flag is set when B falls below 10 from at or above it and
// cleared when B is at or above 10; both sounds play only when the height h
// (the aircraft's y over ground 0) is above -30, and only then is the body
// scaled by 0.5 + 0.5 B / 10 when B is below 10.
TEST_F(EmittersTest, PlayerAircraftSlowAndSpeedChangeSoundsAtTheirEdges) {
  PlantPlayerAircraft(0);
  WriteU8(kBankHeader10 + 16 + 48 * 147 + 28, 1);  // the speed-change sound's note offset
  const std::uint32_t slot = UnitSlot(kBlock0, 0);
  struct Case {
    const char* what;
    float from, to, y;
    std::uint32_t armed_before;
    bool slow_sound, speed_change;
    std::uint32_t armed_after;
    std::int32_t body;  // right level: (255 - distance / 4), scaled
  } cases[] = {
      // 255 - 101.98 / 4 = 229.5; x (0.5 + 0.2) = 160.3.
      {"below the slow speed from exactly it", 5, 4, -20, 0, true, false, 0, 160},
      // 229 x 0.75 = 171.75.
      {"at the slow speed: no slow-speed sound", 20, 5, -20, 0, false, true, 0, 171},
      {"below the slow speed from below it", 4.5f, 4, -20, 0, false, false, 0, 160},
      // 255 - 104.40 / 4 = 228.9, not scaled: armed, but not played.
      {"at height -30", 20, 4, -30, 0, false, false, 1, 228},
      // 255 - 104.26 / 4 = 228.9; x 0.7 = 159.6.
      {"just above height -30", 20, 4, -29.5f, 0, true, true, 0, 159},
      // 229 x 0.975 = 223.3.
      {"below 10 from exactly 10", 10, 9.5f, -20, 0, false, true, 0, 223},
      {"below 10 from below it", 9.75f, 9.5f, -20, 0, false, false, 0, 223},
      {"armed before, still below 10", 9.75f, 9.5f, -20, 1, false, true, 0, 223},
      {"armed before, at 10: cleared", 20, 10, -20, 1, false, false, 0, 229},
      // 255 - 107.70 / 4 = 228.1.
      {"armed before, below -30", 9.75f, 9.5f, -40, 1, false, false, 1, 228},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetSeChannels();
    ResetPlayerEmitterBlocks();
    for (std::uint32_t i = 0; i < 80; i += 4) {
      WriteU32(0x42A450 + i, 0);
      WriteU32(kBlock0 + 152 + i, 0);
    }
    WriteU32(0x410D2C, c.armed_before);
    Describe(0, 0, 0, 7, {0, c.y, 100}, {0, 0, c.from});
    Frame();
    ASSERT_EQ(ReadU32(0x410D2C), c.armed_before) << "a new slot leaves the flag alone";
    Describe(0, 0, 0, 7, {0, c.y, 100}, {0, 0, c.to});
    Frame();
    if (c.slow_sound) {
      EXPECT_EQ(BankOf(0x42A450), kAircraftBank);
      EXPECT_EQ(SoundOf(0x42A450), 7u);
      EXPECT_EQ(ReadU8(0x42A450 + 26), 2) << "the sound's own voice group";
    } else {
      EXPECT_EQ(ReadU32(0x42A450), 0u) << "no slow-speed sound";
    }
    if (c.speed_change) {
      EXPECT_EQ(BankOf(kBlock0 + 152), 10);
      EXPECT_EQ(SoundOf(kBlock0 + 152), 147u);
      EXPECT_EQ(ReadU8(kBlock0 + 152 + 26), 2) << "the sound's own voice group";
      // 300 fine steps above its base note 60 (not above its note 61 with
      // the offset): note 62, fine 44.
      EXPECT_EQ(ReadU8(kBlock0 + 152 + 50), 62);
      EXPECT_EQ(Fine(kBlock0 + 152), 44);
    } else {
      EXPECT_EQ(ReadU32(kBlock0 + 152), 0u) << "no speed-change sound";
    }
    EXPECT_EQ(ReadU32(0x410D2C), c.armed_after);
    EXPECT_EQ(Right(slot), Voice(c.body));
    EXPECT_EQ(ReadF32(kBlock0 + 4), c.to) << "remembered";
  }
  // An armed flag waits for the ground: far below -30 it stays set, and the
  // next frame near the ground plays the sound although B did not cross 10.
  WriteU32(0x410D2C, 1);
  Describe(0, 0, 0, 7, {0, -20, 100}, {0, 0, 9.5f});
  Frame();
  EXPECT_EQ(SoundOf(kBlock0 + 152), 147u);
  EXPECT_EQ(ReadU32(0x410D2C), 0u);
}

// The cockpit sound of a continuing player aircraft is heard at 200 on both
// sides in views 1 and 19 and silent in every other view.
TEST_F(EmittersTest, CockpitSoundIsHeardInViews1And19Only) {
  PlantPlayerAircraft(0);
  Describe(0, 0, 0, 7, {0, -20, 100}, {0, 0, 20});
  struct View {
    std::uint32_t view;
    std::int32_t level;
  } views[] = {{1, 200}, {0, 0}, {19, 200}, {2, 0}, {18, 0}, {20, 0}, {1, 200}};
  for (const View& v : views) {
    SCOPED_TRACE(v.view);
    WriteU32(kListener + 4, v.view);
    Frame();  // another view: the slot restarts, the cockpit at level 0
    EXPECT_EQ(ReadU32(kBlock0 + 224), 1u);
    EXPECT_EQ(ReadU8(kBlock0 + 224 + 26), 2) << "the sound's own voice group";
    Frame();
    EXPECT_EQ(ReadU32(kBlock0 + 224), 2u);
    EXPECT_EQ(Left(kBlock0 + 224), Voice(v.level));
    EXPECT_EQ(Right(kBlock0 + 224), Voice(v.level));
  }
}

// Player 1's aircraft heard by player 0's listener: bit 1 of the mask, its
// own aircraft bank, its forward speed remembered in the block's second
// word, on the slot's first frame and on the next; on the first frame its
// low-altitude sound starts silent and its body's pitch drops with the speed.
TEST_F(EmittersTest, PlayerOnesAircraftIsRememberedInItsOwnWord) {
  PlantPlayerAircraft(1);
  WriteU8(kBankHeaderAircraft + 16 + 48 * 1 + 28, 2);  // the body sound's note offset
  WriteU16(kBlock0 + 2, 0x6);
  WriteF32(kBlock0 + 4, 33.0f);
  Describe(0, 0, 1, 7, {0, 0, 100}, {0, 0, 12});
  Frame();
  const std::uint32_t slot = UnitSlot(kBlock0, 0);
  EXPECT_EQ(ReadU16(kBlock0 + 2), 0x4u) << "bit 1 cleared";
  EXPECT_EQ(BankOf(slot), kAircraftBank) << "player 1's aircraft bank";
  EXPECT_EQ(ReadF32(kBlock0 + 8), 12.0f);
  EXPECT_EQ(ReadF32(kBlock0 + 4), 33.0f) << "player 0's word is left alone";
  // The low-altitude sound (sound 0 of the aircraft's bank) starts silent.
  EXPECT_EQ(ReadU32(kBlock0 + 80), 1u);
  EXPECT_EQ(SoundOf(kBlock0 + 80), 0u);
  EXPECT_EQ(Left(kBlock0 + 80), 0);
  EXPECT_EQ(Right(kBlock0 + 80), 0);
  EXPECT_EQ(ReadU8(kBlock0 + 80 + 26), 2) << "the sound's own voice group";
  EXPECT_EQ(ReadU8(slot + 26), 2) << "the body too";
  // The body's pitch lowered from its base note 60 (not from its note 62
  // with the offset) by 1536 - 64 x 12 = 768 fine steps: note 54.
  EXPECT_EQ(ReadU8(slot + 50), 54);
  EXPECT_EQ(Fine(slot), 0);
  Describe(0, 0, 1, 7, {0, 0, 100}, {0, 0, 15});
  Frame();
  EXPECT_EQ(ReadU32(slot), 2u) << "continuing";
  EXPECT_EQ(ReadF32(kBlock0 + 8), 15.0f);
  EXPECT_EQ(ReadF32(kBlock0 + 4), 33.0f);
  EXPECT_EQ(ReadF32(Engine(kBlock0, 0) + 252), 15.0f) << "the engine record's forward speed";
  // Without the flag it is kind 1 and sets bit 1.
  WriteU32(kUnits + 160 + 76, 0);
  Frame();
  EXPECT_EQ(ReadU16(kBlock0 + 2), 0x6u);
}

// A continuing player aircraft's body whose level change is accepted gets
// the Doppler pitch of its approach and, once per pass, the reverb depth of
// the first such aircraft's height: (h + 100) x 1000 / 100. A refused change
// sets neither, and the next aircraft of the pass sets the depth.
TEST_F(EmittersTest, PlayerAircraftBodyPitchAndReverbDepthOncePerPass) {
  PlantPlayerAircraft(0);
  PlantPlayerAircraft(1);
  Describe(0, 0, 0, 7, {0, 0, 100}, {0, 0, 20});
  Describe(0, 1, 1, 7, {0, -50, 300}, {0, 0, 20});
  Frame();
  Describe(0, 0, 0, 7, {0, 0, 90}, {0, 0, 20});
  Frame();
  const std::uint32_t slot = UnitSlot(kBlock0, 0);
  ASSERT_EQ(ReadU32(slot), 2u);
  // 7680 + 7680 x 10 x 60 / 27200 = 7849.4: note 61, fine 41.
  EXPECT_EQ(ReadU8(slot + 50), 61);
  EXPECT_EQ(Fine(slot), 41);
  UpdateSoundDriver();
  UpdateSoundDriver();
  EXPECT_EQ(mixer_->ReverbCore(0).depth_left, 1000) << "h = 0, the first aircraft's; not the second's 500";
  EXPECT_EQ(mixer_->ReverbCore(0).depth_right, 1000);
  // The first body's voice taken: its pitch stays where it was (from 90 to
  // 70 the Doppler would give note 62), and the second aircraft (h = -50)
  // sets the depth.
  WriteU32(0x424250 + 72 * ReadU8(slot + 14) + 4, 0x7777);
  Describe(0, 0, 0, 7, {0, 0, 70}, {0, 0, 20});
  Frame();
  EXPECT_EQ(ReadU8(slot + 50), 61);
  EXPECT_EQ(Fine(slot), 41);
  UpdateSoundDriver();
  UpdateSoundDriver();
  EXPECT_EQ(mixer_->ReverbCore(0).depth_left, 500);
}

// The player aircraft's height is its y over the terrain under its own
// position: with the ground at -400 under the aircraft and at 0 under the
// listener, h = -20 + 400 = 380 and the reverb depth (380 + 100) x 1000 / 100.
TEST_F(EmittersTest, PlayerAircraftHeightIsOverTheTerrainUnderIt) {
  PlantPlayerAircraft(0);
  PlantKind(10, 1, 20.0f, 0, 1.0f, 1.0f);  // heard 1024 away
  test::TerrainBuilder terrain;
  terrain.FillHeights(0, 0);
  terrain.SetSample(0, 256, 257, 5);  // the sample at (0, 1024)
  constexpr std::uint32_t kPoint = 0x4E3000;
  WriteVec(kPoint, {0, 0, 1024}, 1.0f);
  ASSERT_EQ(GetTerrainHeight(terrain.Map(), kPoint), -400.0f);
  WriteVec(kPoint, {0, 0, 0}, 1.0f);
  ASSERT_EQ(GetTerrainHeight(terrain.Map(), kPoint), 0.0f);
  Describe(0, 0, 0, 7, {0, -20, 1024}, {0, 0, 20});
  Frame();
  Frame();
  ASSERT_EQ(ReadU32(UnitSlot(kBlock0, 0)), 2u);
  UpdateSoundDriver();
  UpdateSoundDriver();
  EXPECT_EQ(mixer_->ReverbCore(0).depth_left, 4800);
}

// A restart of a unit's body sound (here by another view) makes both its
// fly-bys ready and restarts the rumble and the layers of its engine record.
TEST_F(EmittersTest, RestartMakesFlyBysReadyAndRestartsTheEngineSounds) {
  PlantKind(2, 1, 1.0f, 0, 1.0f, 1.0f);
  Describe(0, 0, 5, 2, {0, 0, 100});
  Frame();
  Frame();
  const std::uint32_t slot = UnitSlot(kBlock0, 0), rec = Engine(kBlock0, 0);
  std::uint32_t ids[3];
  for (std::uint32_t r = 0; r < 3; ++r) {
    ASSERT_EQ(ReadU32(rec + 80 * r), 2u) << "continuing";
    ids[r] = ReadU32(rec + 80 * r + 4);
  }
  WriteU8(slot + 301, 2);
  WriteU8(slot + 302, 2);
  WriteU32(kListener + 4, 2);
  Frame();
  EXPECT_EQ(ReadU8(slot + 301), 0);
  EXPECT_EQ(ReadU8(slot + 302), 0);
  EXPECT_EQ(ReadU8(slot + 300), 0) << "the slot's new flag is its own";
  for (std::uint32_t r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    // Started again under a new id (the rumble's pitch is set after its
    // start, which makes it a change).
    EXPECT_EQ(ReadU32(rec + 80 * r), r == 0 ? 2u : 1u);
    EXPECT_NE(ReadU32(rec + 80 * r + 4), ids[r]);
    EXPECT_EQ(ReadU8(rec + 80 * r + 26), 2) << "the sound's own voice group";
  }
  EXPECT_EQ(ReadU16(rec + 260), 1u);
  EXPECT_EQ(ReadU16(rec + 262), 1u);
}

TEST_F(EmittersTest, ResetStopsEveryRequestOfBothBlocks) {
  PlantKind(2, 1, 1.0f, 0, 1.0f, 1.0f);
  Describe(0, 0, 5, 2, {0, 0, 40});
  Frame();
  ASSERT_EQ(ReadU32(UnitSlot(kBlock0, 0)), 1u);
  ASSERT_EQ(ReadU16(Engine(kBlock0, 0) + 260), 1u);
  ResetSeChannels();
  for (std::uint32_t block : {kBlock0, kBlock0 + 4128}) {
    for (std::uint32_t i = 0; i < 4; ++i) {
      const std::uint32_t slot = UnitSlot(block, i);
      for (std::uint32_t r : {0u, 80u, 160u}) {
        EXPECT_EQ(ReadU32(slot + r), 4u);
        EXPECT_EQ(ReadU32(Engine(block, i) + r), 4u);
      }
      EXPECT_EQ(static_cast<std::int32_t>(ReadU32(slot + 292)), -1);
    }
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(ReadU32(MissileSlot(block, i) + 80), 4u);
    for (std::uint32_t r : {80u, 152u, 224u}) EXPECT_EQ(ReadU32(block + r), 4u);
  }
  // The voices are keyed off at the next exchange.
  UpdateSoundDriver();
  UpdateSoundDriver();
  EXPECT_EQ(ReadU8(0x424FD0 + ReadU8(UnitSlot(kBlock0, 0) + 14)), 0);
}

// A listener id -1 after the reset: the first frame restarts every body
// sound; an unknown player in the listener is refused.
TEST_F(EmittersTest, ListenerOfAnUnknownPlayerIsRefused) {
  WriteU32(kListener + 0, 2);
  const std::vector<std::uint8_t> before = ReadBytes(kBlock0, 2 * 4128);
  UpdateSoundEmitters(kListener);
  EXPECT_EQ(ReadBytes(kBlock0, 2 * 4128), before);
  EXPECT_EQ(ReadU32(kListener + 24), 0u);
  EXPECT_GE(test::CountLogLinesEver("no emitter block"), 1);
}

// A synthetic engine sample keyed through the whole path: with the pan
// constants of the fixture a unit straight ahead is heard on the right only,
// here at level 200 (255 - 55 / 1, base 0), and the mixer plays it as the
// same sample keyed by hand at that volume.
TEST_F(EmittersTest, BodySoundComesOutOfTheMixerOnItsSideAtItsLevel) {
  PlantKind(2, 0, 1.0f, 0, 1.0f, 1.0f);
  Describe(0, 0, 5, 2, {0, 0, 55});
  Frame();
  const std::uint32_t slot = UnitSlot(kBlock0, 0);
  const std::uint32_t address = ReadU32(slot + 64);
  std::vector<std::uint8_t> engine(32, 0);
  for (std::size_t i = 2; i < 16; ++i) engine[i] = static_cast<std::uint8_t>(0x35 + 0x11 * (i % 3));
  for (std::size_t i = 18; i < 32; ++i) engine[i] = static_cast<std::uint8_t>(0x62 - 0x10 * (i % 4));
  engine[17] = 1;  // the end of the sample
  mixer_->WriteRam(address, engine.data(), 32);
  UpdateSoundDriver();  // sends the key-on
  UpdateSoundDriver();

  platform::audio::SpuMixer twin;
  twin.WriteRam(address, engine.data(), 32);
  platform::audio::SpuKeyOn k;
  k.start_address = address;
  k.pitch = 4096;
  k.adsr1 = 0x000F;
  k.adsr2 = 0x1FC0;
  k.volume_left = 0;
  k.volume_right = static_cast<std::int16_t>(Voice(200));
  twin.KeyOn(0, k);
  std::vector<std::int16_t> played(2 * 64), expected(2 * 64);
  mixer_->Mix(played.data(), 64);
  twin.Mix(expected.data(), 64);
  EXPECT_EQ(played, expected);
  std::int64_t left = 0, right = 0;
  for (std::size_t i = 0; i < 64; ++i) {
    left += std::abs(played[2 * i]);
    right += std::abs(played[2 * i + 1]);
  }
  EXPECT_EQ(left, 0);
  EXPECT_GT(right, 0);
}

}  // namespace
}  // namespace emitters_test
}  // namespace tavo::game
