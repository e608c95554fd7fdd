/*
 * Runs the menu scene over guest memory: it dispatches to the current page's step handler, moves
 * between pages, and supplies the services pages share. A jump stores a destination or sub-page
 * halfword and requests a scene or step; the entry steps later read that halfword and turn it into
 * the step to run. Music requests travel the same way: MenuBgmPlay only records the entry and a
 * state, and SceneMenu starts the stream on a later pass. Load queues and fades are records whose
 * addresses the caller passes in, and they advance only when their process or update function is
 * called. Saved selections are clamped against the unlock masks before being copied into the
 * mission context.
 */
#include "framework/menu_page.h"

#include "framework/arena.h"
#include "framework/cd_loader.h"
#include "framework/display.h"
#include "framework/menu_2d.h"
#include "framework/menu_stand_ins.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;

namespace {

constexpr std::uint32_t kMenuScene = 4;
constexpr std::uint32_t kFlightScene = 2;
constexpr std::uint32_t kMenuJumpHook = 0x226450u;
constexpr std::uint32_t kLoadTimeStep = 0x41011Cu;
constexpr std::uint32_t kFadeCurve = 0x410120u;
constexpr std::uint32_t kFadeStep = 0x410124u;
constexpr std::uint32_t kMusicResetSeconds = 0x410128u;

// Stream channel records of the sound layer: +52 is 1 while the channel is idle.
constexpr std::uint32_t kStreamChannels = 0x353BF8u;
constexpr std::uint32_t kStreamChannelSize = 148;

// Selections in the game options and the unlock masks of the records.
constexpr std::uint32_t kSelAircraft = 0x2A15BEu;
constexpr std::uint32_t kSelSecond = 0x2A15C0u;
constexpr std::uint32_t kSelThird = 0x2A15C2u;
// Three 8-byte masks start at each base, one per choice value, so the second masks end exactly
// where the third ones begin: 0x2A0320 + 24 = 0x2A0338.
constexpr std::uint32_t kSecondMasks = 0x2A0320u;
constexpr std::uint32_t kThirdMasks = 0x2A0338u;

std::uint32_t MissionContext() { return LoadU32(kMissionContextWord); }

std::uint32_t MusicEntry(std::uint32_t slot) { return kMenuMusicEntries + 2 * slot; }
std::uint32_t MusicState(std::uint32_t slot) { return kMenuMusicStates + 2 * slot; }

// Aircraft e's two bits in an unlock mask are both set.
bool Unlocked(std::uint32_t mask_address, std::uint32_t aircraft) {
  // Aircraft are numbered from 1, so 0 must not reach this shift. Aircraft 5 shifts by 8 and tests
  // bits 8 and 9; the highest number the caller lets through, 21, shifts by 40.
  const std::uint64_t bits = (LoadU64(mask_address) >> (2 * aircraft - 2)) & 3u;
  return bits == 3;
}

// Keeps the start of a loaded archive inside guest RAM for its entry table.
constexpr std::uint32_t kMaxArchiveEntries = 0x10000;

}  // namespace

// --- Scene and page steps ----------------------------------------------------------------------

std::uint32_t MenuBackgroundRecord() { return LoadU32(kMenuBackgroundWord); }

// One pass of the scene: the page handler runs first, so a background or track it changes is
// picked up by the code below in the same pass.
guest::GuestCallResult* SceneMenu(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  const std::uint32_t ctx = MainContextAddress();
  const std::uint32_t step = LoadU16(ctx + scene_field::kStep);
  guest::GuestCallArgs args{};
  guest::GuestCallResult ignored{};
  // The step indexes the handler table directly with no range check here, so whoever requests a
  // step must keep it within the table.
  guest::CallTranslatedIndirect(&ignored, LoadU32(kMenuPageTable + 4 * step), &args);

  const std::uint32_t background = MenuBackgroundRecord();
  if (LoadU32(background + page_background_field::kActive) != 0) UpdatePageBackground(background);

  const std::uint32_t slot = LoadU32(kMenuMusicSlot) & 1u;
  if (LoadU16(MusicState(slot)) == 1) {
    // A requested track starts only once its channel is idle. Until then the stop is repeated and
    // the state stays 1, so the next pass tries again. Once started, the state becomes 2 and this
    // block is skipped.
    if (LoadU32(kStreamChannels + kStreamChannelSize * slot + 52) == 1) {
      SetStreamFade(0.0f, static_cast<std::int32_t>(slot), 255, 255, 1);
      PlayMusic(static_cast<std::int32_t>(slot), LoadU16(MusicEntry(slot)));
      StoreU16(MusicState(slot), 2);
    } else {
      StopStreams(1u << slot);
    }
  }
  return result;
}

