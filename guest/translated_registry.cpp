/*
 * Maps guest addresses to host functions and keeps the process-wide state that translated code
 * shares with the shell. Functions are registered by address; an indirect call then looks its
 * target up and runs it, or yields zeros when nothing is registered. The guest stack is a single
 * pointer, moved down by a push and put back by the matching pop. Hooks hold callbacks and an
 * observer set by the host, and the remaining accessors hand out plain globals.
 */
#include "translated_registry.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "guest_memory.h"
#include "platform.h"
#include "session_log.h"

namespace tavo::guest {

// Built on the first call, so a registration made while another file's statics are being
// initialised finds a ready map.
TranslatedFunctionRegistry& TranslatedFunctionRegistry::Instance() {
  static TranslatedFunctionRegistry registry;
  return registry;
}

void TranslatedFunctionRegistry::Register(std::uint32_t guest_address, TranslatedFunction function,
                                          const char* name) {
  // try_emplace leaves an existing entry untouched, so it->second.name is the name registered
  // first. The entry keeps the name pointer, not the text, so the string must live as long as the
  // registry.
  auto [it, inserted] = entries_.try_emplace(guest_address, TranslatedFunctionEntry{function, name});
  if (!inserted) {
    Log(platform::kLogError, "guest", "two functions registered at 0x%08X: %s and %s", guest_address, it->second.name,
        name);
  }
}

// The pointer stays good after later registrations: unordered_map does not move its elements when
// it grows, and entries are not removed.
const TranslatedFunctionEntry* TranslatedFunctionRegistry::Find(std::uint32_t guest_address) const {
  auto it = entries_.find(guest_address);
  return it == entries_.end() ? nullptr : &it->second;
}

void RegisterTranslatedFunction(std::uint32_t guest_address, TranslatedFunction function, const char* name) {
  TranslatedFunctionRegistry::Instance().Register(guest_address, function, name);
}

GuestCallResult* CallTranslatedIndirect(GuestCallResult* result, std::uint32_t guest_address, GuestCallArgs* args) {
  if (const TranslatedFunctionEntry* entry = TranslatedFunctionRegistry::Instance().Find(guest_address)) {
    // The callee writes into a zeroed local, so *result keeps its old contents until the call is
    // over, even if it shares storage with args.
    GuestCallResult temporary{};
    entry->function(&temporary, args);
    *result = temporary;
    return result;
  }
  char key[32];
  std::snprintf(key, sizeof key, "guest-call-%08X", guest_address);
  LogOnce(key, platform::kLogError, "guest",
          "indirect call to 0x%08X: no translated function registered there; returning 0", guest_address);
  *result = GuestCallResult{};
  return result;
}

std::size_t CountTranslatedFunctions() { return TranslatedFunctionRegistry::Instance().Count(); }

const char* TranslatedFunctionName(std::uint32_t guest_address) {
  const TranslatedFunctionEntry* entry = TranslatedFunctionRegistry::Instance().Find(guest_address);
  return entry ? entry->name : nullptr;
}

// --- Guest stack -------------------------------------------------------------------

namespace {
std::uint32_t g_guest_sp = kGuestStackStart;
}

GuestStackFrame* GuestStackPush(GuestStackFrame* frame, std::uint32_t size) {
  frame->saved_sp = g_guest_sp;
  // Rounds up to a multiple of 16: 20 becomes 35 & ~15 = 32, and 0 stays 0. A first frame of 20
  // bytes thus moves the pointer from 0x01FFED60 to 0x01FFED40.
  const std::uint32_t rounded = (size + 15u) & ~15u;
  // Compares the room left, not the new pointer, which could wrap below zero. A frame that uses up
  // the room exactly still fits.
  if (g_guest_sp - kGuestStackLimit < rounded) {
    Log(platform::kLogError, "guest", "guest stack overflow: frame of %u bytes at sp 0x%08X", rounded, g_guest_sp);
    platform::FlushSessionLog();
    std::abort();
  }
  g_guest_sp -= rounded;
  frame->address = g_guest_sp;
  GuestMemory::Instance().Fill(g_guest_sp, 0, rounded);
  return frame;
}

// Frames are popped in reverse order of their pushes; popping an outer one also gives up what was
// pushed after it.
std::uint32_t GuestStackPop(GuestStackFrame* frame) {
  g_guest_sp = frame->saved_sp;
  return g_guest_sp;
}

void SetGuestStackPointer(std::uint32_t sp) { g_guest_sp = sp; }
std::uint32_t GetGuestStackPointer() { return g_guest_sp; }

// --- Hooks ---------------------------------------------------------------------------

namespace {

struct EntryCountState {
  std::uint32_t address = 0;
  std::uint32_t target = 0;
  std::uint32_t counted = 0;
  OneShotCallback callback;
};

EntryCountState& EntryCount() {
  static EntryCountState state;
  return state;
}

OneShotCallback& SceneFrameSlot() {
  static OneShotCallback slot;
  return slot;
}

SceneRequestObserver g_scene_observer = nullptr;
SceneRequestRing g_scene_ring;

}  // namespace

void EntryCountHook(std::uint32_t guest_address) {
  EntryCountState& state = EntryCount();
  if (!state.callback || guest_address != state.address) return;
  if (++state.counted < state.target) return;
  // Emptied before the call, so the callback may arm the hook again without its new callback being
  // wiped, and entering the same function from inside it does not fire it twice. A moved-from
  // std::function has no specified state, hence the nullptr.
  OneShotCallback callback = std::move(state.callback);
  state.callback = nullptr;
  callback();
}

void ArmEntryCountHook(std::uint32_t guest_address, std::uint32_t count, OneShotCallback callback) {
  EntryCountState& state = EntryCount();
  state.address = guest_address;
  state.target = count == 0 ? 1 : count;
  state.counted = 0;
  state.callback = std::move(callback);
}

void SetSceneFrameHook(OneShotCallback callback) { SceneFrameSlot() = std::move(callback); }

void FireSceneFrameHook() {
  OneShotCallback& slot = SceneFrameSlot();
  if (!slot) return;
  OneShotCallback callback = std::move(slot);
  slot = nullptr;
  callback();
}

void SetSceneRequestObserver(SceneRequestObserver observer) { g_scene_observer = observer; }

std::int64_t SceneRequestHook(std::uint8_t kind, std::uint16_t a, std::uint16_t b, std::uint32_t c) {
  // Once full, the ring overwrites its oldest record: request 65 finds count at 64 and lands in
  // slot 0.
  SceneRequestRecord& record = g_scene_ring.records[g_scene_ring.count % kSceneRequestRingSize];
  const std::int64_t result = g_scene_observer ? g_scene_observer(kind, a, b, c) : 0;
  // The record's members are in another order than the parameters: result and c come before kind,
  // a and b.
  record = SceneRequestRecord{result, c, kind, a, b};
  ++g_scene_ring.count;
  return result;
}

const SceneRequestRing& GetSceneRequestRing() { return g_scene_ring; }

// --- Host blocks ------------------------------------------------------------------------

namespace {
GameAdaptationFlags g_adaptation_flags;
std::uint8_t g_pad_extra_flags[4] = {};
HostSettingsBlock g_host_settings;
std::uint8_t g_freeze_simulation = 0;
int g_arena_fill = -1;
AllocationObserver g_allocation_observer = nullptr;
MissionOverride g_mission_override;
}  // namespace

GameAdaptationFlags* GetGameAdaptationFlags() { return &g_adaptation_flags; }
std::uint8_t* GetPadExtraFlags() { return g_pad_extra_flags; }
HostSettingsBlock* GetHostSettingsBlock() { return &g_host_settings; }

void SetFreezeSimulation(std::uint8_t flag) { g_freeze_simulation = flag; }
std::uint8_t IsSimulationFrozen() { return g_freeze_simulation; }

void SetArenaFillByte(int value) { g_arena_fill = value; }
int GetArenaFillByte() { return g_arena_fill; }

void SetAllocationObserver(AllocationObserver observer) { g_allocation_observer = observer; }
AllocationObserver GetAllocationObserver() { return g_allocation_observer; }

std::uint64_t HostCodeOffset(const void* host_address) {
  // The load address of the module holding the code: the program itself,
  // unless the code lies in one of the shared libraries of a test tree.
  std::uintptr_t base = 0;
  platform::FindModule(host_address, base, nullptr, 0);
  // Without the load address the number is the same from run to run, even when the system loads
  // the module elsewhere.
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(host_address) - base);
}

void SetMissionOverride(const MissionOverride& value) { g_mission_override = value; }
const MissionOverride& GetMissionOverride() { return g_mission_override; }

ViewPacketMarks& GetViewPacketMarks() {
  static ViewPacketMarks marks;
  return marks;
}

}  // namespace tavo::guest
