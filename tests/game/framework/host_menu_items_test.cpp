// The host menu items: texts and arrays in the host text slots at the top of
// guest RAM, GRAPHICS and QUIT GAME appended to a menu list descriptor for
// the span of a bracket and restored after it, and the selected-id mappings
// that turn the added item into 64.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/host_menu_items.h"
#include "guest_memory_fixture.h"
#include "log_lines.h"
#include "translated_registry.h"

namespace tavo::game {
namespace {

constexpr std::uint32_t kDescriptor = 0x39D920u;
constexpr std::uint32_t kItems = 0x500000u;
constexpr std::uint32_t kSet = 0x510000u;

std::uint32_t Slot(std::uint32_t n) { return 0x1FFF800u + 64 * n; }

class HostMenuItems : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    guest::GetGameAdaptationFlags()->flags[1] = 0;
  }
  void TearDown() override {
    guest::GetGameAdaptationFlags()->flags[1] = 0;
    GuestMemoryFixture::TearDown();
  }
  // A descriptor with `count` items whose texts are 0xA000 + 16 i, and
  // twenty texts in its array (more than any menu shows).
  static void WriteDescriptor(std::int16_t count) {
    WriteU16(kDescriptor + 4, static_cast<std::uint16_t>(count));
    WriteU32(kDescriptor + 20, kItems);
    for (std::uint32_t i = 0; i < 20; ++i) WriteU32(kItems + 4 * i, 0xA000u + 16 * i);
  }
  static std::string SlotText(std::uint32_t n) {
    std::string s;
    for (std::uint32_t i = 0; i < 64 && ReadU8(Slot(n) + i) != 0; ++i) s.push_back(static_cast<char>(ReadU8(Slot(n) + i)));
    return s;
  }
  // A list set whose first list starts at item 2 and has its cursor on its
  // fourth row: item 5, whose id is `id`.
  static void Select(std::uint16_t id) {
    WriteU32(kSet + 0, 0);
    WriteU16(kSet + 888, 2);
    WriteU16(kSet + 8 + 6, 3);
    WriteU16(kSet + 904 + 2 * 5, id);
  }
};

TEST_F(HostMenuItems, StringsAreCutAtTheirSlotAndSlotsWrapAt32) {
  struct Case {
    const char* name;
    std::uint32_t slot;
    std::uint32_t lands;
    std::string text;
    std::string stored;
  } cases[] = {
      {"short", 4, 4, "GRAPHICS >", "GRAPHICS >"},
      {"63 characters fit", 12, 12, std::string(63, 'x'), std::string(63, 'x')},
      {"64 characters lose the last", 5, 5, std::string(63, 'y') + "Z", std::string(63, 'y')},
      {"slot 37 is slot 5", 37, 5, "V-SYNC", "V-SYNC"},
      {"empty", 21, 21, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Memory().Fill(Slot(0), 0xEE, 32 * 64);
    EXPECT_EQ(PutGuestString(c.slot, c.text), Slot(c.lands));
    EXPECT_EQ(SlotText(c.lands), c.stored);
    EXPECT_EQ(ReadU8(Slot(c.lands) + c.stored.size()), 0u);
    // The slot after it is untouched, also by the longest text.
    EXPECT_EQ(ReadU8(Slot((c.lands + 1) & 31)), 0xEEu);
  }
}

TEST_F(HostMenuItems, ArraysAreCutAt16Words) {
  struct Case {
    const char* name;
    std::uint32_t slot;
    std::uint32_t lands;
    std::uint32_t count;
    std::uint32_t written;
  } cases[] = {
      {"three", 19, 19, 3, 3},
      {"sixteen", 20, 20, 16, 16},
      {"twenty cut to sixteen", 30, 30, 20, 16},
      {"slot 51 is slot 19", 51, 19, 12, 12},
      {"none", 20, 20, 0, 0},
  };
  std::vector<std::uint32_t> words(20);
  for (std::uint32_t i = 0; i < words.size(); ++i) words[i] = 0x1000u + i;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Memory().Fill(Slot(0), 0xEE, 32 * 64);
    EXPECT_EQ(PutGuestArray(c.slot, words.data(), c.count), Slot(c.lands));
    for (std::uint32_t i = 0; i < c.written; ++i) EXPECT_EQ(ReadU32(Slot(c.lands) + 4 * i), 0x1000u + i) << i;
    if (c.written < 16) EXPECT_EQ(ReadU32(Slot(c.lands) + 4 * c.written), 0xEEEEEEEEu);
    EXPECT_EQ(ReadU32(Slot((c.lands + 1) & 31)), 0xEEEEEEEEu);
  }
}

// What fits its slot is written without a word; the first cut of each kind
// is logged with the size it was cut to.
TEST_F(HostMenuItems, CutsAreLogged) {
  guest::GetGameAdaptationFlags()->flags[1] = 1;
  std::vector<std::uint32_t> words(17, 0x1234u);
  WriteDescriptor(16);
  SavedMenuList saved;
  PutGuestString(4, std::string(63, 'a'));
  PutGuestArray(19, words.data(), 16);
  AddQuitGameItem(saved, kDescriptor, 15);
  EXPECT_EQ(test::CountLogLines("cut to"), 0);
  EXPECT_EQ(test::CountLogLines("kept"), 0);
  PutGuestString(4, std::string(64, 'a'));
  EXPECT_EQ(test::CountLogLines("cut to 63 characters"), 1);
  PutGuestArray(19, words.data(), 17);
  EXPECT_EQ(test::CountLogLines("host array of 17 words cut to 16"), 1);
  AddQuitGameItem(saved, kDescriptor, 16);
  EXPECT_EQ(test::CountLogLines("16 items before the added one do not fit its array; 15 kept"), 1);
}

