#include "temp_dir.h"

#include "child_process.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace tavo::test {

TempDir::TempDir(const std::string& prefix) {
  path_ = MakeTempFolder(prefix);
}

TempDir::~TempDir() {
  if (InRerunChild() || DeferTempFolderRemoval(path_)) return;
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

namespace {

// The bytes of `path` from `start` on, read in one call: test programs read
// 32 MiB memory dumps, which a byte-by-byte stream iterator in unoptimised
// test code took seconds to copy (longer still under the sanitizers).
template <typename Bytes>
Bytes ReadWhole(const std::filesystem::path& path, std::uintmax_t start) {
  Bytes out;
  std::ifstream in(path, std::ios::binary);
  if (!in) return out;
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (end < 0 || static_cast<std::uintmax_t>(end) <= start) return out;
  out.resize(static_cast<std::size_t>(static_cast<std::uintmax_t>(end) - start));
  in.seekg(static_cast<std::streamoff>(start));
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out;
}

}  // namespace

std::string ReadFileText(const std::filesystem::path& path, std::uintmax_t start) {
  return ReadWhole<std::string>(path, start);
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  return ReadWhole<std::vector<std::uint8_t>>(path, 0);
}

void WriteFileText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace tavo::test
