// The user-data folder and every file and folder the program keeps in it.
#pragma once

#include <filesystem>
#include <string>

namespace tavo::platform {

struct Paths {
  std::filesystem::path root;
  std::filesystem::path saves;
  std::filesystem::path logs;
  std::filesystem::path settings_json;
  std::filesystem::path controls_ini;
  std::filesystem::path cache;
  std::filesystem::path pipelines_bin;
  std::filesystem::path executable_folder;
};

// The default root: the per-user local application-data folder + "Corvanel";
// empty when that folder cannot be obtained.
std::filesystem::path DefaultUserDataFolder();

// `override_folder` is the "--user-data" value as a path (empty: the
// default). Fills every member and creates root, saves, logs and cache.
bool ResolvePaths(const std::filesystem::path& override_folder, Paths& out, std::string& error);

// UTF-8 text <-> path, for command-line values and texts shown to the user.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace tavo::platform
