/*
 * Makes drawn menu text readable again by giving each letter a sprite width that encodes its
 * character. WriteCodeWidthFontStyles must set up the fonts before the page draws;
 * DrawnColouredTextWindows then walks the packets and turns widths back into letters.
 * DrawnTextWindows drops the colours from that result, and WindowDrops compares two such readings.
 */
#include "menu_text_windows.h"

#include <utility>

#include "guest_memory.h"

namespace tavo::test {

namespace {

// The screen's top-left corner in the 2D pass's coordinates (1/16 pixel).
constexpr std::int32_t kLeft = (2048 - 320) * 16, kTop = (2048 - 224) * 16;

}  // namespace

std::ostream& operator<<(std::ostream& os, const TextWindow& w) {
  return os << "(" << w.x << ", " << w.y << ", \"" << w.text << "\")";
}

void WriteCodeWidthFontStyles(std::uint32_t glyphs,
                              const std::vector<std::pair<std::uint32_t, std::uint16_t>>& styles) {
  for (const auto& [style, line_height] : styles) {
    guest::StoreU16(0x39D480 + 8 * style, line_height);
    guest::StoreU8(0x39D480 + 8 * style + 2, 0);
    guest::StoreU8(0x39D480 + 8 * style + 3, 0);
    guest::StoreU32(0x39D480 + 8 * style + 4, 0);  // no glow
    guest::StoreU16(0x39D420 + 8 * style, 0);      // first code
    guest::StoreU16(0x39D420 + 8 * style + 2, 255);
    guest::StoreU32(0x39D420 + 8 * style + 4, glyphs);
  }
  for (std::uint32_t code = 0; code < 256; ++code) {
    // The width that carries the code: 'A' (65) becomes 130 units wide, and halving 130 on reading
    // gives 65 again.
    guest::StoreU16(glyphs + 16 * code, static_cast<std::uint16_t>(2 * code));
    guest::StoreU16(glyphs + 16 * code + 2, 0);
    guest::StoreU32(glyphs + 16 * code + 8, 0);
    guest::StoreU32(glyphs + 16 * code + 12, 0);
  }
}

std::vector<std::pair<TextWindow, std::uint64_t>> DrawnColouredTextWindows(std::uint32_t from, std::uint32_t end) {
  std::vector<std::pair<TextWindow, std::uint64_t>> windows;
  // Starts true so that the first letter opens a window even without a texture write before it;
  // windows.back() below relies on this.
  bool fresh = true;
  for (std::uint32_t q = from; q + 16 <= end; q += 16) {
    const std::uint64_t lo = guest::LoadU64(q), hi = guest::LoadU64(q + 8);
    if (hi == 0x07) {
      fresh = true;
      continue;
    }
    // Accepts only a tag with six registers in register-list format; the descriptor's nibbles,
    // lowest first, name PRIM, RGBAQ, UV, XYZ2, UV, XYZ2.
    if (hi != 0x535310 || (lo >> 60) != 6 || ((lo >> 58) & 3) != 1) continue;
    // The registers follow the 16-byte tag at 8 bytes each, so the two XYZ2 corners are at +24 and
    // +40 and the colour at +8.
    const std::uint64_t first = guest::LoadU64(q + 16 + 24), second = guest::LoadU64(q + 16 + 40);
    const std::int32_t x0 = static_cast<std::int32_t>(first & 0xFFFF), x1 = static_cast<std::int32_t>(second & 0xFFFF);
    const std::int32_t y = static_cast<std::int32_t>((first >> 16) & 0xFFFF);
    // A corner x of 0x8000 less kLeft (0x6C00) gives 5120, which is pixel 320.
    if (fresh) windows.push_back({{x0 - kLeft, y - kTop, ""}, guest::LoadU64(q + 16 + 8)});
    fresh = false;
    windows.back().first.text.push_back(static_cast<char>((x1 - x0) / 2));
    // Skips the six registers; with the loop's own 16 the next read is at the following tag.
    q += 48;
  }
  return windows;
}

std::vector<TextWindow> DrawnTextWindows(std::uint32_t from, std::uint32_t end) {
  std::vector<TextWindow> windows;
  for (auto& [window, colour] : DrawnColouredTextWindows(from, end)) windows.push_back(std::move(window));
  return windows;
}

std::vector<std::int32_t> WindowDrops(const std::vector<TextWindow>& before, const std::vector<TextWindow>& after) {
  // An empty result also comes from two empty drawings, so a test should check that windows were
  // drawn.
  if (before.size() != after.size()) return {};
  std::vector<std::int32_t> drops;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i].x != after[i].x || before[i].text != after[i].text) return {};
    drops.push_back(after[i].y - before[i].y);
  }
  return drops;
}

}  // namespace tavo::test
