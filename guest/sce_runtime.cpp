/*
 * Stands in for console hardware and library calls with process-wide host objects, each created on
 * first use. Register accesses by number or by DMA channel base go through the same Read and Write
 * as a mapped guest access, so they trigger the same timer and VIF0 side effects; Peek and Poke
 * touch only the stored image. Timer 0 does not follow host time: it advances by one per poll, and
 * OnVblank adds whatever the field's budget has left.
 */
#include "sce_runtime.h"

#include <cstring>

#include "game_runtime.h"
#include "session_log.h"
#include "vif_handlers.h"

namespace tavo::sce {

SceRuntime& SceRuntime::Instance() {
  static SceRuntime runtime;
  return runtime;
}

// --- IOP RAM -------------------------------------------------------------------------

IopRam::IopRam() : bytes_(std::make_unique<std::uint8_t[]>(kSize)) {}

IopRam& IopRam::Instance() {
  static IopRam ram;
  return ram;
}

// With size 0x10 the last accepted address is 0x1FFFF0. For address 0xFFFFFFF8 a 32-bit sum would
// wrap to 8 and pass, which the subtraction avoids.
std::uint8_t* IopRam::Range(std::uint32_t address, std::uint32_t size) {
  // address + size <= kSize without letting the sum wrap in 32 bits.
  if (size > kSize || address > kSize - size) return nullptr;
  return bytes_.get() + address;
}

platform::iop::IopRamFetch MakeIopRamFetch() {
  return [](std::uint32_t address, std::uint32_t size) -> const std::uint8_t* {
    return IopRam::Instance().Range(address, size);
  };
}

// --- EE registers ------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kTimer0Count = 0x10000000u;
constexpr std::uint32_t kVif0Chcr = 0x10008000u;
constexpr std::uint32_t kVif0Qwc = 0x10008020u;
constexpr std::uint32_t kVif0Tadr = 0x10008030u;
constexpr std::uint32_t kChcrStart = 0x100u;

// The highest base accepted is 0x1000DC00, so adding 0x20 or 0x30 for QWC and TADR stays inside
// the register block.
bool ValidDmaChannelBase(std::uint32_t base) {
  return base >= 0x10008000u && base <= 0x1000DFFFu && (base & 0x3FFu) == 0;
}

}  // namespace

EeRegisters& EeRegisters::Instance() {
  static EeRegisters registers;
  return registers;
}

void EeRegisters::Reset() {
  std::memset(image_, 0, sizeof image_);
  timer_count_ = 0;
  polls_ = 0;
  poll_budget_ = 262;
}

void AttachEeRegisters(EeRegisters& registers, guest::GuestMemory& memory) {
  registers.Reset();
  memory.AddHardwareRange(kEeRegisterBase, kEeRegisterSize, &registers);
}

void EeRegisters::Read(std::uint32_t address, void* destination, std::uint32_t size) {
  // The count lives in timer_count_, not in the image. Reads are charged to polls_ even past the
  // budget, which OnVblank allows for.
  if (address == kTimer0Count && size == 4) {
    // Busy-wait loops on timer 0 progress with every read.
    ++polls_;
    timer_count_ = (timer_count_ + 1) & 0xFFFFu;
    std::memcpy(destination, &timer_count_, 4);
    return;
  }
  // The offset is not checked here: address and size must lie inside the register block.
  std::memcpy(destination, image_ + (address - kEeRegisterBase), size);
}

void EeRegisters::Write(std::uint32_t address, const void* source, std::uint32_t size) {
  if (address == kTimer0Count && size >= 4) {
    std::uint32_t value;
    std::memcpy(&value, source, 4);
    // The counter is 16 bits wide, so writing 0x12345 leaves 0x2345. The polls already charged to
    // this field stay as they are.
    timer_count_ = value & 0xFFFFu;
    return;
  }
  std::memcpy(image_ + (address - kEeRegisterBase), source, size);
  // The image must be stored before this test, since Peek takes the start bit from it.
  if (address == kVif0Chcr && size >= 4 && (Peek(kVif0Chcr) & kChcrStart)) {
    // A VIF0 transfer runs to its end at once.
    const std::uint32_t stopped_at = GetVifHandlers().run_vif0_dma(Peek(kVif0Tadr));
    // Leaves the channel looking finished: TADR holds the address the handler returned, and only
    // the start bit of CHCR is cleared, so a guest loop waiting on that bit ends at its next read.
    Poke(kVif0Tadr, stopped_at);
    Poke(kVif0Qwc, 0);
    Poke(kVif0Chcr, Peek(kVif0Chcr) & ~kChcrStart);
  }
}

void EeRegisters::Poke(std::uint32_t address, std::uint32_t value) {
  if (address < kEeRegisterBase || address - kEeRegisterBase > kEeRegisterSize - 4) return;
  std::memcpy(image_ + (address - kEeRegisterBase), &value, 4);
}

std::uint32_t EeRegisters::Peek(std::uint32_t address) const {
  if (address < kEeRegisterBase || address - kEeRegisterBase > kEeRegisterSize - 4) return 0;
  std::uint32_t value;
  std::memcpy(&value, image_ + (address - kEeRegisterBase), 4);
  return value;
}

