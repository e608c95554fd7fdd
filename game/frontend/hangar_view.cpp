/*
 * Runs the 3D scene behind the hangar page from one work block in the arena: it loads the
 * archives, builds the models, and draws the hangar, the aircraft and its parts. UpdateHangarView
 * advances a state machine from the hangar archive through the aircraft and part archives to the
 * finished models, then prepares the camera matrices that drawing uses. SyncHangarView carries the
 * page's selection into the view, and a new aircraft sends the state machine back to release and
 * reload everything above the arena mark. DrawHangarViewIfReady chooses the layers by state, so
 * the hangar stays visible while an aircraft loads. Sub-file addresses and placements of 0 mean
 * not available, and the steps that use them test for that.
 */
#include "frontend/hangar_view.h"

#include <string>

#include "aircraft/player/aircraft_state.h"
#include "framework/arena.h"
#include "framework/camera_setup.h"
#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "framework/menu_2d.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "framework/sprite_packets.h"
#include "frontend/hangar_page.h"
#include "frontend/hangar_trading.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "ps2_int.h"
#include "vu0_math.h"
#include "session_log.h"
#include "world/models/display_models.h"
#include "world/models/lighting_block.h"
#include "world/models/matrix_routines.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreS32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;
using guest::VuAdd;
using guest::VuDiv;
using guest::VuFloatToFixed4;
using guest::VuMul;
using guest::VuSub;
namespace vf = hangar_view_field;
namespace pf = hangar_placement_field;
namespace lf = light_set_field;

namespace {

// Files of the disc: the hangar archive, the aircraft archives after it (by
// aircraft number) and the part archives (by part kind).
constexpr std::uint32_t kHangarArchive = 205;
constexpr std::uint32_t kHangarSubFiles = 5;
constexpr std::uint32_t kFirstPartArchive = 228;
constexpr std::uint32_t kPartKinds = 35;
// Aircraft n is file 205 + n, so 1 to 21 take files 206 to 226, below the first part archive.
constexpr std::int32_t kAircraftCount = 21;
constexpr std::int32_t kDefaultAircraft = 2;

// Float constants and values of the game's data.
constexpr std::uint32_t kWideViewWidth = 0x410164u;
constexpr std::uint32_t kViewportDepthNear = 0x410168u;
constexpr std::uint32_t kLight0Pitch = 0x410170u;
constexpr std::uint32_t kLight1Pitch = 0x410174u;
constexpr std::uint32_t kGridFirstX = 0x410184u;
constexpr std::uint32_t kGridOddRowZ = 0x410188u;
constexpr std::uint32_t kGridEvenRowZ = 0x41018Cu;
constexpr std::uint32_t kGridFadeSlope = 0x410190u;
constexpr std::uint32_t kGridFadeBase = 0x410194u;
constexpr std::uint32_t kGridFarBase = 0x410198u;
constexpr std::uint32_t kGridFarSlope = 0x41019Cu;
constexpr std::uint32_t kGridStepZ = 0x4101A0u;
constexpr std::uint32_t kGridStepX = 0x4101A4u;
constexpr std::uint32_t kGridAHeight = 0x4101A8u;
constexpr std::uint32_t kGridABrightness = 0x4101ACu;
constexpr std::uint32_t kGridBHeight = 0x4101B0u;
constexpr std::uint32_t kStartEyeY = 0x4101B4u;

// Main context fields the view sets.
constexpr std::uint32_t kWideFlag = 0x10000;
constexpr std::uint32_t kContextZbuf2 = 352;
// Bit 32 is the GS mask that stops depth writes. The same value without it, 0x310000DC, lets a
// slot write depth.
constexpr std::uint64_t kHangarZbuf = 0x1310000DCull;  // depth page 0xDC, 24-bit, no depth writes
constexpr std::uint32_t kClearColour = 0x80101010u;

// Colours and set-up of the view.
constexpr std::uint32_t kAmbientColour = 0x80101210u;
constexpr std::uint32_t kLight0Colour = 0x80707070u;
constexpr std::uint32_t kLight1Colour = 0x80282828u;
constexpr std::uint32_t kFogColour = 0x80000000u;
constexpr std::uint16_t kAllParts = 0xFFFF;
constexpr std::uint32_t kModelTextureBase = 0x2D00, kModelClutBase = 0x3800;
constexpr std::uint32_t kShineTextureBase = 0x3400, kShineClutBase = 0x3F08;

// GS registers the view writes beyond those of gif_writer.h.
constexpr std::uint64_t kFogcol = 0x3D;
constexpr std::uint64_t kDepthFrame2 = 0xFF000000000A00DCull;  // page 0xDC, 640 wide, upper 8 bits masked
constexpr std::uint64_t kGridZbuf2 = 0x1310000DCull;
constexpr std::uint64_t kGridTest2 = 0x7000D;
constexpr std::uint64_t kGridTex0 = 0x2006000199306D00ull;
constexpr std::uint32_t kSpritePrim = 0x356;  // textured, alpha-blended sprite with UV, context 2
constexpr std::uint32_t kDepthClearPrim = 0x206;  // sprite, context 2
constexpr std::uint64_t kGridWhite = 0x80808080u;
constexpr std::uint64_t kGridNearColour = 0x60606060u;

constexpr std::uint32_t kMirrorMatrixBytes = 64;

std::uint32_t Context() { return MainContextAddress(); }

void StoreVec4(std::uint32_t at, float x, float y, float z, float w) {
  StoreF32(at, x);
  StoreF32(at + 4, y);
  StoreF32(at + 8, z);
  StoreF32(at + 12, w);
}

// The identity with m[1][1] = -1: the mirror in Y.
void MakeMirrorY(std::uint32_t m) {
  SetIdentityMatrix(m);
  // Byte 20 is row 1, column 1 of the 4 x 4 float matrix: 16 for the row and 4 for the column.
  StoreF32(m + 20, -1.0f);
}

std::uint32_t Placement(std::uint32_t view) { return LoadU32(view + vf::kAircraftPlacement); }

// The shown colour as an index of the model block (0 above 2).
std::uint32_t ShownColour(std::uint32_t view) {
  const std::int32_t c = LoadS32(view + vf::kColour);
  return (c >= 0 && c <= 2) ? static_cast<std::uint32_t>(c) : 0u;
}

// Loaded parts that the work record can hold.
std::uint32_t LoadedParts(std::uint32_t view) {
  const std::int32_t count = LoadS32(view + vf::kLoadedPartCount);
  if (count <= 0) return 0;
  return static_cast<std::uint32_t>(count < kHangarViewMaxParts ? count : kHangarViewMaxParts);
}

// The warning key contains `what`, so each kind of block is reported once. The zero fill makes
// fields that are not set later read as 0. Blocks are not freed one by one; they go when the arena
// is popped to its mark.
std::uint32_t AllocZeroed(std::uint32_t size, const char* what) {
  const std::uint32_t block = ArenaAlloc(size, 16);
  if (block == 0) {
    LogOnce(std::string("hangar-view:arena-exhausted:") + what, platform::kLogWarn, "game",
            "the hangar view's %s has no room in the work arena (%u bytes): it is not shown", what, size);
    return 0;
  }
  guest::GuestMemory::Instance().Fill(block, 0, size);
  return block;
}

// One display model drawn into a slot with a lighting block: model set-up,
// lights, view matrices, texture and the model.
void DrawLitModel(std::uint32_t model, std::uint32_t lighting, std::uint32_t view, std::uint32_t table,
                  std::uint32_t slot) {
  const std::uint32_t camera = view + vf::kCamera;
  SendDisplayModelSetup(model, table, slot);
  BuildLightingPackets(lighting, camera, table, slot, 0);
  BuildViewMatrixPackets(model, camera, table, slot, view + vf::kViewVector);
  SendDisplayModelTexture(model, table, slot, 1);
  DrawDisplayModel(model, camera, table, slot, 0);
}

// The depth buffer is cleared by drawing into it: a 640 x 448 sprite of
// colour 0 into the depth page seen as a 32-bit frame.
void DrawDepthClear(std::uint32_t table) {
  // The first 16 bytes are left for the header that CloseDirectPacket writes once the end is
  // known. The tag announces three register writes, so exactly three Ad calls must follow it.
  const std::uint32_t start = PacketPointer();
  GifWriter g{Write2DEnvPacketSized(start + 16, 640, 448)};
  g.AdTag(3, false, kDepthClearPrim, true);
  g.Ad(gs_reg::kFrame2, kDepthFrame2);
  g.Ad(gs_reg::kXyoffset2, 0);
  g.Ad(gs_reg::kRgbaq, 0);
  // The last corner is packed with four fraction bits per coordinate: 640 x 16 = 0x2800 and 448 x
  // 16 = 0x1C00. The offset of 0 set above makes these plain window coordinates.
  const std::uint32_t end = WriteSpriteStrips(g.at, 0, 0x1C002800u);
  OtInsertPacket(table, 0, start, CloseDirectPacket(start, end));
}

// The part placement i of the view (0 when the parts were not made).
std::uint32_t PartPlacement(std::uint32_t view, std::uint32_t i) {
  const std::uint32_t first = LoadU32(view + vf::kPartPlacements);
  return first == 0 ? 0 : first + pf::kSize * i;
}

// The part draws: nothing without bits; else the model set-up of the first
// part's model at `model_offset`, `begin()`, then `draw(placement)` for each
// part of `bits` among the loaded parts, until no higher bit remains.
template <typename Begin, typename Draw>
void ForEachPart(std::uint32_t table, std::uint32_t slot, std::uint32_t view, std::uint32_t bits,
                 std::uint32_t model_offset, Begin begin, Draw draw) {
  if (bits == 0) return;
  const std::uint32_t count = LoadedParts(view);
  const std::uint32_t first = PartPlacement(view, 0);
  if (count == 0 || first == 0) return;
  // The set-up is sent once for the whole pass, from part 0 even when the bit of part 0 is clear.
  SendDisplayModelSetup(LoadU32(first + pf::kModels) + model_offset, table, slot);
  begin();
  // With bits 101 (binary) and four parts, parts 0 and 2 are drawn, part 1 is skipped, and the
  // loop ends at i = 3 because nothing is left after the shift.
  for (std::uint32_t i = 0; i < count && (bits >> i) != 0; ++i) {
    if (((bits >> i) & 1u) != 0) draw(PartPlacement(view, i));
  }
}

}  // namespace

