// The work arena: the game's bump allocator over one large block of guest
// RAM taken from the guest heap at boot, with a stack of up to four marks.
// Scenes and pages push a mark on entry and pop back to it on exit; the
// level saved at the end of boot is where every scene change rewinds to.
// Allocations are never freed one by one: only the top moves.
#pragma once

#include <cstdint>

namespace tavo::game {

// The arena's words in the game's data.
constexpr std::uint32_t kArenaSizeWord = 0x411784u;   // bytes in the arena
constexpr std::uint32_t kArenaBaseWord = 0x411788u;   // guest address of the block
constexpr std::uint32_t kArenaUsedWord = 0x41178Cu;   // bytes from base to the top
constexpr std::uint32_t kArenaSavedWord = 0x411790u;  // level saved by ArenaSaveTop
constexpr std::uint32_t kArenaDepthByte = 0x411794u;  // s8: marks on the stack
constexpr std::uint32_t kArenaMarkStack = 0x412198u;  // 4 x u32, deepest first
constexpr std::uint32_t kArenaMarkCount = 4;
// Two words of the executable's data that ArenaInit keeps clear of the arena.
constexpr std::uint32_t kArenaReserveWord0 = 0x4104ACu;
constexpr std::uint32_t kArenaReserveWord1 = 0x4104B0u;

void ArenaInit();
void ArenaRelease();
// `size` bytes at the top, aligned when `alignment` is above 1; 0 when they do
// not fit (the top still advances, so later allocations fail too).
std::uint32_t ArenaAlloc(std::uint32_t size, std::int32_t alignment);
// A 64-byte-aligned block as large as the archive member's sector-rounded
// size, with the member's load started into it (the CD loader completes it).
std::uint32_t ArenaAllocLoad(std::uint32_t member);
std::int32_t ArenaFreeBytes();
std::int32_t ArenaPushMark();
std::int32_t ArenaPopMark();
std::uint32_t ArenaSetTop(std::uint32_t address);
std::uint32_t ArenaSaveTop();
std::uint32_t ArenaResetToSaved();

}  // namespace tavo::game
