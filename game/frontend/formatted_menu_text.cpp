#include "frontend/formatted_menu_text.h"

#include <string>

#include "framework/menu_text.h"
#include "guest_libc.h"
#include "guest_memory.h"

namespace tavo::game {

namespace {
constexpr std::uint32_t kBufferBytes = 256;
}  // namespace

FormattedMenuText::FormattedMenuText(std::uint32_t format, std::initializer_list<std::uint64_t> words)
    : frame_(kBufferBytes) {
  std::string text = sce::FormatGuestPrintf(format, words.begin(), static_cast<std::uint32_t>(words.size()));
  if (text.size() >= kBufferBytes) text.resize(kBufferBytes - 1);
  guest::GuestMemory::Instance().Write(frame_.at(0), text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
}

void DrawFormattedMenuText(float level, std::int32_t x, std::int32_t y, std::int32_t style, std::uint32_t format,
                           std::initializer_list<std::uint64_t> words) {
  const FormattedMenuText text(format, words);
  DrawMenuText(level, x, y, style, text.text());
}

}  // namespace tavo::game
