/*
 * Animates and draws the panels of the hangar page. The animation step advances four clocks kept
 * in the work record and turns the first into how far the PopRects are open; the drawing turns the
 * others into counts of revealed characters. Text panels answer with a progress code, and the
 * drawing uses the combined codes to clear the flags that keep the clocks and the tick sound
 * running, and finally to admit input. An opening therefore needs both halves to run: without the
 * drawing the flags stay set and the page is not marked open.
 */
#include "frontend/hangar_panels.h"

#include "aircraft/player/aircraft_state.h"
#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/guest_frame.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/packets.h"
#include "frontend/hangar_camera.h"
#include "frontend/hangar_page.h"
#include "frontend/hangar_trading.h"
#include "guest_libc.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "ps2_int.h"
#include "session_log.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuMul;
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
using guest::StoreU8;
namespace hf = hangar_field;
namespace hp = hangar_panel;
namespace ha = hangar_animation;
namespace vw = hangar_view_field;

namespace {

// Clock steps and levels of the game's data (f32).
constexpr std::uint32_t kRectStep = 0x410270u;       // PopRect clock while opening
constexpr std::uint32_t kSecondGroupStep = 0x410274u;
constexpr std::uint32_t kClosingStep = 0x410278u;
constexpr std::uint32_t kFirstGroupStep = 0x41027Cu;
constexpr std::uint32_t kTickBodyLevel = 0x410280u;  // the tick sound plays past this body clock
constexpr std::uint32_t kShortMoneyLevel = 0x410250u;
constexpr std::uint32_t kMarkerLineLevel = 0x410254u;
constexpr std::uint32_t kShortMarkerLevel = 0x410258u;
constexpr std::uint32_t kIconBitsLevel = 0x41025Cu;

// Tables and texts of the game's data.
constexpr std::uint32_t kWeaponKindIcons = 0x2A1F00u;  // a byte of icon bits per weapon kind
constexpr std::uint32_t kMarkerRect = 0x39E018u;        // the money marker's PopRect
constexpr std::uint32_t kBoxRows = 0x39E028u;           // s32 y of the list cursor box by colour 0..3
constexpr std::uint32_t kIconCaptions = 0x39E000u;      // five text addresses
constexpr std::uint32_t kIconCaptionDark = 0x39E014u;   // the text address of a dark icon
constexpr std::uint32_t kPanelMarker = 0x410FF8u;       // the mark before each panel's header
constexpr std::uint32_t kNameHeader = 0x407218u;
constexpr std::uint32_t kLabelsHeader = 0x407228u;
constexpr std::uint32_t kLabelsTitle = 0x411000u;
constexpr std::uint32_t kLabels = 0x407238u;  // four texts of 16 bytes
constexpr std::uint32_t kLabelsLast = 0x411008u;
constexpr std::uint32_t kWeaponHeader = 0x407208u;
constexpr std::uint32_t kNoWeaponText = 0x411010u;
constexpr std::uint32_t kDataTexts[] = {0x410FB8u, 0x410FC0u, 0x410FC8u, 0x410FD0u,
                                        0x410FD8u, 0x410FE0u, 0x410FE8u, 0x410FF0u};
constexpr std::uint32_t kMoneyBuyTitle = 0x411020u, kMoneyTitle = 0x411028u, kPointsFormat = 0x411030u;
constexpr std::uint32_t kAmountFormat = 0x411038u, kNoTradeText = 0x411040u;

// Aircraft records of the page: name and description text addresses.
constexpr std::int32_t kRecordAircraft = 21;

// Sounds of bank 0.
constexpr std::int32_t kSoundTick = 9, kSoundOpened = 13;

// Drawing values.
constexpr std::uint32_t kBoxColour = 0x1067;        // red: the cursor boxes, a trade beyond the points
constexpr std::uint32_t kMoneyColour = 0xC1B199;
constexpr std::uint32_t kMarkerColour = 0xD1C1A9;
constexpr std::uint64_t kMarkerAlpha = 0x8000000068ull;  // source x 128/128 added to the frame
constexpr std::uint32_t kMarkerLineFrom = 0x7B108A00u, kMarkerLineTo = 0x7B1091A0u;
constexpr float kRevealScale = 80.0f;  // a clock of 1.0 reveals 80 characters
constexpr float kRectScale = 6.0f;     // a PopRect opens in 1/6 of its clock

// The eight values fill bytes 292 to 323 of the work record. A ninth would overwrite the address
// of the PopRect list at 324, which is why RectCount caps the count.
constexpr std::uint32_t kMaxRects = 8;
// Each position takes two bits of an ownership word, so 21 positions use the low 42 of its 64
// bits.
constexpr std::uint32_t kPositions = 21;

std::uint32_t Animation(std::uint32_t work) { return LoadU16(work + hf::kAnimation); }
// Rereads the flags and clears before it sets, so a bit named in both masks ends up set. Callers
// keep testing the copy they loaded at their start, so a flag changed here steers their tests from
// the next call on.
void SetAnimation(std::uint32_t work, std::uint32_t set, std::uint32_t clear) {
  StoreU16(work + hf::kAnimation, static_cast<std::uint16_t>((Animation(work) & ~clear) | set));
}
std::uint32_t Mode(std::uint32_t work) { return LoadU16(work + hf::kMode); }
std::int32_t AircraftIndex(std::uint32_t work) { return LoadS16(work + hf::kAircraftIndex); }
std::int32_t Weapon(std::uint32_t work) { return LoadS16(work + hf::kWeapon); }
std::int32_t Position(std::uint32_t work) { return LoadS32(work + hf::kPosition); }
std::int32_t Points(std::uint32_t work) { return LoadS32(work + hf::kPoints); }

// The number of PopRects the mode shows. It is set from the eight of the
// page's list; a larger count in the record is taken as eight.
std::uint32_t RectCount(std::uint32_t work) {
  // The count is signed; a negative one gives 0, so the loops over the PopRects don't run.
  const std::int32_t count = LoadS16(work + hf::kPopRectCount);
  if (count < 0) return 0;
  if (count > static_cast<std::int32_t>(kMaxRects)) {
    LogOnce("frontend:hangar-rect-count", platform::kLogWarn, "game",
            "hangar PopRect count %d: the eight of the list are taken", count);
    return kMaxRects;
  }
  return static_cast<std::uint32_t>(count);
}
float RectValue(std::uint32_t work, std::uint32_t i) { return LoadF32(work + hf::kPopRectValues + 4 * i); }

// The special weapon's slot entry of an aircraft type record: weapons
// past the three slots read slot 0.
std::uint32_t WeaponSlotOf(std::uint32_t aircraft, std::int32_t weapon) {
  // An entry is four bytes and the first lies four bytes into the type record: weapon 2 reads at
  // offset 12. Byte 0 of an entry is the weapon kind, and a signed 16-bit value follows at offset
  // 2.
  const std::uint32_t slot = (weapon >= 0 && weapon < 3) ? static_cast<std::uint32_t>(weapon) : 0;
  return GetAircraftTypeRecord(aircraft) + 4 + 4 * slot;
}
// The aircraft number whose type record the text panels read: 1 for an
// index past the 21 aircraft.
std::uint32_t PanelAircraft(std::uint32_t work) {
  const std::int32_t index = AircraftIndex(work);
  return index >= kRecordAircraft ? 1u : static_cast<std::uint32_t>(index + 1);
}

// Modes 5..7 without any special weapon at the position.
bool NoWeaponAvailable(std::uint32_t work) {
  const std::uint32_t mode = Mode(work);
  return mode >= 5 && mode <= 7 && (GetWeaponGuideBits(work) & 0x10) == 0;
}

// The change in points that the trade at the current selection would bring: negative for a
// payment, positive for a refund. It is computed afresh on every call, so the marker and the money
// panel agree as long as the selection doesn't change between them.
std::int32_t PreviewAmount(std::uint32_t work) {
  return ComputeTradeAmount(work + hf::kListOrderWords, static_cast<std::int32_t>(Mode(work)), Position(work),
                            AircraftIndex(work), LoadS16(work + hf::kColour), Weapon(work), Points(work), 0);
}

// Turns a clock into a count of characters: a clock of 0.25 reveals 20. Panels subtract a fixed
// number from the count to start a text later, so the counts they pass on can be negative.
float Reveal(std::uint32_t work, std::uint32_t clock) { return FpuMul(LoadF32(work + clock), kRevealScale); }
float Less(float value, float by) { return FpuSub(value, by); }
float LessCount(float value, std::uint32_t count) { return FpuSub(value, static_cast<float>(count)); }

// A text formatted into `buffer` with up to two argument words.
std::uint32_t Format(std::uint32_t buffer, std::uint32_t format, std::uint64_t a = 0, std::uint64_t b = 0) {
  // Both words are handed over whether or not the format uses them. Callers reuse one buffer for
  // several texts, so each text has to be drawn before the next Format overwrites it.
  const std::uint64_t words[2] = {a, b};
  sce::FormatGuestString(buffer, format, words, 2);
  return buffer;
}
// Extends the sign to all 64 bits, so that -5 stays -5 when the formatter reads the whole word.
std::uint64_t SignedWord(std::int32_t value) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(value)); }

