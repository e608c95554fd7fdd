// Reading back the text windows the menu text code drew, for tests of the
// pages that draw labels: font styles whose letters are sprites twice as
// wide as their code, with no spacing or glow, so that the drawn packets give
// back each window's place and letters.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tavo::test {

// A window as drawn: its place relative to the top-left corner of a
// 640 x 448 screen (1/16 pixel) and the letters it shows.
struct TextWindow {
  std::int32_t x, y;
  std::string text;
  bool operator==(const TextWindow&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TextWindow& w);

// The given font styles (style, line height in 1/16 pixel) drawing codes
// 0..255 from one glyph table at `glyphs` (16 bytes a code).
void WriteCodeWidthFontStyles(std::uint32_t glyphs, const std::vector<std::pair<std::uint32_t, std::uint16_t>>& styles);

// The windows in the packet memory between `from` and `end`: every letter
// sprite (a register list of PRIM, RGBAQ, UV, XYZ2, UV, XYZ2), a new window
// starting at each TEX0_2 write of a text packet's head.
std::vector<TextWindow> DrawnTextWindows(std::uint32_t from, std::uint32_t end);

// The same windows with the colour (RGBAQ) of each window's first letter.
std::vector<std::pair<TextWindow, std::uint64_t>> DrawnColouredTextWindows(std::uint32_t from, std::uint32_t end);

// How far each window moved down between two drawings of the same texts (the
// second with other line heights for the styles); empty when the two
// drawings differ in their windows' count, letters or x.
std::vector<std::int32_t> WindowDrops(const std::vector<TextWindow>& before, const std::vector<TextWindow>& after);

}  // namespace tavo::test
