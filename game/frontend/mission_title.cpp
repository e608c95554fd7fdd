/*
 * Shows the picture of one campaign mission as a timed card and then jumps to the menu page that
 * follows it. The enter step clears the clocks and asks for the archive chosen by the reached
 * mission, the load step starts the fade in, and the run step advances the logic before it draws.
 * Logic and drawing meet in the work area: the logic writes state and card level, the drawing
 * reads them in the same frame. The state moves only forward, from waiting to shown to leaving.
 */
#include "frontend/mission_title.h"

#include <algorithm>

#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/menu_2d.h"
#include "framework/menu_page.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "framework/sprite_packets.h"
#include "frontend/menu_page_steps.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
namespace mtf = mission_title_field;

namespace {

constexpr std::uint32_t kRunHook = 0x00230790u;
// The card's sprite record: TEX0_2, the UVs and XYZs of its two corners, RGBAQ.
constexpr std::uint32_t kCardTex0 = 0x39D8B0u, kCardUv1 = 0x39D8B8u, kCardUv2 = 0x39D8BCu;
constexpr std::uint32_t kCardXyz1 = 0x39D8C0u, kCardXyz2 = 0x39D8C4u, kCardRgbaq = 0x39D8C8u;
// Float constants: the time step, the card curve and the shortest card time.
constexpr std::uint32_t kTimeStep = 0x4101B8u;
constexpr std::uint32_t kCurveSplit = 0x4101BCu, kRiseAngle = 0x4101C0u, kRiseScale = 0x4101C4u;
constexpr std::uint32_t kSettleAngle = 0x4101C8u, kSettleDepth = 0x4101CCu;
constexpr std::uint32_t kShortestCardTime = 0x4101D0u;

constexpr std::uint32_t kPressed = 692;  // newly pressed menu buttons of port 0
constexpr std::uint32_t kConfirm = 0x10 | 0x40;
constexpr std::uint32_t kWaiting = 0, kShown = 1, kLeaving = 3;
constexpr std::uint32_t kLastCampaignMission = 18;
constexpr std::int32_t kBarHeight = 56 * 16;

const MenuPageLayout& Page() { return menu_pages::kMissionTitle; }
std::uint32_t State(std::uint32_t work) { return LoadU32(work + mtf::kState); }
void SetState(std::uint32_t work, std::uint32_t state) { StoreU32(work + mtf::kState, state); }

}  // namespace

// --- Steps ---------------------------------------------------------------------------------------

guest::GuestCallResult* EnterMissionTitle(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  const std::uint32_t work = BeginPageEnter(Page(), true);
  SetState(work, kWaiting);
  const std::uint32_t background = MenuBackgroundRecord();
  StoreU16(background + page_background_field::kMask, 0);
  StoreU16(background + page_background_field::kShown, 0);
  InitFade(work + mtf::kFade, 0);
  const std::uint32_t reached = LoadU16(kGameOptions);
  // The reached mission counts from 1 and the index from 0: 7 gives 6, while 0 or 19 falls back to
  // index 0, the first card.
  const std::uint32_t index = reached >= 1 && reached <= kLastCampaignMission ? reached - 1 : 0;
  StoreU32(work + mtf::kIndex, index);
  StoreF32(work + mtf::kPageTime, 0.0f);
  StoreF32(work + mtf::kCardTime, 0.0f);
  StoreF32(work + mtf::kCardLevel, 0.0f);
  StoreU32(work + mtf::kLoading, 1);
  FinishPageEnter(Page(), work, Page().archive + index);
  return result;
}

guest::GuestCallResult* LoadMissionTitle(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  if (RunPageLoadStep(Page())) {
    const std::uint32_t work = LoadU32(Page().work_word);
    StoreU32(work + mtf::kLoading, 0);
    StartFade(0.5f, work + mtf::kFade, 0);
    MenuBgmStop(3.0f);
  }
  return result;
}

guest::GuestCallResult* MissionTitleRun(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  const std::uint32_t work = BeginPageRun(Page(), kRunHook, mtf::kFade);
  MissionTitleLogic(work);
  StartPageFrame(work, 1);
  if (State(work) != kWaiting) DrawMissionTitleCardSprite(work);
  DrawPatternOverlay(1.0f, work, 0, 3);
  DrawLetterboxBars(work);
  DrawBlackFade(LoadF32(work + mtf::kFade + fade_field::kLevel), work, 0);
  return result;
}

// --- Logic ---------------------------------------------------------------------------------------

float MissionTitleCardLevel(float g) {
  // The curve has two cosine pieces. The first leaves 0 at g = 0, where the cosine is 1; the
  // second starts at 1 + depth at the split, where its angle is 0. From g = 1 on the level is
  // exactly 1.
  const float split = LoadF32(kCurveSplit);
  if (g < split) {
    const float c = sce::GuestCosine(FpuMul(g, LoadF32(kRiseAngle)));
    return FpuMul(FpuSub(1.0f, c), LoadF32(kRiseScale));
  }
  if (g < 1.0f) {
    const float c = sce::GuestCosine(FpuMul(FpuSub(g, split), LoadF32(kSettleAngle)));
    return FpuAdd(1.0f, FpuMul(FpuMul(0.5f, LoadF32(kSettleDepth)), FpuAdd(c, 1.0f)));
  }
  return 1.0f;
}

