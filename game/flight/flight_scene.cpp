/*
 * Drives one flight as a step machine, called once per frame through SceneFlight. A step change
 * first runs entry work, then the step's handler is fetched from a table in guest memory, and exit
 * work follows once the handler has had its chance to request another step or scene. The set-up
 * handlers form a chain: data files are loaded and turned into pointer tables, sound banks follow,
 * then the sub-systems are allocated and finally reset for the start. Shared state lives in guest
 * memory, chiefly the flight work area, the mission context and the main context flags, so it is
 * read afresh through small accessors. The arena top recorded after creation lets the start step
 * drop later allocations and build the mission blocks again.
 */
#include "flight/flight_scene.h"

#include "camera/stand_ins.h"
#include "effects/effect_arena.h"
#include "effects/stand_ins.h"
#include "flight/flight_blocks.h"
#include "flight/flight_frame.h"
#include "flight/flight_work_area.h"
#include "flight/mission_blocks.h"
#include "flight/mission_phases.h"
#include "flight/event_callbacks.h"
#include "flight/pause_menu.h"
#include "flight/stand_ins.h"
#include "flight/unit_snapshots.h"
#include "flight/unit_spawning.h"
#include "flight/view_fades.h"
#include "framework/arena.h"
#include "framework/cd_loader.h"
#include "framework/display.h"
#include "framework/maths.h"
#include "framework/menu_page.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "guest_memory.h"
#include "hud/stand_ins.h"
#include "input/vibration.h"
#include "saving/mission_records.h"
#include "session_log.h"
#include "sound/flight_sound.h"
#include "sound/sound.h"
#include "sound/sound_emitters.h"
#include "world/render/flight_frame.h"
#include "world/render/render_resources.h"
#include "world/sky/sky_pass.h"

