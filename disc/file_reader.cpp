/*
 * Opens a host file for positioned reads and serves it as 2048-byte sectors. Open records the size
 * once; ReadAt checks each request against that recorded size, then reads it in chunks.
 * FileSectorSource turns sector numbers into byte offsets for the reader it shares, so a range
 * past the end fails there as a whole.
 */
#include "file_reader.h"

#include <algorithm>

namespace tavo::platform {

FileReader::~FileReader() { Close(); }

bool FileReader::Open(const std::filesystem::path& path, std::string& error) {
  Close();
  std::uint32_t system_error = 0;
  bool not_found = false;
  bool not_regular = false;
  FileHandle handle = OpenFileForRandomRead(path, system_error, not_found, not_regular);
  if (handle == kNoFile) {
    std::error_code ec;
    if (not_found)
      error = "the file does not exist";
    else if (std::filesystem::is_directory(path, ec))
      // The systems refuse a folder with an error number of their own (a
      // folder on Linux, access denied on Windows) that tells a user nothing.
      error = kPathIsFolderError;
    else if (not_regular)
      error = "the file cannot be opened (not a regular file)";
    else
      error = std::string("the file cannot be opened (") + SystemErrorLabel() + " " + std::to_string(system_error) + ")";
    return false;
  }
  std::uint64_t size = 0, time = 0;
  if (!QueryOpenFileSizeAndTime(handle, size, time)) {
    error = "cannot read the file size";
    CloseFile(handle);
    return false;
  }
  // Stored only after both system calls succeed: since Close ran first, a failed Open leaves the
  // reader closed with size 0.
  handle_ = handle;
  size_ = size;
  last_write_time_ = time;
  return true;
}

bool FileReader::ReadAt(std::uint64_t offset, void* destination, std::uint64_t count) const {
  // Compared without forming offset + count, which could wrap.
  if (handle_ == kNoFile || count > size_ || offset > size_ - count) return false;
  auto* out = static_cast<unsigned char*>(destination);
  while (count > 0) {
    // At most 1 GiB per system read.
    auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0x40000000u));
    // A failure in a later chunk leaves earlier chunks already written, so the destination is not
    // meaningful after false.
    if (!ReadFileAt(handle_, offset, out, chunk)) return false;
    offset += chunk;
    out += chunk;
    count -= chunk;
  }
  return true;
}

void FileReader::Close() {
  CloseFile(handle_);
  handle_ = kNoFile;
  size_ = 0;
  last_write_time_ = 0;
}

std::uint64_t FileSectorSource::SizeBytes() const { return reader_ ? reader_->size() : 0; }

bool FileSectorSource::ReadSectors(std::uint32_t first_sector, std::uint32_t sector_count, void* destination) {
  if (!reader_) return false;
  // Widened before multiplying: sector 2097152 starts at byte 4294967296, which a 32-bit product
  // would wrap to 0.
  return reader_->ReadAt(std::uint64_t{first_sector} * kSectorBytes, destination,
                         std::uint64_t{sector_count} * kSectorBytes);
}

}  // namespace tavo::platform
