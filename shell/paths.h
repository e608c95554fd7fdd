// The user-data folder and every file and folder the program keeps in it.
#pragma once

#include <filesystem>
#include <string>

#include "platform.h"
#include "problem_report.h"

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

// One process at a time uses a user-data folder: a second one would replace
// the first one's session log and write over its settings and saves. The
// lock is taken on "instance.lock" in the root (the file stays there) and
// held while the object lives, or by the OS until the process ends.
class UserDataLock {
 public:
  enum class Result { kTaken, kInUse, kFailed };
  UserDataLock() = default;
  ~UserDataLock();
  UserDataLock(const UserDataLock&) = delete;
  UserDataLock& operator=(const UserDataLock&) = delete;
  // kFailed (the lock file cannot be made or locked) sets `error`.
  Result Take(const Paths& paths, std::string& error);

 private:
  FileHandle handle_ = kNoFile;
};

// The report a second instance on the same user-data folder shows.
ProblemReport DataFolderInUseReport(const std::filesystem::path& root);

}  // namespace tavo::platform
