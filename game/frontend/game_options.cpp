/*
 * Writes default values into the guest records and options blocks, bounds the totals, and pushes
 * the stored options into sound, display and vibration. The reset helpers take a block address, so
 * the same code fills the live blocks and a save slot. Resets change memory alone: sound and
 * picture follow once ApplyOptionSettings or one of the single apply functions has run. The apply
 * functions read the options and leave them unchanged.
 */
#include "frontend/game_options.h"

#include <algorithm>

#include "framework/display.h"
#include "framework/menu_page.h"
#include "framework/scene_manager.h"
#include "guest_memory.h"
#include "input/pad_layer.h"
#include "ps2_float.h"
#include "saving/mission_records.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::LoadF32;
using guest::LoadS8;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;

namespace {

namespace go = game_options;

// GameRecords layout as the reset writes it.
constexpr std::uint32_t kOwnershipWords = 8;     // 6 x u64
constexpr std::uint32_t kOwnershipWordCount = 6;
constexpr std::uint32_t kZeroedFrom = 56;        // totals, sorties and score records
// The range ends at 56 + 268 + 2260 = 2584, exactly where kPoints begins, so it also covers both
// score tables.
constexpr std::uint32_t kZeroedBytes = 268 + 2260;
constexpr std::uint32_t kScoreRecords = 324;
constexpr std::uint32_t kScoreRecordCount = 108;
// 324 + 108 x 20 = 2484, so the further scores follow directly.
constexpr std::uint32_t kScoreRecordBytes = 20;
constexpr std::uint32_t kFurtherScores = 2484;
constexpr std::uint32_t kFurtherScoreCount = 5;
constexpr std::uint32_t kPoints = 2584;
constexpr std::uint32_t kTimeLogs = 2588;
constexpr std::uint32_t kTimeLogHalfwords = 1088;
// One hour at 60 frames per second: the value words of an empty score record.
constexpr std::uint32_t kEmptyScoreFrames = 216000;

// ClampSaveRecords bounds.
constexpr std::int32_t kMostPoints = 999999999;
// This is above the largest signed 32-bit value, so the total has to be compared unsigned.
constexpr std::uint32_t kMostPlayFrames = 2159999940u;  // 9999:59:59
constexpr std::uint32_t kMostTotal = 999999;
constexpr std::uint32_t kTotalAircraftWord = 60;
constexpr std::uint32_t kTotalTargetsWord = 64;
constexpr std::uint32_t kSortieWord = 68;
constexpr std::uint32_t kMostSorties = 62999937u;  // 63 x 999999
constexpr std::uint32_t kSortieCounters = 72;
// The counters end at 72 + 4 x 63 = 324, where the score records start.
constexpr std::uint32_t kSortieCounterCount = 63;

constexpr std::uint16_t kDefaultDifficulty = 2;
constexpr std::uint16_t kDefaultAircraft = 2;
constexpr std::uint8_t kFullVolume = 15;
constexpr std::uint8_t kNeutralBrightness = 3;
constexpr std::uint16_t kDefaultControllerWord = 8;  // vibration on
constexpr std::uint32_t kPlayers = 2;

// The comparison is unsigned: a word with its top bit set counts as huge and becomes `most`, not
// zero.
void ClampBelow(std::uint32_t address, std::uint32_t most) {
  if (LoadU32(address) > most) StoreU32(address, most);
}

// The user options of a block (offsets +12..+27), in the order the game
// writes them.
void ResetUserOptions(std::uint32_t options) {
  StoreU32(options + go::kSoundOutput, 0);
  for (const std::uint32_t group : {3u, 0u, 1u, 2u}) StoreU8(options + go::kVolumeLevels + group, kFullVolume);
  StoreU8(options + go::kOffsetY, 0);
  StoreU8(options + go::kBrightness, kNeutralBrightness);
  StoreU8(options + go::kFlags, 0);
  StoreU8(options + go::kOffsetX, 0);
  StoreU16(options + go::kControllerWords + 2, kDefaultControllerWord);
  StoreU16(options + go::kControllerWords, kDefaultControllerWord);
}

}  // namespace

