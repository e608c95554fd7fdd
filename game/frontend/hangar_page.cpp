/*
 * Runs the hangar page, where a player picks an aircraft, colour and special weapon or trades them
 * for points. Entering fills a work record from the mission context and the game records, and the
 * scene step sets its mode. Each frame then animates the panels, takes one input action, passes
 * the choice to the 3D view and draws. Position, colour and weapon are held against bit masks
 * built from the ownership words, so a trade rebuilds the masks and validates the choice again.
 * Trades change the page's own copies of points and ownership, which reach the game records when
 * the page is left.
 */
#include "frontend/hangar_page.h"

#include <string>

#include "aircraft/player/aircraft_state.h"
#include "framework/arena.h"
#include "framework/display.h"
#include "framework/guest_frame.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "frontend/hangar_camera.h"
#include "frontend/hangar_panels.h"
#include "frontend/hangar_trading.h"
#include "frontend/menu_page_steps.h"
#include "guest_libc.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "ps2_int.h"
#include "saving/campaign_unlocks.h"
#include "session_log.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreS32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;
namespace hf = hangar_field;
namespace vf = hangar_view_field;

namespace {

// Tables of the game's data, eight entries by mode 0..7.
constexpr std::uint32_t kModePanelFlags = 0x39E128u;    // u16
constexpr std::uint32_t kModeConfirmActions = 0x39E1C8u;  // s32: a mode, or a trade when negative
constexpr std::uint32_t kModeBackTargets = 0x39E1E8u;   // s32, low 16 bits the mode
constexpr std::uint32_t kPagePopRects = 0x39E148u;      // 8 PopRects
constexpr std::uint32_t kTableModes = 8;
// Help text tables (s16 message ids): by aircraft index, and by weapon kind.
constexpr std::uint32_t kAircraftHelp = 0x39E038u;
constexpr std::uint32_t kAircraftBuyHelp = 0x39E068u;
constexpr std::uint32_t kAircraftSellHelp = 0x39E098u;
constexpr std::uint32_t kWeaponHelp = 0x39E0C8u;
constexpr std::uint32_t kWeaponBuyHelp = 0x39E0E8u;
constexpr std::uint32_t kWeaponSellHelp = 0x39E108u;
constexpr std::uint32_t kWeaponKinds = 15;
// The tables by aircraft index hold an entry for every aircraft number the
// page carries (1..23).
constexpr std::int32_t kHelpAircraft = 23;
// Float constants.
constexpr std::uint32_t kHelpPopRectLevel = 0x410260u;
constexpr std::uint32_t kHelpBoxTimer = 0x410264u;
constexpr std::uint32_t kTypewriterStep = 0x410268u;
constexpr std::uint32_t kGaugeKeep = 0x41026Cu;
constexpr std::uint32_t kFreeLookFade = 0x410284u;
constexpr std::uint32_t kPanelShowStep = 0x410288u;

// Aircraft records: 60 bytes by aircraft index, six f32 ratings at +12.
constexpr std::uint32_t kRatings = 12;
// Aircraft 1..21 have a record. The page also accepts 22 and 23, which have help text but get no
// gauges and no trade, so the two limits must stay apart.
constexpr std::uint32_t kRecordAircraft = 21;
constexpr std::uint32_t kGameRecordsWords = 0x2A0320u;  // the six ownership words
constexpr std::uint32_t kGameRecordsPoints = 0x2A0D30u;
constexpr std::uint32_t kOwnershipBytes = 48;

// Menu steps the page is entered on, and its run step.
constexpr std::uint16_t kStepForMission = 27;
constexpr std::uint16_t kStepSecondPlayer = 31;
constexpr std::uint16_t kRunStep = 36;
constexpr std::uint32_t kRunHook = 0x00235AB8u;
constexpr std::uint32_t kCommitHook = 0x00233F10u;

// Menu buttons.
constexpr std::uint32_t kButtonsPerPort = 16, kButtonsBase = 688;
// Offsets of the three button words within a port's 16 bytes.
constexpr std::uint32_t kHeld = 0, kPressed = 4, kRepeat = 8;
// Either of the two confirm bits counts as a confirm.
constexpr std::uint32_t kConfirmBits = 0x50, kBackBit = 0x20, kFreeLookBit = 0x2000;
constexpr std::uint32_t kNextColour = 0x1, kPreviousColour = 0x2;
constexpr std::uint32_t kPreviousItem = 0x4, kNextItem = 0x8;

// Panel flags and animation flags.
constexpr std::uint32_t kPanelList = 0x100, kPanelWeapons = 0x200;
constexpr std::uint32_t kAnimInput = 0x100, kAnimCursor = 0x200, kAnimBodyRestart = 0x2020;
constexpr std::uint32_t kAnimOpening = 0x12, kAnimClosing = 4;

// Sounds of bank 0.
constexpr std::int32_t kSoundAccepted = 2, kSoundBack = 3, kSoundMoved = 4, kSoundRefused = 5;
constexpr std::int32_t kSoundBought = 15, kSoundSold = 16;

// View states.
constexpr std::int32_t kViewShown = 2, kViewBrowsing = 3;

std::uint32_t MissionContext() { return LoadU32(kMissionContextWord); }

std::uint32_t Mode(std::uint32_t work) { return LoadU16(work + hf::kMode); }
std::int32_t Position(std::uint32_t work) { return LoadS32(work + hf::kPosition); }
std::int32_t AircraftIndex(std::uint32_t work) { return LoadS16(work + hf::kAircraftIndex); }
std::int32_t Colour(std::uint32_t work) { return LoadS16(work + hf::kColour); }
std::int32_t Weapon(std::uint32_t work) { return LoadS16(work + hf::kWeapon); }
bool TradeWaiting(std::uint32_t work) { return LoadS32(work + hf::kTradeWaiting) != 0; }
void SetS16(std::uint32_t address, std::int32_t value) { StoreU16(address, static_cast<std::uint16_t>(value)); }
// Adds to the flags already set; StartHangarTransition and EnterHangarMode replace them instead.
void AddAnimation(std::uint32_t work, std::uint32_t bits) {
  StoreU16(work + hf::kAnimation, static_cast<std::uint16_t>(LoadU16(work + hf::kAnimation) | bits));
}
void SetBandMask(std::uint32_t mask) {
  StoreU16(MenuBackgroundRecord() + page_background_field::kMask, static_cast<std::uint16_t>(mask));
}

// Whether mask `k` of the three at `masks` has position p; a position no
// mask can hold (below 0, or past the 64 bits) has none.
bool MaskHas(std::uint32_t masks, std::int32_t k, std::int32_t p) {
  if (p < 0 || p >= 64) return false;
  return ((LoadU64(masks + 8 * static_cast<std::uint32_t>(k)) >> p) & 1u) != 0;
}
// Bit p is set when at least one of the three colours has list position p, so the aircraft can be
// reached even if the current colour lacks it.
std::uint64_t AvailablePositions(std::uint32_t work) {
  return LoadU64(work + hf::kColourMasks) | LoadU64(work + hf::kColourMasks + 8) |
         LoadU64(work + hf::kColourMasks + 16);
}
// The three masks at `masks` that have position p, as a 3-bit set.
std::uint64_t MasksHaving(std::uint32_t masks, std::int32_t p) {
  // A position held by masks 0 and 2 gives 0b101, which ListSetBits turns into the list 0, 2.
  std::uint64_t set = 0;
  for (std::int32_t k = 0; k < 3; ++k)
    if (MaskHas(masks, k, p)) set |= 1u << k;
  return set;
}

// The aircraft index at a list position. The list comes from the game's
// data: an entry naming no aircraft is reported once and aircraft 2 taken.
std::int32_t AircraftIndexAt(std::int32_t position) {
  const std::uint32_t aircraft = GetAircraftByOrder(static_cast<std::uint32_t>(position));
  if (aircraft < 1 || aircraft > kRecordAircraft) {
    LogOnce("frontend:hangar-list-entry", platform::kLogWarn, "game",
            "hangar list position %d holds aircraft %u: aircraft 2 is taken", position, aircraft);
    return 1;
  }
  // Aircraft are numbered from 1 and indexed from 0, so the fallback index 1 above is aircraft 2.
  return static_cast<std::int32_t>(aircraft) - 1;
}
// Takes an index and adds 1 for the aircraft number the lookup expects. The result is cut to 16
// bits, the width of the work record's field.
std::int16_t WeaponCountOf(std::int32_t aircraft_index) {
  return static_cast<std::int16_t>(GetAircraftWeaponCount(static_cast<std::uint32_t>(aircraft_index + 1)));
}

// Entry index in a rising list of `count` bytes at `list`: the first not
// below `value`, the last when all are below; then stepped by the two bits
// and taken round the list.
std::uint32_t StepInList(std::uint32_t list, std::uint32_t count, std::int32_t value, bool up, bool down) {
  // The list needs at least one entry: with count 0 the remainder below would divide by zero. Both
  // callers check for two or more first.
  std::uint32_t k = 0;
  while (k < count && static_cast<std::int32_t>(LoadU8(list + k)) < value) ++k;
  if (k == count) k = count - 1;
  const std::int32_t n = static_cast<std::int32_t>(count);
  // Adding n keeps the sum from going negative before the remainder. In the list 2, 5, 9, stepping
  // up from 9 gives (2 + 1 + 3) % 3 = 0, so 2, and stepping down from 2 gives (0 - 1 + 3) % 3 = 2,
  // so 9. Both bits together cancel out.
  const std::int32_t next = (static_cast<std::int32_t>(k) + (up ? 1 : 0) - (down ? 1 : 0) + n) % n;
  return LoadU8(list + static_cast<std::uint32_t>(next));
}

// Menu buttons of a port.
std::uint32_t Buttons(std::uint32_t port, std::uint32_t word) {
  // The pressed word of port 1, for example, lies at 688 + 16 + 4 = 708 in the main context.
  return LoadU32(MainContextAddress() + kButtonsBase + kButtonsPerPort * port + word);
}

// Moves the six gauges a part of the way toward the chosen aircraft's ratings on each frame that
// takes input. EnterHangarMode sets them to 0, so they fill again whenever a mode opens.
void EaseGauges(std::uint32_t work) {
  const std::int32_t index = AircraftIndex(work);
  if (index < 0 || index >= static_cast<std::int32_t>(kRecordAircraft)) {
    LogOnce("frontend:hangar-gauges-aircraft", platform::kLogWarn, "game",
            "hangar aircraft index %d has no record: the gauges stay", index);
    return;
  }
  const float keep = LoadF32(kGaugeKeep);
  const std::uint32_t record = kHangarAircraftRecords + kHangarAircraftRecordBytes * static_cast<std::uint32_t>(index);
  for (std::uint32_t i = 0; i < 6; ++i) {
    const std::uint32_t gauge = work + hf::kGauges + 4 * i;
    StoreF32(gauge, EaseToward(LoadF32(gauge), LoadF32(record + kRatings + 4 * i), keep));
  }
}

// The message of a table by aircraft index; an index outside the page's
// aircraft takes entry 0.
std::int32_t AircraftMessage(std::uint32_t table, std::int32_t index) {
  if (index < 0 || index >= kHelpAircraft) {
    LogOnce("frontend:hangar-help-aircraft", platform::kLogWarn, "game",
            "hangar aircraft index %d has no help text: entry 0 is used", index);
    index = 0;
  }
  return LoadS16(table + 2 * static_cast<std::uint32_t>(index));
}

// The second half of a confirm whose action is a trade: the first confirm
// previews it, the second makes it.
void HangarConfirmTrade(std::uint32_t work, std::int32_t action) {
  const std::int32_t index = AircraftIndex(work);
  const std::int32_t points = LoadS32(work + hf::kPoints);
  const bool waiting = TradeWaiting(work);
  // Stays 0 for an aircraft without a record, which both halves below refuse.
  std::int32_t amount = 0;
  if (index >= 0 && index < static_cast<std::int32_t>(kRecordAircraft)) {
    // The last argument tells the preview (0) from the trade itself (1); the ownership words are
    // handed over by address.
    amount = ComputeTradeAmount(work + hf::kListOrderWords, action, Position(work), index, Colour(work), Weapon(work),
                                points, waiting ? 1 : 0);
  } else {
    LogOnce("frontend:hangar-trade-aircraft", platform::kLogWarn, "game",
            "hangar aircraft index %d has no prices: no trade", index);
  }
  if (!waiting) {
    // The amount is the signed change in points, negative for a purchase. With 500 points, -700
    // gives -200 and is refused, while -500 gives 0 and is accepted. A sale that wraps past the
    // 32-bit limit also comes out negative and is refused.
    if (amount != 0 && guest::WrapAdd(points, amount) >= 0) {
      PlaySoundEffect(0, kSoundAccepted);
      StoreS32(work + hf::kTradeWaiting, 1);
    } else {
      PlaySoundEffect(0, kSoundRefused);
    }
    return;
  }
  // The trade stays waiting after this refusal, so the player can still press Back to withdraw it.
  if (amount == 0) {
    PlaySoundEffect(0, kSoundRefused);
    return;
  }
  PlaySoundEffect(0, amount < 0 ? kSoundBought : kSoundSold);
  StoreS32(work + hf::kTradeWaiting, 0);
  // Points and their check word must be stored together: CommitHangarSelection saves neither
  // points nor ownership when they disagree.
  const std::int32_t total = guest::WrapAdd(points, amount);
  StoreS32(work + hf::kPoints, total);
  StoreS32(work + hf::kPointsCheck, PointsCheckWord(total));
  // The masks are derived from the ownership words, so they are rebuilt before the validation
  // below reads them.
  BuildOwnershipMasks(LoadS32(work + hf::kMaskKind), work + hf::kListOrderWords, work + hf::kColourMasks);
  const std::uint32_t mode = Mode(work);
  std::uint32_t bits = 0;
  if (mode >= 5 && mode <= 7) {
    bits = ValidateWeaponChoice(work);
    // ApplyHangarSelectionChange does nothing for a changed weapon alone, so the body's restart is
    // done here.
    if (bits != 0) {
      StoreF32(work + hf::kBodyClock, 0.0f);
      AddAnimation(work, kAnimBodyRestart);
    }
  } else {
    bits = ValidateAircraftChoice(work);
  }
  // When the old choice is still available, the selection and the cursor stay where they are.
  if (bits != 0) {
    ApplyHangarSelectionChange(work, bits);
    MoveHangarCursor(work, mode, Position(work), Colour(work), Weapon(work));
  }
}

// Commits the choice, then jumps to the kind and value held in the two given fields, either the
// confirm pair or the back pair. The commit has to come first, because the mission check below
// reads the bytes it writes.
void Leave(std::uint32_t work, std::uint32_t kind_field, std::uint32_t value_field) {
  CommitHangarSelection(work);
  const std::int32_t kind = LoadU16(work + kind_field);
  MenuJump(kind, LoadU16(work + value_field));
  StoreU32(MainContextAddress() + display_field::kClearColour, 0);
  SetupDisplayEnv();
  if (kind != 2 && kind != 3) return;
  // Starting a mission: the first mission flown in the starting aircraft
  // as it comes, and the last mission, are played as missions of their own.
  const std::uint32_t mission = MissionContext();
  const std::uint32_t reached = LoadU16(kGameOptions);
  // The word holds player 0's aircraft in byte 0, colour in byte 1 and weapon in byte 3, and the
  // mask drops byte 2. It equals 2 only for aircraft 2 with colour 0 and weapon 0: 0x00050002
  // passes, 0x00000102 (colour 1) does not.
  if (reached == 1 && (LoadU32(mission) & 0xFF00FFFFu) == 2) {
    // Replaces the mission number SetHangarModeFromStep looked up. Aircraft 23 is written after
    // the commit, which would otherwise overwrite it with the player's choice.
    StoreU8(mission + 39, 37);
    StoreU8(mission + 0, 23);
  } else if (reached == 18) {
    StoreU8(mission + 39, 36);
  }
}

}  // namespace