// Builds what a page needs (packet buffers, arena mark, display, background) and then requests the
// step for the stored destination. The packet pointer is set from the freshly swapped pair before
// the set-up calls that follow.
guest::GuestCallResult* MenuEnterPage(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  const std::uint32_t ctx = MainContextAddress();
  AllocPacketBuffers(ctx + packet_field::kBufferPair, 0x40000);
  SetPacketPointer(SwapPacketBuffers(ctx + packet_field::kBufferPair));
  ArenaPushMark();
  SetupMenuDisplay(ctx, 640, 448);
  InitPageBackground(MenuBackgroundRecord());
  std::uint32_t destination = LoadU16(kMenuDestination);
  // The step table has 35 entries; a larger destination falls back to entry 0 instead of reading
  // past it.
  if (destination >= kMenuDestinationCount) destination = 0;
  RequestSceneStep(static_cast<std::uint16_t>(LoadS16(kMenuDestinationSteps + 2 * destination)));
  // Moving from one menu page to another keeps the music playing; arriving from a different scene
  // clears the slots first.
  if (LoadU16(ctx + scene_field::kPreviousScene) != kMenuScene) ResetMenuBgm();
  return result;
}

guest::GuestCallResult* MenuEnterSubPage(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  MenuPageSetup(kMenuSubPageTable, MenuBackgroundRecord());
  const std::uint32_t sub_page = LoadU16(kMenuSubPage);
  // Sub-page numbers serve directly as step numbers. Values of 90 and above go to step 2.
  RequestSceneStep(static_cast<std::uint16_t>(sub_page < 90 ? sub_page : 2));
  return result;
}

// --- Jumps ---------------------------------------------------------------------------------------

void GotoMenuPage(std::uint32_t destination) {
  StoreU16(kMenuDestination, static_cast<std::uint16_t>(destination));
  RequestScene(kMenuScene);
}

// Kind 0 re-enters the menu scene at a destination, kind 1 stays in the scene and changes the
// sub-page, and kinds 2 and 3 leave for the flight scene. Other kinds only count the call. The
// halfword is stored before the request because the entry steps read it afterwards.
void MenuJump(std::int32_t kind, std::int32_t value) {
  guest::EntryCountHook(kMenuJumpHook);
  switch (kind) {
    case 0:
      StoreU16(kMenuDestination, static_cast<std::uint16_t>(value));
      RequestScene(kMenuScene);
      break;
    case 1:
      StoreU16(kMenuSubPage, static_cast<std::uint16_t>(value));
      RequestSceneStep(1);
      break;
    case 2:
    case 3:
      // Kinds 2 and 3 differ only in this byte of the mission context: 0 for 2, 1 for 3.
      StoreU8(MissionContext() + 42, kind == 3 ? 1 : 0);
      MenuBgmStop(2.0f);
      RequestScene(kFlightScene);
      break;
    default:
      break;
  }
}

// --- Display -------------------------------------------------------------------------------------

