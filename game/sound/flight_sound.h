// Flight sound channels: each player's looping engine sounds (eleven channel
// requests whose levels and pitches follow the engine value and airspeed), the
// wind sound, the one-shot of an engine swing, the proximity sound of three
// missions and the reverb depth that follows the altitude. One or two players;
// the flight sound mode decides which player is heard.
#pragma once

#include <cstdint>

namespace tavo::game {

namespace flight_sound_addr {
constexpr std::uint32_t kRecords = 0x33D7C0u;  // 192 bytes per player
constexpr std::uint32_t kActive = 0x33D858u;
constexpr std::uint32_t kChannelSounds = 0x33D4C0u;  // 16-bit per channel
constexpr std::uint32_t kMixOnePlayer = 0x33D448u;
constexpr std::uint32_t kMixPlayer0 = 0x33D470u;
constexpr std::uint32_t kMixPlayer1 = 0x33D498u;
constexpr std::uint32_t kChannels = 0x423880u;  // 11 requests per player
constexpr std::uint32_t kParameterSlots = 0x423EB0u;  // 80 bytes per player
constexpr std::uint32_t kTableBlocks = 0x423F50u;     // 270 bytes per player
constexpr std::uint32_t kEngineParams = 0x420610u;
// Per-player words (index = player).
constexpr std::uint32_t kCooldown = 0x410C88u;
constexpr std::uint32_t kLowCounter = 0x410C90u;
constexpr std::uint32_t kHighCounter = 0x410C98u;
constexpr std::uint32_t kLowArmed = 0x410CA0u;
constexpr std::uint32_t kHighArmed = 0x410CA8u;
constexpr std::uint32_t kBankSlot = 0x410CC8u;
constexpr std::uint32_t kBankId = 0x410CD0u;
constexpr std::uint32_t kSlotWord28 = 0x410CE0u;
constexpr std::uint32_t kSlotWord32 = 0x410CE8u;
constexpr std::uint32_t kChannelsOn = 0x410CD8u;
constexpr std::uint32_t kMode = 0x410CDCu;
// 16-bit constants set at set-up.
constexpr std::uint32_t kSpeedThreshold = 0x410CF0u;
constexpr std::uint32_t kLevelFactor = 0x410CF2u;
constexpr std::uint32_t kPitchFactor = 0x410CF4u;
constexpr std::uint32_t kDivisor = 0x410CF6u;
constexpr std::uint32_t kChannelMasks = 0x4117F8u;  // 16-bit per player
// Game constants.
constexpr std::uint32_t kRiseThreshold = 0x4068A8u;  // doubles
constexpr std::uint32_t kFallThreshold = 0x4068B0u;
constexpr std::uint32_t kLowBound = 0x4068B8u;
constexpr std::uint32_t kHighBound = 0x4068C0u;
constexpr std::uint32_t kEngineLimit = 0x4068C8u;
constexpr std::uint32_t kReverbEntries = 0x4068D0u;  // 8 bytes per kind
constexpr std::uint32_t kEngineLimitValue = 0x40FFA4u;  // floats
constexpr std::uint32_t kAngleHigh = 0x40FFA8u;
constexpr std::uint32_t kAngleHighStep = 0x40FFACu;
constexpr std::uint32_t kAngleLow = 0x40FFB0u;
constexpr std::uint32_t kAngleLowStep = 0x40FFB4u;
}  // namespace flight_sound_addr

// Offsets of a player's flight sound record.
namespace flight_sound_field {
constexpr std::uint32_t kWindRequest = 0;
constexpr std::uint32_t kProximityRequest = 80;
constexpr std::uint32_t kCleared = 156;
constexpr std::uint32_t kAircraftKind = 160;
constexpr std::uint32_t kMask = 164;
constexpr std::uint32_t kBankSlot = 168;
constexpr std::uint32_t kBankId = 172;
constexpr std::uint32_t kTableBlock = 176;
constexpr std::uint32_t kFlags = 180;
constexpr std::uint32_t kPreviousAngle = 184;
constexpr std::uint32_t kProximityLevel = 188;
}  // namespace flight_sound_field

constexpr std::uint32_t kFlightSoundChannels = 11;

void SetFlightSoundSource(std::uint32_t player, std::uint32_t aircraft_kind, std::uint32_t mask);
// +176 = the table block, +168 = the next free bank slot, where the bank
// header is registered.
void RegisterPlayerSoundBank(std::uint32_t player, std::uint32_t block, std::uint32_t header);
void SetupFlightSound(std::uint32_t player_count);
void StartFlightSound();
void StopFlightSound();
// Which players are heard: 0 one player, 1 both, 2 player 0, 3 player 1.
void SetFlightSoundMode(std::uint32_t mode);
void UpdateFlightSoundChannels();
void UpdatePlayerEngineSound(std::uint32_t params);
void ClearFlightSoundTimers(std::uint32_t player);
std::int32_t StopFlightChannel(std::uint32_t player, std::uint32_t channel);
// Starts a channel at a percent level; the new voice (255 when none).
std::uint32_t StartFlightChannel(std::uint32_t player, std::uint32_t channel, std::int32_t percent);

}  // namespace tavo::game