namespace tavo::game {

using guest::GuestCallArgs;
using guest::GuestCallResult;
using guest::LoadF32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU32;
using guest::StoreU8;

namespace {

namespace fa = flight_area;
namespace mc = mission_byte;

constexpr std::uint32_t kMissionStartHook = 0x0010A230u;
constexpr std::uint32_t kSequenceContextWord = 0x410B18u;
constexpr std::uint32_t kStreamSelectWord = 0x410E90u;  // addresses a word whose bit 0 picks the stream set
constexpr std::uint32_t kStreamReadyOffset = 0x34;      // word: 1 once the channel is ready
constexpr std::uint32_t kPlayerBankIds = 0x33D86Cu;     // word per player, 192 bytes apart
// SceneFlight rewrites this flag each frame: cleared on steps 11 and 28, set on the others.
constexpr std::uint32_t kFlagBlockPause = 0x800u;
constexpr std::uint32_t kFlagSceneEntryClears = 0x20000u;
constexpr std::uint32_t kMissionFlagPhaseGoal = 0x100u;

// Two players at most have views with fades, control records and banks.
constexpr std::uint32_t kMaxPlayers = 2;

// Zeroes the whole result, so a handler returns no leftover register values to its guest caller.
GuestCallResult* Done(GuestCallResult* result) {
  *result = GuestCallResult{};
  return result;
}

std::uint32_t Area() { return GetFlightWorkAreaAddress(); }
std::uint32_t Context() { return LoadU32(kMissionContextWord); }
std::uint32_t MissionId() { return LoadU8(Context() + mc::kMissionId); }
std::uint32_t PlayerCount() { return LoadU8(Context() + mc::kPlayerCount); }
std::uint32_t MissionState() { return LoadU32(kMissionStateWord); }
std::uint32_t Main() { return MainContextAddress(); }
std::uint32_t MainFlags() { return LoadU32(Main() + scene_field::kFlags); }
void SetMainFlags(std::uint32_t flags) { StoreU32(Main() + scene_field::kFlags, flags); }

std::uint32_t MissionFilePointer(std::uint32_t k) { return LoadU32(Area() + fa::kMissionFilePointers + 4 * k); }
// The player number is not checked here. A value past 1 would read beyond the two players' tables,
// so callers must limit it first.
std::uint32_t AircraftFilePointer(std::uint32_t player, std::uint32_t k) {
  return LoadU32(Area() + fa::kAircraftFilePointers + fa::kAircraftFileStride * player + 4 * k);
}

// Writes the current level as well as target and time, so the fade starts from a known value
// whatever the view showed before.
void SetFade(std::uint32_t player, float level, float target, float time) {
  const std::uint32_t area = Area();
  StoreF32(area + fa::kFadeLevel + 4 * player, level);
  StoreF32(area + fa::kFadeTarget + 4 * player, target);
  StoreF32(area + fa::kFadeTime + 4 * player, time);
}

// Caps loops over the per-player arrays: a stored count of 3 gives 2, while 0 gives 0 and the
// loops do nothing.
std::uint32_t Players() { return PlayerCount() < kMaxPlayers ? PlayerCount() : kMaxPlayers; }

void EnterPlayStep() {
  const std::uint32_t state = MissionState();
  // Play mode 3 starts without the phase goal flag; a flag that is already set is left as it is.
  if (LoadU8(Context() + mc::kPlayMode) != 3)
    StoreU32(state + mission_state::kFlags, LoadU32(state + mission_state::kFlags) | kMissionFlagPhaseGoal);
  const std::uint32_t area = Area();
  StoreU32(area + fa::kFlags, LoadU32(area + fa::kFlags) | kFlightSnapViews);
  // Views already at level 0 are skipped, so a fade is started just for those still partly
  // covered.
  for (std::uint32_t p = 0; p < Players(); ++p)
    if (LoadF32(area + fa::kFadeLevel + 4 * p) != 0.0f) SetPlayerFadeTarget(0.0f, 0.5f, p);
}

// Runs before the handler, on the frame the step change is seen. Steps without a case need no
// entry work.
void RunStepEntry(std::uint32_t step) {
  const std::uint32_t area = Area();
  switch (step) {
    case 2: case 3: case 4: case 5: StartFlightDataLoad(); break;
    // Restarts the bank loader. A state of 8 left from an earlier flight would make func_0010FDE8
    // request step 30 at once, with no bank loaded.
    case 6: StoreU32(kBankLoadStateWord, 0); break;
    case 10: EnterMissionStartStep(); break;
    case 11: EnterPlayStep(); break;
    case 12: EnterStep12(); break;
    case 13:
      // The mark opened here stays open across steps and is popped by the exit of step 15, so the
      // two must stay paired.
      ArenaPushMark();
      SaveUnitSnapshot();
      StoreF32(area + fa::kFadeLevel, 1.0f);
      break;
    case 16:
      SetupReplayView();
      EnterReplay();
      break;
    case 19:
      StoreF32(area + fa::kFadeLevel, 1.0f);
      StoreU8(Context() + mc::kSequence, 0);
      LoadSequence();
      break;
    case 20:
      // The level is set to 1 first, which gives the fade towards 0 something to fade from.
      StoreF32(area + fa::kFadeLevel, 1.0f);
      SetPlayerFadeTarget(0.0f, 0.5f, 0);
      EnterStep20();
      break;
    case 25: EnterStep25(); break;
    case 28:
      SetPlayerFadeTarget(0.0f, 0.0f, 0);
      ResetPauseSubMenu();
      ResetSeChannels();
      break;
    case 29: EnterStep29(); break;
    default: break;
  }
}

// Takes the step that ran this frame and reads the request flags after its handler, so a request
// made by that handler is handled in the same frame. A scene request wins over a step request and
// does the clean-up of step 18 alone.
void RunStepExit(std::uint32_t step) {
  const std::uint32_t requests = LoadU32(Main() + scene_field::kRequestFlags);
  if (requests & kRequestScene) {
    if (step == 18) LeaveStep18();
    return;
  }
  if (!(requests & kRequestStep)) return;
  switch (step) {
    case 15:
      // The snapshot is restored while the arena mark from step 13 is still open; popping first
      // would release memory taken since that mark.
      RestoreUnitSnapshot();
      ArenaPopMark();
      ResetAfterSequence();
      break;
    case 18: LeaveStep18(); break;
    case 27:
      // Step 27 needs its resume work just when play continues at step 11; other targets skip it.
      if (LoadU16(Main() + scene_field::kNextStep) == 11) ResumeAfterStep27();
      break;
    case 29: LeaveStep29(); break;
    default: break;
  }
}

void RunStepHandler(std::uint32_t step) {
  // These steps have their handler replaced by a plain redraw while the simulation is frozen.
  // Other steps, loading included, still run from the table.
  const bool frozen_step = step == 10 || step == 11 || step == 12 || step == 19;
  if (guest::IsSimulationFrozen() && frozen_step) {
    RunFrozenFlightFrame(step != 19);
    // The handler of step 19 does not run while frozen, so the skip button has to be polled here.
    if (step == 19) CheckSequenceSkip();
    return;
  }
  // The step comes from the main context; a step past the table's end would
  // take its handler from whatever guest data follows the table.
  if (step >= kFlightStepCount) {
    LogOnce("flight:step-out-of-table", platform::kLogWarn, "game",
            "SceneFlight: step %u has no entry in the step table (frame skipped)", step);
    return;
  }
  GuestCallResult result{};
  GuestCallArgs args{};
  // Entries are 4-byte guest addresses: step 10 reads its handler from 0x2A1620 + 40 = 0x2A1648.
  guest::CallTranslatedIndirect(&result, LoadU32(kFlightStepTable + 4 * step), &args);
}

// The CD file of a loading step.
std::uint32_t DataFileOfStep(std::uint32_t step) {
  const std::uint32_t context = Context();
  // Each colour has its own run of files, indexed by aircraft number: aircraft 3 gives file 128
  // with colour 1, 152 with colour 2 and 104 with any other colour.
  const auto aircraft_file = [&](std::uint32_t aircraft, std::uint32_t colour) {
    const std::uint32_t c = LoadU8(context + colour);
    return (c == 1 ? 125u : c == 2 ? 149u : 101u) + LoadU8(context + aircraft);
  };
  switch (step) {
    case 2: {
      const std::uint32_t id = MissionId();
      // The shift takes the low five bits of the aircraft number, as the
      // console's variable shift does.
      const std::uint32_t bit = LoadU8(context + mc::kAircraft0) & 31u;
      // Mission 5 loads file 6, or file 87 if the aircraft's bit is set. The limit of 19 keeps
      // alternatives within files 82 to 100, just below the aircraft files that start at 101.
      if (id < 19 && ((LoadU32(kAlternativeMissionFileMask) >> bit) & 1u)) return id + 82;
      return id + 1;
    }
    case 3: return aircraft_file(mc::kAircraft0, mc::kColour0);
    case 4: return aircraft_file(mc::kAircraft1, mc::kColour1);
    default: return 173 + LoadU8(context + mc::kExtraFile);
  }
}

struct PointerTable {
  std::uint32_t offset;    // in the work area
  std::uint32_t capacity;  // words
};

// Turns the file's count and offsets into guest addresses in the table. A
// count past the table or an offset that leaves guest memory would write past
// the table or make an address outside the guest: the whole file is refused
// and its table left empty.
void StorePointers(std::uint32_t block, PointerTable table) {
  const std::uint32_t destination = Area() + table.offset;
  // The block starts with a count word, followed by that many offsets measured from the start of
  // the block.
  const std::uint32_t count = LoadU32(block);
  if (count > table.capacity) {
    LogOnce("flight:data-file-count", platform::kLogWarn, "game",
            "StoreFlightDataPointers: file at 0x%08X holds %u entries, the table has room for %u (refused)", block,
            count, table.capacity);
    return;
  }
  // A full checking pass comes before the first store, so a bad entry late in the file cannot
  // leave a half-written table.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t offset = LoadU32(block + 4 + 4 * i);
    // The sum is made in 64 bits because a 32-bit one could wrap: 0x01000000 + 0xFFFFFFF0 would
    // become 0x00FFFFF0 and pass the test.
    if (std::uint64_t{block} + offset >= guest::kGuestRamSize) {
      LogOnce("flight:data-file-offset", platform::kLogWarn, "game",
              "StoreFlightDataPointers: file at 0x%08X entry %u offset 0x%08X leaves guest memory (refused)", block,
              i, offset);
      return;
    }
  }
  for (std::uint32_t i = 0; i < count; ++i) StoreU32(destination + 4 * i, block + LoadU32(block + 4 + 4 * i));
}

}  // namespace

