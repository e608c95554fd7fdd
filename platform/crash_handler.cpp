/*
 * Turns fatal faults, uncaught exceptions and forced ends into short texts in the session log.
 * InstallCrashHandler registers the two crash entries: faults arrive through OnFatalFault, which
 * passes them to CrashExceptionFilter, while std::terminate writes its own line and aborts.
 * TakeTerminationRequests and BlockingBoxGuard hand the platform layer callbacks that note why the
 * process is about to end. Those that may run in a signal handler build their lines in stack
 * buffers with Append and AppendNumber and write them through WriteSessionLogUnlocked.
 * CodeLocationText gives crash reports and CaptureStackText the same address notation.
 */
#include "crash_handler.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform.h"
#include "session_log.h"

namespace tavo::platform {

namespace {
constexpr int kMaxFrames = 32;
// Location buffers add 32 bytes to this, room for "+0x", up to 16 hex digits and the terminator.
constexpr std::size_t kModuleNameBuffer = 260;

// Set once the terminate text is written: the abort that follows it is part of
// that report, not a crash of its own.
std::atomic<bool> g_terminate_reported{false};

void OnFatalFault(std::uint32_t code, const void* address, const char* signal_name) {
  // Just the abort code is filtered: another kind of fault after std::terminate still gets a full
  // report.
  if (code == kExceptionAbort && g_terminate_reported.load()) return;
  CrashExceptionFilter(code, address, signal_name);
}

// Appends `text` to `line` (of `size` bytes, kept terminated) at `used`.
// Async-signal-safe, unlike snprintf.
void Append(char* line, std::size_t size, std::size_t& used, const char* text) {
  while (*text && used + 1 < size) line[used++] = *text++;
  // Reached on a cut text too: the loop leaves the last byte free, so a 128-byte line holds at
  // most 127 characters.
  line[used] = '\0';
}

// Appends the decimal digits of `value` (negative values as 0).
// Async-signal-safe.
void AppendNumber(char* line, std::size_t size, std::size_t& used, int value) {
  char digits[12];
  int n = 0;
  unsigned rest = value < 0 ? 0u : static_cast<unsigned>(value);
  // Digits come out lowest first and are reversed below: 143 is stored as '3', '4', '1'. The body
  // runs once even for 0, which gives "0".
  do {
    digits[n++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest && n < 11);
  char number[12];
  for (int i = 0; i < n; ++i) number[i] = digits[n - 1 - i];
  number[n] = '\0';
  Append(line, size, used, number);
}

void WriteTerminationNote(const char* request, int exit_code) {
  char line[128];
  std::size_t used = 0;
  Append(line, sizeof line, used, "\n*** ");
  Append(line, sizeof line, used, request);
  Append(line, sizeof line, used, " while a message box was open: ending with exit code ");
  AppendNumber(line, sizeof line, used, exit_code);
  Append(line, sizeof line, used, "\n");
  WriteSessionLogUnlocked(line);
}

// How long the orderly shutdown may take after a termination request.
constexpr int kTerminationGraceSeconds = 5;

// Runs on a platform-layer thread rather than in a signal handler, so the formatting Log call is
// allowed here. The flush follows because a forced end may come before the log is next flushed.
void LogTerminationRequest(const char* request) {
  Log(kLogInfo, "startup", "%s received: the run ends (at once after %d s or a second request)", request,
      kTerminationGraceSeconds);
  FlushSessionLog();
}

// Must stay async-signal-safe. `repeated` tells a second request from an expired grace period.
void WriteForcedEndNote(const char* request, bool repeated, int exit_code) {
  char line[160];
  std::size_t used = 0;
  Append(line, sizeof line, used, "\n*** ");
  Append(line, sizeof line, used, request);
  if (repeated) {
    Append(line, sizeof line, used, " again");
  } else {
    Append(line, sizeof line, used, ": the run had not ended after ");
    AppendNumber(line, sizeof line, used, kTerminationGraceSeconds);
    Append(line, sizeof line, used, " s");
  }
  Append(line, sizeof line, used, ": ending at once with exit code ");
  AppendNumber(line, sizeof line, used, exit_code);
  Append(line, sizeof line, used, "\n");
  WriteSessionLogUnlocked(line);
}

}  // namespace

void TakeTerminationRequests() {
  TerminationWatch watch;
  watch.grace_seconds = kTerminationGraceSeconds;
  watch.forced_exit_code = 1;
  watch.noticed = &LogTerminationRequest;
  watch.forced = &WriteForcedEndNote;
  if (!WatchTerminationRequests(watch))
    Log(kLogWarn, "startup", "termination requests keep their default action (they could not be taken)");
}

// Keeps what Begin returned, the outer box's exit code or -1, so that nested guards undo their
// handling in reverse order.
BlockingBoxGuard::BlockingBoxGuard(int exit_code)
    : previous_(BeginExitOnTermination(exit_code, &WriteTerminationNote)) {}

BlockingBoxGuard::~BlockingBoxGuard() { EndExitOnTermination(previous_); }

void CodeLocationText(const void* address, char* out, std::size_t size) {
  if (!out || size == 0) return;
  std::uintptr_t base = 0;
  char name[kModuleNameBuffer];
  if (FindModule(address, base, name, sizeof name)) {
    const char* file = name;
    for (const char* p = name; *p; ++p)
      if (*p == '/' || *p == '\\') file = p + 1;
    if (!name[0]) file = "?";
    // An offset from the load address stays the same wherever the module is loaded: base
    // 0x7f0000000000 and address 0x7f0000001234 give "name+0x1234".
    std::snprintf(out, size, "%s+0x%llx", file,
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address) - base));
  } else {
    // The raw address as 16 hex digits after "0x" (glibc's %p would add its own "0x").
    std::snprintf(out, size, "0x%016llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
  }
}

void CaptureStackText(char* out, std::size_t size, int skip, int frame_limit) {
  if (!out || size == 0) return;
  out[0] = '\0';
  void* frames[kMaxFrames];
  const int limit = frame_limit < kMaxFrames ? frame_limit : kMaxFrames;
  // +1: this function's own frame.
  const int n = CaptureBackTrace(frames, limit, skip + 1);
  std::size_t used = 0;
  for (int i = 0; i < n; ++i) {
    char location[kModuleNameBuffer + 32];
    CodeLocationText(frames[i], location, sizeof location);
    const int w = std::snprintf(out + used, size - used, i == 0 ? "%s" : " %s", location);
    // snprintf returns the length it wanted, so a cut entry is dropped whole. With size 20 and 9
    // characters used, an 11-character entry does not fit, as the terminator needs the last byte.
    if (w < 0 || static_cast<std::size_t>(w) >= size - used) {
      // The buffer is full: keep what fits whole, terminated.
      out[used] = '\0';
      return;
    }
    used += static_cast<std::size_t>(w);
  }
}

long CrashExceptionFilter(std::uint32_t code, const void* address, const char* signal_name) {
  char location[kModuleNameBuffer + 32];
  char line[1024];
  CodeLocationText(address, location, sizeof location);
  std::snprintf(line, sizeof line, "\n*** CRASH: exception 0x%08lX at %s\n", static_cast<unsigned long>(code), location);
  WriteSessionLogUnlocked(line);
  // The exception code is Windows's numbering; where the fault came as a
  // signal, the signal is named too.
  const char* thread = CurrentThreadName();
  // `line` is reused from its start; the crash line has already been handed to the log.
  std::size_t used = 0;
  Append(line, sizeof line, used, "*** thread: ");
  Append(line, sizeof line, used, thread ? thread : "(unnamed)");
  if (signal_name) {
    Append(line, sizeof line, used, "; signal: ");
    Append(line, sizeof line, used, signal_name);
  }
  Append(line, sizeof line, used, "\n");
  WriteSessionLogUnlocked(line);
  void* frames[kMaxFrames];
  // No frames are skipped, so the handler's own may lead the list; the fault's place is the
  // address in the first line.
  const int n = CaptureBackTrace(frames, kMaxFrames, 0);
  for (int i = 0; i < n; ++i) {
    CodeLocationText(frames[i], location, sizeof location);
    std::snprintf(line, sizeof line, "    #%02u %s\n", static_cast<unsigned>(i), location);
    WriteSessionLogUnlocked(line);
  }
  WriteSessionLogUnlocked("*** end of crash report\n");
  return 1;
}

void CrashTerminateHandler() {
  // Must precede abort(), which comes back through OnFatalFault as kExceptionAbort.
  g_terminate_reported.store(true);
  WriteSessionLogUnlocked("\n*** CRASH: std::terminate called (unhandled C++ exception)\n");
  std::abort();
}

void InstallCrashHandler() {
  // Gives the calling thread its alternate stack and the name "main", so install from the main
  // thread.
  InstallFatalFaultHandler(&OnFatalFault);
  std::set_terminate(&CrashTerminateHandler);
  RaiseTimerResolution();
}

}  // namespace tavo::platform