// --- Creation ---------------------------------------------------------------------------------------

std::uint32_t CreateHangarView(std::uint32_t aircraft, std::uint32_t colour) {
  // The clear colour is stored before SetupDisplayEnv runs. The menu background is switched off
  // here and only InitHangarView switches it on again, so when the arena has no room it stays off
  // and the caller gets 0.
  const std::uint32_t context = Context();
  StoreU32(context + display_field::kClearColour, kClearColour);
  SetupDisplayEnv();
  StoreU8(context + display_field::kClearMode, 2);
  const std::uint32_t background = MenuBackgroundRecord();
  StoreU16(background + page_background_field::kMask, 0);
  StoreU16(background + page_background_field::kShown, 0);
  // Both depth settings start with writes masked. SendViewSlotSetup lifts the mask for the slots
  // that need depth.
  StoreU64(context + display_field::kDrawZbuf1, kHangarZbuf);
  StoreU64(context + kContextZbuf2, kHangarZbuf);
  const std::uint32_t view = ArenaAlloc(kHangarViewWorkBytes, 16);
  if (view == 0) {
    LogOnce("hangar-view:no-work", platform::kLogWarn, "game",
            "the work arena has no room for the hangar view (%u bytes): no view", kHangarViewWorkBytes);
    return 0;
  }
  InitHangarView(view, aircraft, colour);
  StoreS32(view + vf::kState, kHangarViewStart);
  // Later steps recognise a sub-file that did not arrive by its address being 0, so these 16 words
  // must be cleared before the first load is queued.
  guest::GuestMemory::Instance().Fill(view + vf::kMessageFile, 0, 16 * 4);
  return view;
}

// Sets everything but the loading state, which the caller stores afterwards. The order matters in
// two places: the shown aircraft must be set before LoadAircraftAuxInfo reads it, and the light
// set must be cleared before its lights are filled in.
void InitHangarView(std::uint32_t view, std::uint32_t aircraft, std::uint32_t colour) {
  const std::uint32_t context = Context();
  const std::uint32_t background = MenuBackgroundRecord();
  StoreS32(view + vf::kExitState, 0);
  StoreU16(background + page_background_field::kShown, 1);
  StoreU16(background + page_background_field::kMask, 0);
  // There are two fades. The menu background's starts now; the view's own is only initialised, and
  // UpdateHangarView starts it once the first has finished.
  InitFade(view + vf::kFade, 0);
  InitFade(background, 0);
  StartFade(0.5f, background, 0);

  const std::uint32_t camera = view + vf::kCamera;
  InitCamera(camera);
  const bool wide = (LoadU32(context + scene_field::kFlags) & kWideFlag) != 0;
  SetCameraProjection(wide ? LoadF32(kWideViewWidth) : 640.0f, 480.0f, 920.0f, 50.0f, 16384.0f, camera);
  SetCameraViewport(1.0f, LoadF32(kViewportDepthNear), camera, 0, 0, LoadU16(context + display_field::kDrawWidth),
                    LoadU16(context + display_field::kDrawHeight));

  // Eye and target are in the enlarged space that UpdateHangarView sets up, ten times the model
  // units: the target's -160 and 240 are -16 and 24 in the models' own units.
  const std::uint32_t look_at = view + vf::kLookAt;
  InitLookAtParams(look_at);
  StoreVec4(look_at + look_at_field::kEye, 0.0f, LoadF32(kStartEyeY), 1600.0f, 1.0f);
  StoreVec4(look_at + look_at_field::kTarget, 0.0f, -160.0f, 240.0f, 1.0f);
  StoreF32(look_at + look_at_field::kProjection, 920.0f);
  StoreF32(look_at + look_at_field::kRoll, 0.0f);
  StoreF32(look_at + look_at_field::kOffsetX, 0.0f);
  StoreF32(look_at + look_at_field::kOffsetY, 0.0f);

  // Aircraft numbers start at 1 here, so 0 and anything above 21 fall back to aircraft 2, and a
  // colour above 2 falls back to 0. Negative values arrive as large unsigned ones and take the
  // same way.
  const bool known = aircraft >= 1 && aircraft <= static_cast<std::uint32_t>(kAircraftCount);
  StoreS32(view + vf::kShownAircraft, known ? static_cast<std::int32_t>(aircraft) : kDefaultAircraft);
  StoreS32(view + vf::kColour, colour < 3 ? static_cast<std::int32_t>(colour) : 0);
  LoadAircraftAuxInfo(view);
  // Every part counts as visible until SyncHangarView writes the real mask.
  StoreU16(view + vf::kNextPartMask, kAllParts);
  StoreU16(view + vf::kPartMask, kAllParts);
  StoreU32(view + vf::kFogColour, kFogColour);
  StoreVec4(view + vf::kViewVector, 32768.0f, 255.0f, 0.0f, 0.0f);

  const std::uint32_t lights = view + vf::kLightSet;
  InitLightSet(lights, kAmbientColour);
  SetLightFromAngles(LoadF32(kLight0Pitch), 0.0f, lights, 0, kLight0Colour);
  SetLightFromAngles(LoadF32(kLight1Pitch), 0.0f, lights, 1, kLight1Colour);

  StoreS32(view + vf::kChannelSetting, 0);
  StoreS32(view + vf::kHideShadows, 0);
}

