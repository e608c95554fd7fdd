#include "memory_card_folder.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "platform.h"

namespace tavo::sce {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSuperblockName = "_pcsx2_superblock";
constexpr const char* kIndexName = "_pcsx2_index";
constexpr const char* kMetadataPrefix = "_pcsx2_";
constexpr const char* kTempPrefix = "_pcsx2_tmp_";
constexpr const char* kStagePrefix = "_pcsx2_new_";
constexpr char kFormatMagic[] = "Sony PS2 Memory Card Format ";  // 28 characters
constexpr std::size_t kMagicLength = 28;
constexpr std::size_t kSuperblockBytes = 8192;
constexpr int kTotalClusters = 8001;
constexpr std::int64_t kUnindexedOrderStart = -1000000;

// Card names are UTF-8 texts (the game's are ASCII, a user's card folder may
// be anything): every host path is built from them, and every host name read
// back, through the UTF-8 conversions, never through the narrow code page.
fs::path HostName(const std::string& name) { return platform::PathFromUtf8(name); }
std::string CardName(const fs::path& host_name) { return platform::PathToUtf8(host_name); }

// The card's answer to a failed host write: no space (-3) when the host had
// no room for it, else no entry (-4).
int HostWriteFailure(const std::error_code& error) {
  return platform::IsNoRoomError(error) ? kCardNoSpace : kCardNoEntry;
}

bool IsRegularFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

bool IsDirectory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::status(p, ec));
}

// Host time of an entry in Unix seconds (0 when the host cannot tell).
std::int64_t HostTime(const fs::path& p) {
  std::uint64_t t = 0;
  if (!platform::FileLastWriteTime(p, t)) return 0;
  return static_cast<std::int64_t>(t / 10000000ull) - 11644473600ll;
}

bool QualifiesAsSaveFolder(const std::string& name) {
  return name.find("KDPR-61437") != std::string::npos || name.find("DATA-SYSTEM") != std::string::npos ||
         name.find("BWNETCNF") != std::string::npos;
}

