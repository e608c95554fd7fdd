/*
 * Expands a guest format string with 64-bit argument words into a temporary guest buffer, which
 * stays alive until DrawMenuText has returned.
 */
#include "frontend/formatted_menu_text.h"

#include "framework/guest_frame.h"
#include "framework/menu_text.h"

namespace tavo::game {

void DrawFormattedMenuText(float level, std::int32_t x, std::int32_t y, std::int32_t style, std::uint32_t format,
                           std::initializer_list<std::uint64_t> words) {
  const FormattedGuestText text(format, words);
  DrawMenuText(level, x, y, style, text.address());
}

}  // namespace tavo::game