// Runs the stages of one frame in a fixed order. The step number is read after entry work and kept
// for the handler, the counters and the exit, so they agree even if the handler requests another
// step.
GuestCallResult* SceneFlight(GuestCallResult* result, GuestCallArgs*) {
  const std::uint32_t main = Main();
  // 1. Step entry.
  const std::uint32_t requests = LoadU32(main + scene_field::kRequestFlags);
  // A step change that arrives together with a scene change gets no entry work and leaves the step
  // counters alone.
  if ((requests & kRequestStepChanged) && !(requests & kRequestSceneChanged)) {
    StoreU32(Area() + fa::kStepFrames2, 0);
    StoreU32(Area() + fa::kStepFrames, 0);
    // Must come before RunStepEntry, because the loading steps set this flag again in
    // StartFlightDataLoad.
    SetMainFlags(MainFlags() & ~kFlagNoPads);
    RunStepEntry(GetSceneStep());
  }
  // 2. Pause permission.
  const std::uint32_t step = GetSceneStep();
  if (step == 11) {
    SetMainFlags(MainFlags() & ~kFlagBlockPause);
  } else if (step == 28) {
    SetMainFlags((MainFlags() & ~kFlagBlockPause) | kFlagPauseNext);
  } else {
    SetMainFlags(MainFlags() | kFlagBlockPause);
  }
  // 3. The step's work.
  RunStepHandler(step);
  // 4. Fades.
  UpdateViewFades();
  // 5. Counters.
  const std::uint32_t area = Area();
  // Counting after the handler means it sees 0 on the first frame of a newly entered step.
  StoreU32(area + fa::kStepFrames, LoadU32(area + fa::kStepFrames) + 1);
  StoreU32(area + fa::kStepFrames2, LoadU32(area + fa::kStepFrames2) + 1);
  // The frame clock stands still during a pause in steps 11 and 28. The two step counters above
  // keep running, so they also count paused frames.
  if (!((step == 11 || step == 28) && (MainFlags() & kFlagPaused)))
    StoreU32(area + fa::kFrameClock, LoadU32(area + fa::kFrameClock) + 1);
  // 6. Step exit.
  RunStepExit(step);
  return Done(result);
}