// The 2-bit ownership state of list position p in list-order word k.
std::uint32_t OwnershipState(std::uint32_t work, std::uint32_t k, std::uint32_t p) {
  // Words 0 to 2 belong to the ownership grid and words 3 to 5 to the three special weapons.
  // Position 3 sits in bits 6 and 7, so a word of 0xC0 gives it state 3.
  return static_cast<std::uint32_t>(LoadU64(work + hf::kListOrderWords + 8 * k) >> (2 * p)) & 3u;
}
// The selected position for the grid's cells: 0 outside the list.
std::uint32_t CellPosition(std::uint32_t work) {
  // The result goes into a shift and an x coordinate; falling back to 0 keeps both within the 21
  // cells.
  const std::int32_t p = Position(work);
  return (p >= 0 && p < static_cast<std::int32_t>(kPositions)) ? static_cast<std::uint32_t>(p) : 0;
}
// A state's one-character text ('0', '1', '2' for states 1..3) in `buffer`.
std::uint32_t StateGlyph(std::uint32_t buffer, std::uint32_t state) {
  // 47 is one below the code of '0', so state 1 gives '0'. State 0 would give '/', hence the
  // callers skip it. The buffer needs two bytes.
  StoreU8(buffer, static_cast<std::uint8_t>(state + 47));
  StoreU8(buffer + 1, 0);
  return buffer;
}

