#include "platform.h"
#include "platform_internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <execinfo.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <system_error>
#include <thread>

namespace tavo::platform {

namespace fs = std::filesystem;

namespace {

// A descriptor opened by OpenRegularNoWait, or why there is none.
struct NoWaitOpen {
  int fd = -1;
  int error = 0;             // the system's reason when fd is -1
  bool folder = false;       // the name is a folder
  bool not_regular = false;  // the name is a pipe, a device or a socket
};

// Opens `path` with `flags` (and `mode` for a file it creates) for a regular
// file only, and never waits: the
// open is non-blocking, so that a FIFO without a writer (or a reader, for
// writing) or a device that waits cannot hold it, and the kind of file is
// checked on the open descriptor, so nothing can be swapped in between.
// Anything else is closed again at once; a FIFO without a reader and a
// socket already refuse a non-blocking open for writing (ENXIO). The flag is
// dropped from a kept descriptor, which then behaves as a plain blocking one
// (reads and writes of a regular file never wait for readiness anyway).
NoWaitOpen OpenRegularNoWait(const fs::path& path, int flags, mode_t mode = 0666) {
  NoWaitOpen out;
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
  if (fd < 0) {
    out.error = errno;
    out.folder = errno == EISDIR;
    out.not_regular = errno == ENXIO;
    return out;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    out.error = errno;
    ::close(fd);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    out.error = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    out.folder = S_ISDIR(st.st_mode);
    out.not_regular = !out.folder;
    return out;
  }
  const int kept = ::fcntl(fd, F_GETFL);
  if (kept != -1) ::fcntl(fd, F_SETFL, kept & ~O_NONBLOCK);
  out.fd = fd;
  return out;
}

// The open's failure as the reason callers report.
std::error_code OpenFailure(const NoWaitOpen& open) {
  if (open.folder || open.not_regular) return NotRegularFileError();
  return std::error_code(open.error, std::generic_category());
}

}  // namespace

fs::path LocalAppDataFolder() {
  fs::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0]) {
    base = fs::path(home) / ".local" / "share";
  } else {
    return {};
  }
  std::error_code ec;
  fs::create_directories(base, ec);
  if (!fs::is_directory(base, ec)) return {};
  return base;
}

std::string DefaultUserDataFolderText(const char* folder_name) {
  return std::string("$XDG_DATA_HOME/") + folder_name;
}

const char* VulkanLoaderLibraryName() {
#if defined(__APPLE__)
  return "libvulkan.1.dylib";
#else
  return "libvulkan.so.1";
#endif
}

// Names are bytes here, meant as UTF-8 but never checked by the system.
std::string PathToStoredText(const fs::path& path) { return StoredTextOfBytes(path.native()); }

fs::path ExecutableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  // The arguments are the bytes the caller passed, UTF-8 in any usual locale.
  std::vector<std::string> out;
  for (int i = 0; i < argc && argv; ++i) out.emplace_back(argv[i] ? argv[i] : "");
  return out;
}

// A program here always has the standard streams it was started with.
void UseParentConsole() {}

bool QueryOsVersion(OsVersion& out) {
  out = OsVersion{};
  struct utsname u;
  if (uname(&u) != 0) return false;
  out.name = "Linux";
  unsigned long v[3] = {0, 0, 0};
  const char* p = u.release;
  for (int i = 0; i < 3 && *p; ++i) {
    char* end = nullptr;
    v[i] = std::strtoul(p, &end, 10);
    if (end == p) break;
    p = end;
    if (*p == '.') ++p; else break;
  }
  out.major = v[0];
  out.minor = v[1];
  out.build = v[2];
  return true;
}

void RaiseTimerResolution() {
  // Linux timers already have sub-millisecond resolution; nothing to raise.
}

std::uint64_t MonotonicNanoseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

void SleepUntil(std::uint64_t deadline_ns) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(deadline_ns / 1000000000ull);
  ts.tv_nsec = static_cast<long>(deadline_ns % 1000000000ull);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