void SetupMenuDisplay(std::uint32_t ctx, std::int32_t width, std::int32_t height) {
  using namespace display_field;
  StoreU8(ctx + kDrawPsm, 0);
  StoreU16(ctx + kDrawHeight, static_cast<std::uint16_t>(height));
  StoreU16(ctx + kDisplayWidth, static_cast<std::uint16_t>(width));
  StoreU16(ctx + kDrawWidth, static_cast<std::uint16_t>(width));
  // The display height is fixed at 224 whatever height the caller passes; the argument sets only
  // the draw height.
  StoreU16(ctx + kDisplayHeight, 224);
  StoreU32(ctx + kClearColour, 0x80000000u);
  StoreU8(ctx + kZPsm, 0x31);
  StoreU8(ctx + kDepthTest, 1);
  StoreU8(ctx + kClearMode, 2);
  SetupDisplayEnv();
  // Written after SetupDisplayEnv so that these values are the ones left in the environment. Bit
  // 32 is the GS ZMSK flag, which masks depth writes in both contexts.
  StoreU64(ctx + kDrawZbuf1, 0x1310000DCull);
  StoreU64(ctx + 352, 0x1310000DCull);  // ZBUF_2 of the draw environment
}

// --- Music -----------------------------------------------------------------------------------------

void MenuBgmPlay(std::uint32_t entry) {
  std::uint32_t slot = LoadU32(kMenuMusicSlot) & 1u;
  const std::uint32_t state = LoadU16(MusicState(slot));
  if ((state == 1 || state == 2) && LoadU16(MusicEntry(slot)) == entry) return;
  // A slot in use is left to fade while the other takes over; an idle slot is reused as it is.
  if (state != 0) {
    SetStreamFade(3.0f, static_cast<std::int32_t>(slot), 0, 0, 2);
    slot ^= 1u;
    StoreU32(kMenuMusicSlot, slot);
  }
  StopStreams(1u << slot);
  StoreU16(MusicEntry(slot), static_cast<std::uint16_t>(entry));
  StoreU16(MusicState(slot), 1);
}

// Clearing both states also cancels a request that has not started yet, so SceneMenu cannot bring
// the music back during the fade.
void MenuBgmStop(float seconds) {
  StoreU32(kMenuMusicSlot, 0);
  StoreU16(MusicState(0), 0);
  StoreU16(MusicState(1), 0);
  SetStreamFade(seconds, 0, 0, 0, 2);
  SetStreamFade(seconds, 1, 0, 0, 2);
}

void ResetMenuBgm() {
  StoreU32(kMenuMusicSlot, 0);
  StoreU32(kMenuMusicCleared, 0);
  // Each 32-bit store covers the two u16 slots at once.
  StoreU32(kMenuMusicEntries, 0);
  StoreU32(kMenuMusicStates, 0);
  StopAllStreams(LoadF32(kMusicResetSeconds));
}

// Mission 18 has its own track in each known kind, and kinds 0 and 1 also split at 13: kind 1
// gives 5 for mission 12 and 6 for mission 13. An unknown kind gives 0.
std::uint32_t SelectMenuBgmTrack(std::int32_t kind, std::int32_t mission) {
  switch (kind) {
    case 0: return mission == 18 ? 65 : mission < 13 ? 1 : 2;
    case 1: return mission == 18 ? 3 : mission < 13 ? 5 : 6;
    case 2: return mission == 18 ? 8 : 7;
    default: return 0;
  }
}

// --- File-load queue -------------------------------------------------------------------------------

void ClearFileLoadQueue(std::uint32_t queue) { guest::GuestMemory::Instance().Fill(queue, 0, load_queue_field::kSize); }

