/*
 * Runs the mission selection page as two views sharing one work area: a strip of numbered entries
 * over a moving map, and the menu lists for the entry chosen there. States 0 to 5 belong to the
 * strip and 6 to 10 to the lists, and MissionSelectRun picks logic and drawing by that border.
 * Exits start a fade, change the state and act only when that fade reports done. The selection
 * crosses between views through a remembered entry per kind in guest memory. Drawing also feeds
 * the logic: the window drawing raises the panel's open flag, without which the strip takes
 * neither moves nor confirm.
 */
#include "frontend/mission_select.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "aircraft/player/aircraft_state.h"
#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/guest_frame.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "framework/sprite_packets.h"
#include "frontend/formatted_menu_text.h"
#include "frontend/menu_page_steps.h"
#include "guest_libc.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "sound/sound.h"
#include "world/models/matrix_routines.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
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
using guest::StoreU8;
namespace msf = mission_select_field;

namespace {

// Guest tables of the game's data.
constexpr std::uint32_t kEntryCounts = 0x410E80u;       // u16 per kind
// Lies outside the work area, so it outlives the page: RememberMissionSelection writes it and
// CountMissionEntries reads it back.
constexpr std::uint32_t kRememberedEntry = 0x411198u;   // u16 per kind
constexpr std::uint32_t kAnchorTables = 0x3AF150u;      // word per kind
constexpr std::uint32_t kNameTables = 0x3AF160u;        // word per kind
// Indexed by the kind itself, so kind 2 reads 0x3AF174 and kind 3 reads 0x3AF178. The words at
// index 0 and 1 belong to other tables: kind 3's name table and kLabelTableWord.
constexpr std::uint32_t kSecondTexts = 0x3AF16Cu;       // word per kind (kinds 2 and 3)
constexpr std::uint32_t kLabelTableWord = 0x3AF170u;    // kind 1
constexpr std::uint32_t kDifficultyNames = 0x3845E0u;   // six words
constexpr std::uint32_t kListTitles = 0x3AF1F0u;        // word per kind
constexpr std::uint32_t kGradeTexts = 0x3AF200u;        // five words
// The fourth pose, at 0x3AF190 + 48 = 0x3AF1C0, is kFixedPose, so the blend of phase 2 ends
// exactly on the pose that phases 3 and 4 hold.
constexpr std::uint32_t kMapPoses = 0x3AF190u;          // four 16-byte poses
constexpr std::uint32_t kFixedPose = 0x3AF1C0u;
constexpr std::uint32_t kKeyTimes = 0x3AF1D0u;          // eight floats
constexpr std::uint32_t kEntryHelp = 0x3AEEB8u;         // word per kind: u16 message id per entry
constexpr std::uint32_t kItemHelp = 0x3AEEC8u;          // u16 message id per item
constexpr std::uint32_t kListDescriptors = 0x3AEFD0u;
constexpr std::uint32_t kListConnectors = 0x3AF030u;
constexpr std::uint32_t kListSelections = 0x411190u;
constexpr std::uint32_t kPanelRects = 0x3AF070u;
constexpr std::uint32_t kRememberedChoice = 0x3AF180u;  // u16 per two-player entry
constexpr std::uint32_t kChoiceValues = 0x3AEEF0u;      // three u16 per two-player entry
constexpr std::uint32_t kChoiceTexts = 0x3AEF20u;       // three words per two-player entry
// The buffers lie 64 bytes apart, the size limit SetupListView passes when it formats into them; a
// larger limit would let one text run into the next.
constexpr std::uint32_t kChoiceBuffers[] = {0x42D1E0u, 0x42D220u, 0x42D260u};
constexpr std::uint32_t kRowTitles = 0x3AF218u;         // three words
constexpr std::uint32_t kPlayerLabels = 0x3AF224u;      // two words
// Format strings and fixed texts.
constexpr std::uint32_t kStringFormat = 0x4111A0u;
constexpr std::uint32_t kTitleFormat = 0x4111E0u, kRankFormat = 0x4111F8u, kLabelFormat = 0x411200u;
constexpr std::uint32_t kBoxText = 0x411208u, kLockedBoxText = 0x411210u, kEntryNumberFormat = 0x411218u;
constexpr std::uint32_t kPlayerTextFormat = 0x411240u, kSettingFormat = 0x411258u;
constexpr std::uint32_t kNoTime = 0x409258u, kTimeFormat = 0x409268u, kNoScore = 0x409278u, kScoreFormat = 0x409288u;
constexpr std::uint32_t kSettingTitle = 0x411248u, kSettingLabel = 0x411250u;
// Float constants.
constexpr std::uint32_t kHelpCounter = 0x4102E8u, kHelpStep = 0x4102ECu, kMapStart = 0x4102F0u;
constexpr std::uint32_t kEaseB = 0x4102F4u, kEaseC = 0x4102F8u, kCardRise = 0x4102FCu, kCardFall = 0x410300u;
constexpr std::uint32_t kMapStep = 0x410304u, kStripOpenLevel = 0x410308u, kListOpenLevel = 0x41030Cu;
constexpr std::uint32_t kWindowBDelay = 0x410310u, kCardAngle = 0x410314u, kBackgroundOverLevel = 0x410318u;
constexpr std::uint32_t kWindowsLevel = 0x41031Cu, kUnderlineFlash = 0x410320u, kUnderlineAngle = 0x410324u;
constexpr std::uint32_t kListLevelStep = 0x410328u;

constexpr std::uint32_t kRunHook = 0x0023C708u;
// Kind 0 has 360 / 20 = 18 records for each difficulty, and its six blocks end at 324 + 6 * 360 =
// 2484, where the records of kind 1 begin.
constexpr std::uint32_t kRecordsKind0 = 324, kRecordsKind1 = 2484, kRecordsPerDifficulty = 360, kRecordSize = 20;
constexpr std::uint32_t kRecordsUnlockWord = 4;
constexpr std::uint32_t kKinds = 4, kDifficulties = 6, kGrades = 5, kChoices = 3, kChoiceEntries = 8;
constexpr std::int32_t kStripY = 3152, kBoxY = 3040;
// Turns the panel timers and view levels into text levels: a timer of 0.5 gives 45. The staggered
// starts of the texts are subtracted in these units.
constexpr float kLevelScale = 90.0f;

// Menu buttons (MenuButtonState of port 0 at MainContext +688, port 1 16 later).
constexpr std::uint32_t kHeld = 688, kPressed = 692, kRepeat = 696, kPortStride = 16;
// kConfirm holds two button bits and is tested with &, so either button confirms.
constexpr std::uint32_t kPrevious = 0x04, kNext = 0x08, kConfirm = 0x10 | 0x40, kBack = 0x20;

// Panel flags and options.
constexpr std::uint32_t kPanelTimerA = 0x100, kPanelTimerB = 0x200, kPanelOpening = 0x400, kPanelOpen = 0x800;
// Not kept from frame to frame: DrawMissionInfoWindows clears it, and the windows set it again
// while they still have text to bring in.
constexpr std::uint32_t kPanelTyping = 0x8000;
constexpr std::uint32_t kPanelCursorLines = 2, kPanelCard = 8;

// Sounds of bank 0.
constexpr std::int32_t kSoundConfirm = 2, kSoundBack = 3, kSoundMove = 4, kSoundCard = 5, kSoundTyping = 9;
constexpr std::int32_t kSoundMapFlight = 14;

// States.
constexpr std::uint32_t kStripOpening = 0, kChoosing = 1, kConfirming = 2, kToList = 3, kToMission = 4,
                        kStripBack = 5, kListOpening = 6, kListChoosing = 7, kToSubPage = 8, kToDestination = 9,
                        kToStrip = 10;

const MenuPageLayout& Page() { return menu_pages::kMissionSelect; }
std::uint32_t MissionContext() { return LoadU32(kMissionContextWord); }
std::uint32_t FrameCounter() { return LoadU32(MainContextAddress() + menu_context_field::kFrameCounter); }

std::uint32_t State(std::uint32_t work) { return LoadU32(work + msf::kState); }
void SetState(std::uint32_t work, std::uint32_t state) { StoreU32(work + msf::kState, state); }
// The list kind, 0 for anything above 3 (the views store it so; a stray
// value never indexes the per-kind tables).
std::uint32_t Kind(std::uint32_t work) {
  const std::uint32_t kind = LoadU32(work + msf::kKind);
  return kind < kKinds ? kind : 0;
}
std::uint32_t Selection(std::uint32_t work) { return LoadU32(work + msf::kSelection); }
std::uint32_t Available(std::uint32_t work) { return LoadU32(work + msf::kAvailable); }
std::uint32_t StripCount(std::uint32_t work) { return LoadU16(work + msf::kStripCount); }
std::int32_t StripX(std::uint32_t work) { return LoadS16(work + msf::kStripX); }

std::uint32_t PanelFlags(std::uint32_t work) { return LoadU16(work + msf::kPanel + panel_field::kFlags); }
void SetPanelFlags(std::uint32_t work, std::uint32_t flags) {
  StoreU16(work + msf::kPanel + panel_field::kFlags, static_cast<std::uint16_t>(flags));
}
std::uint32_t PanelOptions(std::uint32_t work) { return LoadU16(work + msf::kPanel + panel_field::kOptions); }
// A non-zero axes word means that the cursor is still on its way to its target; the card and the
// pulsing box wait for it to become 0.
bool CursorMoving(std::uint32_t work) { return LoadU16(work + msf::kTrail + trail_field::kAxes) != 0; }

// One of the menu button words, with port 1's ORed in for the two-player kind.
std::uint32_t Buttons(std::uint32_t work, std::uint32_t field) {
  const std::uint32_t context = MainContextAddress();
  std::uint32_t bits = LoadU32(context + field);
  // For kind 3 either player can work the page; for the other kinds port 1 is ignored.
  if (Kind(work) == 3) bits |= LoadU32(context + field + kPortStride);
  return bits;
}

// Adds to the mask that MissionSelectRun clears each frame. In the strip states the bits equal the
// button bits accepted at that moment: 0x20 for back, 0x10 for confirm, 0x0C for the two moves.
void OrBackgroundMask(std::uint32_t bits) {
  const std::uint32_t mask = MenuBackgroundRecord() + page_background_field::kMask;
  StoreU16(mask, static_cast<std::uint16_t>(LoadU16(mask) | bits));
}

// The two-player kind's entry for its per-entry choice tables (0 past them).
std::uint32_t ChoiceEntry(std::uint32_t work) {
  const std::uint32_t d = Selection(work);
  return d < kChoiceEntries ? d : 0;
}
std::uint32_t RememberedChoice(std::uint32_t d) {
  const std::uint32_t choice = LoadU16(kRememberedChoice + 2 * d);
  // A stored value outside the three choices falls back to the middle one, so the value and text
  // tables are never indexed past their row.
  return choice < kChoices ? choice : 1;
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The exits of the list view.
void ExitToSubPage(std::uint32_t work, std::uint16_t sub_page) {
  // Fades with the page's own record, and the kToSubPage state waits on that same record. Starting
  // a different fade here would leave the state waiting.
  SetState(work, kToSubPage);
  StartFade(0.5f, work + msf::kFade, 1);
  StoreU16(work + msf::kJumpKind, 1);
  StoreU16(work + msf::kJumpValue, sub_page);
}
// Fades with the background's record instead of the page's, and kToDestination has to watch that
// one. The jump itself is only stored here; ListViewLogic makes it when the fade out is done.
void ExitToDestination(std::uint32_t work, std::uint16_t kind, std::uint16_t value) {
  SetState(work, kToDestination);
  StartFade(0.5f, MenuBackgroundRecord() + page_background_field::kFade, 1);
  StoreU16(work + msf::kJumpKind, kind);
  StoreU16(work + msf::kJumpValue, value);
}
// Leaves through the destination fade and fills in the mission context on the way. `list` is the
// mission list to look in, and the lookup takes entry numbers from 1, hence the selection plus 1.
void StartMission(std::uint32_t work, std::uint16_t kind, std::uint8_t players, std::uint8_t mode,
                  std::uint32_t list) {
  ExitToDestination(work, kind, 0);
  const std::uint32_t mission = MissionContext();
  StoreU8(mission + 37, players);
  StoreU8(mission + 41, mode);
  StoreU8(mission + 39, static_cast<std::uint8_t>(LookupMissionNumber(list, Selection(work) + 1)));
}

// A blend of two map poses by f: the u16 fields linearly, the scales by the
// eased factor.
struct Pose {
  // (ax, ay) is a point of the picture and (x, y) the place on screen where that point lies;
  // DrawMissionMapPicture scales the picture around it.
  std::uint16_t ax, ay, x, y;
  float sx, sy;
};
// Reads the 16-byte layout that WritePose writes: four u16 values, then two floats. The guest pose
// tables and the work area's current pose share it.
Pose ReadPose(std::uint32_t at) {
  return {LoadU16(at), LoadU16(at + 2), LoadU16(at + 4), LoadU16(at + 6), LoadF32(at + 8), LoadF32(at + 12)};
}
void WritePose(std::uint32_t at, const Pose& p) {
  StoreU16(at, p.ax);
  StoreU16(at + 2, p.ay);
  StoreU16(at + 4, p.x);
  StoreU16(at + 6, p.y);
  StoreF32(at + 8, p.sx);
  StoreF32(at + 12, p.sy);
}
std::uint16_t BlendField(float f, std::uint16_t from, std::uint16_t to) {
  // The difference is taken signed, so a field can also fall: from 100 to 40 at f = 0.5 the step
  // is -30 and the result 70.
  const float delta = static_cast<float>(static_cast<std::int32_t>(to) - static_cast<std::int32_t>(from));
  const auto step = static_cast<std::int16_t>(FpuFloatToInt(FpuMul(f, delta)));
  return static_cast<std::uint16_t>(from + step);
}
Pose BlendPoses(float f, const Pose& from, const Pose& to) {
  // Only the scales use the eased and clamped factor; the anchor and position fields move linearly
  // with f.
  const float e = Clamp01(EvalCubicEase(f, LoadF32(kEaseB), LoadF32(kEaseC)));
  return {BlendField(f, from.ax, to.ax),
          BlendField(f, from.ay, to.ay),
          BlendField(f, from.x, to.x),
          BlendField(f, from.y, to.y),
          FpuAdd(from.sx, FpuMul(e, FpuSub(to.sx, from.sx))),
          FpuAdd(from.sy, FpuMul(e, FpuSub(to.sy, from.sy)))};
}

// The chain of sub-file 1 (the page's pictures), 0 when the archive did not
// hold the page's files.
std::uint32_t PictureChain(std::uint32_t work) { return PageSubFile(Page(), work, 1); }

// A textured sprite of the page's pictures in slot 0.
void DrawPicture(std::uint32_t work, std::uint64_t alpha, std::uint64_t tex0, std::uint64_t rgbaq, std::uint64_t uv0,
                 std::uint64_t xy0, std::uint64_t uv1, std::uint64_t xy1) {
  // The page's ordering table lies at offset 0 of the work area, so the work address serves as the
  // table address.
  DrawPagePicture(work, 0, PictureChain(work), {alpha, tex0, rgbaq, uv0, xy0, uv1, xy1});
}

void DrawWindowA(std::uint32_t work, std::uint32_t kind) {
  // Each text starts a fixed distance after the window: with the timer at 0.5, `a` is 45 and the
  // title line stands at 45 - 32 = 13. The largest delay is 48, for the third row's right-hand
  // number.
  const float a = FpuMul(LoadF32(work + msf::kPanel + panel_field::kTimerA), kLevelScale);
  DrawMenuText(a, 576, 1312, 4, 0x4111D0u);
  DrawMenuText(FpuSub(a, 8.0f), 768, 1312, 4, 0x409220u);
  DrawMenuText(FpuSub(a, 16.0f), 768, 1776, 4, 0x409238u);
  DrawMenuText(FpuSub(a, 24.0f), 768, 2224, 4, kind != 0 ? 0x409248u : 0x4111D8u);
  DrawFormattedMenuText(FpuSub(a, 32.0f), 768, 1504, 3, kTitleFormat,
                {LoadU32(kListTitles + 4 * kind), std::uint64_t{Selection(work)} + 1});
  DrawMenuText(FpuSub(a, 16.0f), 5120, 1312, 4, 0x4111E8u);
  DrawMenuText(FpuSub(a, 24.0f), 7424, 1312, 4, 0x4111F0u);
  for (std::int32_t i = 1; i <= 3; ++i) {
    const std::int32_t y = 1504 + 208 * (i - 1);
    DrawFormattedMenuText(FpuSub(a, static_cast<float>(16 + 8 * i)), 5120, y, 3, kRankFormat, {std::uint64_t(i)});
    DrawFormattedMenuText(FpuSub(a, static_cast<float>(24 + 8 * i)), 7424, y, 3, kRankFormat, {std::uint64_t(i)});
  }
  std::uint32_t flags = PanelFlags(work);
  const float left = FpuSub(a, 68.0f);
  // Typing lasts until `a` reaches 68, a timer of about 0.76. The timer flag is dropped a little
  // later, once `a` passes 72, which is a timer of 0.8.
  if (left < 0.0f) flags |= kPanelTyping;
  if (left > 4.0f && (flags & kPanelTimerA)) flags &= ~kPanelTimerA;
  SetPanelFlags(work, flags);
}

void DrawWindowB(std::uint32_t work, std::uint32_t kind) {
  // The window runs on its own timer less a delay, so it opens after window A and can start over
  // alone when the strip selection moves.
  const float b = FpuMul(FpuSub(LoadF32(work + msf::kPanel + panel_field::kTimerB), LoadF32(kWindowBDelay)),
                         kLevelScale);
  if (!(b > 0.0f)) return;
  const std::uint32_t selection = Selection(work);
  // Two lookups: the kind's word gives a table address, and that table holds one text address per
  // entry.
  DrawFormattedMenuText(b, 768, 1952, 3, kStringFormat, {LoadU32(LoadU32(kNameTables + 4 * kind) + 4 * selection)});
  // Stays 0 for kinds 2 and 3. Both `times` and `scores` are then false, so the record is never
  // read through that 0.
  std::uint32_t record = 0;  // the entry's best results, for kinds 0 and 1
  if (kind <= 1) {
    std::uint32_t label = 0;
    if (kind == 1) {
      label = LoadU32(LoadU32(kLabelTableWord) + 4 * selection);
      record = kGameRecords + kRecordsKind1 + kRecordSize * selection;
    } else {
      // The difficulty byte indexes the name table and the record blocks, so a value past the
      // sixth is read as 0.
      std::uint32_t difficulty = LoadU8(MissionContext() + 40);
      if (difficulty >= kDifficulties) difficulty = 0;
      label = LoadU32(kDifficultyNames + 4 * difficulty);
      // For difficulty 2 and entry 3 the record lies at 324 + 2 * 360 + 3 * 20 = 1104 bytes into
      // the game records.
      record = kGameRecords + kRecordsKind0 + kRecordsPerDifficulty * difficulty + kRecordSize * selection;
    }
    // A record is 20 bytes: the grade as u16 at +0, three u16 scores from +2 and three u32 times
    // in frames from +8.
    std::uint32_t grade = LoadU16(record);
    if (grade >= kGrades) grade = 0;
    DrawFormattedMenuText(FpuSub(b, 8.0f), 768, 2400, 3, kLabelFormat, {label, LoadU32(kGradeTexts + 4 * grade)});
  } else {
    DrawFormattedMenuText(FpuSub(b, 8.0f), 768, 2400, 3, kStringFormat,
                  {LoadU32(LoadU32(kSecondTexts + 4 * kind) + 4 * selection)});
  }
  // Kind 0 shows both columns. Kind 1 shows scores for its first three entries and times for the
  // later ones, with the fixed placeholder text in the other column.
  const bool times = kind == 0 || (kind == 1 && selection >= 3);
  const bool scores = kind == 0 || (kind == 1 && selection < 3);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::int32_t y = 1504 + 208 * static_cast<std::int32_t>(i);
    const float time_level = FpuSub(b, static_cast<float>(14 + 8 * i));
    if (times) {
      // Times count 60 frames to the second. 4000 frames give 1 minute, 66 % 60 = 6 seconds and 40
      // * 100 / 60 = 66 hundredths; the minutes wrap after 99.
      const std::uint32_t frames = LoadU32(record + 8 + 4 * i);
      DrawFormattedMenuText(time_level, 5376, y, 3, kTimeFormat,
                    {(frames / 3600) % 100, (frames / 60) % 60, (frames % 60) * 100 / 60});
    } else {
      DrawMenuText(time_level, 5376, y, 3, kNoTime);
    }
    const float score_level = FpuSub(b, static_cast<float>(22 + 8 * i));
    if (scores) {
      DrawFormattedMenuText(score_level, 7680, y, 3, kScoreFormat, {LoadU16(record + 2 + 2 * i)});
    } else {
      DrawMenuText(score_level, 7680, y, 3, kNoScore);
    }
  }
  std::uint32_t flags = PanelFlags(work);
  // The typing flag holds until `b` reaches 54, but the timer flag already goes once `b` passes
  // 20. StripViewLogic sets that flag again on each move.
  if (FpuSub(b, 54.0f) < 0.0f) flags |= kPanelTyping;
  if (FpuSub(b, 14.0f) > 6.0f && (flags & kPanelTimerB)) flags &= ~kPanelTimerB;
  SetPanelFlags(work, flags);
}

void DrawWindowC(std::uint32_t work) {
  const float c = FpuMul(LoadF32(work + msf::kPanel + panel_field::kTimerC), kLevelScale);
  const std::uint32_t count = StripCount(work);
  const std::uint32_t available = Available(work);
  const std::int32_t strip_x = StripX(work);
  // The level falls by 1 per entry, so each box and number comes in slightly after its left
  // neighbour.
  float level = c;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int32_t x = strip_x + 320 * static_cast<std::int32_t>(i);
    // Entries from `available` on are drawn with the locked box. They stay visible in the strip,
    // although SelectStripEntry does not let them be chosen.
    DrawMenuText(level, x, kBoxY, 8, i < available ? kBoxText : kLockedBoxText);
    DrawFormattedMenuText(level, x + 32, 3312, 5, kEntryNumberFormat, {std::uint64_t{i} + 1});
    level = FpuSub(level, 1.0f);
  }
  const std::uint32_t options = work + msf::kPanel + panel_field::kOptions;
  if (c > 5.0f) StoreU16(options, static_cast<std::uint16_t>(LoadU16(options) | kPanelCursorLines));
  std::uint32_t flags = PanelFlags(work);
  if (FpuSub(c, static_cast<float>(count + 1)) < 0.0f) flags |= kPanelTyping;
  // This is where the panel turns from opening to open, once `c` passes 5. StripViewLogic accepts
  // confirm and moves only with kPanelOpen set, so the strip depends on this window being drawn.
  if (c > 5.0f && (flags & kPanelOpening)) flags = (flags & ~kPanelOpening) | kPanelOpen;
  SetPanelFlags(work, flags);
}

}  // namespace