// Sets the play counters back to zero and starts the views of up to two players at fade level 1,
// heading to 0 with a time of 0.5.
void EnterMissionStartStep() {
  guest::EntryCountHook(kMissionStartHook);
  SetupPlayerViews();
  const std::uint32_t area = Area();
  StoreU32(area + fa::kSimFrames, 0);
  StoreU32(area + fa::kFlags, LoadU32(area + fa::kFlags) | kFlightSnapViews);
  const std::uint32_t state = MissionState();
  StoreU32(state + mission_state::kPlayFrames, 0);
  StoreU32(state + mission_state::kPhaseClock, 0);
  for (std::uint32_t p = 0; p < Players(); ++p) SetFade(p, 1.0f, 0.0f, 0.5f);
}

void RunFrozenFlightFrame(bool set_random_index) {
  // The index follows the simulation frame count, which this function does not advance, so
  // repeated frozen frames start from the same random index.
  if (set_random_index) SetRandomTableIndex(LoadU32(Area() + fa::kSimFrames));
  PrepareTerrainFrame();
  UpdatePlayerViews();
  RenderFlightFrame();
}

// Works over many calls: the press sets bit 0x08 and zeroes a counter, then later calls count up.
// The press call stores 1, the 31st call stores 31, and the 32nd carries out the skip.
void CheckSequenceSkip() {
  const std::uint32_t sequence = LoadU32(kSequenceContextWord);
  const std::uint32_t flags_at = sequence + 281, counter_at = sequence + 283;
  // Testing the bit as well keeps a second press from restarting the count.
  if (IsMenuButton6Pressed(0) && !(LoadU8(flags_at) & 0x08u)) {
    StoreU8(flags_at, static_cast<std::uint8_t>(LoadU8(flags_at) | 0x08u));
    StoreU8(counter_at, 0);
  }
  if (!(LoadU8(flags_at) & 0x08u)) return;
  const std::uint32_t counter = LoadU8(counter_at);
  if (counter < 31) {
    StoreU8(counter_at, static_cast<std::uint8_t>(counter + 1));
    return;
  }
  const std::uint32_t context = Context();
  const auto restart_flight = [&] {
    StoreU8(context + mc::kTitleCard, 0);
    RequestScene(2);
    StoreU32(LoadU32(kStreamSelectWord), 0);
    SetStreamFade(1.0f, 0, 0, 0, 2);
  };
  // Step 14 leaves through step 15, whose exit restores the units saved on entry to step 13.
  if (GetSceneStep() == 14) {
    RequestSceneStep(15);
    SetStreamFade(0.5f, 0, 0, 0, 2);
  } else {
    // Other sequences are told apart by mission number: 35 returns to a menu page, 36 goes on as
    // mission 15, and 37 as mission 1 with aircraft 2. Any other number requests no change, but
    // the two stores after the switch still happen.
    switch (MissionId()) {
      case 35: GotoMenuPage(0); break;
      case 36:
        StoreU8(context + mc::kMissionId, 15);
        restart_flight();
        break;
      case 37:
        StoreU8(context + mc::kAircraft0, 2);
        StoreU8(context + mc::kMissionId, 1);
        restart_flight();
        break;
      default: break;
    }
  }
  StoreU32(sequence + 272, 0);
  StoreU8(LoadU32(block_word::kEffectArena) + 402513, 1);
}