bool FileLastWriteTime(const fs::path& path, std::uint64_t& out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  out = UnixTimeTo1601(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return true;
}

ReplaceFileResult ReplaceFileContents(const fs::path& path, const fs::path& temp_path, const void* data,
                                      std::size_t size, std::error_code& error) {
  error.clear();
  // What stands under the name is only ever replaced when it is a file (or a
  // link, which the rename replaces, not its target). The rename itself never
  // waits, whatever the name holds.
  struct stat target;
  if (::lstat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) && !S_ISLNK(target.st_mode)) {
    error = NotRegularFileError();
    return ReplaceFileResult::kCannotReplace;
  }
  const NoWaitOpen open = OpenRegularNoWait(temp_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (open.fd < 0) {
    // Whatever is at the temporary name stays: only a file this call made is
    // removed.
    error = OpenFailure(open);
    return ReplaceFileResult::kCannotWrite;
  }
  const int fd = open.fd;
  const auto* p = static_cast<const char*>(data);
  std::size_t left = size;
  bool ok = true;
  while (ok && left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must be on the disk before the rename makes it the file.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (!ok) error = std::error_code(errno ? errno : EIO, std::generic_category());
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = std::error_code(errno, std::generic_category());
  }
  if (!ok) {
    ::unlink(temp_path.c_str());
    return ReplaceFileResult::kWriteFailed;
  }
  if (::rename(temp_path.c_str(), path.c_str()) != 0) {
    error = std::error_code(errno, std::generic_category());
    ::unlink(temp_path.c_str());
    return ReplaceFileResult::kCannotReplace;
  }
  // Make the rename itself durable.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return ReplaceFileResult::kOk;
}

bool RenameWithWriteThrough(const fs::path& from, const fs::path& to, std::error_code& error) {
  error.clear();
  if (::rename(from.c_str(), to.c_str()) != 0) {
    error = std::error_code(errno, std::generic_category());
    return false;
  }
  // The rename is an entry of the folder: flush the folder to keep it.
  const fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool IsNoRoomError(const std::error_code& error) {
  if (error.category() != std::generic_category() && error.category() != std::system_category()) return false;
  const int e = error.value();
  return e == ENOSPC || e == EDQUOT || e == EFBIG;
}

// --- Fatal faults --------------------------------------------------------

namespace {

FatalFaultCallback g_fault_callback = nullptr;
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};

std::uint32_t CodeForSignal(int sig, const siginfo_t* info) {
  switch (sig) {
    case SIGSEGV:
    case SIGBUS: return kExceptionAccessViolation;
    case SIGILL: return kExceptionIllegalInstruction;
    case SIGFPE:
      return (info && (info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF)) ? kExceptionIntegerDivideByZero
                                                                                  : kExceptionFloatInvalid;
    case SIGTRAP: return kExceptionBreakpoint;
    case SIGABRT: return kExceptionAbort;
    default: return 0xE0000000u | static_cast<std::uint32_t>(sig);
  }
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    default: return "another signal";
  }
}

void OnFatalSignal(int sig, siginfo_t* info, void* context) {
  const void* where = info ? info->si_addr : nullptr;
#if defined(__x86_64__)
  if (context) {
    auto* uc = static_cast<ucontext_t*>(context);
    where = reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
  }
#endif
  if (g_fault_callback) g_fault_callback(CodeForSignal(sig, info), where, SignalName(sig));
  // Restore the default action and re-raise so the process ends with the fault.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

// The handler formats into stack buffers and walks the stack: 64 KiB is
// plenty, and never less than the system's own minimum.
std::size_t AltStackBytes() { return std::max<std::size_t>(64 * 1024, SIGSTKSZ); }

// Maps an alternate signal stack, with an inaccessible page below it so that
// a handler overrunning it faults instead of writing over other memory, and
// makes it the calling thread's. Null (and nothing changed) when the thread
// already has one or no memory can be had.
void* SetUpAltStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return nullptr;
  const std::size_t guard = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t size = AltStackBytes();
  void* mapping = mmap(nullptr, guard + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  mprotect(mapping, guard, PROT_NONE);
  stack_t ss{};
  ss.ss_sp = static_cast<char*>(mapping) + guard;
  ss.ss_size = size;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(mapping, guard + size);
    return nullptr;
  }
  return mapping;
}

}  // namespace

