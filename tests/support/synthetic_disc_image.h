// The synthetic boot disc as the development program reads it: an ISO image
// whose executable carries the disc's guest data as segments, with every
// disc file beside it, sized as the supported image; and the small-window
// settings the program tests start with.
#pragma once

#include <filesystem>
#include <string>

#include "synthetic_boot_disc.h"

namespace tavo::test {

// user/settings.json for a small window (keeps lavapipe quick); creates the
// folder. `light` also draws at internal scale 1 without anti-aliasing and
// frame interpolation, for long runs whose checks do not look at pictures.
void WriteSmallWindowSettings(const std::filesystem::path& user, bool light = false);

[[nodiscard]] bool WriteSyntheticDiscImage(const SyntheticBootDisc& disc, const std::filesystem::path& image,
                                           std::string& error);

// user/iso_cache.json holding a digest for `image` as it is now, so the
// program does not hash the whole 3.5 GB image at its start (seconds of a
// test's time, several times that under the sanitizers). For program tests
// whose checks are not about the disc check: the development program has no
// expected digest and only logs the cached one.
void CacheSyntheticDiscDigest(const std::filesystem::path& user, const std::filesystem::path& image);

}  // namespace tavo::test
