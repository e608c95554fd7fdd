// A .p2m2 recording given to --replay-p2m2: any bytes are refused with a
// reason or read, and a header that announces more frames than the file
// holds never makes the reader take more than the file has.
#include <cstdlib>
#include <sstream>
#include <string>

#include "input_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavo::platform;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  Pcsx2Recording recording;
  std::string error;
  if (!recording.Load(in, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (size < kP2m2HeaderBytes || recording.FrameCount() > (size - kP2m2HeaderBytes) / kP2m2FrameBytes) std::abort();
  PadPair pair;
  if (recording.FrameCount() > 0 && !recording.FrameAt(recording.FrameCount() - 1, pair)) std::abort();
  if (recording.FrameAt(recording.FrameCount(), pair)) std::abort();
  return 0;
}