// A 2D packet at the packet pointer: the 640 x 448 environment with the
// screen's top-left at 0, then what `body` writes; linked into the slot.
template <typename Body>
void Draw2DPacket(std::uint32_t table, std::uint32_t slot, Body body) {
  // Writing starts 16 bytes past the packet's start, and CloseDirectPacket gets both ends. `body`
  // must return the address just past its last write, because the packet is closed there.
  const std::uint32_t start = PacketPointer();
  GifWriter g{Write2DEnvPacketSized(start + 16, 640, 448)};
  g.AdTag(1, true);
  g.Ad(gs_reg::kXyoffset2, 0);
  g.at = body(g.at);
  OtInsertPacket(table, slot, start, CloseDirectPacket(start, g.at));
}

}  // namespace

// Progress of a panel from the characters revealed beyond its last one. Bit 0 says the text is
// complete, bit 1 that four more characters' time has passed as well. The codes are built so that
// a bitwise AND over several panels gives the progress of the slowest: 3 & 1 is 1, and one panel
// at 0 holds back the group.
std::uint32_t HangarPanelCode(float reveal) {
  if (reveal > 4.0f) return 3;
  if (reveal > 0.0f) return 1;
  return 0;
}

void UpdateHangarPanelAnimation(std::uint32_t work) {
  // The flags are read once, so a stage that is switched on below starts to run on the next call.
  const std::uint32_t f = Animation(work);
  const std::uint32_t state = f & ha::kStateMask;
  if (state == ha::kOpening) {
    if ((f & ha::kRectsGrowing) != 0) {
      const float clock = FpuAdd(LoadF32(work + hf::kClocks), LoadF32(kRectStep));
      StoreF32(work + hf::kClocks, clock);
      const std::uint32_t count = RectCount(work);
      const std::uint32_t list = LoadU32(work + hf::kPopRectList);
      for (std::uint32_t i = 0; i < count; ++i) {
        // Each PopRect carries its own delay at offset 12, which staggers the opening. With a
        // delay of 0.25 and the clock at 0.40 the value is 0.15 x 6 = 0.9, and at 1.0 the PopRect
        // counts as full. Before its delay has passed the value is negative.
        const float delay = LoadF32(list + kPopRectSize * i + 12);
        StoreF32(work + hf::kPopRectValues + 4 * i, FpuMul(FpuSub(clock, delay), kRectScale));
      }
      // The last PopRect of the list ends the growing stage, so it has to be the last to fill.
      // With a count of 0 this stays 0 and the opening would not end: a mode needs at least one
      // PopRect.
      const float last = count > 0 ? RectValue(work, count - 1) : 0.0f;
      if ((f & ha::kSecondGroup) == 0 && last >= 1.0f) SetAnimation(work, ha::kSecondGroup, ha::kRectsGrowing);
      // The flag limits the sound to one play, though the value stays above 0.75 for several
      // frames.
      if ((f & ha::kOpenSoundPlayed) == 0 && last > 0.75f) {
        PlaySoundEffect(0, kSoundOpened);
        SetAnimation(work, ha::kOpenSoundPlayed, 0);
      }
      // The headers and body text wait for the third PopRect. This block stops running once the
      // last one is full, so the third must be full by then, or the first group of texts would not
      // start.
      if ((f & ha::kFirstGroup) == 0 && RectValue(work, 2) >= 1.0f)
        SetAnimation(work, ha::kTickSound | ha::kCursorTrail | ha::kFirstGroup, 0);
      const std::uint32_t panels = LoadU16(work + hf::kPanelFlags);
      // The gauges and icon boxes wait for the fourth PopRect, under the same limit as above.
      if ((f & ha::kGauges) == 0 && (panels & (hp::kLabels | hp::kIcons)) != 0 && RectValue(work, 3) >= 1.0f)
        SetAnimation(work, ha::kGauges, 0);
    }
    if ((f & ha::kSecondGroup) != 0) {
      const std::uint32_t clock = work + hf::kClocks + 12;
      StoreF32(clock, FpuAdd(LoadF32(clock), LoadF32(kSecondGroupStep)));
    }
    // The page counts as open when the PopRects are full and the drawing has cleared both text
    // groups. The copy of the flags from the start of the call is tested, so this comes one call
    // after the last of them is cleared.
    if ((f & (ha::kRectsGrowing | ha::kFirstGroup | ha::kSecondGroup)) == 0)
      SetAnimation(work, ha::kOpen, ha::kOpening | ha::kClosing);
  } else if (state == ha::kClosing) {
    const float clock = FpuAdd(LoadF32(work + hf::kClocks), LoadF32(kClosingStep));
    StoreF32(work + hf::kClocks, clock);
    // All PopRects shrink together, without their delays: at a clock of 0.1 the value is 1 - 0.6 =
    // 0.4. Once the clock is past 1/6 the value turns negative and the closing is over.
    float e = FpuSub(1.0f, FpuMul(kRectScale, clock));
    if (e < 0.0f) {
      // The state is cleared before the next mode is entered, so that whatever EnterHangarMode
      // puts into the flags is kept.
      SetAnimation(work, 0, ha::kStateMask);
      const std::uint32_t next = LoadU16(work + hf::kNextMode);
      // The two leaving marks are no modes: the fade starts and the view gets its exit state,
      // while the page's mode stays as it was.
      if (next == kHangarLeaveConfirm || next == kHangarLeaveBack) {
        const std::uint32_t view = LoadU32(kHangarViewWord);
        InitFade(MenuBackgroundRecord(), 1);
        StartFade(2.0f, view + vw::kFade, 1);
        StoreS32(view + vw::kExitState, next == kHangarLeaveConfirm ? 4 : 5);
      } else {
        StoreU16(work + hf::kMode, static_cast<std::uint16_t>(next));
        EnterHangarMode(work);
      }
      // Replaces the negative overshoot, so the PopRects are stored as fully shut.
      e = 0.0f;
    }
    // Counted again here because EnterHangarMode may have changed the mode's PopRects; the zeros
    // then go to the new set.
    const std::uint32_t count = RectCount(work);
    for (std::uint32_t i = 0; i < count; ++i) StoreF32(work + hf::kPopRectValues + 4 * i, e);
  }
  // Stands outside the state branches: the header and body clocks advance in any state while the
  // flag is set, until the drawing finds the first group finished.
  if ((f & ha::kFirstGroup) != 0) {
    const float step = LoadF32(kFirstGroupStep);
    StoreF32(work + hf::kClocks + 4, FpuAdd(LoadF32(work + hf::kClocks + 4), step));
    StoreF32(work + hf::kBodyClock, FpuAdd(LoadF32(work + hf::kBodyClock), step));
  }
  // The sound plays on even frame counts. It covers the first 20 characters of the headers, then
  // pauses until the body clock passes its level, and ends when the drawing clears the flag.
  if ((f & ha::kTickSound) != 0 && (LoadU32(MainContextAddress() + menu_context_field::kFrameCounter) & 1u) == 0) {
    if (LoadF32(work + hf::kClocks + 4) < 0.25f || LoadF32(work + hf::kBodyClock) > LoadF32(kTickBodyLevel))
      PlaySoundEffect(0, kSoundTick);
  }
}