// Rebuilds a records block at any guest address. The tables overlap the zeroed range, so the fill
// has to come before the score values are written.
void ResetRecordsBlock(std::uint32_t records) {
  StoreU32(records + game_records::kProgressFlags, 0);
  StoreU32(records + game_records::kSpecialMissionBits, 1);
  for (std::uint32_t i = 0; i < kOwnershipWordCount; ++i)
    StoreU64(records + kOwnershipWords + 8 * i, LoadU64(kDefaultOwnershipWords + 8 * i));
  guest::GuestMemory::Instance().Fill(records + kZeroedFrom, 0, kZeroedBytes);
  for (std::uint32_t i = 0; i < kScoreRecordCount; ++i) {
    const std::uint32_t score = records + kScoreRecords + kScoreRecordBytes * i;
    // The first eight bytes of a record keep the zeros of the fill; just these three words get the
    // one-hour value.
    for (const std::uint32_t word : {8u, 12u, 16u}) StoreU32(score + word, kEmptyScoreFrames);
  }
  for (std::uint32_t k = 0; k < kFurtherScoreCount; ++k) {
    const std::uint32_t to = records + kFurtherScores + kScoreRecordBytes * k;
    const std::uint32_t from = kDefaultFurtherScores + kScoreRecordBytes * k;
    // A 20-byte record is copied as 8 + 8 + 4 bytes.
    StoreU64(to + 0, LoadU64(from + 0));
    StoreU64(to + 8, LoadU64(from + 8));
    StoreU32(to + 16, LoadU32(from + 16));
  }
  StoreU32(records + kPoints, 0);
  // An empty log halfword is 0xFFFF, not zero, so this part lies outside the fill.
  for (std::uint32_t i = 0; i < kTimeLogHalfwords; ++i) StoreU16(records + kTimeLogs + 2 * i, 0xFFFF);
}

// Touches the first twelve bytes of the options; the user options from +12 on keep their values.
void ResetProgressAndSelections(std::uint32_t options) {
  StoreU16(options + go::kWeapon, 0);
  StoreU16(options + go::kAircraft, kDefaultAircraft);
  StoreU16(options + go::kCampaignMission, 0);
  StoreU16(options + go::kDifficulty, kDefaultDifficulty);
  StoreU16(options + go::kUnused, 0);
  StoreU16(options + go::kColour, 0);
}

void ResetGameSettings() {
  ResetRecordsBlock(kGameRecordsAddress);
  ResetProgressAndSelections(kGameOptions);
  ResetUserOptions(kGameOptions);
  // The word holds the address of the result, so it must already point to valid guest memory when
  // the settings are reset.
  StoreU16(LoadU32(kMissionResultWord), 0);
}

void ResetOptionsAndRecords() {
  ResetProgressAndSelections(kGameOptions);
  ResetRecordsBlock(kGameRecordsAddress);
}

// Writes nothing to the live blocks, and leaves the slot's last four bytes as they were.
void ResetSaveImage(std::uint32_t image) {
  ResetRecordsBlock(image);
  ResetProgressAndSelections(image + kSaveImageOptions);
  ResetUserOptions(image + kSaveImageOptions);
}

void ClampSaveRecords(std::uint32_t records) {
  // Points are the one signed total here: a negative value becomes 0, while the unsigned totals
  // below have just an upper bound.
  const std::int32_t points = guest::LoadS32(records + kPoints);
  StoreU32(records + kPoints, static_cast<std::uint32_t>(std::clamp(points, 0, kMostPoints)));
  ClampBelow(records + game_records::kTotalTime, kMostPlayFrames);
  ClampBelow(records + kTotalAircraftWord, kMostTotal);
  ClampBelow(records + kTotalTargetsWord, kMostTotal);
  for (std::uint32_t i = 0; i < kSortieCounterCount; ++i) ClampBelow(records + kSortieCounters + 4 * i, kMostTotal);
  // The sum is bounded on its own and not added up again from the 63 counters.
  ClampBelow(records + kSortieWord, kMostSorties);
}

