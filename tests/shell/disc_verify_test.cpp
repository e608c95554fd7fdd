#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

#include "bounded_call.h"
#include "child_process.h"
#include "command_line.h"
#include "disc_verify.h"
#include "iso_builder.h"
#include "paths.h"
#include "session_log.h"
#include "temp_dir.h"

namespace tavo::platform {
namespace disc_verify_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// 150 MiB: several 8 MiB chunks and three progress reports (0, 64, 128 MiB).
constexpr std::uint64_t kImageBytes = 150ull << 20;

std::string Sha1sumOf(const fs::path& p) {
  test::ChildResult r = test::RunHostTool({"/usr/bin/sha1sum", test::PathForHostTools(p)});
  return r.output.substr(0, 40);
}

class VerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(test::BuildIsoImage(image_path_, "PLAYSTATION", "MERIDOVAN07", {{"A.BIN", {1, 2, 3}}}, error)) << error;
    ASSERT_TRUE(test::ResizeFile(image_path_, kImageBytes));
    test::PatchFile(image_path_, kImageBytes - 5, {'t', 'a', 'i', 'l', '!'});
    digest_ = Sha1sumOf(image_path_);
    ASSERT_EQ(digest_.size(), 40u);
    SetExpectedDigestsForTesting(digest_, "");
  }
  void TearDown() override { SetExpectedDigestsForTesting("", ""); }

  DiscCheckResult Verify(bool force = false, std::vector<double>* reports = nullptr,
                         const std::atomic<bool>* cancel = nullptr) {
    image_ = MakeIsoImage();
    EXPECT_EQ(image_->Open(image_path_).problem, DiscProblem::NotSupported);  // synthetic: wrong size
    ProgressCallback cb;
    if (reports) cb = [reports](double f) { reports->push_back(f); };
    return VerifyDiscImage(*image_, cache_, force, cb, cancel);
  }
  Json Cache() const { return Json::parse(test::ReadFileText(cache_)); }
  std::string Member() const { return fs::absolute(image_path_).lexically_normal().string(); }
  void Touch(int seconds) {
    fs::last_write_time(image_path_, fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
  }

  test::TempDir tmp_;
  fs::path image_path_ = tmp_ / "disc.iso";
  fs::path cache_ = tmp_ / "iso_cache.json";
  std::unique_ptr<IsoImage> image_;
  std::string digest_;
};

TEST_F(VerifyTest, HashesThenReusesTheCache) {
  std::vector<double> reports;
  DiscCheckResult r = Verify(false, &reports);
  EXPECT_EQ(r.problem, DiscProblem::None) << r.detail;
  EXPECT_EQ(r.sha1, digest_);
  EXPECT_FALSE(r.from_cache);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_DOUBLE_EQ(reports[0], 8.0 / 150.0);
  EXPECT_DOUBLE_EQ(reports[1], 72.0 / 150.0);
  EXPECT_DOUBLE_EQ(reports[2], 136.0 / 150.0);

  const std::string text = test::ReadFileText(cache_);
  // The member name as JSON writes it (a Windows path's backslashes doubled).
  const std::string member_json = Json(Member()).dump();
  const std::string expected_member = "{\n  " + member_json + ": {\n    \"mtime\": " +
                                      std::to_string(image_->reader()->last_write_time()) + ",\n    \"sha1\": \"" +
                                      digest_ + "\",\n    \"size\": " + std::to_string(kImageBytes) + "\n  }\n}\n";
  EXPECT_EQ(text, expected_member);
  EXPECT_FALSE(fs::exists(tmp_ / "iso_cache.json.tmp"));

  // Second start: the image is opened, then cut short, so any read would fail.
  image_ = MakeIsoImage();
  image_->Open(image_path_);
  const auto mtime = fs::last_write_time(image_path_);
  ASSERT_TRUE(test::ResizeFile(image_path_, 40000));
  fs::last_write_time(image_path_, mtime);
  DiscCheckResult again = VerifyDiscImage(*image_, cache_, false, nullptr, nullptr);
  EXPECT_EQ(again.problem, DiscProblem::None);
  EXPECT_TRUE(again.from_cache);
  EXPECT_EQ(again.sha1, digest_);
}

