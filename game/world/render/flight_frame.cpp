/*
 * Builds the draw list of one flight frame as a chain of ordering tables. RenderFlightFrame resets
 * the table pool, starts the VIF1 list and then, for each active view, appends a scene table
 * followed by a 2D table for fade, HUD and messages. Tables are linked before they are filled, and
 * some are inserted into a slot of another, so the slot numbers and the order of appending decide
 * what is drawn first, not the order of the calls alone. The flight work area holds the views, the
 * pool and its index, which all the functions here share.
 */
#include "world/render/flight_frame.h"

#include "aircraft/stand_ins.h"
#include "camera/stand_ins.h"
#include "effects/effect_draw_pass.h"
#include "effects/stand_ins.h"
#include "flight/event_callbacks.h"
#include "flight/pause_menu.h"
#include "flight/stand_ins.h"
#include "framework/ai_helpers.h"
#include "framework/display.h"
#include "framework/flight_overlay.h"
#include "framework/maths.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "framework/sprite_packets.h"
#include "guest_memory.h"
#include "hud/stand_ins.h"
#include "session_log.h"
#include "translated_registry.h"
#include "world/models/own_aircraft.h"
#include "world/render/render_resources.h"
#include "world/render/sea_surface.h"
#include "world/render/terrain_cells.h"
#include "world/render/terrain_frame.h"
#include "world/render/terrain_packets.h"
#include "world/render/terrain_pages.h"
#include "world/sky/sky_pass.h"
#include "world/sky/sun_overlay.h"
#include "world/terrain/terrain_map.h"
#include "world/terrain/terrain_objects.h"

