// The disc image as a read-only host file with positioned reads, and the
// 2048-byte sector source the ISO 9660 reader reads through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform.h"

namespace tavo::platform {

constexpr std::uint32_t kSectorBytes = 2048;

// FileReader::Open's error when the path names a folder: the disc report
// gives its own advice for it.
inline constexpr const char* kPathIsFolderError = "the path names a folder, not a file";

class FileReader {
 public:
  FileReader() = default;
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  bool Open(const std::filesystem::path& path, std::string& error);
  // Keeps no file position: threads may read the same reader at once.
  bool ReadAt(std::uint64_t offset, void* destination, std::uint64_t count) const;
  void Close();

  std::uint64_t size() const { return size_; }
  std::uint64_t last_write_time() const { return last_write_time_; }

 private:
  FileHandle handle_ = kNoFile;
  std::uint64_t size_ = 0;
  std::uint64_t last_write_time_ = 0;
};

class SectorSource {
 public:
  virtual ~SectorSource() = default;
  virtual std::uint64_t SizeBytes() const = 0;
  virtual bool ReadSectors(std::uint32_t first_sector, std::uint32_t sector_count, void* destination) = 0;
};

class FileSectorSource : public SectorSource {
 public:
  explicit FileSectorSource(std::shared_ptr<FileReader> reader) : reader_(std::move(reader)) {}
  std::uint64_t SizeBytes() const override;
  bool ReadSectors(std::uint32_t first_sector, std::uint32_t sector_count, void* destination) override;

 private:
  std::shared_ptr<FileReader> reader_;
};

}  // namespace tavo::platform