guest::GuestCallResult* HangarEnter(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  EnterHangarPage();
  return result;
}

guest::GuestCallResult* AircraftSelectRun(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  RunHangarPage();
  return result;
}

// Builds the work record first and the view second, since the view is created from the validated
// choice. The run step is requested last, because SetHangarModeFromStep reads the scene step again
// to find the mode.
void EnterHangarPage() {
  const std::uint16_t step = GetSceneStep();
  // Each player has a 16-byte record in the mission context, with the second player's right after
  // the first's; CommitHangarSelection writes back with the same spacing.
  const std::uint32_t record = MissionContext() + (step == kStepSecondPlayer ? 16 : 0);
  const std::int32_t aircraft = LoadU8(record + 0);
  const std::int32_t colour = LoadU8(record + 1);
  const std::uint32_t work = BeginPageEnter(menu_pages::kHangar, false);
  // Room for the PopRects that EnterHangarMode copies in, up to eight.
  const std::uint32_t rects = work != 0 ? ArenaAlloc(128, 16) : 0;
  if (rects == 0) {  // a spent arena: no view either, the run step waits
    LogOnce("frontend:hangar-no-work", platform::kLogWarn, "game",
            "the arena has no room for the hangar's work record: the page waits");
    // A zero view word makes RunHangarPage return before it touches the work record.
    StoreU32(kHangarViewWord, 0);
    RequestSceneStep(kRunStep);
    return;
  }
  // Has to be set before InitHangarPage, which carries this address across its clearing of the
  // record and fills the list through EnterHangarMode.
  StoreU32(work + hf::kPopRectList, rects);
  InitHangarPage(work, step == kStepSecondPlayer ? 1 : 0, aircraft, colour);
  // Uses the work record's aircraft and colour rather than the values read above, since validation
  // may have moved both.
  const std::uint32_t view =
      CreateHangarView(static_cast<std::uint32_t>(AircraftIndex(work) + 1), static_cast<std::uint32_t>(Colour(work)));
  StoreU32(kHangarViewWord, view);
  if (view == 0) {
    LogOnce("frontend:hangar-no-view", platform::kLogWarn, "game", "the hangar has no view: the page waits");
  } else {
    const std::uint32_t mode = Mode(work);
    if (mode == 2 || mode == 4) StoreS32(view + vf::kChannelSetting, 2);
    if (mode == 1 || mode == 3) StoreS32(view + vf::kChannelSetting, 1);
    // A snap with the waiting type places the camera at once, so the first frame has nothing to
    // ease from.
    UpdateHangarCamera(-1.0f, view + vf::kLookAt, 0, 1);
  }
  const std::uint32_t track =
      step == kStepForMission ? SelectMenuBgmTrack(2, LoadU16(kGameOptions)) : 9u;
  MenuBgmPlay(track);
  if (view != 0) MenuPageSetup(view, MenuBackgroundRecord());
  RequestSceneStep(kRunStep);
}