ThreadCrashStack::ThreadCrashStack(const char* name) : stack_(SetUpAltStack()) {
  RememberThreadName(name);
  // The system keeps at most 15 bytes of a thread's name.
  char os_name[16] = {};
  for (std::size_t i = 0; name && name[i] && i + 1 < sizeof os_name; ++i) os_name[i] = name[i];
  pthread_setname_np(pthread_self(), os_name);
  NotifyThreadStart(name);
}

const char* CurrentThreadName() {
  if (const char* given = GivenThreadName()) return given;
  // Threads of libraries (SDL's audio thread, a Vulkan driver's) may have
  // named themselves. PR_GET_NAME is a plain system call, safe in a handler.
  static thread_local char os_name[16];
  if (prctl(PR_GET_NAME, os_name, 0, 0, 0) == 0 && os_name[0]) return os_name;
  return nullptr;
}

bool CurrentThreadHasCrashStack() {
  stack_t current{};
  return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

ThreadCrashStack::~ThreadCrashStack() {
  if (!stack_) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  munmap(stack_, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + AltStackBytes());
}

void InstallFatalFaultHandler(FatalFaultCallback callback) {
  g_fault_callback = callback;
  // The installing thread's alternate stack, kept for the life of the process.
  SetUpAltStack();
  RememberThreadName("main");
  struct sigaction sa {};
  sa.sa_sigaction = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int sig : kFaultSignals) sigaction(sig, &sa, nullptr);
  // Load libgcc's unwinder now: backtrace() would otherwise do it (and
  // allocate) the first time it runs, inside the handler.
  void* warm[2];
  backtrace(warm, 2);
}

// --- Termination requests while a box waits ------------------------------

namespace {

volatile std::sig_atomic_t g_termination_exit_code = 0;
std::atomic<TerminationNote> g_termination_note{nullptr};
bool g_exit_on_termination = false;             // main thread only
volatile std::sig_atomic_t g_box_waiting = 0;   // read by the fork hook
pid_t g_waiting_process = 0;
struct sigaction g_saved_sigterm {};
struct sigaction g_saved_sigint {};
bool g_sigterm_taken = false;
bool g_sigint_taken = false;

void OnTerminationRequest(int sig) {
  const int code = g_termination_exit_code;
  if (const TerminationNote note = g_termination_note.load(std::memory_order_relaxed))
    note(sig == SIGINT ? "SIGINT" : "SIGTERM", code);
  _exit(code);
}

// Runs in the child of every fork. A child forked while a box waits is the
// box's helper: it must not outlive this process (it would leave the box on
// the screen), and a request sent to it directly, such as a terminal's Ctrl+C
// reaching the whole process group, ends it by the default action instead of
// the handler inherited from this process.
void EndWithTheWaitingProcess() {
  if (!g_box_waiting) return;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  if (g_sigterm_taken) sigaction(SIGTERM, &dfl, nullptr);
  if (g_sigint_taken) sigaction(SIGINT, &dfl, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The waiting process may have ended before the line above took effect.
  if (getppid() != g_waiting_process) _exit(1);
}

// Takes `sig` with `action` unless it is being ignored; `saved` receives
// what was there.
bool TakeUnlessIgnored(int sig, const struct sigaction& action, struct sigaction& saved) {
  struct sigaction current {};
  if (sigaction(sig, nullptr, &current) != 0) return false;
  if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) return false;
  return sigaction(sig, &action, &saved) == 0;
}

}  // namespace