void DrawHangarPanels(std::uint32_t table, std::uint32_t slot, std::uint32_t work) {
  const std::uint32_t panels = LoadU16(work + hf::kPanelFlags);
  const std::uint32_t f = Animation(work);

  const std::uint32_t aircraft = static_cast<std::uint32_t>(AircraftIndex(work) + 1);
  const std::uint32_t kind = LoadU8(WeaponSlotOf(aircraft, Weapon(work)));
  // Stored whichever panels are shown, and before they are drawn: the icon boxes below and the
  // captions in DrawHangarIconPanel both read it from the work record.
  StoreS32(work + hf::kIconBits, LoadU8(kWeaponKindIcons + kind));

  const std::uint32_t count = RectCount(work);
  const std::uint32_t list = LoadU32(work + hf::kPopRectList);
  if ((panels & hp::kMoney) != 0) {
    if (count > 0) {
      // On the money panel the last PopRect of the list is left out here, and its value drives the
      // marker instead.
      DrawPopRects(table, slot, static_cast<std::int32_t>(count) - 1, list, work + hf::kPopRectValues);
      // The marker turns red when the trade would take the points below zero, as with 500 points
      // and an amount of -800, but not before the body clock reaches its level.
      const bool short_of_points = LoadF32(work + hf::kBodyClock) > LoadF32(kShortMarkerLevel) &&
                                   guest::WrapAdd(Points(work), PreviewAmount(work)) < 0;
      DrawMoneyMarker(RectValue(work, count - 1), table, slot, short_of_points);
    }
  } else {
    DrawPopRects(table, slot, static_cast<std::int32_t>(count), list, work + hf::kPopRectValues);
  }

  if ((panels & (hp::kOwnershipGrid | hp::kWeaponCells)) != 0) DrawCursorTrail(table, slot, work + hf::kTrail);

  if ((f & ha::kGauges) != 0) {
    if ((panels & hp::kLabels) != 0) {
      Draw2DPacket(table, slot, [work](std::uint32_t p) {
        for (std::uint32_t i = 0; i < 6; ++i)
          p = WriteGaugePacket(LoadF32(work + hf::kGauges + 4 * i), p, 640, 3008 + 352 * static_cast<std::int32_t>(i),
                               2560);
        return p;
      });
    }
    if ((panels & hp::kIcons) != 0) {
      // The boxes stay dark until the body clock passes the level, then light by the weapon's
      // bits; without an available weapon they remain dark.
      std::uint32_t bits = LoadF32(work + hf::kBodyClock) > LoadF32(kIconBitsLevel)
                               ? static_cast<std::uint32_t>(LoadS32(work + hf::kIconBits))
                               : 0u;
      if (NoWeaponAvailable(work)) bits = 0;
      Draw2DPacket(table, slot, [bits](std::uint32_t p) {
        for (std::uint32_t i = 0; i < 5; ++i)
          p = WriteFramedBoxPacket(p, 640, 3040 + 416 * static_cast<std::int32_t>(i), 2416, 352,
                                   static_cast<std::int32_t>((bits >> i) & 1u));
        return p;
      });
    }
  }

  const std::uint32_t codes = DrawHangarTextPanels(table, slot, work, panels);
  // Bits 0 and 1 of the codes are the first text group, bits 2 and 3 the second. A code of 13
  // means the first is complete but still in its extra time and the second is done: the tick
  // stops, input is admitted and the first group's clock runs on.
  if ((f & ha::kTickSound) != 0 && (codes & 5) == 5) SetAnimation(work, 0, ha::kTickSound);
  if ((f & ha::kFirstGroup) != 0 && (codes & 2) != 0) SetAnimation(work, 0, ha::kFirstGroup);
  if ((f & ha::kSecondGroup) != 0 && (codes & 8) != 0) SetAnimation(work, ha::kInput, ha::kSecondGroup);

  // The cursor box waits until input is admitted and the trail's first halfword is 0. As the
  // earlier copy of the flags is tested, it first appears on the draw after the one that admits
  // input.
  if ((f & ha::kInput) == 0 || LoadU16(work + hf::kTrail) != 0) return;
  const float time =
      static_cast<float>(static_cast<std::int32_t>(LoadU32(MainContextAddress() + menu_context_field::kFrameCounter)));
  if ((panels & hp::kOwnershipGrid) != 0) {
    const std::int32_t colour = LoadS16(work + hf::kColour);
    // A colour outside 0 to 3 takes row 0, which keeps the read inside the table of four.
    const std::uint32_t row = (colour >= 0 && colour <= 3) ? static_cast<std::uint32_t>(colour) : 0;
    DrawPulsingBox(table, slot, kBoxColour, guest::WrapAdd(2880, guest::WrapMul(224, Position(work))),
                   LoadS32(kBoxRows + 4 * row), 192, time);
  }
  if ((panels & hp::kWeaponCells) != 0)
    DrawPulsingBox(table, slot, kBoxColour, guest::WrapAdd(4704, guest::WrapMul(320, Weapon(work))), 3128, 192, time);
}

