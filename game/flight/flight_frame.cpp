/*
 * Runs one frame of a flight scene, with a separate handler for normal play, replay, the two
 * trials, the menu scenes and a plain redraw. The handlers that simulate prepare the terrain
 * first, move units and aircraft, then update the views, feed the sounds from the view cameras and
 * draw. Normal play deals with pause requests only after drawing. State passes between the steps
 * through guest memory: the flight work area, the mission state and the main context's flag word,
 * whose pause bit stops the simulation but not the drawing.
 */
#include "flight/flight_frame.h"

#include "aircraft/player/aircraft_motion.h"
#include "aircraft/stand_ins.h"
#include "camera/stand_ins.h"
#include "camera/views/player_views.h"
#include "effects/effect_update.h"
#include "effects/stand_ins.h"
#include "flight/flight_blocks.h"
#include "flight/flight_work_area.h"
#include "flight/mission_blocks.h"
#include "flight/mission_end.h"
#include "flight/mission_phases.h"
#include "flight/event_callbacks.h"
#include "flight/pause_menu.h"
#include "flight/results_track.h"
#include "flight/stand_ins.h"
#include "flight/timed_trials.h"
#include "flight/unit_spawning.h"
#include "flight/unit_visuals.h"
#include "framework/camera_setup.h"
#include "framework/display.h"
#include "framework/flight_overlay.h"
#include "framework/maths.h"
#include "framework/menu_page.h"
#include "framework/scene_manager.h"
#include "guest_memory.h"
#include "hud/stand_ins.h"
#include "input/pad_layer.h"
#include "input/vibration.h"
#include "sound/flight_sound.h"
#include "sound/positional_sound.h"
#include "sound/sound.h"
#include "sound/sound_emitters.h"
#include "world/render/flight_frame.h"
#include "world/render/world_state.h"
#include "world/terrain/terrain_map.h"
#include "world/terrain/unit_models.h"
#include "world/terrain/unit_update.h"