TEST_F(VerifyTest, WhatMakesTheImageHashedAgain) {
  ASSERT_FALSE(Verify().from_cache);
  Touch(30);  // copied over or touched
  EXPECT_FALSE(Verify().from_cache);
  EXPECT_EQ(Cache()[Member()]["mtime"].get<std::uint64_t>(), image_->reader()->last_write_time());
  EXPECT_TRUE(Verify().from_cache);
  EXPECT_FALSE(Verify(/*force=*/true).from_cache);

  struct Damage {
    const char* what;
    Json member;
    bool reused;
  };
  const std::uint64_t time = image_->reader()->last_write_time();
  const Damage cases[] = {
      {"39 digits", {{"size", kImageBytes}, {"mtime", time}, {"sha1", digest_.substr(1)}}, false},
      {"41 digits", {{"size", kImageBytes}, {"mtime", time}, {"sha1", digest_ + "0"}}, false},
      {"size as text", {{"size", std::to_string(kImageBytes)}, {"mtime", time}, {"sha1", digest_}}, false},
      {"sha1 as number", {{"size", kImageBytes}, {"mtime", time}, {"sha1", 5}}, false},
      {"no mtime", {{"size", kImageBytes}, {"sha1", digest_}}, false},
      {"not an object", Json::array({1, 2}), false},
      {"good", {{"size", kImageBytes}, {"mtime", time}, {"sha1", digest_}}, true},
  };
  for (const Damage& d : cases) {
    Json cache = Json::object();
    cache[Member()] = d.member;
    cache["/elsewhere/other.iso"] = {{"size", 1}, {"mtime", 2}, {"sha1", "x"}};
    test::WriteFileText(cache_, cache.dump());  // as damaged as it is: the program's writer would drop it
    DiscCheckResult r = Verify();
    EXPECT_EQ(r.from_cache, d.reused) << d.what;
    EXPECT_EQ(r.problem, DiscProblem::None) << d.what;
    EXPECT_EQ(Cache()["/elsewhere/other.iso"]["sha1"], "x") << "other members stay: " << d.what;
    EXPECT_EQ(Cache()[Member()]["sha1"], digest_) << d.what;
  }
}

TEST_F(VerifyTest, SameImageUnderAnotherPathGetsItsOwnMember) {
  Verify();
  fs::path copy = tmp_ / "sub" / "copy.iso";
  fs::create_directories(copy.parent_path());
  fs::copy_file(image_path_, copy);
  auto image = MakeIsoImage();
  image->Open(tmp_ / "sub" / ".." / "sub" / "copy.iso");
  DiscCheckResult r = VerifyDiscImage(*image, cache_, false, nullptr, nullptr);
  EXPECT_FALSE(r.from_cache);
  Json cache = Cache();
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_TRUE(cache.contains(copy.string())) << "the member name is the absolute, normalised path";
}

#ifndef _WIN32
// A Linux name may hold any bytes: one that is not UTF-8 gets a member name
// that the file keeps as written, so the next start finds it again.
TEST_F(VerifyTest, ANameThatIsNotUtf8IsFoundAgainOnTheNextStart) {
  const fs::path odd = tmp_ / "disc\xFF\xFE.iso";
  fs::rename(image_path_, odd);
  image_path_ = odd;
  const DiscCheckResult first = Verify();
  EXPECT_FALSE(first.from_cache);
  EXPECT_EQ(first.sha1, digest_);
  const std::string member = "escaped:" + fs::absolute(tmp_.path()).lexically_normal().string() + "/disc%FF%FE.iso";
  EXPECT_EQ(Cache()[member]["sha1"], digest_) << test::ReadFileText(cache_);
  const DiscCheckResult second = Verify();
  EXPECT_TRUE(second.from_cache);
  EXPECT_EQ(second.sha1, digest_);
}
#endif

TEST_F(VerifyTest, MismatchIsCachedAndReportedFromTheCache) {
  const std::string other(40, 'a');
  SetExpectedDigestsForTesting(other, "");
  DiscCheckResult r = Verify();
  EXPECT_EQ(r.problem, DiscProblem::ChecksumMismatch);
  EXPECT_EQ(r.detail, "SHA-1 " + digest_ + " (expected " + other + ")");
  r = Verify();
  EXPECT_TRUE(r.from_cache);
  EXPECT_EQ(r.problem, DiscProblem::ChecksumMismatch);

  // An upper-case digest in the cache is reused, then fails the comparison.
  SetExpectedDigestsForTesting(digest_, "");
  Json cache = Cache();
  std::string upper = digest_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  cache[Member()]["sha1"] = upper;
  SaveIsoCache(cache_, cache);
  r = Verify();
  EXPECT_TRUE(r.from_cache);
  EXPECT_EQ(r.problem, DiscProblem::ChecksumMismatch);
}