// --- Steps --------------------------------------------------------------------------------------

guest::GuestCallResult* EnterMissionSelect(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  const std::uint32_t work = BeginPageEnter(Page(), true);
  struct Entry {
    std::uint16_t step;
    std::uint32_t kind;
    bool list;
  };
  // The entry step decides the kind and which view comes up first. A step outside the table keeps
  // kind 0 and the strip view.
  static constexpr Entry kEntries[] = {{66, 1, false}, {67, 2, false}, {68, 3, false},
                                       {69, 0, true},  {70, 1, true},  {71, 3, true}};
  const std::uint16_t step = GetSceneStep();
  Entry entry{step, 0, false};
  for (const Entry& e : kEntries) {
    if (e.step == step) entry = e;
  }
  StoreU32(work + msf::kKind, entry.kind);
  if (entry.list) {
    SetupListView(work);
  } else {
    SetupStripView(work);
  }
  // Has to follow SetupStripView, which resets the flag to 0. With it set, the confirming states
  // show help message 44.
  if (step == 67) StoreU32(work + msf::kConfirmFlag, 1);
  MenuBgmPlay(4);
  FinishPageEnter(Page(), work, Page().archive);
  return result;
}

guest::GuestCallResult* LoadMissionSelect(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  RunPageLoadStep(Page());
  return result;
}

