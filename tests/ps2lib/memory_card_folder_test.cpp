#include "memory_card_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>

#include "bounded_call.h"
#include "child_process.h"
#include "iso_builder.h"
#include "platform.h"
#include "temp_dir.h"

namespace memory_card_folder_test {

namespace fs = std::filesystem;
using namespace tavo::sce;
using tavo::test::ReadFileText;
using tavo::test::TempDir;
using tavo::test::WriteFileText;

namespace {

constexpr const char* kSave = "BAKDPR-61437TAVO";

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string DateText(const CardDateTime& d) {
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", d.year, d.month, d.day, d.hour, d.minute, d.second);
  return text;
}

// A formatted card with the game's save folder made at second 1000.
struct FormattedCard {
  TempDir dir{"card"};
  std::unique_ptr<MemoryCardFolder> card;
  FormattedCard() {
    card = MakeMemoryCardFolder(dir.path(), false);
    EXPECT_EQ(card->Format(), kCardOk);
    EXPECT_EQ(card->MakeFolder(kSave, 1000), kCardOk);
  }
  fs::path Save() const { return dir.path() / kSave; }
};

}  // namespace

TEST(MemoryCardFolder, FormatWritesTheSuperblockLayout) {
  TempDir dir("card");
  const fs::path folder = dir / "saves" / "card0";  // missing parents are made
  auto card = MakeMemoryCardFolder(folder, false);
  EXPECT_FALSE(card->present());
  ASSERT_EQ(card->Format(), kCardOk);
  EXPECT_TRUE(card->present());
  EXPECT_TRUE(card->formatted());
  auto sb = ReadWholeFile(folder / "_pcsx2_superblock");
  ASSERT_TRUE(sb);
  ASSERT_EQ(sb->size(), 8192u);
  auto u16 = [&](size_t o) { std::uint16_t v; std::memcpy(&v, &(*sb)[o], 2); return v; };
  auto u32 = [&](size_t o) { std::uint32_t v; std::memcpy(&v, &(*sb)[o], 4); return v; };
  EXPECT_EQ(std::string(sb->begin(), sb->begin() + 28), "Sony PS2 Memory Card Format ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&(*sb)[28])), "1.2.0.0");
  EXPECT_EQ(u16(40), 512);
  EXPECT_EQ(u16(42), 2);
  EXPECT_EQ(u16(44), 16);
  EXPECT_EQ(u16(46), 0xFF00);
  EXPECT_EQ(u32(48), 8192u);
  EXPECT_EQ(u32(52), 41u);
  EXPECT_EQ(u32(56), 8135u);
  EXPECT_EQ(u32(64), 1023u);
  EXPECT_EQ(u32(68), 1022u);
  EXPECT_EQ(u32(80), 8u);
  EXPECT_EQ(u32(84), 0u);
  EXPECT_EQ(u32(208), 0xFFFFFFFFu);
  EXPECT_EQ(u32(208 + 31 * 4), 0xFFFFFFFFu);
  EXPECT_EQ((*sb)[336], 2);
  EXPECT_EQ((*sb)[337], 0x2B);
  EXPECT_EQ((*sb)[338], 0);
  EXPECT_EQ(card->FreeClusters(), 8000);
}

TEST(MemoryCardFolder, PresenceAndFormatFollowTheSuperblock) {
  struct Case {
    const char* what;
    bool make_folder;
    const char* superblock;  // nullptr: none
    bool assume;
    bool present, formatted;
  };
  const Case cases[] = {
      {"no folder", false, nullptr, true, false, false},
      {"folder without superblock", true, nullptr, false, false, false},
      {"folder without superblock, assumed", true, nullptr, true, true, true},
      {"short superblock", true, "Sony PS2", true, true, false},
      {"other magic", true, "Sony PS2 Memory Card Format!", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("card");
    fs::path folder = dir / "card";
    if (c.make_folder) fs::create_directory(folder);
    if (c.superblock) WriteFileText(folder / "_pcsx2_superblock", c.superblock);
    if (c.make_folder) fs::create_directory(folder / kSave);
    MemoryCardFolder card(folder, c.assume);
    EXPECT_EQ(card.present(), c.present);
    EXPECT_EQ(card.formatted(), c.formatted);
    if (c.present && !c.formatted) {
      EXPECT_EQ(card.FreeClusters(), 0);
      EXPECT_TRUE(card.List("*", 10).empty());
      EXPECT_EQ(card.MakeFolder("BAKDPR-61437NEW", 1), kCardNotFormatted);
      EXPECT_EQ(card.WriteFile(std::string(kSave) + "/F", Bytes("x"), 1), kCardNotFormatted);
      EXPECT_EQ(card.Delete(kSave), kCardNotFormatted);
      EXPECT_EQ(card.Format(), kCardOk);
      EXPECT_TRUE(card.formatted());
    }
    if (c.formatted) {
      EXPECT_EQ(card.List("*", 10).size(), 1u);
    }
  }
}

TEST(MemoryCardFolder, ShowsOnlyThisGamesAndSystemFoldersAndNoMetadata) {
  TempDir dir("card");
  for (const char* name : {"OTHER-GAME", "XXKDPR-61437ANY", "BADATA-SYSTEM", "BWNETCNF", "_pcsx2_KDPR-61437"})
    fs::create_directory(dir / name);
  WriteFileText(dir / "KDPR-61437-plainfile", "x");  // plain files in the card folder are ignored
  fs::create_directory(dir / "XXKDPR-61437ANY" / "SUBDIR");
  WriteFileText(dir / "XXKDPR-61437ANY" / "_pcsx2_note", "x");
  WriteFileText(dir / "XXKDPR-61437ANY" / "DATA", "abc");
  MemoryCardFolder card(dir.path(), 1);
  std::vector<std::string> names;
  for (const auto& r : card.List("*", 100)) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"BADATA-SYSTEM", "BWNETCNF", "XXKDPR-61437ANY"}));
  auto files = card.List("XXKDPR-61437ANY/*", 100);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[2].name, "DATA");
  EXPECT_EQ(files[2].size, 3u);
  EXPECT_EQ(files[2].mode, kCardFileMode);
  EXPECT_EQ(files[0].mode, kCardFolderMode);
  EXPECT_EQ(files[0].size, 3u);  // one file + 2
}