// --- Per frame ---------------------------------------------------------------------------------------

void UpdateHangarView(std::uint32_t view) {
  UpdateFade(view + vf::kFade);
  StepHangarViewLoading(view);

  const std::int32_t exit = LoadS32(view + vf::kExitState);
  // The exit state goes from 0 to 1 when the hangar is far enough loaded and the menu fade is
  // done, and to 2 when the view's own fade is done. While it stays 0 the function returns early,
  // so no camera matrices are computed in those frames.
  if (exit == 0) {
    const std::uint32_t menu_fade = LoadU32(MenuBackgroundRecord() + fade_field::kState);
    if (LoadS32(view + vf::kState) < 2 || (menu_fade & kFadeInDone) == 0) return;
    StartFade(0.5f, view + vf::kFade, 0);
    StoreS32(view + vf::kExitState, 1);
  } else if (exit == 1) {
    if ((LoadU32(view + vf::kFade + fade_field::kState) & kFadeInDone) != 0) StoreS32(view + vf::kExitState, 2);
  }

  // The scene is drawn at 10 times its model units.
  const std::uint32_t camera = view + vf::kCamera;
  CameraLookAt(camera, view + vf::kLookAt);
  ComputeCameraMatrices(camera);
  GuestFrame frame(64);
  const std::uint32_t scale = frame.at(0);
  // The scale is multiplied into both matrices in place and on the right, so it acts on model
  // points before the camera does. It relies on ComputeCameraMatrices having made fresh matrices
  // in this call; otherwise the factor would grow tenfold every frame.
  SetScaleMatrix(10.0f, 10.0f, 10.0f, scale);
  for (const std::uint32_t m : {camera + camera_field::kWorldScreen, camera + camera_field::kWorldClip})
    sce::MultiplyMatrix(m, m, scale);
}

// Takes at most one state step per call, which spreads loading and building over several frames.
// The waiting states simply leave the state unchanged until the queue reports a negative result.
void StepHangarViewLoading(std::uint32_t view) {
  const std::uint32_t queue = view + vf::kQueue;
  switch (LoadS32(view + vf::kState)) {
    case kHangarViewStart:
      ClearFileLoadQueue(queue);
      QueueFileLoad(queue, kHangarArchive, kHangarSubFiles, view + vf::kMessageFile);
      StoreS32(view + vf::kState, kHangarViewLoadingHangar);
      break;
    case kHangarViewLoadingHangar: {
      // A queue that ends on an error counts as finished: the view goes on
      // with the files it has.
      if (ProcessFileLoadQueue(queue) >= 0) break;
      if (const std::uint32_t messages = LoadU32(view + vf::kMessageFile)) {
        LoadMessageTable(messages);
      } else {
        LogOnce("hangar-view:no-message-file", platform::kLogWarn, "game",
                "the hangar archive gave no message file: the hangar's help texts stay empty");
      }
      InitMessageBox(view + vf::kHelpBox);
      GuestFrame frame(16 + 16 + kMirrorMatrixBytes);
      const std::uint32_t angles = frame.at(0), origin = frame.at(16), mirror = frame.at(32);
      StoreVec4(angles, 0.0f, 0.0f, 0.0f, 0.0f);
      StoreVec4(origin, 0.0f, 0.0f, 0.0f, 1.0f);
      // The two hangar models are placed at the origin once and never moved. They are built before
      // the arena mark, so a change of aircraft leaves them in place.
      BuildDisplayModelFromArchive(view + vf::kModelA, LoadU32(view + vf::kModelAArchive), 0, 0);
      BuildDisplayModelFromArchive(view + vf::kModelB, LoadU32(view + vf::kModelBArchive), 0, 2);
      PlaceDisplayModel(view + vf::kModelA, angles, origin);
      PlaceDisplayModel(view + vf::kModelB, angles, origin);
      const std::uint32_t lights = view + vf::kLightSet;
      InitLightingBlock(view + vf::kLightingA);
      ApplyLightSet(view + vf::kLightingA, lights);
      // This block serves the aircraft's body and the parts. Its texture is attached only here,
      // while its light directions are computed anew for each object when it is drawn.
      InitLightingBlock(view + vf::kLightingC);
      ApplyLightSet(view + vf::kLightingC, lights);
      if (const std::uint32_t shine = LoadU32(view + vf::kShineTexture)) {
        AttachModelTexture(view + vf::kLightingC, shine, kShineTextureBase, kShineClutBase);
      } else {
        LogOnce("hangar-view:no-shine-texture", platform::kLogWarn, "game",
                "the hangar archive gave no shine texture: the aircraft is lit without it");
      }
      InitLightingBlock(view + vf::kLightingB);
      // The reflections get lights mirrored in Y like their models: a direction (0, -1, 0) becomes
      // (0, 1, 0). This block does not depend on the camera, so it is filled once.
      MakeMirrorY(mirror);
      ApplyLightSetTransformed(view + vf::kLightingB, lights, mirror);
      // What is allocated from here on belongs to the current aircraft and is released when
      // another one is chosen.
      ArenaPushMark();
      QueueAircraftFiles(view);
      QueuePartFiles(view);
      StoreS32(view + vf::kState, kHangarViewLoadingAircraft);
      break;
    }
    case kHangarViewChanging:
      // The old aircraft's files and models go with the arena mark.
      ArenaPopMark();
      ArenaPushMark();
      // The part count and part kinds must be those of the new aircraft before QueuePartFiles
      // reads them.
      LoadAircraftAuxInfo(view);
      StoreU16(view + vf::kPartMask, LoadU16(view + vf::kNextPartMask));
      QueueAircraftFiles(view);
      QueuePartFiles(view);
      StoreS32(view + vf::kState, kHangarViewLoadingAircraft);
      break;
    case kHangarViewLoadingAircraft:
      if (ProcessFileLoadQueue(queue) >= 0) break;
      StoreS32(view + vf::kBuildStep, 0);
      StoreS32(view + vf::kState, kHangarViewBuilding);
      break;
    case kHangarViewBuilding: {
      // Building takes four calls: the placement with colour 0, colour 1, colour 2, then the
      // parts. The placement has to come first, because BuildAircraftVariant does nothing without
      // one. The last step also sets the shown state, so the models appear only when all of them
      // are built.
      const std::int32_t step = LoadS32(view + vf::kBuildStep);
      switch (step) {
        case 0:
          CreateAircraftPlacement(view);
          BuildAircraftVariant(view, 0);
          break;
        case 1: BuildAircraftVariant(view, 1); break;
        case 2: BuildAircraftVariant(view, 2); break;
        case 3:
          CreateWeaponParts(view, LoadS32(view + vf::kLoadedPartCount));
          StoreS32(view + vf::kState, kHangarViewShown);
          break;
        default: break;
      }
      StoreS32(view + vf::kBuildStep, guest::WrapAdd(step, 1));
      break;
    }
    default: break;  // shown or browsing: nothing to load
  }
}

