/*
 * Works out where the program keeps its files and makes sure that only one process uses that
 * folder. ResolvePaths derives each path from one root and creates the folders; UserDataLock then
 * needs that root to exist, as its lock file lies in it.
 */
#include "paths.h"

#include <system_error>

#include "platform.h"

namespace tavo::platform {

namespace fs = std::filesystem;

fs::path DefaultUserDataFolder() {
  fs::path base = LocalAppDataFolder();
  // Without this check the result would be the relative path "Corvanel", a folder under the
  // current directory.
  if (base.empty()) return {};
  return base / "Corvanel";
}

// With no root, `out` is left untouched; when a folder cannot be created, `out` is already filled.
bool ResolvePaths(const fs::path& override_folder, Paths& out, std::string& error) {
  fs::path root = override_folder.empty() ? DefaultUserDataFolder() : override_folder;
  if (root.empty()) {
    error = "The per-user data folder could not be determined.";
    return false;
  }
  out.root = root;
  out.saves = root / "saves";
  out.logs = root / "logs";
  out.settings_json = root / "settings.json";
  out.controls_ini = root / "controls.ini";
  out.cache = root / "cache";
  out.pipelines_bin = out.cache / "pipelines.bin";
  out.executable_folder = ExecutableFolder();

  // The root comes first, so an unusable root is the folder the message names. The separate
  // `dir_ec` keeps the check from overwriting the creation error that the message prints.
  for (const fs::path* folder : {&out.root, &out.saves, &out.logs, &out.cache}) {
    std::error_code ec;
    fs::create_directories(*folder, ec);
    std::error_code dir_ec;
    if (ec || !fs::is_directory(*folder, dir_ec)) {
      // When creation reported success but the path is no folder, the
      // message is the system's text for success, as the error code holds.
      error = "Cannot create the folder " + PathToUtf8(*folder) + ": " + ec.message();
      return false;
    }
  }
  return true;
}

UserDataLock::~UserDataLock() { CloseFile(handle_); }

// Gives up a lock this object already holds before trying again. The handle is reset so that a
// failed attempt cannot leave a closed handle for the destructor to close a second time.
UserDataLock::Result UserDataLock::Take(const Paths& paths, std::string& error) {
  CloseFile(handle_);
  handle_ = kNoFile;
  const fs::path lock_file = paths.root / "instance.lock";
  std::error_code ec;
  switch (LockFileExclusively(lock_file, handle_, ec)) {
    case FileLockResult::kLocked: return Result::kTaken;
    case FileLockResult::kInUse: return Result::kInUse;
    case FileLockResult::kFailed: break;
  }
  error = "cannot lock " + PathToUtf8(lock_file) + ": " + ec.message();
  return Result::kFailed;
}

ProblemReport DataFolderInUseReport(const fs::path& root) {
  return {"The port is already running",
          "Another copy of the port is using this data folder. Two copies at once would overwrite each other's "
          "settings, saves and session log.",
          {"Close the other copy of the port (or wait until it has ended), then start the port again.",
           "Or start the port with  --user-data \"<another folder>\""},
          {{"Folder", PathToUtf8(root)}}};
}

}  // namespace tavo::platform