namespace tavo::game {

using guest::GuestCallArgs;
using guest::GuestCallResult;
using guest::LoadF32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

namespace fa = flight_area;
namespace mc = mission_byte;

constexpr std::uint32_t kReplayProjectionWide = 0x40DADCu;  // float: view width with the wide picture
constexpr std::uint32_t kReplayProjection = 0x40DAE0u;      // float
constexpr std::uint32_t kReplayFarDistance = 0x40DAE4u;     // float
constexpr std::uint32_t kReplayDepthNear = 0x40DAE8u;       // float
// The kFlag masks belong to the main context's flag word and the kMissionFlag masks to the mission
// state's, so neither set may be tested against the other word.
constexpr std::uint32_t kFlagBlockPause = 0x800u;
constexpr std::uint32_t kFlagPauseByPlayer1 = 0x2000u;
constexpr std::uint32_t kMissionFlagNoPause = 0x40000u;
constexpr std::uint32_t kMissionFlagEndRecording = 0x8000u;
constexpr std::uint32_t kMissionFlagLoopSounds = 0x10000000u;
constexpr std::uint32_t kMenuButton6 = 0x40u;
constexpr std::uint32_t kMaxPlayers = 2;

GuestCallResult* Done(GuestCallResult* result) {
  *result = GuestCallResult{};
  return result;
}

// Nothing is cached: each accessor follows its guest word again at every call, so a flag stored by
// one step is seen by the next test in the same frame.
std::uint32_t Area() { return GetFlightWorkAreaAddress(); }
std::uint32_t Context() { return LoadU32(kMissionContextWord); }
std::uint32_t PlayerCount() { return LoadU8(Context() + mc::kPlayerCount); }
// Loops over players touch per-player records of two players only.
std::uint32_t Players() { return PlayerCount() < kMaxPlayers ? PlayerCount() : kMaxPlayers; }
std::uint32_t MissionState() { return LoadU32(kMissionStateWord); }
std::uint32_t MissionFlags() { return LoadU32(MissionState() + mission_state::kFlags); }
std::uint32_t MainFlags() { return LoadU32(GetMainContextAddress() + scene_field::kFlags); }
bool Paused() { return (MainFlags() & kFlagPaused) != 0; }
std::uint32_t View(std::uint32_t i) { return Area() + fa::kViews + fa::kViewBytes * i; }
// Two loads: the header word leads to the unit table header, which holds one 4-byte record address
// per player.
std::uint32_t ListenerRecord(std::uint32_t player) {
  return LoadU32(LoadU32(kUnitTableHeaderWord) + kListenerRecords + 4 * player);
}

// Changes the recording bit alone and keeps the other flags of the work area.
void SetRecording(bool on) {
  const std::uint32_t at = Area() + fa::kFlags;
  StoreU32(at, on ? LoadU32(at) | kFlightRecording : LoadU32(at) & ~kFlightRecording);
}
bool Recording() { return (LoadU32(Area() + fa::kFlags) & kFlightRecording) != 0; }
void CountSimulatedFrame() { StoreU32(Area() + fa::kSimFrames, LoadU32(Area() + fa::kSimFrames) + 1); }

void UpdateHudStates() {
  for (std::uint32_t p = 0; p < Players(); ++p) UpdatePlayerHudState(p);
}

void SilencePlayers() {
  for (std::uint32_t p = 0; p < Players(); ++p) {
    ReleaseAircraftSounds(p);
    SetPlayerFlightSoundActive(p, 0);
  }
}

// In a paused frame the aircraft sounds are released and nothing else runs. Otherwise the source
// lists are built once, before the loop plays each view's events.
void PlayFrameSounds() {
  if (Paused()) {
    SilencePlayers();
    return;
  }
  for (std::uint32_t p = 0; p < Players(); ++p) UpdatePlayerAircraftSounds(p);
  UpdateFlightSoundChannels();
  BuildSoundSourceLists();
  UpdateSoundListeners();
  const std::uint32_t views = LoadU8(Area() + fa::kActiveViews);
  // The view index also serves as player and listener index, hence the bound of two whatever the
  // byte holds. With one active view only player 0's listener is updated here.
  for (std::uint32_t i = 0; i < views && i < kMaxPlayers; ++i) {
    const std::uint32_t camera = View(i) + fa::kViewCamera;
    PlaySoundEvents(camera);
    PlayPlayerSounds(i, camera);
    const std::uint32_t listener = ListenerRecord(i);
    // The listener receives addresses inside the view, not copies, and must have them before its
    // emitters are updated.
    StoreU32(listener + 16, camera);
    StoreU32(listener + 20, View(i) + fa::kViewCameraPosition);
    UpdateSoundEmitters(listener);
  }
}

// The table entry is followed without a null test, so entry 0, and entry 1 in a two-player flight,
// must point at a unit.
bool UnitFlown(std::uint32_t index) {
  return (LoadU32(LoadU32(kUnitPointerTable + 4 * index) + unit_field::kFlags) & unit_flag::kAlive) != 0;
}

// Once paused, the frame belongs to the menu and no new request is looked at. A request needs the
// units of the players alive, and it sets kFlagPauseNext rather than kFlagPaused.
void HandlePauseRequests() {
  const std::uint32_t flags = MainFlags();
  if (flags & kFlagPaused) {
    PauseMenuFrame();
    return;
  }
  if (flags & kFlagBlockPause) return;
  if (UnitFlown(0)) {
    if (PlayerCount() == 1) {
      if (!(MissionFlags() & kMissionFlagNoPause) && (IsMenuButton6Pressed(0) || IsPadDisconnected(0)))
        RequestFlightPause((flags & ~kFlagPauseByPlayer1) | kFlagPauseNext);
    } else if (UnitFlown(1)) {
      // With two players a single lost pad does not pause; both must be gone, and the pause then
      // counts as player 0's.
      if (IsMenuButton6Pressed(0) || (IsPadDisconnected(0) && IsPadDisconnected(1)))
        RequestFlightPause((flags & ~kFlagPauseByPlayer1) | kFlagPauseNext);
      // The flags are read afresh because the request above may just have stored kFlagPauseNext.
      // If both players press in the same frame, player 0 therefore keeps the pause.
      if (!(MainFlags() & kFlagPauseNext) && IsMenuButton6Pressed(1))
        RequestFlightPause(MainFlags() | kFlagPauseByPlayer1 | kFlagPauseNext);
    }
  }
  if (MainFlags() & kFlagPauseNext) SetMessageFlag1000();
}

// The listener of the replay: the view player when the mission has one. The
// listener table has records for two players only.
std::uint32_t ReplayListener() {
  // A view player of 1 in a one-player flight falls back to 0.
  const std::uint32_t q = LoadU8(Context() + mc::kViewPlayer);
  return q < Players() ? q : 0;
}

// Unlike PlayFrameSounds this has no pause test, so views and aircraft sounds are also updated in
// paused frames.
void TrialSounds() {
  UpdatePlayerViews();
  UpdatePlayerAircraftSounds(0);
  UpdateFlightSoundChannels();
  BuildSoundSourceLists();
  UpdateSoundListeners();
  PlaySoundEvents(Area() + fa::kViewCamera);
  PlayPlayerSounds(0, Area() + fa::kViewCamera);
  AttachListenerToFirstView(0);
}

}  // namespace

