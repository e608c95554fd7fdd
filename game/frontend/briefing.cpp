/*
 * Plays the movie half of the briefing page and hands over to the map half. EnterBriefing picks
 * the mission's tables into the page's work block and queues its archive, LoadBriefing waits for
 * that queue and opens the movie, and RunBriefingMovie then does logic before drawing on each
 * frame until the movie reports its end. EndBriefingMovie waits for the movie to finish, gives its
 * buffer back and prepares panel, text and camera for the map. The steps share nothing but the
 * work block in guest memory, where the part state, text state, text page and movie time tie
 * paging, input and drawing together.
 */
#include "frontend/briefing.h"

#include "framework/arena.h"
#include "framework/display.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "frontend/briefing_map.h"
#include "frontend/menu_movie.h"
#include "frontend/menu_page_steps.h"
#include "frontend/movie_player.h"
#include "guest_libc.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
namespace bf = briefing_field;

namespace {

// Tables of the game's data.
constexpr std::uint32_t kCampaignNumbers = 0x3847A8u;   // 2 bytes per mission id 0..40
constexpr std::uint32_t kTextEndTimes = 0x3AF8B8u;      // f32 per campaign mission
constexpr std::uint32_t kPanelFromTimes = 0x3AF900u;    // f32 per campaign mission
constexpr std::uint32_t kPanelUntilTimes = 0x3AF948u;   // f32 per campaign mission
constexpr std::uint32_t kTextPageTables = 0x39E528u;    // {u32 count, u32 records} per campaign mission
constexpr std::uint32_t kTitleTexts = 0x3A5330u;        // 5 text addresses per mission index
constexpr std::uint32_t kMovieRects = 0x3A51E0u;        // PopRects of the movie part's panel
constexpr std::uint32_t kMapRects = 0x3A5230u;          // PopRects of the map part's panel
constexpr std::uint32_t kSecondsPerMovieFrame = 0x410298u;
constexpr std::uint32_t kStripesTime = 0x41029Cu;
constexpr std::uint32_t kMovieEndFade = 0x4102C8u;
// The map part's per-mission tables, pointed at when the page is entered.
constexpr std::uint32_t kMapViewTableWord = 0x411078u, kMapViewTable = 0x39EB88u;
constexpr std::uint32_t kMapMarkerTableWord = 0x41107Cu, kMapMarkerTable = 0x3A5150u;

constexpr std::uint32_t kMissionIds = 41;
constexpr std::uint32_t kCampaignMissions = 18;
// Mission index 0 opens movie 13 and index 17 opens movie 30, so the mission movies must stay
// consecutive and in campaign order.
constexpr std::uint32_t kMovieOfFirstMission = 13;
constexpr std::uint32_t kEnteredFromStep = 17;
constexpr std::int32_t kExitToStep = 23, kExitToOtherStep = 69;
constexpr std::uint32_t kMovieStepHook = 0x00238380u;
constexpr std::uint32_t kPressedField = 692;  // player 1's newly pressed menu buttons
constexpr std::uint32_t kConfirm = 0x10, kSkip = 0x40;
constexpr std::uint32_t kPanelClosing = 2, kPanelClosed = 8, kPanelTimerA = 0x100;
constexpr std::int32_t kSoundTextTick = 9, kSoundTextShown = 11, kSoundConfirm = 13;

// Text states.
constexpr std::uint32_t kTextWaiting = 0, kTextTyping = 1, kTextComplete = 2, kTextEnded = 3;
// Movie part states.
constexpr std::uint32_t kMovieIntro = 0, kMovieWatching = 1, kMovieEnding = 2;

// Reads the word anew on each call, so a step holds no address from an earlier frame.
std::uint32_t Work() { return LoadU32(menu_pages::kBriefing.work_word); }

// Text page record d: +0 first message id, +4 start time.
std::uint32_t TextRecord(std::uint32_t work, std::uint32_t page) { return LoadU32(work + bf::kTextRecords) + 8 * page; }
float TextStart(std::uint32_t work, std::uint32_t page) { return LoadF32(TextRecord(work, page) + 4); }
std::int32_t TextFirstId(std::uint32_t work, std::uint32_t page) {
  return static_cast<std::int32_t>(LoadU32(TextRecord(work, page)));
}
// The count itself is not a page: with 3 records, page 2 exists and page 3 does not. Callers ask
// this before reading the record of a following page, since TextRecord does no range check.
bool HasPage(std::uint32_t work, std::uint32_t page) { return page < LoadU32(work + bf::kTextPages); }

// Skipping, or confirming past the last page: the movie stops and the page fades out.
void EndMoviePart(std::uint32_t work) {
  // Nothing here changes the part state or the scene step. Callers set kMovieEnding themselves,
  // and the step changes once StepBriefingMovie answers non-zero in RunBriefingMovie.
  RequestMovieSkip(1.0f);
  FadeOutMovieStreams(0.5f);
  StartFade(0.5f, work + bf::kPageFade, 1);
}

}  // namespace