// Adds a request to a ring of 32 entries. One entry stays unused so that equal indices can mean
// empty, which leaves room for 31 requests; a full ring returns -1 and changes nothing.
std::int32_t QueueFileLoad(std::uint32_t queue, std::uint32_t file, std::uint32_t count, std::uint32_t list) {
  using namespace load_queue_field;
  const std::uint32_t write = LoadU16(queue + kWrite) & 31u;
  if (((write + 1) & 31u) == (LoadU16(queue + kRead) & 31u)) return -1;
  const std::uint32_t entry = queue + kEntries + kEntrySize * write;
  StoreU16(entry, static_cast<std::uint16_t>(file));
  StoreU16(entry + 2, static_cast<std::uint16_t>(count));
  StoreU32(entry + 4, 0);
  StoreU32(entry + 12, list);
  StoreU16(queue + kWrite, static_cast<std::uint16_t>((write + 1) & 31u));
  // The caller's list is zeroed here and filled when the load completes, so a zero word means that
  // sub-file is not available yet. The list must have room for count words and stay valid until
  // then.
  for (std::uint32_t i = 0; i < (count & 0xFFFFu); ++i) StoreU32(list + 4 * i, 0);
  return 0;
}

// Advances the oldest request by one poll. Returns -1 when the queue is empty, 1 while loading, 2
// when a request has completed, and -2 when the archive's own count differs from the requested
// one; in that last case the entry stays at the head.
std::int32_t ProcessFileLoadQueue(std::uint32_t queue) {
  using namespace load_queue_field;
  const std::uint32_t read = LoadU16(queue + kRead) & 31u;
  if (read == (LoadU16(queue + kWrite) & 31u)) return -1;
  StoreF32(queue + kTime, guest::FpuAdd(LoadF32(queue + kTime), LoadF32(kLoadTimeStep)));
  const std::uint32_t entry = queue + kEntries + kEntrySize * read;
  const std::uint32_t count = LoadU16(entry + 2);
  // A nonzero kBusy marks the head request as already started, so the allocation and load are not
  // issued again on the next poll.
  if (LoadU16(queue + kBusy) == 0) {
    StoreU16(queue + kBusy, static_cast<std::uint16_t>(count));
    StoreU32(entry + 8, ArenaAllocLoad(LoadU16(entry)));
  }
  if (!IsArchiveFileLoaded()) return 1;
  const std::uint32_t block = LoadU32(entry + 8);
  const std::uint32_t stored = LoadU32(block);
  if (stored != count || stored > kMaxArchiveEntries) return -2;
  const std::uint32_t list = LoadU32(entry + 12);
  // The archive starts with its count, followed by offsets relative to its own start. With the
  // block at 0x500000, an offset of 0x40 becomes the address 0x500040 in the caller's list.
  for (std::uint32_t i = 0; i < count; ++i) StoreU32(list + 4 * i, block + LoadU32(block + 4 + 4 * i));
  StoreU16(queue + kBusy, 0);
  StoreU16(queue + kRead, static_cast<std::uint16_t>((read + 1) & 31u));
  return 2;
}

// --- Fades ---------------------------------------------------------------------------------------------

void InitFade(std::uint32_t fade, std::int32_t shown) {
  StoreU32(fade + fade_field::kState, 0);
  StoreF32(fade + fade_field::kTime, 0.0f);
  StoreF32(fade + fade_field::kDuration, 0.0f);
  StoreF32(fade + fade_field::kLevel, shown ? 1.0f : 0.0f);
}

void StartFade(float duration, std::uint32_t fade, std::int32_t out) {
  StoreF32(fade + fade_field::kDuration, duration);
  StoreF32(fade + fade_field::kTime, 0.0f);
  StoreU32(fade + fade_field::kState, out ? kFadeOut : kFadeIn);
  StoreF32(fade + fade_field::kLevel, out ? 1.0f : 0.0f);
}