guest::GuestCallResult* MissionSelectRun(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  const std::uint32_t work = BeginPageRun(Page(), kRunHook, msf::kFade);
  // Runs ahead of the logic, so the help text follows the state and selection that the previous
  // frame left.
  UpdateMissionSelectHelp(work);
  // Cleared before the logic, which adds the bits for this frame; a bit from an earlier state
  // would otherwise remain.
  StoreU16(MenuBackgroundRecord() + page_background_field::kMask, 0);
  if (State(work) > kStripBack) {
    // The levels advance before the logic runs, so a level the logic resets to 0 is drawn as 0 in
    // the same frame.
    const float step = LoadF32(kListLevelStep);
    StoreF32(work + msf::kLevelA, FpuAdd(LoadF32(work + msf::kLevelA), step));
    StoreF32(work + msf::kLevelB, FpuAdd(LoadF32(work + msf::kLevelB), step));
    ListViewLogic(work);
  } else {
    StripViewLogic(work);
  }
  // The state is read again because the logic may just have switched views. The drawing then uses
  // the view whose data was set up last.
  if (State(work) > kStripBack) {
    DrawListView(work);
  } else {
    DrawStripView(work);
  }
  return result;
}

// --- Strip view ---------------------------------------------------------------------------------

void CountMissionEntries(std::uint32_t work) {
  const std::uint32_t kind = Kind(work);
  std::uint32_t count = LoadU16(kEntryCounts + 2 * kind);
  // Limits the strip to the number of entries the page can show and reports the excess once for
  // the list.
  if (count > kMaxStripEntries) {
    LogOnce("mission-select:entries", platform::kLogWarn, "game",
            "mission list %u has %u entries: only %u are shown", kind, count, kMaxStripEntries);
    count = kMaxStripEntries;
  }
  std::uint32_t available = count;
  if (kind == 1) {
    const std::uint32_t unlocked = LoadU32(kGameRecords + kRecordsUnlockWord);
    // Gives the position of the highest set bit, capped at 5: a word of 6 opens three entries, and
    // 16 or more opens five. `count` is untouched, so the remaining entries of kind 1 appear as
    // locked boxes.
    available = unlocked == 0 ? 0 : unlocked == 1 ? 1 : unlocked < 4 ? 2 : unlocked < 8 ? 3 : unlocked < 16 ? 4 : 5;
  } else if (kind == 3 && (LoadU8(kGameRecords) & 1u) == 0) {
    // While bit 0 of the game records is clear, kind 3 has five entries. Here `count` shrinks too,
    // so the further ones are not drawn at all.
    count = 5;
    available = 5;
  }
  StoreU16(work + msf::kStripCount, static_cast<std::uint16_t>(count));
  StoreU32(work + msf::kAvailable, available);
  const std::uint32_t remembered = LoadU16(kRememberedEntry + 2 * kind);
  // A remembered entry that is not available falls back to the first. With nothing available the
  // selection is also 0.
  StoreU32(work + msf::kSelection, remembered < available ? remembered : 0);
}