std::uint32_t DrawHangarTextPanels(std::uint32_t table, std::uint32_t slot, std::uint32_t work, std::uint32_t panels) {
  Begin2DFrame(table, slot);
  const bool no_weapon = NoWeaponAvailable(work);
  // Starts at 3, the neutral value of the AND, so panels that aren't shown don't hold the group
  // back. If neither grid nor weapon cells are shown, the second group counts as finished at once,
  // and input follows as soon as its flag is set.
  std::uint32_t first = 3;
  if ((panels & hp::kName) != 0) first &= DrawHangarNamePanel(work);
  if ((panels & hp::kLabels) != 0) first &= DrawHangarLabelPanel(work);
  if ((panels & hp::kSpecialWeapon) != 0) first &= DrawSpecialWeaponPanel(work, no_weapon);
  if ((panels & hp::kIcons) != 0) first &= DrawHangarIconPanel(work, no_weapon);
  if ((panels & hp::kWeaponData) != 0) first &= DrawWeaponDataPanel(work, no_weapon);
  if ((panels & hp::kMoney) != 0) first &= DrawHangarMoneyPanel(work, PreviewAmount(work));
  std::uint32_t second = 3;
  if ((panels & hp::kOwnershipGrid) != 0) second &= DrawOwnershipGrid(work);
  if ((panels & hp::kWeaponCells) != 0) second &= DrawWeaponOwnershipCells(work);
  End2DFrame();
  return first | second * 4;
}