void ApplySoundSettings(std::uint32_t block) {
  // The driver's modes start at 1: a clear bit gives mode 1, a set bit mode 2.
  SetSoundOutputMode(static_cast<std::int32_t>((LoadU32(block) & 1u) + 1));
  for (std::uint32_t group = 0; group < 4; ++group) {
    const float level = static_cast<float>(LoadS8(block + 4 + group));
    // Level 15 becomes 1.0 and level 3 becomes 0.2. The byte is not bounded here, so a larger
    // level would give more than 1.0.
    SetVolumeGroup(guest::FpuDiv(level, 15.0f), group);
  }
}

void ApplyVibrationSettings(std::uint32_t words) {
  for (std::uint32_t player = 0; player < kPlayers; ++player) {
    // Bit 3 alone decides: the default word 8 gives 1, and the other bits are ignored.
    const std::uint32_t word = LoadU16(words + 2 * player);
    SetVibrationEnabled(GetPlayerControlRecord(player), static_cast<std::int32_t>((word >> 3) & 1u), 0);
  }
}

void ApplyOptionSettings() {
  ApplySoundSettings(kGameOptions + go::kSound);
  ApplyScreenOffset(kOptionDisplayBytes);
  ApplyBrightness(kOptionDisplayBytes);
  ApplyVibrationSettings(kOptionControllerWords);
  const std::uint32_t flags_word = MainContextAddress() + scene_field::kFlags;
  const std::uint32_t flags = LoadU32(flags_word);
  const bool wide = (LoadU8(kOptionDisplayBytes) & 1u) != 0;
  // Changes the one picture flag and keeps the rest of the context's flag word.
  StoreU32(flags_word, wide ? flags | kFlagWidePicture : flags & ~kFlagWidePicture);
}

// Turns the level into a factor around 1.0, with separate step sizes for the two directions. Level
// 5 gives 1 + 2 x the upper step, level 1 gives 1 - 2 x the lower step, and level 3 stays exactly
// 1.0 without reading a step.
void ApplyBrightness(std::uint32_t display) {
  const std::int32_t level = LoadU8(display + 1);
  float factor = 1.0f;
  if (level > kNeutralBrightness) {
    const float steps = static_cast<float>(level - kNeutralBrightness);
    factor = guest::FpuAdd(1.0f, guest::FpuMul(steps, LoadF32(kBrightnessStepUp)));
  } else if (level < kNeutralBrightness) {
    const float steps = static_cast<float>(kNeutralBrightness - level);
    factor = guest::FpuSub(1.0f, guest::FpuMul(steps, LoadF32(kBrightnessStepDown)));
  }
  const std::uint32_t ctx = MainContextAddress();
  // The three channels get the same factor, so brightness does not shift the colours.
  for (const std::uint32_t channel : {8u, 0u, 4u}) StoreF32(ctx + display_field::kBrightness + channel, factor);
}

// Changes the stored option; the picture follows at the next ApplyBrightness.
void ResetBrightnessOption(std::uint32_t display) { StoreU8(display + 1, kNeutralBrightness); }

void ResetScreenOffsetOption(std::uint32_t display) {
  StoreU8(display + 3, 0);
  StoreU8(display + 2, 0);
}

// The pointer leads straight into guest memory, so a write through it changes the live option. It
// is requested for one byte; the neighbouring options are not part of it.
std::uint8_t* GetOptionFlags() { return guest::GuestMemory::Instance().HostPointer(kOptionDisplayBytes, 1); }

}  // namespace tavo::game