TEST(MemoryCardFolder, FreeClustersCountDirectoriesAndStartedKilobytes) {
  FormattedCard c;
  // One folder holding one 1-byte file: 8001 - (2 + 2 + 1).
  ASSERT_EQ(c.card->WriteFile(std::string(kSave) + "/A", Bytes("x"), 5), kCardOk);
  EXPECT_EQ(c.card->FreeClusters(), 7996);
  ASSERT_EQ(c.card->WriteFile(std::string(kSave) + "/B", std::vector<std::uint8_t>(1025), 5), kCardOk);
  EXPECT_EQ(c.card->FreeClusters(), 8001 - (2 + 2 + 1 + 2));  // 4 entries need 3 clusters
}

TEST(MemoryCardFolder, WriteFileKeepsTheIndexInTheFolderCardForm) {
  FormattedCard c;
  EXPECT_EQ(ReadFileText(c.Save() / "_pcsx2_index"), "{$ROOT: {timeCreated: 1000,timeModified: 1000}}");
  ASSERT_EQ(c.card->WriteFile(std::string(kSave) + "/DATA0", Bytes("save"), 2000), kCardOk);
  EXPECT_EQ(ReadFileText(c.Save() / "_pcsx2_index"),
            "{$ROOT: {timeCreated: 1000,timeModified: 2000},DATA0: {order: 1,timeCreated: 2000,timeModified: 2000}}");
  EXPECT_EQ(ReadFileText(c.Save() / "DATA0"), "save");

  // An index with only a creation date gets the rest; a rewrite keeps the order.
  WriteFileText(c.Save() / "_pcsx2_index", "{$ROOT: {timeCreated: 5}}");
  ASSERT_EQ(c.card->WriteFile(std::string(kSave) + "/FILE", Bytes("1"), 77), kCardOk);
  EXPECT_EQ(ReadFileText(c.Save() / "_pcsx2_index"),
            "{$ROOT: {timeCreated: 5,timeModified: 77},FILE: {order: 1,timeCreated: 77,timeModified: 77}}");
  ASSERT_EQ(c.card->WriteFile(std::string(kSave) + "/OTHER", Bytes("2"), 78), kCardOk);
  ASSERT_EQ(c.card->WriteFile(std::string(kSave) + "/FILE", Bytes("33"), 90), kCardOk);
  EXPECT_EQ(ReadFileText(c.Save() / "_pcsx2_index"),
            "{$ROOT: {timeCreated: 5,timeModified: 90},FILE: {order: 1,timeCreated: 90,timeModified: 90},"
            "OTHER: {order: 2,timeCreated: 78,timeModified: 78}}");

  // The model reloads from the host folder alone.
  MemoryCardFolder reloaded(c.dir.path(), 0);
  auto files = reloaded.List(std::string(kSave) + "/*", 10);
  ASSERT_EQ(files.size(), 5u);
  EXPECT_EQ(files[2].name, "DATA0");  // no longer indexed: sorts first
  EXPECT_EQ(files[3].name, "FILE");
  EXPECT_EQ(files[3].size, 2u);
  EXPECT_EQ(files[3].modified.year, 1970);
  EXPECT_EQ(files[3].modified.minute, 1);
  EXPECT_EQ(files[3].modified.second, 30);
  EXPECT_EQ(files[4].name, "OTHER");
  EXPECT_EQ(files[0].created.second, 5);
}

