// Loads the game executable from the disc image into guest RAM: the translated
// code finds its tables, constants and initialised data at the addresses where
// the executable's segments put them. Nothing of the executable is run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "guest_memory.h"
#include "iso_image.h"

namespace tavo::platform {

struct LoadedSegment {
  std::uint32_t address = 0;
  std::uint32_t file_bytes = 0;
  std::uint32_t memory_bytes = 0;
};

struct ZeroedRange {
  std::uint32_t address = 0;
  std::uint32_t bytes = 0;
};

struct LoadedExecutable {
  std::uint32_t entry = 0;
  std::uint32_t gp = 0;
  std::string sha1;
  std::vector<LoadedSegment> segments;
  std::vector<ZeroedRange> zeroed;
};

// The supported executable.
constexpr const char* kGameExecutableName = "KDPR_614.37";
constexpr std::uint32_t kGameEntry = 0x00100008u;
constexpr std::uint32_t kGameGp = 0x004159F0u;

bool LoadGameExecutable(const IsoFileSystem& disc, guest::GuestMemory& memory, bool allow_unverified,
                        LoadedExecutable& exe, std::string& error);
bool LoadElfSegments(const std::vector<std::uint8_t>& bytes, guest::GuestMemory& memory, LoadedExecutable& exe,
                     std::string& error);
std::string HexAddressText(std::uint32_t address);

// The whole load step of disc preparation: clears guest memory, sets the guest
// stack pointer the game entry starts with, loads the executable and logs
// what was loaded (or the error).
bool LoadGameIntoGuestMemory(const IsoFileSystem& disc, guest::GuestMemory& memory, bool allow_unverified,
                             LoadedExecutable& exe, std::string& error);

}  // namespace tavo::platform