// Entries are 2 bytes wide and the first one counts, so id 5 reads the byte at table + 10. An id
// past the table answers 1 without touching memory.
std::uint32_t GetCampaignMissionNumber(std::uint32_t mission_id) {
  if (mission_id >= kMissionIds) return 1;
  return LoadU8(kCampaignNumbers + 2 * mission_id);
}

guest::GuestCallResult* EnterBriefing(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  const MenuPageLayout& page = menu_pages::kBriefing;
  const std::uint32_t work = BeginPageEnter(page, false);
  ResetMenuBgm();
  ClearPacketList(work + bf::kPacketList);
  // The exit pair is decided here but used much later, when the closed map part passes both values
  // to MenuJump.
  StoreU32(work + bf::kExitKind, 1);
  // The step held by the main context tells where the page was entered from: 17 leads out to step
  // 23, anything else to step 69.
  const bool from_17 = LoadU16(MainContextAddress() + scene_field::kStep) == kEnteredFromStep;
  StoreU32(work + bf::kExitValue, static_cast<std::uint32_t>(from_17 ? kExitToStep : kExitToOtherStep));
  StoreU32(work + bf::kPartState, 0);
  // The tables of mission 1 stand in for a number outside the campaign.
  std::uint32_t number = GetCampaignMissionNumber(LoadU8(LoadU32(kMissionContextWord) + 39));
  // The per-mission tables have 18 entries. Without this a number of 0 would wrap to index
  // 0xFFFFFFFF on the subtraction below.
  if (number < 1 || number > kCampaignMissions) number = 1;
  const std::uint32_t index = number - 1;
  StoreU32(work + bf::kMissionIndex, index);
  StoreF32(work + bf::kTextEnd, LoadF32(kTextEndTimes + 4 * index));
  StoreF32(work + bf::kPanelFrom, LoadF32(kPanelFromTimes + 4 * index));
  // Entries are a count and a record address, 8 bytes together: index 2 reads its count at +16 and
  // its records at +20.
  StoreU32(work + bf::kTextPages, LoadU32(kTextPageTables + 8 * index));
  StoreU32(work + bf::kTextRecords, LoadU32(kTextPageTables + 8 * index + 4));
  StoreF32(work + bf::kPanelUntil, LoadF32(kPanelUntilTimes + 4 * index));
  StoreF32(work + bf::kMovieTime, 0.0f);
  StoreU32(work + bf::kFrames, 0);
  StoreU32(work + bf::kTextPage, 0);
  StoreU32(work + bf::kTextState, kTextWaiting);
  StoreU16(work + bf::kBox + message_box_field::kX, 896);
  StoreU16(work + bf::kBox + message_box_field::kY, 5584);
  const std::uint32_t background = MenuBackgroundRecord();
  StoreU16(background + page_background_field::kMask, 16);
  StoreU16(background + page_background_field::kShown, 0);
  InitFade(work + bf::kPageFade, 1);
  // The track is chosen by mission number, counted from 1, not by the table index.
  MenuBgmPlay(SelectMenuBgmTrack(0, static_cast<std::int32_t>(index + 1)));
  // SetupBriefingMap and DrawBriefingMarkers read their tables through these two words, so they
  // have to be set before the map part runs.
  StoreU32(kMapViewTableWord, kMapViewTable);
  StoreU32(kMapMarkerTableWord, kMapMarkerTable);
  // The missions' archives follow one another, so the table index is added to the page's first
  // archive number.
  FinishPageEnter(page, work, page.archive + index);
  SetMovieStillDisplay();
  return result;
}

