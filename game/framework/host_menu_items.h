// Items the PC program adds to the game's own menus: host code writes texts
// and item arrays into a reserved area at the top of guest RAM and points a
// menu's list descriptor at them for as long as the menu builds its lists or
// clamps its cursors. GRAPHICS is appended to the options menu and QUIT GAME
// (when the shell asks for it) to the title and campaign menus.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavo::game {

// The host text area: 32 slots of 64 bytes at the top of guest RAM.
namespace host_text {
constexpr std::uint32_t kArea = 0x1FFF800u;
constexpr std::uint32_t kSlotBytes = 64;
constexpr std::uint32_t kSlotCount = 32;
constexpr std::uint32_t kSlotWords = kSlotBytes / 4;
// Slot use.
constexpr std::uint32_t kControllerNames = 0;  // 0..3: the four controller-type names
constexpr std::uint32_t kGraphicsTitle = 4;
constexpr std::uint32_t kGraphicsNames = 5;    // 5..11: row r in 5 + r
constexpr std::uint32_t kGraphicsValues = 12;  // 12..18: row r in 12 + r
constexpr std::uint32_t kGraphicsPanel = 19;   // the graphics panel's PopRect list
constexpr std::uint32_t kItemArray = 20;       // the item-text array of the menu being extended
constexpr std::uint32_t kItemText = 21;        // the added item's text
constexpr std::uint32_t kSaveTexts = 22;       // 22..31: reworded save texts
}  // namespace host_text

// The guest address of a host text slot (slot & 31).
std::uint32_t HostTextSlot(std::uint32_t slot);

// Copies at most 63 characters of text and a terminating NUL into the slot;
// returns the slot's guest address. A longer text is cut (logged once).
std::uint32_t PutGuestString(std::uint32_t slot, std::string_view text);
// Writes min(count, 16) words into the slot; returns the slot's guest address.
std::uint32_t PutGuestArray(std::uint32_t slot, const std::uint32_t* words, std::uint32_t count);

// What an add function replaced in a menu list descriptor.
struct SavedMenuList {
  std::uint32_t descriptor = 0;  // guest address of the list descriptor; 0: nothing saved
  std::int16_t count = 0;        // descriptor +4
  std::uint32_t items = 0;       // descriptor +20
};

// Appends GRAPHICS as the options menu's seventh item (always).
void AddGraphicsItem(SavedMenuList& saved, std::uint32_t descriptor);
// Appends QUIT GAME after the first count items when the shell asks for the
// item (GameAdaptationFlags byte 1); otherwise only saves the descriptor.
void AddQuitGameItem(SavedMenuList& saved, std::uint32_t descriptor, std::uint32_t count);
// Writes the saved count and array back into the descriptor.
void RestoreMenuItemList(const SavedMenuList& saved);

// The options menu's selected item id: GRAPHICS (6) gives 64, ids above it one less.
std::uint32_t OptionsMenuIndex(std::uint32_t set);
// A menu's selected item id with QUIT GAME at quit_position mapped to 64.
std::uint32_t MenuIndexWithQuit(std::uint32_t set, std::uint32_t quit_position);

// Keeps a descriptor extended for one scope: the item list is restored when
// the scope ends, also when the run is stopped inside it.
class ExtendedMenuList {
 public:
  enum class Item { kGraphics, kQuitGame };
  ExtendedMenuList(Item item, std::uint32_t descriptor, std::uint32_t count = 0);
  ~ExtendedMenuList();
  ExtendedMenuList(const ExtendedMenuList&) = delete;
  ExtendedMenuList& operator=(const ExtendedMenuList&) = delete;

 private:
  SavedMenuList saved_;
};

}  // namespace tavo::game
