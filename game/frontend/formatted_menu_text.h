// Menu texts formatted with one of the game's own format strings (the guest
// printf) and drawn as a text window. The text lives in a guest stack buffer
// for the length of the drawing; a text longer than the buffer is cut to fit.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "framework/guest_frame.h"

namespace tavo::game {

// The formatted text in a 256-byte guest buffer while the object lives.
class FormattedMenuText {
 public:
  FormattedMenuText(std::uint32_t format, std::initializer_list<std::uint64_t> words);
  std::uint32_t text() const { return frame_.at(0); }

 private:
  GuestFrame frame_;
};

// DrawMenuText of the formatted text.
void DrawFormattedMenuText(float level, std::int32_t x, std::int32_t y, std::int32_t style, std::uint32_t format,
                           std::initializer_list<std::uint64_t> words);

}  // namespace tavo::game