guest::GuestCallResult* LoadBriefing(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  const MenuPageLayout& page = menu_pages::kBriefing;
  const std::uint32_t work = Work();
  // A result of zero or more means files are still pending. The step then leaves at once and is
  // tried again, so nothing below sees a half-loaded archive.
  if (ProcessFileLoadQueue(work + PageQueueOffset(page)) >= 0) return result;
  const std::uint32_t messages = PageSubFile(page, work, 0);
  // A missing message file leaves 0 as the table instead of handing a null address to the loader.
  StoreU32(work + bf::kMessageTable, messages != 0 ? LoadMessageTable(messages) : 0);
  SetMessageBoxText(work + bf::kBox, TextFirstId(work, 0));
  InitMenuPanel(work + bf::kPanel, 5, kMovieRects, 0);
  StoreU16(work + bf::kPanel + panel_field::kOptions, LoadU16(work + bf::kPanel + panel_field::kOptions) | 4);
  // EndBriefingMovie pops this mark, so the push and the pop must stay paired.
  ArenaPushMark();  // the movie's buffer is taken above this mark
  OpenBriefingMovie(static_cast<std::int32_t>(LoadU32(work + bf::kMissionIndex) + kMovieOfFirstMission), 0, 0);
  RequestSceneStep(menu_pages::kBriefing.run_step);
  return result;
}

guest::GuestCallResult* RunBriefingMovie(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  guest::EntryCountHook(kMovieStepHook);
  ClearMovieTimer();
  const std::uint32_t work = Work();
  // The fade moves before logic and drawing, so DrawBriefingMovie shows this frame's level.
  UpdateFade(work + bf::kPageFade);
  BriefingMovieLogic(work);
  // The frame that sees the movie end is still drawn below. The frame counter restarts because the
  // map part counts with the same field.
  if (StepBriefingMovie() != 0) {
    RequestSceneStep(21);
    FadeOutMovieStreams(LoadF32(kMovieEndFade));
    StoreU32(work + bf::kFrames, 0);
  }
  DrawBriefingMovie(work);
  EndMovieFrame();
  return result;
}

guest::GuestCallResult* EndBriefingMovie(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  // Until the movie answers 1 its buffer may still be in use, so the display and the arena are
  // left alone.
  if (FinishBriefingMovie() != 1) return result;
  const std::uint32_t work = Work();
  RestoreMenuDisplay();
  ArenaPopMark();  // the movie's buffer
  // The part state is shared by both halves: 0 was the movie's intro and now means the map's
  // set-up state.
  StoreU32(work + bf::kPartState, 0);
  InitFade(work + bf::kPageFade, 1);
  InitFade(work + bf::kMapFade, 0);
  InitFade(MenuBackgroundRecord() + page_background_field::kFade, 0);
  // The movie's five-item panel is replaced in place by the map's seven items. The trail given
  // here is the one SelectBriefingMapView moves as the mini-map cursor.
  InitMenuPanel(work + bf::kPanel, 7, kMapRects, work + bf::kTrail);
  StoreU16(work + bf::kPanel + panel_field::kOptions, LoadU16(work + bf::kPanel + panel_field::kOptions) | 6);
  // Message 0 and the ones after it are the map part's text.
  SetMessageBoxText(work + bf::kBox, 0);
  // Confirming during the movie can leave 1024 in the counter, which would show the map text at
  // once instead of typing it.
  StoreF32(work + bf::kBox + message_box_field::kCounter, 0.0f);
  const std::uint32_t map_data = PageSubFile(menu_pages::kBriefing, work, 1);
  if (map_data != 0) SetupBriefingMapCamera(work, map_data);
  RequestSceneStep(22);
  return result;
}