std::vector<std::uint8_t> BuildSuperblock() {
  std::vector<std::uint8_t> sb(kSuperblockBytes, 0);
  auto put16 = [&](std::size_t off, std::uint16_t v) { std::memcpy(&sb[off], &v, 2); };
  auto put32 = [&](std::size_t off, std::uint32_t v) { std::memcpy(&sb[off], &v, 4); };
  std::memcpy(&sb[0], kFormatMagic, kMagicLength);
  std::memcpy(&sb[28], "1.2.0.0", 7);
  put16(40, 512);
  put16(42, 2);
  put16(44, 16);
  put16(46, 0xFF00);
  put32(48, 8192);
  put32(52, 41);
  put32(56, 8135);
  put32(60, 0);
  put32(64, 1023);
  put32(68, 1022);
  put32(80, 8);
  for (int i = 0; i < 32; ++i) put32(208 + 4 * i, 0xFFFFFFFFu);
  sb[336] = 2;
  sb[337] = 0x2B;
  return sb;
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

struct IndexReader {
  const std::string& text;
  std::size_t pos = 0;

  bool AtEnd() const { return pos >= text.size(); }
  char Peek() const { return AtEnd() ? '\0' : text[pos]; }
  void Skip() {
    while (!AtEnd() && IsSpace(text[pos])) ++pos;
  }
  bool Consume(char c) {
    if (!AtEnd() && text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
};

// Up to the next ':', ',', '{' or '}', trimmed of white space both ends.
std::string ReadIndexWord(IndexReader& r) {
  r.Skip();
  std::size_t start = r.pos;
  while (!r.AtEnd() && std::strchr(":,{}", r.text[r.pos]) == nullptr) ++r.pos;
  std::size_t end = r.pos;
  while (end > start && IsSpace(r.text[end - 1])) --end;
  return r.text.substr(start, end - start);
}

std::int64_t ParseIndexNumber(const std::string& word) {
  const char* first = word.data();
  const char* last = word.data() + word.size();
  if (first != last && *first == '+') ++first;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc()) return 0;
  return value;
}

// The index text of a save folder; nothing when there is no index (or it is
// not a plain file, or cannot be read).
std::optional<std::string> ReadIndexText(const fs::path& save_folder) {
  const fs::path index = save_folder / kIndexName;
  if (!IsRegularFile(index)) return std::nullopt;
  auto bytes = ReadWholeFile(index);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// Gives a host file the last-write time `unix_seconds`, which the card reads
// as the file's dates while its index entry has none. Only times from 1970
// to 2199, which every host file time can hold, are set; otherwise (or when
// the host refuses) the file keeps the time it was written.
void StampHostTime(const fs::path& path, std::int64_t unix_seconds) {
  constexpr std::int64_t kLatest = 7258118399;  // 2199-12-31 23:59:59
  if (unix_seconds < 0 || unix_seconds > kLatest) return;
  const std::chrono::sys_seconds time{std::chrono::seconds(unix_seconds)};
  std::error_code ec;
  fs::last_write_time(path, std::chrono::file_clock::from_sys(time), ec);
}

const CardIndexEntry* FindIndexEntry(const std::vector<CardIndexEntry>& entries, const std::string& name) {
  for (const auto& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

// The entries by name for a rescan, which looks up every file of a folder
// (one by one through the list, a folder of 60,000 indexed files took
// seconds). A name written twice keeps its first entry, as FindIndexEntry.
class IndexByName {
 public:
  explicit IndexByName(const std::vector<CardIndexEntry>& entries) {
    by_name_.reserve(entries.size());
    for (const auto& e : entries) by_name_.try_emplace(e.name, &e);
  }
  const CardIndexEntry* Find(const std::string& name) const {
    const auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string_view, const CardIndexEntry*> by_name_;
};

}  // namespace

fs::path CardTempPath(const fs::path& path) {
  return path.parent_path() / HostName(std::string(kTempPrefix) + CardName(path.filename()));
}

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const fs::path& path, std::uint64_t limit) {
  // The open never waits on what is not a regular file (a FIFO under a card
  // file's name), and refuses it.
  std::vector<std::uint8_t> bytes;
  std::error_code ec;
  if (platform::ReadRegularFile(path, limit, bytes, ec) != platform::ReadFileResult::kOk) return std::nullopt;
  return bytes;
}

bool WriteWholeFile(const fs::path& path, const std::uint8_t* data, std::size_t size, std::error_code& error) {
  return platform::ReplaceFileContents(path, CardTempPath(path), data, size, error) == platform::ReplaceFileResult::kOk;
}

bool WriteWholeFile(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::error_code ec;
  return WriteWholeFile(path, data, size, ec);
}

bool SplitCardPath(const std::string& path, std::vector<std::string>& components) {
  components.clear();
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) components.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  for (const auto& c : components)
    if (c == "." || c == ".." || c.find('\\') != std::string::npos) return false;
  return true;
}

// "*" takes any run of bytes (none too), "?" one byte, any other byte itself
// (case-sensitive). Greedy, going back only to the last "*" when a later
// piece fails: that star then takes one byte more. Earlier stars never need to
// be revisited, since any longer run they could take the last one can take as
// well. At most pattern length x name length steps, whatever the pattern.
bool MatchCardPattern(const char* pattern, const char* name) {
  const char* star = nullptr;        // the last "*" passed
  const char* star_name = nullptr;   // where in the name that star's run ends
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      star_name = name;
    } else if (*pattern != '\0' && (*pattern == '?' || *pattern == *name)) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++star_name;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool IsCardMetadataName(const std::string& name) { return name.rfind(kMetadataPrefix, 0) == 0; }

CardDateTime ToCardDateTime(std::int64_t unix_seconds) {
  // A time outside 0001-01-01 00:00:00 .. 9999-12-31 23:59:59 UTC (an index
  // edited by hand, or damaged) reads as the fallback date 1970-01-01
  // 00:00:00, time 0: the dates stay four-digit years and the arithmetic
  // below cannot overflow.
  constexpr std::int64_t kEarliest = -62135596800;  // 0001-01-01 00:00:00
  constexpr std::int64_t kLatest = 253402300799;    // 9999-12-31 23:59:59
  if (unix_seconds < kEarliest || unix_seconds > kLatest) unix_seconds = 0;
  // The UTC calendar as gmtime gives it (Gregorian, no leap seconds), in
  // plain arithmetic so every host gives the same date for every time.
  std::int64_t days = unix_seconds / 86400;
  std::int64_t seconds = unix_seconds % 86400;
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  // Days since 1970-01-01 to a civil date, in 400-year eras that start on
  // 0000-03-01 (so the leap day is the last day of a year).
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
  const std::int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  CardDateTime d;
  d.second = static_cast<std::uint8_t>(seconds % 60);
  d.minute = static_cast<std::uint8_t>(seconds / 60 % 60);
  d.hour = static_cast<std::uint8_t>(seconds / 3600);
  d.day = static_cast<std::uint8_t>(day);
  d.month = static_cast<std::uint8_t>(month);
  d.year = static_cast<std::uint16_t>(year);
  return d;
}

std::vector<CardIndexEntry> ParseCardIndex(const std::string& text) {
  std::vector<CardIndexEntry> entries;
  IndexReader r{text};
  r.Skip();
  if (!r.Consume('{')) return entries;
  for (;;) {
    r.Skip();
    if (r.AtEnd() || r.Peek() == '}') return entries;
    CardIndexEntry entry;
    entry.name = ReadIndexWord(r);
    r.Skip();
    if (!r.Consume(':')) return entries;
    r.Skip();
    if (r.Consume('{')) {
      for (;;) {
        r.Skip();
        if (r.AtEnd() || r.Consume('}')) break;
        std::string field = ReadIndexWord(r);
        r.Skip();
        if (!r.Consume(':')) break;
        std::int64_t number = ParseIndexNumber(ReadIndexWord(r));
        if (field == "order") entry.order = number;
        else if (field == "timeCreated") entry.timeCreated = number;
        else if (field == "timeModified") entry.timeModified = number;
        r.Skip();
        r.Consume(',');
      }
    } else {
      ReadIndexWord(r);
    }
    entries.push_back(std::move(entry));
    r.Skip();
    r.Consume(',');
  }
}

std::string FormatCardIndex(const std::vector<CardIndexEntry>& entries) {
  std::string out = "{";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (i) out += ",";
    out += e.name + ": {";
    bool first = true;
    auto field = [&](const char* name, const std::optional<std::int64_t>& v) {
      if (!v) return;
      if (!first) out += ",";
      first = false;
      out += name;
      out += ": ";
      out += std::to_string(*v);
    };
    field("order", e.order);
    field("timeCreated", e.timeCreated);
    field("timeModified", e.timeModified);
    out += "}";
  }
  out += "}";
  return out;
}

namespace {

// The entries of an index text, the old root name read as the new one.
std::vector<CardIndexEntry> IndexEntries(const std::optional<std::string>& text) {
  if (!text) return {};
  auto entries = ParseCardIndex(*text);
  for (auto& e : entries)
    if (e.name == "%ROOT") e.name = "$ROOT";
  return entries;
}

}  // namespace

std::vector<CardIndexEntry> ReadCardIndex(const fs::path& save_folder) {
  return IndexEntries(ReadIndexText(save_folder));
}

bool WriteCardIndex(const fs::path& save_folder, std::vector<CardIndexEntry> entries, std::error_code& error) {
  std::stable_sort(entries.begin(), entries.end(), [](const CardIndexEntry& a, const CardIndexEntry& b) {
    bool ra = a.name == "$ROOT", rb = b.name == "$ROOT";
    if (ra != rb) return ra;
    return a.order.value_or(0) < b.order.value_or(0);
  });
  const std::string text = FormatCardIndex(entries);
  return WriteWholeFile(save_folder / kIndexName, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                        error);
}

bool WriteCardIndex(const fs::path& save_folder, std::vector<CardIndexEntry> entries) {
  std::error_code ec;
  return WriteCardIndex(save_folder, std::move(entries), ec);
}

MemoryCardFolder::MemoryCardFolder(fs::path folder, std::uint8_t assume_formatted)
    : folder_(std::move(folder)), assume_formatted_(assume_formatted) {
  Rescan();
}

std::unique_ptr<MemoryCardFolder> MakeMemoryCardFolder(const fs::path& folder, const bool& assume_formatted) {
  return std::make_unique<MemoryCardFolder>(folder, assume_formatted ? 1 : 0);
}

std::unique_ptr<MemoryCardFolder> MakeMemoryCardFolder(const std::string& folder, const bool& assume_formatted) {
  return MakeMemoryCardFolder(platform::PathFromUtf8(folder), assume_formatted);
}

void MemoryCardFolder::Rescan() {
  present_ = 0;
  formatted_ = 0;
  folders_.clear();
  if (!IsDirectory(folder_)) return;
  const fs::path sb_path = folder_ / kSuperblockName;
  if (IsRegularFile(sb_path)) {
    present_ = 1;
    auto sb = ReadWholeFile(sb_path);
    formatted_ = (sb && sb->size() >= kMagicLength && std::memcmp(sb->data(), kFormatMagic, kMagicLength) == 0) ? 1 : 0;
  } else if (assume_formatted_) {
    present_ = formatted_ = 1;
  } else {
    return;
  }
  if (!formatted_) return;

  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = CardName(it->path().filename());
    if (IsCardMetadataName(name) || !QualifiesAsSaveFolder(name)) continue;
    std::error_code sec;
    if (!it->is_directory(sec)) continue;
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());

  for (const auto& name : names) {
    const fs::path dir = folder_ / HostName(name);
    CardFolderRecord rec;
    rec.name = name;
    rec.is_folder = 1;
    rec.mode = kCardFolderMode;
    rec.order = 0;
    std::vector<CardIndexEntry> index;
    if (IsRegularFile(dir / kIndexName)) {
      auto bytes = ReadWholeFile(dir / kIndexName);
      if (bytes) index = ParseCardIndex(std::string(bytes->begin(), bytes->end()));
    }
    const std::int64_t folder_time = HostTime(dir);
    const CardIndexEntry* root = FindIndexEntry(index, "$ROOT");
    if (!root) root = FindIndexEntry(index, "%ROOT");
    rec.created = ToCardDateTime(root && root->timeCreated ? *root->timeCreated : folder_time);
    rec.modified = ToCardDateTime(root && root->timeModified ? *root->timeModified : folder_time);

    std::int64_t counter = kUnindexedOrderStart;
    const IndexByName index_by_name(index);
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::string fname = CardName(it->path().filename());
      std::error_code sec;
      if (IsCardMetadataName(fname) || !it->is_regular_file(sec)) continue;
      CardFileRecord f;
      f.name = fname;
      f.is_folder = 0;
      f.mode = kCardFileMode;
      std::uintmax_t size = fs::file_size(it->path(), sec);
      f.size = sec ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
      const std::int64_t file_time = HostTime(it->path());
      const CardIndexEntry* e = index_by_name.Find(fname);
      f.created = ToCardDateTime(e && e->timeCreated ? *e->timeCreated : file_time);
      f.modified = ToCardDateTime(e && e->timeModified ? *e->timeModified : file_time);
      if (e && e->order) {
        f.order = *e->order;
      } else {
        f.order = counter++;
      }
      rec.files.push_back(std::move(f));
    }
    std::stable_sort(rec.files.begin(), rec.files.end(),
                     [](const CardFileRecord& a, const CardFileRecord& b) { return a.order < b.order; });
    rec.size = static_cast<std::uint32_t>(rec.files.size() + 2);
    folders_.push_back(std::move(rec));
  }
}