GuestCallResult* FlightPlayFrame(GuestCallResult* result, GuestCallArgs*) {
  // The index follows the count of simulated frames, so equal counts start from the same index.
  // The count stands still during a pause, and paused frames repeat it.
  SetRandomTableIndex(LoadU32(Area() + fa::kSimFrames));
  PrepareTerrainFrame();
  RunFlightSimulationStep();
  UpdatePlayerViews();
  PlayFrameSounds();
  RenderFlightFrame();
  HandlePauseRequests();
  return Done(result);
}

// The scene step is read once at the top, so a change made by a step routine at the end takes
// effect next frame, and at most one of those routines runs per frame.
void RunFlightSimulationStep() {
  if (Paused()) return;
  const std::uint32_t step = GetSceneStep();
  const std::uint32_t area = Area();
  const std::uint32_t context = Context();
  // Step 12 records its first 180 frames only: a step frame count of 179 still records, 180 does
  // not. The bit must be set before the Recording test further down.
  SetRecording(step == 10 || step == 11 ||
               (step == 12 && LoadU32(area + fa::kStepFrames) < 180 && !(MissionFlags() & kMissionFlagEndRecording)));
  if (LoadU8(context + mc::kMissionId) == 8) FlightMessageTick();
  UpdateAllUnits();
  MoveWeapons();
  MoveAllAircraft();
  UpdateWeaponHits();
  UpdateUnitVisuals();
  UpdateEffectPools();
  UpdateHudStates();
  if (Recording()) RecordReplayFrame();
  if (step == 10 || step == 11) RecordResultsTrack();
  const std::uint32_t mode = GetFlightMode();
  if ((mode == 0 || mode == 3) && LoadU8(context + mc::kPlayMode) != 3) FlightMessageUpdate();
  UpdateVibration();
  // Depends on the mode alone, so in mode 3 it runs even when play mode 3 has skipped the message
  // update.
  if (mode == 3) ApplyMessageStateBits();
  TickHudMessages();
  CountSimulatedFrame();
  UpdateWeaponTrackers();
  if (step == 10) {
    RunOpeningStep();
  } else if (step == 11) {
    RunMissionPhaseStep();
  } else if (step == 12) {
    if (PlayerCount() == 2) func_00119000();
    else RunMissionEndStep();
    // This count rises in step 12 only, while kSimFrames rises in every simulated frame.
    const std::uint32_t state = MissionState();
    StoreU32(state + mission_state::kPlayFrames, LoadU32(state + mission_state::kPlayFrames) + 1);
  }
}

// Units are not simulated here: ReplayControl takes the place of UpdateAllUnits and
// MoveAllAircraft, and the joint matrices are updated after it. Weapons, hits and effects run in
// step 17 only.
GuestCallResult* func_0010B930(GuestCallResult* result, GuestCallArgs*) {
  PrepareTerrainFrame();
  ReplayControl();
  UpdateUnitJointMatrices(LoadU32(kUnitModelTableWord));
  if (GetSceneStep() == 17) {
    MoveWeapons();
    UpdateWeaponHits();
    UpdateEffectPools();
  }
  SetupReplayView();
  UpdateFlightCamera();
  BuildSoundSourceLists();
  UpdateSoundListeners();
  const std::uint32_t q = ReplayListener();
  AttachListenerToFirstView(q);
  PlaySoundEvents(Area() + fa::kViewCamera);
  PlayPlayerSounds(q, Area() + fa::kViewCamera);
  if (MissionFlags() & kMissionFlagLoopSounds) UpdateLoopSounds(Area() + fa::kViewCamera, 0);
  RenderFlightFrame();
  return Done(result);
}

