// The guest words every menu page test sets up before a page's step runs:
// the main context with its packet buffer and 640 x 448 screen, the work
// arena, the menu background record's word and the mission context's word;
// and the call of a page's registered step.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::test {

struct MenuPageGuest {
  std::uint32_t context = 0;
  std::uint32_t packets = 0;
  // Also points the main context's pair of packet buffers (+64, +68) at
  // `packets`, for pages whose frames swap buffers.
  bool packet_pair = false;
  std::uint32_t arena = 0;
  std::uint32_t arena_size = 0x1000000;
  std::uint32_t background = 0;  // 0: the word is left alone
  std::uint32_t mission = 0;     // 0: the word is left alone
};

void WriteMenuPageGuest(const MenuPageGuest& guest);

// Calls a page's registered step (enter, load, run) as the scene's step
// table does, without arguments, and returns what it returned.
guest::GuestCallResult CallPageStep(guest::TranslatedFunction step);

// One frame of a page's registered run step: port 0's pressed and repeat
// words (context +692, +696) and the packet pointer (+56) written first, the
// context's frame counter (+40) counted on after.
void RunPageFrame(guest::TranslatedFunction step, std::uint32_t context, std::uint32_t packets,
                  std::uint32_t pressed, std::uint32_t repeat);

// What a menu page's entry step leaves: main-context byte +127 = 2 and the
// 64-bit words +224 and +352 = 0x1310000DC, and one request in the page's
// file-load queue at `queue` (write index 1; CD file `file`, `count`
// sub-files, loaded into `destination`).
void ExpectPageEntered(std::uint32_t context, std::uint32_t queue, std::uint16_t file, std::uint16_t count,
                       std::uint32_t destination);

// `count` PopRects of 64 x 32 at `rects`, rect i at (2048 + 100 i, 2048), in
// one colour: a menu panel's decorations to draw.
void WritePanelPopRects(std::uint32_t rects, std::uint32_t count);

}  // namespace tavo::test
