/*
 * Drives the post-mission page without the menu scene around it. The page's constants, item lists
 * and mission numbers are written to guest memory first, then the page is opened, then each frame
 * call feeds it buttons and runs its update. The packet buffer address and frame number are kept
 * between calls, so the data must be written before the first frame.
 */
#include "post_mission_frames.h"

#include "framework/display.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "guest_memory.h"
#include "saving/post_mission_page.h"

namespace tavo::test {

using namespace game;
using guest::LoadU16;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;

namespace {
std::uint32_t packet_buffer = 0;
std::uint32_t frame_count = 0;
}  // namespace

void WritePostMissionPageData(std::uint32_t packets) {
  packet_buffer = packets;
  frame_count = 0;
  StoreU32(LoadU32(kMenuBackgroundWord) + page_background_field::kActive, 1);
  // Fades, typing and the page's start threshold.
  StoreF32(0x410124, 1.0f / 60.0f);
  StoreF32(0x410120, 3.14159265f);
  StoreF32(0x41028C, 0.0f);
  StoreF32(0x410290, 40.0f);
  StoreF32(0x410294, 0.5f);
  // The two item lists: continue, retry, save, quit; HDD, card. Help
  // messages 20 + item.
  StoreU16(0x39E220 + menu_list_field::kCount, 4);
  StoreU16(0x39E220 + menu_list_field::kState, 1);
  StoreU16(0x39E220 + menu_list_field::kSize + menu_list_field::kCount, 2);
  // One message per item id across both lists: item 0 gets 20, item 5 gets 25.
  for (std::uint32_t i = 0; i < 6; ++i) StoreU16(0x39E268 + 2 * i, static_cast<std::uint16_t>(20 + i));
  StoreU16(kMissionListHeaders, 18);
  StoreU16(kMissionListHeaders + 2, 0);
  for (std::uint32_t n = 1; n <= 18; ++n) StoreU16(kMissionNumbers + 2 * (n - 1), static_cast<std::uint16_t>(100 + n));
}

std::uint32_t OpenPostMissionPage(std::uint16_t step) {
  StoreU16(MainContextAddress() + scene_field::kStep, step);
  InitFade(LoadU32(kMenuBackgroundWord) + page_background_field::kFade, 1);
  const std::uint32_t page = SetupPostMissionPageWork();
  // The run step is called with empty arguments, so the page has to be found through this word.
  StoreU32(0x41181C, page);
  InitMessageBox(page + 1608);
  return page;
}

void PostMissionFrame(std::uint32_t pressed, std::uint32_t repeated) {
  const std::uint32_t context = MainContextAddress();
  // Rewound every frame, so a frame's packets must be read before the next one overwrites them.
  StoreU32(context + packet_field::kPacketPointer, packet_buffer);
  StoreU32(context + 40, frame_count++);
  StoreU32(context + 692, pressed);
  StoreU32(context + 696, repeated);
  // Runs first so the page sees this frame's fade level.
  UpdatePageBackground(LoadU32(kMenuBackgroundWord));
  guest::GuestCallArgs args{};
  guest::GuestCallResult result{};
  PostMissionMenuRun(&result, &args);
}

void SetPostMissionFrameNumber(std::uint32_t number) { frame_count = number; }

bool PointAtPostMissionItem(std::uint32_t page, std::uint32_t item) {
  const std::uint32_t set = page + 576;  // the page's MenuListSet
  // The set's first word is the current list's index: 0 gives page + 584, 1 gives page + 608.
  const std::uint32_t list = set + list_set_field::kLists + menu_list_field::kSize * LoadU32(set);
  for (std::uint16_t cursor = 0; cursor < LoadU16(list + menu_list_field::kCount); ++cursor) {
    StoreU16(list + menu_list_field::kCursor, cursor);
    if (GetSelectedMenuItem(set) == item) return true;
  }
  // The cursor stays on the last row tried.
  return false;
}

std::int32_t WaitPostMissionActive(std::uint32_t page) {
  // An already active page runs no frame.
  for (int i = 0; i < 60 && LoadU32(page + 1648) != 1; ++i) PostMissionFrame(0);
  return static_cast<std::int32_t>(LoadU32(page + 1648));
}

}  // namespace tavo::test
