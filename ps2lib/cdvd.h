// The console's CD/DVD library over the disc's ISO 9660 file system, which
// the shell hands to the SCE runtime. Every read completes inside the call; a
// completion flag lets the game's polling see one completion per read.
#pragma once

#include <cstdint>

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

}  // namespace tavo::sce
