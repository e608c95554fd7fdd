// Builds archives as the game loads them from the disc: the entry count as
// the first word, the table of entry offsets from +4, and the entries, each
// at its offset from the archive start. Offsets are written here as numbers
// of their own, never through the game's headers.
#pragma once

#include <cstdint>
#include <vector>

namespace tavo::test {

struct ArchiveImage {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> entry_offsets;  // from the archive start
};

// Each entry starts at a multiple of `alignment` (a power of two) after the
// offset table.
ArchiveImage BuildArchive(const std::vector<std::vector<std::uint8_t>>& entries, std::uint32_t alignment = 16);
// Builds the archive and writes it into guest memory at `address`; returns
// the entries' guest addresses.
std::vector<std::uint32_t> WriteArchive(std::uint32_t address, const std::vector<std::vector<std::uint8_t>>& entries,
                                        std::uint32_t alignment = 16);

}  // namespace tavo::test