// Eases the level along a cosine from the time before this step, then advances the time. A fade
// out runs the same curve backwards: at time 0.5 of duration 2.0 the ratio 0.25 becomes 0.75.
void UpdateFade(std::uint32_t fade) {
  const std::uint32_t state = LoadU32(fade + fade_field::kState);
  if (!(state & (kFadeIn | kFadeOut))) return;
  const float time = LoadF32(fade + fade_field::kTime);
  const float duration = LoadF32(fade + fade_field::kDuration);
  float ratio = time / duration;
  if (state & kFadeOut) ratio = guest::FpuSub(1.0f, ratio);
  StoreF32(fade + fade_field::kLevel, guest::FpuSub(1.0f, sce::GuestCosine(ratio * LoadF32(kFadeCurve))) * 0.5f);
  const float next = guest::FpuAdd(time, LoadF32(kFadeStep));
  StoreF32(fade + fade_field::kTime, next);
  // The end stores an exact 0 or 1 rather than the curve's last value, and the done state stops
  // later updates. A duration no longer than one step finishes on the first update.
  if (duration <= next) {
    const bool out = (state & kFadeOut) != 0;
    StoreF32(fade + fade_field::kLevel, out ? 0.0f : 1.0f);
    StoreU32(fade + fade_field::kState, out ? kFadeOutDone : kFadeInDone);
    StoreF32(fade + fade_field::kTime, 0.0f);
    StoreF32(fade + fade_field::kDuration, 0.0f);
  }
}

// --- Selections --------------------------------------------------------------------------------------

void ClampUnlockedSelection() {
  const std::uint32_t found = LoadU16(kSelAircraft);
  // Numbers outside 1 to 21 become aircraft 2, which also keeps the mask shift in Unlocked within
  // range.
  const std::uint32_t e = (found >= 1 && found <= 21) ? found : 2;
  const std::uint32_t second = LoadU16(kSelSecond);
  const std::uint32_t d = second < 3 ? second : 0;
  if (Unlocked(kSecondMasks + 8 * d, e)) {
    StoreU16(kSelAircraft, static_cast<std::uint16_t>(e));
    StoreU16(kSelSecond, static_cast<std::uint16_t>(d));
  } else {
    StoreU16(kSelAircraft, 2);
    StoreU16(kSelSecond, 0);
  }
  // A third selection of 3 has no mask of its own (the words after the
  // three masks are the campaign totals): it is reset like a locked one.
  std::uint32_t f = LoadU16(kSelThird);
  if (f >= 3 || !Unlocked(kThirdMasks + 8 * f, e)) f = 0;
  StoreU16(kSelThird, static_cast<std::uint16_t>(f));
}

// Entries count from 1. With count 5 and first 10, entry 3 reads index 12, while entry 9 falls
// back to index 10. Entry 0 wraps to a huge unsigned value and takes the same fallback. A list
// above 3 gives mission 1.
std::uint32_t LookupMissionNumber(std::uint32_t list, std::uint32_t entry) {
  if (list > 3) return 1;
  const std::uint32_t header = kMissionListHeaders + 4 * list;
  const std::uint32_t count = static_cast<std::uint16_t>(LoadS16(header));
  const std::uint32_t first = static_cast<std::uint16_t>(LoadS16(header + 2));
  const std::uint32_t n = entry - 1;
  return LoadU16(kMissionNumbers + 2 * (first + (n < count ? n : 0)));
}

// The clamp must come first, because the selections are read back from the words it rewrites. Each
// choice is then stored twice in the mission context, 16 bytes apart.
void ClampSelectionAndSetupMission() {
  ClampUnlockedSelection();
  const std::uint32_t mission = MissionContext();
  const auto aircraft = static_cast<std::uint8_t>(LoadU16(kSelAircraft));
  const auto second = static_cast<std::uint8_t>(LoadU16(kSelSecond));
  const auto third = static_cast<std::uint8_t>(LoadU16(kSelThird));
  StoreU8(mission + 37, 1);
  StoreU8(mission + 0, aircraft);
  StoreU8(mission + 16, aircraft);
  StoreU8(mission + 1, second);
  StoreU8(mission + 17, second);
  StoreU8(mission + 3, third);
  StoreU8(mission + 19, third);
  StoreU8(mission + 40, guest::LoadU8(kGameOptions + 2));
  StoreU8(mission + 41, 1);
  StoreU8(mission + 39, static_cast<std::uint8_t>(LookupMissionNumber(0, LoadU16(kGameOptions))));
}

std::int32_t GetSaveSpaceNeeded() { return 75; }

}  // namespace tavo::game
