/*
 * Fills guest memory with a fixed set of words for tests of the mission select page, at the
 * addresses the caller supplies and at fixed ones. The menu page words are written first, then the
 * tables for kinds, missions and items. The caller's anchors and item_texts must point to room of
 * their own.
 */
#include "mission_select_guest.h"

#include "guest_memory.h"
#include "menu_page_guest.h"

namespace tavo::test {

void WriteMissionSelectGuest(const MissionSelectGuest& g) {
  WriteMenuPageGuest({.context = g.context, .packets = g.packets, .packet_pair = true, .arena = g.arena,
                      .background = g.background, .mission = g.mission});
  guest::StoreF32(0x410120, 3.14159274f);
  guest::StoreF32(0x410124, 1.0f / 60);
  guest::StoreU64(0x384890, 0x60000000);  // the background pattern's set-up chain: a bare return
  guest::StoreU64(0x385C90, 0x60000000);  // the 2D passes' set-up chain
  for (std::uint32_t kind = 0; kind < 4; ++kind) {
    guest::StoreU16(0x410E80 + 2 * kind, static_cast<std::uint16_t>(6 + kind));
    guest::StoreU32(0x3AF150 + 4 * kind, g.anchors + 0x100 * kind);
  }
  guest::StoreU32(0x2A0318 + 4, 100);  // kind 1: every entry open
  guest::StoreU8(0x2A0318, 1);         // kind 3: its own count
  // Mission lists: list L's entries are ids 100 + 10 L, 101 + 10 L, ...
  for (std::uint32_t list = 0; list < 4; ++list) {
    guest::StoreU16(0x406E08 + 4 * list, 10);
    // The second halfword is the list's first index into the id table at 0x384800: list 2 starts
    // at 20, where the table holds 120.
    guest::StoreU16(0x406E08 + 4 * list + 2, static_cast<std::uint16_t>(10 * list));
  }
  for (std::uint32_t i = 0; i < 40; ++i) guest::StoreU16(0x384800 + 2 * i, static_cast<std::uint16_t>(100 + i));
  const std::uint16_t counts[] = {12, 2, 2, 3};
  for (std::uint32_t j = 0; j < 4; ++j) {
    const std::uint32_t d = 0x3AEFD0 + 24 * j;
    guest::StoreU16(d + 0, static_cast<std::uint16_t>(100 + 40 * j));
    guest::StoreU16(d + 2, 120);
    guest::StoreU16(d + 4, counts[j]);
    guest::StoreU32(d + 20, g.item_texts);
  }
  // Twelve pointers serve the longest list, and all four lists share them. They end at +0x30, well
  // short of the label at +0x80.
  for (std::uint32_t i = 0; i < 12; ++i) guest::StoreU32(g.item_texts + 4 * i, g.item_texts + 0x80);
  guest::StoreU8(g.item_texts + 0x80, 'A');
  guest::StoreU8(g.item_texts + 0x81, 'B');
  guest::StoreU8(g.item_texts + 0x82, 0);
}

}  // namespace tavo::test
