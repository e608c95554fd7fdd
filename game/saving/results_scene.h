// Scene 5, the results scene: after a mission it replays the flight from the
// results snapshot and its debrief log on a 3D map at six times the mission's
// speed, counts what each player destroyed while the replay runs, works out
// the score, points and grade, shows them with a typed and spoken comment and
// finally stores the mission result and leaves to the next menu page.
//
// The scene's records live in the work arena (rewound by the next scene) and
// are reached through guest pointer words; the drawing of the map and the
// score panel is in results_drawing.h.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

// The step table (7 words) and the scene's pointer words.
constexpr std::uint32_t kResultsStepTable = 0x3B0190u;
constexpr std::uint32_t kResultsStepCount = 7;
constexpr std::uint32_t kResultsBlockWord = 0x411580u;
constexpr std::uint32_t kResultsStateWord = 0x41157Cu;
constexpr std::uint32_t kResultsWindowWord = 0x411850u;
// The seven highlight floats the striped background eases.
constexpr std::uint32_t kResultsHighlights = 0x42D2A0u;
// Per results data index: non-zero for a special mission graded by time.
constexpr std::uint32_t kTimedSpecialMissions = 0x4114E7u;
// Decoration lists of the modes in the game's data.
constexpr std::uint32_t kDecorationsA = 0x3AF9E0u, kDecorationsB = 0x3AFA20u;
constexpr std::uint32_t kDecorationsTwoA = 0x3AFCD8u, kDecorationsTwoB = 0x3AFD28u;

// Float constants of the game's data.
namespace results_constant {
constexpr std::uint32_t kIntroStep = 0x410404u;
constexpr std::uint32_t kLeaveStep = 0x410408u;
constexpr std::uint32_t kMarkerStep = 0x41040Cu;
constexpr std::uint32_t kAngleScale = 0x410410u, kAngleWrap = 0x410414u;
constexpr std::uint32_t kNextAngleScale = 0x410418u, kNextAngleWrap = 0x41041Cu;
constexpr std::uint32_t kCurveOut = 0x410420u, kCurveIn = 0x410424u;
constexpr std::uint32_t kStartTimer = 0x410438u;
constexpr std::uint32_t kExitTimer = 0x41043Cu;
constexpr std::uint32_t kFadeInStep = 0x410440u, kFadeInLength = 0x410444u;
constexpr std::uint32_t kExitStep = 0x410448u, kExitLength = 0x41044Cu;
}  // namespace results_constant

// ResultsSceneBlock (496 bytes).
namespace results_block {
constexpr std::uint32_t kTable = 0;      // OrderingTable, 16 slots
constexpr std::uint32_t kCamera = 16;    // camera record of the map
constexpr std::uint32_t kArchive = 464;  // u32 the loaded results archive
constexpr std::uint32_t kEntries = 468;  // u32 x 7 archive entry addresses
constexpr std::uint32_t kEntryRoom = 7;
constexpr std::uint32_t kSize = 496;
constexpr std::uint32_t kTableSlots = 16;
}  // namespace results_block

// ResultsState (80 bytes).
namespace results_state {
constexpr std::uint32_t kFocus = 0;          // vec4
constexpr std::uint32_t kSideTallies = 16;   // u32 -> 3 x {u32 block, u16 total}
constexpr std::uint32_t kDecorations = 20;   // u32 -> 4 x 12 bytes
constexpr std::uint32_t kUnits = 24;         // u32 -> ReplayUnitState array
constexpr std::uint32_t kAircraftList = 28;  // u32 -> 8 x 6 bytes
constexpr std::uint32_t kLogPosition = 32;   // u32
constexpr std::uint32_t kTick = 36;          // s32
constexpr std::uint32_t kFrame = 40;         // s32
constexpr std::uint32_t kSecond = 44;        // u16
constexpr std::uint32_t kShownUnits = 46;    // byte
constexpr std::uint32_t kAircraftCount = 47; // byte
constexpr std::uint32_t kScore = 48;         // u16
constexpr std::uint32_t kPoints = 52;        // s32
constexpr std::uint32_t kPointsBefore = 56;  // s32
constexpr std::uint32_t kTimer = 60;         // f32
constexpr std::uint32_t kFlags = 64;         // byte
constexpr std::uint32_t kMode = 65;          // byte
constexpr std::uint32_t kGrade = 66;         // byte
constexpr std::uint32_t kFollowed = 67;      // byte
constexpr std::uint32_t kRecordMessage = 68; // byte
constexpr std::uint32_t kMarkedDestroyed = 69;  // byte
constexpr std::uint32_t kSize = 80;
}  // namespace results_state