TEST_F(VerifyTest, CancelAndReadErrorLeaveTheCacheAlone) {
  test::WriteFileText(cache_, "[1, 2]");
  std::atomic<bool> cancel{true};
  DiscCheckResult r = Verify(false, nullptr, &cancel);
  EXPECT_EQ(r.problem, DiscProblem::Cancelled);
  EXPECT_EQ(test::ReadFileText(cache_), "[1, 2]");

  image_ = MakeIsoImage();
  image_->Open(image_path_);
  ASSERT_TRUE(test::ResizeFile(image_path_, (8ull << 20) + 100));  // shrinks under the open reader
  r = VerifyDiscImage(*image_, cache_, false, nullptr, nullptr);
  EXPECT_EQ(r.problem, DiscProblem::CannotRead);
  EXPECT_EQ(r.detail, "read error at byte 8388608");
  EXPECT_EQ(test::ReadFileText(cache_), "[1, 2]");
}

TEST_F(VerifyTest, BrokenCacheIsReplacedAfterHashing) {
  for (const char* text : {"[1, 2]", "{\"a\": ", "// comment\n{}", "7"}) {
    test::WriteFileText(cache_, text);
    EXPECT_TRUE(LoadIsoCache(cache_).empty()) << text;
    EXPECT_FALSE(Verify().from_cache) << text;
    Json cache = Cache();
    EXPECT_EQ(cache.size(), 1u) << text;
    EXPECT_TRUE(cache.contains(Member())) << text;
  }
  // An unwritable cache location is ignored; the result stands.
  auto image = MakeIsoImage();
  image->Open(image_path_);
  DiscCheckResult r = VerifyDiscImage(*image, tmp_ / "no-folder" / "iso_cache.json", false, nullptr, nullptr);
  EXPECT_EQ(r.problem, DiscProblem::None);
}

// Only members of the shape the program writes go back into the file; what
// else the file held (by hand, or from a damaged write) is dropped, so that
// it is neither carried along nor rewritten at a size of its own on each hash.
TEST_F(VerifyTest, OnlyTheProgramsOwnEntriesAreWrittenBack) {
  Json deep = 1;
  for (int i = 0; i < 60; ++i) deep = Json::array({deep});
  const Json other = {{"size", 1}, {"mtime", 2}, {"sha1", "x"}};
  const Json partial = {{"sha1", "y"}};  // missing members read as 0: still an entry
  Json cache = Json::object();
  cache["/elsewhere/other.iso"] = other;
  cache["/elsewhere/partial.iso"] = partial;
  cache["/elsewhere/list.iso"] = Json::array({1, 2});
  cache["/elsewhere/text.iso"] = "abc";
  cache["/elsewhere/size-as-text.iso"] = {{"size", "1"}};
  cache["/elsewhere/negative-size.iso"] = {{"size", -1}};
  cache["/elsewhere/sha1-as-number.iso"] = {{"sha1", 5}};
  cache["/elsewhere/extra-member.iso"] = {{"size", 1}, {"mtime", 2}, {"sha1", "x"}, {"note", "mine"}};
  cache["/elsewhere/nested.iso"] = {{"size", deep}};
  test::WriteFileText(cache_, cache.dump());
  EXPECT_EQ(LoadIsoCache(cache_).size(), 9u) << "all of it is read";

  EXPECT_FALSE(Verify().from_cache);
  const Json after = Cache();
  EXPECT_EQ(after.size(), 3u) << after.dump();
  EXPECT_EQ(after["/elsewhere/other.iso"], other);
  EXPECT_EQ(after["/elsewhere/partial.iso"], partial);
  EXPECT_EQ(after[Member()]["sha1"], digest_);
}

// A cache file nested deeper than 64 levels or larger than 16 MiB is not read:
// it counts as unreadable (empty), so the image is hashed again and the file
// replaced by one holding only the new member.
TEST_F(VerifyTest, DeepOrOversizedCacheCountsAsUnreadable) {
  ASSERT_FALSE(Verify().from_cache);
  const std::string good = test::ReadFileText(cache_);  // this image's member, reused while the file is read
  ASSERT_EQ(good.front(), '{');
  const auto with_nested = [&](int arrays) {
    return "{\"x\": " + std::string(static_cast<std::size_t>(arrays), '[') +
           std::string(static_cast<std::size_t>(arrays), ']') + "," + good.substr(1);
  };
  const auto padded_to = [&](std::size_t size) { return good + std::string(size - good.size(), ' '); };
  struct Case {
    const char* what;
    std::string text;
    bool read;
  };
  const Case cases[] = {
      {"63 arrays in the top object: 64 levels", with_nested(63), true},
      {"64 arrays in the top object: 65 levels", with_nested(64), false},
      {"100,000 levels", with_nested(100000), false},
      {"exactly 16 MiB", padded_to(16u << 20), true},
      {"16 MiB and one byte", padded_to((16u << 20) + 1), false},
  };
  for (const Case& c : cases) {
    test::WriteFileText(cache_, c.text);
    EXPECT_EQ(LoadIsoCache(cache_).empty(), !c.read) << c.what;
    const DiscCheckResult r = Verify();
    EXPECT_EQ(r.from_cache, c.read) << c.what;
    EXPECT_EQ(r.problem, DiscProblem::None) << c.what;
    if (!c.read) {
      EXPECT_EQ(test::ReadFileText(cache_), good) << c.what;
    }
  }
}

