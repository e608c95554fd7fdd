// The guest words the mission select page's tests share: the menu page set-up
// (main context with a pair of packet buffers, arena, background and mission
// context words), the float constants and 2D set-up chains it reads, the
// entry counts and anchor table pointers of the four kinds, records that open
// every entry of kind 1 and give kind 3 its own count, four mission lists of
// ten ids each, and the page's four item lists (list 0 with items 0-11, list 1
// with 12-13, list 2 with 14-15, list 3 with the choices 16-18), every label
// "AB".
#pragma once

#include <cstdint>

namespace tavo::test {

struct MissionSelectGuest {
  std::uint32_t context = 0;
  std::uint32_t packets = 0;
  std::uint32_t arena = 0;
  std::uint32_t background = 0;
  std::uint32_t mission = 0;
  std::uint32_t anchors = 0;     // kind k's anchor table at anchors + 0x100 k
  std::uint32_t item_texts = 0;  // the item text pointers, their label at +0x80
};

void WriteMissionSelectGuest(const MissionSelectGuest& guest);

}  // namespace tavo::test
