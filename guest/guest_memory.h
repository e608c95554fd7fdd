// The emulated EE address space: 32 MiB of RAM, the 16 KiB scratchpad and a
// list of memory-mapped hardware ranges. Every access to a guest address goes
// through here; an address that hits nothing is logged once per 64 KiB page
// and made harmless (reads give zeros, writes are dropped), so translated code
// never faults on a guest address.
//
// Guest RAM is bytes: values are loaded and stored with the memcpy-based
// helpers at the end of this header, never by casting to wider pointer types.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavo::guest {

constexpr std::uint32_t kGuestRamSize = 0x2000000u;
constexpr std::uint32_t kScratchpadBase = 0x70000000u;
constexpr std::uint32_t kScratchpadSize = 0x4000u;
constexpr std::uint32_t kBadAccessBufferSize = 0x10000u;

// Kinds of invalid access, as the report names them.
enum InvalidAccessKind : int { kInvalidRead = 0, kInvalidWrite = 1, kInvalidPointer = 2 };

// A memory-mapped register block. Accesses reach it with physical addresses
// and always lie wholly inside the range it was added with.
class HardwareHandler {
 public:
  virtual ~HardwareHandler();
  virtual void Read(std::uint32_t physical_address, void* destination, std::uint32_t size) = 0;
  virtual void Write(std::uint32_t physical_address, const void* source, std::uint32_t size) = 0;
};

struct GuestHardwareRange {
  std::uint32_t base = 0;
  std::uint32_t size = 0;
  HardwareHandler* handler = nullptr;  // not owned
};

class GuestMemory {
 public:
  // The one instance; its buffers are static storage, so its address and the
  // RAM base are link-time constants and it exists before any constructor runs.
  static GuestMemory& Instance();

  constexpr GuestMemory() = default;
  GuestMemory(const GuestMemory&) = delete;
  GuestMemory& operator=(const GuestMemory&) = delete;

  std::uint8_t* Ram() { return ram_; }
  std::uint8_t* Scratchpad() { return scratchpad_; }

  // RAM or scratchpad pointer for the whole access, or null.
  std::uint8_t* TryHostPointer(std::uint32_t address, std::uint32_t size) {
    if (address < kGuestRamSize && std::uint64_t{address} + size <= kGuestRamSize) return ram_ + address;
    if ((address & 0xFFFFC000u) == kScratchpadBase) return ScratchpadPointer(address, size);
    return RamPointer(address, size);
  }
  // Never null: a RAM or scratchpad pointer, else the zeroed per-thread
  // bad-access buffer after the access has been reported. Always inlined:
  // the RAM case costs two compares and an add at every call site, and the
  // report's back-trace starts in the function that made the access.
  [[gnu::always_inline]] std::uint8_t* HostPointer(std::uint32_t address, std::uint32_t size) {
    if (address < kGuestRamSize && std::uint64_t{address} + size <= kGuestRamSize) return ram_ + address;
    if ((address & 0xFFFFC000u) == kScratchpadBase) {
      if (std::uint8_t* p = ScratchpadPointer(address, size)) return p;
      return BadAccessBuffer(address, size);
    }
    return HostPointerSlow(address, size);
  }

  // Host-pointer decoding of the RAM mirrors (segments 0x0-0x3, 0x8-0xB).
  std::uint8_t* RamPointer(std::uint32_t address, std::uint32_t size);
  // Reports the access as made by this function's caller.
  [[gnu::noinline]] std::uint8_t* BadAccessBuffer(std::uint32_t address, std::uint32_t size);

  // Copying accesses: these also reach the hardware ranges.
  void Read(std::uint32_t address, void* destination, std::uint32_t size);
  void Write(std::uint32_t address, const void* source, std::uint32_t size);
  void Fill(std::uint32_t address, std::uint8_t value, std::uint32_t size);

  // Logs the first invalid access of each 64 KiB page with a back-trace
  // that starts at this function's caller.
  [[gnu::noinline]] void ReportInvalidAccess(std::uint32_t address, std::uint32_t size, int kind);

  // Zeroes RAM and scratchpad and lets every page report again; the hardware
  // ranges stay.
  void Clear();
  void AddHardwareRange(std::uint32_t base, std::uint32_t size, HardwareHandler* handler);
  // Removes every range with this handler (a handler going away, or a test).
  void RemoveHardwareRanges(const HardwareHandler* handler);

