// The replacements of the guest C library the game was linked with: the heap
// (malloc/free over host-side block maps), the printf family over one
// formatting engine, rand/srand, memset, the string functions and the run of
// the executable's global constructors. All work on guest memory and run on
// the game thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tavo::sce {

constexpr std::uint32_t kGuestHeapStart = 0x4CC758u;
constexpr std::uint32_t kGuestHeapSize = 0x1A318B0u;

// The guest heap, held entirely on the host: allocated and free blocks by
// start address. The guest sees only the size word each malloc writes.
class GuestHeap {
 public:
  static GuestHeap& Instance();

  std::map<std::uint32_t, std::uint32_t> allocated;
  std::map<std::uint32_t, std::uint32_t> free_blocks;

 private:
  GuestHeap();
};

std::uint32_t malloc(std::uint32_t size);
void free(std::uint32_t pointer);

// The arguments after the format: one 64-bit register value per argument.
// Missing ones (index at or past count, or no array) read as 0.
std::string FormatGuestPrintf(std::uint32_t format, const std::uint64_t* words, std::uint32_t count);
std::uint32_t printf(std::uint32_t format, const std::uint64_t* words, std::uint32_t count);
std::uint32_t FormatGuestString(std::uint32_t destination, std::uint32_t format, const std::uint64_t* words,
                                std::uint32_t count);

std::uint32_t GuestRandom();
void SeedGuestRandom(std::uint32_t seed);

std::uint32_t FillGuestMemory(std::uint32_t destination, std::uint32_t value, std::uint32_t count);
std::uint32_t AppendGuestString(std::uint32_t destination, std::uint32_t source);
std::uint32_t FindGuestChar(std::uint32_t string, std::uint32_t character);
std::int32_t CompareGuestStrings(std::uint32_t a, std::uint32_t b);
std::uint32_t CopyGuestString(std::uint32_t destination, std::uint32_t source);
std::uint32_t GuestStringLength(std::uint32_t string);

void RunGlobalConstructors();

}  // namespace tavo::sce
