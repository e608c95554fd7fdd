// The Windows side of the platform layer (Windows 10 and later, x64).
#include "platform.h"
#include "platform_internal.h"

#include <windows.h>
// After windows.h:
#include <io.h>
#include <knownfolders.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>

namespace tavo::platform {

namespace fs = std::filesystem;

namespace {

std::error_code LastError() {
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

std::uint64_t FileTimeValue(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

bool IsFolder(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A handle opened by CreateRegularFile, or why there is none.
struct RegularOpen {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = 0;           // the system's reason when there is no handle
  bool folder = false;       // the name is a folder
  bool not_regular = false;  // the name is a pipe or a device
};

// CreateFileW for a file on a disk only. Pipes and devices open too (a
// client's open of a named pipe does not wait for its server); the kind is
// checked on the open handle, and anything else is closed again at once
// before a byte is read or written. A folder, which the open refuses as an
// access denied, is told by its attributes.
RegularOpen CreateRegularFile(const fs::path& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  RegularOpen out;
  const HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    out.error = GetLastError();
    out.folder = out.error == ERROR_ACCESS_DENIED && IsFolder(path);
    return out;
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    out.not_regular = true;
    return out;
  }
  out.handle = h;
  return out;
}

// The open's failure as the reason callers report.
std::error_code OpenFailure(const RegularOpen& open) {
  if (open.folder || open.not_regular) return NotRegularFileError();
  return std::error_code(static_cast<int>(open.error), std::system_category());
}

}  // namespace

fs::path LocalAppDataFolder() {
  PWSTR folder = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder);
  fs::path result;
  if (SUCCEEDED(hr) && folder) result = fs::path(folder);
  CoTaskMemFree(folder);
  if (result.empty()) return {};
  std::error_code ec;
  fs::create_directories(result, ec);
  if (!fs::is_directory(result, ec)) return {};
  return result;
}

std::string DefaultUserDataFolderText(const char* folder_name) {
  return std::string("%LOCALAPPDATA%\\") + folder_name;
}

const char* VulkanLoaderLibraryName() { return "vulkan-1.dll"; }

// Names are UTF-16 code units here, which the system never checks for pairs.
std::string PathToStoredText(const fs::path& path) {
  const std::wstring& name = path.native();
  return StoredTextOfUtf16(std::u16string(name.begin(), name.end()));
}

fs::path ExecutableFolder() {
  std::wstring buffer(MAX_PATH, L'\0');
  // Long paths: grow the buffer until the whole name fits.
  for (int attempt = 0; attempt < 6; ++attempt) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return fs::path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
  return {};
}

namespace {

// UTF-16 to UTF-8, sized from the length the system reports (ill-formed
// UTF-16, a lone surrogate, becomes U+FFFD).
std::string Utf8FromWide(const wchar_t* text) {
  const int length = static_cast<int>(std::wcslen(text));
  if (length == 0) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  const int written = WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
  out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return out;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> out;
  int count = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) out.push_back(Utf8FromWide(wide[i]));
    LocalFree(wide);
    return out;
  }
  // Without the wide command line, main's own arguments are all there is.
  for (int i = 0; i < argc && argv; ++i) out.emplace_back(argv[i] ? argv[i] : "");
  return out;
}

void UseParentConsole() {
  // A stream whose handle is set (a file, a pipe, a console program's own
  // console) stays where it goes; a windowed program started from a console
  // has none, and the C runtime's stream is then connected to nothing.
  const auto unset = [](DWORD which) {
    const HANDLE h = GetStdHandle(which);
    return h == nullptr || h == INVALID_HANDLE_VALUE;
  };
  const bool out = unset(STD_OUTPUT_HANDLE), err = unset(STD_ERROR_HANDLE);
  if (!out && !err) return;
  // Started from Explorer there is no parent console: nothing is shown
  // there, and the message box carries the text.
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (out) std::freopen("CONOUT$", "w", stdout);
  if (err) std::freopen("CONOUT$", "w", stderr);
}

bool QueryOsVersion(OsVersion& out) {
  out = OsVersion{};
  // GetVersionEx reports the version the executable's manifest asks for;
  // ntdll's RtlGetVersion tells the truth.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return false;
  const auto rtl_get_version =
      reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (!rtl_get_version) return false;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (rtl_get_version(&info) != 0) return false;
  out.name = "Windows";
  out.major = info.dwMajorVersion;
  out.minor = info.dwMinorVersion;
  out.build = info.dwBuildNumber;
  return true;
}

namespace {
void RestoreTimerResolution() { timeEndPeriod(1); }
}  // namespace

void RaiseTimerResolution() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (timeBeginPeriod(1) == TIMERR_NOERROR) std::atexit(&RestoreTimerResolution);
  });
}