void RememberMissionSelection(std::uint32_t work) {
  // Needed before either view is set up anew, because CountMissionEntries replaces the selection
  // with the remembered entry.
  StoreU16(kRememberedEntry + 2 * Kind(work), static_cast<std::uint16_t>(Selection(work)));
}

void SetupStripView(std::uint32_t work) {
  SetState(work, kStripOpening);
  const std::uint32_t background = MenuBackgroundRecord();
  StoreU16(background + page_background_field::kShown, 1);
  StoreU16(background + page_background_field::kMask, 0);
  InitFade(work + msf::kFade, 1);
  // Stores the kind after its range check, so a stray value is gone from the work area as well.
  StoreU32(work + msf::kKind, Kind(work));
  // The count has to be known before the strip's x position, and the selection before the first
  // cursor position.
  CountMissionEntries(work);
  StoreU32(work + msf::kShown, Selection(work));
  StoreF32(work + msf::kCardLevel, 0.0f);
  StoreU32(work + msf::kPhase, 0);
  // Centres the row on 5152 with entries 320 apart: five entries start at 5152 - 800 = 4352 and
  // span 1600, up to 5952.
  StoreU16(work + msf::kStripX, static_cast<std::uint16_t>(5152 - 160 * static_cast<std::int32_t>(StripCount(work))));
  StoreU32(work + msf::kAnchors, LoadU32(kAnchorTables + 4 * Kind(work)));
  StoreF32(work + msf::kMapTime, LoadF32(kMapStart));
  WritePose(work + msf::kPose, ReadPose(kMapPoses));
  const std::uint32_t panel = work + msf::kPanel;
  InitMenuPanel(panel, 5, kPanelRects, work + msf::kTrail);
  // Includes kPanelCard, without which neither StepMissionCard nor DrawMissionCard does anything.
  StoreU16(panel + panel_field::kOptions, static_cast<std::uint16_t>(PanelOptions(work) | 0xC));
  // Comes after the panel and its trail are initialised and the strip's x is stored, since it
  // writes the cursor position into both from that x.
  SelectStripEntry(work, Selection(work));
  StoreF32(work + msf::kBox + message_box_field::kCounter, 0.0f);
  StoreU32(work + msf::kConfirmFlag, 0);
}

void SelectStripEntry(std::uint32_t work, std::uint32_t entry) {
  const std::uint32_t selection = entry < Available(work) ? entry : 0;
  StoreU32(work + msf::kSelection, selection);
  // The 128 is half the width of a 256-wide box, so the cursor aims at its middle: with the strip
  // at 4352, entry 2 gives 4352 + 640 + 128 = 5120.
  const std::int32_t x = StripX(work) + 320 * static_cast<std::int32_t>(selection) + 128;
  StoreU16(work + msf::kPanel + panel_field::kCursorX, static_cast<std::uint16_t>(x));
  StoreU16(work + msf::kPanel + panel_field::kCursorY, static_cast<std::uint16_t>(kStripY));
  MoveCursorTo(work + msf::kTrail, x, kStripY);
}

