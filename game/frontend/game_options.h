// The game's two persistent blocks and what pushes them into the running
// game. GameOptions (28 bytes at guest 0x2A15B8) holds the campaign
// position, the hangar selections and the user options; GameRecords (4768
// bytes at guest 0x2A0318, directly below it) the clear flags, ownership
// words, totals and best results. A save slot holds the records at +0 and the
// options at +4768 in the same layouts; the slot's last four bytes (+4796) are
// no part of either block and are carried as they are.
//
// The defaults copy two tables of the game's executable (the ownership words
// and the further missions' score records); the brightness steps are guest
// floats too. Nothing here is noexcept: the sound calls queue driver
// commands on the game thread.
#pragma once

#include <cstdint>

namespace tavo::game {

// GameOptions fields (offsets from the block).
namespace game_options {
constexpr std::uint32_t kCampaignMission = 0;  // u16, 0 when no campaign runs
constexpr std::uint32_t kDifficulty = 2;       // u16
constexpr std::uint32_t kUnused = 4;           // u16, only reset
constexpr std::uint32_t kAircraft = 6;         // u16, 1-21
constexpr std::uint32_t kColour = 8;           // u16, 0-2
constexpr std::uint32_t kWeapon = 10;          // u16, 0-3
constexpr std::uint32_t kSound = 12;           // the 8 bytes ApplySoundSettings reads
constexpr std::uint32_t kSoundOutput = 12;     // u32, bit 0 mono
constexpr std::uint32_t kVolumeLevels = 16;    // 4 x u8, 0..15
constexpr std::uint32_t kDisplay = 20;         // the 4 display bytes below
constexpr std::uint32_t kFlags = 20;           // u8: bit 0 16:9, bits 1-3 further on/off options
constexpr std::uint32_t kBrightness = 21;      // u8, 0..6, 3 neutral
constexpr std::uint32_t kOffsetX = 22;         // s8, -12..12 when applied
constexpr std::uint32_t kOffsetY = 23;         // s8
constexpr std::uint32_t kControllerWords = 24; // 2 x u16: bit 3 vibration on
constexpr std::uint32_t kBytes = 28;
}  // namespace game_options

// The display bytes of the live options (flags, brightness, x and y offset).
constexpr std::uint32_t kOptionDisplayBytes = 0x2A15CCu;
// The controller words of the live options.
constexpr std::uint32_t kOptionControllerWords = 0x2A15D0u;
// Where the options sit in a save slot.
constexpr std::uint32_t kSaveImageOptions = 4768;

// Default tables of the game's executable.
constexpr std::uint32_t kDefaultOwnershipWords = 0x2A0280u;  // 48 bytes
constexpr std::uint32_t kDefaultFurtherScores = 0x2A02B0u;   // 5 x 20 bytes
// The brightness steps per level below and above the neutral 3.
constexpr std::uint32_t kBrightnessStepDown = 0x40DA78u;
constexpr std::uint32_t kBrightnessStepUp = 0x40DA7Cu;

// Block resets.
void ResetRecordsBlock(std::uint32_t records);
void ResetProgressAndSelections(std::uint32_t options);
// Start-up defaults of both live blocks, and a cleared pending mission result.
void ResetGameSettings();
// A new campaign with reset: progress, selections and records; the user
// options stay.
void ResetOptionsAndRecords();
// The same defaults as ResetGameSettings written into a save slot.
void ResetSaveImage(std::uint32_t image);
// Bounds the totals of a loaded or updated records block.
void ClampSaveRecords(std::uint32_t records);

// Pushing the options to their consumers.
void ApplyOptionSettings();
// Output mode and group volumes from the 8 bytes at `block` (the layout of
// option +12..+19).
void ApplySoundSettings(std::uint32_t block);
// Both players' vibration from the controller words at `words`.
void ApplyVibrationSettings(std::uint32_t words);
// Display bytes at `display` (option +20..+23). The screen offset itself is
// the display set-up's ApplyScreenOffset (framework/display.h).
void ApplyBrightness(std::uint32_t display);
void ResetBrightnessOption(std::uint32_t display);
void ResetScreenOffsetOption(std::uint32_t display);
// Host pointer to the live option flag byte (option +20).
std::uint8_t* GetOptionFlags();

}  // namespace tavo::game