std::uint64_t MonotonicNanoseconds() {
  static const std::uint64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<std::uint64_t>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const std::uint64_t ticks = static_cast<std::uint64_t>(now.QuadPart);
  // Split so that the product cannot overflow.
  return ticks / frequency * 1000000000ull + ticks % frequency * 1000000000ull / frequency;
}

namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// The waitable timer of one SleepUntil call, high-resolution where the
// system has them (Windows 10 1803 and later), else an ordinary one (1 ms with
// the raised timer resolution). It is created at the call's first wait on a
// timer and closed by this owner, on the caller's stack, when the call
// returns: no timer outlives its call, so none is tied to a thread. (A
// thread-local timer needs a destructor to close it when its thread ends,
// and this build's emulated thread-locals free their storage before such a
// destructor runs: it then closed whatever handle it read there, and its own
// stayed open. Without a destructor, every thread that ever waited would
// leave its handle behind.) Creating one costs some microseconds, against
// waits of milliseconds.
class CallTimer {
 public:
  CallTimer() = default;
  ~CallTimer() {
    if (handle_) CloseHandle(handle_);
  }
  CallTimer(const CallTimer&) = delete;
  CallTimer& operator=(const CallTimer&) = delete;

  // Waits `wait_ns` on the timer; false when there is no timer or the wait
  // failed.
  bool Wait(std::uint64_t wait_ns) {
    if (!created_) {
      created_ = true;
      handle_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
      if (!handle_) handle_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    if (!handle_) return false;
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(wait_ns / 100);  // negative: relative, 100 ns units
    return SetWaitableTimerEx(handle_, &due, 0, nullptr, nullptr, nullptr, 0) &&
           WaitForSingleObject(handle_, INFINITE) == WAIT_OBJECT_0;
  }

 private:
  HANDLE handle_ = nullptr;
  bool created_ = false;
};

}  // namespace

// The timer wakes the thread 1 ms before the deadline (a timer can be late by
// about that much); the last 1 to 1.5 ms are spent yielding, which keeps the
// frame cap's cadence exact. Without a timer the whole wait yields.
void SleepUntil(std::uint64_t deadline_ns) {
  constexpr std::uint64_t kYieldNs = 1500000;   // below this, only yield
  constexpr std::uint64_t kMarginNs = 1000000;  // the timer fires this early
  CallTimer timer;  // closed when this call returns
  for (;;) {
    const std::uint64_t now = MonotonicNanoseconds();
    if (now >= deadline_ns) return;
    const std::uint64_t remaining = deadline_ns - now;
    if (remaining > kYieldNs && timer.Wait(remaining - kMarginNs)) continue;
    SwitchToThread();
  }
}

bool FileLastWriteTime(const fs::path& path, std::uint64_t& out) {
  // Attributes only, so a file another program holds open still answers;
  // the backup flag lets folders open too.
  const HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME written;
  const bool ok = GetFileTime(h, nullptr, nullptr, &written) != 0;
  CloseHandle(h);
  if (ok) out = FileTimeValue(written);
  return ok;
}

ReplaceFileResult ReplaceFileContents(const fs::path& path, const fs::path& temp_path, const void* data,
                                      std::size_t size, std::error_code& error) {
  error.clear();
  // What stands under the name is only ever replaced when it is a file on a
  // disk: a folder or a device (NUL, CON, ... in any folder) is refused
  // before anything is written. The look opens no data (no access asked).
  if (IsFolder(path)) {
    error = NotRegularFileError();
    return ReplaceFileResult::kCannotReplace;
  }
  const HANDLE target = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (target != INVALID_HANDLE_VALUE) {
    const bool on_disk = GetFileType(target) == FILE_TYPE_DISK;
    CloseHandle(target);
    if (!on_disk) {
      error = NotRegularFileError();
      return ReplaceFileResult::kCannotReplace;
    }
  }
  const RegularOpen open = CreateRegularFile(temp_path, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (open.handle == INVALID_HANDLE_VALUE) {
    // Whatever is at the temporary name stays: only a file this call made is
    // removed.
    error = OpenFailure(open);
    return ReplaceFileResult::kCannotWrite;
  }
  const HANDLE h = open.handle;
  const auto* p = static_cast<const char*>(data);
  std::size_t left = size;
  bool ok = true;
  while (ok && left > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) {
      ok = false;
      break;
    }
    p += written;
    left -= written;
  }
  // The data must be on the disk before the rename makes it the file.
  if (ok && !FlushFileBuffers(h)) ok = false;
  if (!ok) error = LastError();
  CloseHandle(h);
  if (!ok) {
    DeleteFileW(temp_path.c_str());
    return ReplaceFileResult::kWriteFailed;
  }
  // Write-through: the rename itself is on the disk when the call returns.
  if (!MoveFileExW(temp_path.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = LastError();
    DeleteFileW(temp_path.c_str());
    return ReplaceFileResult::kCannotReplace;
  }
  return ReplaceFileResult::kOk;
}

bool RenameWithWriteThrough(const fs::path& from, const fs::path& to, std::error_code& error) {
  error.clear();
  // Write-through: the move is on the disk when the call returns.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = LastError();
    return false;
  }
  return true;
}