std::uint32_t DrawHangarNamePanel(std::uint32_t work) {
  const float a = Reveal(work, hf::kClocks + 4);
  if (a > 0.0f) {
    DrawMenuText(a, 448, 1424, 4, kPanelMarker);
    DrawMenuText(Less(a, 8.0f), 640, 1424, 4, kNameHeader);
  }
  const float b = Less(Reveal(work, hf::kBodyClock), 12.0f);
  if (!(b > 0.0f)) return 0;
  std::int32_t index = AircraftIndex(work);
  if (index < 0 || index >= kRecordAircraft) {
    LogOnce("frontend:hangar-name-aircraft", platform::kLogWarn, "game",
            "hangar aircraft index %d has no record: aircraft 1's name is shown", index);
    index = 0;
  }
  const std::uint32_t record = kHangarAircraftRecords + kHangarAircraftRecordBytes * static_cast<std::uint32_t>(index);
  const std::uint32_t description = LoadU32(record + 4);
  DrawMenuText(b, 640, 1632, 2, LoadU32(record));
  DrawMenuText(Less(b, 12.0f), 640, 1936, 3, description);
  // The description starts 12 characters after the name, so its length plus 12 marks the end. For
  // 40 characters the code is 3 once b exceeds 56, which is a body clock above 0.85.
  return HangarPanelCode(LessCount(b, sce::GuestStringLength(description) + 12));
}

std::uint32_t DrawHangarLabelPanel(std::uint32_t work) {
  const float l = Reveal(work, hf::kClocks + 4);
  if (!(l > 0.0f)) return 0;
  DrawMenuText(l, 448, 2624, 4, kPanelMarker);
  DrawMenuText(Less(l, 8.0f), 640, 2624, 4, kLabelsHeader);
  DrawMenuText(Less(l, 16.0f), 640, 2800, 3, kLabelsTitle);
  // This panel runs on the header clock alone. The labels start at 24, 32, 40 and 48 characters
  // and the last text at 56, and the code counts from 63.
  for (std::uint32_t i = 0; i < 4; ++i)
    DrawMenuText(LessCount(l, 24 + 8 * i), 640, 3152 + 352 * static_cast<std::int32_t>(i), 3, kLabels + 16 * i);
  DrawMenuText(Less(l, 56.0f), 640, 4560, 3, kLabelsLast);
  return HangarPanelCode(Less(l, 63.0f));
}

std::uint32_t DrawSpecialWeaponPanel(std::uint32_t work, bool no_weapon) {
  const float a = Reveal(work, hf::kClocks + 4);
  if (a > 0.0f) {
    DrawMenuText(a, 448, 1424, 4, kPanelMarker);
    DrawMenuText(Less(a, 8.0f), 640, 1424, 4, kWeaponHeader);
  }
  const float b = Less(Reveal(work, hf::kBodyClock), 10.0f);
  if (!(b > 0.0f)) return 0;
  // Stands for the fixed text shown without a weapon; with one, the caption's length and its delay
  // of 12 replace it.
  std::uint32_t length = 6;
  if (no_weapon) {
    DrawMenuText(b, 640, 1632, 2, kNoWeaponText);
  } else {
    const std::uint32_t kind = LoadU8(WeaponSlotOf(PanelAircraft(work), Weapon(work)));
    const std::uint32_t caption = GetWeaponKindCaption(kind);
    DrawMenuText(b, 640, 1632, 2, GetWeaponKindName(kind));
    DrawMenuText(Less(b, 12.0f), 640, 1936, 3, caption);
    length = sce::GuestStringLength(caption) + 12;
  }
  return HangarPanelCode(LessCount(b, length));
}