// ResultsState flags (+64).
constexpr std::uint8_t kResultsIntro = 0x01;
constexpr std::uint8_t kResultsLeaving = 0x02;
constexpr std::uint8_t kResultsCounting = 0x04;
constexpr std::uint8_t kResultsMapShown = 0x10;
constexpr std::uint8_t kResultsReplayShown = 0x20;
constexpr std::uint8_t kResultsPanelHidden = 0x40;
constexpr std::uint8_t kResultsExitFade = 0x80;

// SideTally (8 bytes) and its tally block (4 entries of 6 bytes).
constexpr std::uint32_t kSideTallySize = 8;
constexpr std::uint32_t kSideTallyTotal = 4;  // u16
constexpr std::uint32_t kTallyEntrySize = 6;
constexpr std::uint32_t kTallyCount = 1;      // byte
constexpr std::uint32_t kTallyNameIndex = 2;  // byte (aircraft list)
constexpr std::uint32_t kTallyScore = 4;      // u16
enum TallyEntry : std::uint32_t { kTallyAircraft = 0, kTallyGround = 1, kTallyNaval = 2, kTallyPlayers = 3 };
constexpr std::uint32_t kAircraftListEntries = 8;

// ReplayUnitState (352 bytes).
namespace replay_unit {
constexpr std::uint32_t kTrail = 0;     // u32 -> trail ring
constexpr std::uint32_t kMarkers = 4;   // u32 -> 16 markers
constexpr std::uint32_t kWorld = 16;    // matrix
constexpr std::uint32_t kPosition = 80, kNextPosition = 96, kInterpolated = 112;
constexpr std::uint32_t kControl1 = 128, kControl2 = 144;
constexpr std::uint32_t kAngles = 160, kNextAngles = 176;
constexpr std::uint32_t kDirection = 208, kNextDirection = 224;
constexpr std::uint32_t kUp = 240, kNextUp = 256, kInterpolatedUp = 272;
constexpr std::uint32_t kForward = 288, kNextForward = 304, kInterpolatedForward = 320;
constexpr std::uint32_t kType = 336, kSide = 337, kShown = 338, kFlags = 339;
constexpr std::uint32_t kEvent = 340;  // s32
constexpr std::uint32_t kSize = 352;
}  // namespace replay_unit
constexpr std::uint8_t kUnitCurve = 0x01, kUnitRemoved = 0x02, kUnitMarker = 0x04, kUnitPresent = 0x10,
                       kUnitFixed = 0x20;
constexpr std::uint8_t kUnitNotShown = 255;

// Trail ring: 256 samples of 4 vec4 points, then u16 head and tail.
constexpr std::uint32_t kTrailSamples = 256;
constexpr std::uint32_t kTrailSampleSize = 64;
constexpr std::uint32_t kTrailHead = 16384, kTrailTail = 16386;
constexpr std::uint32_t kTrailSize = 16400;
// Event markers: f32 progress at +0, vec4 position at +16.
constexpr std::uint32_t kMarkerSize = 32;
constexpr std::uint32_t kMarkerPosition = 16;
constexpr std::uint32_t kMaxUnitEvents = 16;

// Steps (registered) and the scene.
guest::GuestCallResult* SceneResults(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* InitResultsScene(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* LoadResultsData(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* SetupResultsData(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* InitResultsWindow(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* RunResultsScene(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* FadeInResultsScene(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* ResultsExit(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// The replay, the tallies and the result.
void AddTallyEntry(std::uint32_t entry, std::uint32_t score);
void UpdateResultsReplay();
// One replay tick; false when the replay is not shown (no further tick runs
// in the frame).
bool RunReplayTick();
void TallyAllEvents();
void ComputeResultsGrade();
void StoreMissionResult();
void LeaveResultsToCampaign();

// Addresses the scene works with.
std::uint32_t ResultsSnapshotAddress();
std::uint32_t ResultsSnapshotUnit(std::uint32_t index);
std::uint32_t ReplayUnitAddress(std::uint32_t index);
std::uint32_t ResultsUnitCount();
// Unit categories by unit type.
bool IsAircraftType(std::uint32_t type);
bool IsNavalType(std::uint32_t type);

}  // namespace tavo::game