bool IsNoRoomError(const std::error_code& error) {
  if (error.category() == std::system_category()) {
    switch (static_cast<DWORD>(error.value())) {
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL:
      case ERROR_FILE_TOO_LARGE:
        return true;
      default:
        break;
    }
  }
  // std::filesystem reports some failures as the C library's numbers.
  return error == std::errc::no_space_on_device || error == std::errc::file_too_large;
}

// --- Fatal faults --------------------------------------------------------

namespace {

FatalFaultCallback g_fault_callback = nullptr;

// Room the system keeps on every thread's stack for the fault handler, so that
// a stack overflow can still be reported. The handler formats into stack
// buffers and walks the stack.
constexpr ULONG kCrashStackBytes = 64 * 1024;

bool ReserveCrashStack() {
  ULONG size = kCrashStackBytes;
  return SetThreadStackGuarantee(&size) != 0;
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info ? info->ExceptionRecord : nullptr;
  const std::uint32_t code = record ? static_cast<std::uint32_t>(record->ExceptionCode) : 0u;
  const void* where = record ? record->ExceptionAddress : nullptr;
  if (g_fault_callback) g_fault_callback(code, where, nullptr);
  // End with the exception code, as the system would, but without its error
  // reporting dialog (nothing may wait for a person).
  TerminateProcess(GetCurrentProcess(), code);
  return EXCEPTION_EXECUTE_HANDLER;
}

// abort() raises SIGABRT in the C runtime and never reaches the exception
// filter: report it under the fail-fast code the MSVC runtime would end with.
void OnAbortSignal(int) {
  if (g_fault_callback) g_fault_callback(kExceptionAbort, __builtin_return_address(0), nullptr);
  TerminateProcess(GetCurrentProcess(), kExceptionAbort);
}

}  // namespace

// The thread's crash stack is the part of its own stack that the system keeps
// back for exception handling; nothing to free when the thread ends.
ThreadCrashStack::ThreadCrashStack(const char* name) {
  ReserveCrashStack();
  RememberThreadName(name);
  // The name debuggers show (Windows 10 1607 and later; looked up, as older
  // import libraries lack it).
  using SetDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = reinterpret_cast<SetDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  wchar_t wide[48];
  if (set_description && name && MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, 48) > 0)
    set_description(GetCurrentThread(), wide);
  NotifyThreadStart(name);
}

const char* CurrentThreadName() { return GivenThreadName(); }

bool CurrentThreadHasCrashStack() {
  ULONG size = 0;  // 0 asks for the current guarantee without changing it
  return SetThreadStackGuarantee(&size) != 0 && size > 0;
}

ThreadCrashStack::~ThreadCrashStack() = default;

void InstallFatalFaultHandler(FatalFaultCallback callback) {
  g_fault_callback = callback;
  ReserveCrashStack();
  RememberThreadName("main");
  // No error boxes from the system for faults the program reports itself.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(&OnUnhandledException);
  std::signal(SIGABRT, &OnAbortSignal);
}

// --- Termination requests while a box waits ------------------------------

namespace {

std::atomic<int> g_termination_exit_code{0};
std::atomic<TerminationNote> g_termination_note{nullptr};
bool g_exit_on_termination = false;  // main thread only
bool g_handler_added = false;

// Runs on a thread the system starts for the console event. A message box is
// shown by this process itself (no helper process), so ending this process
// takes the box with it.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  const int code = g_termination_exit_code.load();
  const char* request = event == CTRL_C_EVENT ? "SIGINT" : "SIGTERM";
  if (const TerminationNote note = g_termination_note.load()) note(request, code);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  return TRUE;
}

}  // namespace

