// The flight scene's work area: one 6160-byte guest block allocated from the
// work arena when the scene starts, whose address is in the guest word
// kFlightWorkAreaWord. It opens with the five player views and holds the
// scene's counters, flags, view fades, title-card state and the pointer tables
// into the loaded data files. Everything is read and written through the
// offsets below.
#pragma once

#include <cstdint>

namespace tavo::game {

constexpr std::uint32_t kFlightWorkAreaWord = 0x4104C4u;
constexpr std::uint32_t kFlightWorkAreaBytes = 6160;

namespace flight_area {
constexpr std::uint32_t kViews = 0;              // 5 PlayerView records
constexpr std::uint32_t kViewBytes = 1088;
constexpr std::uint32_t kViewCount = 5;
constexpr std::uint32_t kOtSlots = 5440;         // 16 x 16-byte ordering table records
constexpr std::uint32_t kOverlayOt = 5696;       // ordering table of the closing overlay
constexpr std::uint32_t kActiveViews = 5712;     // u8
constexpr std::uint32_t kNextOtSlot = 5713;      // u8
constexpr std::uint32_t kClearedAtEntry = 5714;  // u8
constexpr std::uint32_t kFlightMode = 5715;      // u8, 0..4
constexpr std::uint32_t kStepFrames = 5716;      // u32, 0 on entry to every step
constexpr std::uint32_t kStepFrames2 = 5720;     // u32, kept like kStepFrames
constexpr std::uint32_t kSimFrames = 5724;       // u32, unpaused simulated frames since step 10
constexpr std::uint32_t kFrameClock = 5728;      // u32
constexpr std::uint32_t kArenaTop = 5732;        // u32, arena top after the sub-systems were created
constexpr std::uint32_t kFlags = 5736;           // u32, kFlight* below
constexpr std::uint32_t kTitleFrames = 5740;     // u32
constexpr std::uint32_t kFadeLevel = 5744;       // 2 x f32
constexpr std::uint32_t kFadeTime = 5752;        // 2 x f32
constexpr std::uint32_t kFadeTarget = 5760;      // 2 x f32
constexpr std::uint32_t kSequenceRunning = 5768; // u32
constexpr std::uint32_t kTitleFlags = 5772;      // u32: 1 shown, 2 fading out
constexpr std::uint32_t kTitleOpacity = 5776;    // f32
constexpr std::uint32_t kMissionFilePointers = 5780;   // 48 words
constexpr std::uint32_t kMissionFileEntries = 48;
constexpr std::uint32_t kAircraftFilePointers = 5972;  // 16 words per player, 64 bytes apart
constexpr std::uint32_t kAircraftFileEntries = 16;
constexpr std::uint32_t kAircraftFileStride = 64;
constexpr std::uint32_t kExtraFilePointers = 6100;     // 4 words
constexpr std::uint32_t kExtraFileEntries = 4;
constexpr std::uint32_t kClampRegister = 6120;   // u64 GS CLAMP_1
constexpr std::uint32_t kScissorRegister = 6144; // u64 GS SCISSOR_1

// Inside a PlayerView.
constexpr std::uint32_t kViewCamera = 176;
constexpr std::uint32_t kViewCameraPosition = 192;
constexpr std::uint32_t kViewSecondCamera = 624;
}  // namespace flight_area

// Flight flags (+5736).
constexpr std::uint32_t kFlightRecording = 0x1;
constexpr std::uint32_t kFlightSnapViews = 0x100;
constexpr std::uint32_t kFlightReplayFromPause = 0x10000;

// Entries of the mission data file's pointer table that the scene reads.
constexpr std::uint32_t kMissionFileScript = 28;
constexpr std::uint32_t kMissionFileEffects = 30;
constexpr std::uint32_t kMissionFileMessageHeader = 34;
constexpr std::uint32_t kMissionFileMessageTables = 35;
// Entries of a player's aircraft file table.
constexpr std::uint32_t kAircraftFileSoundBank = 7;
constexpr std::uint32_t kAircraftFileSoundParams = 8;

// MissionContext bytes the flight scene reads and writes.
namespace mission_byte {
constexpr std::uint32_t kAircraft0 = 0;
constexpr std::uint32_t kColour0 = 1;
constexpr std::uint32_t kAircraft1 = 16;
constexpr std::uint32_t kColour1 = 17;
constexpr std::uint32_t kMovieRequest = 32;
constexpr std::uint32_t kTwoPlayerLock = 36;
constexpr std::uint32_t kPlayerCount = 37;
constexpr std::uint32_t kTwoPlayerMarker = 38;
constexpr std::uint32_t kMissionId = 39;
constexpr std::uint32_t kDifficulty = 40;
constexpr std::uint32_t kPlayMode = 41;
constexpr std::uint32_t kTitleCard = 42;
constexpr std::uint32_t kExtraFile = 43;
constexpr std::uint32_t kSequence = 44;
constexpr std::uint32_t kViewPlayer = 45;
}  // namespace mission_byte

// Allocates the work area, stores its address and resets it for a new scene:
// pointer tables, views, counters, the display for the flight scene and the
// title card.
void InitFlightWorkArea();
// The guest word kFlightWorkAreaWord.
std::uint32_t GetFlightWorkAreaAddress();
// The flight mode byte +5715 of the work area.
std::uint32_t GetFlightMode();
// The flight mode a mission id gives (the scene entered at step 1 gives 4).
std::uint32_t FlightModeForMission(std::uint32_t mission_id);

// The MissionContext byte at the offset.
void SetMissionContextByte(std::uint32_t offset, std::uint32_t value);
std::uint32_t ReadMissionContextByte(std::uint32_t offset);

}  // namespace tavo::game
