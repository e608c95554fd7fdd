// Synthetic ISO 9660 images for disc tests, made with xorriso from files the
// test supplies. Nothing of any real disc is involved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavo::test {

struct IsoFileSpec {
  std::string path;  // inside the image, "/"-separated, e.g. "IRX/LIBSD.IRX"
  std::vector<std::uint8_t> data;
};

// Builds `out` with the given system and volume identifiers. Returns false
// (with xorriso's output in `error`) when the image cannot be made.
bool BuildIsoImage(const std::filesystem::path& out, const std::string& system_id, const std::string& volume_id,
                   const std::vector<IsoFileSpec>& files, std::string& error);

// Grows (or cuts) a file to `size` bytes, creating it when absent; the added
// tail is sparse zeros, so images of several GiB need no free disk space.
// (resize_file_posix.cpp / resize_file_win32.cpp)
bool ResizeFile(const std::filesystem::path& path, std::uint64_t size);

// Byte offset of the directory record named `name` (as recorded, e.g.
// "KDPR_614.37;1") in the image, or -1 (for tests that damage records).
std::int64_t FindRecordOffset(const std::filesystem::path& image, const std::string& name);

void PatchFile(const std::filesystem::path& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> Le32Bytes(std::uint32_t value);

}  // namespace tavo::test