GuestCallResult* FlightSceneEnter(GuestCallResult* result, GuestCallArgs*) {
  // Starting at step 1 marks a flight that just shows a sequence. It becomes mode 4, which
  // StartFlightSystems later sends to step 19. The step is read before step 2 is requested below.
  const bool sequence_only = GetSceneStep() == 1;
  // Has to precede the store of the flight mode, which goes into the work area set up here.
  InitFlightWorkArea();
  SetMainFlags(MainFlags() & ~kFlagSceneEntryClears);
  StoreU8(Area() + fa::kFlightMode,
          static_cast<std::uint8_t>(sequence_only ? 4 : FlightModeForMission(MissionId())));
  const std::uint32_t pair = Main() + packet_field::kBufferPair;
  AllocPacketBuffers(pair, 0x10000);
  StoreU32(Main() + packet_field::kPacketPointer, SwapPacketBuffers(pair));
  RequestSceneStep(2);
  return Done(result);
}

void StartFlightDataLoad() {
  SetMainFlags(MainFlags() | kFlagNoPads);
  // The block address is kept in guest memory because the load finishes in a later frame, when
  // StoreFlightDataPointers picks it up.
  StoreU32(kFlightLoadBlockWord, ArenaAllocLoad(DataFileOfStep(GetSceneStep())));
}

// Polled each frame of a loading step: it draws the title overlay and returns until the file has
// arrived, then fills the table that belongs to the step and requests the next one.
GuestCallResult* StoreFlightDataPointers(GuestCallResult* result, GuestCallArgs*) {
  DrawMissionTitleOverlay();
  if (!IsArchiveFileLoaded()) return Done(result);
  const std::uint32_t block = LoadU32(kFlightLoadBlockWord);
  const std::uint32_t context = Context();
  // These defaults serve step 5; step 4 replaces the table but keeps 6 as the next step.
  PointerTable table{fa::kExtraFilePointers, fa::kExtraFileEntries};
  std::uint16_t next = 6;
  switch (GetSceneStep()) {
    case 2:
      table = {fa::kMissionFilePointers, fa::kMissionFileEntries};
      next = 3;
      break;
    case 3:
      table = {fa::kAircraftFilePointers, fa::kAircraftFileEntries};
      // Two players go to step 4 for the second aircraft, whatever the play mode. Otherwise play
      // mode 4 goes to step 5 for the extra file, and the rest go straight to step 6.
      next = LoadU8(context + mc::kPlayerCount) == 2 ? 4 : LoadU8(context + mc::kPlayMode) == 4 ? 5 : 6;
      break;
    case 4: table = {fa::kAircraftFilePointers + fa::kAircraftFileStride, fa::kAircraftFileEntries}; break;
    default: break;
  }
  StorePointers(block, table);
  RequestSceneStep(next);
  return Done(result);
}