// Stops one short of the budget: from 0 polls with a budget of 262 it succeeds 261 times, then
// fails without changing anything. OnVblank adds the last tick.
bool EeRegisters::SpendPoll() {
  if (polls_ + 1 >= poll_budget_) return false;
  ++polls_;
  timer_count_ = (timer_count_ + 1) & 0xFFFFu;
  return true;
}

void EeRegisters::OnVblank(std::uint64_t vblank_count) {
  // With 100 of 262 polls spent the timer gains 162 here, so the field still amounts to 262 ticks.
  // Polls beyond the budget add nothing, and the guard keeps the unsigned subtraction from
  // wrapping.
  const std::uint32_t unspent = polls_ < poll_budget_ ? poll_budget_ - polls_ : 0;
  timer_count_ = (timer_count_ + unspent) & 0xFFFFu;
  polls_ = 0;
  poll_budget_ = (vblank_count & 1) == 0 ? 263 : 262;
}

std::uint32_t EeRegisterAddress(int n) {
  static constexpr std::uint32_t kAddresses[] = {
      0x10000000u, 0x10000010u, 0x10008000u, 0x10008020u, 0x10008030u, 0x1000A000u, 0x1000A030u,
      0x1000D000u, 0x1000D010u, 0x1000D020u, 0x1000D080u, 0x1000D400u, 0x1000D410u, 0x1000D420u,
      0x1000D480u, 0x1000E000u, 0x1000E010u, 0x1000E040u, 0x1000E050u};
  // An unknown number gets an address inside the block that has no side effect, so Read and Write
  // stay within the image.
  if (n < 0 || n >= static_cast<int>(std::size(kAddresses))) return 0x1000F000u;
  return kAddresses[n];
}

std::uint32_t ReadEeRegisterByIndex(int n) {
  std::uint32_t value;
  EeRegisters::Instance().Read(EeRegisterAddress(n), &value, 4);
  return value;
}

void WriteEeRegisterByIndex(int n, std::uint32_t value) {
  EeRegisters::Instance().Write(EeRegisterAddress(n), &value, 4);
}

std::uint32_t ReadDmaChannelChcr(std::uint32_t base) {
  if (!ValidDmaChannelBase(base)) return 0;
  std::uint32_t value;
  EeRegisters::Instance().Read(base, &value, 4);
  return value;
}

// For the VIF0 base, a value with the start bit runs the transfer before this returns, so TADR has
// to be written first. Other channels just store the value.
void WriteDmaChannelChcr(std::uint32_t base, std::uint32_t value) {
  if (ValidDmaChannelBase(base)) EeRegisters::Instance().Write(base, &value, 4);
}

void WriteDmaChannelQwc(std::uint32_t base, std::uint32_t value) {
  if (ValidDmaChannelBase(base)) EeRegisters::Instance().Write(base + 0x20u, &value, 4);
}

void WriteDmaChannelTadr(std::uint32_t base, std::uint32_t value) {
  if (ValidDmaChannelBase(base)) EeRegisters::Instance().Write(base + 0x30u, &value, 4);
}

// --- Kernel and shared functions ------------------------------------------------------------

void Exit(std::int32_t code) {
  Log(platform::kLogInfo, "game", "Exit(%d) called: the game thread ends", code);
  throw GameRuntime::GameStop{};
}

std::string ReadGuestString(std::uint32_t address, std::uint32_t max_bytes) {
  std::string text;
  guest::GuestMemory& memory = guest::GuestMemory::Instance();
  // Each byte is looked up separately, so a string may run up to the edge of accessible memory;
  // the caller gets what was read and cannot tell which limit ended it.
  for (std::uint32_t i = 0; i < max_bytes; ++i) {
    const std::uint8_t* p = memory.TryHostPointer(address + i, 1);
    if (!p || *p == 0) break;
    text.push_back(static_cast<char>(*p));
  }
  return text;
}

void WarnStub(const char* name) {
  LogOnce(std::string("sce:") + name, platform::kLogWarn, "sce", "%s: not implemented (stub returns an error)", name);
}

// The C-style variadic signature lets translated code pass differing argument lists to one
// definition; the arguments are never read.
#define TAVO_SCE_STUB(name)   \
  std::int32_t name(...) {    \
    WarnStub(#name);          \
    return -1;                \
  }
TAVO_SCE_STUB(SignalSema)
TAVO_SCE_STUB(WaitSema)
TAVO_SCE_STUB(iSignalSema)
TAVO_SCE_STUB(sceChstat)
TAVO_SCE_STUB(sceClose)
TAVO_SCE_STUB(sceDclose)
TAVO_SCE_STUB(sceDevctl)
TAVO_SCE_STUB(sceDopen)
TAVO_SCE_STUB(sceDread)
TAVO_SCE_STUB(sceFormat)
TAVO_SCE_STUB(sceGetstat)
TAVO_SCE_STUB(sceIoctl2)
TAVO_SCE_STUB(sceLseek)
TAVO_SCE_STUB(sceMkdir)
TAVO_SCE_STUB(sceMount)
TAVO_SCE_STUB(sceOpen)
TAVO_SCE_STUB(sceRead)
TAVO_SCE_STUB(sceRemove)
TAVO_SCE_STUB(sceRename)
TAVO_SCE_STUB(sceRmdir)
TAVO_SCE_STUB(sceSync)
TAVO_SCE_STUB(sceUmount)
TAVO_SCE_STUB(sceWrite)
#undef TAVO_SCE_STUB

}  // namespace tavo::sce
