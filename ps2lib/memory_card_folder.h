// The memory card in port 0, kept on the host as a folder in the published
// folder-memory-card layout: "_pcsx2_superblock" in the card folder, one host
// folder per save folder, each with its files and a "_pcsx2_index" holding the
// files' order and dates. No card image is ever built: the card exists only as
// that folder tree and as the in-memory model kept here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tavo::sce {

// Memory-card result codes (the console library's numbers, passed unchanged to
// the game).
constexpr int kCardOk = 0;
constexpr int kCardBusy = -1;
constexpr int kCardNotFormatted = -2;
constexpr int kCardNoSpace = -3;
constexpr int kCardNoEntry = -4;
constexpr int kCardBadDescriptor = -5;
constexpr int kCardNotEmpty = -6;
constexpr int kCardNoDescriptor = -7;
constexpr int kCardNoCard = -11;

// The card is 8 MiB: no file, and no write of the game, can be larger.
constexpr std::uint64_t kCardBytes = 8u * 1024u * 1024u;

constexpr std::uint16_t kCardFileMode = 0x8497;
constexpr std::uint16_t kCardFolderMode = 0x8427;

struct CardDateTime {
  std::uint8_t second = 0;
  std::uint8_t minute = 0;
  std::uint8_t hour = 0;
  std::uint8_t day = 0;    // 1-31
  std::uint8_t month = 0;  // 1-12
  std::uint16_t year = 0;  // full year
};

struct CardIndexEntry {
  std::string name;
  std::optional<std::int64_t> order;
  std::optional<std::int64_t> timeCreated;
  std::optional<std::int64_t> timeModified;
};

struct CardFileRecord {
  std::string name;
  std::uint8_t is_folder = 0;
  std::uint32_t size = 0;
  std::uint16_t mode = 0;
  CardDateTime created;
  CardDateTime modified;
  std::int64_t order = 0;
};

struct CardFolderRecord : CardFileRecord {
  std::vector<CardFileRecord> files;
};

class MemoryCardFolder {
 public:
  MemoryCardFolder(std::filesystem::path folder, std::uint8_t assume_formatted);

  bool present() const { return present_ != 0; }
  bool formatted() const { return formatted_ != 0; }
  const std::filesystem::path& folder() const { return folder_; }
  const std::vector<CardFolderRecord>& folders() const { return folders_; }

  void Rescan();
  int Format();
  int FreeClusters() const;
  bool FolderExists(const std::string& path) const;
  bool FileExists(const std::string& path) const;
  std::vector<CardFileRecord> List(const std::string& pattern, std::uint64_t max_entries) const;
  std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path) const;
  // Writes a whole card file and its index entry in steps chosen so that a
  // crash between any two leaves the old save or the new one (see the code).
  int WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::int64_t now);
  int MakeFolder(const std::string& path, std::int64_t now);
  int Delete(const std::string& path);

 private:
  const CardFolderRecord* FindFolder(const std::string& name) const;

  std::filesystem::path folder_;
  std::uint8_t assume_formatted_ = 0;
  std::uint8_t present_ = 0;
  std::uint8_t formatted_ = 0;
  std::vector<CardFolderRecord> folders_;
};

std::unique_ptr<MemoryCardFolder> MakeMemoryCardFolder(const std::filesystem::path& folder,
                                                       const bool& assume_formatted);
// `folder` as UTF-8 text.
std::unique_ptr<MemoryCardFolder> MakeMemoryCardFolder(const std::string& folder, const bool& assume_formatted);

// Splits a card path at "/" (empty components ignored). False for a path that
// could leave the card folder: a "." or ".." component, or one holding "\".
bool SplitCardPath(const std::string& path, std::vector<std::string>& components);
bool MatchCardPattern(const char* pattern, const char* name);
bool IsCardMetadataName(const std::string& name);
CardDateTime ToCardDateTime(std::int64_t unix_seconds);

std::vector<CardIndexEntry> ParseCardIndex(const std::string& text);
std::string FormatCardIndex(const std::vector<CardIndexEntry>& entries);
std::vector<CardIndexEntry> ReadCardIndex(const std::filesystem::path& save_folder);
// Sorts and writes the index; false when the host write failed (`error`: the
// system's reason).
bool WriteCardIndex(const std::filesystem::path& save_folder, std::vector<CardIndexEntry> entries);
bool WriteCardIndex(const std::filesystem::path& save_folder, std::vector<CardIndexEntry> entries,
                    std::error_code& error);

// Whole host file into bytes; nothing when it is not a regular file, cannot
// be opened or read, or is larger than `limit` bytes (nothing of it is kept
// then).
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path,
                                                       std::uint64_t limit = kCardBytes);
// Replaces `path` safely: the bytes go to a temporary file in the same folder,
// which is flushed and closed and only then renamed over the old file, so a
// failure at any point leaves the old file whole. True on success; `error`
// receives the system's reason for a failure.
bool WriteWholeFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);
bool WriteWholeFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size,
                    std::error_code& error);
inline bool WriteWholeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& data) {
  return WriteWholeFile(path, data.data(), data.size());
}
inline bool WriteWholeFile(const std::filesystem::path& path, const std::string& text) {
  return WriteWholeFile(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The name of the temporary file beside `path` used while replacing it. It
// begins with "_pcsx2_", so a leftover one is never taken for a card entry.
std::filesystem::path CardTempPath(const std::filesystem::path& path);

}  // namespace tavo::sce
