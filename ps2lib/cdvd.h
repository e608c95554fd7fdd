// The console's CD/DVD library over the disc's ISO 9660 file system, which
// the shell hands to the SCE runtime. Every read completes inside the call; a
// completion flag lets the game's polling see one completion per read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavo::sce {

constexpr std::uint32_t kDiscSectorBytes = 2048;
constexpr std::uint32_t kDiscTocBytes = 2064;

std::int32_t GetDiscReadyState(std::int32_t mode);
std::int32_t GetDiscType();
std::int32_t GetDiscToc(std::uint32_t address);
std::int32_t sceCdSearchFile(std::uint32_t record, std::uint32_t path);
std::int32_t ReadDiscSectors(std::uint32_t lsn, std::uint32_t count, std::uint32_t destination, std::int32_t mode);
std::int32_t ReadDiscSectorsToIop(std::uint32_t lsn, std::uint32_t count, std::uint32_t iop_address,
                                  std::int32_t mode);
std::int32_t ClearDiscReadDone();
std::int32_t TakeDiscReadDone(std::int32_t mode);
std::int32_t sceCdPowerOff(...);

// Searches for files the image does not have. Without a configured digest an
// image of the right size and identifiers is accepted whatever it holds, and
// the game searches for a missing file again every frame, for ever: each
// missing path is logged once and its failed searches counted.
//
// The path the game has searched for without success since `vblanks` or more
// vertical syncs before `now_vblank` (a success in between starts it over);
// nothing when there is none. The game may search for an empty name: that
// is a missing file too, given (as "") only when no file with a name is
// missing that long, so it never stands in for one the report can name.
// Read while the game thread is parked.
std::optional<std::string> DiscFileMissingFor(std::uint64_t vblanks, std::uint64_t now_vblank);
// Logs, once per path, how many searches for it failed (at the end of a run).
void LogFailedDiscSearches();
// Forgets the paths searched for so far (tests).
void ResetFailedDiscSearches();

}  // namespace tavo::sce
