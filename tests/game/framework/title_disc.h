// The synthetic boot disc with title data added, for runs of the
// development program that reach the title page: a synthetic font, the
// title's list descriptors (list 0 with nine items, as the menus expect, the
// others with two) and logo, the constants the menus read, the pad layer's
// menu masks (up and down move, start and cross confirm, triangle goes back)
// and archive member 176 (the title's message file and the logo's DMA
// chain). The start-up scene is not translated yet, so this disc's scene
// table sends the start-up scene's slot to the menu scene: the boot's request
// then enters the menus, and the title loads its archive from the disc.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tavo::test {

// The TEX0 of this disc's logo sprite.
constexpr std::uint64_t kTitleDiscLogoTex0 = 0x0000000400123400ull;

// A user-data folder with a small window (settings.json), and the title disc
// image at `image`; false (with a test failure) when the image cannot be made.
[[nodiscard]] bool PrepareTitleRun(const std::filesystem::path& user, const std::filesystem::path& image);

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);

}  // namespace tavo::test
