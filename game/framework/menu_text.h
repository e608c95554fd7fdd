// Menu text and message boxes. Short labels are drawn straight from byte
// strings with sprite fonts in the menu textures: the large glow font, whose
// newest letters light up in turn, and ten smaller font styles whose newest
// letters glow. Longer messages come from the message table and are shown in
// a message box of up to three lines that types itself out with a typing
// sound, glowing newest glyphs and a marker per line. Everything draws into
// the current 2D pass.
#pragma once

#include <cstdint>

namespace tavo::game {

// MessageBox record.
namespace message_box_field {
constexpr std::uint32_t kFlags = 0;     // u32: 1 typing, 2 done, 8 no markers or glow boxes
constexpr std::uint32_t kX = 4;         // u16, 12.4
constexpr std::uint32_t kY = 6;         // u16
constexpr std::uint32_t kCounter = 8;   // f32 glyphs shown so far
constexpr std::uint32_t kLines = 12;    // i16
constexpr std::uint32_t kIds = 14;      // 3 x i16
constexpr std::uint32_t kTotal = 20;    // i16
constexpr std::uint32_t kCounts = 22;   // 3 x i16
constexpr std::uint32_t kWidths = 30;   // 3 x i16
}  // namespace message_box_field
constexpr std::uint32_t kBoxTyping = 1, kBoxDone = 2, kBoxPlain = 8;

// Glow-font and font-style tables of the game's data.
constexpr std::uint32_t kGlowLetters = 0x39BE20u;
constexpr std::uint32_t kGlowShadows = 0x39C250u;
constexpr std::uint32_t kGlowThird = 0x39BDA0u;
constexpr std::uint32_t kFontStyles = 0x39D480u;      // 8 bytes per style
constexpr std::uint32_t kFontStyleGlyphs = 0x39D420u;  // 8 bytes per style

std::uint32_t WriteGlowText(float shown, float brightness, std::uint32_t p, std::int32_t x, std::int32_t y,
                            std::uint32_t string);
std::uint32_t WriteFontText(float shown, std::uint32_t p, std::int32_t x, std::int32_t y, std::uint32_t string,
                            std::int32_t style, std::uint32_t colour, std::uint32_t glow);
void DrawMenuTextStyled(float shown, std::int32_t x, std::int32_t y, std::int32_t style, std::uint32_t string,
                        std::uint32_t amplitude, std::uint32_t base, std::uint32_t colour, std::uint32_t glow);
void DrawMenuText(float shown, std::int32_t x, std::int32_t y, std::int32_t style, std::uint32_t string);
void DrawMenuTextColored(float shown, std::int32_t x, std::int32_t y, std::int32_t style, std::uint32_t string,
                         std::uint32_t colour);

void InitMessageBox(std::uint32_t box);
void SetMessageBoxText(std::uint32_t box, std::int32_t id);
void MeasureMessageBox(std::uint32_t box);
void AdvanceTypewriter(float step, std::uint32_t box, std::uint32_t frame);
void DrawMessageBoxText(std::uint32_t table, std::uint32_t slot, std::uint32_t box);
void DrawTypewriterText(std::uint32_t table, std::uint32_t slot, std::uint32_t box);

}  // namespace tavo::game