void StripViewLogic(std::uint32_t work) {
  const std::uint32_t pressed = Buttons(work, kPressed);
  const std::uint32_t repeat = Buttons(work, kRepeat);
  const float t = FpuAdd(LoadF32(work + msf::kMapTime), LoadF32(kMapStep));
  StoreF32(work + msf::kMapTime, t);
  // Compared with the new phase so that the flight sound plays only in the frame in which the map
  // leaves phase 0, and again if the map time is later set back to that phase.
  const std::uint32_t before = LoadU32(work + msf::kPhase);
  const std::uint32_t phase = StepMissionMap(work, t);
  // Stored before the card is stepped, because StepMissionCard reads the phase to decide whether
  // the card may rise.
  StoreU32(work + msf::kPhase, phase);
  if (before == 0 && phase != 0) PlaySoundEffect(0, kSoundMapFlight);

  const std::uint32_t panel = work + msf::kPanel;
  // The panel stands still during the opening state, so its windows begin only after the map has
  // reached phase 3.
  if (State(work) != kStripOpening) {
    UpdateMenuPanel(panel);
    if (PanelFlags(work) & kPanelOpen) StepMissionCard(work);
  }
  const std::uint32_t background = MenuBackgroundRecord();
  switch (State(work)) {
    case kStripOpening:
      // Both conditions are needed: the background faded in far enough and the map past its first
      // three blends.
      if (LoadF32(background + page_background_field::kFade + fade_field::kLevel) > LoadF32(kStripOpenLevel) &&
          phase > 2) {
        SetState(work, kChoosing);
      }
      break;
    case kChoosing:
      OrBackgroundMask(0x20);
      // Back is taken even while the panel is still opening; confirm and moves wait for
      // kPanelOpen.
      if (pressed & kBack) {
        PlaySoundEffect(0, kSoundBack);
        StartFade(0.5f, work + msf::kFade, 1);
        SetMenuPanelState(panel, 1);
        SetState(work, kStripBack);
      } else if (PanelFlags(work) & kPanelOpen) {
        OrBackgroundMask(0x10);
        if (pressed & kConfirm) {
          ConfirmStripEntry(work);
        } else if (Available(work) >= 2) {
          OrBackgroundMask(0x1C);
          std::int32_t move = 0;
          if (repeat & kPrevious) {
            move = -1;
          } else if (repeat & kNext) {
            move = 1;
          }
          if (move != 0) {
            const std::uint32_t available = Available(work);
            const std::uint32_t selection = Selection(work) % available;
            // Adding `available` first makes a step back wrap correctly in unsigned arithmetic:
            // from entry 0 of 5, 0 + 5 - 1 = 4, the last one.
            const std::uint32_t next = (selection + available + static_cast<std::uint32_t>(move)) % available;
            // Restarts window B from 0, since its name and results belong to the selected entry.
            // Windows A and C carry on.
            SetPanelFlags(work, PanelFlags(work) | kPanelTimerB);
            StoreF32(panel + panel_field::kTimerB, 0.0f);
            SelectStripEntry(work, next);
            PlaySoundEffect(0, kSoundMove);
          }
        }
      }
      break;
    case kConfirming:
      OrBackgroundMask(0x30);
      if (pressed & kBack) {
        PlaySoundEffect(0, kSoundBack);
        // Back only withdraws the confirmation. No fade has started yet, so the strip simply goes
        // on.
        SetState(work, kChoosing);
      } else if (pressed & kConfirm) {
        ConfirmStripEntry(work);
      }
      break;
    case kToList:
      if (PageFadeOutDone(work + msf::kFade)) {
        SetState(work, kStripOpening);
        // Must come before SetupListView, which reloads the selection from the remembered entry;
        // the other order would open the lists for an older choice.
        RememberMissionSelection(work);
        SetupListView(work);
      }
      break;
    case kToMission:
      // Watches the background's fade, the one ConfirmStripEntry started for this exit, while the
      // other two exits of the strip use the page's own.
      if (PageFadeOutDone(background + page_background_field::kFade)) {
        RememberMissionSelection(work);
        MenuJump(LoadU16(work + msf::kJumpKind), LoadU16(work + msf::kJumpValue));
      }
      break;
    case kStripBack:
      if (PageFadeOutDone(work + msf::kFade)) {
        RememberMissionSelection(work);
        MenuJump(1, 3);
      }
      break;
    default:
      break;
  }
}

// Kind 2 needs two confirms: the first only moves to kConfirming, the second prepares the mission
// and fades out. The other kinds go on to the list view at once.
void ConfirmStripEntry(std::uint32_t work) {
  if (Kind(work) == 2) {
    if (State(work) == kChoosing) {
      SetState(work, kConfirming);
      PlaySoundEffect(0, kSoundConfirm);
      return;
    }
    StartFade(0.5f, MenuBackgroundRecord() + page_background_field::kFade, 1);
    SetState(work, kToMission);
    StoreU16(work + msf::kJumpKind, 2);
    StoreU16(work + msf::kJumpValue, 0);
    const std::uint32_t mission = MissionContext();
    StoreU8(mission + 37, 1);
    StoreU8(mission + 41, 2);
    StoreU8(mission + 39, static_cast<std::uint8_t>(LookupMissionNumber(2, Selection(work) + 1)));
    // DrawMissionAircraftPanel reads byte 0 of this record as the aircraft type and byte 3 as the
    // weapon slot, so the mission starts with type 2 and slot 0 whatever was set before.
    StoreU8(mission + 0, 2);
    StoreU8(mission + 1, 0);
    StoreU8(mission + 3, 0);
  } else {
    SetState(work, kToList);
    StartFade(0.5f, work + msf::kFade, 1);
  }
  PlaySoundEffect(0, kSoundConfirm);
  // Puts the panel into the same state as leaving with back does, so it closes while the fade
  // runs.
  SetMenuPanelState(work + msf::kPanel, 1);
}

// Finds the phase from the eight key times, computes the map's pose for it and returns the phase.
// Phase n covers the times from keys[n] up to keys[n + 1]; from the last key on the phase is 7.
std::uint32_t StepMissionMap(std::uint32_t work, float t) {
  float keys[8];
  for (std::uint32_t i = 0; i < 8; ++i) keys[i] = LoadF32(kKeyTimes + 4 * i);
  std::uint32_t phase = 7;
  if (t < keys[1]) {
    phase = 0;
  } else {
    for (std::uint32_t n = 1; n <= 6; ++n) {
      if (t < keys[n + 1]) {
        phase = n;
        break;
      }
    }
  }
  // The share of the phase that has passed: keys of 2 and 4 with t = 3 give 0.5. Phase 7 has no
  // following key, so it is kept away from keys[8].
  const float f = phase == 7 ? 0.0f : FpuDiv(FpuSub(t, keys[phase]), FpuSub(keys[phase + 1], keys[phase]));
  const std::uint32_t selection = Selection(work);
  // The anchor word packs the entry's point on the map, x in the low half and y in the high half.
  // The pose places that point under the entry's cursor position.
  const std::uint32_t anchor = LoadU32(LoadU32(work + msf::kAnchors) + 4 * selection);
  const Pose mission{static_cast<std::uint16_t>(anchor),
                     static_cast<std::uint16_t>(anchor >> 16),
                     static_cast<std::uint16_t>(static_cast<std::int32_t>(selection) * 320 + StripX(work) + 128),
                     static_cast<std::uint16_t>(kStripY),
                     1.0f,
                     1.0f};
  // The same point and place at double size: phase 6 zooms in to this pose, and phase 7 holds it.
  Pose near = mission;
  near.sx = 2.0f;
  near.sy = 2.0f;
  Pose pose{};
  switch (phase) {
    case 0:
    case 1:
    case 2:
      pose = BlendPoses(f, ReadPose(kMapPoses + 16 * phase), ReadPose(kMapPoses + 16 * (phase + 1)));
      break;
    case 3:
    case 4:
      pose = ReadPose(kFixedPose);
      break;
    case 5:
      pose = BlendPoses(f, ReadPose(kFixedPose), mission);
      break;
    case 6:
      pose = BlendPoses(f, mission, near);
      break;
    default:
      pose = near;
      break;
  }
  WritePose(work + msf::kPose, pose);
  return phase;
}