// Text and panel follow the movie's own frame number, turned into seconds, and not the page's
// frame count, so they keep in step with the picture if the movie lags.
void BriefingMovieLogic(std::uint32_t work) {
  StoreU32(work + bf::kFrames, LoadU32(work + bf::kFrames) + 1);
  const std::uint32_t request = LoadU32(LoadU32(kMissionContextWord) + 32);
  const float t = FpuMul(static_cast<float>(static_cast<std::int32_t>(LoadU32(request + 24))),
                         LoadF32(kSecondsPerMovieFrame));
  StoreF32(work + bf::kMovieTime, t);
  // The panel that loading left opening opens, and later closes, at double
  // speed, and only from its start time on.
  const std::uint32_t panel = work + bf::kPanel;
  if (t >= LoadF32(work + bf::kPanelFrom)) {
    // Testing both flags makes the closing request a single one. Without the test it would be
    // repeated on each frame after the end time.
    if (t > LoadF32(work + bf::kPanelUntil) && (LoadU16(panel + panel_field::kFlags) & (kPanelClosing | kPanelClosed)) == 0)
      SetMenuPanelState(panel, 1);
    UpdateMenuPanel(panel);
    UpdateMenuPanel(panel);
  }
  const std::uint32_t background = MenuBackgroundRecord();
  // Cleared each frame and set again below only while watching, so the stripes vanish as soon as
  // the part is ending.
  StoreU16(background + page_background_field::kShown, 0);
  BriefingTextPaging(work);
  // The 31st frame already takes input.
  if (LoadU32(work + bf::kPartState) == kMovieIntro && LoadU32(work + bf::kFrames) > 30)
    StoreU32(work + bf::kPartState, kMovieWatching);
  if (LoadU32(work + bf::kPartState) == kMovieWatching) {
    // This flag also opens the confirm button: BriefingMovieInput ignores it while the stripes are
    // hidden.
    if (t >= LoadF32(kStripesTime)) StoreU16(background + page_background_field::kShown, 1);
    BriefingMovieInput(work);
  }
}

// Moves the text from waiting to typing to complete by movie time and character counter, and turns
// pages when their start time passes. BriefingMovieInput changes the same fields to get ahead of
// the clock.
void BriefingTextPaging(std::uint32_t work) {
  const std::uint32_t state = LoadU32(work + bf::kTextState);
  if (state == kTextEnded) return;
  const float t = LoadF32(work + bf::kMovieTime);
  const std::uint32_t page = LoadU32(work + bf::kTextPage);
  const std::uint32_t box = work + bf::kBox;
  if (state == kTextWaiting) {
    if (t > TextStart(work, page)) StoreU32(work + bf::kTextState, kTextTyping);
  } else {
    // Two units a frame: a total of 40 is typed from 0 in 20 calls, the last of which reaches 40
    // and marks the page complete.
    const float counter = FpuAdd(LoadF32(box + message_box_field::kCounter), 2.0f);
    StoreF32(box + message_box_field::kCounter, counter);
    if (guest::FpuFloatToInt(counter) < LoadS16(box + message_box_field::kTotal)) {
      // The state is derived afresh each frame, so a page turned while complete goes back to
      // typing once the counter is below the new total.
      StoreU32(work + bf::kTextState, kTextTyping);
      // Odd frames only, so the tick sounds on every second frame.
      if (LoadU32(work + bf::kFrames) & 1u) PlaySoundEffect(0, kSoundTextTick);
    } else {
      StoreU32(work + bf::kTextState, kTextComplete);
    }
  }
  // Turns at most one page a call, whatever the typing state. If the player has already confirmed
  // on to page 2, nothing turns until page 3's start time.
  if (HasPage(work, page + 1) && t > TextStart(work, page + 1)) {
    StoreU32(work + bf::kTextPage, page + 1);
    SetMessageBoxText(box, TextFirstId(work, page + 1));
  }
}

void BriefingMovieInput(std::uint32_t work) {
  const std::uint32_t pressed = LoadU32(MainContextAddress() + kPressedField);
  const std::uint32_t box = work + bf::kBox;
  // Skip is tested first, so it wins over confirm and works before the stripes appear.
  if (pressed & kSkip) {
    PlaySoundEffect(0, kSoundConfirm);
    StoreU32(work + bf::kPartState, kMovieEnding);
    EndMoviePart(work);
    return;
  }
  if (LoadU16(MenuBackgroundRecord() + page_background_field::kShown) == 0 || !(pressed & kConfirm)) return;
  switch (LoadU32(work + bf::kTextState)) {
    case kTextTyping:
      PlaySoundEffect(0, kSoundTextShown);
      // The next paging call makes this 1026, which completes any page whose total is not above
      // that.
      StoreF32(box + message_box_field::kCounter, 1024.0f);  // the whole page at once
      break;
    case kTextWaiting:
      PlaySoundEffect(0, kSoundConfirm);
      StoreU32(work + bf::kTextState, kTextTyping);
      break;
    // The text state is left at complete here; the next BriefingTextPaging call works it out for
    // the new page.
    case kTextComplete: {
      PlaySoundEffect(0, kSoundConfirm);
      const std::uint32_t next = LoadU32(work + bf::kTextPage) + 1;
      if (HasPage(work, next)) {
        StoreU32(work + bf::kTextPage, next);
        SetMessageBoxText(box, TextFirstId(work, next));
      } else {
        StoreU32(work + bf::kPartState, kMovieEnding);
        StoreF32(box + message_box_field::kCounter, 0.0f);
        // The ended state makes BriefingTextPaging return at once, so it neither advances the
        // zeroed counter nor turns a page during the fade.
        StoreU32(work + bf::kTextState, kTextEnded);
        EndMoviePart(work);
      }
      break;
    }
    default:
      break;
  }
}

