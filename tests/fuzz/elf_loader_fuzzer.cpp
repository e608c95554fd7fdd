// Any file may sit on the disc under the executable's name: the ELF reader
// must refuse or load it without reading outside the file or guest memory.
#include <vector>

#include "exe_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavo::platform;
  std::vector<std::uint8_t> bytes(data, data + size);
  LoadedExecutable exe;
  std::string error;
  LoadElfSegments(bytes, tavo::guest::GuestMemory::Instance(), exe, error);
  return 0;
}
