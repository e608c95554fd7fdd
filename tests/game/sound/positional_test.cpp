// Positional sound over the real SOUND service and mixer: the pan law and
// positional levels, the event rings with their delay and distance bands, the
// players' one-shot lists, the contact sounds and the extra looping sound.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "guest_math_tables.h"
#include "iop_services.h"
#include "log_lines.h"
#include "sound/positional_sound.h"
#include "sound/sound.h"
#include "sound_fixture.h"
#include "spu_mixer.h"

namespace tavo::game {
namespace positional_test {
namespace {

constexpr std::uint32_t kHeader = 0x500000;
constexpr std::int16_t kBank = 7;
constexpr std::uint32_t kListener = 0x520000;  // position, then angles
constexpr std::uint32_t kOut = 0x520100;

// The volume a side of level `level` gets on the mixer: the planted sounds'
// volume 127 times 129, linear over 255.
std::int16_t MixVolume(std::int32_t level) { return static_cast<std::int16_t>(127 * 129 * level / 255); }
// Where sound n of the planted bank starts in sound RAM.
std::uint32_t SoundAddress(std::uint32_t sound) { return 0x5A10 + 32 * sound; }
int Pitch(int note, int fine) { return platform::iop::PitchFromNotes(60, 0, note, fine, 48000); }

class PositionalTest : public test::SoundLayerTest {
 protected:
  void SetUp() override {
    SoundLayerTest::SetUp();
    StartDriver();
    PlantBank(kHeader, kBank, 8, 256);
    ASSERT_EQ(RegisterBank(0, kHeader, 0), 0);
    // The guest maths library's tables and the VU0 sine coefficients (for
    // the listener's rotation).
    test::WriteGuestMathTables(0x530100);
    test::WriteFittedVu0SineCoefficients();
    // The pan constants: the right side's centre 1.5 and the left's -1.5.
    WriteF32(0x40FFB8, 1.5f);
    WriteF32(0x40FFBC, -1.5f);
    Place(kListener, 100.0f, 20.0f, -300.0f);
  }
  static void Place(std::uint32_t at, float x, float y, float z) {
    WriteF32(at, x);
    WriteF32(at + 4, y);
    WriteF32(at + 8, z);
    WriteF32(at + 12, 1.0f);
  }
  // A point `ahead` units in front of the listener and `right` to its right.
  static void PlaceFromListener(std::uint32_t at, float right, float ahead) {
    Place(at, 100.0f + right, 20.0f, -300.0f + ahead);
  }
  static void WriteF64(std::uint32_t at, double value) { WriteU64(at, std::bit_cast<std::uint64_t>(value)); }
  // Sends the queued commands to the mixer and reads the reply.
  void Flush() {
    UpdateSoundDriver();
    UpdateSoundDriver();
  }
};

// PanLevel: level * factor moved away from 0 by base, clamped, with the PS2
// float add and subtract. The first rows tell the families apart: a sum that
// plain float rounds up (200.50002) where the FPU truncates, and tiny
// products that the FPU add and subtract's alignment drops (200) but the VU
// family keeps (199.99998).
TEST_F(PositionalTest, PanLevelFollowsThePs2FloatRulesAndClamps) {
  struct Case {
    float factor;
    std::int32_t level, base;
    float expected;
  } cases[] = {
      {0x1.00018p-1f, 1, 200, 200.5f},
      {0x1p-20f, -1, 200, 200.0f},
      {-0x1p-20f, -1, 200, -200.0f},
      {0.5f, 100, 30, 80.0f},
      {-0.5f, 100, 30, -80.0f},
      {0.0f, 100, 30, -30.0f},  // a factor of 0: the base alone
      {1.0f, 250, 30, 255.0f},
      {-1.0f, 250, 30, -255.0f},
      {0.5f, -100, 10, 0.0f},   // moved below 0: 0
      {-0.5f, -100, 10, 0.0f},  // moved above 0: 0
      {0.5f, -30, 30, 0.0f},    // level + base at 0
      {0.5f, -29, 30, 15.5f},   // level + base at 1: heard
      {-0.5f, -40, 30, 0.0f},
      {-0.25f, -20, 30, -25.0f},  // 5 - 30
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(PanLevel(c.factor, c.level, c.base)),
              std::bit_cast<std::uint32_t>(c.expected))
        << c.factor << " " << c.level << " " << c.base;
  }
}

// PositionalLevels: 255 - distance / range truncated, panned by the bearing
// (with the centres 1.5 and -1.5: straight ahead the factors are sin and cos
// of 0.75, a source to the right gives the left side -sin(0.0354) and the
// right side -cos(0.0354)), each side's magnitude.
TEST_F(PositionalTest, PositionalLevelsPanTheDistanceLevelByTheBearing) {
  constexpr std::uint32_t kSource = 0x520200;
  struct Case {
    const char* name;
    float right, ahead, distance, range;
    std::int32_t base;
    float left_level, right_level;
  } cases[] = {
      // 255 - 1000 / 10 = 155: 155 sin 0.75 + 40 and 155 cos 0.75 + 40.
      {"ahead", 0, 500, 1000, 10, 40, 145.654f, 153.412f},
      // A source to the right: the left side 155 * 0.0354 + 40, the right
      // side 155 * 0.99937 + 40, then clamped when louder.
      {"right", 500, 0, 1000, 10, 40, 45.486f, 194.903f},
      {"right, loud", 500, 0, 100, 10, 120, 128.671f, 255.0f},
      // 255 - 3000 / 10 = -45 with base 50: 50 - 45 |factor|.
      {"far", 0, 500, 3000, 10, 50, 19.326f, 17.074f},
      // A tiny distance: the FPU subtract keeps 255 (a VU subtract gives
      // 254.99998, truncated 254: 185.85 on the right).
      {"tiny", 0, 500, 0x1p-24f, 1, 0, 173.818f, 186.581f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlaceFromListener(kSource, c.right, c.ahead);
    PositionalLevels(c.distance, kOut, kOut + 4, c.range, c.base, kSource, kListener, kListener + 16);
    EXPECT_NEAR(ReadF32(kOut), c.left_level, 0.01f);
    EXPECT_NEAR(ReadF32(kOut + 4), c.right_level, 0.01f);
  }
  // A listener turned by pi about Y hears the source ahead in the world
  // behind it (a bearing of +-pi): h = (pi - 1.5) / 2 gives the factors'
  // magnitudes 0.7317 left and 0.6816 right, the sides swapped.
  WriteF32(kListener + 20, 3.14159265f);
  PlaceFromListener(kSource, 0, 500);
  PositionalLevels(1000, kOut, kOut + 4, 10, 40, kSource, kListener, kListener + 16);
  EXPECT_NEAR(ReadF32(kOut), 153.412f, 0.01f);
  EXPECT_NEAR(ReadF32(kOut + 4), 145.654f, 0.01f);
}

// The event rings as the game data sets them up: capacities 8, 2 and 8 at
// 0x34E620, the ring addresses at 0x34E630, the headers' divisors by
// ResetSoundEvents. Every kind's bands: bank 7, sounds 1, 2 and 3, band 1 from
// 1000 and band 2 from 3000; kind 11 plays sound 5 of the bank in byte +1.
class SoundEventTest : public PositionalTest {
 protected:
  void SetUp() override {
    PositionalTest::SetUp();
    WriteWords(0x34E620, {8, 2, 8});
    WriteWords(0x34E630, {0x34E770, 0x34EB90, 0x34EFB0});
    ResetSoundEvents();
    for (std::uint32_t k = 0; k < 19; ++k) {
      const std::uint32_t e = 0x34E640 + 16 * k;
      WriteBytes(e, {7, 7, 7, 1, 2, 3});
      WriteU32(e + 8, 1000);
      WriteU32(e + 12, 3000);
    }
    WriteBytes(0x34E640 + 16 * 11, {99, 7, 99, 6, 5, 6});
    // Sound 5 (kind 11's) carries a note offset of 2: its current note is 62
    // while its base note stays 60.
    WriteU8(kHeader + 16 + 48 * 5 - 24 + 52, 2);
  }
  static std::uint32_t Record(std::uint32_t ring, std::uint32_t slot) {
    static constexpr std::uint32_t kRings[] = {0x34E770, 0x34EB90, 0x34EFB0};
    return kRings[ring] + 32 + 128 * slot;
  }
};

TEST_F(SoundEventTest, EventsPlayAfterTheirDelayInTheirDistanceBand) {
  constexpr std::uint32_t kPosition = 0x520200;
  struct Case {
    const char* name;
    std::uint32_t kind, ring;
    float right, ahead;
    std::uint32_t passes;  // the pass that plays it
    std::int16_t sound;
    std::int32_t left, right_level, note, fine;
    std::int32_t band1 = 1000, band2 = 3000;  // the kind's band start distances
  } cases[] = {
      // 800 / 80 = 10 passes of delay; band 0: 255 - 800 / 100 = 247 with
      // base 65 (247 x 0.6816 + 65, 247 x 0.7317 + 65), 80 fine steps lower.
      {"band 0", 0, 0, 0, 800, 11, 1, 233, 245, 60, -80},
      // 1500: band 1 with base 80, 255 - 500 / 1000; 150 fine steps lower.
      {"band 1", 7, 0, 0, 1500, 19, 2, 253, 255, 59, -22},
      // 29000 in ring 2: band 2, 255 - 26000 / 3000 = 247.
      {"band 2", 16, 2, 0, 29000, 363, 3, 233, 245, 38, -84},
      // Ring 1 has no delay and divisors of 15: 255 - 0 / 15 at 3000.
      {"ring 1", 4, 1, 0, 3000, 1, 3, 238, 251, 58, -44},
      // Kind 11: at once, at any distance, level 255 with base 65, its own
      // bank and sound bytes, no pitch drop (the record's stale distance is
      // not used), the pitch set from the base note (not the current 62).
      {"kind 11", 11, 0, 0, 40000, 1, 5, 238, 251, 60, 0},
      // Its neighbours are ordinary kinds with their pitch drop.
      {"kind 10", 10, 0, 0, 800, 11, 1, 233, 245, 60, -80},
      {"kind 12", 12, 0, 0, 800, 11, 1, 233, 245, 60, -80},
      // Exactly at the band-1 start: band 1 (base 80), 255 - 0 / 1000.
      {"band 1 start", 13, 0, 0, 1000, 13, 2, 253, 255, 60, -100},
      // Band starts of 2000 and 2000, at 2000: past both, band 2 (base 65),
      // 255 - 0 / 3000; 200 fine steps lower: note 59, fine -72.
      {"band 2 start", 8, 0, 0, 2000, 26, 3, 238, 251, 59, -72, 2000, 2000},
      // A kind's own band-1 start (500; the kind before it starts at 2000): 800
      // lies in band 1, 255 - 300 / 1000.
      {"own band start", 9, 0, 0, 800, 11, 2, 253, 255, 60, -80, 500, 3000},
      // To the right: the left side 247 x 0.0354 + 65, the right clamped.
      {"right", 1, 0, 800, 0, 11, 1, 73, 255, 60, -80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t slot = ReadU32(Record(c.ring, 0) - 32);
    const std::uint32_t record = Record(c.ring, slot);
    WriteU32(0x34E640 + 16 * c.kind + 8, static_cast<std::uint32_t>(c.band1));
    WriteU32(0x34E640 + 16 * c.kind + 12, static_cast<std::uint32_t>(c.band2));
    WriteU32(record + 112, 5000);  // a distance left from an earlier event
    PlaceFromListener(kPosition, c.right, c.ahead);
    ASSERT_EQ(QueueSoundEvent(c.kind, kPosition), 1u);
    for (std::uint32_t pass = 1; pass < c.passes; ++pass) PlaySoundEvents(kListener);
    if (c.passes > 1) { ASSERT_EQ(ReadU32(record + 104), 2u) << "waiting before its pass"; }
    PlaySoundEvents(kListener);
    ASSERT_EQ(ReadU32(record + 104), 1u);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(record + 108)), -1) << "the delay counted below 0";
    EXPECT_EQ(ReadU16(record + 12), 7);
    EXPECT_EQ(ReadU8(record + 50), c.note);
    EXPECT_EQ(static_cast<std::int8_t>(ReadU8(record + 51)), c.fine);
    const int voice = ReadU8(record + 14);
    Flush();
    EXPECT_EQ(mixer_->Voice(voice).volume_left, MixVolume(c.left));
    EXPECT_EQ(mixer_->Voice(voice).volume_right, MixVolume(c.right_level));
    EXPECT_EQ(mixer_->Voice(voice).pitch, Pitch(c.note, c.fine));
    EXPECT_EQ(mixer_->Voice(voice).current_address, SoundAddress(c.sound));
    // Played once only.
    const std::uint32_t id = ReadU32(record + 4);
    PlaySoundEvents(kListener);
    EXPECT_EQ(ReadU32(record + 4), id);
  }
}

// Events are heard in the listener's frame, its three angles after its
// position: ring 1 at 3000, level 255 with base 65. Turned by pi about Y or
// X, a listener hears an event ahead in the world behind it, the sides
// swapped (255 x 0.7317 + 65 on the left, 255 x 0.6816 + 65 on the right);
// rolled by pi about Z, it hears an event to its right in the world on its
// left (255 x 0.99937 + 65 clamped, 255 x 0.0354 + 65). Turned by 3 about Y,
// it hears an event ahead at a bearing of -3: h = -2.25, the left side
// 255 x 0.7781 + 65 clamped, the right 255 x 0.6282 + 65.
TEST_F(SoundEventTest, EventsArePannedInTheListenersFrame) {
  constexpr std::uint32_t kPosition = 0x520200;
  struct Case {
    const char* name;
    std::uint32_t angle_offset;
    float angle, right, ahead;
    std::int32_t left_level, right_level;
  } cases[] = {
      {"turned about Y", 20, 3.14159265f, 0, 3000, 251, 238},
      {"turned about X", 16, 3.14159265f, 0, 3000, 251, 238},
      {"rolled about Z", 24, 3.14159265f, 3000, 0, 255, 74},
      {"turned by 3 about Y", 20, 3.0f, 0, 3000, 255, 225},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::uint32_t a = 16; a < 28; a += 4) WriteF32(kListener + a, 0.0f);
    WriteF32(kListener + c.angle_offset, c.angle);
    const std::uint32_t record = Record(1, ReadU32(0x34EB90));
    PlaceFromListener(kPosition, c.right, c.ahead);
    ASSERT_EQ(QueueSoundEvent(4, kPosition), 1u);
    PlaySoundEvents(kListener);
    const int voice = ReadU8(record + 14);
    Flush();
    EXPECT_EQ(mixer_->Voice(voice).volume_left, MixVolume(c.left_level));
    EXPECT_EQ(mixer_->Voice(voice).volume_right, MixVolume(c.right_level));
  }
}

// Only the three rings are played: words past their capacity and address
// tables (here a fourth capacity 1 and a fourth ring holding a new event) are
// not read as a ring.
TEST_F(SoundEventTest, OnlyTheThreeRingsArePlayed) {
  constexpr std::uint32_t kFourth = 0x521000;
  WriteU32(0x34E62C, 1);
  WriteU32(0x34E63C, kFourth);
  PlaceFromListener(kFourth + 32 + 80, 0, 10);
  WriteU32(kFourth + 32 + 96, 0);
  WriteU32(kFourth + 32 + 104, 0);
  WriteU32(kFourth + 32 + 108, 0xFFFFFF9Du);
  PlaySoundEvents(kListener);
  EXPECT_EQ(ReadU32(kFourth + 32 + 104), 0u);
  EXPECT_EQ(ReadU32(kFourth + 32 + 108), 0xFFFFFF9Du);
  EXPECT_EQ(ReadU32(kFourth + 32 + 112), 0u);
}

TEST_F(SoundEventTest, EventsBeyond30000AreDroppedAndRingsOverwriteTheirOldest) {
  constexpr std::uint32_t kPosition = 0x520200;
  // 30001 away: dropped at the first pass; 30000 plays (after 375 passes).
  PlaceFromListener(kPosition, 0, 30001);
  QueueSoundEvent(2, kPosition);
  PlaceFromListener(kPosition, 0, 30000);
  QueueSoundEvent(2, kPosition);
  PlaySoundEvents(kListener);
  EXPECT_EQ(ReadU32(Record(0, 0) + 104), 1u);
  EXPECT_EQ(ReadU32(Record(0, 1) + 104), 2u);
  EXPECT_EQ(ReadU32(Record(0, 1) + 108), 374u);
  EXPECT_EQ(ReadU32(Record(0, 1) + 112), 30000u);
  for (int pass = 0; pass < 375; ++pass) PlaySoundEvents(kListener);
  EXPECT_EQ(ReadU32(Record(0, 1) + 104), 1u);
  EXPECT_NE(ReadU32(Record(0, 1) + 4), 0u) << "started";
  EXPECT_EQ(ReadU32(Record(0, 0) + 4), 0u) << "never started";

  // The ring is written at its write index: the queued record holds the
  // kind, state 0, the delay -99 and the position. The ninth event of ring 0
  // goes to slot 0 again, whatever its state; ring 1 wraps after two.
  ResetSoundEvents();
  for (std::uint32_t n = 0; n < 8; ++n) {
    PlaceFromListener(kPosition, static_cast<float>(n), 10);
    QueueSoundEvent(n < 3 ? n : n + 3, kPosition);
  }
  PlaySoundEvents(kListener);  // all waiting now
  PlaceFromListener(kPosition, 50, 60);
  EXPECT_EQ(QueueSoundEvent(14, kPosition), 1u);
  EXPECT_EQ(ReadU32(0x34E770), 1u);
  EXPECT_EQ(ReadU32(Record(0, 0) + 96), 14u);
  EXPECT_EQ(ReadU32(Record(0, 0) + 104), 0u);
  EXPECT_EQ(ReadU32(Record(0, 0) + 108), static_cast<std::uint32_t>(-99));
  EXPECT_EQ(ReadF32(Record(0, 0) + 80), 150.0f);
  EXPECT_EQ(ReadF32(Record(0, 0) + 88), -240.0f);
  EXPECT_EQ(ReadF32(Record(0, 0) + 92), 1.0f);
  EXPECT_EQ(ReadU32(Record(0, 1) + 96), 1u) << "the second event is kept";
  struct Queued {
    std::uint32_t kind, ring, slot;
  } queued[] = {{3, 1, 0}, {5, 1, 1}, {0x104, 1, 0}, {15, 2, 0}, {18, 2, 1}, {6, 0, 1}, {11, 0, 2}};
  for (const Queued& q : queued) {
    EXPECT_EQ(QueueSoundEvent(q.kind, kPosition), 1u) << q.kind;
    EXPECT_EQ(ReadU32(Record(q.ring, q.slot) + 96), q.kind & 0xFF) << q.kind;
  }
  EXPECT_EQ(ReadU32(0x34EB90), 1u);
  EXPECT_EQ(QueueSoundEvent(19, kPosition), 0u);
  EXPECT_EQ(QueueSoundEvent(255, kPosition), 0u);
  EXPECT_EQ(ReadU32(0x34EFB0), 2u);
  EXPECT_EQ(ReadU32(0x34E770), 3u);
}

// The write index wraps at the ring's capacity (8, 2, 8): it reads 0 after
// the last slot is written. An index at or past the capacity (guest data gone
// wrong) is logged and the event goes to slot 0, never past the ring.
TEST_F(SoundEventTest, TheWriteIndexWrapsAtTheRingsCapacity) {
  constexpr std::uint32_t kPosition = 0x520200;
  PlaceFromListener(kPosition, 0, 10);
  struct Case {
    std::uint32_t header, capacity, kind;
  } cases[] = {{0x34E770, 8, 1}, {0x34EB90, 2, 3}, {0x34EFB0, 8, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    for (std::uint32_t n = 0; n < c.capacity; ++n) {
      EXPECT_EQ(ReadU32(c.header), n);
      ASSERT_EQ(QueueSoundEvent(c.kind, kPosition), 1u);
    }
    EXPECT_EQ(ReadU32(c.header), 0u);
    for (std::uint32_t slot = 0; slot < c.capacity; ++slot) EXPECT_EQ(ReadU32(c.header + 32 + 128 * slot + 96), c.kind);

    const std::uint32_t next_header = c.header + 32 + 128 * c.capacity;
    const std::uint32_t next_word = ReadU32(next_header);
    for (std::uint32_t index : {c.capacity, c.capacity + 5}) {
      WriteU32(c.header, index);
      WriteU32(c.header + 32 + 96, 0);
      ASSERT_EQ(QueueSoundEvent(c.kind, kPosition), 1u);
      EXPECT_EQ(ReadU32(c.header + 32 + 96), c.kind) << index;
      EXPECT_EQ(ReadU32(c.header), 1u) << index;
      EXPECT_EQ(ReadU32(next_header), next_word) << "nothing written past the ring";
    }
  }
  EXPECT_EQ(test::CountLogLines("is past its"), 1);
}

TEST_F(SoundEventTest, AFailedStartOrAZeroBandDivisorLeavesTheEventDone) {
  constexpr std::uint32_t kPosition = 0x520200;
  PlaceFromListener(kPosition, 0, 10);
  // Sound 9 is not in the bank: the start fails and the event is done.
  WriteU8(0x34E640 + 16 * 4 + 3, 9);
  QueueSoundEvent(4, kPosition);
  PlaySoundEvents(kListener);
  EXPECT_EQ(ReadU32(Record(1, 0) + 104), 1u);
  EXPECT_EQ(ReadU8(Record(1, 0) + 50), 0) << "no pitch change";
  EXPECT_EQ(ReadU8(Record(1, 0) + 51), 0) << "no pitch change";
  // Band 0's divisor of ring 1 at 0: logged, the event done, nothing played.
  WriteU8(0x34E640 + 16 * 4 + 3, 1);
  WriteU32(0x34EB90 + 4, 0);
  QueueSoundEvent(4, kPosition);
  PlaySoundEvents(kListener);
  EXPECT_EQ(ReadU32(Record(1, 1) + 104), 1u);
  EXPECT_EQ(ReadU32(Record(1, 1) + 4), 0u);
  EXPECT_EQ(test::CountLogLines("division by 0"), 1);
  // A ring count at the bound is played whole, without a word; one beyond it
  // plays the first 256 records only.
  WriteU32(0x34E620 + 8, 256);
  PlaySoundEvents(kListener);
  EXPECT_EQ(test::CountLogLines("only the first 256"), 0);
  WriteU32(0x34E620 + 8, 100000);
  PlaySoundEvents(kListener);
  EXPECT_EQ(test::CountLogLines("only the first 256"), 1);
}

// Every positional sound starts with group 255, which keeps its bank's voice
// group: bank 8's sounds belong to group 3, voices 12-23, so none of the
// event, one-shot, contact and extra looping sounds takes a voice below 12.
TEST_F(SoundEventTest, PositionalSoundsKeepTheirBanksVoiceGroup) {
  PlantBank(0x502000, 8, 8, 256, 3);
  ASSERT_EQ(RegisterBank(1, 0x502000, 0), 0);
  PlantVoiceGroup(3, 12, 23, 0);
  constexpr std::uint32_t kPosition = 0x520200;
  PlaceFromListener(kPosition, 0, 10);
  // An event of kind 2 (band 0 from bank 8).
  WriteU8(0x34E640 + 16 * 2, 8);
  QueueSoundEvent(2, kPosition);
  PlaySoundEvents(kListener);
  // A one-shot of sound kind 0, variant 0.
  constexpr std::uint32_t kRequest = 0x520300;
  WriteU16(0x351D80, 8);
  WriteU16(0x351D80 + 2, 1);
  PlaceFromListener(kRequest + 16, 0, 10);
  QueuePlayerSound(kRequest);
  PlayPlayerSounds(0, kListener);
  // Two contacts of kind 0 (slot 0 and slot 1: four sounds).
  WriteBytes(0x33D790, {8, 3, 4, 0});
  WriteU32(0x33D790 + 4, 20);
  WriteF64(0x4068F0, 0.5);
  WriteF64(0x4068F8, 0.5);
  constexpr std::uint32_t kSources = 0x520400;
  for (std::uint32_t n = 0; n < 2; ++n) {
    PlaceFromListener(kSources + 64 * n + 32, 0, 10);
    AddLoopSound(kSources + 64 * n);
  }
  UpdateLoopSounds(kListener, 0);
  // The extra looping sound, entry 1 (bank 8, sound 5), factor 2 (1.0).
  WriteU16(0x406908, 8);
  WriteU16(0x406908 + 4, 5);
  WriteF32(0x406918, 1.0f);
  constexpr std::uint32_t kValue = 0x520500;
  SelectExtraLoopSound(1);
  UpdateExtraLoopSound(kValue, 0, 2);
  WriteF32(kValue + 4, 0.5f);
  UpdateExtraLoopSound(kValue, 1, 2);
  for (std::uint32_t request : {0x34E770u + 32, 0x42A930u, 0x424170u, 0x4241F0u}) {
    EXPECT_GE(ReadU8(request + 14), 12) << std::hex << request;
    EXPECT_LE(ReadU8(request + 14), 23) << std::hex << request;
  }
  Flush();
  int playing = 0;
  for (int v = 0; v < 24; ++v) {
    if (mixer_->Voice(v).volume_left == 0) continue;
    EXPECT_GE(v, 12);
    ++playing;
  }
  EXPECT_EQ(playing, 7) << "an event, a one-shot, four contact sounds, the extra sound";
}

// The player one-shot lists: a request names the player (bit 0), a sound
// kind and a variant (the pair at 0x351D80 + 12 kind + 4 variant) and a
// position; the list holds 8. Playing them pans each with range 50 and base
// 50 on the request at 0x42A930 and empties the list.
TEST_F(PositionalTest, PlayerOneShotsPlayPannedAndEmptyTheirList) {
  constexpr std::uint32_t kRequest = 0x520300;
  WriteU16(0x351D80 + 12 * 2 + 4 * 1, 7);
  WriteU16(0x351D80 + 12 * 2 + 4 * 1 + 2, 4);
  WriteU32(kRequest, 3);  // player 1
  WriteU32(kRequest + 4, 2);
  WriteU32(kRequest + 8, 1);
  // 5000 ahead: 255 - 100 = 155 (155 x 0.6816 + 50, 155 x 0.7317 + 50);
  // 5000 to the right: 155 x 0.0354 + 50 and 155 x 0.99937 + 50.
  PlaceFromListener(kRequest + 16, 0, 5000);
  ASSERT_EQ(QueuePlayerSound(kRequest), 1u);
  PlaceFromListener(kRequest + 16, 5000, 0);
  ASSERT_EQ(QueuePlayerSound(kRequest), 1u);
  EXPECT_EQ(ReadU32(0x351F60), 2u);
  // A third entry left from before is not played.
  WriteU16(0x351F60 + 16 + 64, 7);
  WriteU16(0x351F60 + 16 + 64 + 2, 4);
  EXPECT_EQ(ReadU16(0x351F60 + 16), 7);
  EXPECT_EQ(ReadU16(0x351F60 + 18), 4);
  EXPECT_EQ(ReadF32(0x351F60 + 48 + 16), 5100.0f);
  EXPECT_EQ(ReadF32(0x351F60 + 48 + 28), 1.0f) << "the whole 16-byte position";
  EXPECT_EQ(ReadU32(0x351E50), 0u) << "player 0's list";
  PlayPlayerSounds(1, kListener);
  EXPECT_EQ(ReadU32(0x351F60), 0u);
  Flush();
  EXPECT_EQ(mixer_->Voice(1).current_address, SoundAddress(4));
  EXPECT_EQ(mixer_->Voice(0).volume_left, MixVolume(155));
  EXPECT_EQ(mixer_->Voice(0).volume_right, MixVolume(163));
  EXPECT_EQ(mixer_->Voice(1).volume_left, MixVolume(55));
  EXPECT_EQ(mixer_->Voice(1).volume_right, MixVolume(204));
  EXPECT_EQ(ReadU8(0x424FD0 + 2), 0) << "voice 2 free: two sounds played";

  // Eight fit, the ninth is refused; player 0's list is its own.
  for (int n = 0; n < 8; ++n) ASSERT_EQ(QueuePlayerSound(kRequest), 1u) << n;
  EXPECT_EQ(QueuePlayerSound(kRequest), 0u);
  EXPECT_EQ(ReadU32(0x351F60), 8u);
  WriteU32(kRequest, 0);
  EXPECT_EQ(QueuePlayerSound(kRequest), 1u);
  EXPECT_EQ(ReadU32(0x351E50), 1u);
  // Player 0's eighth entry ends where player 1's list begins: its count
  // stays (the byte after the request's position is no part of it).
  WriteU8(kRequest + 32, 0x5A);
  for (int n = 1; n < 8; ++n) ASSERT_EQ(QueuePlayerSound(kRequest), 1u) << n;
  EXPECT_EQ(ReadU32(0x351E50), 8u);
  EXPECT_EQ(ReadU32(0x351F60), 8u);
  PlayPlayerSounds(0, kListener);
  EXPECT_EQ(ReadU32(0x351E50), 0u);
  EXPECT_EQ(ReadU32(0x351F60), 8u);
  EXPECT_EQ(test::CountLogLines("only the first 8"), 0) << "a full list is played without a word";
  // A count past 8 in guest memory plays 8 and empties the list.
  WriteU32(0x351F60, 0x7FFFFFFF);
  PlayPlayerSounds(1, kListener);
  EXPECT_EQ(ReadU32(0x351F60), 0u);
  EXPECT_EQ(test::CountLogLines("only the first 8"), 1);

  // One-shots are heard in the listener's frame: turned by 3 about Y, the
  // listener hears a sound 5000 ahead at a bearing of -3 (h = -2.25):
  // 155 x 0.7781 + 50 on the left, 155 x 0.6282 + 50 on the right.
  WriteF32(kListener + 20, 3.0f);
  PlaceFromListener(kRequest + 16, 0, 5000);
  ASSERT_EQ(QueuePlayerSound(kRequest), 1u);
  PlayPlayerSounds(0, kListener);
  const int voice = ReadU8(0x42A930 + 14);
  Flush();
  EXPECT_EQ(mixer_->Voice(voice).volume_left, MixVolume(170));
  EXPECT_EQ(mixer_->Voice(voice).volume_right, MixVolume(147));
}

// Contact sounds: kind 1's entry at 0x33D7A4 (bank 7, sounds 1 and 2, base
// level 20, note words 14 and 3), the factors of the second and third
// contact 0.5 and 0.25. Three contacts 2000 ahead: 255 - 2000 / 20 = 155,
// 155 x 0.6816 + 20 = 125.65 and 155 x 0.7317 + 20 = 133.41.
TEST_F(PositionalTest, ContactSoundsStartTwoSoundsPerSlotOnce) {
  // Sounds 1 and 2 carry a note offset of 2 (their current note 62): the
  // pitch changes count from the base note 60.
  WriteU8(kHeader + 16 + 48 * 1 - 24 + 52, 2);
  WriteU8(kHeader + 16 + 48 * 2 - 24 + 52, 2);
  WriteBytes(0x33D7A4, {7, 1, 2, 0});
  WriteU32(0x33D7A4 + 4, 20);
  WriteU32(0x33D7A4 + 8, 14);
  WriteU32(0x33D7A4 + 12, 3);
  WriteF64(0x4068F0, 0.5);
  WriteF64(0x4068F8, 0.25);
  constexpr std::uint32_t kSources = 0x520400;
  for (std::uint32_t n = 0; n < 4; ++n) {
    const std::uint32_t source = kSources + 64 * n;
    WriteU32(source, 1);
    WriteF32(source + 20, 3.7f);
    WriteF32(source + 16, 40.0f + static_cast<float>(n));
    WriteF32(source + 28, 0.5f + static_cast<float>(n));
    PlaceFromListener(source + 32, 0, 2000);
  }
  for (std::uint32_t n = 0; n < 3; ++n) AddLoopSound(kSources + 64 * n);
  EXPECT_EQ(ReadU32(0x4241C0), 3u);
  EXPECT_EQ(ReadF32(0x4241D0), 40.0f) << "the first contact's +16";
  EXPECT_EQ(ReadF32(0x4241DC), 0.5f) << "its whole vector";
  for (std::uint32_t n = 0; n < 3; ++n) {
    EXPECT_EQ(ReadU32(0x4241C4 + 4 * n), 1u);
    EXPECT_EQ(ReadU32(0x4241E0 + 4 * n), kSources + 64 * n);
    EXPECT_EQ(ReadU32(kSources + 64 * n + 4), n);
  }
  UpdateLoopSounds(kListener, 0);
  Flush();
  struct Voice {
    std::int32_t left, right, note, fine;
  } voices[] = {
      // Slot 0: the first sound 3.7 + 14 x 128 fine steps up, the second
      // 128 x (14 - 0 - 12).
      {125, 133, 74, 3}, {125, 133, 62, 0},
      // Slots 1 and 2: the first sound at the factors' share, its own
      // pitch unchanged (62); the second 128 x (14 - slot - 12).
      {62, 33, 62, 0}, {125, 133, 61, 0}, {62, 33, 62, 0}, {125, 133, 60, 0}};
  for (int v = 0; v < 6; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(mixer_->Voice(v).volume_left, MixVolume(voices[v].left));
    EXPECT_EQ(mixer_->Voice(v).volume_right, MixVolume(voices[v].right));
    EXPECT_EQ(mixer_->Voice(v).pitch, Pitch(voices[v].note, voices[v].fine));
    EXPECT_EQ(mixer_->Voice(v).current_address, SoundAddress(v % 2 == 0 ? 1 : 2)) << "the first then the second sound";
  }
  for (std::uint32_t n = 0; n < 3; ++n) EXPECT_EQ(ReadU32(0x4241C4 + 4 * n), 2u);

  // The fourth contact reuses slot 2 and, slot 2 being started, nothing
  // starts again.
  const std::uint32_t id = ReadU32(0x424170 + 4);
  AddLoopSound(kSources + 192);
  EXPECT_EQ(ReadU32(0x4241C0), 4u);
  EXPECT_EQ(ReadU32(0x4241C8 + 4), 2u);
  EXPECT_EQ(ReadU32(0x4241E8), kSources + 192);
  EXPECT_EQ(ReadU32(kSources + 192 + 4), 2u);
  UpdateLoopSounds(kListener, 0);
  EXPECT_EQ(ReadU32(0x424170 + 4), id);

  // After a reset the next contact takes slot 0 again and the note word of
  // selector 1 (3): 387 fine steps up for the first sound, 128 x (3 - 12)
  // = -1152 for the second.
  ResetLoopSounds();
  for (std::uint32_t n = 0; n < 3; ++n) EXPECT_EQ(ReadU32(0x4241C4 + 4 * n), 0u);
  EXPECT_EQ(ReadU32(0x4241C0), 0u);
  EXPECT_EQ(ReadF32(0x4241D0), 40.0f) << "the reset keeps the reference";
  AddLoopSound(kSources + 192);
  EXPECT_EQ(ReadF32(0x4241D0), 43.0f);
  EXPECT_EQ(ReadF32(0x4241DC), 3.5f);
  EXPECT_EQ(ReadU32(0x4241C4), 1u);
  EXPECT_EQ(ReadU32(kSources + 192 + 4), 0u);
  UpdateLoopSounds(kListener, 1);
  Flush();
  EXPECT_EQ(mixer_->Voice(6).pitch, Pitch(63, 3));
  EXPECT_EQ(mixer_->Voice(7).pitch, Pitch(51, 0));
  ClearLoopSounds();
  EXPECT_EQ(ReadU32(0x4241C4), 0u);
  EXPECT_EQ(ReadU32(0x4241C0), 0u);
  EXPECT_EQ(ReadF32(0x4241D0), 43.0f) << "clearing keeps the reference";
  // Only the three slots are looked at: the word after their states (the
  // reference vector) is not a fourth state even when it reads 1.
  WriteU32(0x4241D0, 1);
  WriteU32(0x4241EC, kSources);
  UpdateLoopSounds(kListener, 0);
  EXPECT_EQ(ReadU32(0x4241D0), 1u);
}

// The extra looping sound: entry 1 (bank 7, sound 3 at 0x406908), factor
// index 2 (0.8 at 0x406918). The level is (value - reference) x 255 clamped
// to 0-255, times the factor.
TEST_F(PositionalTest, TheExtraLoopSoundFollowsItsValueFromTheReference) {
  WriteU16(0x406908, 7);
  WriteU16(0x406908 + 4, 3);
  WriteF32(0x406918, 0.8f);
  WriteF32(0x40691C, 2.0f);
  constexpr std::uint32_t kValue = 0x520500;
  SelectExtraLoopSound(1);
  EXPECT_EQ(ReadU32(0x424238), 1u);
  EXPECT_EQ(ReadU32(0x42423C), 0u);
  WriteF32(kValue + 4, 0.25f);
  UpdateExtraLoopSound(kValue, 0, 2);  // takes the reference, starts nothing
  EXPECT_EQ(ReadF32(0x424240), 0.25f);
  EXPECT_EQ(ReadU32(0x42423C), 1u);
  EXPECT_EQ(ReadU32(0x4241F0 + 4), 0u);
  WriteF32(kValue + 4, 0.75f);
  UpdateExtraLoopSound(kValue, 1, 2);  // 127.5 x 0.8
  EXPECT_EQ(ReadU32(0x42423C), 2u);
  Flush();
  EXPECT_EQ(mixer_->Voice(0).current_address, SoundAddress(3));
  EXPECT_EQ(mixer_->Voice(0).volume_left, MixVolume(102));
  EXPECT_EQ(mixer_->Voice(0).volume_right, MixVolume(102));
  struct Step {
    float value;
    std::int32_t level;
  } steps[] = {{2.0f, 204}, {0.1f, 0}, {0.5f, 51}};
  for (const Step& s : steps) {
    WriteF32(kValue + 4, s.value);
    UpdateExtraLoopSound(kValue, 0, 2);
    Flush();
    EXPECT_EQ(mixer_->Voice(0).volume_left, MixVolume(s.level)) << s.value;
  }
  EXPECT_EQ(StopExtraLoopSound(), 0);
  Flush();
  EXPECT_EQ(mixer_->Voice(0).key_off, 1);

  // The FPU subtract drops a tiny reference: (0.5 - 2^-30) x 255 is 127.5
  // and twice that 255 (a VU subtract would give 254).
  SelectExtraLoopSound(1);
  WriteF32(kValue + 4, 0x1p-30f);
  UpdateExtraLoopSound(kValue, 0, 3);
  WriteF32(kValue + 4, 0.5f);
  UpdateExtraLoopSound(kValue, 1, 3);
  const int voice = ReadU8(0x4241F0 + 14);
  Flush();
  EXPECT_EQ(mixer_->Voice(voice).volume_left, MixVolume(255));
  // Another state does nothing.
  WriteU32(0x42423C, 3);
  const std::uint32_t id = ReadU32(0x4241F0 + 4);
  UpdateExtraLoopSound(kValue, 1, 3);
  EXPECT_EQ(ReadU32(0x4241F0 + 4), id);
  EXPECT_EQ(ReadU32(0x42423C), 3u);
  // A first call with the start flag takes the reference and starts the
  // sound at once (at level 0).
  SelectExtraLoopSound(1);
  UpdateExtraLoopSound(kValue, 1, 3);
  EXPECT_EQ(ReadF32(0x424240), 0.5f);
  EXPECT_EQ(ReadU32(0x42423C), 2u);
  EXPECT_NE(ReadU32(0x4241F0 + 4), id) << "started";
}

}  // namespace
}  // namespace positional_test
}  // namespace tavo::game
