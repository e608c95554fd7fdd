// Scene 7, the HDD error scene: a typed-out message that reading the game's
// data from the hard disk failed, shown until the player confirms; then the
// interrupted scene is requested again. It has its own copy of the typewriter
// text window, in an older record layout than the menus' one.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

constexpr std::uint32_t kHddErrorStepTable = 0x411720u;
constexpr std::uint32_t kHddErrorWorkWord = 0x411728u;
constexpr std::uint32_t kHddTextWindowWord = 0x411908u;
constexpr std::uint32_t kHddErrorMessages = 0x3F8730u;  // the scene's message archive in the game's data
constexpr std::uint32_t kHddErrorMessageBytes = 9056;

// HddTextWindow fields (80 bytes).
namespace hdd_window {
constexpr std::uint32_t kState = 0;
constexpr std::uint32_t kGlyphBase = 4;   // u16
constexpr std::uint32_t kGlyphWidth = 6;
constexpr std::uint32_t kGlyphFormat = 7;
constexpr std::uint32_t kClutBase = 8;    // u16
constexpr std::uint32_t kClutFormat = 10;
constexpr std::uint32_t kMessageCount = 11;
constexpr std::uint32_t kFlags = 12;      // 1 loaded, 2 shown, 4 fixed, 16 plain
constexpr std::uint32_t kLine = 13;
constexpr std::uint32_t kCounter14 = 14;  // u16
constexpr std::uint32_t kFrames = 16;     // u16
constexpr std::uint32_t kLimit = 18;      // u16
constexpr std::uint32_t kRevealed = 20;   // u16
constexpr std::uint32_t kList = 24;       // u32
constexpr std::uint32_t kColour = 28;
constexpr std::uint32_t kHighlight = 32;
constexpr std::uint32_t kColour8 = 36;
constexpr std::uint32_t kColour11 = 40;
constexpr std::uint32_t kOriginX = 44;    // u16
constexpr std::uint32_t kOriginY = 46;    // u16
constexpr std::uint32_t kDivider = 50;
constexpr std::uint32_t kLastLine = 51;
constexpr std::uint32_t kReveal = 52;     // u16
constexpr std::uint32_t kRevealFrames = 54;  // u16
constexpr std::uint32_t kTextures = 56;   // 3 x u32
constexpr std::uint32_t kBytes = 80;
}  // namespace hdd_window

guest::GuestCallResult* SceneHddError(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* InitHddErrorScene(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* RunHddErrorScene(guest::GuestCallResult* result, guest::GuestCallArgs* args);

void InitHddTextWindow(std::uint32_t window, std::int32_t mode);
void LoadHddTextWindow(std::uint32_t window, std::uint32_t message_file, std::uint32_t list, std::uint32_t textures);
void UpdateHddTextWindow(std::uint32_t window);
void DrawHddTextWindow(std::uint32_t window, std::uint32_t table);
void DrawHddTextLines(std::uint32_t window, std::uint32_t table, std::uint32_t slot, std::uint32_t line);

}  // namespace tavo::game