// One frame of the page: logic, then drawing, then the check for leaving. Leaving takes several
// frames: the first with an exit state starts the fade, later ones wait for it, and the one that
// finds it done commits and jumps.
void RunHangarPage() {
  guest::EntryCountHook(kRunHook);
  const std::uint32_t work = LoadU32(kHangarWorkWord);
  const std::uint32_t view = LoadU32(kHangarViewWord);
  if (view == 0) return;  // reported when the page was entered
  const std::int32_t state = LoadS32(view + vf::kState);
  if (state > 1) {
    // The order matters here: the page may change the selection, the sync hands it to the view,
    // and the camera is then chosen from what the view shows.
    StoreS32(view + vf::kHideShadows, 0);
    UpdateHangarHelpText(view, work);
    UpdateHangarPage(work);
    SyncHangarView(view, work);
    ChooseHangarCamera(view + vf::kLookAt, work);
  }
  UpdateHangarView(view);
  OtCreate(view, 7);
  StartPacketList(MainContextAddress() + 96, view);
  DrawHangarViewIfReady(view, view);
  const std::uint32_t background = MenuBackgroundRecord();
  DrawPatternTint(LoadF32(work + hf::kVisibility), view, 6);
  // Read again instead of using `state`, so that a change UpdateHangarView makes counts in this
  // same frame.
  if (LoadS32(view + vf::kState) > 1) {
    DrawHangarPanels(view, 6, work);
    DrawMessageBoxText(view, 6, view + vf::kHelpBox);
    DrawTypewriterText(view, 6, view + vf::kHelpBox);
  }
  DrawStripedBackground(view, 6, background + page_background_field::kBands);
  DrawBlackFade(LoadF32(background + fade_field::kLevel), view, 6);

  // Exit states 3 and 4 leave by the confirm target, 5 by the back target.
  const std::int32_t exit = LoadS32(view + vf::kExitState);
  if (exit < 3 || exit > 5) return;
  const std::uint32_t fade = LoadU32(background + fade_field::kState);
  if (exit != 5 && (fade & kFadeOutDone) != 0) {
    Leave(work, hf::kConfirmKind, hf::kConfirmValue);
  } else if (exit == 5 && (fade & kFadeOutDone) != 0) {
    Leave(work, hf::kBackKind, hf::kBackValue);
  } else if ((fade & kFadeOut) == 0 && LoadS32(view + vf::kState) == kViewShown) {
    // Starts only when no fade-out is under way and the view is in its shown state, so an exit
    // asked for while the view is browsing waits until the view has settled.
    StartFade(0.5f, background, 1);
  }
}

