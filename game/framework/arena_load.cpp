// ArenaAllocLoad sits apart from the rest of the arena because it is the one
// arena function that needs the CD loader.
#include "framework/arena.h"
#include "framework/cd_loader.h"

namespace tavo::game {

std::uint32_t ArenaAllocLoad(std::uint32_t member) {
  const std::uint32_t block = ArenaAlloc(ArchiveFileLoadSize(member), 64);
  LoadArchiveFile(member, block);
  return block;
}

}  // namespace tavo::game
