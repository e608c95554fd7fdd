/*
 * Checks that resolving the user folder creates the root and its sub-folders, fills in the file
 * paths below it, and names the folder that failed in the error text. The default folder is tested
 * through a redirect, so the real one is left alone.
 */
#include <gtest/gtest.h>

#include "child_process.h"
#include "paths.h"
#include "temp_dir.h"

namespace tavo::platform {
namespace paths_test {
namespace {

namespace fs = std::filesystem;

TEST(Paths, OverrideCreatesFolderWithParentsAndLayout) {
  test::TempDir tmp;
  fs::path root = tmp / "a" / "b" / "Corvanel ü";
  Paths p;
  std::string error;
  // The trip through UTF-8 and back has to keep the "ü", or a differently named folder would be
  // created.
  ASSERT_TRUE(ResolvePaths(PathFromUtf8(PathToUtf8(root)), p, error)) << error;
  EXPECT_EQ(p.root, root);
  for (const fs::path& f : {p.root, p.saves, p.logs, p.cache}) EXPECT_TRUE(fs::is_directory(f)) << f;
  EXPECT_EQ(p.settings_json, root / "settings.json");
  EXPECT_EQ(p.controls_ini, root / "controls.ini");
  EXPECT_EQ(p.pipelines_bin, root / "cache" / "pipelines.bin");
  // Only folders are created; the paths of the settings and controls files are filled in without
  // making the files.
  EXPECT_FALSE(fs::exists(p.settings_json));
  EXPECT_FALSE(fs::exists(p.controls_ini));
  EXPECT_FALSE(p.executable_folder.empty());
}

TEST(Paths, EmptyOverrideUsesTheDefaultFolder) {
  if (const char* reason = test::NoDefaultUserFolderRedirectReason()) GTEST_SKIP() << reason;
  test::TempDir tmp;
  test::RedirectDefaultUserFolder(tmp.path());
  Paths p;
  std::string error;
  ASSERT_TRUE(ResolvePaths({}, p, error)) << error;
  EXPECT_EQ(p.root, tmp.path() / "Corvanel");
  EXPECT_TRUE(fs::is_directory(p.logs));
  // The redirect outlasts the TempDir, so it is taken back before the folder goes away.
  test::RedirectDefaultUserFolder({});
}

TEST(Paths, UnusableFolderIsReported) {
  test::TempDir tmp;
  test::WriteFileText(tmp / "plain", "x");
  Paths p;
  std::string error;
  EXPECT_FALSE(ResolvePaths(tmp / "plain", p, error));
  EXPECT_EQ(error.rfind("Cannot create the folder " + (tmp / "plain").string() + ": ", 0), 0u) << error;

  // A sub-folder that cannot be created: "saves" exists as a plain file.
  fs::create_directories(tmp / "user");
  test::WriteFileText(tmp / "user" / "saves", "x");
  EXPECT_FALSE(ResolvePaths(tmp / "user", p, error));
  EXPECT_EQ(error.rfind("Cannot create the folder " + (tmp / "user" / "saves").string() + ": ", 0), 0u) << error;
}

TEST(Paths, UnwritableParent) {
  if (const char* reason = test::NoReadOnlyFolderReason()) GTEST_SKIP() << reason;
  test::TempDir tmp;
  fs::create_directories(tmp / "locked");
  // Without the write bit the parent can be entered and listed, but nothing can be created in it.
  fs::permissions(tmp / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  Paths p;
  std::string error;
  EXPECT_FALSE(ResolvePaths(tmp / "locked" / "data", p, error));
  EXPECT_NE(error.find("Cannot create the folder "), std::string::npos);
}

}  // namespace
}  // namespace paths_test
}  // namespace tavo::platform