int MemoryCardFolder::Format() {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  const std::vector<std::uint8_t> superblock = BuildSuperblock();
  if (!WriteWholeFile(folder_ / kSuperblockName, superblock.data(), superblock.size(), ec))
    return HostWriteFailure(ec);
  Rescan();
  return kCardOk;
}

int MemoryCardFolder::FreeClusters() const {
  if (!present_ || !formatted_) return 0;
  std::int64_t used = (static_cast<std::int64_t>(folders_.size()) + 3) / 2;
  for (const auto& folder : folders_) {
    used += (static_cast<std::int64_t>(folder.files.size()) + 3) / 2;
    for (const auto& f : folder.files) used += (static_cast<std::int64_t>(f.size) + 1023) / 1024;
  }
  return static_cast<int>(kTotalClusters - used);
}

const CardFolderRecord* MemoryCardFolder::FindFolder(const std::string& name) const {
  for (const auto& f : folders_)
    if (f.name == name) return &f;
  return nullptr;
}

bool MemoryCardFolder::FolderExists(const std::string& path) const {
  std::vector<std::string> c;
  return SplitCardPath(path, c) && c.size() == 1 && FindFolder(c[0]) != nullptr;
}

bool MemoryCardFolder::FileExists(const std::string& path) const {
  std::vector<std::string> c;
  if (!SplitCardPath(path, c) || c.size() != 2) return false;
  const CardFolderRecord* folder = FindFolder(c[0]);
  if (!folder) return false;
  for (const auto& f : folder->files)
    if (f.name == c[1]) return true;
  return false;
}