void InitHangarPage(std::uint32_t work, std::int32_t player, std::int32_t aircraft, std::int32_t colour) {
  // Kept in a local because the fill below clears the whole record.
  const std::uint32_t list = LoadU32(work + hf::kPopRectList);
  sce::FillGuestMemory(work, 0, hf::kSize);
  StoreU32(work + hf::kPopRectList, list);
  // An aircraft number outside 1..23 becomes 2, so a context byte of 0 gives index 1 and the list
  // position of aircraft 2.
  const std::int32_t n = (aircraft >= 1 && aircraft <= 23) ? aircraft : 2;
  StoreU16(work + hf::kPlayer, static_cast<std::uint16_t>(player));
  SetS16(work + hf::kColour, (colour >= 0 && colour < 3) ? colour : 0);
  SetS16(work + hf::kWeapon, 0);
  StoreS32(work + hf::kPosition, GetAircraftOrder(n));
  SetS16(work + hf::kAircraftIndex, n - 1);
  SetS16(work + hf::kWeaponCount, WeaponCountOf(n - 1));
  const std::int32_t points = LoadS32(kGameRecordsPoints);
  StoreS32(work + hf::kPoints, points);
  StoreS32(work + hf::kPointsCheck, PointsCheckWord(points));
  // Sets the mask kind, so it must run before the masks are built below.
  SetHangarModeFromStep(work);
  // Copies the six 8-byte ownership words, so trades work on the page's copy and the game records
  // stay untouched until the commit.
  for (std::uint32_t i = 0; i < kOwnershipBytes; i += 8)
    StoreU64(work + hf::kAircraftOrderWords + i, LoadU64(kGameRecordsWords + i));
  OwnershipToListOrder(work + hf::kAircraftOrderWords, work + hf::kListOrderWords);
  BuildOwnershipMasks(LoadS32(work + hf::kMaskKind), work + hf::kListOrderWords, work + hf::kColourMasks);
  // The returned change bits are not needed, as EnterHangarMode resets the clocks and places the
  // cursor right after.
  ValidateAircraftChoice(work);
  EnterHangarMode(work);
  StoreF32(work + hf::kVisibility, 1.0f);
}

// Maps the scene step to the page's mode, its mask kind and its confirm and back jumps. Step 32,
// for example, opens mode 3 with mask kind 1, and both jumps go to value 5.
void SetHangarModeFromStep(std::uint32_t work) {
  struct Entry {
    std::uint16_t mode;
    std::int32_t mask_kind;
    std::uint16_t confirm_kind, confirm_value, back_value;
  };
  // Back is always a jump of kind 0; other steps confirm and go back to 5.
  Entry entry{0, 0, 0, 5, 5};
  switch (GetSceneStep()) {
    // Confirm kind 3 is one of the two kinds Leave treats as the start of a mission.
    case 27: entry = {0, 0, 3, 5, 5}; break;
    case 28: entry = {0, 0, 0, 28, 28}; break;
    case 29: entry = {0, 0, 0, 29, 29}; break;
    case 30:
    case 31: entry = {0, 0, 0, 30, 30}; break;
    case 32: entry = {3, 1, 0, 5, 5}; break;
    case 33: entry = {1, 3, 0, 5, 5}; break;
    case 34: entry = {4, 2, 0, 5, 5}; break;
    case 35: entry = {2, 4, 0, 5, 5}; break;
    default: break;
  }
  StoreU16(work + hf::kMode, entry.mode);
  StoreS32(work + hf::kMaskKind, entry.mask_kind);
  StoreU16(work + hf::kConfirmKind, entry.confirm_kind);
  StoreU16(work + hf::kConfirmValue, entry.confirm_value);
  StoreU16(work + hf::kBackKind, 0);
  StoreU16(work + hf::kBackValue, entry.back_value);
  if (GetSceneStep() == kStepForMission) {
    const std::uint32_t mission = MissionContext();
    StoreU8(mission + 39, static_cast<std::uint8_t>(LookupMissionNumber(0, LoadU16(kGameOptions))));
    StoreU8(mission + 37, 1);
    StoreU8(mission + 41, 1);
  }
}