// Handles one state per call: 0 resets the loader, 1 waits for the stream channel, 2 registers a
// player's bank and 3 loads its samples. States 2 and 3 repeat for a second player, then 6, 7 and
// 8 follow and step 30 is requested.
GuestCallResult* func_0010FDE8(GuestCallResult* result, GuestCallArgs*) {
  const std::uint32_t k = (LoadU32(LoadU32(kStreamSelectWord)) & 1u) ? 0 : 1;
  const std::uint32_t player = LoadU32(kBankLoadPlayerWord);
  switch (LoadU32(kBankLoadStateWord)) {
    case 0: {
      const std::uint32_t init_word = LoadU32(sound_addr::kStreamChannels + kStreamChannelBytes * k);
      // Banks from number 2 upwards are dropped before the players' banks are registered in state
      // 2.
      UnregisterBanksFrom(2);
      SetSoundDriverInitWord(init_word);
      ResetBankSampleLoader();
      StoreU32(kBankLoadStateWord, 1);
      StoreU32(kBankLoadPlayerWord, 0);
      break;
    }
    case 1:
      if (LoadU32(sound_addr::kStreamChannels + kStreamChannelBytes * k + kStreamReadyOffset) == 1)
        StoreU32(kBankLoadStateWord, 2);
      break;
    case 2:
    case 3: {
      // The player index addresses the pointer tables and bank words of two
      // players only.
      if (player >= kMaxPlayers) {
        LogOnce("flight:bank-player", platform::kLogWarn, "game",
                "func_0010FDE8: sound bank player %u out of range (bank loading stops)", player);
        break;
      }
      if (LoadU32(kBankLoadStateWord) == 2) {
        RegisterPlayerSoundBank(player, AircraftFilePointer(player, kAircraftFileSoundParams),
                                AircraftFilePointer(player, kAircraftFileSoundBank));
        StoreU32(kBankLoadStateWord, 3);
        break;
      }
      // The context holds a 16-byte group per player whose first byte selects the record, so
      // player 1's byte is at +16. A value of 4 selects the record at kBankTable + 32: load
      // argument first, bank number second.
      const std::uint32_t record = kBankTable + 8 * LoadU8(Context() + 16 * player);
      const std::uint32_t bank = LoadU32(record + 4);
      // Any result other than 1 leaves the state at 3, so the same call is made again next frame.
      if (LoadBankSamples(bank, LoadU32(record)) == 1) {
        StoreU32(kPlayerBankIds + 192 * player, bank);
        const std::uint32_t next = player + 1;
        // With two players, player 0 leads back to state 2 for player 1; player 1 gives next = 2,
        // which ends the loop with state 6.
        if (next < PlayerCount()) {
          StoreU32(kBankLoadPlayerWord, next);
          StoreU32(kBankLoadStateWord, 2);
        } else {
          StoreU32(kBankLoadPlayerWord, 0);
          StoreU32(kBankLoadStateWord, 6);
        }
      }
      break;
    }
    case 6: StoreU32(kBankLoadStateWord, 7); break;
    case 7: StoreU32(kBankLoadStateWord, 8); break;
    case 8: RequestSceneStep(30); break;
    default: break;
  }
  DrawMissionTitleOverlay();
  return Done(result);
}

// Makes the allocations that last for the whole flight. The conditions on mission number and mode
// must match those in StartFlightSystems, which resets the same lists and tables.
GuestCallResult* CreateFlightSystems(GuestCallResult* result, GuestCallArgs*) {
  const std::uint32_t id = MissionId();
  InitSky();
  CreateRenderResources();
  CreateUnitRecords();
  CreateWeaponArea();
  AllocEffectArena();
  CreateWeaponTrackers();
  ClearCameraBlockFlags();
  CreateHudBlocks();
  CreateHudMessageSlots();
  CreateReplayBlocks();
  if (GetFlightMode() == 1) SetTimeLogTables();
  CreateFlightOverlay();
  CreatePauseMenuState();
  CreateNearestPointList();
  CreateMessagePointList();
  if (id == 1) CreateRoutePointList();
  if (id == 8) CreateUnitTriggerList();
  // Records the arena top once everything above exists. A block created after this line would be
  // given up when StartFlightSystems rewinds to the recorded top.
  StoreU32(Area() + fa::kArenaTop, ArenaAlloc(0, 0));
  DrawMissionTitleOverlay();
  RequestSceneStep(8);
  return Done(result);
}

