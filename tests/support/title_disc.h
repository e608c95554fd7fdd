// The synthetic boot disc with title data added (see AddTitleData), for runs
// of the development program that reach the title page. To keep these runs
// short, this disc's scene table sends the start-up scene's slot straight to
// the menu scene (the start-up scene's card check and splashes are run end to
// end by the start-up program test): the boot's request then enters the
// menus, and the title loads its archive from the disc.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "temp_dir.h"  // ReadFileBytes, for the runs' dumps

namespace tavo::test {

// A user-data folder with a small window drawn without extra renderer work
// (the checks read GIF, RAM and input-log dumps, not pictures), and the title
// disc image at `image`; false (with a test failure) when it cannot be made.
[[nodiscard]] bool PrepareTitleRun(const std::filesystem::path& user, const std::filesystem::path& image);

}  // namespace tavo::test