// Rewrites view 0 every replay frame and forces a single active view. It has to run before
// UpdateFlightCamera and the sound calls that use this camera.
void SetupReplayView() {
  const std::uint32_t area = Area();
  const std::uint32_t view = View(0);
  const std::uint32_t camera = view + fa::kViewCamera;
  const std::uint32_t main = GetMainContextAddress();
  StoreU8(area + fa::kActiveViews, 1);
  StoreU8(view + 4, 4);
  StoreU8(view + 5, 0);
  StoreU32(view + 0, 0x80000001u);
  // The view gets the same player index that the caller uses for the listener.
  StoreU8(view + 6, static_cast<std::uint8_t>(ReplayListener()));
  StoreU8(view + 7, 0);
  // Only the width depends on the picture: 640 by 480 is 4:3, and the wide picture keeps 480 and
  // loads its own width.
  const float width = (LoadU32(main + scene_field::kFlags) & kFlagWidePicture) ? LoadF32(kReplayProjectionWide)
                                                                                : 640.0f;
  SetCameraProjection(width, 480.0f, LoadF32(kReplayProjection), 1.0f, LoadF32(kReplayFarDistance), camera);
  SetCameraViewport(1.0f, LoadF32(kReplayDepthNear), camera, 0, 0, LoadU16(main + 112), LoadU16(main + 114));
  // Copied after both setters, so that the second camera carries this frame's projection and
  // viewport.
  CopyCameraProjection(view + fa::kViewSecondCamera, camera);
  CopyCameraViewport(view + fa::kViewSecondCamera, camera);
}

// Simulates without weapon movement or hits. RunTrial1Steps and the sounds stand outside the pause
// test and run in paused frames too.
GuestCallResult* func_0010BAB8(GuestCallResult* result, GuestCallArgs*) {
  PrepareTerrainFrame();
  if (!Paused()) {
    const std::uint32_t step = GetSceneStep();
    // Step 22 records while its frame count is below 120, so 119 is the last value recorded.
    SetRecording(step == 20 || step == 21 || (step == 22 && LoadU32(Area() + fa::kStepFrames) < 120));
    UpdateAllUnits();
    MoveAllAircraft();
    UpdateUnitVisuals();
    UpdateEffectPools();
    UpdateHudStates();
    FlightMessageUpdate();
    UpdateVibration();
    TickHudMessages();
    if (Recording()) RecordReplayFrame();
    CountSimulatedFrame();
  }
  RunTrial1Steps();
  TrialSounds();
  UpdateLoopSounds(Area() + fa::kViewCamera, 0);
  RenderFlightFrame();
  return Done(result);
}

// Follows the first trial's order but leaves the recording bit alone, records no replay frames and
// updates no loop sounds.
GuestCallResult* func_0010BB98(GuestCallResult* result, GuestCallArgs*) {
  PrepareTerrainFrame();
  if (!Paused()) {
    UpdateAllUnits();
    MoveAllAircraft();
    UpdateUnitVisuals();
    UpdateEffectPools();
    UpdateHudStates();
    FlightMessageUpdate();
    UpdateVibration();
    TickHudMessages();
    CountSimulatedFrame();
  }
  RunTrial2Steps();
  TrialSounds();
  RenderFlightFrame();
  return Done(result);
}

// No simulation and no terrain preparation, so the scene stands still behind the menu while the
// views are still updated.
GuestCallResult* func_0010BC68(GuestCallResult* result, GuestCallArgs*) {
  PauseMenuInput(kPauseSubMenuList);
  SilencePlayers();
  UpdatePlayerViews();
  RenderFlightFrame();
  return Done(result);
}

GuestCallResult* func_0010BCD8(GuestCallResult* result, GuestCallArgs*) {
  PrepareTerrainFrame();
  UpdateAllUnits();
  // Must follow UpdateAllUnits, so that the saved position overwrites whatever that update did to
  // the player's unit.
  HoldPlayerAtSavedPosition();
  PauseMenuInput(kSpecialWeaponList);
  FlightMessageUpdate();
  UpdatePlayerViews();
  UpdatePlayerAircraftSounds(0);
  UpdateFlightSoundChannels();
  RenderFlightFrame();
  return Done(result);
}

