/*
 * Lengthens a menu's guest item list by one entry and later puts the old list back. The
 * descriptor's count and array address are saved first, then a copy of the item texts plus the new
 * one is written into fixed host text slots and the descriptor is pointed there. Those slots are
 * shared, so only one list can be extended at a time. While the list is longer, selections are
 * translated back to the numbering the menu has without the added item.
 */
#include "framework/host_menu_items.h"

#include <algorithm>

#include "framework/menu_lists.h"
#include "guest_memory.h"
#include "session_log.h"
#include "translated_registry.h"

namespace tavo::game {

using guest::LoadS16;
using guest::LoadU32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

// Menu list descriptor fields the added items change.
constexpr std::uint32_t kDescriptorCount = 4;   // i16
constexpr std::uint32_t kDescriptorItems = 20;  // item-text array address

// Serves both as the number of texts kept and as the id of the added item, so the two stay in
// step.
constexpr std::uint32_t kGraphicsPosition = 6;  // GRAPHICS follows the options menu's six items
constexpr std::uint32_t kAddedItemId = 64;

bool QuitItemWanted() { return guest::GetGameAdaptationFlags()->flags[1] != 0; }

// Has to run before the descriptor is changed, because both the copying and the restoring work
// from these values.
void Save(SavedMenuList& saved, std::uint32_t descriptor) {
  saved.descriptor = descriptor;
  saved.count = LoadS16(descriptor + kDescriptorCount);
  saved.items = LoadU32(descriptor + kDescriptorItems);
}

// The first count item texts of the saved array, then the added text, in
// the item-array slot; the descriptor points at it. The slot holds 16
// words, so at most 15 items are kept before the added one.
void Extend(const SavedMenuList& saved, std::uint32_t count, std::string_view text) {
  // One word is held back for the added text: a count of 20 keeps 15 items and makes a list of 16.
  const std::uint32_t kept = std::min(count, host_text::kSlotWords - 1);
  if (kept < count)
    LogOnce("host-menu:item-count", platform::kLogWarn, "game",
            "menu at 0x%08X: %u items before the added one do not fit its array; %u kept", saved.descriptor, count,
            kept);
  std::uint32_t words[host_text::kSlotWords] = {};
  for (std::uint32_t i = 0; i < kept; ++i) words[i] = LoadU32(saved.items + 4 * i);
  words[kept] = PutGuestString(host_text::kItemText, text);
  StoreU32(saved.descriptor + kDescriptorItems, PutGuestArray(host_text::kItemArray, words, kept + 1));
  StoreU16(saved.descriptor + kDescriptorCount, static_cast<std::uint16_t>(kept + 1));
}

}  // namespace

// The mask wraps the number because the slot count is a power of two: slot 33 gives slot 1, at
// 0x1FFF840.
std::uint32_t HostTextSlot(std::uint32_t slot) {
  return host_text::kArea + host_text::kSlotBytes * (slot & (host_text::kSlotCount - 1));
}

std::uint32_t PutGuestString(std::uint32_t slot, std::string_view text) {
  const std::uint32_t address = HostTextSlot(slot);
  const std::size_t length = std::min<std::size_t>(text.size(), host_text::kSlotBytes - 1);
  if (length < text.size())
    LogOnce("host-menu:text-cut", platform::kLogWarn, "game", "host text \"%.*s...\" cut to %u characters",
            static_cast<int>(length), text.data(), host_text::kSlotBytes - 1);
  for (std::size_t i = 0; i < length; ++i)
    StoreU8(address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(text[i]));
  StoreU8(address + static_cast<std::uint32_t>(length), 0);
  return address;
}

std::uint32_t PutGuestArray(std::uint32_t slot, const std::uint32_t* words, std::uint32_t count) {
  const std::uint32_t address = HostTextSlot(slot);
  const std::uint32_t n = std::min(count, host_text::kSlotWords);
  if (n < count)
    LogOnce("host-menu:array-cut", platform::kLogWarn, "game", "host array of %u words cut to %u", count, n);
  for (std::uint32_t i = 0; i < n; ++i) StoreU32(address + 4 * i, words[i]);
  return address;
}

void AddGraphicsItem(SavedMenuList& saved, std::uint32_t descriptor) {
  Save(saved, descriptor);
  Extend(saved, kGraphicsPosition, "GRAPHICS");
}

void AddQuitGameItem(SavedMenuList& saved, std::uint32_t descriptor, std::uint32_t count) {
  // Saved even when the item is not wanted, so a later restore just writes the same two values
  // back.
  Save(saved, descriptor);
  if (!QuitItemWanted()) return;
  Extend(saved, count, "QUIT GAME");
}

void RestoreMenuItemList(const SavedMenuList& saved) {
  // A zero descriptor means nothing was saved, and guest memory is left alone.
  if (saved.descriptor == 0) return;
  StoreU16(saved.descriptor + kDescriptorCount, static_cast<std::uint16_t>(saved.count));
  StoreU32(saved.descriptor + kDescriptorItems, saved.items);
}

std::uint32_t OptionsMenuIndex(std::uint32_t set) {
  const std::uint32_t id = GetSelectedMenuItem(set);
  if (id == kGraphicsPosition) return kAddedItemId;
  // Closes the gap left by the added item: 7 becomes 6, while 0 to 5 pass unchanged.
  return id > kGraphicsPosition ? id - 1 : id;
}

std::uint32_t MenuIndexWithQuit(std::uint32_t set, std::uint32_t quit_position) {
  const std::uint32_t id = GetSelectedMenuItem(set);
  // Must follow the same flag as the adding: without the added item no id is shifted.
  if (!QuitItemWanted()) return id;
  if (id == quit_position) return kAddedItemId;
  return id > quit_position ? id - 1 : id;
}

// The count matters only for QUIT GAME; GRAPHICS uses its fixed position.
ExtendedMenuList::ExtendedMenuList(Item item, std::uint32_t descriptor, std::uint32_t count) {
  if (item == Item::kGraphics)
    AddGraphicsItem(saved_, descriptor);
  else
    AddQuitGameItem(saved_, descriptor, count);
}

ExtendedMenuList::~ExtendedMenuList() { RestoreMenuItemList(saved_); }

}  // namespace tavo::game
