// The scene manager. The game runs in scenes (boot, flight, menu, results,
// start-up, HDD error, ...) and, inside each, steps. A scene is a registered
// translated function reached through the scene table in the game's data;
// nothing switches scene or step directly: code requests a change in the
// main context and RunSceneFrame applies it after the scene's handler has run,
// so the last request of a frame wins and takes effect at the frame's end.
// This file also holds the boot scene, which loads the sound data and then
// requests the start-up scene.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

// The main context (2592 bytes at guest 0x29F380; its address is in the word
// at kMainContextPointerWord): the scene manager's fields.
constexpr std::uint32_t kMainContextBlock = 0x29F380u;
constexpr std::uint32_t kMainContextBytes = 2592;
namespace scene_field {
constexpr std::uint32_t kFlags = 0;             // u32, kFlag* below
constexpr std::uint32_t kRequestFlags = 4;      // u32, kRequest* below
constexpr std::uint32_t kScene = 8;             // u16
constexpr std::uint32_t kPreviousScene = 10;    // u16
constexpr std::uint32_t kNextScene = 12;        // u16
constexpr std::uint32_t kStep = 14;             // u16
constexpr std::uint32_t kNextStep = 16;         // u16
constexpr std::uint32_t kSavedScene = 18;       // u16, target of a kRequestReturn
constexpr std::uint32_t kSavedStep = 20;        // u16
constexpr std::uint32_t kSceneWork = 24;        // 16 bytes, zeroed on a scene change
constexpr std::uint32_t kFrameCount = 40;       // u32
constexpr std::uint32_t kUnpausedFrames = 44;   // u32
constexpr std::uint32_t kSceneFrames = 48;      // u32, zeroed on a scene change
constexpr std::uint32_t kUnpausedSceneFrames = 52;
constexpr std::uint32_t kStartupFiles = 2576;   // 4 words: sub-files of the start-up archive entry
}  // namespace scene_field

// Main context flags (+0).
constexpr std::uint32_t kFlagPaused = 0x100;
constexpr std::uint32_t kFlagPauseNext = 0x200;      // becomes kFlagPaused at frame end
constexpr std::uint32_t kFlagClear2500 = 0x400;      // frame end clears 0x2500
constexpr std::uint32_t kFlagSceneChanged = 0x800;   // frame end clears 0x2700
constexpr std::uint32_t kFlag2000 = 0x2000;
constexpr std::uint32_t kFlagWidePicture = 0x10000;
constexpr std::uint32_t kFlagNoPads = 0x40000;
constexpr std::uint32_t kFlagBootClears = 0x80000;

// Request flags (+4).
constexpr std::uint32_t kRequestScene = 0x1;
constexpr std::uint32_t kRequestStep = 0x2;
constexpr std::uint32_t kRequestPacketReset = 0x4;
constexpr std::uint32_t kRequestSceneChanged = 0x10;
constexpr std::uint32_t kRequestStepChanged = 0x20;
constexpr std::uint32_t kRequestReturn = 0x40;

// The scene table: one u32 function address per scene id, in the game's data.
constexpr std::uint32_t kSceneTable = 0x29FDA0u;
constexpr std::uint32_t kSceneStartup = 6;
constexpr std::uint32_t kSceneHddError = 7;

// Boot scene state words.
constexpr std::uint32_t kBootStepWord = 0x410494u;
constexpr std::uint32_t kBootClearedWord = 0x410498u;
constexpr std::uint32_t kBootTicketWord = 0x41049Cu;
constexpr std::uint32_t kBootBankIndexWord = 0x4104A0u;
constexpr std::uint32_t kSaveManagerBootByte = 17304;

// Each request returns the host's scene-request hook result.
std::int64_t RequestScene(std::uint16_t scene);
std::int64_t RequestSceneStep(std::uint16_t step);
void SetSceneRequestFlags(std::uint32_t value);
// The current scene step (the MainContext's halfword +14).
std::uint16_t GetSceneStep();
std::int32_t RunSceneFrame();

void RunBootSteps();
guest::GuestCallResult* SceneBootLoader(guest::GuestCallResult* result, guest::GuestCallArgs* args);

}  // namespace tavo::game
