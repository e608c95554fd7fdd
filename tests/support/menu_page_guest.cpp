/*
 * Prepares the guest words a menu page reads, then drives the page's steps and checks or supplies
 * their data. WriteMenuPageGuest comes first, since it sets the context and arena pointers;
 * CallPageStep then runs a single step, and RunPageFrame wraps it with one frame's input and
 * counter.
 */
#include "menu_page_guest.h"

#include <gtest/gtest.h>

#include "guest_memory.h"

namespace tavo::test {

void WriteMenuPageGuest(const MenuPageGuest& g) {
  guest::StoreU32(0x4104A8, g.context);  // the main context's pointer word
  guest::StoreU32(g.context + 56, g.packets);
  if (g.packet_pair) {
    guest::StoreU32(g.context + 64, g.packets);
    guest::StoreU32(g.context + 68, g.packets);
  }
  guest::StoreU16(g.context + 112, 640);
  guest::StoreU16(g.context + 114, 448);
  guest::StoreU32(0x411788, g.arena);  // arena base, size, bytes used
  guest::StoreU32(0x411784, g.arena_size);
  // With no bytes used, the page's first allocation starts from an empty arena.
  guest::StoreU32(0x41178C, 0);
  if (g.background != 0) guest::StoreU32(0x410E88, g.background);
  if (g.mission != 0) guest::StoreU32(0x4104A4, g.mission);
}

guest::GuestCallResult CallPageStep(guest::TranslatedFunction step) {
  guest::GuestCallArgs args{};
  guest::GuestCallResult result{};
  step(&result, &args);
  return result;
}

void RunPageFrame(guest::TranslatedFunction step, std::uint32_t context, std::uint32_t packets,
                  std::uint32_t pressed, std::uint32_t repeat) {
  guest::StoreU32(context + 692, pressed);
  guest::StoreU32(context + 696, repeat);
  // Written anew before each step, so frames given the same `packets` begin drawing at the same
  // address.
  guest::StoreU32(context + 56, packets);
  CallPageStep(step);
  // Counted on only after the step, which therefore still sees the old frame number.
  guest::StoreU32(context + 40, guest::LoadU32(context + 40) + 1);
}

void ExpectPageEntered(std::uint32_t context, std::uint32_t queue, std::uint16_t file, std::uint16_t count,
                       std::uint32_t destination) {
  // EXPECT checks do not stop the test, so one run reports each word that differs.
  EXPECT_EQ(guest::LoadU8(context + 127), 2);
  EXPECT_EQ(guest::LoadU64(context + 224), 0x1310000DCull);
  EXPECT_EQ(guest::LoadU64(context + 352), 0x1310000DCull);
  EXPECT_EQ(guest::LoadU16(queue + 2), 1);
  EXPECT_EQ(guest::LoadU16(queue + 16), file);
  EXPECT_EQ(guest::LoadU16(queue + 18), count);
  EXPECT_EQ(guest::LoadU32(queue + 28), destination);
}

void WritePanelPopRects(std::uint32_t rects, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t rect = rects + 16 * i;
    // Only x changes from rect to rect: rect 3 stands at 2048 + 300 = 2348.
    guest::StoreU16(rect, static_cast<std::uint16_t>(2048 + 100 * i));
    guest::StoreU16(rect + 2, 2048);
    guest::StoreU16(rect + 4, 64);
    guest::StoreU16(rect + 6, 32);
    guest::StoreU32(rect + 8, 0x80406080);
  }
}

}  // namespace tavo::test
