// Translated functions call each other directly. Where the game called
// through a guest function pointer (scene and step tables, callbacks, the
// executable's constructor list) the registry turns the guest address back
// into the host function. This header also holds the guest stack pointer with
// the frame push and pop of translated functions, and the hooks and host
// blocks through which the shell observes or steers the translated game.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavo::guest {

// The guest's two result registers; a registered function zeroes both first
// and stores its integer result sign-extended in the first.
struct GuestCallResult {
  std::uint64_t value[2];
};
static_assert(sizeof(GuestCallResult) == 16);

// Twelve argument slots, zeroed by the caller; argument i is in the low half
// of slot i.
struct GuestCallArgs {
  std::uint64_t slot[12];
};
static_assert(sizeof(GuestCallArgs) == 96);

using TranslatedFunction = GuestCallResult* (*)(GuestCallResult* result, GuestCallArgs* args);

struct TranslatedFunctionEntry {
  TranslatedFunction function = nullptr;
  const char* name = "";
};

class TranslatedFunctionRegistry {
 public:
  static TranslatedFunctionRegistry& Instance();
  // Keeps the first entry of an address; a second one is logged.
  void Register(std::uint32_t guest_address, TranslatedFunction function, const char* name);
  const TranslatedFunctionEntry* Find(std::uint32_t guest_address) const;
  std::size_t Count() const { return entries_.size(); }

 private:
  std::unordered_map<std::uint32_t, TranslatedFunctionEntry> entries_;
};

void RegisterTranslatedFunction(std::uint32_t guest_address, TranslatedFunction function, const char* name);
GuestCallResult* CallTranslatedIndirect(GuestCallResult* result, std::uint32_t guest_address, GuestCallArgs* args);
std::size_t CountTranslatedFunctions();
// The name registered at an address, or null.
const char* TranslatedFunctionName(std::uint32_t guest_address);

// --- Guest stack ----------------------------------------------------------------

constexpr std::uint32_t kGuestStackStart = 0x01FFED60u;
constexpr std::uint32_t kGuestStackLimit = 0x01F00000u;

struct GuestStackFrame {
  std::uint32_t address = 0;   // the frame (the new stack pointer)
  std::uint32_t saved_sp = 0;  // the stack pointer before the push
};

// Rounds the size up to 16 bytes and zero-fills the frame; a frame that would
// reach below kGuestStackLimit logs, flushes the log and aborts the process.
GuestStackFrame* GuestStackPush(GuestStackFrame* frame, std::uint32_t size);
std::uint32_t GuestStackPop(GuestStackFrame* frame);
void SetGuestStackPointer(std::uint32_t sp);
std::uint32_t GetGuestStackPointer();

// --- Hooks -------------------------------------------------------------------------

using OneShotCallback = std::function<void()>;

// Counts entries of the armed guest function; runs the armed callback once
// when the count is reached.
void EntryCountHook(std::uint32_t guest_address);
void ArmEntryCountHook(std::uint32_t guest_address, std::uint32_t count, OneShotCallback callback);

void SetSceneFrameHook(OneShotCallback callback);
void FireSceneFrameHook();

struct SceneRequestRecord {
  std::int64_t result = 0;
  std::uint32_t c = 0;
  std::uint8_t kind = 0;
  std::uint16_t a = 0;
  std::uint16_t b = 0;
};
constexpr std::size_t kSceneRequestRingSize = 64;
struct SceneRequestRing {
  std::array<SceneRequestRecord, kSceneRequestRingSize> records{};
  std::uint64_t count = 0;  // requests ever recorded; the next slot is count % 64
};
using SceneRequestObserver = std::int64_t (*)(std::uint8_t kind, std::uint16_t a, std::uint16_t b, std::uint32_t c);

void SetSceneRequestObserver(SceneRequestObserver observer);
std::int64_t SceneRequestHook(std::uint8_t kind, std::uint16_t a, std::uint16_t b, std::uint32_t c);
const SceneRequestRing& GetSceneRequestRing();

// --- Host blocks ---------------------------------------------------------------------

// [0] 16:9 screen-ratio default, [1] QUIT GAME item in the main menu,
// [2] save texts reworded for a computer.
struct GameAdaptationFlags {
  std::uint8_t flags[3] = {};
};

// The presentation as the game's PC graphics page sees it.
struct GamePresentation {
  std::uint8_t fullscreen = 0;
  std::uint8_t vsync = 0;
  std::uint32_t frame_cap = 0;
  std::int32_t internal_scale = 0;
  std::uint8_t smooth_filter = 0;
  std::uint32_t antialiasing = 0;  // 0 off, 1 FXAA, 2 SMAA
  std::uint8_t frame_interpolation = 0;
};

// Shared by the shell's main loop and the game's PC options pages.
struct HostSettingsBlock {
  std::int16_t controls = 0;
  GamePresentation presentation;
  GamePresentation display_defaults;
  std::int16_t requested_controls = 0;
  std::uint8_t controls_request = 0;
  GamePresentation requested_presentation;
  std::uint8_t presentation_request = 0;
  std::uint8_t save_request = 0;
  std::uint8_t quit_request = 0;
};

struct MissionOverride {
  std::int32_t set = 0;
  std::int32_t campaign_mission = 0;
  std::int32_t mission_id = 0;
  std::uint8_t free_mode = 0;
};
static_assert(sizeof(MissionOverride) == 16);

struct ViewPacketMark {
  std::uint32_t packet_address = 0;
  std::int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct ViewPacketMarks {
  std::vector<ViewPacketMark> current;
  std::vector<ViewPacketMark> previous;
};

using AllocationObserver = void (*)(std::uint32_t guest_address, std::uint32_t size, std::uint32_t alignment,
                                    std::uint64_t caller_offset);

GameAdaptationFlags* GetGameAdaptationFlags();
// [0], [1]: byte 20 of the pad state of ports 0 and 1; [2], [3]: per-port
// flags the game's pad layer sets and the main loop clears every tick.
std::uint8_t* GetPadExtraFlags();
HostSettingsBlock* GetHostSettingsBlock();

void SetFreezeSimulation(std::uint8_t flag);
std::uint8_t IsSimulationFrozen();

void SetArenaFillByte(int value);  // negative: off
int GetArenaFillByte();

void SetAllocationObserver(AllocationObserver observer);
AllocationObserver GetAllocationObserver();
// A host code address minus the load address of the module holding it (the
// program's, where the libraries are linked statically).
std::uint64_t HostCodeOffset(const void* host_address);

void SetMissionOverride(const MissionOverride& value);
const MissionOverride& GetMissionOverride();

ViewPacketMarks& GetViewPacketMarks();

}  // namespace tavo::guest
