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

}  // namespace tavo::test