// Advances the animation first, then either fades the panels for free look or shows them and takes
// input. Input is handled only while kAnimInput is set; neither the opening nor the closing flags
// contain it, so presses during those phases are ignored.
void UpdateHangarPage(std::uint32_t work) {
  UpdateHangarPanelAnimation(work);
  const std::uint32_t background = MenuBackgroundRecord();
  const std::uint32_t mode = Mode(work);
  const std::uint32_t visibility = work + hf::kVisibility;
  if (mode == 8 || mode == 9) {
    const float level = FpuSub(LoadF32(visibility), LoadF32(kFreeLookFade));
    StoreF32(visibility, level < 0.0f ? 0.0f : level);
    StoreU16(background + page_background_field::kMask, 0);
    StoreU16(background + page_background_field::kShown, 0);
    // The mode to return to was stored by HangarHandleInput when free look began.
    if ((Buttons(LoadU16(work + hf::kPlayer), kPressed) & kFreeLookBit) != 0) {
      StoreU16(work + hf::kNextMode, LoadU16(work + hf::kFreeLookReturn));
      StartHangarTransition(work, 4);
    }
    return;
  }
  const float level = FpuAdd(LoadF32(visibility), LoadF32(kPanelShowStep));
  StoreF32(visibility, level > 1.0f ? 1.0f : level);
  StoreU16(background + page_background_field::kShown, 1);
  const std::uint32_t animation = LoadU16(work + hf::kAnimation);
  if ((animation & kAnimCursor) != 0) UpdateCursorTrail(work + hf::kTrail);
  if ((animation & kAnimInput) == 0) {
    StoreU16(background + page_background_field::kMask, 0);
    return;
  }
  EaseGauges(work);
  HangarHandleInput(work);
}

// Takes at most one kind of action a frame, in the order confirm, back, free look, move. A confirm
// pressed together with a direction therefore acts on the selection as it stood before the move.
void HangarHandleInput(std::uint32_t work) {
  const std::uint32_t player = LoadU16(work + hf::kPlayer);
  std::uint32_t held = Buttons(player, kHeld);
  std::uint32_t pressed = Buttons(player, kPressed);
  std::uint32_t repeat = Buttons(player, kRepeat);
  // The second player's page also obeys the first port's Back button, and no other button of that
  // port.
  if (player == 1) {
    held |= Buttons(0, kHeld) & kBackBit;
    pressed |= Buttons(0, kPressed) & kBackBit;
    repeat |= Buttons(0, kRepeat) & kBackBit;
  }
  const std::uint32_t mode = Mode(work);
  if ((pressed & kConfirmBits) != 0) {
    HangarConfirm(work);
    return;
  }
  if ((pressed & kBackBit) != 0) {
    // The back table has eight entries, so the free-look modes 8 and 9 must not index it.
    if (mode >= kTableModes) return;
    PlaySoundEffect(0, kSoundBack);
    // With a trade previewed, the first Back only withdraws it; another press leaves the mode.
    if (TradeWaiting(work)) {
      StoreS32(work + hf::kTradeWaiting, 0);
      return;
    }
    StoreU16(work + hf::kNextMode, static_cast<std::uint16_t>(LoadU32(kModeBackTargets + 4 * mode)));
    StartHangarTransition(work, 4);
    return;
  }
  if ((pressed & kFreeLookBit) != 0 && (mode == 0 || mode == 5)) {
    const std::uint32_t view = LoadU32(kHangarViewWord);
    // Free look waits until the view shows the aircraft now selected. Otherwise the press has no
    // effect and the frame goes on to the move handling.
    if (LoadS32(view + vf::kState) == kViewShown && LoadS32(view + vf::kShownAircraft) == AircraftIndex(work) + 1) {
      StoreU16(work + hf::kFreeLookReturn, static_cast<std::uint16_t>(mode));
      StoreU16(work + hf::kNextMode, static_cast<std::uint16_t>(mode == 0 ? 8 : 9));
      StartHangarTransition(work, 4);
      return;
    }
  }
  const std::uint32_t flags = LoadU16(work + hf::kPanelFlags);
  // Repeat bits step the selection, while held bits keep the cursor and the browsing state going
  // between steps.
  if ((flags & kPanelList) != 0) HangarMoveInList(work, repeat, held);
  if ((flags & kPanelWeapons) != 0) HangarMoveInWeapons(work, repeat);
}

// The table gives each mode its action: a negative value is a trade, handled in two presses, and
// any other is the mode to go to next.
void HangarConfirm(std::uint32_t work) {
  const std::uint32_t mode = Mode(work);
  if (mode >= kTableModes) return;
  const std::int32_t action = LoadS32(kModeConfirmActions + 4 * mode);
  if (action < 0) {
    HangarConfirmTrade(work, action);
    return;
  }
  bool accepted = true;
  // Modes 0 and 5 accept a choice only if its mask has the position; the other modes reach the
  // transition without this check.
  if (mode == 0) accepted = MaskHas(work + hf::kColourMasks, Colour(work), Position(work));
  if (mode == 5) accepted = MaskHas(work + hf::kWeaponMasks, Weapon(work), Position(work));
  if (!accepted) {
    PlaySoundEffect(0, kSoundRefused);
    return;
  }
  PlaySoundEffect(0, kSoundAccepted);
  // The weapon modes start on an available special weapon. (The closing
  // transition below resets the clocks and flags a weapon change restarts.)
  if (action >= 5 && action <= 7) ValidateWeaponChoice(work);
  StoreU16(work + hf::kNextMode, static_cast<std::uint16_t>(action));
  StartHangarTransition(work, 4);
}

