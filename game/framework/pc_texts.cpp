// The PC rewording of the game's save texts: host-side code run at the end
// of every message-table load. Phrases worded for the console are replaced
// inside the glyph strings in guest RAM; a text that grows moves into one of
// the host-text slots at the top of guest RAM.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "framework/host_menu_items.h"
#include "framework/message_text.h"
#include "guest_memory.h"
#include "session_log.h"
#include "translated_registry.h"

namespace tavo::game {

namespace {

constexpr std::uint32_t kFirstGrownSlot = 22;
constexpr std::uint32_t kLastSlot = 31;
constexpr std::size_t kSlotCodes = 32;  // 64 bytes

struct Rewording {
  std::string_view search, replacement;
};
constexpr Rewording kRewordings[] = {
    {" (PS2)", ""},
    {"switch off power", "switch off the computer"},
};

using Codes = std::vector<std::uint16_t>;

// Replaces every match from the left, going on after each inserted text.
bool ReplaceAll(Codes& text, const Codes& search, const Codes& replacement) {
  if (search.empty()) return false;
  bool replaced = false;
  std::size_t at = 0;
  while (at + search.size() <= text.size()) {
    if (std::equal(search.begin(), search.end(), text.begin() + static_cast<std::ptrdiff_t>(at))) {
      text.erase(text.begin() + static_cast<std::ptrdiff_t>(at),
                 text.begin() + static_cast<std::ptrdiff_t>(at + search.size()));
      text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), replacement.begin(), replacement.end());
      at += replacement.size();
      replaced = true;
    } else {
      ++at;
    }
  }
  return replaced;
}

}  // namespace

std::vector<std::uint16_t> AsciiToGlyphs(std::string_view text) {
  std::vector<std::uint16_t> codes;
  codes.reserve(text.size());
  for (const char c : text) {
    std::uint16_t code = 14;
    if (c == ' ') code = 13;
    else if (c >= '0' && c <= '9') code = static_cast<std::uint16_t>(c - 19);
    else if (c >= 'A' && c <= 'Z') code = static_cast<std::uint16_t>(c - 26);
    else if (c >= 'a' && c <= 'z') code = static_cast<std::uint16_t>(c - 32);
    else if (c == '(') code = 177;
    codes.push_back(code);
  }
  return codes;
}

void ApplyPcTexts(std::uint32_t count) {
  if (!guest::GetGameAdaptationFlags()->flags[2]) return;
  std::vector<std::pair<Codes, Codes>> table;
  for (const Rewording& r : kRewordings) table.emplace_back(AsciiToGlyphs(r.search), AsciiToGlyphs(r.replacement));

  std::vector<Codes> grown;  // every grown text of this call, by list index
  for (std::uint32_t e = 0; e < count && e < kMessageTableEntries; ++e) {
    const std::uint32_t address = guest::LoadU32(kMessageTable + 4 * e);
    if (address == kNoMessage) continue;
    Codes text;
    std::uint16_t terminator = kGlyphEnd;
    bool terminated = false;
    for (std::uint32_t i = 0; i < kMaxMessageCodes; ++i) {
      const std::uint16_t code = guest::LoadU16(address + 2 * i);
      if (code >= kGlyphEndChain) {
        terminator = code;
        terminated = true;
        break;
      }
      text.push_back(code);
    }
    if (!terminated) continue;
    const std::size_t n = text.size();
    bool replaced = false;
    for (const auto& [search, replacement] : table) replaced = ReplaceAll(text, search, replacement) || replaced;
    if (!replaced) continue;
    const std::size_t length = text.size();
    text.push_back(terminator);
    if (length <= n) {
      for (std::size_t i = 0; i < text.size(); ++i) guest::StoreU16(address + 2 * static_cast<std::uint32_t>(i), text[i]);
      continue;
    }
    std::size_t index = std::find(grown.begin(), grown.end(), text) - grown.begin();
    if (index == grown.size()) grown.push_back(text);
    const std::size_t slot = kFirstGrownSlot + index;
    if (slot > kLastSlot || text.size() > kSlotCodes) {
      LogOnce("pc-texts:space", platform::kLogWarn, "game", "reworded save text does not fit; kept as on the PS2");
      continue;
    }
    std::uint8_t bytes[64] = {};
    std::memcpy(bytes, text.data(), 2 * text.size());
    std::uint32_t words[16];
    std::memcpy(words, bytes, sizeof words);
    const std::uint32_t byte_count = static_cast<std::uint32_t>(2 * text.size());
    const std::uint32_t slot_address =
        PutGuestArray(static_cast<std::uint32_t>(slot), words, std::min<std::uint32_t>((byte_count + 3) / 4, 16));
    // The rest of the slot is zero-padded.
    for (std::uint32_t w = (byte_count + 3) / 4; w < 16; ++w) guest::StoreU32(slot_address + 4 * w, 0);
    guest::StoreU32(kMessageTable + 4 * e, slot_address);
  }
}

}  // namespace tavo::game