// --- Files ---------------------------------------------------------------------------------------------

void LoadAircraftAuxInfo(std::uint32_t view) {
  // The record starts with the part count as a 32-bit word. The part kinds follow as single bytes
  // from offset 4, where QueuePartFiles reads them.
  const std::uint32_t aux = GetAircraftTypeAuxRecord(LoadU32(view + vf::kShownAircraft));
  StoreU32(view + vf::kAuxRecord, aux);
  StoreS32(view + vf::kPartCount, LoadS32(aux));
}

void QueueAircraftFiles(std::uint32_t view) {
  const std::int32_t n = LoadS32(view + vf::kShownAircraft);
  // Aircraft 5 loads file 210. A number outside 1 to 21 loads the first aircraft's file, so no
  // other archive is opened by mistake.
  const std::int32_t file = (n >= 1 && n <= kAircraftCount) ? n : 1;
  QueueFileLoad(view + vf::kQueue, kHangarArchive + static_cast<std::uint32_t>(file), 2,
                view + vf::kAircraftModelArchive);
}

void QueuePartFiles(std::uint32_t view) {
  std::int32_t count = LoadS32(view + vf::kPartCount);
  // The work record holds the sub-files of four parts; the count comes from
  // the game's data.
  if (count > kHangarViewMaxParts) {
    LogOnce("hangar-view:part-count", platform::kLogWarn, "game",
            "hangar aircraft %d has %d parts: the view holds %d", LoadS32(view + vf::kShownAircraft), count,
            kHangarViewMaxParts);
    count = kHangarViewMaxParts;
  }
  // The limited count is kept apart from the count in the game's data. Building and drawing use
  // this one, so they stay within the archives that were queued. A negative count queues nothing,
  // and LoadedParts takes it as none.
  StoreS32(view + vf::kLoadedPartCount, count);
  const std::uint32_t aux = LoadU32(view + vf::kAuxRecord);
  for (std::int32_t i = 0; i < count; ++i) {
    // Kind 7 is file 235; a kind past the 35 known ones uses kind 0. Each part has two address
    // words in the view, model then shadow, so part 2 fills offsets 16 and 20.
    const std::uint32_t k = LoadU8(aux + 4 + static_cast<std::uint32_t>(i));
    QueueFileLoad(view + vf::kQueue, kFirstPartArchive + (k < kPartKinds ? k : 0), 2,
                  view + vf::kPartArchives + 8 * static_cast<std::uint32_t>(i));
  }
}

// --- Building ------------------------------------------------------------------------------------------

void BuildDisplayModelFromArchive(std::uint32_t model, std::uint32_t archive, std::uint32_t variant,
                                  std::int32_t type) {
  // Entry 0 of the archive is the model and the later entries are textures, so the colour variants
  // share one shape and differ in the texture. Variants 0 and 1 both take entry 1, variants 2 and
  // 3 take their own number. The model is initialised before the archive is tested, which leaves
  // an empty model rather than old memory when the archive is missing.
  if (variant >= 4) return;
  InitDisplayModel(model, type);
  if (archive == 0) {
    LogOnce("hangar-view:missing-archive", platform::kLogWarn, "game",
            "a hangar model's archive was not loaded: that model is not shown");
    return;
  }
  GuestFrame frame(16);
  const std::uint32_t record = frame.at(0);
  OpenArchive(record, archive);
  // The archive's entry count comes from the disc: entries it lacks are left
  // out of the model.
  const std::uint32_t count = LoadU32(record);
  const std::uint32_t texture_entry = variant == 0 ? 1 : variant;
  if (count <= texture_entry) {
    LogOnce("hangar-view:short-archive", platform::kLogWarn, "game",
            "a hangar model archive of %u entries has no entry %u: the model is left without it", count,
            texture_entry);
  }
  // A missing entry is passed on as 0, and the rest of the set-up still runs.
  const std::uint32_t model_data = count >= 1 ? GetArchiveEntry(record, 0) : 0;
  const std::uint32_t texture_data = count > texture_entry ? GetArchiveEntry(record, texture_entry) : 0;
  SetupDisplayModel(model, model_data, texture_data);
  // All models built here share one texture and palette base. A model's texture therefore has to
  // be sent again before each of its draws, as the drawing functions below do.
  SetDisplayModelTextureWords(model, kModelTextureBase, kModelClutBase);
}

void CreateAircraftPlacement(std::uint32_t view) {
  // The address is cleared first and stored only when both blocks exist. Building and drawing
  // treat 0 as no aircraft, so a full arena leaves the hangar empty but working.
  StoreU32(view + vf::kAircraftPlacement, 0);
  const std::uint32_t placement = AllocZeroed(pf::kSize, "aircraft placement");
  const std::uint32_t block = placement == 0 ? 0 : AllocZeroed(kAircraftModelBlockBytes, "aircraft models");
  if (block == 0) return;
  StoreVec4(placement + pf::kPosition, 0.0f, 0.0f, 0.0f, 1.0f);
  StoreVec4(placement + pf::kAngles, 0.0f, 0.0f, 0.0f, 1.0f);
  StoreU32(placement + pf::kModels, block);
  StoreS32(placement + pf::kKind, 1);
  StoreU32(view + vf::kAircraftPlacement, placement);
  // One shadow model serves all three colours, so it is built here and not with the variants.
  const std::uint32_t shadow = block + kAircraftShadow;
  BuildDisplayModelFromArchive(shadow, LoadU32(view + vf::kAircraftShadowArchive), 0, 2);
  PlaceDisplayModel(shadow, placement + pf::kAngles, placement + pf::kPosition);
}

void BuildAircraftVariant(std::uint32_t view, std::int32_t colour) {
  // Builds two models for one colour, the body and its mirrored copy. Both start at the origin
  // without rotation; DrawHangarView replaces the body's matrices on every draw, while the
  // mirrored copy keeps the ones set here.
  const std::uint32_t placement = Placement(view);
  if (placement == 0) return;
  const std::uint32_t c = (colour >= 0 && colour <= 2) ? static_cast<std::uint32_t>(colour) : 0u;
  const std::uint32_t block = LoadU32(placement + pf::kModels);
  const std::uint32_t archive = LoadU32(view + vf::kAircraftModelArchive);
  GuestFrame frame(3 * 64 + 32);
  const std::uint32_t rotation = frame.at(0), world = frame.at(64), mirror = frame.at(128);
  const std::uint32_t angles = frame.at(192), origin = frame.at(208);
  StoreVec4(angles, 0.0f, 0.0f, 0.0f, 0.0f);
  StoreVec4(origin, 0.0f, 0.0f, 0.0f, 1.0f);

  const std::uint32_t body = block + kAircraftBodies + kDisplayModelSize * c;
  MakePlacementMatrices(rotation, world, angles, origin);
  // The matrices are stored after the model is built, because building initialises the model.
  // Colour c uses texture entry c + 1, so colour 2 takes entry 3.
  BuildDisplayModelFromArchive(body, archive, c + 1, 2);
  SetDisplayModelMatrices(body, rotation, world);

  MakeMirrorY(mirror);
  // The matrices are made afresh and multiplied by the mirror on the right, so the model is
  // flipped in its own space before it is placed: a point at height 3 goes to -3.
  MakePlacementMatrices(rotation, world, angles, origin);
  sce::MultiplyMatrix(rotation, rotation, mirror);
  sce::MultiplyMatrix(world, world, mirror);
  const std::uint32_t mirrored = block + kAircraftMirroredBodies + kDisplayModelSize * c;
  BuildDisplayModelFromArchive(mirrored, archive, c + 1, 0);
  SetDisplayModelMatrices(mirrored, rotation, world);

  // The channels are set before the joints are updated, so that the joints take up the new values.
  // The shared shadow is included each time, which repeats the same result for each colour.
  SetAircraftAnimationChannels(0.0f, placement, static_cast<std::int32_t>(c), LoadS32(view + vf::kChannelSetting));
  UpdateDisplayModelJoints(body);
  UpdateDisplayModelJoints(mirrored);
  UpdateDisplayModelJoints(block + kAircraftShadow);
}

