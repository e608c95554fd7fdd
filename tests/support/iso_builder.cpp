#include "iso_builder.h"

#include <fstream>

#include "child_process.h"
#include "temp_dir.h"

namespace tavo::test {

namespace fs = std::filesystem;

bool BuildIsoImage(const fs::path& out, const std::string& system_id, const std::string& volume_id,
                   const std::vector<IsoFileSpec>& files, std::string& error) {
  fs::path staging = out;
  staging += ".staging";
  std::error_code ec;
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  for (const IsoFileSpec& f : files) {
    fs::path p = staging / f.path;
    fs::create_directories(p.parent_path(), ec);
    std::ofstream o(p, std::ios::binary);
    o.write(reinterpret_cast<const char*>(f.data.data()), static_cast<std::streamsize>(f.data.size()));
  }
  const std::vector<std::string> command{"/usr/bin/xorriso", "-as", "mkisofs", "-quiet", "-sysid", system_id, "-V",
                                         volume_id, "-o", PathForHostTools(out), PathForHostTools(staging)};
  ChildResult r = RunHostTool(command);
  // xorriso has been seen to die of a SIGSEGV of its own once in a loaded
  // suite run; a second try tells that apart from a real failure, which
  // fails again the same way.
  if (!r.exited || r.exit_code != 0) r = RunHostTool(command);
  fs::remove_all(staging, ec);
  if (!r.exited || r.exit_code != 0) {
    error = "xorriso failed: " + r.output;
    return false;
  }
  return true;
}

std::int64_t FindRecordOffset(const fs::path& image, const std::string& name) {
  const std::string bytes = ReadFileText(image);
  // A directory record: length byte, ..., name length at +32, name at +33.
  for (std::size_t pos = bytes.find(name); pos != std::string::npos; pos = bytes.find(name, pos + 1)) {
    if (pos >= 33 && static_cast<unsigned char>(bytes[pos - 1]) == name.size())
      return static_cast<std::int64_t>(pos - 33);
  }
  return -1;
}

void PatchFile(const fs::path& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> Le32Bytes(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

}  // namespace tavo::test