int BeginExitOnTermination(int exit_code, TerminationNote note) {
  g_termination_note.store(note);
  if (g_exit_on_termination) {
    const int previous = g_termination_exit_code.load();
    g_termination_exit_code.store(exit_code);
    return previous;
  }
  g_termination_exit_code.store(exit_code);
  // A process started with Ctrl+C ignored keeps ignoring it: the system does
  // not call handlers for an event the process ignores.
  g_handler_added = SetConsoleCtrlHandler(&OnConsoleEvent, TRUE) != 0;
  g_exit_on_termination = true;
  return -1;
}

void EndExitOnTermination(int previous) {
  if (!g_exit_on_termination) return;
  if (previous >= 0) {
    g_termination_exit_code.store(previous);
    return;
  }
  if (g_handler_added) SetConsoleCtrlHandler(&OnConsoleEvent, FALSE);
  g_handler_added = false;
  g_exit_on_termination = false;
}

// --- Termination requests during the run ---------------------------------

namespace {

TerminationWatch g_watch;            // set before anything reads it
std::atomic<bool> g_requested{false};
std::atomic<bool> g_request_noticed{false};  // its line is written: the run may end
bool g_watching = false;             // main thread only

// Runs on a thread the system starts for each console event, so it can give
// the orderly shutdown its time itself. The system ends the process when a
// handler returns from the close, log-off and shut-down events: this one
// returns only by ending it.
BOOL WINAPI OnWatchedConsoleEvent(DWORD event) {
  const char* request = event == CTRL_C_EVENT ? "SIGINT" : "SIGTERM";
  const int code = g_watch.forced_exit_code;
  if (g_requested.exchange(true)) {
    if (g_watch.forced) g_watch.forced(request, true, code);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    return TRUE;
  }
  if (g_watch.noticed) g_watch.noticed(request);
  // Only now may the run see the request: a shutdown that follows at once
  // must not leave its lines before the one saying why it came.
  g_request_noticed.store(true);
  Sleep(static_cast<DWORD>(std::max(g_watch.grace_seconds, 0)) * 1000u);
  if (g_watch.forced) g_watch.forced(request, false, code);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  return TRUE;
}

}  // namespace

bool WatchTerminationRequests(const TerminationWatch& watch) {
  if (g_watching) return true;
  g_watch = watch;
  // A process started with Ctrl+C ignored keeps ignoring it: the system does
  // not call handlers for an event the process ignores.
  if (!SetConsoleCtrlHandler(&OnWatchedConsoleEvent, TRUE)) return false;
  g_watching = true;
  return true;
}

bool TerminationRequested() { return g_request_noticed.load(); }

// --- Losing the display ----------------------------------------------------
// Windows has no display connection to lose: a window whose surface goes is
// reported by the renderer.
bool WatchDisplayConnection(void*, void (*)(), int) { return false; }
bool DisplayConnectionLost() { return false; }

int CaptureBackTrace(void** frames, int max_frames, int skip) {
  if (max_frames <= 0 || skip < 0) return 0;
  // Frame 0 is this function; the caller's frame is 1.
  const USHORT n = RtlCaptureStackBackTrace(static_cast<DWORD>(1 + skip), static_cast<DWORD>(std::min(max_frames, 62)),
                                            frames, nullptr);
  return n;
}

bool FindModule(const void* address, std::uintptr_t& base, char* name, std::size_t name_size) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address), &module) ||
      !module)
    return false;
  base = reinterpret_cast<std::uintptr_t>(module);
  if (name && name_size) {
    name[0] = '\0';
    const DWORD n = GetModuleFileNameA(module, name, static_cast<DWORD>(std::min<std::size_t>(name_size, MAXDWORD)));
    if (n == 0 || n >= name_size) name[0] = '\0';
  }
  return true;
}

FileHandle OpenFileForRandomRead(const fs::path& path, std::uint32_t& system_error, bool& not_found,
                                 bool& not_regular) {
  system_error = 0;
  not_found = false;
  not_regular = false;
  // Others may read the file meanwhile, and write it (a copy still going on
  // shows as a wrong size or digest rather than as a refusal).
  const RegularOpen open = CreateRegularFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS);
  if (open.handle == INVALID_HANDLE_VALUE) {
    // A folder keeps the system's own number (access denied), as a folder
    // does on Linux.
    system_error = open.error;
    not_found = open.error == ERROR_FILE_NOT_FOUND || open.error == ERROR_PATH_NOT_FOUND;
    not_regular = open.not_regular;
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(open.handle);
}

