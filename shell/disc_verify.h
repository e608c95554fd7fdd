// Disc verification: the SHA-1 of the whole image compared with the digest of
// the supported disc, on a worker thread with progress and cancel, and the
// per-image cache iso_cache.json that spares the hash on later starts.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "iso_image.h"

namespace tavo::platform {

struct CommandLine;
struct Paths;

// The digests of the supported release, fixed when the program is configured
// (CORVANEL_EXPECTED_DISC_SHA1, CORVANEL_EXPECTED_EXECUTABLE_SHA1); empty
// when the build has none, in which case images and executables are accepted
// as unverified. Tests substitute the digests of their synthetic images.
std::string ExpectedDiscSha1();
std::string ExpectedExecutableSha1();
bool DiscDigestConfigured();
void SetExpectedDigestsForTesting(const std::string& disc, const std::string& executable);

using ProgressCallback = std::function<void(double)>;

DiscCheckResult VerifyDiscImage(const IsoImage& image, const std::filesystem::path& cache_path, bool force,
                                const ProgressCallback& progress, const std::atomic<bool>* cancel);

// The cache as read: an empty object when the file is missing, unreadable,
// above the user-file size bound, nested deeper than the JSON depth bound, not
// JSON or not an object.
nlohmann::json LoadIsoCache(const std::filesystem::path& path);
// True for a member value of the shape this program writes: an object whose
// members are only "size" and "mtime" (unsigned integers) and "sha1" (a text).
bool IsIsoCacheEntry(const nlohmann::json& value);
// Writes the members of `cache` that are cache entries, dropping the rest.
void SaveIsoCache(const std::filesystem::path& path, const nlohmann::json& cache);

// Runs VerifyDiscImage with the cache in the user-data folder and `force` from
// "--verify-iso"; whole percent goes to `progress`, `done` is set last. All
// referenced objects must outlive the thread (the caller joins it).
std::thread StartDiscVerificationThread(DiscCheckResult& result, const IsoImage& image, const Paths& paths,
                                        const CommandLine& command_line, std::atomic<int>& progress,
                                        std::atomic<bool>& cancel, std::atomic<bool>& done);

}  // namespace tavo::platform
