/*
 * Lays out archives in memory and assembles the nested ones that make up a terrain area.
 * BuildArchive decides every offset; the other archive functions return its bytes, write them to
 * guest memory or turn its offsets into addresses. A nested archive is simply the bytes of one
 * entry, so its offsets count from its own start, not from the outer archive's.
 */
#include "archive_builder.h"

#include <cstring>

#include "guest_memory.h"
#include "texture_data_builder.h"

namespace tavo::test {

ArchiveImage BuildArchive(const std::vector<std::vector<std::uint8_t>>& entries, std::uint32_t alignment) {
  ArchiveImage image;
  const auto count = static_cast<std::uint32_t>(entries.size());
  // The mask works only for powers of two; an alignment of 0 or 1 gives mask 0 and no padding.
  const std::uint32_t mask = alignment > 1 ? alignment - 1 : 0;
  // Rounds the header up to the alignment: at 16, three entries need 16 bytes and start at 16,
  // while four need 20 and start at 32.
  std::uint32_t at = (4 + 4 * count + mask) & ~mask;
  for (const std::vector<std::uint8_t>& entry : entries) {
    image.entry_offsets.push_back(at);
    // An empty entry does not advance the position, so it shares its offset with the next one.
    // After the loop this is the total size, tail padding included.
    at = (at + static_cast<std::uint32_t>(entry.size()) + mask) & ~mask;
  }
  image.bytes.assign(at, 0);
  std::memcpy(image.bytes.data(), &count, 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::memcpy(image.bytes.data() + 4 + 4 * i, &image.entry_offsets[i], 4);
    // An empty vector may hand out a null pointer, which memcpy must not receive even for zero
    // bytes.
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

namespace tavo::test {

std::vector<std::uint8_t> ArchiveBytes(const std::vector<std::vector<std::uint8_t>>& entries,
                                       std::uint32_t alignment) {
  return BuildArchive(entries, alignment).bytes;
}

std::vector<std::uint32_t> ArchiveEntryAddresses(std::uint32_t address,
                                                 const std::vector<std::vector<std::uint8_t>>& entries,
                                                 std::uint32_t alignment) {
  std::vector<std::uint32_t> addresses;
  // Offsets depend only on entry sizes and alignment, so the same arguments give the addresses
  // WriteArchive returned.
  for (std::uint32_t offset : BuildArchive(entries, alignment).entry_offsets) addresses.push_back(address + offset);
  return addresses;
}

AreaArchiveParts DefaultAreaParts() {
  AreaArchiveParts parts;
  for (std::uint8_t i = 0; i < 10; ++i) parts.blocks.push_back(std::vector<std::uint8_t>(16, 0xB0 + i));
  parts.tile_block = std::vector<std::uint8_t>(16, 0xA7);
  SyntheticTexture texture;
  texture.clut = false;
  parts.texture = BuildTextureData(texture);
  return parts;
}

std::vector<std::uint8_t> TileImageEntry(const AreaArchiveParts& parts) {
  if (parts.tile_levels.empty()) return parts.tile_block;
  std::vector<std::vector<std::uint8_t>> levels;
  for (const auto& level : parts.tile_levels) levels.push_back(ArchiveBytes(level));
  return ArchiveBytes(levels);
}

std::vector<std::vector<std::uint8_t>> AreaArchiveEntries(const AreaArchiveParts& parts) {
  // Needs at least ten blocks. The tile entry goes in at index 7, so blocks 7 to 9 become entries
  // 8 to 10.
  std::vector<std::vector<std::uint8_t>> entries(parts.blocks.begin(), parts.blocks.begin() + 7);
  entries.push_back(TileImageEntry(parts));
  entries.insert(entries.end(), parts.blocks.begin() + 7, parts.blocks.begin() + 10);
  // With no models this is still an entry, a 16-byte archive with count 0, so later entries keep
  // their indices.
  entries.push_back(ArchiveBytes(parts.models));
  std::vector<std::vector<std::uint8_t>> lists;
  for (const auto& list : parts.texture_lists) lists.push_back(ArchiveBytes(list));
  entries.push_back(ArchiveBytes(lists));
  entries.push_back(parts.texture);
  entries.push_back(ArchiveBytes(parts.light_objects));
  return entries;
}

}  // namespace tavo::test
