// iso_cache.json is a file in the user's folder that anything may have
// written: the input is its contents. It is read as the disc verification
// reads it, then the verification runs over an empty image (no reader, size
// and time 0, whose entry the input may hold under the name "") and writes the
// cache back on a miss. Besides not crashing: a cached digest is used only
// when its entry has the right shape and 40 characters; the verification
// ends with a 40-character digest; after a miss the file written back reads
// as an object whose entry for the image holds that digest, its size and time.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "disc_verify.h"
#include "iso_image.h"
#include "paths.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const fs::path& Folder() {
  static const fs::path folder = [] {
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path made = base / ("corvanel-iso-cache-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(made, ec);
    return made;
  }();
  return folder;
}

void RemoveFolder() {
  std::error_code ec;
  fs::remove_all(Folder(), ec);
}

// The entry the verification may reuse: the rule of the cache, written out.
bool UsableEntry(const Json& cache, const std::string& name) {
  auto it = cache.find(name);
  if (it == cache.end() || !it->is_object()) return false;
  for (const char* key : {"size", "mtime"}) {
    auto m = it->find(key);
    if (m != it->end() && !(m->is_number_unsigned() && m->get<std::uint64_t>() == 0)) return false;
  }
  auto digest = it->find("sha1");
  return digest != it->end() && digest->is_string() && digest->get<std::string>().size() == 40;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    // A digest no image has: the result is a mismatch, which logs nothing
    // (an unverified result would log a line per input).
    tavo::platform::SetExpectedDigestsForTesting(std::string(40, 'x'), std::string(40, 'x'));
    return std::atexit(RemoveFolder) == 0;
  }();
  (void)ready;
  const fs::path path = Folder() / "iso_cache.json";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const Json before = tavo::platform::LoadIsoCache(path);
  Check(before.is_object());

  // An image that was never opened: no reader, an empty path; its entry's
  // name is made as the verification makes it.
  auto image = tavo::platform::MakeIsoImage();
  std::error_code ec;
  const std::string name = tavo::platform::PathToUtf8(fs::absolute(image->path(), ec).lexically_normal());
  const auto result = tavo::platform::VerifyDiscImage(*image, path, false, nullptr, nullptr);
  Check(result.sha1.size() == 40);
  const bool hit = UsableEntry(before, name);
  Check(result.from_cache == hit);
  if (hit) {
    Check(result.sha1 == before[name]["sha1"].get<std::string>());
  } else {
    const Json after = tavo::platform::LoadIsoCache(path);
    Check(after.is_object());
    auto entry = after.find(name);
    Check(entry != after.end() && entry->is_object());
    Check((*entry)["sha1"] == result.sha1 && (*entry)["size"] == 0 && (*entry)["mtime"] == 0);
  }
  return 0;
}
