// An input log given to --replay-input may be cut short or not be a log at
// all: the reader refuses or reads it without crashing, and every tick then
// gives a pair of pads.
#include <cstdlib>
#include <sstream>
#include <string>

#include "input_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavo::platform;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  InputLog log;
  if (!log.Load(in)) return 0;
  if (log.RecordCount() > size / kInputLogRecordBytes) std::abort();
  PadPair pair;
  for (std::uint64_t tick : {0ull, 1ull, 100ull, ~0ull})
    if (log.StateAt(tick, pair) != (log.RecordCount() > 0)) std::abort();
  return 0;
}
