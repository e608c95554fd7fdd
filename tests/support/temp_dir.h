// A fresh temporary folder per test (for example a user-data folder), removed
// with everything in it when the object goes away.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavo::test {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "corvanel-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A file's text from byte `start` on; empty when it cannot be read or is no
// longer than `start`.
std::string ReadFileText(const std::filesystem::path& path, std::uintmax_t start = 0);
// A file's bytes; empty when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileText(const std::filesystem::path& path, const std::string& text);

}  // namespace tavo::test