std::uint32_t DrawHangarIconPanel(std::uint32_t work, bool no_weapon) {
  const float a = Less(Reveal(work, hf::kClocks + 4), 8.0f);
  if (a > 0.0f) {
    DrawMenuText(a, 448, 2864, 4, kPanelMarker);
    DrawMenuText(Less(a, 8.0f), 640, 2864, 4, kLabelsHeader);
  }
  const float b = Less(Reveal(work, hf::kBodyClock), 8.0f);
  if (!(b > 0.0f)) return 0;
  const std::uint32_t bits = static_cast<std::uint32_t>(LoadS32(work + hf::kIconBits));
  for (std::uint32_t i = 0; i < 5; ++i) {
    const bool lit = ((bits >> i) & 1u) != 0 && !no_weapon;
    // The table holds addresses of texts, so it takes a load to get the text. A dark icon still
    // draws a text of its own, which keeps the five rows filled.
    DrawMenuText(LessCount(b, 8 * i), 768, 3152 + 416 * static_cast<std::int32_t>(i), 3,
                 LoadU32(lit ? kIconCaptions + 4 * i : kIconCaptionDark));
  }
  return HangarPanelCode(Less(b, 50.0f));
}

std::uint32_t DrawWeaponDataPanel(std::uint32_t work, bool no_weapon) {
  const float a = Less(Reveal(work, hf::kClocks + 4), 8.0f);
  if (a > 0.0f) DrawMenuText(a, 8448, 3168, 4, kWeaponHeader);
  const float b = Less(Reveal(work, hf::kBodyClock), 16.0f);
  if (!(b > 0.0f)) return 0;
  GuestFrame frame(256);
  const std::uint32_t buffer = frame.at(0);
  const std::uint32_t aircraft = PanelAircraft(work);
  const std::uint32_t type = GetAircraftTypeRecord(aircraft);
  DrawMenuText(b, 8448, 3344, 3, kDataTexts[0]);
  // Values follow their captions by six characters, and the pairs start four apart: captions at 0,
  // 4 and 8, values at 6, 10 and 14. The panel's code counts from 18.
  DrawMenuText(Less(b, 6.0f), 8448, 3552, 3, Format(buffer, kDataTexts[1], SignedWord(LoadS16(type))));
  DrawMenuText(Less(b, 4.0f), 8448, 3824, 3, kDataTexts[2]);
  DrawMenuText(Less(b, 10.0f), 8448, 4032, 3, Format(buffer, kDataTexts[3], SignedWord(LoadS16(type + 2))));
  if (no_weapon) {
    DrawMenuText(Less(b, 8.0f), 8448, 4304, 3, Format(buffer, kDataTexts[4]));
    DrawMenuText(Less(b, 14.0f), 8448, 4512, 3, Format(buffer, kDataTexts[5]));
  } else {
    const std::uint32_t entry = WeaponSlotOf(aircraft, Weapon(work));
    DrawMenuText(Less(b, 8.0f), 8448, 4304, 3, Format(buffer, kDataTexts[6], GetWeaponKindName(LoadU8(entry))));
    DrawMenuText(Less(b, 14.0f), 8448, 4512, 3, Format(buffer, kDataTexts[7], SignedWord(LoadS16(entry + 2))));
  }
  return HangarPanelCode(Less(b, 18.0f));
}