void MissionTitleLogic(std::uint32_t work) {
  const float dt = LoadF32(kTimeStep);
  const float page_time = FpuAdd(LoadF32(work + mtf::kPageTime), dt);
  StoreF32(work + mtf::kPageTime, page_time);
  const std::uint32_t state = State(work);
  if (state == kWaiting) {
    StoreF32(work + mtf::kCardLevel, 0.0f);
    // The card clock stands still while waiting, so the first shown frame starts at g = 0 and
    // level 0.
    if (page_time > 0.5f) SetState(work, kShown);
    return;
  }
  if (state != kShown && state != kLeaving) return;
  const float g = LoadF32(work + mtf::kCardTime);
  StoreF32(work + mtf::kCardLevel, MissionTitleCardLevel(g));
  const float card_time = FpuAdd(g, dt);
  StoreF32(work + mtf::kCardTime, card_time);
  const std::uint32_t fade = work + mtf::kFade;
  if (state == kShown) {
    // Before the shortest card time neither confirm nor the timeout counts, so an early press is
    // ignored and not remembered.
    if (!(card_time > LoadF32(kShortestCardTime))) return;
    const std::uint32_t pressed = LoadU32(MainContextAddress() + kPressed);
    if (pressed & kConfirm) {
      StartFade(0.5f, fade, 1);
      SetState(work, kLeaving);
    } else if (page_time > 5.0f) {
      // The page clock includes the wait, so the timeout leaves the card about 4.5 of the 5
      // seconds.
      StartFade(1.5f, fade, 1);
      SetState(work, kLeaving);
    }
    return;
  }
  if (!PageFadeOutDone(fade)) return;
  // The value is repaired in the options here, not just for the index as on entry: the mission
  // lookup and the jump below both need a number from 1 to 18.
  std::uint32_t reached = LoadU16(kGameOptions);
  if (reached == 0 || reached > kLastCampaignMission) {
    reached = 1;
    StoreU16(kGameOptions, 1);
  }
  StoreU8(LoadU32(kMissionContextWord) + 39, static_cast<std::uint8_t>(LookupMissionNumber(0, reached)));
  GotoMenuPage(reached == 1 ? 31 : 3);
}

// --- Drawing -------------------------------------------------------------------------------------

void DrawMissionTitleCardSprite(std::uint32_t work) {
  // Level 1 gives FIX 128, the picture at full colour, and 0.5 gives 64. A level above 1 brightens
  // it, up to the 255 that the 8-bit FIX field holds.
  const std::int32_t fix = FpuFloatToInt(FpuMul(LoadF32(work + mtf::kCardLevel), 128.0f));
  if (fix <= 0) return;
  // Without its set-up chain (an archive short of files) the card has no
  // picture to draw from.
  const std::uint32_t chain = PageSubFile(Page(), work, 0);
  if (chain == 0) return;
  const std::uint32_t start = PacketPointer();
  // The call tag runs the card's own chain first, so the picture is uploaded before the sprite
  // samples it.
  const std::uint32_t header = WriteDmaCallTag(start, chain);
  GifWriter g{Write2DEnvPacketSized(header + 16, 640, 448)};
  g.AdTag(2, false, 0x356, true);
  g.Ad(gs_reg::kXyoffset2, 0);
  // The card's colour times FIX / 128; the frame behind it is not added.
  g.Ad(gs_reg::kAlpha2, std::uint64_t{static_cast<std::uint32_t>(std::min(fix, 255))} << 32 | 0xA8);
  // The register list reads from the lowest digit up: TEX0_2, RGBAQ, UV, XYZ3, UV, XYZ2. XYZ3 only
  // queues the first corner and XYZ2 draws, so the words below must keep this order.
  g.Tag(1, true, kGifRegList, 6, 0x53D317);
  g.Word(LoadU64(kCardTex0));
  g.Word(LoadU32(kCardRgbaq));
  g.Word(LoadU32(kCardUv1));
  g.Word(LoadU32(kCardXyz1));
  g.Word(LoadU32(kCardUv2));
  g.Word(LoadU32(kCardXyz2));
  OtInsertPacket(work, 0, start, CloseDirectPacket(header, g.at));
}

void DrawLetterboxBars(std::uint32_t work) {
  const std::uint32_t context = MainContextAddress();
  const std::int32_t width = LoadU16(context + display_field::kDrawWidth);
  const std::int32_t height = LoadU16(context + display_field::kDrawHeight);
  const std::uint32_t start = PacketPointer();
  GifWriter g{Write2DEnvPacketSized(start + 16, width, height)};
  g.AdTag(3, false, 0x246, true);
  g.Ad(gs_reg::kXyoffset2, 0);
  // With FIX 128 the blend (Cs - Cd) * FIX / 128 + Cd leaves only Cs, so the bars come out solid
  // black whatever lies behind.
  g.Ad(gs_reg::kAlpha2, std::uint64_t{128} << 32 | 0x64);
  g.Ad(gs_reg::kRgbaq, 0);
  g.at = WriteSpriteStrips(g.at, XyWord(0, 0), XyWord(16 * width, kBarHeight));
  // At height 448 the lower bar runs from 7168 - 896 = 6272, which is pixel row 392, to the bottom
  // edge.
  g.at = WriteSpriteStrips(g.at, XyWord(0, 16 * height - kBarHeight), XyWord(16 * width, 16 * height));
  OtInsertPacket(work, 0, start, CloseDirectPacket(start, g.at));
}

}  // namespace tavo::game