// Steps through available aircraft and, within one aircraft, through its available colours. Bits
// collected on the way tell ApplyHangarSelectionChange what to restart, and nothing is restarted
// when a press leads back to the same choice.
void HangarMoveInList(std::uint32_t work, std::uint32_t repeat, std::uint32_t held) {
  // The selection is frozen while a trade waits, so the second confirm trades what the first one
  // previewed.
  if (TradeWaiting(work)) {
    SetBandMask(48);
    return;
  }
  GuestFrame frame(32);
  const std::uint32_t list = frame.at(0);
  const std::uint64_t available = AvailablePositions(work);
  // With list 0 ListSetBits only counts. Two available aircraft with a single colour give s = 2
  // and j = 1, so m = 12, g = 12 and the band mask is 48 + 12 = 60.
  const std::uint32_t s = ListSetBits(0, 21, available);
  const std::uint32_t j = ListSetBits(0, 3, MasksHaving(work + hf::kColourMasks, Position(work)));
  const std::uint32_t m = s >= 2 ? (kPreviousItem | kNextItem) : 0;
  const std::uint32_t g = m + (j >= 2 ? (kNextColour | kPreviousColour) : 0);
  SetBandMask(48 + g);

  std::uint32_t bits = 0;
  if ((repeat & m) != 0) {
    const std::uint32_t count = ListSetBits(list, 21, available);
    if (count >= 2) {
      const std::int32_t next = static_cast<std::int32_t>(
          StepInList(list, count, Position(work), (repeat & kNextItem) != 0, (repeat & kPreviousItem) != 0));
      if (next != Position(work)) {
        StoreS32(work + hf::kPosition, next);
        const std::int32_t index = AircraftIndexAt(next);
        SetS16(work + hf::kAircraftIndex, index);
        SetS16(work + hf::kWeaponCount, WeaponCountOf(index));
        bits |= kHangarAircraftChanged;
      }
    }
  }
  // A new aircraft may lack the current colour, so the colour is chosen again after an aircraft
  // change even without a colour press.
  if (bits != 0 || (repeat & g & 3) != 0) {
    const std::uint32_t k = ListSetBits(list, 3, MasksHaving(work + hf::kColourMasks, Position(work)));
    const std::int32_t colour = Colour(work);
    std::int32_t next = 0;
    if (k >= 1) {
      // Starts from the highest available colour not above the current one, or the first entry if
      // there is none. With colours 0 and 2 available and colour 1 current, u is 0, so an aircraft
      // change alone selects colour 0 and a next-colour press selects 2.
      std::uint32_t u = 0;
      for (std::uint32_t i = 0; i < k; ++i)
        if (static_cast<std::int32_t>(LoadU8(list + i)) <= colour) u = i;
      const std::int32_t n = static_cast<std::int32_t>(k);
      const std::int32_t e = (static_cast<std::int32_t>(u) + ((repeat & kNextColour) != 0 ? 1 : 0) -
                              ((repeat & kPreviousColour) != 0 ? 1 : 0) + n) % n;
      next = LoadU8(list + static_cast<std::uint32_t>(e));
    }
    SetS16(work + hf::kColour, next);
    if (next != colour) bits |= kHangarColourChanged;
  }
  if ((held & g) != 0) {
    MoveHangarCursor(work, Mode(work), Position(work), Colour(work), Weapon(work));
    if ((held & m) != 0) {
      // Set back to 5 on every frame an item button is held. Only a shown view is moved to
      // browsing, so its other states are not overwritten; free look and the exit fade both wait
      // for the shown state.
      StoreS32(work + hf::kBrowseFrames, 5);
      const std::uint32_t view = LoadU32(kHangarViewWord);
      if (LoadS32(view + vf::kState) == kViewShown) StoreS32(view + vf::kState, kViewBrowsing);
    }
  }
  if (bits != 0) {
    PlaySoundEffect(0, kSoundMoved);
    ApplyHangarSelectionChange(work, bits);
  }
}

void HangarMoveInWeapons(std::uint32_t work, std::uint32_t repeat) {
  if (TradeWaiting(work)) {
    SetBandMask(48);
    return;
  }
  const std::uint32_t guide = static_cast<std::uint32_t>(GetWeaponGuideBits(work));
  SetBandMask(guide);
  // The guide bits decide whether the item buttons work at all: without 0x4 or 0x8 in them a press
  // is dropped.
  if ((guide & 0xC) == 0 || (repeat & 0xC) == 0) return;
  GuestFrame frame(16);
  const std::uint32_t list = frame.at(0);
  const std::uint32_t count = ListSetBits(list, 3, MasksHaving(work + hf::kWeaponMasks, Position(work)));
  if (count < 2) return;
  const std::int32_t weapon = Weapon(work);
  const auto e = static_cast<std::int32_t>(
      StepInList(list, count, weapon, (repeat & kNextItem) != 0, (repeat & kPreviousItem) != 0));
  // The aircraft's special-weapon count comes from the game's data; the
  // console would trap on a division by 0 and take a negative count to a
  // negative weapon.
  const std::int32_t weapons = LoadS16(work + hf::kWeaponCount);
  if (weapons <= 0) {
    LogOnce("frontend:hangar-weapon-count", platform::kLogWarn, "game",
            "hangar aircraft index %d has %d special weapons: the weapon stays", AircraftIndex(work), weapons);
    return;
  }
  // Brings the entry within the aircraft's own weapon count: entry 2 with two weapons gives (2 +
  // 2) % 2 = 0.
  const std::int32_t next = (e + weapons) % weapons;
  if (next == weapon) return;
  SetS16(work + hf::kWeapon, next);
  StoreF32(work + hf::kBodyClock, 0.0f);
  AddAnimation(work, kAnimBodyRestart);
  PlaySoundEffect(0, kSoundMoved);
  MoveHangarCursor(work, Mode(work), Position(work), Colour(work), next);
}

// Moves the choice to the nearest available one and returns bits for what changed. The first
// available position at or after the current one is taken, or the last if none follows: with 3 and
// 7 available, position 5 becomes 7 and position 9 becomes 7 too. The weapon goes back to 0 even
// when the aircraft stays.
std::uint32_t ValidateAircraftChoice(std::uint32_t work) {
  const std::uint64_t available = AvailablePositions(work);
  GuestFrame frame(32);
  const std::uint32_t list = frame.at(0);
  const std::uint32_t count = ListSetBits(list, 21, available);
  // With nothing available the choice is left as it is, and the flag makes the help text of mode 3
  // show message 172.
  if (count == 0) {
    StoreS32(work + hf::kNothingAvailable, 1);
    return 0;
  }
  StoreS32(work + hf::kNothingAvailable, 0);
  std::uint32_t bits = 0;
  const std::int32_t position = Position(work);
  // Compared as a byte: a position of -1 reaches the last available one.
  const std::uint32_t byte = static_cast<std::uint32_t>(position) & 0xFFu;
  std::uint32_t k = 0;
  while (k < count && LoadU8(list + k) < byte) ++k;
  const std::int32_t next = LoadU8(list + (k < count ? k : count - 1));
  if (next != position) {
    StoreS32(work + hf::kPosition, next);
    bits |= kHangarAircraftChanged;
  }
  const std::int32_t colour = Colour(work);
  if (!MaskHas(work + hf::kColourMasks, colour, next)) {
    // The loop can stop at 2 without testing it: `next` is in at least one of the three masks, so
    // if 0 and 1 lack it, 2 has it.
    std::int32_t c = 0;
    while (c < 2 && !MaskHas(work + hf::kColourMasks, c, next)) ++c;
    SetS16(work + hf::kColour, c);
    if (c != colour) bits |= kHangarColourChanged;
  }
  if ((bits & kHangarAircraftChanged) != 0) {
    const std::int32_t index = AircraftIndexAt(next);
    SetS16(work + hf::kAircraftIndex, index);
    SetS16(work + hf::kWeaponCount, WeaponCountOf(index));
  }
  if (Weapon(work) != 0) {
    SetS16(work + hf::kWeapon, 0);
    bits |= kHangarWeaponChanged;
  }
  return bits;
}