// Raises or lowers the picture card between 0 and 1. It rises only when the cursor rests, the card
// belongs to the selection and the map is in phase 6 or 7; otherwise it falls.
void StepMissionCard(std::uint32_t work) {
  if (!(PanelOptions(work) & kPanelCard)) return;
  const std::uint32_t level_at = work + msf::kCardLevel;
  const float level = LoadF32(level_at);
  const bool moving = (Buttons(work, kHeld) & (kPrevious | kNext)) != 0;
  if (State(work) == kChoosing && Available(work) >= 2 && moving) {
    // Keeps the map time at 0 for as long as a direction is held, so the map does not fly to
    // entries that are only passed over.
    StoreF32(work + msf::kMapTime, 0.0f);
    StoreF32(level_at, std::max(FpuSub(level, LoadF32(kCardFall)), 0.0f));
    return;
  }
  if (!CursorMoving(work) && LoadU32(work + msf::kShown) == Selection(work) && LoadU32(work + msf::kPhase) > 5) {
    // At level 0 the card is about to appear, so the sound plays once per rise and not in each
    // frame of it.
    if (level <= 0.0f) PlaySoundEffect(0, kSoundCard);
    StoreF32(level_at, std::min(FpuAdd(level, LoadF32(kCardRise)), 1.0f));
    return;
  }
  const float lower = std::max(FpuSub(level, LoadF32(kCardFall)), 0.0f);
  StoreF32(level_at, lower);
  // The shown entry changes only when the card is fully down, so its picture is never swapped in
  // sight.
  if (lower == 0.0f) StoreU32(work + msf::kShown, Selection(work));
}

// --- List view ----------------------------------------------------------------------------------

void SetupListView(std::uint32_t work) {
  const std::uint32_t background = MenuBackgroundRecord();
  StoreU16(background + page_background_field::kShown, 1);
  StoreU16(background + page_background_field::kMask, 0);
  SetState(work, kListOpening);
  InitFade(work + msf::kFade, 1);
  const std::uint32_t kind = Kind(work);
  StoreU32(work + msf::kKind, kind);
  {
    // Only the first list's mask depends on the kind. The bits left clear match the items that
    // RunMissionSelectItem handles for it: 0 to 4 for kind 0, 5 to 7 for kind 1 and 8 to 11 for
    // kind 3. Kind 2 goes from the strip straight to its mission.
    static constexpr std::uint32_t kFirstListMasks[kKinds] = {0xFE0, 0xF1F, 0, 0xFF};
    // BuildMenuLists takes the masks by guest address, so they need guest memory; the enclosing
    // block ends that frame right after the call.
    const GuestFrame masks(16);
    for (std::uint32_t i = 0; i < 4; ++i) StoreU32(masks.at(4 * i), 0);
    StoreU32(masks.at(0), kFirstListMasks[kind]);
    BuildMenuLists(work + msf::kLists, 4, kListDescriptors, kListConnectors, masks.at(0), kListSelections);
  }
  // Sets the selection again from the remembered entry, so it has to run before ChoiceEntry looks
  // up the two-player row.
  CountMissionEntries(work);
  if (kind == 3) {
    const std::uint32_t d = ChoiceEntry(work);
    const std::uint32_t choice = RememberedChoice(d);
    const std::uint32_t list3 = work + msf::kLists + list_set_field::kLists + 3 * menu_list_field::kSize;
    StoreU16(list3 + menu_list_field::kCursor, static_cast<std::uint16_t>(choice));
    // Each entry has a row of three u16 values: entry 2 with choice 1 reads at 6 * 2 + 2 * 1 = 14.
    // Storing it here makes the remembered choice take effect even if list 3 is never opened.
    StoreU16(MissionContext() + 46, LoadU16(kChoiceValues + 6 * d + 2 * choice));
    for (std::uint32_t i = 0; i < kChoices; ++i) {
      const std::uint64_t text = LoadU32(kChoiceTexts + 12 * d + 4 * i);
      FormatIntoGuest(kChoiceBuffers[i], 64, kStringFormat, &text, 1);
    }
  }
  StoreF32(work + msf::kLevelB, 0.0f);
  StoreF32(work + msf::kBox + message_box_field::kCounter, 0.0f);
  StoreF32(work + msf::kLevelA, 0.0f);
}

void ListViewLogic(std::uint32_t work) {
  const std::uint32_t background = MenuBackgroundRecord();
  const std::uint32_t set = work + msf::kLists;
  switch (State(work)) {
    case kListOpening:
      // Input is ignored until the background has faded in past this level.
      if (LoadF32(background + page_background_field::kFade + fade_field::kLevel) > LoadF32(kListOpenLevel)) {
        SetState(work, kListChoosing);
      }
      break;
    case kListChoosing: {
      const std::uint32_t pressed = Buttons(work, kPressed);
      StoreU16(background + page_background_field::kMask, 0x33);
      // The lists take this frame's movement before confirm is looked at, so a confirm acts on the
      // item just moved to.
      UpdateMenuLists(set, Buttons(work, kRepeat));
      if (pressed & kBack) {
        const std::uint32_t current = LoadU32(set + list_set_field::kCurrent);
        // With a list other than the first open, back closes that list and returns to list 0; only
        // from list 0 does it leave for the strip.
        if (current != 0) {
          SetMenuListState(set + list_set_field::kLists + menu_list_field::kSize * (current & 7u), 3);
          StoreU32(set + list_set_field::kCurrent, 0);
        } else {
          StartFade(0.5f, work + msf::kFade, 1);
          SetState(work, kToStrip);
        }
        PlaySoundEffect(0, kSoundBack);
      } else if (pressed & kConfirm) {
        RunMissionSelectItem(work, GetSelectedMenuItem(set));
        PlaySoundEffect(0, kSoundConfirm);
      }
      break;
    }
    case kToSubPage:
      if (PageFadeOutDone(work + msf::kFade)) {
        MenuJump(LoadU16(work + msf::kJumpKind), LoadU16(work + msf::kJumpValue));
      }
      break;
    case kToDestination:
      // The background's fade, as started by ExitToDestination; kToSubPage above waits on the
      // page's own.
      if (PageFadeOutDone(background + page_background_field::kFade)) {
        MenuJump(LoadU16(work + msf::kJumpKind), LoadU16(work + msf::kJumpValue));
      }
      break;
    case kToStrip:
      if (PageFadeOutDone(work + msf::kFade)) {
        SetState(work, kStripOpening);
        // Counts the entries again and restores the remembered one, so the strip comes back on the
        // entry whose lists were open.
        SetupStripView(work);
      }
      break;
    default:
      break;
  }
}

