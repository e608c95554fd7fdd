// The HDD I/O thread's request handlers called one by one: the save
// manager's request channel and one request block in guest memory, a handler
// called at its guest address with (channel, request), and the names of the
// system-library stubs the call reached (each stub warns once per session
// log, so the log is started afresh before every call).
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "guest_memory_fixture.h"
#include "sce_runtime.h"
#include "session_log.h"
#include "session_log_reset.h"
#include "translated_registry.h"

namespace tavo::test {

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