TEST(MemoryCardFolder, FilesWithoutIndexEntrySortFirstInFoundOrder) {
  FormattedCard c;
  WriteFileText(c.Save() / "_pcsx2_index", "{$ROOT: {timeCreated: 1},B: {order: 1}}");
  WriteFileText(c.Save() / "B", "b");
  WriteFileText(c.Save() / "A", "a");
  c.card->Rescan();
  auto files = c.card->List(std::string(kSave) + "/*", 10);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[2].name, "A");
  EXPECT_EQ(files[2].order, -1000000);
  EXPECT_EQ(files[3].name, "B");
  EXPECT_EQ(files[3].order, 1);
}

// An index that names a file twice: the scan takes the first entry whole
// (its order and dates, or its lack of them), never the later one's fields.
TEST(MemoryCardFolder, AFileNamedTwiceInTheIndexTakesTheFirstEntry) {
  struct Case {
    const char* index;
    std::int64_t order_b;
    int created_minute_b;  // 0: the host time of B (written now)
  };
  const Case cases[] = {
      {"{B: {order: 7,timeCreated: 60},A: {order: 3},B: {order: 1,timeCreated: 120}}", 7, 1},
      {"{B: {order: 1,timeCreated: 120},A: {order: 3},B: {order: 7,timeCreated: 60}}", 1, 2},
      // The first has no order and no dates: B counts as not indexed.
      {"{B: {},A: {order: 3},B: {order: 7,timeCreated: 60}}", -1000000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    FormattedCard card;
    WriteFileText(card.Save() / "A", "a");
    WriteFileText(card.Save() / "B", "b");
    WriteFileText(card.Save() / "_pcsx2_index", c.index);
    card.card->Rescan();
    const auto files = card.card->List(std::string(kSave) + "/?", 10);
    ASSERT_EQ(files.size(), 4u);
    const auto b = std::find_if(files.begin(), files.end(), [](const CardFileRecord& f) { return f.name == "B"; });
    ASSERT_NE(b, files.end());
    EXPECT_EQ(b->order, c.order_b);
    if (c.created_minute_b != 0) {
      EXPECT_EQ(b->created.minute, c.created_minute_b);
      EXPECT_EQ(b->created.year, 1970);
    } else {
      EXPECT_GT(b->created.year, 1970);
    }
    EXPECT_EQ(files[2].name, c.order_b < 3 ? "B" : "A");
  }
}

TEST(MemoryCardFolder, ListingFollowsPatternsAndTheLimit) {
  FormattedCard c;
  const std::string save = kSave;
  ASSERT_EQ(c.card->WriteFile(save + "/DATA0", Bytes("0"), 1), kCardOk);
  ASSERT_EQ(c.card->WriteFile(save + "/ICON", Bytes("1"), 2), kCardOk);
  struct Case {
    std::string pattern;
    std::uint64_t max;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {save + "/*", 10, {".", "..", "DATA0", "ICON"}},
      {save + "/*", 3, {".", "..", "DATA0"}},
      {save + "/DATA?", 10, {".", "..", "DATA0"}},
      {save + "/ICON", 10, {"ICON"}},
      {"/" + save + "/", 10, {save}},
      {"*", 10, {save}},
      {"BA*TAVO", 10, {save}},
      {"*", 0, {}},
      {save + "/*/x", 10, {}},
      {"NOSUCH/*", 10, {}},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.pattern);
    std::vector<std::string> names;
    for (const auto& r : c.card->List(cs.pattern, cs.max)) names.push_back(r.name);
    EXPECT_EQ(names, cs.names);
  }
}

