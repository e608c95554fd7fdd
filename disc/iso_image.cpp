/*
 * Reads an ISO 9660 image through a sector source and decides whether it is the supported disc.
 * IsoFileSystem::Open takes the root record from the volume descriptor; FindFile walks down from
 * it, listing one directory per path part, and the entry it yields gives ReadFile its extent.
 * Extents are checked against the source's size before a buffer is allocated for them.
 * IsoImage::Open chains the file reader, the sector source and the file system, and reports the
 * first step that fails.
 */
#include "iso_image.h"

namespace tavo::platform {

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Rounds up, so 2049 bytes take 2 sectors and 0 bytes take none. The 64-bit sum keeps sizes near 4
// GiB from wrapping.
std::uint64_t SectorsFor(std::uint32_t size) { return (std::uint64_t{size} + kSectorBytes - 1) / kSectorBytes; }

}  // namespace

std::string StripVersionSuffix(const std::string& name) { return name.substr(0, name.find(';')); }

// Cuts padding from the end only: "PLAYSTATION" in a 32-byte field loses its 21 trailing spaces
// and compares equal to the plain text.
std::string TrimIdentifier(const std::uint8_t* bytes, std::size_t length) {
  while (length > 0 && (bytes[length - 1] == ' ' || bytes[length - 1] == '\0')) --length;
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

// Empty parts are dropped, so leading, doubled and trailing separators do not matter: "/A//B/"
// gives "A" and "B", and "/" gives no parts.
std::vector<std::string> SplitIsoPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

// Returns the record's length, by which the caller steps to the next one, or 0 when there is no
// usable record. After 0, `out` may be partly filled.
std::size_t ParseDirectoryRecord(const std::uint8_t* bytes, std::size_t available, IsoEntry& out) {
  if (available == 0) return 0;
  std::size_t length = bytes[0];
  // 33 fixed bytes plus at least one name byte make 34; this check also makes the fixed offsets
  // read below lie inside the buffer.
  if (length < 34 || length > available) return 0;
  out.location = Le32(bytes + 2);
  out.size = Le32(bytes + 10);
  out.is_directory = (bytes[25] & 2) != 0;
  std::size_t name_length = bytes[32];
  if (33 + name_length > length) return 0;
  if (name_length == 1 && bytes[33] == 0) {
    out.name = ".";
  } else if (name_length == 1 && bytes[33] == 1) {
    out.name = "..";
  } else {
    out.name = StripVersionSuffix(std::string(reinterpret_cast<const char*>(bytes + 33), name_length));
  }
  return length;
}

bool IsoFileSystem::Open(std::shared_ptr<SectorSource> source, std::string& error) {
  source_ = std::move(source);
  // Sectors 0 to 16 must exist, 34816 bytes, because the descriptor is read from sector 16.
  if (!source_ || source_->SizeBytes() < 17ull * kSectorBytes) {
    error = "the file is too small to be a disc image";
    return false;
  }
  std::uint8_t pvd[kSectorBytes];
  if (!source_->ReadSectors(16, 1, pvd)) {
    error = "the file is too small to be a disc image";
    return false;
  }
  if (pvd[0] != 1 || std::string(reinterpret_cast<const char*>(pvd + 1), 5) != "CD001") {
    error = "the file is not an ISO 9660 disc image (no primary volume descriptor at sector 16)";
    return false;
  }
  std::uint16_t block = Le16(pvd + 128);
  if (block != kSectorBytes) {
    error = "unsupported logical block size " + std::to_string(block);
    return false;
  }
  system_id_ = TrimIdentifier(pvd + 8, 32);
  volume_id_ = TrimIdentifier(pvd + 40, 32);
  volume_blocks_ = Le32(pvd + 80);
  IsoEntry root;
  if (ParseDirectoryRecord(pvd + 156, 34, root) == 0 || !root.is_directory) {
    error = "invalid root directory record";
    return false;
  }
  // The root's own record carries the one-byte name 0, which the parser turns into ".".
  root.name = "/";
  root_ = root;
  return true;
}

bool IsoFileSystem::ExtentInside(std::uint32_t location, std::uint64_t sector_count) const {
  if (!source_) return false;
  std::uint64_t total = source_->SizeBytes() / kSectorBytes;
  // Subtracting avoids a sum that could wrap. A partial sector at the end of the image is not
  // counted in the total.
  return location <= total && sector_count <= total - location;
}

std::vector<IsoEntry> IsoFileSystem::ListDirectory(const IsoEntry& entry) const {
  std::vector<IsoEntry> result;
  if (!entry.is_directory || entry.size > kMaxDirectoryBytes) return result;
  std::uint64_t count = SectorsFor(entry.size);
  if (count == 0 || !ExtentInside(entry.location, count)) return result;
  std::vector<std::uint8_t> data(count * kSectorBytes, 0);
  if (!source_->ReadSectors(entry.location, static_cast<std::uint32_t>(count), data.data())) return result;
  for (std::uint64_t s = 0; s < count; ++s) {
    const std::uint8_t* sector = data.data() + s * kSectorBytes;
    std::size_t pos = 0;
    while (pos < kSectorBytes) {
      IsoEntry e;
      std::size_t length = ParseDirectoryRecord(sector + pos, kSectorBytes - pos, e);
      // Records do not cross a sector boundary, so a zero length byte ends this sector's records
      // and the scan goes on with the next sector. A malformed record likewise gives up only the
      // rest of its sector.
      if (length == 0) break;
      if (e.name != "." && e.name != "..") result.push_back(std::move(e));
      pos += length;
    }
  }
  return result;
}

// Names must match exactly, case included, and the first match wins. A path with no parts yields
// the root. A file in the middle of a path lists as empty, so the lookup fails there, and `out` is
// written only on success.
bool IsoFileSystem::FindFile(const std::string& path, IsoEntry& out) const {
  IsoEntry current = root_;
  for (const std::string& part : SplitIsoPath(path)) {
    std::string name = StripVersionSuffix(part);
    bool found = false;
    for (IsoEntry& e : ListDirectory(current)) {
      if (e.name == name) {
        current = std::move(e);
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  out = current;
  return true;
}

bool IsoFileSystem::ReadFile(const IsoEntry& entry, std::uint32_t max_bytes, std::vector<std::uint8_t>& bytes) const {
  if (entry.size > max_bytes) return false;
  std::uint64_t count = SectorsFor(entry.size);
  if (count != 0) {
    // A record whose extent runs past the image cannot be read: refused
    // before the buffer is sized, so a damaged size cannot ask for gigabytes.
    if (!ExtentInside(entry.location, count)) return false;
    bytes.resize(count * kSectorBytes);
    if (!source_->ReadSectors(entry.location, static_cast<std::uint32_t>(count), bytes.data())) return false;
  }
  // The source delivers whole sectors, so the buffer is cut back afterwards: a 3000-byte file is
  // read as 4096 bytes, then shortened. An empty file arrives here without a read or an extent
  // check.
  bytes.resize(entry.size);
  return true;
}

bool IsoFileSystem::ReadSectors(std::uint32_t first_sector, std::uint32_t sector_count, void* destination) const {
  if (!source_) return false;
  return source_->ReadSectors(first_sector, sector_count, destination);
}

DiscCheckResult IsoImage::Open(const std::filesystem::path& path) {
  DiscCheckResult result;
  path_ = path;
  if (path.empty()) {
    result.problem = DiscProblem::NoImage;
    return result;
  }
  reader_ = std::make_shared<FileReader>();
  std::string error;
  if (!reader_->Open(path, error)) {
    result.problem = DiscProblem::CannotRead;
    result.detail = error;
    return result;
  }
  if (!filesystem_.Open(std::make_shared<FileSectorSource>(reader_), error)) {
    result.problem = DiscProblem::NotIso;
    result.detail = error;
    return result;
  }
  // The match rests on the exact size and the two identifiers; no contents are hashed here, so
  // `sha1` stays empty. The untouched result already holds DiscProblem::None, the success value.
  if (reader_->size() == kSupportedImageSize && filesystem_.system_id() == kSupportedSystemId &&
      filesystem_.volume_id() == kSupportedVolumeId) {
    return result;
  }
  result.problem = DiscProblem::NotSupported;
  result.detail = "size " + std::to_string(reader_->size()) + " bytes, system id '" + filesystem_.system_id() +
                  "', volume id '" + filesystem_.volume_id() + "' (expected " + std::to_string(kSupportedImageSize) +
                  " bytes, '" + kSupportedSystemId + "', '" + kSupportedVolumeId + "')";
  return result;
}

std::unique_ptr<IsoImage> MakeIsoImage() { return std::make_unique<IsoImage>(); }

}  // namespace tavo::platform