std::uint32_t DrawHangarMoneyPanel(std::uint32_t work, std::int32_t amount) {
  const std::int32_t points = Points(work);
  const std::int32_t total = guest::WrapAdd(points, amount);
  const float body = LoadF32(work + hf::kBodyClock);
  const std::uint32_t colour = (total < 0 && body > LoadF32(kShortMoneyLevel)) ? kBoxColour : kMoneyColour;
  GuestFrame frame(64);
  const std::uint32_t buffer = frame.at(0);
  const float a = Reveal(work, hf::kClocks + 4);
  if (a > 0.0f) {
    const std::uint32_t mode = Mode(work);
    DrawMenuTextColored(a, 7680, 1552, 4, Format(buffer, mode == 3 || mode == 6 ? kMoneyBuyTitle : kMoneyTitle),
                        colour);
    DrawMenuTextColored(Less(a, 8.0f), 7808, 1792, 6, Format(buffer, kPointsFormat, SignedWord(points)), colour);
  }
  const float b = Less(FpuMul(body, kRevealScale), 16.0f);
  if (!(b > 0.0f)) return 0;
  const float l = Less(b, 8.0f);
  std::int32_t x = 7808;
  std::uint32_t text = buffer;
  if (amount != 0) {
    // A payment shows '-', a refund '+', before the amount's size.
    StoreU8(buffer, amount < 0 ? '-' : '+');
    // Negated as an unsigned number, so the lowest 32-bit value has a defined size too: it becomes
    // 2147483648.
    const std::uint32_t size = amount < 0 ? 0u - static_cast<std::uint32_t>(amount) : static_cast<std::uint32_t>(amount);
    // Written one byte in, behind the sign, so that `text` still points at the whole string.
    Format(buffer + 1, kAmountFormat, size);
  } else {
    text = kNoTradeText;
    x = 8768;
  }
  // Has to come before the next line, which formats the total into the same buffer.
  DrawMenuTextColored(l, x, 2064, 6, text, colour);
  DrawMenuTextColored(Less(l, 8.0f), 7808, 2464, 6, Format(buffer, kPointsFormat, SignedWord(total)), colour);
  return HangarPanelCode(Less(l, 17.0f));
}

std::uint32_t DrawOwnershipGrid(std::uint32_t work) {
  GuestFrame frame(16);
  const std::uint32_t glyph = frame.at(0);
  float c = Reveal(work, hf::kClocks + 12);
  for (std::uint32_t p = 0; p < kPositions; ++p) {
    const std::uint32_t s = OwnershipState(work, 0, p);
    if (s == 0) continue;
    DrawMenuText(c, 2880 + 224 * static_cast<std::int32_t>(p), 3136, 9, StateGlyph(glyph, s));
    // Each glyph shown uses up one character of the reveal, so the cells appear from left to right
    // and empty cells cost no time. With all 21 shown, the code reaches 3 when the clock passes 27
    // / 80 = 0.3375.
    c = Less(c, 1.0f);
  }
  const std::uint32_t position = CellPosition(work);
  const std::int32_t x = 2880 + 224 * static_cast<std::int32_t>(position);
  // Words 1 and 2 are drawn for the selected position alone, above and below the row of word 0.
  // Both start at the same moment, so neither shortens the count for the other.
  if (const std::uint32_t s = OwnershipState(work, 1, position); s != 0)
    DrawMenuText(Less(c, 1.0f), x, 2928, 9, StateGlyph(glyph, s));
  if (const std::uint32_t s = OwnershipState(work, 2, position); s != 0)
    DrawMenuText(Less(c, 1.0f), x, 3344, 9, StateGlyph(glyph, s));
  return HangarPanelCode(Less(c, 2.0f));
}

std::uint32_t DrawWeaponOwnershipCells(std::uint32_t work) {
  GuestFrame frame(16);
  const std::uint32_t glyph = frame.at(0);
  float c = Reveal(work, hf::kClocks + 12);
  const std::uint32_t position = CellPosition(work);
  // Spaced by 320, like the cursor box that DrawHangarPanels puts around the selected weapon; the
  // two must be changed together.
  constexpr std::int32_t kCellX[] = {4672, 4992, 5312};
  for (std::uint32_t w = 0; w < 3; ++w) {
    const std::uint32_t s = OwnershipState(work, 3 + w, position);
    if (s == 0) continue;
    DrawMenuText(c, kCellX[w], 3104, 8, StateGlyph(glyph, s));
    c = Less(c, 1.0f);
  }
  return HangarPanelCode(c);
}

void DrawMoneyMarker(float value, std::uint32_t table, std::uint32_t slot, bool short_of_points) {
  const std::uint32_t context = MainContextAddress();
  const std::uint32_t start = PacketPointer();
  GifWriter g{Write2DEnvPacketSized(start + 16, LoadS16(context + menu_context_field::kScreenWidth),
                                    LoadS16(context + menu_context_field::kScreenHeight))};
  g.AdTag(1, true);
  g.Ad(gs_reg::kAlpha2, kMarkerAlpha);
  const std::uint32_t colour = short_of_points ? kBoxColour : kMarkerColour;
  std::uint32_t p = WritePopRectPacket(value, g.at, kMarkerRect, colour);
  // The line joins the marker once it has opened far enough. It is appended to the same packet, so
  // the packet must be closed at `p` and not at the writer's own position.
  if (value >= LoadF32(kMarkerLineLevel)) p = WriteLinePacket(p, colour, kMarkerLineFrom, kMarkerLineTo);
  OtInsertPacket(table, slot, start, CloseDirectPacket(start, p));
}

}  // namespace tavo::game
