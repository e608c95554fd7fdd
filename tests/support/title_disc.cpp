/*
 * Prepares a user folder and a disc image for title runs: the settings are written, the boot disc
 * gets its title data and a changed scene table, and then the image is written and its digest
 * cached.
 */
#include "title_disc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "framework/scene_manager.h"
#include "synthetic_boot_disc.h"
#include "synthetic_disc_image.h"

namespace tavo::test {

namespace fs = std::filesystem;

bool PrepareTitleRun(const fs::path& user, const fs::path& image) {
  WriteSmallWindowSettings(user, true);
  SyntheticBootDisc disc = MakeSyntheticBootDisc();
  AddTitleData(disc);
  // The start-up scene's slot enters the menu scene.
  constexpr std::uint32_t kSceneMenuEntry = 0x002262D0u;
  for (GuestRegion& r : disc.guest_data) {
    if (r.address == game::kSceneTable) {
      // Stores the entry address low byte first: D0 62 22 00.
      for (int i = 0; i < 4; ++i) r.bytes[4 * game::kSceneStartup + i] = static_cast<std::uint8_t>(kSceneMenuEntry >> (8 * i));
    }
  }
  std::string error;
  if (!WriteSyntheticDiscImage(disc, image, error)) {
    ADD_FAILURE() << error;
    return false;
  }
  CacheSyntheticDiscDigest(user, image);
  return true;
}

}  // namespace tavo::test
