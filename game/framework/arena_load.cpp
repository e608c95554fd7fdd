// ArenaAllocLoad sits apart from the rest of the arena because it is the one
// arena function that needs the CD loader.
#include <string>

#include "framework/arena.h"
#include "framework/cd_loader.h"
#include "session_log.h"

namespace tavo::game {

std::uint32_t ArenaAllocLoad(std::uint32_t member) {
  // The member's size comes from the disc's table of contents. A size whose
  // sector-rounded length passes 4 GiB would wrap to a small block, and a
  // block the arena cannot give is 0: either way the read, which is as long
  // as the member, would land outside any block (at guest address 0 in the
  // second case). Such a member is not loaded.
  const std::uint32_t size = GetTocEntrySize(0, member);
  const std::uint32_t bytes = ArchiveFileLoadSize(member);
  const std::uint32_t block = bytes > size ? ArenaAlloc(bytes, 64) : 0;
  if (block == 0) {
    LogOnce("arena:load-" + std::to_string(member), platform::kLogError, "game",
            "archive member %u of %u bytes does not fit in the work arena: not loaded", member, size);
    return 0;
  }
  LoadArchiveFile(member, block);
  return block;
}

}  // namespace tavo::game
