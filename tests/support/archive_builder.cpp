#include "archive_builder.h"

#include <cstring>

#include "guest_memory.h"

namespace tavo::test {

ArchiveImage BuildArchive(const std::vector<std::vector<std::uint8_t>>& entries, std::uint32_t alignment) {
  ArchiveImage image;
  const auto count = static_cast<std::uint32_t>(entries.size());
  const std::uint32_t mask = alignment > 1 ? alignment - 1 : 0;
  std::uint32_t at = (4 + 4 * count + mask) & ~mask;
  for (const std::vector<std::uint8_t>& entry : entries) {
    image.entry_offsets.push_back(at);
    at = (at + static_cast<std::uint32_t>(entry.size()) + mask) & ~mask;
  }
  image.bytes.assign(at, 0);
  std::memcpy(image.bytes.data(), &count, 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::memcpy(image.bytes.data() + 4 + 4 * i, &image.entry_offsets[i], 4);
    if (!entries[i].empty()) std::memcpy(image.bytes.data() + image.entry_offsets[i], entries[i].data(), entries[i].size());
  }
  return image;
}

std::vector<std::uint32_t> WriteArchive(std::uint32_t address, const std::vector<std::vector<std::uint8_t>>& entries,
                                        std::uint32_t alignment) {
  const ArchiveImage image = BuildArchive(entries, alignment);
  guest::GuestMemory::Instance().Write(address, image.bytes.data(), static_cast<std::uint32_t>(image.bytes.size()));
  std::vector<std::uint32_t> addresses;
  for (std::uint32_t offset : image.entry_offsets) addresses.push_back(address + offset);
  return addresses;
}

}  // namespace tavo::test
