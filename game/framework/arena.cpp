#include "framework/arena.h"

#include <algorithm>
#include <cstring>

#include "guest_libc.h"
#include "guest_memory.h"
#include "session_log.h"
#include "translated_registry.h"

namespace tavo::game {

using guest::LoadS8;
using guest::LoadU32;
using guest::StoreU32;

namespace {

constexpr std::uint32_t kArenaRequestTop = 0x1FFEFF0u;
constexpr std::uint32_t kArenaRequestStep = 256;

std::uint32_t Size() { return LoadU32(kArenaSizeWord); }
std::uint32_t Base() { return LoadU32(kArenaBaseWord); }
std::uint32_t Used() { return LoadU32(kArenaUsedWord); }
std::int32_t Remaining() { return static_cast<std::int32_t>(Size() - Used()); }

void ClearMarks() {
  guest::StoreU8(kArenaDepthByte, 0);
  for (std::uint32_t i = 0; i < kArenaMarkCount; ++i) StoreU32(kArenaMarkStack + 4 * i, 0);
}

}  // namespace

void ArenaInit() {
  StoreU32(kArenaReserveWord1, LoadU32(kArenaReserveWord1) + 4096);
  const std::uint32_t reserved = LoadU32(kArenaReserveWord0) + LoadU32(kArenaReserveWord1);

  // The biggest block the heap gives, asking 256 bytes less each time. A
  // request larger than the whole heap cannot succeed, so the search starts
  // at the first request of the same 256-byte steps that fits the heap's
  // size: the block found is the one the full search finds.
  std::uint32_t request = kArenaRequestTop - reserved;
  if (request > sce::kGuestHeapSize)
    request -= (request - sce::kGuestHeapSize + kArenaRequestStep - 1) / kArenaRequestStep * kArenaRequestStep;
  std::uint32_t block = sce::malloc(request);
  while (block == 0 && request >= kArenaRequestStep) {
    request -= kArenaRequestStep;
    block = sce::malloc(request);
  }
  if (block == 0) {
    Log(platform::kLogError, "game", "ArenaInit: the guest heap has no block for the work arena");
    request = 0;
  }
  sce::free(block);
  StoreU32(kArenaSizeWord, request);
  StoreU32(kArenaBaseWord, block != 0 ? sce::malloc(request) : 0);
  StoreU32(kArenaUsedWord, 0);
  StoreU32(kArenaSavedWord, 0);
  ClearMarks();
}

void ArenaRelease() { sce::free(Base()); }

[[gnu::noinline]] std::uint32_t ArenaAlloc(std::uint32_t size, std::int32_t alignment) {
  std::uint32_t used = Used();
  if (alignment > 1) {
    const std::int32_t r = static_cast<std::int32_t>(Base() + used) % alignment;
    if (r != 0) used += static_cast<std::uint32_t>(alignment - r);
  }
  const std::uint32_t start = Base() + used;
  if (used > 0xFFFFFFFFu - size || used < Used()) {
    // The top would wrap past 4 GiB (a size from a damaged disc) and land
    // inside the arena again. It is exhaustion like any other: the top is
    // left past the end, so this and every later allocation gives 0 until
    // the top moves back.
    LogOnce("arena:alloc-wrap", platform::kLogWarn, "game",
            "ArenaAlloc: a size of %u bytes at %u bytes used wraps the arena's top; treated as exhaustion", size,
            used);
    used = std::max(Used(), Size() + 1u);
  } else {
    used += size;
  }
  StoreU32(kArenaUsedWord, used);
  if (guest::AllocationObserver observer = guest::GetAllocationObserver())
    observer(start, size, static_cast<std::uint32_t>(alignment), guest::HostCodeOffset(__builtin_return_address(0)));
  return used <= Size() ? start : 0;
}

std::int32_t ArenaFreeBytes() { return Remaining(); }

std::int32_t ArenaPushMark() {
  // Unchecked, as the game has it: no caller nests more than four marks.
  const std::int32_t depth = LoadS8(kArenaDepthByte);
  StoreU32(kArenaMarkStack + 4 * static_cast<std::uint32_t>(depth), Used());
  guest::StoreU8(kArenaDepthByte, static_cast<std::uint8_t>(depth + 1));
  return Remaining();
}

std::int32_t ArenaPopMark() {
  const std::int32_t depth = LoadS8(kArenaDepthByte);
  if (depth > 0) {
    guest::StoreU8(kArenaDepthByte, static_cast<std::uint8_t>(depth - 1));
    StoreU32(kArenaUsedWord, LoadU32(kArenaMarkStack + 4 * static_cast<std::uint32_t>(depth - 1)));
  }
  return Remaining();
}

std::uint32_t ArenaSetTop(std::uint32_t address) {
  StoreU32(kArenaUsedWord, address - Base());
  return address;
}

std::uint32_t ArenaSaveTop() {
  const std::uint32_t used = Used();
  StoreU32(kArenaSavedWord, used);
  ClearMarks();
  return used;
}

std::uint32_t ArenaResetToSaved() {
  const std::uint32_t used = LoadU32(kArenaSavedWord);
  StoreU32(kArenaUsedWord, used);
  ClearMarks();
  const int fill = guest::GetArenaFillByte();
  if (fill >= 0 && used < Size()) {
    // The released space, when it is guest memory; nothing otherwise.
    const std::uint32_t bytes = Size() - used;
    if (std::uint8_t* p = guest::GuestMemory::Instance().TryHostPointer(Base() + used, bytes))
      std::memset(p, fill, bytes);
  }
  return used;
}

}  // namespace tavo::game