// Items 0 to 15 are the menu's actions, and 16 to 18 are the three choices of list 3. Both input
// and fades stay with ListViewLogic; this only sets what it will act on.
void RunMissionSelectItem(std::uint32_t work, std::uint32_t item) {
  const std::uint32_t set = work + msf::kLists;
  const std::uint32_t list3 = set + list_set_field::kLists + 3 * menu_list_field::kSize;
  switch (item) {
    case 0: StartMission(work, 3, 1, 2, 0); break;
    case 1: ExitToDestination(work, 0, 7); break;
    case 2:
      // This exit starts no mission itself, so the mission number that StartMission would store is
      // written here.
      StoreU8(MissionContext() + 39, static_cast<std::uint8_t>(LookupMissionNumber(0, Selection(work) + 1)));
      ExitToDestination(work, 0, 4);
      break;
    case 3: StartMission(work, 2, 1, 3, 0); break;
    case 4: ExitToSubPage(work, 77); break;
    case 5: StartMission(work, 2, 1, 2, 1); break;
    case 6: ExitToDestination(work, 0, 8); break;
    case 7: ExitToSubPage(work, 78); break;
    case 8: StartMission(work, 2, 2, 2, 3); break;
    case 9: ExitToDestination(work, 0, 9); break;
    case 10: ExitToDestination(work, 0, 10); break;
    case 11:
      // Opens list 3 on the remembered choice, so that a cursor moved earlier and left with back
      // does not show as the current one.
      StoreU32(set + list_set_field::kCurrent, 3);
      StoreU16(list3 + menu_list_field::kCursor, static_cast<std::uint16_t>(RememberedChoice(ChoiceEntry(work))));
      SetMenuListState(list3, 1);
      break;
    case 12: ExitToSubPage(work, 84); break;
    case 13: ExitToSubPage(work, 77); break;
    case 14: ExitToSubPage(work, 85); break;
    case 15: ExitToSubPage(work, 78); break;
    default: {
      // Items 16, 17 and 18 become choices 0, 1 and 2; higher numbers are reported once and
      // ignored.
      const std::uint32_t choice = item - 16;
      if (item < 16 || choice >= kChoices) {
        LogOnce("mission-select:item", platform::kLogWarn, "game", "mission select item %u has no action", item);
        break;
      }
      const std::uint32_t d = ChoiceEntry(work);
      // Closes list 3 in the same way as the back button does, after which the choice is
      // remembered for this entry.
      StoreU32(set + list_set_field::kCurrent, 0);
      SetMenuListState(list3, 3);
      StoreU16(kRememberedChoice + 2 * d, static_cast<std::uint16_t>(choice));
      // Lets the setting's value type itself in again, while the rest of the panel stays complete.
      StoreF32(work + msf::kLevelB, 0.0f);
      StoreU16(MissionContext() + 46, LoadU16(kChoiceValues + 6 * d + 2 * choice));
      break;
    }
  }
}

// --- Help text ----------------------------------------------------------------------------------

void UpdateMissionSelectHelp(std::uint32_t work) {
  const std::uint32_t box = work + msf::kBox;
  std::int32_t id = -1;
  switch (State(work)) {
    // kToList shares the entry's text, so the help does not change or vanish while the page fades
    // out.
    case kChoosing:
    case kToList:
      id = LoadU16(LoadU32(kEntryHelp + 4 * Kind(work)) + 2 * Selection(work));
      break;
    case kConfirming:
    case kToMission:
      id = LoadU32(work + msf::kConfirmFlag) == 1 ? 44 : -1;
      break;
    case kListChoosing:
      id = LoadU16(kItemHelp + 2 * GetSelectedMenuItem(work + msf::kLists));
      break;
    case kStripOpening:
    case kStripBack:
    case kListOpening:
    case kToSubPage:
    case kToDestination:
    case kToStrip:
      // In the opening and leaving states the text is held at its start and not advanced.
      StoreF32(box + message_box_field::kCounter, 0.0f);
      return;
    default:
      break;
  }
  // The text is set only when the id changes; doing so in each frame would keep restarting the
  // typewriter. The stored id is read as signed, so that -1, no message, also compares equal.
  if (id != LoadS16(box + message_box_field::kIds)) {
    SetMessageBoxText(box, id);
    StoreF32(box + message_box_field::kCounter, LoadF32(kHelpCounter));
  }
  AdvanceTypewriter(LoadF32(kHelpStep), box, FrameCounter());
}

// --- Drawing ------------------------------------------------------------------------------------

void DrawStripView(std::uint32_t work) {
  // Two slots, because the background goes into slot 1 or slot 0 depending on how far the panel's
  // first value has come.
  StartPageFrame(work, 2);
  DrawMissionMapPicture(work);
  const float first_item = LoadF32(work + msf::kPanel + panel_field::kValues);
  // Drawn here and not through EndPageFrame, because this view links the background in ahead of
  // the panel, the windows and the texts.
  DrawPageBackground(work, first_item <= LoadF32(kBackgroundOverLevel) ? 1 : 0, MenuBackgroundRecord());
  DrawPanelDecorations(work, 0, work + msf::kPanel);
  // The card and the info windows wait until the panel's first value has passed this level.
  if (first_item > LoadF32(kWindowsLevel)) {
    DrawMissionCard(work);
    DrawMissionInfoWindows(work);
  }
  DrawMessageBoxText(work, 0, work + msf::kBox);
  DrawTypewriterText(work, 0, work + msf::kBox);
  DrawBlackFade(LoadF32(work + msf::kFade + fade_field::kLevel), work, 0);
}

void DrawMissionMapPicture(std::uint32_t work) {
  const Pose p = ReadPose(work + msf::kPose);
  // Scaling is applied to the distances on each side of the anchor. With ax = 1000, x = 4000 and
  // scale 2 the edges lie at 2000 and 18352, twice the width of 8176, and the anchor stays at
  // 4000.
  const auto scaled = [](std::int32_t v, float s) { return FpuFloatToInt(FpuMul(static_cast<float>(v), s)); };
  const std::int64_t x0 = std::int64_t{p.x} - scaled(p.ax, p.sx) + 0x6C00;
  const std::int64_t x1 = std::int64_t{p.x} + scaled(8176 - p.ax, p.sx) + 0x6C00;
  const std::int64_t y0 = std::int64_t{p.y} - scaled(p.ay, p.sy) + 0x7200;
  const std::int64_t y1 = std::int64_t{p.y} + scaled(5648 - p.ay, p.sy) + 0x7200;
  DrawPicture(work, 0x8000000068ull, 0x2006200265322E00ull, 0x808080, UvWord(8, 9), XyWord(x0, y0),
              UvWord(8184, 5657), XyWord(x1, y1));
}

void DrawMissionCard(std::uint32_t work) {
  if (!(PanelOptions(work) & kPanelCard)) return;
  const float level = LoadF32(work + msf::kCardLevel);
  if (!(level > 0.0f)) return;
  // The card grows from its top left corner, by the sine of the level; the corner itself stays on
  // the trail's position.
  const float s = sce::GuestSine(FpuMul(std::min(level, 1.0f), LoadF32(kCardAngle)));
  const std::uint32_t kind = Kind(work);
  std::uint32_t shown = LoadU32(work + msf::kShown);
  // The shown entry picks the texture address, so one that is no longer available falls back to
  // the first picture.
  if (shown >= Available(work)) shown = 0;
  // Textures are 64 blocks apart with 18 per kind, palettes 4 blocks apart with 32 per kind. Kind
  // 1, entry 2 gives 7168 + 64 * 20 = 8448 and 11264 + 4 * 34 = 11400.
  const std::uint64_t tbp = 7168 + 64 * (18 * kind + shown);
  const std::uint64_t cbp = 0x2C00 + 4 * (32 * kind + shown);
  const std::uint64_t tex0 = 0x20000002A9308000ull | (tbp & 0x3FFF) | (cbp & 0x3FFF) << 37;
  const std::int32_t x = LoadU16(work + msf::kTrail + trail_field::kPositions);
  const std::int32_t y = LoadU16(work + msf::kTrail + trail_field::kPositions + 2);
  DrawPicture(work, 0x7000000064ull, tex0, 0x80808080u, UvWord(8, 8), XyWord(x, y), UvWord(2056, 1496),
              XyWord(std::int64_t{x} + FpuFloatToInt(FpuMul(2048.0f, s)),
                     std::int64_t{y} + FpuFloatToInt(FpuMul(1488.0f, s))));
}

