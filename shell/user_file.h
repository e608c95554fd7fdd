// Reading the files a user can edit or damage by hand (settings.json,
// iso_cache.json, symbols.csv): a size bound before a file is read whole, and
// a nesting bound before a JSON text is handed to the JSON library, whose
// parser and value handling recurse once per level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavo::platform {

// No file the program keeps comes near this; a larger one is refused whole.
constexpr std::uint64_t kUserFileMaxBytes = 16u << 20;  // 16 MiB
// Levels of arrays and objects a user file may nest. settings.json needs 3
// and iso_cache.json 2; the margin lets a hand-edited file with extra
// structure still reach the reader's own warnings.
constexpr int kJsonMaxDepth = 64;
// Member names a user file may hold in all its objects together, where the
// reader keeps its objects in written order (each new member is looked up
// among the earlier ones, so reading n members costs n * n / 2 steps).
// settings.json has a few dozen.
constexpr std::size_t kJsonMaxKeys = 1024;

enum class UserFileRead {
  kOk,
  kMissing,     // no file under the name
  kUnreadable,  // not a regular file, cannot be opened or read
  kTooLarge,    // above `max_bytes`: nothing of it is kept
};

// Reads a whole regular file into `text` (binary). At most max_bytes + 1
// bytes are ever held, also for a file that grows while it is read.
UserFileRead ReadUserFile(const std::filesystem::path& path, std::string& text,
                          std::uint64_t max_bytes = kUserFileMaxBytes);

// The structure of a JSON text as far as the nesting bound needs it, found
// without building any value: strings (with their escapes) and comments are
// stepped over, brackets counted. The text need not be valid JSON; the parser
// that runs afterwards judges that, and never goes deeper than this walk saw.
struct JsonShape {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Offset of the first '[' or '{' that opens a level past the bound.
  std::size_t too_deep_at = kNone;
  // Offset of the opening quote of the first member name past `max_keys`.
  std::size_t too_many_keys_at = kNone;
  // With key collection: the member names of the top-level object ("paths")
  // and of the objects directly inside it ("paths.iso") with the offset of
  // their opening quote, in text order. Names are taken as written (escapes
  // are not decoded).
  std::vector<std::pair<std::string, std::size_t>> keys;
};
// The walk ends at the first bound passed (nesting or member names).
JsonShape ScanJsonShape(std::string_view text, int max_depth = kJsonMaxDepth, bool collect_keys = false,
                        std::size_t max_keys = JsonShape::kNone);

// 1-based line and column (in bytes) of an offset, for messages.
struct TextPlace {
  std::size_t line = 1;
  std::size_t column = 1;
};
TextPlace PlaceInText(std::string_view text, std::size_t offset);

}  // namespace tavo::platform
