// The ISO 9660 view of the disc image (primary volume descriptor, 2048-byte
// blocks, directory records; nothing else the supported disc does not use)
// and the opened, identified image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "file_reader.h"

namespace tavo::platform {

struct IsoEntry {
  std::string name;  // as recorded, without the version suffix; "." and ".." for the special records
  std::uint32_t location = 0;
  std::uint32_t size = 0;
  bool is_directory = false;
};

enum class DiscProblem : int {
  None = 0,
  NoImage = 1,
  CannotRead = 2,
  NotIso = 3,
  NotSupported = 4,
  ChecksumMismatch = 5,
  Cancelled = 6,
};

struct DiscCheckResult {
  DiscProblem problem = DiscProblem::None;
  std::string detail;
  std::string sha1;
  bool from_cache = false;
};

// The supported disc.
constexpr std::uint64_t kSupportedImageSize = 3554705408ull;
constexpr const char* kSupportedSystemId = "PLAYSTATION";
constexpr const char* kSupportedVolumeId = "MERIDOVAN07";

// The largest directory extent one listing reads. A directory record takes at least 34 bytes, so 1 MiB holds
// more than 30,000 entries, far more than any disc puts in one directory; a larger recorded size is damage,
// and a damaged image read without a known digest must not make every path lookup allocate gigabytes.
constexpr std::uint32_t kMaxDirectoryBytes = 1u << 20;

class IsoFileSystem {
 public:
  bool Open(std::shared_ptr<SectorSource> source, std::string& error);
  bool FindFile(const std::string& path, IsoEntry& out) const;
  // Empty for a file, an unreadable extent or one above kMaxDirectoryBytes.
  std::vector<IsoEntry> ListDirectory(const IsoEntry& entry) const;
  // Reads the whole file; false, with nothing allocated, when its recorded size is above `max_bytes` (what the
  // caller can use: a damaged record may name gigabytes) or its extent cannot be read.
  bool ReadFile(const IsoEntry& entry, std::uint32_t max_bytes, std::vector<std::uint8_t>& bytes) const;
  bool ReadSectors(std::uint32_t first_sector, std::uint32_t sector_count, void* destination) const;

  const std::string& system_id() const { return system_id_; }
  const std::string& volume_id() const { return volume_id_; }
  std::uint32_t volume_blocks() const { return volume_blocks_; }
  // The size of the image the sectors come from, 0 before Open.
  std::uint64_t image_bytes() const { return source_ ? source_->SizeBytes() : 0; }
  const IsoEntry& root() const { return root_; }

 private:
  // True when the extent lies inside the source, so that a damaged record
  // cannot make a reader allocate or read far beyond the image.
  bool ExtentInside(std::uint32_t location, std::uint64_t sector_count) const;

  std::shared_ptr<SectorSource> source_;
  std::string system_id_;
  std::string volume_id_;
  std::uint32_t volume_blocks_ = 0;
  IsoEntry root_;
};

class IsoImage {
 public:
  DiscCheckResult Open(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }
  const std::shared_ptr<FileReader>& reader() const { return reader_; }
  IsoFileSystem& filesystem() { return filesystem_; }
  const IsoFileSystem& filesystem() const { return filesystem_; }

 private:
  std::filesystem::path path_;
  std::shared_ptr<FileReader> reader_;
  IsoFileSystem filesystem_;
};

std::unique_ptr<IsoImage> MakeIsoImage();

// Steps of the reader, exposed for tests and the fuzz target.
std::size_t ParseDirectoryRecord(const std::uint8_t* bytes, std::size_t available, IsoEntry& out);
std::vector<std::string> SplitIsoPath(const std::string& path);
std::string StripVersionSuffix(const std::string& name);
std::string TrimIdentifier(const std::uint8_t* bytes, std::size_t length);

}  // namespace tavo::platform
