// Menu texts formatted with one of the game's own format strings (the guest
// printf) and drawn as a text window. The text lives in a guest stack buffer
// for the length of the drawing (`FormattedGuestText`); a text longer than
// the buffer is cut to fit.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace tavo::game {

// DrawMenuText of the formatted text.
void DrawFormattedMenuText(float level, std::int32_t x, std::int32_t y, std::int32_t style, std::uint32_t format,
                           std::initializer_list<std::uint64_t> words);

}  // namespace tavo::game