FileHandle OpenFileForReading(const fs::path& path, ReadFileResult& result, std::error_code& error) {
  error.clear();
  // Others may read, write, rename or replace the file meanwhile.
  const RegularOpen open = CreateRegularFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
  if (open.handle != INVALID_HANDLE_VALUE) {
    result = ReadFileResult::kOk;
    return reinterpret_cast<FileHandle>(open.handle);
  }
  error = OpenFailure(open);
  result = open.folder || open.not_regular                                          ? ReadFileResult::kNotRegular
           : open.error == ERROR_FILE_NOT_FOUND || open.error == ERROR_PATH_NOT_FOUND ? ReadFileResult::kMissing
                                                                                      : ReadFileResult::kFailed;
  return kNoFile;
}

std::int64_t ReadFromFile(FileHandle file, void* destination, std::uint32_t count, std::error_code& error) {
  DWORD n = 0;
  if (!ReadFile(AsHandle(file), destination, count, &n, nullptr)) {
    error = LastError();
    return -1;
  }
  return n;
}

bool QueryOpenFileSizeAndTime(FileHandle file, std::uint64_t& size, std::uint64_t& last_write_time) {
  LARGE_INTEGER s;
  FILETIME written;
  if (!GetFileSizeEx(AsHandle(file), &s) || !GetFileTime(AsHandle(file), nullptr, nullptr, &written)) return false;
  size = static_cast<std::uint64_t>(s.QuadPart);
  last_write_time = FileTimeValue(written);
  return true;
}

bool ReadFileAt(FileHandle file, std::uint64_t offset, void* destination, std::uint32_t count) {
  auto* out = static_cast<unsigned char*>(destination);
  while (count > 0) {
    // The offset travels in the OVERLAPPED structure, so threads sharing the
    // handle do not depend on its file position.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!ReadFile(AsHandle(file), out, count, &n, &at) || n == 0) return false;
    out += n;
    offset += n;
    count -= n;
  }
  return true;
}

void CloseFile(FileHandle file) {
  if (file != kNoFile) CloseHandle(AsHandle(file));
}

const char* SystemErrorLabel() { return "Windows error"; }

FileLockResult LockFileExclusively(const fs::path& lock_file, FileHandle& handle, std::error_code& error) {
  handle = kNoFile;
  // Not inherited by programs started from here (no inheritable security
  // attributes): they must not keep the lock.
  const HANDLE h = CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = LastError();
    return FileLockResult::kFailed;
  }
  OVERLAPPED whole{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD e = GetLastError();
    CloseHandle(h);
    if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) return FileLockResult::kInUse;
    error = std::error_code(static_cast<int>(e), std::system_category());
    return FileLockResult::kFailed;
  }
  handle = reinterpret_cast<FileHandle>(h);
  return FileLockResult::kLocked;
}

void KeepGamepadLibraryLoaded() {
  // The XInput versions SDL looks for; only those loaded are pinned.
  for (const wchar_t* name : {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll"}) {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &module);
  }
}

const char* DedicatedGpuHint() { return "Windows graphics settings"; }

std::FILE* OpenStdioFile(const fs::path& path, const char* mode, std::error_code* error) {
  if (error) error->clear();
  wchar_t wide_mode[8] = {};
  for (int i = 0; i < 7 && mode[i]; ++i) wide_mode[i] = static_cast<wchar_t>(static_cast<unsigned char>(mode[i]));
  std::FILE* file = _wfopen(path.c_str(), wide_mode);
  if (!file) {
    if (error)
      *error = errno == EACCES && IsFolder(path) ? NotRegularFileError()
                                                 : std::error_code(errno, std::generic_category());
    return nullptr;
  }
  // The C runtime opens pipes and devices as well, without waiting for them;
  // they are closed again before anything is read or written.
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FILE_TYPE_DISK) {
    std::fclose(file);
    if (error) *error = NotRegularFileError();
    return nullptr;
  }
  return file;
}

void WriteFromCrashHandler(std::FILE* file, const char* text) {
  if (!file || !text) return;
  // Straight to the file handle: the C runtime's stream lock may be held by
  // the crashing thread, and this runtime cannot try it without waiting. So
  // the report does not wait for lines still in the stream's buffer (only
  // info and warning lines stay there): they may follow the report or be lost
  // when the process is terminated.
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (h == INVALID_HANDLE_VALUE) return;
  std::size_t left = std::strlen(text);
  while (left > 0) {
    DWORD n = 0;
    if (!WriteFile(h, text, static_cast<DWORD>(std::min<std::size_t>(left, 1u << 20)), &n, nullptr) || n == 0) break;
    text += n;
    left -= n;
  }
}

}  // namespace tavo::platform
