// pipelines.bin is a file in the user's folder that anything may have
// written: the input is its contents. The file is read back through the
// renderer's reader and checked against a device twice: one whose identity
// the input's own header names (so the checks past the identity are reached)
// and a fixed one. Besides not crashing, the reader hands back exactly the
// file, and a header is accepted only when its size word lies within the
// file, its version is 1 and vendor, device and cache identity all match.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pipeline_cache.h"

namespace fs = std::filesystem;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

const fs::path& CacheFile() {
  static const fs::path path = [] {
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    return base / ("corvanel-pipelines-fuzz-" + std::to_string(::getpid()) + ".bin");
  }();
  return path;
}

void RemoveCacheFile() {
  std::error_code ec;
  fs::remove(CacheFile(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] { return std::atexit(RemoveCacheFile) == 0; }();
  (void)ready;
  {
    std::ofstream out(CacheFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::vector<std::uint8_t> bytes(3, 0xAB);
  const bool read = tavo::render::ReadWholeFile(CacheFile(), bytes);
  // An empty file is no cache; anything else within the limit is read whole.
  Check(read == (size > 0));
  if (read) {
    Check(bytes.size() == size && std::memcmp(bytes.data(), data, size) == 0);
  } else {
    Check(bytes.empty());
  }

  const std::uint8_t fixed_uuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const bool fixed = tavo::render::CheckPipelineCacheHeader(data, size, 0x10005, 0x0000, fixed_uuid);
  if (size >= 32) {
    const std::uint32_t header_size = Le32(data);
    const bool shape = header_size >= 32 && header_size <= size && Le32(data + 4) == 1;
    const bool own = tavo::render::CheckPipelineCacheHeader(data, size, Le32(data + 8), Le32(data + 12), data + 16);
    Check(own == shape);
    Check(fixed == (shape && Le32(data + 8) == 0x10005 && Le32(data + 12) == 0 &&
                    std::memcmp(data + 16, fixed_uuid, 16) == 0));
  } else {
    Check(!fixed);
  }
  return 0;
}
