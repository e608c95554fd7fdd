// ResizeFile on POSIX systems: truncate extends a file sparsely.
#include <fstream>

#include "iso_builder.h"

namespace tavo::test {

bool ResizeFile(const std::filesystem::path& path, std::uint64_t size) {
  if (!std::filesystem::exists(path)) {
    std::ofstream create(path, std::ios::binary);
    if (!create) return false;
  }
  std::error_code ec;
  std::filesystem::resize_file(path, size, ec);
  return !ec;
}

}  // namespace tavo::test
