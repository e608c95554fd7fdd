// The development pad sources read what a developer hands them: the pad
// script text and the two recording files (the program's input log and the
// emulator's controller recording). Each input is tried as all three. Every
// script item read must be one button at the tick written at the item's
// start and must press that button for exactly its ticks; the recordings
// must hold no more than the file carries.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "pad_source.h"
#include "session_log.h"

namespace fs = std::filesystem;
using namespace tavo::platform;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const fs::path& InputFile() {
  static const fs::path path = [] {
    std::error_code ec;
    fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    return base / ("corvanel-pad-fuzz-" + std::to_string(::getpid()));
  }();
  return path;
}

fs::path LogFolder() { return InputFile().string() + "-log"; }

void RemoveInputFile() {
  CloseSessionLog();
  std::error_code ec;
  fs::remove(InputFile(), ec);
  fs::remove_all(LogFolder(), ec);
}

// Unreadable script items are logged. The log is kept in a file of its own,
// started afresh now and then: lines held in memory until a log file opens
// would grow without end, and every run would look like a leak.
void KeepTheLogInAFile() {
  static std::uint64_t runs = 0;
  if (runs++ % 20000 == 0) OpenSessionLog(LogFolder());
}

// The tick written at the start of a script item, or nothing when it does
// not fit in 64 bits.
bool LeadingTick(const std::string& item, std::uint64_t& tick) {
  tick = 0;
  for (char c : item) {
    if (c < '0' || c > '9') break;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (tick > (UINT64_MAX - digit) / 10) return false;
    tick = tick * 10 + digit;
  }
  return true;
}

// The script's button names in the pad's bit order.
constexpr const char* kButtons[16] = {"select", "l3",       "r3",     "start", "up",    "right",
                                      "down",   "left",     "l2",     "r2",    "l1",    "r1",
                                      "triangle", "circle", "cross",  "square"};

void CheckScript(const std::string& text) {
  const auto entries = ParsePadScript(text);
  // The entries must be those of the comma-separated items with a tick that
  // fits and a known button after the first colon, in order.
  std::vector<PadScriptEntry> expected;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::size_t colon = item.find(':');
    PadScriptEntry e;
    if (colon != std::string::npos && LeadingTick(item, e.tick)) {
      for (int bit = 0; bit < 16; ++bit) {
        if (item.compare(colon + 1, std::string::npos, kButtons[bit]) == 0) {
          e.button_mask = static_cast<std::uint16_t>(1u << bit);
          expected.push_back(e);
        }
      }
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  Check(entries.size() == expected.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    Check(entries[i].tick == expected[i].tick && entries[i].button_mask == expected[i].button_mask);

  PadSource& source = PadSource::Instance();
  source.Reset();
  source.SetScript(entries);
  for (std::size_t i = 0; i < entries.size() && i < 8; ++i) {
    const PadScriptEntry& e = entries[i];
    for (std::uint64_t tick : {e.tick, e.tick + kPadScriptPressTicks - 1}) {
      if (tick < e.tick) continue;  // past the end of the counter
      source.Publish(tick);
      Check((source.Published(0).buttons & e.button_mask) == 0 && source.Published(0).connected == 1);
    }
  }
  source.Reset();
}

void CheckRecordings(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(InputFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  InputLog log;
  if (log.Load(InputFile())) {
    Check(size >= 8 && log.RecordCount() <= (size - 8) / kInputLogRecordBytes);
    PadPair pair;
    for (std::uint64_t tick : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000}, UINT64_MAX})
      Check(log.StateAt(tick, pair) == (log.RecordCount() > 0));
  }
  Pcsx2Recording recording;
  std::string error;
  if (recording.Load(InputFile(), error)) {
    Check(size >= kP2m2HeaderBytes && recording.FrameCount() <= (size - kP2m2HeaderBytes) / kP2m2FrameBytes);
    Check(recording.GameName().size() <= 255);
    PadPair pair;
    for (std::uint32_t i = 0; i < recording.FrameCount() && i < 64; ++i) Check(recording.FrameAt(i, pair));
    Check(!recording.FrameAt(recording.FrameCount(), pair));
  } else {
    Check(!error.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool cleanup_registered = [] {
    InputFile();  // made before the exit handler, so it is still there when that runs
    return std::atexit(RemoveInputFile) == 0;
  }();
  (void)cleanup_registered;
  KeepTheLogInAFile();
  CheckScript(std::string(reinterpret_cast<const char*>(data), size));
  CheckRecordings(data, size);
  return 0;
}