// A FIFO under the cache's name reads as no cache, and a FIFO under it or
// under the temporary name a save goes through takes no save; neither waits
// (nor is removed). Each call runs with a time limit, so that one that waits
// fails instead of hanging the test.
TEST(IsoCacheFile, AFifoIsNoCacheAndTakesNoSave) {
  if (const char* reason = test::NoFifoReason()) GTEST_SKIP() << reason;
  for (const char* fifo : {"iso_cache.json", "iso_cache.json.tmp"}) {
    SCOPED_TRACE(fifo);
    test::TempDir dir;
    const fs::path cache = dir / "iso_cache.json";
    ASSERT_TRUE(test::MakeFifo(dir / fifo));
    const std::optional<std::size_t> entries = test::CallWithin<std::size_t>([cache] {
      const Json loaded = LoadIsoCache(cache);
      SaveIsoCache(cache, Json{{"image.iso", {{"sha1", std::string(40, 'a')}, {"size", 1u}, {"mtime", 2u}}}});
      return loaded.size();
    });
    ASSERT_TRUE(entries) << "the cache waited on the FIFO";
    EXPECT_EQ(*entries, 0u);
    EXPECT_EQ(fs::status(dir / fifo).type(), fs::file_type::fifo);
    EXPECT_EQ(fs::is_regular_file(cache), false);
  }
}

// The read buffer is no larger than the image: an image smaller than one
// read, an empty one and one just past a read's size hash to their digests
// (the sanitizer tree sees a read past the buffer).
TEST(VerifySizes, ImagesOfAnySizeHashWhole) {
  test::TempDir tmp;
  const fs::path path = tmp / "small.iso";
  const fs::path cache = tmp / "iso_cache.json";
  for (const std::uint64_t size : {0ull, 1ull, 2048ull, (8ull << 20) - 1, 8ull << 20, (8ull << 20) + 5}) {
    SCOPED_TRACE(size);
    test::WriteFileText(path, "");
    ASSERT_TRUE(test::ResizeFile(path, size));
    if (size > 0) test::PatchFile(path, size - 1, {'z'});
    const std::string digest = Sha1sumOf(path);
    ASSERT_EQ(digest.size(), 40u);
    auto image = MakeIsoImage();
    image->Open(path);
    const DiscCheckResult r = VerifyDiscImage(*image, cache, /*force=*/true, nullptr, nullptr);
    EXPECT_EQ(r.problem, DiscProblem::None) << r.detail;
    EXPECT_EQ(r.sha1, digest);
  }
}

TEST_F(VerifyTest, BuildWithoutDigestAcceptsUnverified) {
  SetExpectedDigestsForTesting("", "");
  EXPECT_FALSE(DiscDigestConfigured());
  DiscCheckResult r = Verify();
  EXPECT_EQ(r.problem, DiscProblem::None);
  EXPECT_EQ(r.sha1, digest_);
  EXPECT_TRUE(Cache().contains(Member())) << "still hashed and cached";
  bool warned = false;
  for (const std::string& line : RecentLogLines(50))
    warned |= line.find("WARN") != std::string::npos && line.find("unverified image") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST_F(VerifyTest, VerificationThreadReportsThroughItsFlags) {
  image_ = MakeIsoImage();
  image_->Open(image_path_);
  Paths paths;
  paths.root = tmp_.path();
  CommandLine cl;
  DiscCheckResult result;
  result.problem = DiscProblem::NoImage;
  std::atomic<int> progress{-1};
  std::atomic<bool> cancel{false}, done{false};
  std::thread t = StartDiscVerificationThread(result, *image_, paths, cl, progress, cancel, done);
  t.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(result.problem, DiscProblem::None);
  EXPECT_EQ(result.sha1, digest_);
  EXPECT_EQ(progress.load(), 90) << "136 of 150 MiB, truncated to whole percent";
  EXPECT_TRUE(fs::exists(tmp_ / "iso_cache.json"));
}

}  // namespace
}  // namespace disc_verify_test
}  // namespace tavo::platform