TEST(MemoryCardFolder, MatchCardPatternCases) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {{"*", "", true},       {"*", "abc", true},     {"a*c", "abbbc", true}, {"a*c", "abcd", false},
                        {"a?c", "abc", true},  {"a?c", "ac", false},   {"abc", "ABC", false},  {"", "", true},
                        {"**x", "yyx", true},  {"x*", "", false}};
  for (const auto& c : cases) EXPECT_EQ(MatchCardPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

namespace {

// The rule as first written: recursive, and exponential on patterns with
// many stars. The matcher must give its results.
bool RecursiveCardPattern(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  if (*pattern == '*') {
    if (RecursiveCardPattern(pattern + 1, name)) return true;
    return *name != '\0' && RecursiveCardPattern(pattern, name + 1);
  }
  if (*name == '\0') return false;
  if (*pattern != '?' && *pattern != *name) return false;
  return RecursiveCardPattern(pattern + 1, name + 1);
}

}  // namespace

TEST(MemoryCardFolder, MatchCardPatternGivesTheRecursiveRulesResults) {
  const char* patterns[] = {"",     "*",    "**",    "?",       "??",    "a",     "a*",     "*a",     "*a*",
                            "a*b",  "a?b",  "*?",    "?*",      "*a*b",  "a**b",  "*ab*ab", "ab*ab*", "*?a?*",
                            "a*a*", "*b?*", "b*a*b", "??*?",    "*a*a*b"};
  const char* names[] = {"", "a", "b", "ab", "ba", "aab", "abab", "abba", "aaaa", "babab", "aabbaab", "ab*?"};
  for (const char* p : patterns)
    for (const char* n : names) EXPECT_EQ(MatchCardPattern(p, n), RecursiveCardPattern(p, n)) << p << " " << n;

  std::mt19937 random(12);
  auto text = [&](const char* alphabet, std::size_t alphabet_size, std::size_t max_length) {
    std::string t(random() % (max_length + 1), ' ');
    for (char& ch : t) ch = alphabet[random() % alphabet_size];
    return t;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string p = text("ab*?", 4, 9), n = text("abc", 3, 11);
    ASSERT_EQ(MatchCardPattern(p.c_str(), n.c_str()), RecursiveCardPattern(p.c_str(), n.c_str())) << p << " " << n;
  }
}

// Many stars followed by a piece the name lacks: every way of spreading the
// name over the stars fails, which a backtracking matcher tries one by one
// (this one ran for minutes). Run in a child so a return to that cannot hang
// the suite.
TEST(MemoryCardFolder, MatchCardPatternWithManyStarsEnds) {
  auto child = tavo::test::RunInChild(
      [] {
        std::string pattern;
        for (int i = 0; i < 12; ++i) pattern += "*A";
        const std::string name(52, 'A');
        const bool no_b = !MatchCardPattern((pattern + "*B").c_str(), name.c_str());
        const bool a_only = MatchCardPattern((pattern + "*").c_str(), name.c_str());
        std::_Exit(no_b && a_only ? 0 : 1);
      },
      60);
  EXPECT_FALSE(child.timed_out);
  EXPECT_TRUE(child.exited);
  EXPECT_EQ(child.exit_code, 0);
}

TEST(MemoryCardFolder, CardDatesFollowTheUtcCalendarAndFallBackOutsideIt) {
  struct Case {
    std::int64_t time;
    const char* date;
  };
  const Case cases[] = {
      {0, "1970-01-01 00:00:00"},
      {-1, "1969-12-31 23:59:59"},
      {951782400, "2000-02-29 00:00:00"},
      {-62135596800, "0001-01-01 00:00:00"},  // the first date kept
      {253402300799, "9999-12-31 23:59:59"},  // the last one
      // Outside: the fallback, 1970-01-01 00:00:00.
      {-62135596801, "1970-01-01 00:00:00"},
      {253402300800, "1970-01-01 00:00:00"},
      {2019686400000, "1970-01-01 00:00:00"},  // year 65971: would be cut to 16 bits
      {67768036191676799, "1970-01-01 00:00:00"},  // the C library's last: year + 1900 overflows an int
      {INT64_MAX, "1970-01-01 00:00:00"},
      {INT64_MIN, "1970-01-01 00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(DateText(ToCardDateTime(c.time)), c.date) << c.time;

  // Inside the range, the standard library's calendar gives the same dates.
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    const std::int64_t t =
        -62135596800 + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(253402300799 + 62135596800 + 1));
    const std::chrono::sys_seconds at{std::chrono::seconds(t)};
    const auto day = std::chrono::floor<std::chrono::days>(at);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{at - day};
    const CardDateTime d = ToCardDateTime(t);
    ASSERT_EQ(d.year, static_cast<int>(date.year())) << t;
    ASSERT_EQ(d.month, static_cast<int>(static_cast<unsigned>(date.month()))) << t;
    ASSERT_EQ(d.day, static_cast<int>(static_cast<unsigned>(date.day()))) << t;
    ASSERT_EQ(d.hour, time.hours().count()) << t;
    ASSERT_EQ(d.minute, time.minutes().count()) << t;
    ASSERT_EQ(d.second, time.seconds().count()) << t;
  }

  // An index edited by hand: the folder reads with the fallback date.
  TempDir dir("card");
  fs::create_directory(dir / kSave);
  WriteFileText(dir / kSave / "_pcsx2_index",
                "{$ROOT: {timeCreated: 9223372036854775807,timeModified: 67768036191676799}}");
  MemoryCardFolder card(dir.path(), 1);
  const auto folders = card.List("*", 1);
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(DateText(folders[0].created), "1970-01-01 00:00:00");
  EXPECT_EQ(DateText(folders[0].modified), "1970-01-01 00:00:00");
}

TEST(MemoryCardFolder, ParseCardIndexReadsTheFlowFormLoosely) {
  struct Case {
    const char* text;
    std::vector<CardIndexEntry> want;
  };
  const Case cases[] = {
      {"{A: 3, B: {order: x}}", {{"A", {}, {}, {}}, {"B", 0, {}, {}}}},
      {"  {\n $ROOT : { timeCreated : -5 , timeModified: 7 } ,F: {order: +3, order: 4, other: 9}}",
       {{"$ROOT", {}, -5, 7}, {"F", 4, {}, {}}}},
      {"[not a map]", {}},
      {"{A {order: 1}}", {}},
      {"{A: {order: 99999999999999999999}}", {{"A", 0, {}, {}}}},
      {"{A: {order: 12abc", {{"A", 12, {}, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ParseCardIndex(c.text);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.want[i].name);
      EXPECT_EQ(got[i].order, c.want[i].order);
      EXPECT_EQ(got[i].timeCreated, c.want[i].timeCreated);
      EXPECT_EQ(got[i].timeModified, c.want[i].timeModified);
    }
  }
  EXPECT_EQ(FormatCardIndex({}), "{}");
}

TEST(MemoryCardFolder, OldRootNameIsReadAndRewrittenAsTheNewOne) {
  FormattedCard c;
  WriteFileText(c.Save() / "_pcsx2_index", "{%ROOT: {timeCreated: 100,timeModified: 200}}");
  c.card->Rescan();
  EXPECT_EQ(c.card->List(kSave, 1).at(0).created.minute, 1);  // 100 s
  ASSERT_EQ(c.card->WriteFile(std::string(kSave) + "/F", Bytes("x"), 300), kCardOk);
  EXPECT_EQ(ReadFileText(c.Save() / "_pcsx2_index"),
            "{$ROOT: {timeCreated: 100,timeModified: 300},F: {order: 1,timeCreated: 300,timeModified: 300}}");
}

TEST(MemoryCardFolder, RefusesBadPathsAndMissingEntries) {
  FormattedCard c;
  const std::string save = kSave;
  ASSERT_EQ(c.card->WriteFile(save + "/F", Bytes("x"), 1), kCardOk);
  // Paths that would leave the card folder or reach the card's metadata.
  for (const std::string& p : {save + "/../escape", save + "/./F", "../" + save + "/F", save + "/a\\b",
                              save + "/_pcsx2_index", save + "/F/G", std::string("NOFOLDER/F"), save}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(c.card->WriteFile(p, Bytes("y"), 2), kCardNoEntry);
  }
  for (const std::string& p : {std::string(".."), std::string("."), std::string("KDPR-61437\\x"), save, save + "/X"}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(c.card->MakeFolder(p, 2), kCardNoEntry);
  }
  EXPECT_FALSE(fs::exists(c.dir.path().parent_path() / "escape"));
  EXPECT_EQ(c.card->Delete(save + "/../" + save), kCardNoEntry);
  EXPECT_EQ(c.card->Delete(save + "/NOFILE"), kCardNoEntry);
  EXPECT_EQ(c.card->Delete("NOFOLDER"), kCardNoEntry);
  EXPECT_EQ(c.card->Delete(save + "/F/G"), kCardNoEntry);
  EXPECT_FALSE(c.card->FileExists(save + "/./F"));
  EXPECT_TRUE(c.card->FileExists("/" + save + "//F"));
  EXPECT_EQ(ReadFileText(c.Save() / "F"), "x");
}

TEST(MemoryCardFolder, RefusesWritesBeyondTheCard) {
  FormattedCard c;
  const std::string save = kSave;
  EXPECT_EQ(c.card->WriteFile(save + "/BIG", std::vector<std::uint8_t>(kCardBytes + 1), 1), kCardNoSpace);
  // A new file needs its kilobytes plus one cluster for its directory entry.
  const int free_now = c.card->FreeClusters();
  EXPECT_EQ(c.card->WriteFile(save + "/F", std::vector<std::uint8_t>(static_cast<size_t>(free_now) * 1024), 1),
            kCardNoSpace);
  EXPECT_EQ(c.card->WriteFile(save + "/F", std::vector<std::uint8_t>(static_cast<size_t>(free_now - 1) * 1024), 1),
            kCardOk);
  EXPECT_EQ(c.card->FreeClusters(), 0);
  EXPECT_FALSE(fs::exists(c.Save() / "BIG"));
  // A host file larger than the card is never read into memory.
  ASSERT_TRUE(tavo::test::ResizeFile(c.Save() / "F", kCardBytes + 1));
  c.card->Rescan();
  EXPECT_TRUE(c.card->FileExists(save + "/F"));
  EXPECT_FALSE(c.card->ReadFile(save + "/F").has_value());
}

TEST(MemoryCardFolder, DeleteRemovesOnlyTheCardsOwnFiles) {
  FormattedCard c;
  const std::string save = kSave;
  ASSERT_EQ(c.card->WriteFile(save + "/F", Bytes("x"), 1), kCardOk);
  EXPECT_EQ(c.card->Delete(save), kCardNotEmpty);
  ASSERT_EQ(c.card->Delete(save + "/F"), kCardOk);
  EXPECT_FALSE(fs::exists(c.Save() / "F"));
  EXPECT_EQ(ReadFileText(c.Save() / "_pcsx2_index"), "{$ROOT: {timeCreated: 1000,timeModified: 1}}");

  // Foreign content the game cannot see keeps the folder and everything in it.
  fs::create_directory(c.Save() / "notes");
  WriteFileText(c.Save() / "notes" / "mine.txt", "keep");
  EXPECT_EQ(c.card->Delete(save), kCardNotEmpty);
  EXPECT_EQ(ReadFileText(c.Save() / "notes" / "mine.txt"), "keep");
  EXPECT_TRUE(fs::exists(c.Save() / "_pcsx2_index"));
  EXPECT_TRUE(c.card->FolderExists(save));

  fs::remove_all(c.Save() / "notes");
  WriteFileText(CardTempPath(c.Save() / "F"), "leftover");
  ASSERT_EQ(c.card->Delete(save), kCardOk);
  EXPECT_FALSE(fs::exists(c.Save()));
  EXPECT_FALSE(c.card->FolderExists(save));
}

// A FIFO under a card file's name, or under the temporary name its
// replacement goes through, is neither read nor written, and nothing waits on
// it. The calls run with a time limit, so that one that waits fails instead
// of hanging the test.
TEST(MemoryCardFolder, AFifoUnderACardFileIsRefusedAtOnce) {
  if (const char* reason = tavo::test::NoFifoReason()) GTEST_SKIP() << reason;
  TempDir dir;
  const fs::path file = dir.path() / "F";
  for (const fs::path& fifo : {file, CardTempPath(file)}) {
    SCOPED_TRACE(fifo.filename().string());
    ASSERT_TRUE(tavo::test::MakeFifo(fifo));
    const std::optional<std::string> outcome = tavo::test::CallWithin<std::string>([file] {
      const bool read = ReadWholeFile(file).has_value();
      std::error_code ec;
      const std::vector<std::uint8_t> bytes = Bytes("new");
      const bool written = WriteWholeFile(file, bytes.data(), bytes.size(), ec);
      return std::string(read ? "read" : "not read") + ", " + (written ? "written" : "not written: " + ec.message());
    });
    ASSERT_TRUE(outcome) << "the card waited on the FIFO";
    EXPECT_EQ(*outcome, "not read, not written: not a regular file");
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    fs::remove(fifo);
  }
}

TEST(MemoryCardFolder, FailedIndexWriteIsReported) {
  FormattedCard c;
  const std::string save = kSave;
  // A directory where the index should be: the index cannot be replaced.
  fs::remove(c.Save() / "_pcsx2_index");
  fs::create_directory(c.Save() / "_pcsx2_index");
  EXPECT_EQ(c.card->WriteFile(save + "/F", Bytes("x"), 1), kCardNoEntry);
  EXPECT_FALSE(fs::exists(CardTempPath(c.Save() / "_pcsx2_index")));
}

// A card folder whose name is not ASCII, given as UTF-8 text: the card
// saves and reads in it, finds the save again when read afresh, and writes
// nothing beside it (no folder under a name mangled through a code page).
TEST(MemoryCardFolder, CardFolderWithANonAsciiNameGivenAsUtf8) {
  TempDir dir("card");
  const std::u8string name = u8"Sp\u00E9icher \u65E5";
  const std::string folder =
      tavo::platform::PathToUtf8(dir.path()) + "/" + std::string(reinterpret_cast<const char*>(name.data()), name.size());
  auto card = MakeMemoryCardFolder(folder, false);
  ASSERT_EQ(card->Format(), kCardOk);
  ASSERT_EQ(card->MakeFolder(kSave, 1000), kCardOk);
  ASSERT_EQ(card->WriteFile(std::string(kSave) + "/DATA", Bytes("saved"), 2000), kCardOk);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / name / kSave / "DATA"));
  std::vector<fs::path> beside;
  for (const auto& e : fs::directory_iterator(dir.path())) beside.push_back(e.path().filename());
  EXPECT_EQ(beside, std::vector<fs::path>{fs::path(name)});

  auto again = MakeMemoryCardFolder(folder, false);
  EXPECT_TRUE(again->formatted());
  EXPECT_EQ(again->ReadFile(std::string(kSave) + "/DATA"), Bytes("saved"));
}