void CreateWeaponParts(std::uint32_t view, std::int32_t count) {
  if (count < 0) return;
  // As with the aircraft, the address is stored only at the end. If the arena runs out at part 2,
  // the view shows no parts at all rather than some with empty blocks.
  StoreU32(view + vf::kPartPlacements, 0);
  const std::uint32_t parts = static_cast<std::uint32_t>(count < kHangarViewMaxParts ? count : kHangarViewMaxParts);
  if (parts == 0) return;
  const std::uint32_t first = AllocZeroed(pf::kSize * parts, "part placements");
  if (first == 0) return;
  for (std::uint32_t i = 0; i < parts; ++i) {
    const std::uint32_t block = AllocZeroed(kPartModelBlockBytes, "part models");
    if (block == 0) return;  // the parts made so far are not recorded either
    const std::uint32_t placement = first + pf::kSize * i;
    // The position table holds pairs of floats, x and z, 8 bytes per part: part 2 reads offsets 16
    // and 20. The height is always 0.
    StoreVec4(placement + pf::kPosition, LoadF32(kHangarPartPositions + 8 * i), 0.0f,
              LoadF32(kHangarPartPositions + 8 * i + 4), 1.0f);
    StoreVec4(placement + pf::kAngles, 0.0f, 0.0f, 0.0f, 1.0f);
    StoreU32(placement + pf::kModels, block);
    StoreS32(placement + pf::kKind, 2);
    // Three models come from two archives: the part and its mirrored copy share the first, and the
    // shadow has the second. Their matrices are not set here, because the drawing functions
    // compute them from the placement each time.
    const std::uint32_t model_archive = LoadU32(view + vf::kPartArchives + 8 * i);
    BuildDisplayModelFromArchive(block + kPartModel, model_archive, 0, 2);
    BuildDisplayModelFromArchive(block + kPartMirrored, model_archive, 0, 0);
    BuildDisplayModelFromArchive(block + kPartShadow, LoadU32(view + vf::kPartArchives + 8 * i + 4), 0, 2);
  }
  StoreU32(view + vf::kPartPlacements, first);
}

void SetAircraftAnimationChannels(float value, std::uint32_t placement, std::int32_t colour, std::int32_t setting) {
  const std::uint32_t c = (colour >= 0 && colour <= 2) ? static_cast<std::uint32_t>(colour) : 0u;
  const std::uint32_t block = LoadU32(placement + pf::kModels);
  const std::uint32_t body = block + kAircraftBodies + kDisplayModelSize * c;
  const std::uint32_t mirrored = block + kAircraftMirroredBodies + kDisplayModelSize * c;
  // Setting 0 puts channel 31 at 1, settings 1 and 2 put it at 0, and any other setting leaves it
  // as it was. Channel 19 gets the value in all cases, in the shadow too. The joints follow only
  // after UpdateDisplayModelJoints.
  if (setting == 0) {
    SetDisplayModelChannel(1.0f, body, 31);
    SetDisplayModelChannel(1.0f, mirrored, 31);
  } else if (setting == 1 || setting == 2) {
    SetDisplayModelChannel(0.0f, body, 31);
    SetDisplayModelChannel(0.0f, mirrored, 31);
  }
  SetDisplayModelChannel(value, body, 19);
  SetDisplayModelChannel(value, mirrored, 19);
  SetDisplayModelChannel(value, block + kAircraftShadow, 19);
}

// --- Lights and matrices -------------------------------------------------------------------------------

void InitLightSet(std::uint32_t set, std::uint32_t ambient) {
  // Colour 0 marks an unused light, which both apply functions skip.
  for (std::uint32_t i = 0; i < kHangarLights; ++i) {
    StoreU32(set + lf::kColours + 4 * i, 0);
    StoreVec4(set + lf::kDirections + 16 * i, 0.0f, 0.0f, 0.0f, 1.0f);
  }
  StoreU32(set + lf::kAmbient, ambient);
}

void SetLightFromAngles(float pitch, float yaw, std::uint32_t set, std::uint32_t slot, std::uint32_t colour) {
  if (slot >= kHangarLights) return;
  StoreU32(set + lf::kColours + 4 * slot, colour);
  GuestFrame frame(80);
  const std::uint32_t m = frame.at(0), ahead = frame.at(64);
  // The direction starts as (0, 0, -1) and is turned by the pitch about X, then by the yaw about
  // Y. With both at 0 it stays (0, 0, -1), and with a yaw of half a turn it becomes (0, 0, 1).
  sce::MakeUnitMatrix(m);
  sce::RotateMatrixX(m, m, pitch);
  sce::RotateMatrixY(m, m, yaw);
  StoreVec4(ahead, 0.0f, 0.0f, -1.0f, 1.0f);
  sce::TransformVector(set + lf::kDirections + 16 * slot, m, ahead);
}

void ApplyLightSet(std::uint32_t block, std::uint32_t set) {
  SetAmbientLight(block, LoadU32(set + lf::kAmbient));
  for (std::uint32_t i = 0; i < kHangarLights; ++i) {
    const std::uint32_t colour = LoadU32(set + lf::kColours + 4 * i);
    // A light of colour 0 is passed over and not switched off, so the block keeps what it had
    // there. The block must be initialised before its first use.
    if (colour != 0) SetDirectionalLight(block, set + lf::kDirections + 16 * i, colour, static_cast<std::int32_t>(i));
  }
}

void ApplyLightSetTransformed(std::uint32_t block, std::uint32_t set, std::uint32_t matrix) {
  SetAmbientLight(block, LoadU32(set + lf::kAmbient));
  GuestFrame frame(16);
  const std::uint32_t direction = frame.at(0);
  for (std::uint32_t i = 0; i < kHangarLights; ++i) {
    const std::uint32_t colour = LoadU32(set + lf::kColours + 4 * i);
    if (colour == 0) continue;
    // The turned direction goes into a temporary, so the light set keeps its original directions
    // and can be applied again every frame without the turns adding up.
    sce::TransformVector(direction, matrix, set + lf::kDirections + 16 * i);
    SetDirectionalLight(block, direction, colour, static_cast<std::int32_t>(i));
  }
}

