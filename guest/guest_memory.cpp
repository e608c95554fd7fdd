#include "guest_memory.h"

#include <algorithm>

#include "crash_handler.h"
#include "platform.h"
#include "session_log.h"

namespace tavo::guest {

namespace detail {
constinit GuestMemory g_guest_memory;
}

HardwareHandler::~HardwareHandler() = default;

namespace {

// One per thread. A plain array, not an owner freed by a destructor: in the
// Windows build thread-local variables are emulated, and there a thread-local
// with a destructor corrupted the heap when its thread ended (the destructor
// and the release of the emulated variables' storage run as two separate
// thread-exit steps in no fixed order). The emulation allocates the array on
// the thread's first use and frees it itself.
thread_local std::uint8_t t_bad_access_buffer[kBadAccessBufferSize];

const char* KindText(int kind) {
  switch (kind) {
    case kInvalidRead: return "read";
    case kInvalidWrite: return "write";
    default: return "access (read or write)";
  }
}

}  // namespace

std::uint8_t* GuestMemory::HostPointerSlow(std::uint32_t address, std::uint32_t size) {
  if (std::uint8_t* p = RamPointer(address, size)) return p;
  return BadAccessBufferFrom(address, size, __builtin_return_address(0));
}

std::uint8_t* GuestMemory::RamPointer(std::uint32_t address, std::uint32_t size) {
  std::uint32_t decoded;
  switch (address >> 28) {
    case 0x0:
    case 0x1:
      decoded = address;
      break;
    case 0x2:
    case 0x3:
      if (address & 0x0E000000u) return nullptr;
      decoded = address & 0x0FFFFFFFu;
      break;
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB:
      decoded = address & 0x1FFFFFFFu;
      break;
    default:
      return nullptr;
  }
  if (decoded < kGuestRamSize && size <= kGuestRamSize - decoded) return ram_ + decoded;
  return nullptr;
}

bool GuestMemory::PhysicalAddress(std::uint32_t address, std::uint32_t& physical) {
  switch (address >> 28) {
    case 0x0:
    case 0x1:
      physical = address;
      return true;
    case 0x2:
    case 0x3:
      if (address & 0x0E000000u) return false;
      physical = address & 0x0FFFFFFFu;
      return true;
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB:
      physical = address & 0x1FFFFFFFu;
      return true;
    default:
      return false;
  }
}

HardwareHandler* GuestMemory::FindHandler(std::uint32_t physical, std::uint32_t size) {
  for (const GuestHardwareRange& range : ranges_) {
    // The whole access inside the range, computed so nothing wraps.
    if (range.base <= physical && std::uint64_t{physical} + size - range.base <= range.size) {
      return range.handler;  // a null handler ends the search
    }
  }
  return nullptr;
}

std::uint8_t* GuestMemory::BadAccessBuffer(std::uint32_t address, std::uint32_t size) {
  return BadAccessBufferFrom(address, size, __builtin_return_address(0));
}

std::uint8_t* GuestMemory::BadAccessBufferFrom(std::uint32_t address, std::uint32_t size, const void* caller) {
  ReportInvalidAccessFrom(address, size, kInvalidPointer, caller);
  std::memset(t_bad_access_buffer, 0, std::min(size, kBadAccessBufferSize));
  return t_bad_access_buffer;
}

void GuestMemory::Read(std::uint32_t address, void* destination, std::uint32_t size) {
  if (const std::uint8_t* p = TryHostPointer(address, size)) {
    std::memcpy(destination, p, size);
    return;
  }
  std::uint32_t physical;
  if (PhysicalAddress(address, physical)) {
    if (HardwareHandler* handler = FindHandler(physical, size)) {
      handler->Read(physical, destination, size);
      return;
    }
  }
  ReportInvalidAccessFrom(address, size, kInvalidRead, __builtin_return_address(0));
  std::memset(destination, 0, size);
}

void GuestMemory::Write(std::uint32_t address, const void* source, std::uint32_t size) {
  if (std::uint8_t* p = TryHostPointer(address, size)) {
    std::memcpy(p, source, size);
    return;
  }
  std::uint32_t physical;
  if (PhysicalAddress(address, physical)) {
    if (HardwareHandler* handler = FindHandler(physical, size)) {
      handler->Write(physical, source, size);
      return;
    }
  }
  ReportInvalidAccessFrom(address, size, kInvalidWrite, __builtin_return_address(0));
}

void GuestMemory::Fill(std::uint32_t address, std::uint8_t value, std::uint32_t size) {
  if (size == 0) return;
  if (std::uint8_t* p = TryHostPointer(address, size)) {
    std::memset(p, value, size);
    return;
  }
  for (std::uint32_t i = 0; i < size; ++i) {
    const std::uint32_t a = address + i;
    if (std::uint8_t* p = TryHostPointer(a, 1)) {
      *p = value;
      continue;
    }
    std::uint32_t physical;
    if (PhysicalAddress(a, physical)) {
      if (HardwareHandler* handler = FindHandler(physical, 1)) {
        handler->Write(physical, &value, 1);
        continue;
      }
    }
    ReportInvalidAccessFrom(a, 1, kInvalidWrite, __builtin_return_address(0));
  }
}

void GuestMemory::ReportInvalidAccess(std::uint32_t address, std::uint32_t size, int kind) {
  ReportInvalidAccessFrom(address, size, kind, __builtin_return_address(0));
}

void GuestMemory::ReportInvalidAccessFrom(std::uint32_t address, std::uint32_t size, int kind, const void* caller) {
  const std::uint32_t page = address >> 16;
  const std::uint64_t bit = std::uint64_t{1} << (page & 63);
  if (report_bits_[page >> 6].fetch_or(bit, std::memory_order_relaxed) & bit) return;
  // The listing starts at the caller's frame: find how many of this
  // function's return addresses lie above it. Both captures below are made
  // from this frame, so the index is the formatter's skip count. Should the
  // caller not be found, the listing starts just above this function.
  constexpr int kSearchFrames = 16;
  void* frames[kSearchFrames];
  const int found = platform::CaptureBackTrace(frames, kSearchFrames, 0);
  int skip = 1;
  for (int i = 0; i < found; ++i) {
    if (frames[i] == caller) {
      skip = i;
      break;
    }
  }
  char stack[256];
  platform::CaptureStackText(stack, sizeof stack, skip, 6);
  Log(platform::kLogError, "guest",
      "invalid %s of %u bytes at guest address 0x%08X (no RAM/scratchpad/hardware there; further accesses in "
      "this 64 KiB page are not logged) from %s",
      KindText(kind), size, address, stack);
}

void GuestMemory::Clear() {
  std::memset(ram_, 0, sizeof ram_);
  std::memset(scratchpad_, 0, sizeof scratchpad_);
  for (auto& word : report_bits_) word.store(0, std::memory_order_relaxed);
}

void GuestMemory::AddHardwareRange(std::uint32_t base, std::uint32_t size, HardwareHandler* handler) {
  ranges_.push_back({base, size, handler});
}

void GuestMemory::RemoveHardwareRanges(const HardwareHandler* handler) {
  std::erase_if(ranges_, [handler](const GuestHardwareRange& r) { return r.handler == handler; });
}

// HostPointer(address, 1) and (address, 4); a bad access is reported as made
// by the caller of these.
std::uint8_t* GuestBytePointer(std::uint32_t address) {
  GuestMemory& memory = GuestMemory::Instance();
  if (std::uint8_t* p = memory.TryHostPointer(address, 1)) return p;
  return memory.BadAccessBufferFrom(address, 1, __builtin_return_address(0));
}

std::uint8_t* GuestWordPointer(std::uint32_t address) {
  GuestMemory& memory = GuestMemory::Instance();
  if (std::uint8_t* p = memory.TryHostPointer(address, 4)) return p;
  return memory.BadAccessBufferFrom(address, 4, __builtin_return_address(0));
}

}  // namespace tavo::guest
