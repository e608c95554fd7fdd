// Scene 6, the start-up scene: the scene the boot hands over to. It probes
// the memory card in the first slot and tells the player what it found,
// shows one or two splash images while the shared sound bank loads, and then
// leaves for the title (when save data exists) or straight into the first
// mission (when there is none). The development mission override replaces
// both exits with a jump into the chosen mission.
//
// Ten step functions, reached through the step table in the game's data, do
// the work; each is a registered translated function. The scene's work block
// and text window come from the work arena.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

constexpr std::uint32_t kStartupStepTable = 0x3F8708u;  // 10 x u32 step function addresses
constexpr std::uint32_t kStartupStepCount = 10;
constexpr std::uint32_t kStartupWorkWord = 0x411714u;
constexpr std::uint32_t kStartupTextWindowWord = 0x411900u;
constexpr std::uint32_t kStartupArchiveFile = 333;   // splash images and the card messages
constexpr std::uint32_t kStartupBankListFile = 357;  // the shared sound bank's list
constexpr std::uint32_t kStartupBankList = 0x4C35C0u;
constexpr std::uint32_t kStartupBankId = 10;
constexpr std::uint32_t kStartupBankEntry = 1;
// The first mission, entered when there is no save data.
constexpr std::uint8_t kFirstMission = 35;

// Entry-count hook addresses of the step functions and the two exits.
constexpr std::uint32_t kStartupCardMessagesHook = 0x261378u;
constexpr std::uint32_t kStartupSplashHook = 0x2613D0u;
constexpr std::uint32_t kStartupFlightExitHook = 0x260B54u;
constexpr std::uint32_t kStartupTitleExitHook = 0x260B78u;

// StartupWork (528 bytes).
namespace startup_field {
constexpr std::uint32_t kArchive = 0;      // u32 loaded start-up archive
constexpr std::uint32_t kCamera = 16;      // camera record
constexpr std::uint32_t kTable = 464;      // one-slot ordering table
constexpr std::uint32_t kSplashA = 480;    // u32 texture record of the first image
constexpr std::uint32_t kSplashB = 484;    // u32 texture record of the second image
constexpr std::uint32_t kLine = 488;       // s32 message line
constexpr std::uint32_t kFade = 492;       // f32: 0 picture visible, 1 black
constexpr std::uint32_t kFlags = 496;      // u32, kStartup* below
constexpr std::uint32_t kCounter = 500;    // s32 frames of the current phase
constexpr std::uint32_t kBankList = 504;   // u32 bank list buffer
constexpr std::uint32_t kLoadIndex = 508;  // byte
constexpr std::uint32_t kSplash = 509;     // byte: 0 first image, 1 second
constexpr std::uint32_t kCardState = 510;  // byte
constexpr std::uint32_t kSize = 528;
}  // namespace startup_field

// Flags (+496).
constexpr std::uint32_t kStartupFadeIn = 0x1;
constexpr std::uint32_t kStartupHold = 0x2;
constexpr std::uint32_t kStartupFadeOut = 0x4;
constexpr std::uint32_t kStartupReprobe = 0x8;
constexpr std::uint32_t kStartupEvaluate = 0x10;
constexpr std::uint32_t kStartupNoPoll = 0x20;
constexpr std::uint32_t kStartupAwaitCard = 0x40;
constexpr std::uint32_t kStartupSearching = 0x80;
constexpr std::uint32_t kStartupSearchDone = 0x100;
constexpr std::uint32_t kStartupProbeDone = 0x200;
constexpr std::uint32_t kStartupBankLoad = 0x400;
constexpr std::uint32_t kStartupBankListLoad = 0x800;
constexpr std::uint32_t kStartupBankSamples = 0x1000;
constexpr std::uint32_t kStartupBankReady = 0x2000;
constexpr std::uint32_t kStartupSavePresent = 0x4000;
constexpr std::uint32_t kStartupNoPs2Card = 0x8000;
constexpr std::uint32_t kStartupSaveFound = 0x10000;
constexpr std::uint32_t kStartupWarning = 0x20000;
constexpr std::uint32_t kStartupWarningSelectors = 0xF00000;

// Main context flags this scene reads or sets.
constexpr std::uint32_t kFlagSkipCardCheck = 0x80000;
constexpr std::uint32_t kFlagStartupRan = 0x200000;
constexpr std::uint32_t kFlagSoundBankLoaded = 0x400000;

guest::GuestCallResult* SceneStartup(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* InitStartupScene(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* LoadStartupData(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* SetupStartupData(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* InitStartupCamera(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* ShowStartupWarnings(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* PrepareCardProbe(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* ProbeStartupCard(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* RunStartupCardMessages(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* StartStartupSplash(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* RunStartupSplash(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// The card evaluation and the leave check of the card messages (work block).
void EvaluateStartupCard(std::uint32_t work);
void StartupLeaveCheck(std::uint32_t work);
// The development mission override: false (nothing done) when none is set;
// otherwise sets up the chosen mission and requests the flight scene.
bool ApplyMissionOverride();

}  // namespace tavo::game