void DrawMissionInfoWindows(std::uint32_t work) {
  const std::uint32_t kind = Kind(work);
  Begin2DFrame(work, 0);
  // Cleared before the three windows are drawn, as they only ever set it; afterwards it tells
  // whether at least one of them is still typing.
  SetPanelFlags(work, PanelFlags(work) & ~kPanelTyping);
  DrawWindowA(work, kind);
  DrawWindowB(work, kind);
  DrawWindowC(work);
  End2DFrame();
  // The box marks the selection only when the cursor has arrived, so it does not jump ahead of the
  // moving cursor.
  if ((PanelFlags(work) & kPanelOpen) && !CursorMoving(work)) {
    DrawPulsingBox(work, 0, 4199, StripX(work) + 320 * static_cast<std::int32_t>(Selection(work)), kBoxY, 256,
                   static_cast<float>(static_cast<std::int32_t>(FrameCounter())));
  }
}

void DrawListView(std::uint32_t work) {
  StartPageFrame(work, 1);
  DrawMenuListSet(work, 0, work + msf::kLists);
  const std::uint32_t kind = Kind(work);
  // The base line for both the aircraft panel and the underline, which have to get the same value
  // to stay together.
  const std::int32_t y0 = kind == 1 ? 3040 : kind == 3 ? 3424 : 3808;
  DrawMissionAircraftPanel(work, y0);
  DrawMissionUnderline(work, y0);
  EndPageFrame(Page(), work, LoadF32(work + msf::kFade + fade_field::kLevel), 0);
}

void DrawMissionAircraftPanel(std::uint32_t work, std::int32_t y0) {
  const std::uint32_t kind = Kind(work);
  const float e = FpuMul(LoadF32(work + msf::kLevelA), kLevelScale);
  std::uint32_t texts[2][3];
  for (std::uint32_t i = 0; i < 2; ++i) {
    // The two players' records lie 16 bytes apart at the start of the mission context. Both are
    // read for every kind, but the second is printed only for kind 3.
    const std::uint32_t record = MissionContext() + 16 * i;
    const std::uint32_t type = LoadU8(record);
    std::uint32_t slot = LoadU8(record + 3);
    // A weapon slot outside 0 to 2 is read as the first one.
    if (slot > 2) slot = 0;
    texts[i][0] = LoadU32(kPlayerLabels + 4 * i);
    texts[i][1] = GetAircraftTypeName(type);
    texts[i][2] = GetWeaponKindName(LoadU8(GetAircraftWeaponSlot(type, slot)));
  }
  bool typing = false;
  Begin2DFrame(work, 0);
  for (std::uint32_t r = 0; r < 3; ++r) {
    const std::int32_t y = y0 + 448 + 240 * static_cast<std::int32_t>(r);
    // Rows start 8 apart, and the players' texts 9 and 16 after their row's title: in the third
    // row the title stands at e - 24, player 1 at e - 33 and player 2 at e - 40.
    const float level = FpuSub(e, static_cast<float>(8 * (r + 1)));
    DrawMenuText(level, 1152, y, 3, LoadU32(kRowTitles + 4 * r));
    const float first = FpuSub(level, 9.0f);
    DrawFormattedMenuText(first, 2592, y, 3, kPlayerTextFormat, {texts[0][r]});
    if (first < 15.0f) typing = true;
    if (kind == 3) {
      const float second = FpuSub(level, 16.0f);
      DrawFormattedMenuText(second, 3840, y, 3, kPlayerTextFormat, {texts[1][r]});
      if (second < 25.0f) typing = true;
    }
  }
  if (kind == 3) {
    const std::int32_t y = y0 + 1168;
    const float o = FpuSub(e, 32.0f);
    DrawMenuText(o, 1152, y, 3, kSettingTitle);
    DrawMenuText(FpuSub(o, 9.0f), 2624, y, 3, kSettingLabel);
    const float b = FpuSub(FpuMul(LoadF32(work + msf::kLevelB), kLevelScale), 4.0f);
    // The smaller of the two levels counts: on entry the value waits for its row, and after a new
    // choice it follows kLevelB from 0. The value is widened with its sign, so a negative setting
    // keeps it.
    DrawFormattedMenuText(FpuSub(std::min(o, b), 10.0f), 2720, y, 3, kSettingFormat,
                  {static_cast<std::uint64_t>(static_cast<std::int64_t>(LoadS16(MissionContext() + 46)))});
    if (o >= 0.0f && o <= 16.0f) typing = true;
  }
  End2DFrame();
  // Plays on even frames only, so the typing sound is at most started every other frame.
  if (typing && (FrameCounter() & 1u) == 0) PlaySoundEffect(0, kSoundTyping);
}

void DrawMissionUnderline(std::uint32_t work, std::int32_t y0) {
  const float a5 = FpuMul(5.0f, LoadF32(work + msf::kLevelA));
  // The line is fully drawn once kLevelA reaches 0.2, since 5 * 0.2 = 1. From there on e is
  // exactly 1 and no sine is taken.
  const float e = a5 > 1.0f ? 1.0f : sce::GuestSine(FpuMul(a5, LoadF32(kUnderlineAngle)));
  constexpr std::uint64_t kColour = 0xA0825B;
  const std::int64_t end = 1024 + FpuFloatToInt(FpuMul(8192.0f, e));
  // The flash covers the last 1280 * e units of the line: at full length the line runs from 1024
  // to 9216 and the flash from 7936 to 9216.
  const std::int64_t flash_from = FpuFloatToInt(FpuSub(FpuAdd(1024.0f, FpuMul(8192.0f, e)), FpuMul(1280.0f, e)));
  const std::uint64_t flash = LerpColor(sce::GuestSine(FpuMul(e, LoadF32(kUnderlineFlash))), 0x808080, 0);
  const std::uint32_t start = PacketPointer();
  GifWriter g{start + 16};
  g.AdTag(2, false, 0x24A, true);
  // Sets the drawing offset to 0x8000 on both axes; the lines add the same 0x8000 to their
  // coordinates, so the two cancel out.
  g.Ad(gs_reg::kXyoffset2, 0x8000ull | 0x8000ull << 32);
  g.Ad(gs_reg::kAlpha2, 0x8000000068ull);
  // A line is two pairs of colour and position, shaded between its ends. `last` ends the GIF
  // packet, so it is true only for the final line.
  const auto line = [&g, y0](bool last, std::uint64_t c0, std::int64_t x0, std::uint64_t c1, std::int64_t x1) {
    g.Tag(1, last, kGifRegList, 4, 0x5151, 0x24A, true);
    g.Word(c0 & 0xFFFFFFFFu);
    g.Word(XyWord(x0 + 0x8000, std::int64_t{y0} + 0x8000));
    g.Word(c1 & 0xFFFFFFFFu);
    g.Word(XyWord(x1 + 0x8000, std::int64_t{y0} + 0x8000));
  };
  line(false, LerpColor(e, 0, kColour), 1024, kColour, end);
  line(true, 0, flash_from, flash, end);
  OtInsertPacket(work, 0, start, CloseDirectPacket(start, g.at));
}

}  // namespace tavo::game