 private:
  // An address already known to lie in the scratchpad's 16 KiB.
  std::uint8_t* ScratchpadPointer(std::uint32_t address, std::uint32_t size) {
    const std::uint32_t offset = address - kScratchpadBase;
    return size <= kScratchpadSize - offset ? scratchpad_ + offset : nullptr;
  }
  // The mirrors, else the bad-access buffer: out of line.
  [[gnu::noinline]] std::uint8_t* HostPointerSlow(std::uint32_t address, std::uint32_t size);
  // `caller` is the return address into the code that made the access: the
  // report's back-trace starts there, whatever was inlined or tail-called
  // between it and the reporter.
  std::uint8_t* BadAccessBufferFrom(std::uint32_t address, std::uint32_t size, const void* caller);
  void ReportInvalidAccessFrom(std::uint32_t address, std::uint32_t size, int kind, const void* caller);
  friend std::uint8_t* GuestBytePointer(std::uint32_t address);
  friend std::uint8_t* GuestWordPointer(std::uint32_t address);
  // The physical address of a copying access, or false when it decodes to nothing.
  static bool PhysicalAddress(std::uint32_t address, std::uint32_t& physical);
  HardwareHandler* FindHandler(std::uint32_t physical, std::uint32_t size);

  alignas(64) std::uint8_t ram_[kGuestRamSize] = {};
  alignas(64) std::uint8_t scratchpad_[kScratchpadSize] = {};
  std::vector<GuestHardwareRange> ranges_;
  std::atomic<std::uint64_t> report_bits_[65536 / 64] = {};
};

namespace detail {
extern constinit GuestMemory g_guest_memory;
}
inline GuestMemory& GuestMemory::Instance() { return detail::g_guest_memory; }

// Out-of-line accessors for the library replacements.
[[gnu::noinline]] std::uint8_t* GuestBytePointer(std::uint32_t address);
[[gnu::noinline]] std::uint8_t* GuestWordPointer(std::uint32_t address);

// --- Loads and stores -------------------------------------------------------
// Little-endian values at host pointers into guest memory.
template <typename T>
inline T LoadAt(const void* host) {
  T value;
  std::memcpy(&value, host, sizeof value);
  return value;
}
template <typename T>
inline void StoreAt(void* host, T value) {
  std::memcpy(host, &value, sizeof value);
}

// Values at guest addresses, through GuestMemory::HostPointer.
template <typename T>
inline T Load(std::uint32_t address) {
  return LoadAt<T>(GuestMemory::Instance().HostPointer(address, sizeof(T)));
}
template <typename T>
inline void Store(std::uint32_t address, T value) {
  StoreAt<T>(GuestMemory::Instance().HostPointer(address, sizeof(T)), value);
}

inline std::uint8_t LoadU8(std::uint32_t a) { return Load<std::uint8_t>(a); }
inline std::int8_t LoadS8(std::uint32_t a) { return Load<std::int8_t>(a); }
inline std::uint16_t LoadU16(std::uint32_t a) { return Load<std::uint16_t>(a); }
inline std::int16_t LoadS16(std::uint32_t a) { return Load<std::int16_t>(a); }
inline std::uint32_t LoadU32(std::uint32_t a) { return Load<std::uint32_t>(a); }
inline std::int32_t LoadS32(std::uint32_t a) { return Load<std::int32_t>(a); }
inline std::uint64_t LoadU64(std::uint32_t a) { return Load<std::uint64_t>(a); }
inline float LoadF32(std::uint32_t a) { return Load<float>(a); }

inline void StoreU8(std::uint32_t a, std::uint8_t v) { Store(a, v); }
inline void StoreU16(std::uint32_t a, std::uint16_t v) { Store(a, v); }
inline void StoreU32(std::uint32_t a, std::uint32_t v) { Store(a, v); }
inline void StoreS32(std::uint32_t a, std::int32_t v) { Store(a, v); }
inline void StoreU64(std::uint32_t a, std::uint64_t v) { Store(a, v); }
inline void StoreF32(std::uint32_t a, float v) { Store(a, v); }

}  // namespace tavo::guest
