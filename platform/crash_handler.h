// Crash reports: a fatal fault or an uncaught C++ exception appends a short
// report to the session log. The location notation ("module+0xoffset") also
// serves the guest invalid-access log.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavo::platform {

void InstallCrashHandler();

// Writes the report of a fault with `code` at `address`, on the calling
// thread, which the report names, as it names the signal (`signal_name`,
// null where the fault was no signal). Async-signal-safe.
long CrashExceptionFilter(std::uint32_t code, const void* address, const char* signal_name = nullptr);
[[noreturn]] void CrashTerminateHandler();

// Takes termination requests (SIGTERM, SIGINT, SIGHUP and their Windows
// console events) for the run: the first one is logged and sets
// TerminationRequested(), which ends the run through its orderly shutdown;
// when that has not ended the process 5 s later, or a second request comes,
// one line goes to the session log and the process ends at once with exit
// code 1.
void TakeTerminationRequests();

// Held while a message box waits for the user: a termination request (SIGTERM,
// SIGINT) then appends one line naming it to the session log and ends the
// process at once with `exit_code`, the code the path that shows the box
// returns, instead of waiting until someone closes the box.
class BlockingBoxGuard {
 public:
  explicit BlockingBoxGuard(int exit_code);
  ~BlockingBoxGuard();
  BlockingBoxGuard(const BlockingBoxGuard&) = delete;
  BlockingBoxGuard& operator=(const BlockingBoxGuard&) = delete;

 private:
  int previous_;
};

// "%s+0x%llx" (module base name, offset) or "0x%p" outside any module.
void CodeLocationText(const void* address, char* out, std::size_t size);

// The calling thread's stack as locations separated by one blank: at most 32
// frames (or `frame_limit`), skipping `skip` frames above the caller.
void CaptureStackText(char* out, std::size_t size, int skip, int frame_limit);

}  // namespace tavo::platform