// Makes two matrices from the same angles: one with the rotation alone and one with the position
// added. The position is in model units, as the factor of ten is already in the camera matrices.
void MakePlacementMatrices(std::uint32_t rotation, std::uint32_t world, std::uint32_t angles, std::uint32_t position) {
  SetIdentityMatrix(rotation);
  RotateMatrixYXZ(rotation, rotation, angles);
  sce::TranslateMatrix(world, rotation, position);
}

// Turns the vector from object to camera into two angles and builds a matrix from their negatives.
// The result depends on both positions, so it has to be made again for each object and whenever
// the camera moves.
void MakeShineMatrix(std::uint32_t out, std::uint32_t camera, std::uint32_t position) {
  const std::uint32_t eye = camera + camera_field::kPosition;
  // The camera's position is in the enlarged space, so the object's position is brought there too
  // before the two are subtracted.
  const float qx = FpuMul(10.0f, LoadF32(position));
  const float qy = FpuMul(10.0f, LoadF32(position + 4));
  const float qz = FpuMul(10.0f, LoadF32(position + 8));
  GuestFrame frame(32);
  const std::uint32_t u = frame.at(0), angles = frame.at(16);
  // The vector swaps height and depth and weights x by 3.5. For an object at the origin and an eye
  // at (100, -200, 1600) it is (350, 1600, 3400): 100 x 3.5, the depth, then 200 + 3200.
  StoreVec4(u, FpuMul(FpuSub(LoadF32(eye), qx), 3.5f), FpuSub(LoadF32(eye + 8), qz),
            FpuAdd(FpuSub(-LoadF32(eye + 4), qy), 3200.0f), 0.0f);
  VectorToAngles(angles, u);
  sce::MakeUnitMatrix(out);
  sce::RotateMatrixZ(out, out, -LoadF32(angles + 4));
  sce::RotateMatrixX(out, out, -LoadF32(angles));
}

// --- Drawing -------------------------------------------------------------------------------------------

void DrawHangarViewIfReady(std::uint32_t table, std::uint32_t view) {
  const std::int32_t state = LoadS32(view + vf::kState);
  if (state == kHangarViewShown) {
    // 15 selects all four layers: 1 the hangar models, 2 the light grids, 4 the aircraft, 8 the
    // parts. States outside both tests draw nothing, not even the fade.
    DrawHangarView(table, view, 15);
  } else if (state >= kHangarViewBrowsing && state <= kHangarViewBuilding) {
    DrawHangarView(table, view, 3);  // hangar and light grids only
  }
}

void DrawHangarView(std::uint32_t table, std::uint32_t view, std::uint32_t layers) {
  if (layers != 0) {
    const std::uint32_t camera = view + vf::kCamera;
    // Bit 0 of the mask is the aircraft and the bits above it are the parts, which is why the part
    // passes get it shifted by one. Mask 1011 (binary) shows the aircraft with parts 0 and 2.
    const std::uint32_t mask = LoadU16(view + vf::kPartMask);
    const bool hide = LoadS32(view + vf::kHideShadows) != 0;
    const std::uint32_t fog = LoadU32(view + vf::kFogColour);
    DrawDepthClear(table);
    // Slot 0 takes the first hangar model and a light grid, slot 1 the mirrored copies, slot 2 the
    // second hangar model, slot 3 the shadows, and slot 4 the bodies and the other grid. The
    // shadows have kind 0, so they are tested without writing depth.
    constexpr std::int32_t kKinds[5] = {2, 1, 1, 0, 1};
    for (std::uint32_t s = 0; s < 5; ++s) SendViewSlotSetup(table, s, fog, kKinds[s]);

    if ((layers & 1) != 0) {
      DrawLitModel(view + vf::kModelA, view + vf::kLightingA, view, table, 0);
      DrawLitModel(view + vf::kModelB, view + vf::kLightingA, view, table, 2);
    }
    if ((layers & 2) != 0) {
      DrawFloorLightGrid(LoadF32(kGridAHeight), 260.0f, LoadF32(kGridABrightness), table, 0, view);
      DrawFloorLightGrid(LoadF32(kGridBHeight), 240.0f, 1.0f, table, 4, view);
    }

    const std::uint32_t placement = Placement(view);
    if ((layers & 4) != 0 && (mask & 1u) != 0 && placement != 0) {
      const std::uint32_t c = ShownColour(view);
      const std::uint32_t block = LoadU32(placement + pf::kModels);
      // The mirrored body goes with the mirrored lights; with the ordinary ones the reflection
      // would be lit from the wrong side.
      DrawLitModel(block + kAircraftMirroredBodies + kDisplayModelSize * c, view + vf::kLightingB, view, table, 1);
      if (!hide) DrawLitModel(block + kAircraftShadow, view + vf::kLightingA, view, table, 3);

      const std::uint32_t body = block + kAircraftBodies + kDisplayModelSize * c;
      // The body does the steps of DrawLitModel one by one, because its lights and its rotation
      // have to be recomputed from the camera in between.
      SendDisplayModelSetup(body, table, 4);
      BuildViewMatrixPackets(body, camera, table, 4, view + vf::kViewVector);
      SendDisplayModelTexture(body, table, 4, 1);
      GuestFrame frame(3 * 64);
      const std::uint32_t shine = frame.at(0), rotation = frame.at(64), world = frame.at(128);
      MakeShineMatrix(shine, camera, placement + pf::kPosition);
      // This lighting block is shared with the parts. It is rewritten for each object right before
      // that object's packets are built, so the two calls must stay together.
      ApplyLightSetTransformed(view + vf::kLightingC, view + vf::kLightSet, shine);
      BuildLightingPackets(view + vf::kLightingC, camera, table, 4, 1);
      MakePlacementMatrices(rotation, world, placement + pf::kAngles, placement + pf::kPosition);
      // Only the rotation is combined with the shine matrix. The world matrix, which carries the
      // position, keeps the true placement.
      sce::MultiplyMatrix(rotation, rotation, shine);
      SetDisplayModelMatrices(body, rotation, world);
      DrawDisplayModel(body, camera, table, 4, 0);
    }

    if ((layers & 8) != 0) {
      DrawPartReflections(table, 1, view, mask >> 1);
      if (!hide) DrawPartShadows(table, 3, view, mask >> 1);
      DrawParts(table, 4, view, mask >> 1);
    }
  }
  // The fade is drawn even with no layers selected, in a slot of its own after those used above.
  DrawBlackFade(LoadF32(view + vf::kFade + fade_field::kLevel), table, 6);
}

void DrawPartReflections(std::uint32_t table, std::uint32_t slot, std::uint32_t view, std::uint32_t bits) {
  const std::uint32_t camera = view + vf::kCamera;
  GuestFrame frame(3 * 64);
  const std::uint32_t mirror = frame.at(0), rotation = frame.at(64), world = frame.at(128);
  MakeMirrorY(mirror);
  ForEachPart(
      table, slot, view, bits, kPartMirrored,
      [&] {
        // The lights and view matrices are the same for all parts of this pass, so they are sent
        // once before the first part and with no particular model.
        BuildLightingPackets(view + vf::kLightingB, camera, table, slot, 0);
        BuildViewMatrixPackets(0, camera, table, slot, view + vf::kViewVector);
      },
      [&](std::uint32_t placement) {
        const std::uint32_t model = LoadU32(placement + pf::kModels) + kPartMirrored;
        MakePlacementMatrices(rotation, world, placement + pf::kAngles, placement + pf::kPosition);
        // The mirror is multiplied in after the placement is made, on the right, so each part is
        // flipped about its own base and stays at its place on the floor.
        sce::MultiplyMatrix(rotation, rotation, mirror);
        sce::MultiplyMatrix(world, world, mirror);
        SendDisplayModelTexture(model, table, slot, 1);
        SetDisplayModelMatrices(model, rotation, world);
        DrawDisplayModel(model, camera, table, slot, 0);
      });
}

