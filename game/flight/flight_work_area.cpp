/*
 * Resets the flight scene's state for a new start and lets other code read it. InitFlightWorkArea
 * takes the block from the work arena, publishes its address in a guest word and fills it, guided
 * by the mission context, whose own address must be set by then. GetFlightMode goes through the
 * published word, so it needs the block to exist; the mode byte itself is not written here.
 */
#include "flight/flight_work_area.h"

#include "camera/stand_ins.h"
#include "camera/views/player_views.h"
#include "flight/view_fades.h"
#include "framework/arena.h"
#include "framework/display.h"
#include "framework/menu_page.h"
#include "framework/scene_manager.h"
#include "frontend/briefing.h"
#include "guest_memory.h"

namespace tavo::game {

using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;

namespace {

namespace fa = flight_area;
namespace mc = mission_byte;

std::uint32_t Context() { return LoadU32(kMissionContextWord); }

// The flight scene's display: a 512 x 448 frame buffer shown interlaced.
void SetFlightDisplay() {
  const std::uint32_t main = MainContextAddress();
  StoreU16(main + 140, static_cast<std::uint16_t>(LoadU16(main + 140) | 0x8000u));
  StoreU16(main + 112, 512);
  StoreU16(main + 114, 448);
  StoreU16(main + 116, 512);
  StoreU16(main + 118, 224);
  StoreU16(main + 120, 0);
  StoreU16(main + 122, 0);
  StoreU16(main + 124, 0x3100);
  StoreU16(main + 126, 3);
  SetupDisplayEnv();
}

// The title card's picture index: only missions that show a campaign title
// choose one; the others keep the last index and prompt counter.
void ChooseTitleCard(std::uint32_t area) {
  // The shown flag is set before the id is looked at, so a mission without a picture of its own
  // shows the card with the last index.
  StoreU32(area + fa::kTitleFlags, 1);
  const std::uint32_t id = LoadU8(Context() + mc::kMissionId);
  if (id == 36) {
    StoreU32(kTitleIndexWord, 17);
  } else if (id == 37) {
    StoreU32(kTitleIndexWord, 0);
  } else if (id >= 1 && id <= 18) {
    const std::uint32_t number = GetCampaignMissionNumber(id);
    // Numbers 1 to 18 become indexes 0 to 17, so number 5 gives 4; another result keeps the old
    // index but still resets the prompt counter.
    if (number >= 1 && number <= 18) StoreU32(kTitleIndexWord, number - 1);
  } else {
    return;
  }
  StoreU32(kPromptCounterWord, 0);
}

}  // namespace

void InitFlightWorkArea() {
  const std::uint32_t context = Context();
  // With the lock at 0 the marker is brought in line with the player count; a count other than 1
  // or 2 leaves it as it is.
  if (LoadU8(context + mc::kTwoPlayerLock) == 0) {
    if (LoadU8(context + mc::kPlayerCount) == 2 && LoadU8(context + mc::kTwoPlayerMarker) == 0)
      StoreU8(context + mc::kTwoPlayerMarker, 1);
    if (LoadU8(context + mc::kPlayerCount) == 1 && LoadU8(context + mc::kTwoPlayerMarker) != 0)
      StoreU8(context + mc::kTwoPlayerMarker, 0);
  }
  const std::uint32_t area = ArenaAlloc(kFlightWorkAreaBytes, 16);
  StoreU32(kFlightWorkAreaWord, area);

  for (std::uint32_t i = 0; i < fa::kMissionFileEntries; ++i) StoreU32(area + fa::kMissionFilePointers + 4 * i, 0);
  // One run clears both players' tables, since 16 words fill the 64-byte stride: player 1's begins
  // at 5972 + 64 = 6036.
  for (std::uint32_t i = 0; i < 2 * fa::kAircraftFileEntries; ++i)
    StoreU32(area + fa::kAircraftFilePointers + 4 * i, 0);
  for (std::uint32_t i = 0; i < fa::kExtraFileEntries; ++i) StoreU32(area + fa::kExtraFilePointers + 4 * i, 0);

  StoreU8(area + fa::kActiveViews, 0);
  for (std::uint32_t v = 0; v < fa::kViewCount; ++v) InitPlayerView(area + fa::kViews + fa::kViewBytes * v);

  StoreU8(area + fa::kClearedAtEntry, 0);
  for (std::uint32_t field : {fa::kFrameClock, fa::kStepFrames, fa::kStepFrames2, fa::kTitleFrames,
                              fa::kSequenceRunning})
    StoreU32(area + field, 0);
  StoreU64(area + fa::kClampRegister, 5);
  StoreU32(area + fa::kFlags, 0);

  SetFlightDisplay();

  StoreU8(context + mc::kViewPlayer, 0);
  StoreF32(area + fa::kTitleOpacity, 1.0f);
  StoreU32(area + fa::kTitleFlags, 0);
  // Comes after the flags are cleared, because ChooseTitleCard sets them to 1.
  if (LoadU8(context + mc::kTitleCard) == 1) ChooseTitleCard(area);
}

std::uint32_t GetFlightWorkAreaAddress() { return LoadU32(kFlightWorkAreaWord); }

std::uint32_t GetFlightMode() { return LoadU8(GetFlightWorkAreaAddress() + flight_area::kFlightMode); }

// The ranges do not overlap, so the order of the tests is free; ids below 20 or above 40 give 0.
std::uint32_t FlightModeForMission(std::uint32_t mission_id) {
  if (mission_id >= 21 && mission_id <= 25) return 1;
  if (mission_id == 20 || (mission_id >= 26 && mission_id <= 31) || mission_id == 40) return 2;
  if ((mission_id >= 32 && mission_id <= 34) || mission_id == 38 || mission_id == 39) return 3;
  if (mission_id >= 35 && mission_id <= 37) return 4;
  return 0;
}

void SetMissionContextByte(std::uint32_t offset, std::uint32_t value) {
  // The value is cut to its low 8 bits, so 256 stores 0.
  StoreU8(Context() + offset, static_cast<std::uint8_t>(value));
}

std::uint32_t ReadMissionContextByte(std::uint32_t offset) { return LoadU8(Context() + offset); }

}  // namespace tavo::game