// GRAPHICS and QUIT GAME follow the kept items in slot 20 with their text in
// slot 21; the count grows by one; restoring puts back what was loaded.
TEST_F(HostMenuItems, AddedItemsExtendTheDescriptorUntilRestored) {
  struct Case {
    const char* name;
    bool graphics;
    bool quit_flag;
    std::int16_t loaded_count;
    std::uint32_t count;    // the quit item's position
    std::int32_t kept;      // -1: the descriptor is left as loaded
    const char* text;
  } cases[] = {
      {"graphics after six", true, false, 6, 0, 6, "GRAPHICS"},
      {"graphics whatever the count", true, true, 9, 0, 6, "GRAPHICS"},
      {"quit in the campaign menu", false, true, 7, 7, 7, "QUIT GAME"},
      {"quit in the title menu", false, true, 9, 9, 9, "QUIT GAME"},
      {"no quit without the flag", false, false, 9, 9, -1, ""},
      {"too many items for the array", false, true, 20, 20, 15, "QUIT GAME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Memory().Fill(Slot(0), 0, 32 * 64);
    guest::GetGameAdaptationFlags()->flags[1] = c.quit_flag ? 1 : 0;
    WriteDescriptor(c.loaded_count);
    SavedMenuList saved;
    if (c.graphics)
      AddGraphicsItem(saved, kDescriptor);
    else
      AddQuitGameItem(saved, kDescriptor, c.count);
    EXPECT_EQ(saved.descriptor, kDescriptor);
    EXPECT_EQ(saved.count, c.loaded_count);
    EXPECT_EQ(saved.items, kItems);
    if (c.kept < 0) {
      EXPECT_EQ(ReadU16(kDescriptor + 4), static_cast<std::uint16_t>(c.loaded_count));
      EXPECT_EQ(ReadU32(kDescriptor + 20), kItems);
      EXPECT_EQ(ReadU32(Slot(20)), 0u);
      EXPECT_EQ(ReadU32(Slot(21)), 0u);
    } else {
      const auto kept = static_cast<std::uint32_t>(c.kept);
      EXPECT_EQ(ReadU16(kDescriptor + 4), kept + 1);
      EXPECT_EQ(ReadU32(kDescriptor + 20), 0x1FFFD00u);
      for (std::uint32_t i = 0; i < kept; ++i) EXPECT_EQ(ReadU32(0x1FFFD00u + 4 * i), 0xA000u + 16 * i) << i;
      EXPECT_EQ(ReadU32(0x1FFFD00u + 4 * kept), 0x1FFFD40u);
      EXPECT_EQ(SlotText(21), c.text);
    }
    RestoreMenuItemList(saved);
    EXPECT_EQ(ReadU16(kDescriptor + 4), static_cast<std::uint16_t>(c.loaded_count));
    EXPECT_EQ(ReadU32(kDescriptor + 20), kItems);
  }
}

// A negative loaded count goes back as it was.
TEST_F(HostMenuItems, RestoreWritesTheSavedCountBackBitForBit) {
  WriteDescriptor(-2);
  SavedMenuList saved;
  AddGraphicsItem(saved, kDescriptor);
  EXPECT_EQ(ReadU16(kDescriptor + 4), 7u);
  RestoreMenuItemList(saved);
  EXPECT_EQ(ReadU16(kDescriptor + 4), 0xFFFEu);
  // A record that saved nothing restores nothing.
  WriteU16(4, 0x1234);
  RestoreMenuItemList(SavedMenuList{});
  EXPECT_EQ(ReadU16(4), 0x1234u);
}

// The bracket restores the descriptor also when the run is stopped inside it.
TEST_F(HostMenuItems, BracketRestoresOnUnwind) {
  guest::GetGameAdaptationFlags()->flags[1] = 1;
  for (const bool graphics : {false, true}) {
    WriteDescriptor(7);
    try {
      const ExtendedMenuList list(graphics ? ExtendedMenuList::Item::kGraphics : ExtendedMenuList::Item::kQuitGame,
                                  kDescriptor, 7);
      EXPECT_EQ(ReadU16(kDescriptor + 4), graphics ? 7u : 8u);
      EXPECT_EQ(ReadU32(kDescriptor + 20), 0x1FFFD00u);
      throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ReadU16(kDescriptor + 4), 7u) << graphics;
    EXPECT_EQ(ReadU32(kDescriptor + 20), kItems) << graphics;
  }
}

TEST_F(HostMenuItems, SelectedIdsMapTheAddedItemTo64) {
  struct Case {
    const char* name;
    bool options;  // OptionsMenuIndex, else MenuIndexWithQuit
    bool quit_flag;
    std::uint32_t quit_position;
    std::uint16_t id;
    std::uint32_t expected;
  } cases[] = {
      {"options below graphics", true, false, 0, 5, 5},
      {"options graphics", true, false, 0, 6, 64},
      {"options above graphics", true, false, 0, 7, 6},
      {"options: the quit flag changes nothing", true, true, 0, 6, 64},
      {"title below quit", false, true, 9, 8, 8},
      {"title quit", false, true, 9, 9, 64},
      {"title above quit", false, true, 9, 12, 11},
      {"campaign quit", false, true, 7, 7, 64},
      {"campaign above quit", false, true, 7, 8, 7},
      {"no flag: quit position as loaded", false, false, 7, 7, 7},
      {"no flag: above it as loaded", false, false, 7, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    guest::GetGameAdaptationFlags()->flags[1] = c.quit_flag ? 1 : 0;
    Select(c.id);
    EXPECT_EQ(c.options ? OptionsMenuIndex(kSet) : MenuIndexWithQuit(kSet, c.quit_position), c.expected);
  }
}

}  // namespace
}  // namespace tavo::game
