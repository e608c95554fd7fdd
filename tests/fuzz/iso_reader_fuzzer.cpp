// The fuzz input is the image from sector 16 on (the system area before it is
// zeros), so the primary volume descriptor and the directories are what the
// fuzzer changes. Every path the disc is read through is exercised.
#include <cstring>
#include <vector>

#include "iso_image.h"

namespace {

class MemorySource : public tavo::platform::SectorSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t SizeBytes() const override { return bytes_.size(); }
  bool ReadSectors(std::uint32_t first, std::uint32_t count, void* destination) override {
    const std::uint64_t offset = std::uint64_t{first} * 2048, size = std::uint64_t{count} * 2048;
    if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
    std::memcpy(destination, bytes_.data() + offset, size);
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

// What the program's own callers ask for at most (the executable: guest RAM).
constexpr std::uint32_t kMaxRead = 32u << 20;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavo::platform;
  std::vector<std::uint8_t> image(16 * 2048, 0);
  image.insert(image.end(), data, data + size);
  image.resize((image.size() + 2047) / 2048 * 2048, 0);
  IsoFileSystem fs;
  std::string error;
  if (!fs.Open(std::make_shared<MemorySource>(std::move(image)), error)) return 0;
  for (const IsoEntry& e : fs.ListDirectory(fs.root())) {
    std::vector<std::uint8_t> bytes;
    fs.ReadFile(e, kMaxRead, bytes);
    if (e.is_directory) fs.ListDirectory(e);
  }
  IsoEntry entry;
  for (const char* path : {"KDPR_614.37", "IRX/LIBSD.IRX", "/A/B/C;1"}) {
    if (fs.FindFile(path, entry)) {
      std::vector<std::uint8_t> bytes;
      fs.ReadFile(entry, kMaxRead, bytes);
    }
  }
  return 0;
}