std::vector<CardFileRecord> MemoryCardFolder::List(const std::string& pattern, std::uint64_t max_entries) const {
  std::vector<CardFileRecord> out;
  std::vector<std::string> c;
  if (!SplitCardPath(pattern, c)) return out;
  auto add = [&](const CardFileRecord& r) {
    if (out.size() < max_entries) out.push_back(r);
  };
  if (c.size() == 1) {
    for (const auto& folder : folders_)
      if (MatchCardPattern(c[0].c_str(), folder.name.c_str())) add(static_cast<const CardFileRecord&>(folder));
  } else if (c.size() == 2) {
    const CardFolderRecord* folder = FindFolder(c[0]);
    if (!folder) return out;
    if (c[1].find_first_of("*?") != std::string::npos) {
      CardFileRecord dot = static_cast<const CardFileRecord&>(*folder);
      dot.name = ".";
      add(dot);
      dot.name = "..";
      add(dot);
    }
    for (const auto& f : folder->files)
      if (MatchCardPattern(c[1].c_str(), f.name.c_str())) add(f);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> MemoryCardFolder::ReadFile(const std::string& path) const {
  if (!present_ || !formatted_ || !FileExists(path)) return std::nullopt;
  std::vector<std::string> c;
  SplitCardPath(path, c);
  // A file too large for the card, or one the host cannot read, is no file
  // the game may open: it must not be handed over as empty contents that a
  // later flush would write over.
  return ReadWholeFile(folder_ / HostName(c[0]) / HostName(c[1]), kCardBytes);
}

int MemoryCardFolder::WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::int64_t now) {
  if (!present_) return kCardNoEntry;
  if (!formatted_) return kCardNotFormatted;
  std::vector<std::string> c;
  if (!SplitCardPath(path, c) || c.size() != 2 || IsCardMetadataName(c[1]) || !FolderExists("/" + c[0]))
    return kCardNoEntry;
  if (bytes.size() > kCardBytes) return kCardNoSpace;

  std::int64_t old_clusters = 0;
  bool exists = false;
  for (const auto& f : FindFolder(c[0])->files) {
    if (f.name == c[1]) {
      old_clusters = (static_cast<std::int64_t>(f.size) + 1023) / 1024;
      exists = true;
      break;
    }
  }
  std::int64_t need = (static_cast<std::int64_t>(bytes.size()) + 1023) / 1024 + (exists ? 0 : 1);
  if (old_clusters + FreeClusters() < need) return kCardNoSpace;

  // A save reaches the host in three steps, so that a crash between any two
  // leaves a card that reads as the old save or as the new one:
  //  1. The index takes the file's order (a new file goes after the highest
  //     one) but drops the file's dates. A file whose entry has no dates
  //     reads with its host last-write time, which this program stamps with
  //     the file's dates (step 2): the old contents still read with their old
  //     dates, and the entry of a new file is ignored while the file is not
  //     there.
  //  2. The contents go to a staging file (a metadata name, which the game
  //     never sees), get `now` as last-write time and are renamed over the
  //     file in one step: the old contents or the new ones, dated now.
  //  3. The index gets the file's dates and the folder's modified date.
  // Only the save folder's own modified date stays the old one until step 3.
  const fs::path save_folder = folder_ / HostName(c[0]);
  const fs::path file_path = save_folder / HostName(c[1]);
  const fs::path index_path = save_folder / kIndexName;
  const std::optional<std::string> old_index = ReadIndexText(save_folder);
  std::error_code ec;
  const bool had_index = fs::exists(fs::symlink_status(index_path, ec));

  auto entries = IndexEntries(old_index);
  std::int64_t highest = 0;
  for (const auto& e : entries)
    if (e.order && *e.order > highest) highest = *e.order;
  // An old file from elsewhere gets its dates stamped as well before its
  // entry loses them.
  const CardIndexEntry* old_entry = FindIndexEntry(entries, c[1]);
  if (exists && old_entry && old_entry->timeModified) StampHostTime(file_path, *old_entry->timeModified);
  if (!old_entry) {
    CardIndexEntry e;
    e.name = c[1];
    e.order = highest + 1;
    entries.push_back(std::move(e));
  }
  for (auto& e : entries) {
    if (e.name == c[1]) {
      e.timeCreated.reset();
      e.timeModified.reset();
    }
  }
  if (!WriteCardIndex(save_folder, entries, ec)) return HostWriteFailure(ec);

  const fs::path staged = save_folder / HostName(std::string(kStagePrefix) + c[1]);
  std::error_code write_error;
  bool file_ok = WriteWholeFile(staged, bytes.data(), bytes.size(), write_error);
  if (file_ok) {
    StampHostTime(staged, now);
    file_ok = platform::RenameWithWriteThrough(staged, file_path, write_error);
    if (!file_ok) fs::remove(staged, ec);
  }
  if (!file_ok) {
    // The old contents are still there: put the old index back as it was.
    if (old_index) {
      WriteWholeFile(index_path, *old_index);
    } else if (!had_index) {
      fs::remove(index_path, ec);
    }
    Rescan();
    return HostWriteFailure(write_error);
  }

  bool has_root = false;
  for (auto& e : entries) {
    if (e.name == c[1]) {
      e.timeCreated = now;
      e.timeModified = now;
    } else if (e.name == "$ROOT") {
      has_root = true;
      if (!e.timeCreated) e.timeCreated = now;
      e.timeModified = now;
    }
  }
  if (!has_root) {
    CardIndexEntry root;
    root.name = "$ROOT";
    root.timeCreated = now;
    root.timeModified = now;
    entries.push_back(std::move(root));
  }
  const bool index_ok = WriteCardIndex(save_folder, std::move(entries), ec);
  Rescan();
  return index_ok ? kCardOk : HostWriteFailure(ec);
}

int MemoryCardFolder::MakeFolder(const std::string& path, std::int64_t now) {
  if (!present_) return kCardNoEntry;
  if (!formatted_) return kCardNotFormatted;
  std::vector<std::string> c;
  if (!SplitCardPath(path, c) || c.size() != 1 || IsCardMetadataName(c[0]) || FolderExists(c[0]))
    return kCardNoEntry;
  if (FreeClusters() < 1) return kCardNoSpace;
  if (assume_formatted_ && !IsRegularFile(folder_ / kSuperblockName)) {
    const int formatted = Format();
    if (formatted != kCardOk) return formatted;
  }
  const fs::path dir = folder_ / HostName(c[0]);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return HostWriteFailure(ec);
  if (!IsDirectory(dir)) return kCardNoEntry;
  CardIndexEntry root;
  root.name = "$ROOT";
  root.timeCreated = now;
  root.timeModified = now;
  const bool index_ok = WriteCardIndex(dir, {root}, ec);
  Rescan();
  return index_ok ? kCardOk : HostWriteFailure(ec);
}

int MemoryCardFolder::Delete(const std::string& path) {
  if (!present_) return kCardNoEntry;
  if (!formatted_) return kCardNotFormatted;
  std::vector<std::string> c;
  if (!SplitCardPath(path, c)) return kCardNoEntry;
  if (c.size() == 1) {
    const CardFolderRecord* folder = FindFolder(c[0]);
    if (!folder) return kCardNoEntry;
    if (!folder->files.empty()) return kCardNotEmpty;
    // Only what belongs to the card goes: its own metadata files. Anything
    // else in the host folder (another program's files, sub-folders) is not
    // the game's to remove, and keeps the folder, as a non-empty folder would.
    const fs::path dir = folder_ / HostName(c[0]);
    std::vector<fs::path> metadata;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code sec;
      if (IsCardMetadataName(CardName(it->path().filename())) && it->is_regular_file(sec) &&
          !it->is_symlink(sec)) {
        metadata.push_back(it->path());
      } else {
        return kCardNotEmpty;
      }
    }
    if (ec) return kCardNoEntry;
    for (const auto& p : metadata) {
      if (!fs::remove(p, ec) && ec) {
        Rescan();
        return kCardNoEntry;
      }
    }
    fs::remove(dir, ec);  // a plain directory removal: never recursive
    Rescan();
    if (ec) return IsDirectory(dir) && !fs::is_empty(dir, ec) ? kCardNotEmpty : kCardNoEntry;
    return kCardOk;
  }
  if (c.size() == 2) {
    if (!FileExists(path)) return kCardNoEntry;
    const fs::path save_folder = folder_ / HostName(c[0]);
    std::error_code ec;
    if (!fs::remove(save_folder / HostName(c[1]), ec) || ec) return kCardNoEntry;
    auto entries = ReadCardIndex(save_folder);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const CardIndexEntry& e) { return e.name == c[1]; }),
                  entries.end());
    const bool index_ok = WriteCardIndex(save_folder, std::move(entries), ec);
    Rescan();
    return index_ok ? kCardOk : HostWriteFailure(ec);
  }
  return kCardNoEntry;
}

}  // namespace tavo::sce