int BeginExitOnTermination(int exit_code, TerminationNote note) {
  g_termination_note.store(note, std::memory_order_relaxed);
  if (g_exit_on_termination) {
    const int previous = g_termination_exit_code;
    g_termination_exit_code = exit_code;
    return previous;
  }
  g_termination_exit_code = exit_code;
  static const bool hooked = pthread_atfork(nullptr, nullptr, &EndWithTheWaitingProcess) == 0;
  (void)hooked;
  g_waiting_process = getpid();
  g_box_waiting = 1;
  struct sigaction action {};
  action.sa_handler = OnTerminationRequest;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGINT);
  g_sigterm_taken = TakeUnlessIgnored(SIGTERM, action, g_saved_sigterm);
  g_sigint_taken = TakeUnlessIgnored(SIGINT, action, g_saved_sigint);
  g_exit_on_termination = true;
  return -1;
}

void EndExitOnTermination(int previous) {
  if (!g_exit_on_termination) return;
  if (previous >= 0) {
    g_termination_exit_code = previous;
    return;
  }
  if (g_sigterm_taken) sigaction(SIGTERM, &g_saved_sigterm, nullptr);
  if (g_sigint_taken) sigaction(SIGINT, &g_saved_sigint, nullptr);
  g_sigterm_taken = g_sigint_taken = false;
  g_box_waiting = 0;
  g_exit_on_termination = false;
}

// --- Termination requests during the run ---------------------------------

namespace {

constexpr int kWatchedRequests[] = {SIGTERM, SIGINT, SIGHUP};
TerminationWatch g_watch;                 // set before anything reads it
std::atomic<int> g_request_signal{0};     // the first request; 0: none yet
std::atomic<bool> g_request_noticed{false};  // its line is written: the run may end
sem_t g_request_posted;                   // wakes the watching thread
bool g_watching = false;                  // main thread only

const char* RequestName(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "SIGTERM";
  }
}

void OnWatchedRequest(int sig) {
  const int saved_errno = errno;
  int none = 0;
  if (g_request_signal.compare_exchange_strong(none, sig)) {
    sem_post(&g_request_posted);
    errno = saved_errno;
    return;
  }
  if (g_watch.forced) g_watch.forced(RequestName(sig), true, g_watch.forced_exit_code);
  _exit(g_watch.forced_exit_code);
}

// Waits for the first request, then gives the orderly shutdown its time.
void WatchForcedEnd() {
  const ThreadCrashStack crash_stack("termination");
  while (sem_wait(&g_request_posted) != 0) {
  }
  const char* request = RequestName(g_request_signal.load());
  if (g_watch.noticed) g_watch.noticed(request);
  // Only now may the run see the request: a shutdown that follows at once
  // must not leave its lines before the one saying why it came.
  g_request_noticed.store(true);
  SleepUntil(MonotonicNanoseconds() + static_cast<std::uint64_t>(std::max(g_watch.grace_seconds, 0)) * 1000000000ull);
  if (g_watch.forced) g_watch.forced(request, false, g_watch.forced_exit_code);
  _exit(g_watch.forced_exit_code);
}

}  // namespace

bool WatchTerminationRequests(const TerminationWatch& watch) {
  if (g_watching) return true;
  g_watch = watch;
  if (sem_init(&g_request_posted, 0, 0) != 0) return false;
  try {
    // Detached: nothing waits for it, and it waits for nothing at exit.
    std::thread(&WatchForcedEnd).detach();
  } catch (const std::system_error&) {
    sem_destroy(&g_request_posted);
    return false;
  }
  struct sigaction action {};
  action.sa_handler = OnWatchedRequest;
  sigemptyset(&action.sa_mask);
  for (int sig : kWatchedRequests) sigaddset(&action.sa_mask, sig);
  action.sa_flags = SA_RESTART;
  for (int sig : kWatchedRequests) {
    struct sigaction saved {};
    TakeUnlessIgnored(sig, action, saved);
  }
  g_watching = true;
  return true;
}

