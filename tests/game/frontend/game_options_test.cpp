// The game options and records blocks over the sound layer's fixture (the
// real SOUND service on a mixer of its own): the defaults of the live blocks
// and of a save slot, the partial reset of a new campaign, the clamps of
// loaded records, and the options pushed to the sound driver, the display
// fields, the pads and the main context's flags.
#include "frontend/game_options.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "sound/sound.h"
#include "../sound/sound_fixture.h"

namespace game_options_test {

using namespace tavo::game;

namespace {

constexpr std::uint32_t kRecords = 0x2A0318;
constexpr std::uint32_t kOptions = 0x2A15B8;
constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kResult = 0x700000;
constexpr std::uint32_t kSlot = 0x680000;  // a save slot of 4800 bytes

std::vector<std::uint8_t> Bytes(std::uint32_t count, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(count);
  for (std::uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(seed + 7 * i);
  return bytes;
}

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

class GameOptions : public tavo::test::SoundLayerTest {
 protected:
  void SetUp() override {
    SoundLayerTest::SetUp();
    WriteU32(0x4104A8, kContext);
    WriteU32(0x4114D8, kResult);
    // The executable's default tables: ownership words and the further
    // missions' score records.
    WriteBytes(0x2A0280, Bytes(48, 0x31));
    WriteBytes(0x2A02B0, Bytes(100, 0x52));
  }

  // A slot as the defaults leave it: records at +0, options at +4768, and
  // `untouched` in the four bytes +4764..+4767 and the slot's last four.
  static std::vector<std::uint8_t> DefaultSlot(std::uint8_t untouched) {
    std::vector<std::uint8_t> s(4800, 0);
    Put32(s, 4, 1);
    const std::vector<std::uint8_t> owned = Bytes(48, 0x31), further = Bytes(100, 0x52);
    std::copy(owned.begin(), owned.end(), s.begin() + 8);
    for (std::size_t i = 0; i < 108; ++i)
      for (const std::size_t w : {8u, 12u, 16u}) Put32(s, 324 + 20 * i + w, 216000);
    std::copy(further.begin(), further.end(), s.begin() + 2484);
    std::fill(s.begin() + 2588, s.begin() + 4764, 0xFF);
    std::fill(s.begin() + 4764, s.begin() + 4768, untouched);
    const std::uint8_t options[28] = {0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 15, 15, 15, 15, 0, 3, 0, 0, 8, 0, 8, 0};
    std::copy(std::begin(options), std::end(options), s.begin() + 4768);
    std::fill(s.begin() + 4796, s.end(), untouched);
    return s;
  }

  // The first words of the commands queued this frame (after the current
  // send buffer's count word).
  std::vector<std::uint32_t> SendWords(std::uint32_t count) {
    std::vector<std::uint32_t> words;
    for (std::uint32_t i = 0; i < count; ++i) words.push_back(ReadU32(GetSoundSendBuffer() + 4 + 4 * i));
    return words;
  }
  std::array<float, 4> GroupLevels() {
    std::array<float, 4> levels{};
    for (std::uint32_t g = 0; g < 4; ++g) levels[g] = ReadF32(0x34F5C0 + 4 * g);
    return levels;
  }
};

TEST_F(GameOptions, StartUpDefaultsAndANewSaveSlotAreTheSameBytes) {
  Memory().Fill(kRecords, 0xA5, 4800);
  WriteU16(kResult, 0xBEEF);
  WriteU16(kResult + 2, 0xCAFE);
  ResetGameSettings();
  const std::vector<std::uint8_t> expected = DefaultSlot(0xA5);
  const std::vector<std::uint8_t> live = ReadBytes(kRecords, 4800);
  for (std::size_t i = 0; i < 4800; ++i) ASSERT_EQ(live[i], expected[i]) << "live byte +" << i;
  EXPECT_EQ(ReadU16(kResult), 0u) << "the pending mission result is cleared";
  EXPECT_EQ(ReadU16(kResult + 2), 0xCAFEu);

  Memory().Fill(kSlot, 0x5C, 4800);
  ResetSaveImage(kSlot);
  const std::vector<std::uint8_t> slot_expected = DefaultSlot(0x5C);
  const std::vector<std::uint8_t> slot = ReadBytes(kSlot, 4800);
  for (std::size_t i = 0; i < 4800; ++i) ASSERT_EQ(slot[i], slot_expected[i]) << "slot byte +" << i;
  EXPECT_EQ(ReadU16(kResult + 2), 0xCAFEu);
}

// A new campaign with reset: progress, selections and records go back to
// their defaults; the user options (+12..+27) stay.
TEST_F(GameOptions, ANewCampaignKeepsTheUserOptions) {
  Memory().Fill(kRecords, 0xA5, 4768);
  const std::vector<std::uint8_t> options = Bytes(28, 0x90);
  WriteBytes(kOptions, options);
  WriteU16(kResult, 0xBEEF);
  ResetOptionsAndRecords();
  const std::vector<std::uint8_t> expected = DefaultSlot(0xA5);
  const std::vector<std::uint8_t> after = ReadBytes(kRecords, 4800);
  for (std::size_t i = 0; i < 4768 + 12; ++i) ASSERT_EQ(after[i], expected[i]) << "byte +" << i;
  for (std::size_t i = 12; i < 28; ++i) EXPECT_EQ(after[4768 + i], options[i]) << "option +" << i;
  EXPECT_EQ(ReadU16(kResult), 0xBEEFu);
}

TEST_F(GameOptions, LoadedRecordsAreClampedToTheirBounds) {
  struct Case {
    std::uint32_t offset, value, clamped;
  } cases[] = {
      {2584, static_cast<std::uint32_t>(-5), 0},       {2584, 1000000000, 999999999},
      {2584, 999999999, 999999999},                     {2584, 0x80000000u, 0},
      {56, 0xFFFFFFFFu, 2159999940u},                   {56, 2159999941u, 2159999940u},
      {56, 2159999940u, 2159999940u},                   {60, 1000000, 999999},
      {60, 0xFFFFFFFFu, 999999},                        {60, 999999, 999999},
      {64, 1000000, 999999},                            {68, 62999938, 62999937},
      {68, 0x90000000u, 62999937},                      {68, 62999937, 62999937},
      {72, 1000000, 999999},                            {72 + 4 * 31, 0xFFFFFFFFu, 999999},
      {72 + 4 * 62, 1000000, 999999},                   {72 + 4 * 62, 999999, 999999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "+" << c.offset << " = " << c.value);
    Memory().Fill(kRecords, 0, 4768);
    WriteU32(kRecords + c.offset, c.value);
    WriteU32(kRecords + 72 + 4 * 63, 0xFFFFFFFFu);  // past the sortie counters
    ClampSaveRecords(kRecords);
    EXPECT_EQ(ReadU32(kRecords + c.offset), c.clamped);
    EXPECT_EQ(ReadU32(kRecords + 72 + 4 * 63), 0xFFFFFFFFu);
  }
}

// Level 3 is 1.0 whatever the steps; above it 1 + (level - 3) x the step at
// 0x40DA7C, below it 1 - (3 - level) x the step at 0x40DA78, with the FPU's
// add, which drops the smaller operand's low bits, and its overflow to the
// largest float; the result goes to the main context's +128, +132 and +136.
TEST_F(GameOptions, BrightnessLevelsGiveTheirFactors) {
  struct Case {
    std::uint8_t level;
    float up, down;
    std::uint32_t factor_bits;
  } cases[] = {
      {3, 0.5f, 0.5f, 0x3F800000},                    // 1.0
      {4, 0.25f, 0.5f, 0x3FA00000},                   // 1.25
      {6, 0.25f, 0.5f, 0x3FE00000},                   // 1.75
      {9, 0.25f, 0.5f, 0x40200000},                   // 2.5: the upper rule goes on
      {2, 0.5f, 0.125f, 0x3F600000},                  // 0.875
      {0, 0.5f, 0.125f, 0x3F200000},                  // 0.625
      {6, std::bit_cast<float>(0x33000000u), 0.5f, 0x3F800000},  // 1 + 1.5 x 2^-24: the low bit is dropped
      {0, 0.5f, std::bit_cast<float>(0x33000000u), 0x3F7FFFFF},  // 1 - 1.5 x 2^-24 likewise
      {6, std::bit_cast<float>(0x7F7FFFFFu), 0.5f, 0x7F7FFFFF},  // the largest float, not infinity
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << int(c.level) << " factor " << std::hex << c.factor_bits);
    WriteF32(0x40DA7C, c.up);
    WriteF32(0x40DA78, c.down);
    for (const std::uint32_t f : {124u, 128u, 132u, 136u, 140u}) WriteF32(kContext + f, 7.0f);
    WriteU8(0x2A15CC + 1, c.level);
    ApplyBrightness(0x2A15CC);
    for (const std::uint32_t f : {128u, 132u, 136u})
      EXPECT_EQ(std::bit_cast<std::uint32_t>(ReadF32(kContext + f)), c.factor_bits) << "+" << f;
    EXPECT_EQ(ReadF32(kContext + 124), 7.0f);
    EXPECT_EQ(ReadF32(kContext + 140), 7.0f);
  }
}

TEST_F(GameOptions, TheDisplayResetsTouchOnlyTheirBytes) {
  WriteBytes(0x2A15CC, {0x0F, 6, 0xFB, 7});
  ResetBrightnessOption(0x2A15CC);
  EXPECT_EQ(ReadBytes(0x2A15CC, 4), (std::vector<std::uint8_t>{0x0F, 3, 0xFB, 7}));
  ResetScreenOffsetOption(0x2A15CC);
  EXPECT_EQ(ReadBytes(0x2A15CC, 4), (std::vector<std::uint8_t>{0x0F, 3, 0, 0}));

  std::uint8_t* flags = GetOptionFlags();
  EXPECT_EQ(flags, Memory().HostPointer(0x2A15CC, 1));
  *flags = 0x0A;
  EXPECT_EQ(ReadU8(0x2A15CC), 0x0A);
}

// Bit 3 of each player's controller word turns vibration on: the control
// record's (main context +528 + 80 x player) flag +68 bit 0 is the off bit.
TEST_F(GameOptions, ControllerWordsSetEachPlayersVibration) {
  struct Case {
    std::uint16_t word0, word1;
    bool off0, off1;
  } cases[] = {
      {8, 8, false, false},
      {0, 0, true, true},
      {0xFFF7, 0x0008, true, false},
      {0x000F, 0x0007, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.word0 << " " << c.word1);
    WriteU16(0x600000, c.word0);
    WriteU16(0x600002, c.word1);
    Memory().Fill(kContext + 528, 0, 160);
    WriteU8(kContext + 528 + 68, c.off0 ? 0xFE : 0xFF);
    WriteU8(kContext + 608 + 68, c.off1 ? 0xFE : 0xFF);
    ApplyVibrationSettings(0x600000);
    EXPECT_EQ(ReadU8(kContext + 528 + 68), c.off0 ? 0xFF : 0xFE);
    EXPECT_EQ(ReadU8(kContext + 608 + 68), c.off1 ? 0xFF : 0xFE);
    // No test pulse: the motor levels (+69, +70) and their timers (+72,
    // +76) stay 0 on a pad that is no flight stick (type +0 = 0).
    for (const std::uint32_t record : {kContext + 528, kContext + 608}) {
      std::vector<std::uint8_t> rest = ReadBytes(record, 80);
      rest[68] = 0;
      EXPECT_EQ(rest, std::vector<std::uint8_t>(80, 0)) << "record " << std::hex << record;
    }
  }
}

// The sound part from any 8-byte block: output mode 1 (stereo) or 2 (mono)
// from bit 0 of the word, then each group at its signed level / 15.
TEST_F(GameOptions, SoundSettingsReachTheDriverAndTheVolumeGroups) {
  StartDriver();
  struct Case {
    std::uint32_t output;
    std::array<std::uint8_t, 4> levels;
    std::uint32_t mode;
    std::array<float, 4> group_levels;
  } cases[] = {
      {0, {15, 15, 15, 15}, 1, {1.0f, 1.0f, 1.0f, 1.0f}},
      {1, {0, 5, 10, 3}, 2, {0.0f, 5.0f / 15.0f, 10.0f / 15.0f, 0.2f}},
      {0xFFFFFFFE, {30, 0xFE, 1, 15}, 1, {2.0f, -2.0f / 15.0f, 1.0f / 15.0f, 1.0f}},
      {3, {15, 15, 15, 15}, 2, {1.0f, 1.0f, 1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    UpdateSoundDriver();  // an empty send buffer
    WriteU32(0x600000, c.output);
    for (std::uint32_t g = 0; g < 4; ++g) WriteU8(0x600004 + g, c.levels[g]);
    ApplySoundSettings(0x600000);
    EXPECT_EQ(SendWords(2), (std::vector<std::uint32_t>{14, c.mode})) << "the output mode command";
    EXPECT_EQ(GroupLevels(), c.group_levels);
  }
}

// The stored options at start-up, and everything on a load: sound, screen
// offset (clamped only when applied), brightness, vibration and the 16:9
// flag of the main context.
TEST_F(GameOptions, StoredOptionsReachEveryConsumer) {
  StartDriver();
  WriteF32(0x40DA7C, 0.25f);
  WriteF32(0x40DA78, 0.125f);
  WriteU64(kContext + 152, 0);                     // SMODE2: frame mode
  WriteU64(kContext + 168, 0xFFFFFFFFFF800000ull);  // DISPLAY: the bits above the offsets
  struct Case {
    std::uint8_t flags;
    std::int8_t x, y;
    std::uint32_t context_flags, context_flags_after;
    std::uint64_t display;
  } cases[] = {
      {0x01, 100, -3, 0x00000300, 0x00010300, 0xFFFFFFFFFF800000ull | 732 | 22ull << 12},
      {0x0E, -100, 12, 0x00010300, 0x00000300, 0xFFFFFFFFFF800000ull | 540 | 37ull << 12},
      {0x0F, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF800000ull | 636 | 25ull << 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.flags));
    UpdateSoundDriver();
    WriteBytes(kOptions + 12, {1, 0, 0, 0, 15, 6, 0, 0xFD, c.flags, 4, static_cast<std::uint8_t>(c.x),
                               static_cast<std::uint8_t>(c.y), 8, 0, 0, 0});
    WriteU32(kContext, c.context_flags);
    WriteU8(kContext + 528 + 68, 0xFF);
    WriteU8(kContext + 608 + 68, 0xFE);
    ApplyOptionSettings();
    EXPECT_EQ(SendWords(2), (std::vector<std::uint32_t>{14, 2}));
    EXPECT_EQ(GroupLevels(), (std::array<float, 4>{1.0f, 0.4f, 0.0f, -0.2f}));
    EXPECT_EQ(ReadU64(kContext + 168), c.display);
    EXPECT_EQ(static_cast<std::int8_t>(ReadU8(kOptions + 22)), c.x) << "the stored offset stays";
    EXPECT_EQ(static_cast<std::int8_t>(ReadU8(kOptions + 23)), c.y);
    for (const std::uint32_t f : {128u, 132u, 136u}) EXPECT_EQ(ReadF32(kContext + f), 1.25f);
    EXPECT_EQ(ReadU8(kContext + 528 + 68), 0xFE) << "player 1's vibration on";
    EXPECT_EQ(ReadU8(kContext + 608 + 68), 0xFF) << "player 2's vibration off";
    EXPECT_EQ(ReadU32(kContext), c.context_flags_after);
  }
}

// The sound layer's start-up ends with the stored options' sound part.
TEST_F(GameOptions, TheSoundStartUpAppliesTheStoredLevels) {
  StartDriver();
  UpdateSoundDriver();
  WriteBytes(kOptions + 12, {1, 0, 0, 0, 15, 3, 0, 9});
  InitSoundVolumes();
  EXPECT_EQ(GroupLevels(), (std::array<float, 4>{1.0f, 0.2f, 0.0f, 0.6f}));
  // The write offset (control block 0x33E558 +20) counts the count word.
  bool mono = false;
  const std::uint32_t buffer = GetSoundSendBuffer();
  for (std::uint32_t at = buffer + 4; at + 8 <= buffer + ReadU32(0x33E558 + 20); at += 4)
    mono = mono || (ReadU32(at) == 14 && ReadU32(at + 4) == 2);
  EXPECT_TRUE(mono) << "the mono output command is queued";
}

}  // namespace
}  // namespace game_options_test
