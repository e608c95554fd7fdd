// ArenaAllocLoad sits apart from the rest of the arena because it is the one
// arena function that needs the CD loader.
#include "framework/arena.h"

namespace tavo::game {

// The CD loader's archive members (TOC block 0).
std::uint32_t ArchiveFileLoadSize(std::uint32_t member);
void LoadArchiveFile(std::uint32_t member, std::uint32_t destination);

std::uint32_t ArenaAllocLoad(std::uint32_t member) {
  const std::uint32_t block = ArenaAlloc(ArchiveFileLoadSize(member), 64);
  LoadArchiveFile(member, block);
  return block;
}

}  // namespace tavo::game