bool TerminationRequested() { return g_request_noticed.load(); }

// --- Losing the display ----------------------------------------------------

namespace {

// Xlib's handler types, with its Display as an opaque pointer.
using XIoErrorHandler = int (*)(void* display);
using XIoErrorExitHandler = void (*)(void* display, void* user_data);

std::atomic<void*> g_watched_display{nullptr};
void (*g_display_lost)() = nullptr;
int g_display_exit_code = 1;
bool g_display_goes_on = false;
XIoErrorHandler g_previous_io_handler = nullptr;
std::atomic<bool> g_display_connection_lost{false};

int OnXIoError(void* display) {
  if (display != g_watched_display.load()) return g_previous_io_handler ? g_previous_io_handler(display) : 0;
  if (!g_display_connection_lost.exchange(true) && g_display_lost) g_display_lost();
  if (!g_display_goes_on) _exit(g_display_exit_code);
  return 0;
}

// Xlib calls it after the handler above; returning lets the call that met
// the loss return, and marks the connection so that later calls do nothing.
void GoOnAfterXIoError(void*, void*) {}

}  // namespace

bool WatchDisplayConnection(void* x11_display, void (*lost)(), int exit_code) {
  if (!x11_display) return false;
  // Only the Xlib that is already there (SDL loads it): never a second one.
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!xlib) return false;
  const auto set_handler = reinterpret_cast<XIoErrorHandler (*)(XIoErrorHandler)>(dlsym(xlib, "XSetIOErrorHandler"));
  const auto set_exit_handler =
      reinterpret_cast<void (*)(void*, XIoErrorExitHandler, void*)>(dlsym(xlib, "XSetIOErrorExitHandler"));
  if (!set_handler) return false;
  g_display_lost = lost;
  g_display_exit_code = exit_code;
  g_display_goes_on = set_exit_handler != nullptr;
  g_display_connection_lost = false;
  g_watched_display = x11_display;
  if (set_exit_handler) set_exit_handler(x11_display, &GoOnAfterXIoError, nullptr);
  static const XIoErrorHandler previous = set_handler(&OnXIoError);
  g_previous_io_handler = previous;
  return true;
}

bool DisplayConnectionLost() { return g_display_connection_lost.load(); }

int CaptureBackTrace(void** frames, int max_frames, int skip) {
  if (max_frames <= 0) return 0;
  constexpr int kMax = 64;
  void* all[kMax];
  const int want = std::min(kMax, max_frames + skip + 1);
  const int n = backtrace(all, want);
  // Frame 0 is this function; the caller's frame is 1.
  const int first = 1 + skip;
  int count = 0;
  for (int i = first; i < n && count < max_frames; ++i) frames[count++] = all[i];
  return count;
}

bool FindModule(const void* address, std::uintptr_t& base, char* name, std::size_t name_size) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fbase) return false;
  base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  if (name && name_size) {
    name[0] = '\0';
    if (info.dli_fname) {
      std::strncpy(name, info.dli_fname, name_size - 1);
      name[name_size - 1] = '\0';
    }
  }
  return true;
}

FileHandle OpenFileForRandomRead(const fs::path& path, std::uint32_t& system_error, bool& not_found,
                                 bool& not_regular) {
  system_error = 0;
  not_found = false;
  not_regular = false;
  const NoWaitOpen open = OpenRegularNoWait(path, O_RDONLY);
  if (open.fd < 0) {
    // Folders open fine for reading here but are not files: the system's
    // number for a folder, as Windows gives its own.
    system_error = open.not_regular ? 0u : static_cast<std::uint32_t>(open.error);
    not_found = open.error == ENOENT || open.error == ENOTDIR;
    not_regular = open.not_regular;
    return kNoFile;
  }
  ::posix_fadvise(open.fd, 0, 0, POSIX_FADV_RANDOM);
  return open.fd;
}