void DrawPartShadows(std::uint32_t table, std::uint32_t slot, std::uint32_t view, std::uint32_t bits) {
  const std::uint32_t camera = view + vf::kCamera;
  GuestFrame frame(2 * 64);
  const std::uint32_t rotation = frame.at(0), world = frame.at(64);
  ForEachPart(
      table, slot, view, bits, kPartShadow,
      [&] {
        BuildLightingPackets(view + vf::kLightingA, camera, table, slot, 0);
        BuildViewMatrixPackets(0, camera, table, slot, view + vf::kViewVector);
      },
      [&](std::uint32_t placement) {
        const std::uint32_t model = LoadU32(placement + pf::kModels) + kPartShadow;
        // Shadows use the plain placement without a mirror and the ordinary lights of the first
        // lighting block.
        MakePlacementMatrices(rotation, world, placement + pf::kAngles, placement + pf::kPosition);
        SendDisplayModelTexture(model, table, slot, 1);
        SetDisplayModelMatrices(model, rotation, world);
        DrawDisplayModel(model, camera, table, slot, 0);
      });
}

void DrawParts(std::uint32_t table, std::uint32_t slot, std::uint32_t view, std::uint32_t bits) {
  const std::uint32_t camera = view + vf::kCamera;
  GuestFrame frame(3 * 64);
  const std::uint32_t shine = frame.at(0), rotation = frame.at(64), world = frame.at(128);
  ForEachPart(
      table, slot, view, bits, kPartModel, [] {},
      [&](std::uint32_t placement) {
        const std::uint32_t model = LoadU32(placement + pf::kModels) + kPartModel;
        // The shine depends on where the part stands, so the lights are computed and sent inside
        // the loop. In the two passes above they are sent once for all parts.
        MakeShineMatrix(shine, camera, placement + pf::kPosition);
        ApplyLightSetTransformed(view + vf::kLightingC, view + vf::kLightSet, shine);
        BuildLightingPackets(view + vf::kLightingC, camera, table, slot, 1);
        MakePlacementMatrices(rotation, world, placement + pf::kAngles, placement + pf::kPosition);
        sce::MultiplyMatrix(rotation, rotation, shine);
        SendDisplayModelTexture(model, table, slot, 1);
        SetDisplayModelMatrices(model, rotation, world);
        DrawDisplayModel(model, camera, table, slot, 0);
      });
}

void SendViewSlotSetup(std::uint32_t table, std::uint32_t slot, std::uint32_t fog, std::int32_t kind) {
  const std::uint32_t start = PacketPointer();
  GifWriter g{start + 16};
  // The tag announces six register writes and must match the six Ad calls below; adding or
  // removing one means changing the number too.
  g.AdTag(6, true);
  g.Ad(gs_reg::kTex1_1, 0x60);  // bilinear
  g.Ad(kFogcol, fog);
  // In the GS test register all three values let only pixels above an alpha limit pass, 0x40 for
  // kind 2 and 0 for the others. Kind 0 passes at every depth, while the others must be nearer
  // than what is already there.
  g.Ad(gs_reg::kTest1, kind == 0 ? 0x3000Du : kind == 2 ? 0x7040Du : 0x7000Du);
  // Kind 0 keeps the depth write mask, so what it draws cannot hide later things. The other kinds
  // write depth.
  g.Ad(gs_reg::kZbuf1, kind == 0 ? 0x1310000DCull : 0x310000DCull);
  g.Ad(gs_reg::kClamp1, 0);
  g.Ad(gs_reg::kAlpha1, 0x44);
  OtInsertPacket(table, slot, start, CloseDirectPacket(start, g.at));
}

