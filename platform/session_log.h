// The session log: the one diagnostic channel of the program. Every subsystem
// writes lines through Log/LogOnce; they go to logs/session.log and the most
// recent 2000 stay in memory for the debug overlay. Safe to use from static
// initialisation on.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tavo::platform {

enum LogLevel : int { kLogInfo = 0, kLogWarn = 1, kLogError = 2 };

constexpr std::size_t kLogRingLines = 2000;
constexpr std::size_t kLogMessageBuffer = 2048;
constexpr std::size_t kLogLineBuffer = 2200;

// The format checks follow the printf the program formats with: mingw-w64's
// C99 one in the Windows build (its own macro names it; plain "printf" there
// would check against the old system library, which lacks %zu and %lld).
#ifdef __MINGW_PRINTF_FORMAT
#define TAVO_PRINTF_FORMAT(format_index, first_arg) __attribute__((format(__MINGW_PRINTF_FORMAT, format_index, first_arg)))
#else
#define TAVO_PRINTF_FORMAT(format_index, first_arg) __attribute__((format(printf, format_index, first_arg)))
#endif

void Log(int level, const char* module, const char* format, ...) TAVO_PRINTF_FORMAT(3, 4);
void LogOnce(const std::string& key, int level, const char* module, const char* format, ...)
    TAVO_PRINTF_FORMAT(4, 5);
void LogV(int level, const char* module, const char* format, va_list args);

// Creates `logs_folder` and opens "session.log" there anew (the previous
// run's log is replaced; nothing else in the folder is touched); lines logged
// so far are written first.
bool OpenSessionLog(const std::filesystem::path& logs_folder);
void CloseSessionLog();
void FlushSessionLog();
std::filesystem::path SessionLogPath();

// The most recent min(count, held) lines, oldest first.
std::vector<std::string> RecentLogLines(std::size_t count);

// The crash path's writer: writes `text` as is and flushes, without the log
// mutex. Does nothing when no file is open.
void WriteSessionLogUnlocked(const char* text);

// "<OS> %lu.%lu build %lu" of the running system (numbers 0 when unknown).
std::string OsVersionText();

}  // namespace tavo::platform

// Logging is used everywhere; the calls are short at every call site.
namespace tavo {
using platform::Log;
using platform::LogOnce;
}  // namespace tavo