GuestCallResult* func_0010BA98(GuestCallResult* result, GuestCallArgs*) {
  UpdatePlayerViews();
  RenderFlightFrame();
  return Done(result);
}

// The light lists are cleared before the current area's are added, otherwise those of earlier
// frames would remain.
void PrepareTerrainFrame() {
  const std::uint32_t map = LoadU32(kTerrainMapWord);
  const std::uint32_t lights = LoadU32(kAreaLightListWord);
  UpdateTerrainMapArea(map);
  LoadTerrainAreaRegisters(LoadU32(kTerrainDrawStateWord));
  ClearAreaLightLists(lights);
  // Area entries are 100 bytes, so index 2 lies 200 bytes past the base. The index is read after
  // UpdateTerrainMapArea to get the updated area.
  const std::uint32_t current = LoadU32(map) + 100 * LoadU32(map + 4);
  AddAreaLightList(lights, LoadU32(current + 68), LoadU32(current + 80));
}

// Any player's listener can be tied to view 0, which the replay needs when it follows player 1 in
// its single view.
void AttachListenerToFirstView(std::uint32_t player) {
  const std::uint32_t listener = ListenerRecord(player);
  StoreU32(listener + 16, Area() + fa::kViewCamera);
  StoreU32(listener + 20, Area() + fa::kViewCameraPosition);
  UpdateSoundEmitters(listener);
}

// Restores words 0, 8, 12 and 20 of unit 0 from the mission state, bit for bit; words 4 and 16
// keep the unit's own values. The cleared words would read as 0.0 if taken as floats.
void HoldPlayerAtSavedPosition() {
  const std::uint32_t unit = LoadU32(kUnitPointerTable);
  const std::uint32_t aircraft = LoadU32(unit + unit_field::kAircraft);
  const std::uint32_t state = MissionState();
  StoreU32(unit + 0, LoadU32(state + 0));
  StoreU32(unit + 8, LoadU32(state + 8));
  StoreU32(aircraft + 392, LoadU32(aircraft + 392) | 0x800000u);
  StoreU32(unit + 12, LoadU32(state + 12));
  StoreU32(unit + 20, LoadU32(state + 20));
  for (std::uint32_t o = 32; o <= 44; o += 4) StoreU32(unit + o, 0);
  for (std::uint32_t o = 0; o <= 12; o += 4) StoreU32(aircraft + o, 0);
  for (std::uint32_t o : {324u, 312u, 316u, 320u}) StoreU32(aircraft + o, 0);
}

std::uint32_t GetMainContextAddress() { return LoadU32(kMainContextPointerWord); }

bool IsPadDisconnected(std::uint32_t player) { return LoadU32(GetPlayerControlRecord(player)) == kPadTypeNone; }

bool IsMenuButton6Pressed(std::uint32_t player) {
  // Button records are 16 bytes apart with the tested word at 4, so player 1's word is at 20 from
  // the button offset.
  return (LoadU32(GetMainContextAddress() + kMenuButtonOffset + 4 + 16 * player) & kMenuButton6) != 0;
}

// Replaces the whole flag word, so the caller must pass the current flags with its changes merged
// in.
void RequestFlightPause(std::uint32_t flags) {
  StoreU32(GetMainContextAddress() + scene_field::kFlags, flags);
  PauseStream(0, 1);
  ResetSeChannels();
  StopSoundEvents();
  ClearPlayerSoundLists();
  ResetPauseMenu();
}

void SetOverlayTimestamp(std::uint32_t overlay, std::uint32_t value) { StoreU32(overlay + overlay_field::kTime, value); }

void SetOverlayMask(std::uint32_t overlay, std::uint32_t mask) {
  // Keeps the low 16 bits: 0x12345 is stored as 0x2345.
  StoreU16(overlay + overlay_field::kModeBits, static_cast<std::uint16_t>(mask));
}

// Does nothing while the overlay's box count byte is zero; otherwise the low byte of the mode is
// stored.
void SetOverlayCameraMode(std::uint32_t overlay, std::uint32_t mode) {
  if (LoadU8(overlay + overlay_field::kBoxes) != 0) StoreU8(overlay + overlay_field::kMode, static_cast<std::uint8_t>(mode));
}

}  // namespace tavo::game