void DrawFloorLightGrid(float height, float size, float brightness, std::uint32_t table, std::uint32_t slot,
                        std::uint32_t view) {
  const std::uint32_t chain = LoadU32(view + vf::kLightSpriteChain);
  if (chain == 0) {
    LogOnce("hangar-view:no-light-sprites", platform::kLogWarn, "game",
            "the hangar archive gave no light-sprite chain: the floor lights are not drawn");
    return;
  }
  const std::uint32_t camera = view + vf::kCamera;
  const std::uint32_t start = PacketPointer();
  // The packet starts with a call into the sprite chain, so that chain runs before the sprites
  // that follow. The direct packet begins only at `header`: it is closed from there, but the whole
  // is inserted from `start`.
  const std::uint32_t header = WriteDmaCallTag(start, chain);
  GifWriter g{Write2DEnvPacketSized(header + 16, 640, 448)};
  g.AdTag(3, false, kSpritePrim, true);
  g.Ad(gs_reg::kZbuf2, kGridZbuf2);
  g.Ad(gs_reg::kTest2, kGridTest2);
  // The fixed blend factor counts 128 as full strength, so a brightness of 1.0 gives 128 and 0.5
  // gives 64. The blend mode adds the sprite, scaled by this factor, to what is already drawn, so
  // lights brighten the floor and never darken it.
  const std::int32_t factor = FpuFloatToInt(FpuMul(brightness, 128.0f));
  g.Ad(gs_reg::kAlpha2, std::uint64_t{static_cast<std::uint32_t>(factor)} << 32 | 0x68);
  g.Tag(1, true, kGifRegList, 2, gs_reg::kTex0_2 | gs_reg::kRgbaq << 4);
  g.Word(kGridTex0);
  g.Word(kGridWhite);

  // The camera's viewport as the clip rectangle.
  const std::int32_t cx = FpuFloatToInt(LoadF32(camera + camera_field::kCentreX));
  const std::int32_t cy = FpuFloatToInt(LoadF32(camera + camera_field::kCentreY));
  const std::int32_t half_w = LoadS16(camera + camera_field::kViewportWidth) / 2;
  const std::int32_t half_h = LoadS16(camera + camera_field::kViewportHeight) / 2;
  const std::uint64_t clip_min = XyWord(guest::WrapMul(guest::WrapSub(cx, half_w), 16),
                                        guest::WrapMul(guest::WrapSub(cy, half_h), 16));
  const std::uint64_t clip_max = XyWord(guest::WrapMul(guest::WrapAdd(cx, half_w), 16),
                                        guest::WrapMul(guest::WrapAdd(cy, half_h), 16));

  const float projection = LoadF32(camera + camera_field::kProjection);
  // These are the half extents before the perspective divide; each light multiplies them by 1 / w
  // further down.
  const float sx = FpuMul(FpuMul(LoadF32(camera + camera_field::kScaleX), size), projection);
  const float sy = FpuMul(FpuMul(LoadF32(camera + camera_field::kScaleY), size), projection);

  // Each light: projected through the world-to-screen matrix, sized by its
  // distance, faded out with depth (VU rules).
  const Matrix4 m = LoadMatrix4(camera + camera_field::kWorldScreen);
  // The GS takes x and y as 16-bit values, so a coordinate outside 0 to 65535 would wrap round to
  // another place on the screen.
  const auto in_range = [](std::int32_t v) { return v >= 0 && v <= 65535; };
  float x = LoadF32(kGridFirstX);
  // The rows run along z and follow each other along x. Even rows have 9 lights and odd rows 8
  // with their own first z, which makes a staggered grid of 3 x 9 + 2 x 8 = 43 points.
  for (std::uint32_t row = 0; row < 5; ++row) {
    const bool odd = (row & 1u) != 0;
    float z = LoadF32(odd ? kGridOddRowZ : kGridEvenRowZ);
    const std::uint32_t points = odd ? 8 : 9;
    for (std::uint32_t j = 0; j < points; ++j) {
      Vector4 q;
      TransformVector4(q, m, Vector4{x, height, z, 1.0f});
      const float r = VuDiv(1.0f, q[3]);
      const float sx_point = VuMul(q[0], r), sy_point = VuMul(q[1], r), sz_point = VuMul(q[2], r);
      // The test of w drops points behind the camera, which the divide could otherwise bring back
      // onto the screen.
      if (in_range(VuFloatToFixed4(sx_point)) && in_range(VuFloatToFixed4(sy_point)) &&
          VuFloatToFixed4(sz_point) >= 0 && VuFloatToFixed4(q[3]) >= 0) {
        // The fade value follows a line in the distance w. Where it comes out above 1, a second
        // line replaces it and the first blend colour becomes 0 instead of 0x606060.
        float t = VuSub(LoadF32(kGridFadeBase), VuMul(LoadF32(kGridFadeSlope), q[3]));
        std::uint64_t near_colour = kGridNearColour;
        if (t > 1.0f) {
          t = VuMul(LoadF32(kGridFarSlope), VuSub(LoadF32(kGridFarBase), t));
          near_colour = 0;
        }
        // The fade value scales the size as well as the colour, so a light shrinks while it fades.
        const float hx = VuMul(VuMul(r, t), sx), hy = VuMul(VuMul(r, t), sy);
        const std::int32_t x1 = VuFloatToFixed4(VuSub(sx_point, hx)), y1 = VuFloatToFixed4(VuSub(sy_point, hy));
        const std::int32_t x2 = VuFloatToFixed4(VuAdd(sx_point, hx)), y2 = VuFloatToFixed4(VuAdd(sy_point, hy));
        const std::uint64_t colour = LerpColor(t, near_colour, kGridWhite);
        // The corners are tested again because a light whose centre passes may still reach past
        // the range: a centre at 100 with a half width of 120 starts at -20.
        if (in_range(x1) && in_range(y1) && in_range(x2) && in_range(y2) && colour != 0) {
          // The depth has four fraction bits and loses three, so it is twice the screen depth:
          // 1000 becomes 16000 and then 2000. It belongs in the upper half of the vertex word.
          const std::uint64_t depth = std::uint64_t{static_cast<std::uint32_t>(VuFloatToFixed4(sz_point) >> 3)} << 32;
          g.Tag(1, false, kGifRegList, 2, gs_reg::kPrim | gs_reg::kRgbaq << 4);
          g.Word(kSpritePrim);
          g.Word(colour);
          // The texture coordinates run from 0.5 to 63.5 in sixteenths, 8 to 0x3F8, so sampling
          // stays on the texel centres. The clipping returns the new write position, which must be
          // stored back.
          g.at = ClipSpriteSpan(g.at, depth | XyWord(x1, y1), depth | XyWord(x2, y2), UvWord(8, 8),
                                UvWord(0x3F8, 0x3F8), clip_min, clip_max);
        }
      }
      // The step is taken for skipped lights too; inside the test above, one hidden light would
      // shift the rest of its row.
      z = FpuAdd(z, LoadF32(kGridStepZ));
    }
    x = FpuAdd(x, LoadF32(kGridStepX));
  }
  OtInsertPacket(table, slot, start, CloseDirectPacket(header, g.at));
}

// --- Page to view ------------------------------------------------------------------------------------------

void SyncHangarView(std::uint32_t view, std::uint32_t work) {
  namespace hf = hangar_field;
  const std::int32_t colour = LoadS16(work + hf::kColour);
  const std::int32_t countdown = LoadS32(work + hf::kBrowseFrames);
  if (colour != LoadS32(view + vf::kColour) && countdown == 0) StoreS32(view + vf::kColour, colour);
  // The countdown holds back a new aircraft while the page is being browsed, so only the one it
  // settles on is loaded. The colour above waits for it in the same way.
  if (countdown == 0) {
    // The page counts aircraft from 0 and the view from 1: index 4 is aircraft 5. If browsing
    // returns to the aircraft already built, the view is shown again without loading.
    const std::int32_t aircraft = LoadS16(work + hf::kAircraftIndex) + 1;
    if (LoadS32(view + vf::kShownAircraft) == aircraft) {
      if (LoadS32(view + vf::kState) == kHangarViewBrowsing) StoreS32(view + vf::kState, kHangarViewShown);
    } else {
      // The request is ignored while a load is running. As the shown aircraft still differs then,
      // it is repeated on each call until the view accepts it.
      RequestViewAircraft(view, aircraft, colour);
    }
  } else if (countdown > 0) {
    StoreS32(work + hf::kBrowseFrames, countdown - 1);
  }

  // What the view shows: in the buying modes what is on offer, else what is
  // owned, of the selected position.
  const std::uint32_t mode = LoadU16(work + hf::kMode);
  const std::uint32_t d = (mode == 3 || mode == 6) ? kOwnershipOnOffer : kOwnershipOwned;
  std::uint32_t mask = 0;
  const std::int32_t position = LoadS32(work + hf::kPosition);
  // The position limit keeps the shift below 64. With nothing available the mask stays 0, and the
  // hangar is drawn empty.
  if (LoadS32(work + hf::kNothingAvailable) == 0 && position >= 0 && position < 32) {
    const auto state = [&](std::uint32_t word) {
      return static_cast<std::uint32_t>(guest::LoadU64(work + hf::kListOrderWords + 8 * word) >> (2 * position)) & 3u;
    };
    // With colour 1 and weapons 0 and 2 in the wanted state, the mask is 1 + 2 + 8 = 11: bit 0 for
    // the aircraft and bit i + 1 for weapon i.
    if (colour >= 0 && colour <= 2 && state(static_cast<std::uint32_t>(colour)) == d) mask |= 1;
    for (std::uint32_t i = 0; i < 3; ++i)
      if (state(3 + i) == d) mask |= 2u << i;
  }
  StoreU16(view + vf::kPartMask, static_cast<std::uint16_t>(mask));
}

void RequestViewAircraft(std::uint32_t view, std::int32_t aircraft, std::int32_t /*colour*/) {
  const std::int32_t state = LoadS32(view + vf::kState);
  // Only a view that is shown or browsing may change. In the other states a load or build is under
  // way for the current number, and changing it would mix the files of two aircraft.
  if (state != kHangarViewShown && state != kHangarViewBrowsing) return;
  StoreS32(view + vf::kShownAircraft, aircraft);
  StoreS32(view + vf::kState, kHangarViewChanging);
}

std::uint8_t* HangarViewSlot() { return guest::GuestMemory::Instance().HostPointer(kHangarViewWord, 4); }
std::uint8_t* MenuBackgroundSlot() { return guest::GuestMemory::Instance().HostPointer(kMenuBackgroundWord, 4); }

}  // namespace tavo::game
