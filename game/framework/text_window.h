// The typewriter text window of the results and start-up scenes: lines of
// messages revealed one glyph per frame, with a glow running ahead of the
// text, a colour flash on each new glyph, a typing sound, a marker that
// blinks when another line follows, and a three-row side bar.
#pragma once

#include <cstdint>

namespace tavo::game {

// TextWindow (88 bytes).
namespace text_window_field {
constexpr std::uint32_t kComplete = 0;      // byte, bit 0: the current line is complete
constexpr std::uint32_t kGlyphBase = 4;     // i16 GS block of the glyph texture
constexpr std::uint32_t kGlyphWidth = 6;    // byte, 64-pixel units
constexpr std::uint32_t kGlyphPsm = 7;      // byte
constexpr std::uint32_t kClutBase = 8;      // i16
constexpr std::uint32_t kClutPsm = 10;      // byte
constexpr std::uint32_t kDrawnIds = 11;     // byte: messages with a lower id are drawn
constexpr std::uint32_t kFlags = 12;        // byte: 1 loaded, 2 shown, 4 lines advance, 0x10 plain
constexpr std::uint32_t kLine = 13;         // byte
constexpr std::uint32_t kCleared = 14;      // i16
constexpr std::uint32_t kFrames = 16;       // i16
constexpr std::uint32_t kLimit = 18;        // i16
constexpr std::uint32_t kCounter = 20;      // i16
constexpr std::uint32_t kReset = 22;        // i16
constexpr std::uint32_t kLayout = 24;       // u32
constexpr std::uint32_t kColour = 28;       // 4 bytes each from here
constexpr std::uint32_t kFlash = 32;
constexpr std::uint32_t kColour8 = 36;
constexpr std::uint32_t kColour11 = 40;
constexpr std::uint32_t kColour9 = 44;
constexpr std::uint32_t kColour10 = 48;
constexpr std::uint32_t kX = 52, kY = 54, kSpacing = 56;  // i16
constexpr std::uint32_t kStep = 58, kLayoutByte = 59;     // bytes
constexpr std::uint32_t kClock = 60, kLineFrames = 62;    // i16
constexpr std::uint32_t kGlow = 64, kSideBar = 68, kMarker = 72;  // TextureRecords
constexpr std::uint32_t kSize = 88;
}  // namespace text_window_field
constexpr std::uint8_t kWindowLoaded = 1, kWindowShown = 2, kWindowAdvances = 4, kWindowPlain = 0x10;

void InitTextWindow(std::uint32_t window, std::int32_t style);
void LoadMessageTableForWindow(std::uint32_t window, std::uint32_t file, std::uint32_t layout, std::uint32_t archive);
void StartTextWindowMessage(std::uint32_t window, std::uint32_t line);
void ResetTextWindowText(std::uint32_t window);
void UpdateTextWindow(std::uint32_t window);
void DrawTextWindow(std::uint32_t window, std::uint32_t unused, std::uint32_t table);
void DrawTextWindowLine(std::uint32_t window, std::uint32_t table, std::uint32_t slot, std::uint32_t line);

}  // namespace tavo::game
