// The folder card is read from files anyone can edit: the index text, the
// file names and the dates in it, and the card paths and patterns the game
// sends. The input is text in three parts separated by lines "%%":
//   1. the index text of the save folder;
//   2. the save folder's files, one a line: name=contents;
//   3. operations on the card, one a line:
//        list PATTERN | read PATH | write NOW PATH=CONTENTS | mkdir NOW PATH |
//        delete PATH | format | rescan | index TEXT | superblock TEXT
// Besides not crashing, the card must stay inside its folder, read back what
// it wrote, give only real dates, match patterns as a plain table-driven
// match does, and read its own index form back to the same entries.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "memory_card_folder.h"

namespace fs = std::filesystem;
using namespace tavo::sce;

namespace {

constexpr const char* kSave = "BAKDPR-61437TAVO";
constexpr std::size_t kMaxFiles = 8;
constexpr std::size_t kMaxOperations = 256;

void Check(bool ok) {
  if (!ok) std::abort();
}

// One folder per fuzzing process, on a memory file system when there is one
// (the card flushes every write to the disk), removed at exit.
const fs::path& RunFolder() {
  static const fs::path folder = [] {
    std::error_code ec;
    fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    return base / ("corvanel-card-fuzz-" + std::to_string(::getpid()));
  }();
  return folder;
}

void RemoveRunFolder() {
  std::error_code ec;
  fs::remove_all(RunFolder(), ec);
}

void WriteHostFile(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) {
      parts.push_back(text);
      return parts;
    }
    parts.push_back(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
}

// A name the fuzzer may give a host file directly: one plain component.
bool SafeHostName(std::string_view name) {
  return !name.empty() && name.size() <= 64 && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::int64_t Number(std::string_view word) {
  std::int64_t value = 0;
  std::from_chars(word.data(), word.data() + word.size(), value);
  return value;
}

// The same wildcard rule as a table over (pattern position, name position).
bool TableMatch(const std::string& pattern, const std::string& name) {
  const std::size_t p = pattern.size(), n = name.size();
  std::vector<std::uint8_t> row(n + 1, 0), next(n + 1, 0);  // row[j]: pattern[i..] matches name[j..]
  row[n] = 1;
  for (std::size_t i = p; i-- > 0;) {
    next.assign(n + 1, 0);
    for (std::size_t j = n + 1; j-- > 0;) {
      if (pattern[i] == '*') {
        next[j] = row[j] || (j < n && next[j + 1]);
      } else {
        next[j] = j < n && (pattern[i] == '?' || pattern[i] == name[j]) && row[j + 1];
      }
    }
    row.swap(next);
  }
  return row[0] != 0;
}

void CheckDate(const CardDateTime& d) {
  Check(d.year >= 1 && d.year <= 9999);
  Check(d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31);
  Check(d.hour < 24 && d.minute < 60 && d.second < 60);
}

void CheckModel(const MemoryCardFolder& card) {
  for (const auto& folder : card.folders()) {
    CheckDate(folder.created);
    CheckDate(folder.modified);
    for (const auto& f : folder.files) {
      CheckDate(f.created);
      CheckDate(f.modified);
    }
  }
}

void CheckIndexRoundTrip(std::string_view text) {
  const auto entries = ParseCardIndex(std::string(text));
  const auto again = ParseCardIndex(FormatCardIndex(entries));
  Check(again.size() == entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Check(again[i].name == entries[i].name && again[i].order == entries[i].order &&
          again[i].timeCreated == entries[i].timeCreated && again[i].timeModified == entries[i].timeModified);
  }
}

void CheckPatterns(const MemoryCardFolder& card, const std::string& pattern) {
  std::vector<std::string> components;
  if (!SplitCardPath(pattern, components)) return;
  for (const auto& component : components) {
    for (const auto& folder : card.folders()) {
      Check(MatchCardPattern(component.c_str(), folder.name.c_str()) == TableMatch(component, folder.name));
      for (const auto& f : folder.files)
        Check(MatchCardPattern(component.c_str(), f.name.c_str()) == TableMatch(component, f.name));
    }
  }
}

// Nothing the card does may reach beside its folder, nor beside the folder
// that holds it.
void CheckStaysInside(const fs::path& run, const fs::path& card_folder) {
  for (const auto& entry : fs::directory_iterator(run)) Check(entry.path() == card_folder.parent_path());
  for (const auto& entry : fs::directory_iterator(card_folder.parent_path())) Check(entry.path() == card_folder);
}

// A path or pattern as the game hands it over: a C string, which ends at
// the first zero byte.
std::string CardText(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

void RunOperation(MemoryCardFolder& card, const fs::path& card_folder, std::string_view line) {
  const std::size_t space = line.find(' ');
  const std::string_view verb = line.substr(0, space);
  const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  const std::size_t space2 = rest.find(' ');
  const std::string_view after_number = space2 == std::string_view::npos ? std::string_view() : rest.substr(space2 + 1);
  if (verb == "list") {
    card.List(CardText(rest), 20);
    CheckPatterns(card, CardText(rest));
  } else if (verb == "read") {
    card.ReadFile(CardText(rest));
  } else if (verb == "write") {
    const std::size_t equals = after_number.find('=');
    const std::string path = CardText(after_number.substr(0, equals));
    const std::string_view contents =
        equals == std::string_view::npos ? std::string_view() : after_number.substr(equals + 1);
    const std::vector<std::uint8_t> bytes(contents.begin(), contents.end());
    if (card.WriteFile(path, bytes, Number(rest.substr(0, space2))) == kCardOk) {
      const auto back = card.ReadFile(path);
      Check(back && *back == bytes);
    }
  } else if (verb == "mkdir") {
    card.MakeFolder(CardText(after_number), Number(rest.substr(0, space2)));
  } else if (verb == "delete") {
    card.Delete(CardText(rest));
  } else if (verb == "format") {
    card.Format();
  } else if (verb == "rescan") {
    card.Rescan();
  } else if (verb == "index") {
    CheckIndexRoundTrip(rest);
    if (fs::is_directory(card_folder / kSave)) WriteHostFile(card_folder / kSave / "_pcsx2_index", rest);
    card.Rescan();
  } else if (verb == "superblock") {
    WriteHostFile(card_folder / "_pcsx2_superblock", rest);
    card.Rescan();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> parts = Split(input, "\n%%\n");
  const std::string_view index_text = parts[0];
  CheckIndexRoundTrip(index_text);

  static const bool cleanup_registered = [] {
    RunFolder();  // made before the exit handler, so it is still there when that runs
    return std::atexit(RemoveRunFolder) == 0;
  }();
  (void)cleanup_registered;
  const fs::path& run = RunFolder();
  const fs::path card_folder = run / "holder" / "card";
  // The folders are made once; each input starts from an empty card folder
  // (what the last input left beside it would have failed its check).
  std::error_code ec;
  std::vector<fs::path> left;
  for (fs::directory_iterator it(card_folder, ec), end; !ec && it != end; it.increment(ec)) left.push_back(it->path());
  for (const fs::path& path : left) fs::remove_all(path, ec);
  fs::create_directories(card_folder / kSave, ec);
  WriteHostFile(card_folder / kSave / "_pcsx2_index", index_text);
  if (parts.size() > 1) {
    std::size_t files = 0;
    for (std::string_view line : Split(parts[1], "\n")) {
      const std::size_t equals = line.find('=');
      const std::string_view name = line.substr(0, equals);
      if (!SafeHostName(name) || files == kMaxFiles) continue;
      ++files;
      WriteHostFile(card_folder / kSave / std::string(name),
                    equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1));
    }
  }

  auto card = MakeMemoryCardFolder(card_folder, true);
  CheckModel(*card);
  if (parts.size() > 2) {
    std::size_t operations = 0;
    for (std::string_view line : Split(parts[2], "\n")) {
      if (operations++ == kMaxOperations) break;
      RunOperation(*card, card_folder, line);
      CheckModel(*card);
    }
  }
  CheckStaysInside(run, card_folder);
  return 0;
}