FileHandle OpenFileForReading(const fs::path& path, ReadFileResult& result, std::error_code& error) {
  error.clear();
  const NoWaitOpen open = OpenRegularNoWait(path, O_RDONLY);
  if (open.fd >= 0) {
    result = ReadFileResult::kOk;
    ::posix_fadvise(open.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return open.fd;
  }
  error = OpenFailure(open);
  result = open.folder || open.not_regular                 ? ReadFileResult::kNotRegular
           : open.error == ENOENT || open.error == ENOTDIR ? ReadFileResult::kMissing
                                                           : ReadFileResult::kFailed;
  return kNoFile;
}

std::int64_t ReadFromFile(FileHandle file, void* destination, std::uint32_t count, std::error_code& error) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(file), destination, count);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    error = std::error_code(errno, std::generic_category());
    return -1;
  }
}

bool QueryOpenFileSizeAndTime(FileHandle file, std::uint64_t& size, std::uint64_t& last_write_time) {
  struct stat st;
  if (::fstat(static_cast<int>(file), &st) != 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  last_write_time = UnixTimeTo1601(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return true;
}

bool ReadFileAt(FileHandle file, std::uint64_t offset, void* destination, std::uint32_t count) {
  auto* out = static_cast<unsigned char*>(destination);
  while (count > 0) {
    ssize_t n = ::pread(static_cast<int>(file), out, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::uint32_t>(n);
  }
  return true;
}

void CloseFile(FileHandle file) {
  if (file != kNoFile) ::close(static_cast<int>(file));
}

const char* SystemErrorLabel() { return "Linux error"; }

FileLockResult LockFileExclusively(const fs::path& lock_file, FileHandle& handle, std::error_code& error) {
  handle = kNoFile;
  // Not inherited by programs started from here: they must not keep the lock.
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::error_code(errno, std::system_category());
    return FileLockResult::kFailed;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    if (e == EINTR) continue;
    ::close(fd);
    if (e == EWOULDBLOCK) return FileLockResult::kInUse;
    error = std::error_code(e, std::system_category());
    return FileLockResult::kFailed;
  }
  handle = fd;
  return FileLockResult::kLocked;
}

// SDL reads gamepads here through the kernel's devices: no library to keep.
void KeepGamepadLibraryLoaded() {}

// The GPU a Vulkan program may use is the one whose Vulkan driver is there.
const char* DedicatedGpuHint() { return "check that the Vulkan driver of that GPU is installed"; }

std::FILE* OpenStdioFile(const fs::path& path, const char* mode, std::error_code* error) {
  if (error) error->clear();
  // fopen's modes as open's flags ('b' means nothing here).
  int flags = 0;
  switch (mode[0]) {
    case 'r': flags = 0; break;
    case 'w': flags = O_CREAT | O_TRUNC; break;
    case 'a': flags = O_CREAT | O_APPEND; break;
    default:
      if (error) *error = std::make_error_code(std::errc::invalid_argument);
      return nullptr;
  }
  const bool update = std::strchr(mode, '+') != nullptr;
  flags |= update ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
  if (std::strchr(mode, 'x')) flags |= O_EXCL;
  const NoWaitOpen open = OpenRegularNoWait(path, flags);
  if (open.fd < 0) {
    if (error) *error = OpenFailure(open);
    return nullptr;
  }
  std::FILE* file = ::fdopen(open.fd, mode);
  if (!file) {
    if (error) *error = std::error_code(errno, std::generic_category());
    ::close(open.fd);
  }
  return file;
}

void WriteFromCrashHandler(std::FILE* file, const char* text) {
  if (!file || !text) return;
  // Never wait for the stdio lock: the crashing thread may hold it. When it is
  // free, push out what is buffered first so the report follows those lines.
  if (ftrylockfile(file) == 0) {
    fflush_unlocked(file);
    funlockfile(file);
  }
  const int fd = fileno(file);
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(fd, text, left);
    if (n <= 0) break;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace tavo::platform
