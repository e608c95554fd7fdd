#include "temp_dir.h"

#include "child_process.h"

#include <algorithm>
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

// The bytes of `path` from `start` on: a regular file in one call at its size
// (test programs read 32 MiB memory dumps, which a byte-by-byte stream
// iterator in unoptimised test code took seconds to copy, longer still under
// the sanitizers); anything else in steps until it ends, since a directory
// reports a size it cannot be read at and a file under /proc reports none.
template <typename Bytes>
Bytes ReadWhole(const std::filesystem::path& path, std::uintmax_t start) {
  Bytes out;
  std::ifstream in(path, std::ios::binary);
  if (!in) return out;
  if (start != 0 && !in.seekg(static_cast<std::streamoff>(start))) return out;
  std::error_code ec;
  const bool regular = std::filesystem::is_regular_file(path, ec);
  const std::uintmax_t size = regular ? std::filesystem::file_size(path, ec) : 0;
  constexpr std::size_t kStep = std::size_t{1} << 16;
  // One byte more than is left, so that the first read already meets the end.
  std::size_t want = regular && !ec && size > start ? static_cast<std::size_t>(size - start) + 1 : kStep;
  std::size_t n = 0;
  while (in) {
    out.resize(n + want);
    in.read(reinterpret_cast<char*>(out.data()) + n, static_cast<std::streamsize>(want));
    n += static_cast<std::size_t>(in.gcount());
    want = std::max(n, kStep);
  }
  out.resize(n);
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
