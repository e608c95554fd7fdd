// The RAM hash log of development runs ("hashes.tvoh"): after every tick one
// record with a 64-bit hash of each 64 KiB chunk of guest RAM, one of the
// scratchpad and a combined hash, so that two runs can be compared tick by
// tick and the first diverging tick and memory region found.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform.h"

namespace tavo::platform {

// File layout, all little-endian: a 16-byte header ("TVOH", version, chunk
// size, chunk count) and then per record the frame, the combined hash and the
// chunk hashes (RAM chunks first, the scratchpad last).
constexpr std::uint32_t kHashLogVersion = 1;
constexpr std::uint32_t kHashLogChunkSize = 0x10000;
constexpr std::size_t kHashLogHeaderBytes = 16;

// The hash of one region: four lanes over little-endian 64-bit words; bytes
// after the last whole word do not enter it (only the size does).
std::uint64_t HashMemory64(const std::uint8_t* data, std::uint64_t size);

class HashLog {
 public:
  // Creates or truncates the file and writes the header; the chunk count is
  // (ram_size >> 16) + 1, the extra entry being the scratchpad.
  bool Open(const std::filesystem::path& path, std::uint32_t ram_size);
  // Appends one record; does nothing once the stream has failed.
  void Append(std::uint64_t frame, const std::uint8_t* ram, std::uint32_t ram_size, const std::uint8_t* extra,
              std::uint32_t extra_size);
  bool IsOpen() const { return out_ != nullptr; }
  void Close();

  static std::size_t RecordBytes(std::uint32_t chunk_count) { return 16 + 8 * std::size_t{chunk_count}; }

 private:
  std::unique_ptr<std::FILE, StdioFileCloser> out_;
  std::vector<std::uint64_t> chunks_;
  std::vector<std::uint8_t> record_;
};

}  // namespace tavo::platform
