/*
 * Reads files under a size limit and examines JSON text by byte offset. The scan is one forward
 * loop with its own stack of open brackets, so nesting costs heap memory, not call depth. The
 * offsets it reports index the scanned text, and PlaceInText turns such an offset into a line and
 * column of that same text.
 */
#include "user_file.h"

#include <system_error>

#include "platform.h"

namespace tavo::platform {

namespace fs = std::filesystem;

UserFileRead ReadUserFile(const fs::path& path, std::string& text, std::uint64_t max_bytes) {
  // The open never waits on what is not a regular file (a FIFO under the
  // name would otherwise hold the program's start-up), and refuses it.
  std::error_code ec;
  switch (ReadRegularFile(path, max_bytes, text, ec)) {
    case ReadFileResult::kOk: return UserFileRead::kOk;
    case ReadFileResult::kMissing: return UserFileRead::kMissing;
    case ReadFileResult::kTooLarge:
      // clear alone may keep the capacity, so the shrink asks for the memory back too.
      text.clear();
      text.shrink_to_fit();
      return UserFileRead::kTooLarge;
    case ReadFileResult::kNotRegular:
    case ReadFileResult::kFailed: break;
  }
  return UserFileRead::kUnreadable;
}

JsonShape ScanJsonShape(std::string_view text, int max_depth, bool collect_keys, std::size_t max_keys) {
  struct Level {
    bool object = false;
    bool expect_key = false;
    std::string last_key;
  };
  JsonShape shape;
  std::vector<Level> levels;
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::size_t key_count = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '"') {
      // A backslash steps over the next byte too, so an escaped quote does not end the string. A
      // trailing backslash can leave i at n + 1, hence the >= test.
      const std::size_t start = i++;
      while (i < n && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      if (i >= n) break;  // unterminated: the parser reports it
      ++i;
      // Only the first string after '{' or ',' in an object is a name: in {"a":"b"}, "a" counts
      // and "b" does not.
      if (!levels.empty() && levels.back().object && levels.back().expect_key) {
        Level& level = levels.back();
        level.expect_key = false;
        if (++key_count > max_keys) {
          shape.too_many_keys_at = start;
          return shape;
        }
        const std::size_t depth = levels.size();
        if (collect_keys && levels.front().object && depth <= 2 && (depth == 1 || levels[1].object)) {
          // i is already past the closing quote: for "iso" at offset 10, i is 15 and the length 3.
          level.last_key.assign(text.substr(start + 1, i - start - 2));
          shape.keys.emplace_back(depth == 1 ? level.last_key : levels.front().last_key + "." + level.last_key,
                                  start);
        }
      }
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      const std::size_t end = text.find('\n', i + 2);
      if (end == std::string_view::npos) break;
      i = end + 1;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      i = end + 2;
      continue;
    }
    if (c == '[' || c == '{') {
      // Tested before the push, so max_depth levels pass and the next opening bracket stops the
      // walk.
      if (static_cast<int>(levels.size()) >= max_depth) {
        shape.too_deep_at = i;
        return shape;
      }
      levels.push_back({c == '{', c == '{', {}});
    } else if (c == ']' || c == '}') {
      // Bracket kinds are not matched, and a surplus closer is ignored.
      if (!levels.empty()) levels.pop_back();
    } else if (c == ',') {
      if (!levels.empty() && levels.back().object) levels.back().expect_key = true;
    }
    ++i;
  }
  return shape;
}

TextPlace PlaceInText(std::string_view text, std::size_t offset) {
  TextPlace place;
  if (offset > text.size()) offset = text.size();
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++place.line;
      line_start = i + 1;
    }
  }
  place.column = offset - line_start + 1;
  return place;
}

}  // namespace tavo::platform
