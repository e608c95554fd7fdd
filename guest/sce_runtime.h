// The host objects the PS2 library replacements need: the SCE runtime that
// connects them to the shell, the IOP RAM image, the EE hardware register
// block (timer 0, DMA channel registers, VIF0 start), the guest kernel Exit,
// the shared guest-string reader and the system-library stubs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "guest_memory.h"
#include "pad_state.h"
#include "rpc_service.h"

namespace tavo::platform {
class IsoFileSystem;
}

namespace tavo::sce {

class MemoryCardFolder;

using StepCaptureCallback = std::function<void(std::uint64_t vblank, const std::vector<std::uint32_t>& vif1_capture,
                                               const std::vector<std::uint8_t>& gif_list)>;

class SceRuntime {
 public:
  static SceRuntime& Instance();

  platform::IsoFileSystem* disc = nullptr;
  std::function<platform::PadState(int port)> pad_callback;
  std::vector<std::unique_ptr<platform::iop::RpcService>> rpc_services;
  MemoryCardFolder* memory_card = nullptr;
  std::function<void()> vblank_callback;
  std::uint64_t step_capture_vblank = 0;
  StepCaptureCallback step_capture_callback;
  std::uint8_t movie_frame_copy = 0;
  // Per port: low byte the small motor (0 or 1), high byte the large motor level.
  std::uint16_t rumble[2] = {};
};

// The 2 MiB IOP RAM; IOP addresses index it directly.
class IopRam {
 public:
  static constexpr std::uint32_t kSize = 0x200000u;
  static IopRam& Instance();
  std::uint8_t* Data() { return bytes_.get(); }
  // A pointer to `size` bytes at `address`, or null unless the whole range
  // lies inside IOP RAM (checked without 32-bit wrap-around).
  std::uint8_t* Range(std::uint32_t address, std::uint32_t size);

 private:
  IopRam();
  std::unique_ptr<std::uint8_t[]> bytes_;
};

// The read-only IOP RAM access handed to the IOP services.
platform::iop::IopRamFetch MakeIopRamFetch();

// --- EE hardware registers ---------------------------------------------------------

constexpr std::uint32_t kEeRegisterBase = 0x10000000u;
constexpr std::uint32_t kEeRegisterSize = 0x10000u;

class EeRegisters : public guest::HardwareHandler {
 public:
  static EeRegisters& Instance();

  void Read(std::uint32_t address, void* destination, std::uint32_t size) override;
  void Write(std::uint32_t address, const void* source, std::uint32_t size) override;

  // Stores a word in the image with no side effect (addresses outside the
  // block are ignored, so a base taken from guest data cannot reach past it).
  void Poke(std::uint32_t address, std::uint32_t value);
  // The word in the image (no timer advance); 0 outside the block.
  std::uint32_t Peek(std::uint32_t address) const;
  // One iteration of a guest busy-wait on the timer; false once the field's
  // budget is spent.
  bool SpendPoll();
  // After every vertical-sync wait: the timer catches up with the unspent
  // budget of the field and the next field's budget is set.
  void OnVblank(std::uint64_t vblank_count);

  std::uint32_t TimerCount() const { return timer_count_; }
  std::uint32_t Polls() const { return polls_; }
  std::uint32_t PollBudget() const { return poll_budget_; }

 private:
  friend void AttachEeRegisters(EeRegisters& registers, guest::GuestMemory& memory);
  void Reset();

  std::uint8_t image_[kEeRegisterSize] = {};
  std::uint32_t timer_count_ = 0;
  std::uint32_t polls_ = 0;
  std::uint32_t poll_budget_ = 262;
};

// Zeroes the block and maps it at 0x10000000.
void AttachEeRegisters(EeRegisters& registers, guest::GuestMemory& memory);

// Register numbers of translated code that accessed a fixed register.
std::uint32_t EeRegisterAddress(int n);
std::uint32_t ReadEeRegisterByIndex(int n);
void WriteEeRegisterByIndex(int n, std::uint32_t value);

// DMA channel registers through a base from the game's channel table; a base
// outside 0x10008000-0x1000DFFF or not 1 KiB aligned reads 0 and ignores writes.
std::uint32_t ReadDmaChannelChcr(std::uint32_t base);
void WriteDmaChannelChcr(std::uint32_t base, std::uint32_t value);
void WriteDmaChannelQwc(std::uint32_t base, std::uint32_t value);
void WriteDmaChannelTadr(std::uint32_t base, std::uint32_t value);

// --- Kernel and shared functions ---------------------------------------------------------

// Ends the game thread (throws GameRuntime::GameStop).
[[noreturn]] void Exit(std::int32_t code);

// Bytes up to a NUL, an address without a host pointer, or `max_bytes`.
std::string ReadGuestString(std::uint32_t address, std::uint32_t max_bytes);

// "%s: not implemented (stub returns an error)", once per name.
void WarnStub(const char* name);

// System-library functions that exist only as stubs: each warns once and
// returns -1 whatever its arguments.
std::int32_t SignalSema(...);
std::int32_t WaitSema(...);
std::int32_t iSignalSema(...);
std::int32_t sceChstat(...);
std::int32_t sceClose(...);
std::int32_t sceDclose(...);
std::int32_t sceDevctl(...);
std::int32_t sceDopen(...);
std::int32_t sceDread(...);
std::int32_t sceFormat(...);
std::int32_t sceGetstat(...);
std::int32_t sceIoctl2(...);
std::int32_t sceLseek(...);
std::int32_t sceMkdir(...);
std::int32_t sceMount(...);
std::int32_t sceOpen(...);
std::int32_t sceRead(...);
std::int32_t sceRemove(...);
std::int32_t sceRename(...);
std::int32_t sceRmdir(...);
std::int32_t sceSync(...);
std::int32_t sceUmount(...);
std::int32_t sceWrite(...);

}  // namespace tavo::sce