void DrawBriefingMovie(std::uint32_t work) {
  // The table has one slot and everything goes into it, so what covers what depends on the order
  // of the calls below.
  OtCreate(work, 1);
  StartPacketList(work + bf::kPacketList, work);
  const float t = LoadF32(work + bf::kMovieTime);
  // Text stops half a second before its end time: an end of 30.0 draws it up to 29.5.
  if (LoadU32(work + bf::kTextState) != kTextWaiting && t <= FpuSub(LoadF32(work + bf::kTextEnd), 0.5f)) {
    DrawMessageBoxText(work, 0, work + bf::kBox);
    DrawTypewriterText(work, 0, work + bf::kBox);
  }
  DrawPanelDecorations(work, 0, work + bf::kPanel);
  DrawBriefingTitleWindows(work);
  DrawStripedBackground(work, 0, MenuBackgroundRecord() + page_background_field::kBands);
  DrawBlackFade(LoadF32(work + bf::kPageFade + fade_field::kLevel), work, 0);
  SoftenFrame(work, 0, 104);
  KickPacketList(1, work + bf::kPacketList, 1);
  const std::uint32_t context = MainContextAddress();
  // The swap comes after the kick, so the next frame's packets do not overwrite the list just
  // sent.
  StoreU32(context + 56, SwapPacketBuffers(context + 64));
}

void DrawBriefingTitleWindows(std::uint32_t work) {
  // The panel's timer becomes a reveal level of 90 units per timer unit. Subtracting a window's
  // `less` delays it: at c = 20 a window with 16 is at 4, while one with 24 is still at -4.
  const float c = FpuMul(LoadF32(work + bf::kPanel + panel_field::kTimerA), 90.0f);
  if (!(c > 0.0f)) return;
  // Five addresses of 4 bytes make 20 bytes a mission, so index 2 starts at +40.
  const std::uint32_t texts = kTitleTexts + 20 * LoadU32(work + bf::kMissionIndex);
  struct Window {
    std::uint32_t text;  // a text address, or (with `from_table`) the word of the mission's texts
    bool from_table;
    std::int32_t x, y, style;
    float less;  // the level is c - less
  };
  const Window windows[] = {
      {0x411080u, false, 1568, 592, 5, 0.0f},   {0x411088u, false, 7808, 592, 5, 8.0f},
      {0x411090u, false, 1568, 5280, 5, 16.0f}, {0x411098u, false, 7808, 5280, 5, 24.0f},
      {texts + 0, true, 512, 1200, 4, 0.0f},    {texts + 4, true, 512, 2528, 4, 16.0f},
      {texts + 8, true, 512, 3712, 4, 32.0f},   {0x4110A0u, false, 7616, 1200, 4, 8.0f},
      {texts + 12, true, 7808, 1200, 4, 9.0f},  {0x4110A0u, false, 7616, 3936, 4, 16.0f},
      {texts + 16, true, 7808, 3936, 4, 17.0f},
  };
  Begin2DFrame(work, 0);
  for (const Window& w : windows) {
    DrawMenuText(FpuSub(c, w.less), w.x, w.y, w.style, w.from_table ? LoadU32(w.text) : w.text);
  }
  End2DFrame();
  // The typing sound plays while the mission's last title is still being
  // revealed; some frames after it the panel's first timer stops.
  const float left = FpuSub(c, static_cast<float>(9 + sce::GuestStringLength(LoadU32(texts + 12))));
  if (left < 0.0f) PlaySoundEffect(0, kSoundTextTick);
  if (left > 6.0f) {
    const std::uint32_t panel = work + bf::kPanel;
    StoreU16(panel + panel_field::kFlags, LoadU16(panel + panel_field::kFlags) & ~kPanelTimerA);
  }
}

}  // namespace tavo::game
