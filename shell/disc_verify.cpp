#include "disc_verify.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "command_line.h"
#include "paths.h"
#include "platform.h"
#include "session_log.h"
#include "sha1.h"
#include "user_file.h"

namespace tavo::platform {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

std::mutex g_digest_mutex;
std::string g_disc_digest = CORVANEL_EXPECTED_DISC_SHA1;
std::string g_executable_digest = CORVANEL_EXPECTED_EXECUTABLE_SHA1;

constexpr std::uint64_t kChunkBytes = 0x800000;       // 8 MiB per read
constexpr std::uint64_t kProgressEvery = 0x4000000;   // 64 MiB between reports

// A member is reused only when it has the right shape and matches the file.
bool CachedDigest(const Json& cache, const std::string& name, std::uint64_t size, std::uint64_t time,
                  std::string& sha1) {
  auto it = cache.find(name);
  if (it == cache.end() || !it->is_object()) return false;
  auto number = [&](const char* key, std::uint64_t& out) {
    auto m = it->find(key);
    if (m == it->end()) {
      out = 0;
      return true;
    }
    if (!m->is_number_unsigned()) return false;
    out = m->get<std::uint64_t>();
    return true;
  };
  std::uint64_t cached_size = 0, cached_time = 0;
  if (!number("size", cached_size) || !number("mtime", cached_time)) return false;
  std::string digest;
  if (auto m = it->find("sha1"); m != it->end()) {
    if (!m->is_string()) return false;
    digest = m->get<std::string>();
  }
  if (cached_size != size || cached_time != time || digest.size() != 40) return false;
  sha1 = digest;
  return true;
}

}  // namespace

std::string ExpectedDiscSha1() {
  std::lock_guard<std::mutex> lock(g_digest_mutex);
  return g_disc_digest;
}

std::string ExpectedExecutableSha1() {
  std::lock_guard<std::mutex> lock(g_digest_mutex);
  return g_executable_digest;
}

bool DiscDigestConfigured() { return !ExpectedDiscSha1().empty(); }

void SetExpectedDigestsForTesting(const std::string& disc, const std::string& executable) {
  std::lock_guard<std::mutex> lock(g_digest_mutex);
  g_disc_digest = disc;
  g_executable_digest = executable;
}

Json LoadIsoCache(const fs::path& path) {
  // A file too large or nested too deeply for a cache of this program is no
  // cache of it: it counts as unreadable (empty), like broken JSON.
  std::string text;
  if (ReadUserFile(path, text) != UserFileRead::kOk) return Json::object();
  if (ScanJsonShape(text, kJsonMaxDepth).too_deep_at != JsonShape::kNone) return Json::object();
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (j.is_discarded() || !j.is_object()) return Json::object();
  return j;
}

bool IsIsoCacheEntry(const Json& value) {
  if (!value.is_object()) return false;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const bool fits = it.key() == "sha1" ? it->is_string()
                                         : (it.key() == "size" || it.key() == "mtime") && it->is_number_unsigned();
    if (!fits) return false;
  }
  return true;
}

void SaveIsoCache(const fs::path& path, const Json& cache) {
  // Only members of the shape this program writes go back: anything else in
  // the file (hand-made, or from a damaged write) is dropped rather than
  // rewritten on every hash.
  Json owned = Json::object();
  if (cache.is_object()) {
    for (auto it = cache.begin(); it != cache.end(); ++it)
      if (IsIsoCacheEntry(*it)) owned[it.key()] = *it;
  }
  fs::path tmp = path;
  tmp += ".tmp";
  const std::string text = owned.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  // Failures stay silent: the cache is only a shortcut.
  std::error_code ec;
  platform::ReplaceFileContents(path, tmp, text.data(), text.size(), ec);
}

DiscCheckResult VerifyDiscImage(const IsoImage& image, const fs::path& cache_path, bool force,
                                const ProgressCallback& progress, const std::atomic<bool>* cancel) {
  DiscCheckResult result;
  std::error_code ec;
  fs::path absolute = fs::absolute(image.path(), ec).lexically_normal();
  // A text that stays the same through the file, for any name the system
  // allows: the next start finds the member again.
  const std::string name = PathToStoredText(absolute);
  Json cache = LoadIsoCache(cache_path);
  const FileReader* reader = image.reader().get();
  const std::uint64_t size = reader ? reader->size() : 0;
  const std::uint64_t time = reader ? reader->last_write_time() : 0;

  if (!force && CachedDigest(cache, name, size, time, result.sha1)) {
    result.from_cache = true;
  } else {
    // No larger than the image: an image of a few bytes (or none) is read
    // without taking 8 MiB.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[std::min(size, kChunkBytes)]);
    Sha1 sha;
    std::uint64_t done = 0, next_report = 0;
    while (done < size) {
      if (cancel && cancel->load()) {
        result.problem = DiscProblem::Cancelled;
        return result;
      }
      std::uint64_t chunk = std::min(size - done, kChunkBytes);
      if (!reader->ReadAt(done, buffer.get(), chunk)) {
        result.problem = DiscProblem::CannotRead;
        result.detail = "read error at byte " + std::to_string(done);
        return result;
      }
      sha.Update(buffer.get(), chunk);
      done += chunk;
      if (done >= next_report) {
        if (progress) progress(static_cast<double>(done) / static_cast<double>(size));
        next_report = done + kProgressEvery;
      }
    }
    result.sha1 = sha.FinishHex();
    cache[name] = Json{{"size", size}, {"mtime", time}, {"sha1", result.sha1}};
    SaveIsoCache(cache_path, cache);
  }

  const std::string expected = ExpectedDiscSha1();
  if (expected.empty()) {
    // A build configured without the digest of the supported disc cannot
    // verify: the image is accepted as unverified.
    Log(kLogWarn, "iso",
        "SHA-1 %s (%s) not compared: this build has no expected digest of the supported disc (unverified image)",
        result.sha1.c_str(), result.from_cache ? "cached result" : "computed now");
  } else if (result.sha1 != expected) {
    result.problem = DiscProblem::ChecksumMismatch;
    result.detail = "SHA-1 " + result.sha1 + " (expected " + expected + ")";
  }
  return result;
}

std::thread StartDiscVerificationThread(DiscCheckResult& out, const IsoImage& image, const Paths& paths,
                                        const CommandLine& command_line, std::atomic<int>& progress,
                                        std::atomic<bool>& cancel, std::atomic<bool>& done) {
  return std::thread([&out, &image, &paths, &command_line, &progress, &cancel, &done] {
    const ThreadCrashStack crash_stack("disc verification");
    ProgressCallback report = [&progress](double fraction) { progress.exchange(static_cast<int>(fraction * 100.0)); };
    DiscCheckResult r = VerifyDiscImage(image, paths.root / "iso_cache.json", command_line.verify_iso, report, &cancel);
    out.problem = r.problem;
    out.detail = r.detail;
    out.sha1 = r.sha1;
    out.from_cache = r.from_cache;
    done.exchange(true);
  });
}

}  // namespace tavo::platform
