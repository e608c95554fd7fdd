/*
 * Turns a synthetic disc held in memory into files the program can start from. The guest data
 * becomes segments of an ELF executable, which goes into an ISO image beside the disc's files,
 * while two JSON files in the user folder hold settings and a cached digest. Write the image
 * before caching its digest, because the cache entry records the image's modification time.
 */
#include "synthetic_disc_image.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "disc_verify.h"
#include "elf_builder.h"
#include "exe_loader.h"
#include "iso_builder.h"
#include "iso_image.h"
#include "platform.h"
#include "temp_dir.h"

namespace tavo::test {

void WriteSmallWindowSettings(const std::filesystem::path& user, bool light) {
  std::filesystem::create_directories(user);
  // Begins with a comma because it continues the presentation object after frame_cap; the braces
  // that follow close the JSON with or without it.
  const std::string lighter = light ? R"(, "internal_scale": 1, "antialiasing": "off", "frame_interpolation": false)" : "";
  WriteFileText(user / "settings.json", R"({"version": 2, "presentation": {"window_mode": "windowed",
      "window_width": 320, "window_height": 240, "vsync": false, "frame_cap": 240)" +
                                            lighter + "}}");
}

bool WriteSyntheticDiscImage(const SyntheticBootDisc& disc, const std::filesystem::path& image, std::string& error) {
  ElfLayout layout;
  layout.entry = platform::kGameEntry;
  layout.segments.push_back({1, 0x00100000u, 0x100, std::vector<std::uint8_t>(64, 0x11)});
  for (const GuestRegion& region : disc.guest_data) layout.segments.push_back({1, region.address, 0, region.bytes});
  layout.sections.push_back(RegInfoSection(platform::kGameGp));
  std::vector<IsoFileSpec> files{{"IRX/LIBSD.IRX", std::vector<std::uint8_t>(256, 7)},
                                 {platform::kGameExecutableName, BuildElf(layout)}};
  for (const SyntheticDiscFile& file : disc.files) files.push_back({file.iso_path, file.data});
  if (!BuildIsoImage(image, platform::kSupportedSystemId, platform::kSupportedVolumeId, files, error)) return false;
  // CacheSyntheticDiscDigest records this same constant instead of measuring the file, so the two
  // must agree.
  if (!ResizeFile(image, platform::kSupportedImageSize)) {
    error = "cannot size the disc image";
    return false;
  }
  return true;
}

void CacheSyntheticDiscDigest(const std::filesystem::path& user, const std::filesystem::path& image) {
  std::uint64_t mtime = 0;
  // A failed ASSERT_TRUE returns from this function only: no cache is written, and the caller
  // carries on.
  ASSERT_TRUE(platform::FileLastWriteTime(image, mtime)) << image;
  nlohmann::json cache;
  // Any well-formed digest: this one is no disc's.
  cache[platform::PathToUtf8(std::filesystem::absolute(image).lexically_normal())] = {
      {"mtime", mtime}, {"size", platform::kSupportedImageSize}, {"sha1", std::string(40, '5')}};
  std::filesystem::create_directories(user);
  platform::SaveIsoCache(user / "iso_cache.json", cache);
}

}  // namespace tavo::test
