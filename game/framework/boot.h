// The translated game's top level: the entry the game thread runs, the game's
// main function with its start-up sequence and per-frame main loop, the
// mission context's initial contents and the random table. Each pass of the
// main loop is one frame and ends in exactly one vertical-sync wait, so one
// pass consumes one tick granted by the main thread.
#pragma once

#include <cstdint>

#include "framework/maths.h"  // the random table's address, size and index word

namespace tavo::game {

constexpr std::uint32_t kMissionContextBlock = 0x29F350u;
constexpr std::uint32_t kMissionContextPointerWord = 0x4104A4u;
constexpr std::uint32_t kIopModulePaths[] = {0x403728u, 0x403748u, 0x403760u, 0x403780u, 0x4037A0u,
                                             0x4037B8u, 0x4037D0u, 0x4037E8u, 0x403800u};
constexpr std::uint32_t kOptionFlagByte = 0x2A15CCu;  // bit 0: 16:9 picture
constexpr std::uint32_t kSoundDriverInitWord = 0x353C8Cu;
constexpr std::uint32_t kCdLoaderState = 0x29F180u;
constexpr std::uint32_t kCdTocBuffer = 0x29C980u;
constexpr std::uint32_t kCdLoaderThird = 0x29D180u;
constexpr std::uint32_t kStreamFiles = 21;
constexpr std::uint32_t kStreamHeaderMember = 358;
constexpr std::uint32_t kStartupFileCount = 4;  // words at main context +2576

// Sets the guest stack, runs GameMain and ends the thread through the guest
// kernel's Exit (which throws GameRuntime::GameStop).
void GameThreadEntry();
std::int32_t GameMain();
// The start-up steps of GameMain, up to the first main-loop pass.
void RunGameStartup();
// One pass of the main loop: one frame, one vertical-sync wait.
void RunMainLoopPass();
void InitMissionContext();
// Fills the random table from the guest generator (seeded by the caller).
void FillRandomTable();

}  // namespace tavo::game