// Brings the created systems to their starting state and chooses the opening step. It can run
// again without CreateFlightSystems, because it begins by rewinding the arena to the recorded top.
GuestCallResult* StartFlightSystems(GuestCallResult* result, GuestCallArgs*) {
  const std::uint32_t area = Area();
  const std::uint32_t id = MissionId();
  const std::uint32_t mode = GetFlightMode();
  // Must come before CreateMissionBlocks and AllocReplayBuffer, whose memory would otherwise be
  // handed back by the rewind.
  ArenaSetTop(LoadU32(area + fa::kArenaTop));
  StoreU32(area + fa::kFrameClock, 0);

  StopSoundEvents();
  ClearPlayerSoundLists();
  StopAllSoundEffects();
  StopStreams(1);
  StopStreams(2);

  ResetHudBlocks();
  ResetUnitRecords();
  ResetEffectArena(MissionFilePointer(kMissionFileEffects));
  ResetWeaponPools();
  ResetNearestPointList();
  ResetMessagePointList();
  if (id == 1) ResetRoutePointList();
  if (id == 8) ResetUnitTriggerList();

  CreateMissionBlocks();

  for (std::int32_t channel = 0; channel < 6; ++channel) SetStreamFade(0.0f, channel, 255, 255, 1);
  PauseStream(0, 0);
  SetStreamFade(0.0f, 0, 0, 0, 1);

  SpawnMissionUnits();
  SetupResultsWork();

  const std::uint32_t script = MissionFilePointer(kMissionFileScript);
  const std::uint32_t events = LoadU32(kMissionEventTableWord);
  // A first word of 2 marks a script with two parts, whose offsets at +4 and +8 count from the
  // script's start. Any other value means the script itself is the event table, and no radar grid
  // is set.
  if (LoadU32(script) == 2) {
    SetupMissionEventTable(events, script + LoadU32(script + 4));
    SetRadarGrid(script + LoadU32(script + 8));
  } else {
    SetupMissionEventTable(events, script);
  }

  CreateSnapshotRecords();
  ResetWeaponTracker(0);
  ResetWeaponTracker(1);
  ResetHudMessageSlots();
  ResetSky();
  ResetVibration(static_cast<std::int32_t>(PlayerCount()));
  if (id == 8) ResetChatterTimers();
  if (mode == 1) ResetTimeLog();
  if (mode == 3) ClearMessageStateBits();

  LoadFlightMessageTables(MissionFilePointer(kMissionFileMessageHeader),
                          MissionFilePointer(kMissionFileMessageTables));
  ResetSoundEvents();
  ResetPlayerEmitterBlocks();
  AllocReplayBuffer();
  RewindReplayRing();

  DrawMissionTitleOverlay();

  const std::uint32_t context = Context();
  const std::uint32_t play_mode = LoadU8(context + mc::kPlayMode);
  // The order decides overlapping cases: a sequence-only flight goes to step 19 before the play
  // mode is looked at, and play mode 4 goes to the replay at step 16 even for mission 10. Mission
  // 10 otherwise opens with sequence 0 at step 13, except in play mode 3, which starts at step 10
  // like the remaining missions.
  if (mode == 4) {
    RequestSceneStep(19);
  } else if (play_mode == 4) {
    StoreU32(area + fa::kFlags, LoadU32(area + fa::kFlags) & ~kFlightReplayFromPause);
    RequestSceneStep(16);
  } else if (id == 10 && play_mode != 3) {
    StoreU8(context + mc::kSequence, 0);
    RequestSceneStep(13);
  } else {
    RequestSceneStep(10);
  }
  return Done(result);
}

}  // namespace tavo::game