// The host runs out of room half-way through writing the new save: the card
// answers no space (-3), and the old save must still be there, whole.
TEST(MemoryCardFolder, SaveSurvivesAWriteThatFailsHalfWay) {
  if (const char* reason = tavo::test::NoFileSizeLimitReason()) GTEST_SKIP() << reason;
  FormattedCard c;
  const std::string save = kSave;
  std::vector<std::uint8_t> old_save(52120);
  for (size_t i = 0; i < old_save.size(); ++i) old_save[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_EQ(c.card->WriteFile(save + "/DATA", old_save, 10), kCardOk);
  const std::string old_index = ReadFileText(c.Save() / "_pcsx2_index");

  auto child = tavo::test::RunInChild([&] {
    // Files may grow to 20,000 bytes only; the write then fails.
    tavo::test::LimitFileSize(20000);
    std::vector<std::uint8_t> new_save(52120, 0xEE);
    int r = c.card->WriteFile(save + "/DATA", new_save, 20);
    std::_Exit(r == -3 ? 0 : 1);
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.exit_code, 0);

  MemoryCardFolder reloaded(c.dir.path(), 0);
  EXPECT_EQ(reloaded.ReadFile(save + "/DATA"), old_save);
  EXPECT_EQ(ReadFileText(c.Save() / "_pcsx2_index"), old_index);
  std::vector<std::string> host_names;  // no temporary file left behind
  for (const auto& e : fs::directory_iterator(c.Save())) host_names.push_back(e.path().filename().string());
  std::sort(host_names.begin(), host_names.end());
  EXPECT_EQ(host_names, (std::vector<std::string>{"DATA", "_pcsx2_index"}));
}

namespace {

// What a card freshly read from the host shows of the save folder: its
// creation date, then per file its name, size, order, attributes, dates and
// contents. (The folder's modified date is left out: it follows the last
// write, see the next test.)
std::vector<std::string> ReadSaveFolder(const fs::path& card_folder) {
  MemoryCardFolder card(card_folder, 0);
  std::vector<std::string> out;
  const auto folder = card.List(kSave, 1);
  if (folder.size() == 1) out.push_back("folder created " + DateText(folder[0].created));
  for (const auto& f : card.List(std::string(kSave) + "/*", 100)) {
    if (f.name == "." || f.name == "..") continue;
    const auto bytes = card.ReadFile(std::string(kSave) + "/" + f.name);
    out.push_back(f.name + " size " + std::to_string(f.size) + " order " + std::to_string(f.order) + " mode " +
                  std::to_string(f.mode) + " created " + DateText(f.created) + " modified " + DateText(f.modified) +
                  " contents " +
                  (bytes ? std::to_string(std::hash<std::string>{}(std::string(bytes->begin(), bytes->end())))
                         : std::string("unreadable")));
  }
  return out;
}

}  // namespace

// A save is the file and its index entry, written one after the other. The
// process dies (the host's file-size limit kills it) while writing the first
// index, the file or the last index: a card read afresh shows the old save or
// the new one, each file with its own contents, order and dates.
TEST(MemoryCardFolder, ACrashBetweenTheStepsOfASaveLeavesTheOldOrTheNewSave) {
  if (const char* reason = tavo::test::NoFileSizeLimitReason()) GTEST_SKIP() << reason;
  constexpr std::int64_t kNow = 2000000000;
  auto old_card = [](FormattedCard& c) {
    ASSERT_EQ(c.card->WriteFile(std::string(kSave) + "/DATA", Bytes(std::string(300, 'o')), 10), kCardOk);
    ASSERT_EQ(c.card->WriteFile(std::string(kSave) + "/ICON", Bytes("icon"), 11), kCardOk);
  };
  enum Death { kFirstIndex, kFile, kLastIndex, kNone };
  struct Case {
    const char* what;
    const char* file;
    std::size_t new_size;
    Death death;
    bool reads_new;
    bool foreign_old_file = false;  // its host time is not its dates (written elsewhere)
  };
  const Case cases[] = {
      {"rewrite, dies writing the first index", "DATA", 52120, kFirstIndex, false},
      {"rewrite, dies writing the file", "DATA", 52120, kFile, false},
      {"rewrite of a file from elsewhere, dies writing the file", "DATA", 52120, kFile, false, true},
      {"rewrite, dies writing the last index", "DATA", 16, kLastIndex, true},
      {"rewrite, done", "DATA", 16, kNone, true},
      {"new file, dies writing the first index", "NEW", 52120, kFirstIndex, false},
      {"new file, dies writing the file", "NEW", 52120, kFile, false},
      {"new file, dies writing the last index", "NEW", 16, kLastIndex, true},
      {"new file, done", "NEW", 16, kNone, true},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.what);
    const std::string path = std::string(kSave) + "/" + cs.file;
    const auto new_bytes = Bytes(std::string(cs.new_size, 'n'));
    FormattedCard done;  // the same save, written to the end
    old_card(done);
    ASSERT_EQ(done.card->WriteFile(path, new_bytes, kNow), kCardOk);
    const std::vector<std::string> new_save = ReadSaveFolder(done.dir.path());
    const auto last_index_size = fs::file_size(done.Save() / "_pcsx2_index");

    FormattedCard c;
    old_card(c);
    if (cs.foreign_old_file)
      fs::last_write_time(c.Save() / "DATA", fs::file_time_type::clock::now() - std::chrono::hours(5));
    const std::vector<std::string> old_save = ReadSaveFolder(c.dir.path());
    ASSERT_NE(old_save, new_save);
    // Every index text is below 20,000 bytes and the larger new file above.
    const std::uint64_t limit = cs.death == kFirstIndex ? 0 : cs.death == kFile ? 20000 : last_index_size - 1;
    auto child = tavo::test::RunInChild([&] {
      tavo::test::DieAtFileSize(cs.death != kNone ? limit : UINT64_MAX);
      c.card->WriteFile(path, new_bytes, kNow);
      std::_Exit(0);
    });
    if (cs.death == kNone) {
      EXPECT_TRUE(child.exited);
    } else {
      ASSERT_TRUE(child.signaled);
      EXPECT_EQ(child.signal, tavo::test::FileSizeLimitSignal());
    }
    EXPECT_EQ(ReadSaveFolder(c.dir.path()), cs.reads_new ? new_save : old_save);
  }
}

TEST(MemoryCardFolder, MakeFolderOnAnAssumedCardWritesTheSuperblockFirst) {
  TempDir dir("card");
  auto card = MakeMemoryCardFolder(dir.path(), true);
  ASSERT_TRUE(card->formatted());
  EXPECT_FALSE(fs::exists(dir / "_pcsx2_superblock"));
  ASSERT_EQ(card->MakeFolder(kSave, 3), kCardOk);
  EXPECT_EQ(fs::file_size(dir / "_pcsx2_superblock"), 8192u);
  EXPECT_TRUE(card->FolderExists(kSave));
}

}  // namespace memory_card_folder_test