// Keeps the weapon if its mask has the position, otherwise takes the lowest available one, or 0
// when there is none. Restarting the body text and moving the cursor are left to the caller.
std::uint32_t ValidateWeaponChoice(std::uint32_t work) {
  const std::int32_t position = Position(work);
  const std::int32_t weapon = Weapon(work);
  if (MaskHas(work + hf::kWeaponMasks, weapon, position)) return 0;
  std::int32_t w = 0;
  while (w < 3 && !MaskHas(work + hf::kWeaponMasks, w, position)) ++w;
  if (w == 3) w = 0;
  SetS16(work + hf::kWeapon, w);
  return w != weapon ? kHangarWeaponChanged : 0;
}

// Applies the side effects of change bits after the new position and colour are stored. An
// aircraft change restarts the body and resets the weapon; a colour change restarts the body only
// in modes 3 and 4.
void ApplyHangarSelectionChange(std::uint32_t work, std::uint32_t bits) {
  if ((bits & kHangarAircraftChanged) != 0) {
    StoreF32(work + hf::kBodyClock, 0.0f);
    AddAnimation(work, kAnimBodyRestart);
    SetS16(work + hf::kWeaponCount, WeaponCountOf(AircraftIndex(work)));
    SetS16(work + hf::kWeapon, 0);
  }
  if ((bits & kHangarColourChanged) != 0) {
    const std::uint32_t mode = Mode(work);
    if (mode == 3 || mode == 4) {
      StoreF32(work + hf::kBodyClock, 0.0f);
      AddAnimation(work, kAnimBodyRestart);
    }
    StoreS32(work + hf::kCameraType, 4);
  }
}

// Places the cursor from the choice alone. In modes 0..4 position 3 gives x = 2960 + 3 * 224 =
// 3632, and the three colour rows are 208 apart with colour 0 in the middle. In modes 5..7 weapon
// 2 gives x = 4800 + 640 = 5440. The free-look modes leave it alone.
void MoveHangarCursor(std::uint32_t work, std::uint32_t mode, std::int32_t position, std::int32_t colour,
                      std::int32_t weapon) {
  if (mode <= 4) {
    const std::int32_t y = colour == 1 ? 3024 : colour == 2 ? 3440 : 3232;
    MoveCursorTo(work + hf::kTrail, guest::WrapAdd(2960, guest::WrapMul(224, position)), y);
  } else if (mode <= 7) {
    MoveCursorTo(work + hf::kTrail, guest::WrapAdd(4800, guest::WrapMul(320, weapon)), 3200);
  }
}

// Kind 4 closes the current mode, and its caller stores the next mode beforehand; kind 2 opens the
// mode now in the record. Other kinds do nothing.
void StartHangarTransition(std::uint32_t work, std::int32_t kind) {
  if (kind == 4) {
    // Overwrites every other flag, including kAnimInput, so input stops until the next mode has
    // opened.
    StoreU16(work + hf::kAnimation, kAnimClosing);
    for (std::uint32_t i = 0; i < 4; ++i) StoreF32(work + hf::kClocks + 4 * i, 0.0f);
    InitCursorTrail(work + hf::kTrail);
  } else if (kind == 2) {
    EnterHangarMode(work);
  }
}

// Resets all animation state and sets up the panels of the mode in the record. Modes 8 and 9 keep
// the cleared values, so they have no PopRects and no panel flags.
void EnterHangarMode(std::uint32_t work) {
  InitCursorTrail(work + hf::kTrail);
  for (std::uint32_t i = 0; i < 6; ++i) StoreF32(work + hf::kGauges + 4 * i, 0.0f);
  for (std::uint32_t i = 0; i < 4; ++i) StoreF32(work + hf::kClocks + 4 * i, 0.0f);
  for (std::uint32_t i = 0; i < 8; ++i) StoreF32(work + hf::kPopRectValues + 4 * i, 0.0f);
  StoreU16(work + hf::kPopRectCount, 0);
  StoreU16(work + hf::kPanelFlags, 0);
  StoreU16(work + hf::kAnimation, 0);
  const std::uint32_t mode = Mode(work);
  if (mode < kTableModes) {
    StoreU16(work + hf::kAnimation, kAnimOpening);
    const std::uint32_t flags = LoadU16(kModePanelFlags + 2 * mode);
    StoreU16(work + hf::kPanelFlags, static_cast<std::uint16_t>(flags));
    // PopRects 0 and 1 always, PopRect i + 2 with panel flag bit i.
    const std::uint32_t shown = flags * 4 + 3;
    // Chosen PopRects are packed without gaps. Panel flags 0x5 give 5 * 4 + 3 = 23, so PopRects 0,
    // 1, 2 and 4 fill the first four places. Flags from bit 6 up, such as kPanelList, fall outside
    // the eight and add none.
    const std::uint32_t list = LoadU32(work + hf::kPopRectList);
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < 8; ++i) {
      if (((shown >> i) & 1u) == 0) continue;
      for (std::uint32_t b = 0; b < kPopRectSize; b += 4)
        StoreU32(list + kPopRectSize * count + b, LoadU32(kPagePopRects + kPopRectSize * i + b));
      ++count;
    }
    StoreU16(work + hf::kPopRectCount, static_cast<std::uint16_t>(count));
    MoveHangarCursor(work, mode, Position(work), Colour(work), Weapon(work));
  }
  // A previewed trade never carries over into another mode.
  StoreS32(work + hf::kTradeWaiting, 0);
}

