// The HDD I/O thread's request handlers called one by one: the save
// manager's request channel and one request block in guest memory, a handler
// called at its guest address with (channel, request), and the names of the
// system-library stubs the call reached (each stub warns once per session
// log, so the log is started afresh before every call).
#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "guest_memory_fixture.h"
#include "sce_runtime.h"
#include "session_log.h"
#include "session_log_reset.h"
#include "translated_registry.h"

namespace tavo::test {

// Synthetic path formats of the game at their guest addresses, each with its
// own separator so that a path shows which format made it: the request's
// path 0x40A8E0 "%s|%s|%s|%s|%s|%s", the partition's path from the request
// 0x40A900 "%s/%s/%s/%s/%s/%s", a named path 0x411690 "%s#%s", a partition
// path from the table 0x4116D0 "%s+%s", piece sizes 0x4116A0 "%d" (2 KiB
// units) and 0x411698 "%dG" (2 MiB units); and the channel's device name
// "hdd0:" (+16404).
inline void WriteHddPathFormats(std::uint32_t channel) {
  const std::pair<std::uint32_t, const char*> texts[] = {
      {0x40A8E0, "%s|%s|%s|%s|%s|%s"}, {0x40A900, "%s/%s/%s/%s/%s/%s"}, {0x411690, "%s#%s"},
      {0x4116D0, "%s+%s"},             {0x4116A0, "%d"},                {0x411698, "%dG"},
      {channel + 16404, "hdd0:"},
  };
  for (const auto& [address, text] : texts)
    guest::GuestMemory::Instance().Write(address, text, static_cast<std::uint32_t>(std::strlen(text) + 1));
}

// The game's path table for the handlers' named paths: entries 1 .. count-1
// of the table at 0x3F6A60 point to the strings "T1", "T2", ... (16 bytes
// apart from 0x540010 on).
inline void WriteHddPathTable(std::uint32_t count) {
  for (std::uint32_t i = 1; i < count; ++i) {
    const std::string name = "T" + std::to_string(i);
    guest::GuestMemory::Instance().Write(0x540000 + 16 * i, name.c_str(), static_cast<std::uint32_t>(name.size() + 1));
    guest::StoreU32(0x3F6A60 + 4 * i, 0x540000 + 16 * i);
  }
}

class HddRequestFixture : public GuestMemoryFixture {
 protected:
  // The save manager's channel (manager +864) and a request block of ours.
  static constexpr std::uint32_t kChannel = 0x4BE420;
  static constexpr std::uint32_t kRequest = 0x530000;

  // One-letter strings at the request's string fields, so that a path shows
  // which field went where: +564 "A", +597 "B", +630 "C", +639 "D",
  // +648 "P", +653 "E".
  static void WriteRequestStrings() {
    WriteString(kRequest + 564, "A");
    WriteString(kRequest + 597, "B");
    WriteString(kRequest + 630, "C");
    WriteString(kRequest + 639, "D");
    WriteString(kRequest + 648, "P");
    WriteString(kRequest + 653, "E");
  }

  // Calls the handler at `address` with (`channel`, `request`) on a fresh
  // session log; the first word of its result. stubs_ then holds the names of
  // the library stubs it called.
  std::int64_t Call(std::uint32_t address, std::uint32_t channel = kChannel, std::uint32_t request = kRequest) {
    platform::ResetSessionLogForTesting();
    guest::GuestCallArgs args{};
    args.slot[0] = channel;
    args.slot[1] = request;
    guest::GuestCallResult result{};
    guest::CallTranslatedIndirect(&result, address, &args);
    stubs_.clear();
    static const std::string kStubWarning = ": not implemented (stub returns an error)";
    for (const std::string& line : platform::RecentLogLines(platform::kLogRingLines)) {
      const std::size_t end = line.find(kStubWarning);
      if (end == std::string::npos) continue;
      const std::size_t start = line.rfind(' ', end);
      stubs_.insert(line.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1)));
    }
    return static_cast<std::int64_t>(result.value[0]);
  }

  static std::string ReadString(std::uint32_t address) { return sce::ReadGuestString(address, 512); }

  std::set<std::string> stubs_;
};

}  // namespace tavo::test
