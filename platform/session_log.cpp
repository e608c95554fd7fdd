/*
 * Turns printf-style calls into timestamped lines and, under one mutex, sends each to a bounded
 * ring in memory and to the open file, or to a waiting list while no file is open. Opening a file
 * drains the waiting list into it first, so earlier lines keep their place. The crash writer takes
 * no mutex: it reaches the file through a separate atomic pointer, which opening publishes once
 * the waiting lines are flushed and closing clears before the file goes away.
 */
#include "session_log.h"
#include "session_log_reset.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>

#include "platform.h"

namespace tavo::platform {

namespace fs = std::filesystem;

namespace {

// First-use singleton: translated-function registration logs during static
// initialisation, before any ordinary global would be constructed.
struct SessionLog {
  std::mutex mutex;
  std::FILE* file = nullptr;
  fs::path path;
  // Holds lines logged while no file is open, before the first open as well as after a close; the
  // next successful open writes them out.
  std::vector<std::string> early_lines;
  std::deque<std::string> ring;
  std::set<std::string> once_keys;
  std::uint64_t start_ns = MonotonicNanoseconds();
  // Read by the crash path without the mutex.
  std::atomic<std::FILE*> crash_file{nullptr};
};

SessionLog& State() {
  static SessionLog* state = new SessionLog();  // never destroyed: logging works until exit
  return *state;
}

// Make sure the start time is taken while static objects are initialised.
[[maybe_unused]] const bool g_log_started = (State(), true);

const char* LevelText(int level) {
  switch (level) {
    case kLogInfo: return "info";
    case kLogWarn: return "WARN";
    case kLogError: return "ERROR";
    default: return "?";
  }
}

// The caller must hold the mutex, since the file, the waiting list and the ring change together
// here.
void AppendLogLine(SessionLog& s, const std::string& line) {
  if (s.file) {
    std::fwrite(line.data(), 1, line.size(), s.file);
    std::fputc('\n', s.file);
  } else {
    s.early_lines.push_back(line);
  }
  s.ring.push_back(line);
  // With 2000 lines held, the next push makes 2001 and the oldest is dropped.
  if (s.ring.size() > kLogRingLines) s.ring.pop_front();
}

}  // namespace

// Formats into stack buffers before locking, so the mutex is held only for the append. A message
// over 2047 characters is cut, and a null format logs an empty message.
void LogV(int level, const char* module, const char* format, va_list args) {
  SessionLog& s = State();
  char message[kLogMessageBuffer];
  std::vsnprintf(message, sizeof message, format ? format : "", args);
  const double seconds = static_cast<double>(MonotonicNanoseconds() - s.start_ns) / 1e9;
  char line[kLogLineBuffer];
  int n = std::snprintf(line, sizeof line, "[%9.3f] %-5s %-10s %s", seconds, LevelText(level),
                        module ? module : "-", message);
  if (n < 0) n = 0;
  // snprintf returns the length it wanted, not what it stored. A 300-character module with a full
  // message wants about 2366, so n is cut to 2199 to keep the string inside the buffer.
  if (static_cast<std::size_t>(n) >= sizeof line) n = sizeof line - 1;
  std::string text(line, static_cast<std::size_t>(n));
  std::lock_guard<std::mutex> lock(s.mutex);
  AppendLogLine(s, text);
  // Other levels may sit in the stdio buffer until a later flush or close.
  if (s.file && level == kLogError) std::fflush(s.file);
}

void Log(int level, const char* module, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(level, module, format, args);
  va_end(args);
}

void LogOnce(const std::string& key, int level, const char* module, const char* format, ...) {
  SessionLog& s = State();
  bool added;
  {
    // This lock must end before LogV runs, because LogV takes the same non-recursive mutex and
    // would deadlock.
    std::lock_guard<std::mutex> lock(s.mutex);
    added = s.once_keys.insert(key).second;
  }
  if (!added) return;
  va_list args;
  va_start(args, format);
  LogV(level, module, format, args);
  va_end(args);
}

bool OpenSessionLog(const fs::path& folder) {
  SessionLog& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::error_code ec;
  fs::create_directories(folder, ec);
  s.path = folder / "session.log";
  // Only the previous run's log goes (crash reports are appended to it, so
  // the program writes nothing else here); other files in the folder are the
  // user's. Removing it first, rather than truncating it through the name,
  // also leaves alone whatever a link under that name points to.
  std::error_code type_ec;
  const fs::file_type type = fs::symlink_status(s.path, type_ec).type();
  // A directory under that name is left alone, as remove would delete an empty one.
  if (!type_ec && type != fs::file_type::directory && type != fs::file_type::not_found) fs::remove(s.path, ec);
  std::FILE* f = OpenStdioFile(s.path, "wb");
  // On failure the waiting lines are kept, so a later open can still write them.
  if (!f) return false;
  if (s.file) std::fclose(s.file);
  s.file = f;
  for (const std::string& line : s.early_lines) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
  }
  s.early_lines.clear();
  s.early_lines.shrink_to_fit();
  std::fflush(f);
  // The release store pairs with the acquire load in WriteSessionLogUnlocked.
  s.crash_file.store(f, std::memory_order_release);
  return true;
}

void CloseSessionLog() {
  SessionLog& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.crash_file.store(nullptr, std::memory_order_release);
  if (s.file) {
    std::fclose(s.file);
    s.file = nullptr;
  }
}

void ResetSessionLogForTesting() {
  // Comes before the lock below because CloseSessionLog takes the mutex itself. The start time is
  // kept, so timestamps run on across resets.
  CloseSessionLog();
  SessionLog& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.path.clear();
  s.early_lines.clear();
  s.ring.clear();
  s.once_keys.clear();
}

void FlushSessionLog() {
  SessionLog& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.file) std::fflush(s.file);
}

fs::path SessionLogPath() {
  SessionLog& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.path;
}

std::vector<std::string> RecentLogLines(std::size_t count) {
  SessionLog& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The clamp keeps the iterator below from going before begin: asking for 5 with 3 held returns
  // 3.
  const std::size_t n = std::min(count, s.ring.size());
  return std::vector<std::string>(s.ring.end() - static_cast<std::ptrdiff_t>(n), s.ring.end());
}

void WriteSessionLogUnlocked(const char* text) {
  // A crash can strike while a thread holds the mutex, so waiting for it here could hang.
  std::FILE* f = State().crash_file.load(std::memory_order_acquire);
  if (!f || !text) return;
  WriteFromCrashHandler(f, text);
}

std::string OsVersionText() {
  OsVersion v;
  QueryOsVersion(v);
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s %lu.%lu build %lu", v.name, v.major, v.minor, v.build);
  return buf;
}

}  // namespace tavo::platform