namespace tavo::game {

using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS8;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::LoadU8;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;
namespace ff = flight_field;

namespace {

constexpr std::uint32_t kRenderFlightFrameAddress = 0x0010BD68u;
constexpr std::uint32_t kMissionContextWord = 0x4104A4u;
constexpr std::uint32_t kMissionMessageByte = 41;  // 3: no flight message window
constexpr std::uint32_t kTerrainMapFlags = 244;    // bit 0: the sea surface

// The fixed VU1 program uploads in the game's executable: address and size.
constexpr std::uint32_t kModelProgram = 0x297C10u, kModelProgramQuadwords = 234;
constexpr std::uint32_t kObjectProgram = 0x298AD0u, kObjectProgramQuadwords = 212;
constexpr std::uint32_t kTerrainProgram = 0x402200u, kTerrainProgramSizeWord = 0x4021F0u;
constexpr std::uint32_t kClearGifTag = 0x404670u;

constexpr std::uint32_t kStepFlightMessageState = 14;
constexpr std::uint32_t kStepSequence = 19;
constexpr std::uint32_t kStepPauseSubMenu = 28;
constexpr std::uint32_t kStepPauseStatus = 29;

// GIF tags for one and two register writes; the low bits are the loop count and must match the
// number of pairs that follow the tag.
constexpr std::uint64_t kAdTag1 = 0x1000000000008001ull, kAdTag2 = 0x1000000000008002ull, kAdDescriptor = 0xE;
constexpr std::uint32_t kRegClamp1 = 0x08, kRegScissor1 = 0x40, kRegScissor2 = 0x41, kRegTest1 = 0x47;
// Values for the GS TEST register: bit 16 turns the depth test on and bits 17-18 choose the
// method, 1 for always and 3 for greater.
constexpr std::uint64_t kTestAlways = 0x30000, kTestGreater = 0x70000;

std::uint32_t WorkArea() { return LoadU32(kFlightWorkAreaWord); }

// One quadword in the layout of a GS register write: the 64-bit value first, the register number
// after it.
void PutPair(std::uint32_t at, std::uint64_t value, std::uint64_t reg) {
  guest::StoreU64(at, value);
  guest::StoreU64(at + 8, reg);
}

// A pool record made into a table of `slots`, or 0 when the pool is used up.
std::uint32_t TakeTable(std::uint32_t slots) {
  const std::uint32_t table = TakeFrameOrderingTable();
  if (table != 0) OtCreate(table, slots);
  return table;
}

// Sets the same rectangle in both GS drawing contexts, so it holds whichever one a primitive uses.
// The three quadwords are the tag and its two writes.
void LinkScissor(std::uint32_t table, std::uint32_t slot, std::uint64_t scissor) {
  const std::uint32_t at = OtAllocPacket(table, slot, 3, kVifNop, VifDirect(3));
  PutPair(at, kAdTag2, kAdDescriptor);
  PutPair(at + 16, scissor, kRegScissor1);
  PutPair(at + 32, scissor, kRegScissor2);
}

// A packet a neighbour writes at the packet pointer, closed into the slot.
void LinkWrittenPacket(std::uint32_t table, std::uint32_t slot, std::uint32_t (*draw)(std::uint32_t)) {
  // `draw` gets the start address and must return the address after its last data, since EndPacket
  // takes that as the packet's end.
  const std::uint32_t start = BeginPacket();
  EndPacket(table, slot, draw(start));
}

// Fills one view's 3D part. All four tables are taken before anything is linked, so a short pool
// drops the whole scene rather than leaving half of it; records already taken stay used until the
// next frame.
void DrawViewScene(std::uint32_t fwa, std::uint32_t view, std::uint32_t flags) {
  const std::uint32_t camera = view + view_field::kCamera;
  const std::uint32_t main = TakeTable(16), pages = TakeTable(32), area = TakeTable(32), effects = TakeTable(1024);
  if (main == 0 || pages == 0 || area == 0 || effects == 0) return;
  const std::uint32_t context = MainContextAddress();
  // Slots are drawn in rising order, so `area` in slot 2 comes before `pages` in slot 4 and
  // `effects` in slot 12, although `pages` is filled first.
  OtInsertTable(main, 4, pages);
  OtInsertTable(main, 2, area);
  OtInsertTable(main, 12, effects);
  AppendPacketList(context + packet_field::kVif1List, main);

  const std::uint32_t clamp = OtAllocPacket(main, 0, 2, kVifNop, VifDirect(2));
  PutPair(clamp, kAdTag1, kAdDescriptor);
  PutPair(clamp + 16, LoadU64(fwa + ff::kSceneClamp), kRegClamp1);

  // Program uploads are linked before the calls below add their packets. The inserted tables load
  // programs of their own in their slot 0, and both come before slots 6 and 9, so `main` loads
  // this one again after them.
  OtAddRef(main, 6, kModelProgram, kModelProgramQuadwords);
  OtAddRef(main, 9, kModelProgram, kModelProgramQuadwords);
  OtAddRef(pages, 0, kTerrainProgram, LoadU16(kTerrainProgramSizeWord));
  OtAddRef(area, 0, kObjectProgram, kObjectProgramQuadwords);

  SetViewScissor(camera, main);
  if (flags & kViewClear) ClearViewport(camera, main);
  BeginEffectPass(camera, effects, LoadU32(fwa + ff::kEffectFrames));
  DrawSky(camera, main);
  DrawOverlayEffectPass(camera, main);

  const std::uint32_t map = LoadU32(kTerrainMapWord);
  SetupTerrainFrame(map, camera);
  FindVisibleTerrainCells(map, camera);
  BuildTerrainTexturePages(map, camera, pages);
  DrawTerrainCells(map, camera, pages);
  if (LoadU8(map + kTerrainMapFlags) & 1) DrawSeaSurface(LoadU32(kSeaSurfaceWord), camera, pages);
  DrawTerrainObjects(camera, area);
  DrawSkyDirectionOverlay(camera, main, 5);
  DrawViewModels(view, main, effects);
  DrawWeapons(camera, main);
  DrawEffectPools(view, effects);

  // The sequence objects get a table of their own inside slot 9. When the pool is used up, the
  // objects and the screen overlays are both left out.
  if (LoadU16(context + scene_field::kStep) == kStepSequence || LoadU32(fwa + ff::kSequenceRunning) == 1) {
    const std::uint32_t sequence = TakeTable(1);
    if (sequence != 0) {
      OtInsertTable(main, 9, sequence);
      DrawSequenceObjects(camera, sequence, effects);
      DrawScreenOverlays(camera, main);
    }
  }
  ResetFullScreenScissor(main);
}

// Puts one view's HUD into slot 1 of its 2D table, between a scissor for the viewport and a reset
// to the full screen. Without a free table the view goes without a HUD.
void DrawViewHud(std::uint32_t fwa, std::uint32_t view, std::uint32_t flags, std::uint32_t table2d) {
  const std::uint32_t hud = TakeTable(8);
  if (hud == 0) return;
  const std::uint32_t camera = view + view_field::kCamera;
  const std::uint32_t player = LoadU8(view + view_field::kPlayer);
  const std::uint32_t context = MainContextAddress();
  OtInsertTable(table2d, 1, hud);
  SetViewScissor(camera, hud);
  SetupHudTexture(hud);
  if (flags & kViewHud) DrawPlayerHud(camera, player, hud);
  const std::uint32_t mode = LoadU8(fwa + ff::kFlightMode);
  // Message byte 3 suppresses the message window, but the panel of mode 3 is drawn regardless of
  // it.
  if ((flags & kViewMessages) && (mode == 0 || mode == 3)) {
    if (LoadU8(LoadU32(kMissionContextWord) + kMissionMessageByte) != 3) {
      LinkWrittenPacket(hud, 7, DrawFlightMessages);
    }
    if (mode == 3) LinkWrittenPacket(hud, 7, DrawFlightMessagePanel);
  }
  // At most one of these is drawn, and the step is tested before the pause flag: step 28 with the
  // flag set shows the sub-menu alone. The message window appears when none of the pause cases
  // holds.
  const std::uint32_t step = LoadU16(context + scene_field::kStep);
  if (step == kStepPauseSubMenu) {
    DrawPauseSubMenu(hud);
  } else if (step == kStepPauseStatus) {
    DrawPauseStatusPanel(hud);
  } else if (LoadU32(context + scene_field::kFlags) & kFlagPaused) {
    DrawPauseMenu(hud);
  } else if (flags & kViewMessageWindow) {
    DrawHudMessageWindow(camera, player, hud);
  }
  ResetFullScreenScissor(hud);
}

}  // namespace

// Hands out pool record k and moves the index on. Nothing here gives a record back; the reset in
// RenderFlightFrame frees them all at once, so an address is good for one frame. Two views with
// scene and HUD take 1 + 2 x (4 + 1 + 1) = 13 records, before any sequence or message tables.
std::uint32_t TakeFrameOrderingTable() {
  const std::uint32_t fwa = WorkArea();
  const std::int32_t k = LoadS8(fwa + ff::kPoolIndex);
  // The record after the pool is the work area's own table: a 17th take
  // would rebuild it while it is linked, and the frame's chain would loop.
  if (k < 0 || static_cast<std::uint32_t>(k) >= ff::kTablePoolRecords) {
    LogOnce("world:frame-table-pool-full", platform::kLogWarn, "game",
            "RenderFlightFrame: all %u ordering tables of the frame are taken; the table is skipped",
            ff::kTablePoolRecords);
    return 0;
  }
  StoreU8(fwa + ff::kPoolIndex, static_cast<std::uint8_t>(k + 1));
  return fwa + ff::kTablePool + ff::kTablePoolRecordSize * static_cast<std::uint32_t>(k);
}

void SetViewScissor(std::uint32_t camera, std::uint32_t table) {
  const std::int32_t x = LoadS16(camera + camera_field::kViewportX), y = LoadS16(camera + camera_field::kViewportY);
  // The scissor edges are inclusive, hence the - 1: x = 0 with width 320 gives 0 to 319.
  const std::int32_t x1 = x + LoadS16(camera + camera_field::kViewportWidth) - 1;
  const std::int32_t y1 = y + LoadS16(camera + camera_field::kViewportHeight) - 1;
  // Cut to 16 bits before widening, so a negative coordinate cannot spread its sign bits over the
  // fields above it.
  const auto field = [](std::int32_t v) { return std::uint64_t{static_cast<std::uint16_t>(v)}; };
  const std::uint64_t scissor = field(x) | field(x1) << 16 | field(y) << 32 | field(y1) << 48;
  StoreU64(WorkArea() + ff::kViewScissor, scissor);
  // Slot 0 puts the scissor ahead of what the table's later slots draw.
  LinkScissor(table, 0, scissor);
}

void ResetFullScreenScissor(std::uint32_t table) {
  const std::uint32_t context = MainContextAddress();
  // Widened to 64 bits before the shifts, as the height goes to bit 48 and would be lost in 32
  // bits.
  const std::uint64_t scissor = std::uint64_t{LoadU16(context + display_field::kDrawWidth)} << 16 |
                                std::uint64_t{LoadU16(context + display_field::kDrawHeight)} << 48;
  // Word +8 of a table is its slot count, so this is the last slot and the reset follows the
  // table's other contents.
  LinkScissor(table, LoadU32(table + 8) - 1, scissor);
}

// Overwrites the viewport with one primitive spanning its two corners. The quadwords after the tag
// are read as the tag in game data describes, so their number and order must stay in step with it.
void ClearViewport(std::uint32_t camera, std::uint32_t table) {
  const std::uint32_t context = MainContextAddress();
  const std::int32_t half_w = LoadU16(context + display_field::kDrawWidth) >> 1;
  const std::int32_t half_h = LoadU16(context + display_field::kDrawHeight) >> 1;
  const std::int32_t x = LoadS16(camera + camera_field::kViewportX), y = LoadS16(camera + camera_field::kViewportY);
  const std::int32_t w = LoadS16(camera + camera_field::kViewportWidth);
  const std::int32_t h = LoadS16(camera + camera_field::kViewportHeight);
  // GS coordinates have 4 fraction bits, and the screen centre sits at 2048, which is 0x8000. On a
  // 640 wide screen x = 0 becomes (0 - 320) x 16 + 0x8000 = 0x6C00.
  const auto coord = [](std::int32_t v) { return static_cast<std::uint32_t>(v * 16 + 0x8000); };
  const std::uint32_t at = OtAllocPacket(table, 0, 6, kVifNop, VifDirect(6));
  CopyGuestQuadword(at, kClearGifTag);
  // The depth test has to pass everywhere, or the old depth values would keep parts of the
  // viewport from being cleared. The last write restores the greater test for the drawing that
  // follows.
  PutPair(at + 16, kTestAlways, kRegTest1);
  PutPair(at + 32, 0, 0);
  PutPair(at + 48, coord(x - half_w) | std::uint64_t{coord(y - half_h)} << 32, 0);
  PutPair(at + 64, coord(x + w - half_w) | std::uint64_t{coord(y + h - half_h)} << 32, 0);
  PutPair(at + 80, kTestGreater, kRegTest1);
}

void RenderFlightFrame() {
  guest::EntryCountHook(kRenderFlightFrameAddress);
  const std::uint32_t fwa = WorkArea();
  const std::uint32_t context = MainContextAddress();
  // Must come before the first take. With the index at 0 that take succeeds, which is why table2d
  // is used unchecked below.
  StoreU8(fwa + ff::kPoolIndex, 0);
  std::uint32_t table2d = TakeTable(4);
  StartPacketList(context + packet_field::kVif1List, table2d);
  OtCreate(fwa + ff::kOwnTable, 4);

  const std::int32_t views = LoadS8(fwa + ff::kViewCount);
  for (std::int32_t i = 0; i < views; ++i) {
    const std::uint32_t view = fwa + ff::kViewSize * static_cast<std::uint32_t>(i);
    const std::uint32_t camera = view + view_field::kCamera;
    const std::uint32_t flags = LoadU32(view + view_field::kFlags);
    if (!(flags & kViewActive)) continue;
    if (flags & kViewScene) DrawViewScene(fwa, view, flags);

    // Kept apart from table2d so that, when the pool runs out, table2d still names a linked table
    // for the overlay after the loop.
    const std::uint32_t next2d = TakeTable(4);
    if (next2d == 0) break;
    table2d = next2d;
    AppendPacketList(context + packet_field::kVif1List, table2d);
    if (flags & kViewScene) {
      // Notes for a scene view the first word of its 2D table and the viewport's inclusive
      // corners, after the table has been linked.
      const std::int16_t x0 = LoadS16(camera + camera_field::kViewportX);
      const std::int16_t y0 = LoadS16(camera + camera_field::kViewportY);
      guest::GetViewPacketMarks().current.push_back(
          {LoadU32(table2d), x0, y0, static_cast<std::int16_t>(x0 + LoadS16(camera + camera_field::kViewportWidth) - 1),
           static_cast<std::int16_t>(y0 + LoadS16(camera + camera_field::kViewportHeight) - 1)});
    }
    // Fade levels are stored per view; 0 or less draws no fade.
    const float level = LoadF32(fwa + ff::kFadeLevels + 4 * static_cast<std::uint32_t>(i));
    if (level > 0.0f) DrawViewportFade(level, table2d, 2, 0, camera);
    if (flags & (kViewHud | kViewMessages | kViewMessageWindow)) DrawViewHud(fwa, view, flags, table2d);
    if (LoadU16(context + scene_field::kStep) == kStepFlightMessageState) {
      const std::uint32_t state = TakeTable(1);
      if (state != 0) {
        OtInsertTable(table2d, 1, state);
        LinkWrittenPacket(state, 0, DrawFlightMessageState);
      }
    }
  }
  // Goes into the last 2D table taken, or into the frame's first table when no view was active.
  DrawFlightOverlay(table2d, 2);
  // Appended last, so the work area's own table follows everything the views have linked.
  AppendPacketList(context + packet_field::kVif1List, fwa + ff::kOwnTable);
}

}  // namespace tavo::game