// Writes the numbers of the set bits below `count` in rising order, one byte each, and returns how
// many there are. Bits 0b10110 with count 5 give 1, 2, 4 and the result 3. The list needs room for
// `count` bytes; address 0 only counts.
std::uint32_t ListSetBits(std::uint32_t list, std::uint32_t count, std::uint64_t bits) {
  // A shift by 64 or more is undefined for a 64-bit value.
  if (count > 64) count = 64;
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (((bits >> i) & 1u) == 0) continue;
    if (list != 0) StoreU8(list + n, static_cast<std::uint8_t>(i));
    ++n;
  }
  return n;
}

// Takes the aircraft number, counted from 1, not the index.
std::uint32_t GetAircraftWeaponCount(std::uint32_t aircraft) { return LoadU32(GetAircraftTypeAuxRecord(aircraft)); }

// Writes the choice into the player's mission record, then saves points and ownership into the
// game records. Only the first player's choice also goes into the game options.
void CommitHangarSelection(std::uint32_t work) {
  guest::EntryCountHook(kCommitHook);
  const std::uint32_t player = LoadU16(work + hf::kPlayer);
  const std::int32_t aircraft = AircraftIndex(work) + 1;
  const std::int32_t colour = Colour(work);
  const std::int32_t weapon = Weapon(work);
  const std::uint32_t record = MissionContext() + 16 * player;
  StoreU8(record + 0, static_cast<std::uint8_t>(aircraft));
  StoreU8(record + 1, static_cast<std::uint8_t>(colour));
  StoreU8(record + 3, static_cast<std::uint8_t>(weapon));
  if (player == 0) {
    StoreU16(kGameOptions + 6, static_cast<std::uint16_t>(aircraft));
    StoreU16(kGameOptions + 8, static_cast<std::uint16_t>(colour));
    StoreU16(kGameOptions + 10, static_cast<std::uint16_t>(weapon));
    ClampUnlockedSelection();
  }
  const std::int32_t points = LoadS32(work + hf::kPoints);
  // The choice above is kept even when the check word does not match; points and ownership are
  // then both left unsaved, so the records never take one without the other.
  if (!PointsCheckMatches(points, LoadS32(work + hf::kPointsCheck))) return;
  StoreS32(kGameRecordsPoints, points);
  // Turns the list-order words, which trades work on, back into the aircraft order of the game
  // records, the reverse of the step in InitHangarPage.
  OwnershipToAircraftOrder(work + hf::kListOrderWords, work + hf::kAircraftOrderWords);
  for (std::uint32_t i = 0; i < kOwnershipBytes; i += 8)
    StoreU64(kGameRecordsWords + i, LoadU64(work + hf::kAircraftOrderWords + i));
}

// Picks the message for the mode and choice each frame, but sets the box's text only when the
// message differs, then advances the typewriter.
void UpdateHangarHelpText(std::uint32_t view, std::uint32_t work) {
  const std::uint32_t mode = Mode(work);
  const std::uint32_t box = view + vf::kHelpBox;
  const bool free_look = mode == 8 || mode == 9;
  // Holds the text back until the first PopRect has opened far enough. Free look skips this test
  // because EnterHangarMode leaves its PopRect values at 0.
  if ((!free_look && LoadF32(work + hf::kPopRectValues) < LoadF32(kHelpPopRectLevel)) || mode > 9) {
    StoreF32(box + message_box_field::kCounter, 0.0f);
    return;
  }
  const bool waiting = TradeWaiting(work);
  const std::int32_t index = AircraftIndex(work);
  const std::int32_t position = Position(work);
  const std::int32_t colour = Colour(work);
  // Modes 8 and 9 have no case below and keep this message.
  std::int32_t id = 105;
  switch (mode) {
    case 0: id = AircraftMessage(kAircraftHelp, index); break;
    case 1: id = 240; break;
    case 2: id = 284; break;
    case 3:
      if (LoadS32(work + hf::kNothingAvailable) != 0) id = 172;
      else if (waiting) id = 108;
      else id = AircraftMessage(kAircraftBuyHelp, index);
      break;
    case 4:
      if (waiting) {
        const std::uint32_t words = work + hf::kListOrderWords;
        auto owned = [&](std::uint32_t k) {
          // Each position takes two bits of a word, so position 3 is read from bits 6 and 7 and a
          // 64-bit word holds 32 positions.
          return position >= 0 && position < 32 && ((LoadU64(words + 8 * k) >> (2 * position)) & 3u) == kOwnershipOwned;
        };
        bool other_colour = false;
        for (std::uint32_t k = 0; k < 3; ++k)
          if (static_cast<std::int32_t>(k) != colour && owned(k)) other_colour = true;
        // Message 238 appears when no other colour of this aircraft is owned but its entry in word
        // 4 or 5 is, so the sale would give up the last colour.
        id = (!other_colour && (owned(4) || owned(5))) ? 238 : 173;
      } else {
        // Aircraft 2 in colour 0 has a message of its own in place of the table's.
        id = (index == 1 && colour == 0) ? 234 : AircraftMessage(kAircraftSellHelp, index);
      }
      break;
    case 5: id = HangarWeaponMessage(work, kWeaponHelp); break;
    case 6:
      if (waiting) id = 108;
      else if ((GetWeaponGuideBits(work) & 0x10) != 0) id = HangarWeaponMessage(work, kWeaponBuyHelp);
      else id = 283;
      break;
    case 7:
      if (waiting) id = 173;
      else if (Weapon(work) != 0) id = HangarWeaponMessage(work, kWeaponSellHelp);
      else id = 285;
      break;
    default: break;
  }
  // Setting the box on every frame would put the counter back each time, and the typewriter could
  // not advance.
  if (id != LoadS16(box + message_box_field::kIds)) {
    SetMessageBoxText(box, id);
    StoreF32(box + message_box_field::kCounter, LoadF32(kHelpBoxTimer));
  }
  AdvanceTypewriter(LoadF32(kTypewriterStep), box, LoadU32(MainContextAddress() + 40));
}

// The weapon's kind is a byte in the aircraft's type record, one every 4 bytes from +4, so weapon
// 2 is read at +12. A kind of 15 or more would pass the end of the table and takes entry 0.
std::int32_t HangarWeaponMessage(std::uint32_t work, std::uint32_t table) {
  const std::uint32_t record = GetAircraftTypeRecord(static_cast<std::uint32_t>(AircraftIndex(work) + 1));
  std::uint32_t kind = LoadU8(record + 4 + 4 * static_cast<std::uint32_t>(Weapon(work)));
  if (kind >= kWeaponKinds) kind = 0;
  return LoadS16(table + 2 * kind);
}

}  // namespace tavo::game
