// Thin operating-system layer. Everything the program needs from the OS that
// is not covered by SDL or the C++ library goes through here, so that a
// second implementation for another OS can sit beside platform_posix.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tavo::platform {

// The per-user local application-data folder, created when missing
// ($XDG_DATA_HOME, else ~/.local/share; %LOCALAPPDATA% on Windows). Empty on
// failure.
std::filesystem::path LocalAppDataFolder();

// The default user-data folder `folder_name` inside the per-user folder, as
// users of this system write it ("%LOCALAPPDATA%\\Corvanel",
// "$XDG_DATA_HOME/Corvanel"), for the usage text.
std::string DefaultUserDataFolderText(const char* folder_name);

// File name of the Vulkan loader library the renderer loads at run time
// ("vulkan-1.dll", "libvulkan.so.1"), for the missing-driver report.
const char* VulkanLoaderLibraryName();

// Folder of the running executable. Empty on failure.
std::filesystem::path ExecutableFolder();

// The program's command-line arguments as UTF-8 texts, its own name first,
// from main's `argc` and `argv`. On Windows those are in the ANSI code page,
// which cannot hold every file name, so the arguments are read again from the
// system's wide-character command line.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Makes standard output and error reach the console the program was started
// from, for the few texts it prints there (help, version, command-line
// errors). A windowed Windows program has no console of its own: it attaches
// to its parent's, when there is one, for the streams that are not already
// redirected to a file or a pipe. Nothing to do elsewhere.
void UseParentConsole();

struct OsVersion {
  const char* name = "?";  // "Linux", "Windows", ...
  unsigned long major = 0;
  unsigned long minor = 0;
  unsigned long build = 0;
};
// False (and zeros) when the OS cannot tell.
bool QueryOsVersion(OsVersion& out);

// Raises the system timer resolution to 1 ms once per process and restores it
// at exit. A no-op where the OS timers are already fine-grained.
void RaiseTimerResolution();

// Monotonic clock in nanoseconds.
std::uint64_t MonotonicNanoseconds();

// Sleeps until the monotonic clock reaches `deadline_ns` (high-resolution
// timer). Returns at once when the deadline has passed.
void SleepUntil(std::uint64_t deadline_ns);

// File modification time in 100-nanosecond units since 1601-01-01 (UTC), the
// unit stored in iso_cache.json. False when the file cannot be examined.
bool FileLastWriteTime(const std::filesystem::path& path, std::uint64_t& out);
// Converts a Unix time (seconds, nanoseconds) to that unit.
std::uint64_t UnixTimeTo1601(std::int64_t seconds, std::int64_t nanoseconds);

// --- Files that are not regular files --------------------------------------
// Every call here that opens a file by name (the reads and writes below, the
// replacement of a file, fopen) takes regular files only, and its open never
// waits: a FIFO without a writer or reader, or a device that waits, would
// otherwise hold the open (and the program's start-up) until somebody ended
// the program. A pipe, a device, a socket or a folder under the name is
// refused with this reason, whose message is "not a regular file".
std::error_code NotRegularFileError();

// --- Reading a whole file ------------------------------------------------
enum class ReadFileResult {
  kOk,
  kMissing,     // no file under the name, or a folder on its path is missing
  kNotRegular,  // a pipe, a device, a socket or a folder: refused at once
  kTooLarge,    // more than `max_bytes`: the bytes hold its first `max_bytes`
  kFailed,      // `error` gives the system's reason
};
// Reads an existing regular file from its start into `bytes`, never more than
// `max_bytes` (and one byte past them to tell a larger file), also for a file
// that grows while it is read. `bytes` is empty unless kOk or kTooLarge.
ReadFileResult ReadRegularFile(const std::filesystem::path& path, std::uint64_t max_bytes, std::string& bytes,
                               std::error_code& error);
ReadFileResult ReadRegularFile(const std::filesystem::path& path, std::uint64_t max_bytes,
                               std::vector<std::uint8_t>& bytes, std::error_code& error);

// --- Replacing a file safely -------------------------------------------
// Writes `size` bytes to `temp_path` (same folder as `path`), flushes them to
// the disk, then renames the temporary file over `path`, so a crash, a full
// disk or a power cut leaves either the old or the new contents, never a
// truncated file. A failure removes the temporary file and leaves `path` as
// it was; `error` receives the system's reason.
// Neither name may hold anything but a regular file (a link under `path` is
// itself replaced, as a rename does): a pipe, a device, a socket or a folder
// at `path` is kCannotReplace and one at `temp_path` kCannotWrite, both with
// NotRegularFileError(), before anything is written, and what is there is
// left alone (it is not this program's to remove).
enum class ReplaceFileResult { kOk, kCannotWrite, kWriteFailed, kCannotReplace };
ReplaceFileResult ReplaceFileContents(const std::filesystem::path& path, const std::filesystem::path& temp_path,
                                      const void* data, std::size_t size, std::error_code& error);

// Renames `from` to `to` (same folder), replacing a file at `to`, and only
// returns once the rename itself is on the disk (the folder flushed after the
// rename here, a write-through move on Windows), so a power cut after the call
// cannot bring the old file back. False with the system's reason in `error`;
// `from` is left where it was then.
bool RenameWithWriteThrough(const std::filesystem::path& from, const std::filesystem::path& to,
                            std::error_code& error);

// True when `error` (from the calls above or from std::filesystem) says the
// host had no room for a write: the disk or the user's quota on it is full,
// or the file may not grow that large there.
bool IsNoRoomError(const std::error_code& error);

// UTF-8 text <-> path, for names from the command line, the settings or the
// game's card paths, and for texts shown to the user. (A path built from a
// plain std::string takes the system's narrow code page on Windows, one code
// unit per byte, which breaks any name that is not ASCII.)
std::filesystem::path PathFromUtf8(const std::string& text);
std::string PathToUtf8(const std::filesystem::path& path);

// A path as a text the program stores and looks up again (the member names
// of iso_cache.json), for every path the system can open. A name that is
// valid Unicode (UTF-8 bytes on Linux, UTF-16 on Windows) is its UTF-8 text,
// as PathToUtf8 gives it. Any other name (bytes that are not UTF-8, an
// unpaired surrogate) is kStoredTextEscape followed by its UTF-8 text in
// which each such byte is written "%XX", each such code unit "%uXXXX" (upper-
// case hex) and "%" itself "%25"; so is a valid name that begins with
// kStoredTextEscape. Different paths thus never share a text, and a stored
// text is valid UTF-8 that a JSON file keeps unchanged (a lossy conversion
// gave such a path a new text, with U+FFFD, at every write).
constexpr char kStoredTextEscape[] = "escaped:";
std::string PathToStoredText(const std::filesystem::path& path);
// The rule of PathToStoredText for a Linux name (bytes) and for a Windows
// name (UTF-16 code units); each system applies its own to its native names.
std::string StoredTextOfBytes(std::string_view name);
std::string StoredTextOfUtf16(std::u16string_view name);

// --- Read-only files with positioned reads ------------------------------
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;
// Opens an existing regular file for reading only, with the random-access
// hint. On failure returns kNoFile with the system error number in
// `system_error`, `not_found` set when the file or a folder on its path does
// not exist, and `not_regular` set when the path names something other than a
// regular file (a pipe, a device, a socket); the open never waits for such a
// file to become ready.
FileHandle OpenFileForRandomRead(const std::filesystem::path& path, std::uint32_t& system_error, bool& not_found,
                                 bool& not_regular);
// Size in bytes and last-write time (100-ns units since 1601) of an open file.
bool QueryOpenFileSizeAndTime(FileHandle file, std::uint64_t& size, std::uint64_t& last_write_time);
// Reads exactly `count` bytes at `offset` (no file position is used, so
// threads may share the handle); false on any error or short read.
bool ReadFileAt(FileHandle file, std::uint64_t offset, void* destination, std::uint32_t count);
// Opens an existing regular file for reading from its start, on the terms of
// ReadRegularFile (never kTooLarge); kNoFile unless kOk.
FileHandle OpenFileForReading(const std::filesystem::path& path, ReadFileResult& result, std::error_code& error);
// Reads up to `count` bytes at the file position: the count read, 0 at the
// end of the file, -1 on failure with the system's reason in `error`.
std::int64_t ReadFromFile(FileHandle file, void* destination, std::uint32_t count, std::error_code& error);
void CloseFile(FileHandle file);
// How system error numbers are named in messages ("Windows error", ...).
const char* SystemErrorLabel();

// fopen for a path with any characters in its name (wide names on Windows),
// for regular files only: the open never waits, and what is not a regular
// file is refused (null; `error`, when given, receives the reason:
// NotRegularFileError() or the system's own).
std::FILE* OpenStdioFile(const std::filesystem::path& path, const char* mode, std::error_code* error = nullptr);
// Closes a stream from OpenStdioFile when its owner goes.
struct StdioFileCloser {
  void operator()(std::FILE* file) const {
    if (file) std::fclose(file);
  }
};
// Creates or truncates the regular file `path` and writes `size` bytes to it
// through OpenStdioFile: for files that only ever hold this program's output
// (screenshots, dumps). False with the reason in `error`; a file that could
// not be written whole may be left short.
bool WriteFileContents(const std::filesystem::path& path, const void* data, std::size_t size, std::error_code& error);
// Appends `text` to `file` from a fault handler: never waits for the stream's
// lock (the crashing thread may hold it) and writes past its buffer, pushing
// out what is buffered first where the lock can be tried. Async-signal-safe.
void WriteFromCrashHandler(std::FILE* file, const char* text);

// --- Exclusive use of a folder -------------------------------------------
// A lock that one process at a time can hold, taken on a lock file inside the
// folder it guards. The file is created when missing and stays there; the
// lock lasts until the handle is closed with CloseFile or the process ends,
// however it ends (flock here, LockFileEx on Windows).
enum class FileLockResult { kLocked, kInUse, kFailed };
// Takes the lock without waiting. kLocked: `handle` holds it. kInUse: another
// process (or another handle of this one) holds it. kFailed: the file cannot
// be opened or locked; `error` says why. `handle` is kNoFile unless kLocked.
FileLockResult LockFileExclusively(const std::filesystem::path& lock_file, FileHandle& handle, std::error_code& error);
// Keeps the system's gamepad library that SDL's gamepad subsystem loaded
// (XInput on Windows) in the process until the process ends, so that SDL_Quit
// only drops its reference. Wine's XInput signals the end of its device
// thread before that thread has returned out of the library, and unloads the
// library as soon as it sees the signal: the thread then runs on in unmapped
// code and the process dies with an access violation, at random, just after
// SDL_Quit. Call after SDL_Init with the gamepad subsystem. A no-op where
// SDL loads no such library.
void KeepGamepadLibraryLoaded();
// Where a user makes the port run on the dedicated GPU of a computer with
// two, or checks that it can, in the words of this system ("Windows graphics
// settings", ...); the renderer's problem report names it.
const char* DedicatedGpuHint();

// --- Crash support -------------------------------------------------------
// Exception codes reported for fatal signals, in the numbering crash reports
// use (0xC0000005 access violation, ...).
constexpr std::uint32_t kExceptionAccessViolation = 0xC0000005u;
constexpr std::uint32_t kExceptionIllegalInstruction = 0xC000001Du;
constexpr std::uint32_t kExceptionIntegerDivideByZero = 0xC0000094u;
constexpr std::uint32_t kExceptionFloatInvalid = 0xC0000090u;
constexpr std::uint32_t kExceptionStackOverflow = 0xC00000FDu;
constexpr std::uint32_t kExceptionBreakpoint = 0x80000003u;
// abort() (a failed heap check, an assertion, a fatal error): the MSVC
// runtime ends an aborting process with a fail-fast, which Windows reports as
// STATUS_STACK_BUFFER_OVERRUN, so reports read the same on both systems.
constexpr std::uint32_t kExceptionAbort = 0xC0000409u;

// Called on the crashing thread (on an alternate stack) with the exception
// code, the faulting code address and, where the fault came as a signal, the
// signal's name ("SIGSEGV", ...; null on Windows). Must be async-signal-safe.
using FatalFaultCallback = void (*)(std::uint32_t code, const void* address, const char* signal_name);
// Installs `callback` for every fatal fault. After the callback returns the
// process ends with the fault as the OS would end it.
void InstallFatalFaultHandler(FatalFaultCallback callback);

// The fault handler runs on an alternate stack, so that a stack overflow can
// still be reported; each thread needs its own. The handler's installation
// gives one to the thread that installs it (named "main"); every other thread
// the program starts holds a ThreadCrashStack for its whole life (the first
// statement of its body), which also names the thread: crash reports say
// which thread crashed, and debuggers show the name (cut to 15 characters on
// Linux). Harmless before the handler is installed and when it never is.
class ThreadCrashStack {
 public:
  explicit ThreadCrashStack(const char* name);
  ~ThreadCrashStack();
  ThreadCrashStack(const ThreadCrashStack&) = delete;
  ThreadCrashStack& operator=(const ThreadCrashStack&) = delete;

 private:
  [[maybe_unused]] void* stack_ = nullptr;  // (POSIX side only) null when the thread had one already or none could be had
};

// The calling thread's name: the one its ThreadCrashStack gave it, else the
// system's name for it where there is one; null when it has none.
// Async-signal-safe.
const char* CurrentThreadName();
// Whether the calling thread has its own stack for the fault handler.
bool CurrentThreadHasCrashStack();
// Tests: `observer` (null: none) is called on every thread that takes a
// ThreadCrashStack, once the stack is set up, with the thread's name.
using ThreadStartObserver = void (*)(const char* name);
void SetThreadStartObserverForTesting(ThreadStartObserver observer);

// --- Termination requests while a box waits for the user ------------------
// A termination request (SIGTERM, SIGINT) normally becomes a quit event the
// main loop reads (SDL installs that handler), or ends the process before SDL
// is started. While the main thread waits in a message box nobody reads
// events, and the box's helper process would outlive the program. Between
// BeginExitOnTermination and EndExitOnTermination a request calls `note`
// (async-signal-safe; with the request's name, "SIGTERM" or "SIGINT", and the
// exit code) and ends the process at once with `exit_code` (0-255); helper
// processes forked meanwhile (SDL shows X11 message boxes from one) end with
// it. On Windows the requests are the console's events (Ctrl+C is "SIGINT",
// Ctrl+Break, closing the console, logging off and shutting down "SIGTERM"),
// and the boxes belong to the process itself. A request that was being ignored (SIG_IGN) stays ignored. Main thread
// only. Begin returns what End needs to undo it: the earlier exit code when
// calls nest, else -1.
using TerminationNote = void (*)(const char* request, int exit_code);
int BeginExitOnTermination(int exit_code, TerminationNote note);
void EndExitOnTermination(int previous);

// --- Termination requests during the run ---------------------------------
// Once the program runs, a termination request (SIGTERM, SIGINT, SIGHUP; on
// Windows the console's events: Ctrl+C is "SIGINT", Ctrl+Break, closing the
// console, logging off and shutting down "SIGTERM") no longer ends the process
// by the default action. The first one calls `noticed` with the request's name
// (on a thread of the platform layer, never in a signal handler) and only then
// sets TerminationRequested(), which the program's loops read to end the run
// through its orderly shutdown (so its lines follow the one `noticed` wrote).
// When the process still runs `grace_seconds` after the request, or when a
// second request comes first, `forced` is called (async-signal-safe;
// with the name, whether a second request came, and the exit code) and the
// process ends at once with `forced_exit_code` (0-255): a run whose shutdown
// hangs still ends. A request that was being ignored (SIG_IGN) stays ignored;
// while a message box waits (BeginExitOnTermination) the box's own handling
// comes first. Main thread; the first call takes effect and later ones do
// nothing. False when the requests could not be taken (they keep the action
// they had).
struct TerminationWatch {
  int grace_seconds = 5;
  int forced_exit_code = 1;
  void (*noticed)(const char* request) = nullptr;
  void (*forced)(const char* request, bool repeated, int exit_code) = nullptr;
};
bool WatchTerminationRequests(const TerminationWatch& watch);
bool TerminationRequested();

// --- Losing the display ----------------------------------------------------
// Xlib answers a lost connection to the X server by calling exit() on the
// thread that noticed it, while the program's other threads run on (and the
// destructors that exit() runs may wait for them). From this call on, a lost
// connection behind `x11_display` (Xlib's Display, as SDL's X11 video driver
// opened it) instead calls `lost` once, on that thread, and sets
// DisplayConnectionLost(); Xlib's calls on the dead connection then return
// without effect, so the program ends the run through its orderly shutdown.
// With an Xlib that cannot go on after the loss (before 1.7) the process ends
// at once with `exit_code` right after `lost`. Other connections keep Xlib's
// own handling. False (nothing watched) for a null display, where Xlib is not
// loaded, and on Windows, which has no such display.
bool WatchDisplayConnection(void* x11_display, void (*lost)(), int exit_code);
bool DisplayConnectionLost();

// Captures up to `max_frames` return addresses of the calling thread,
// skipping `skip` frames above the caller. Returns the number captured.
int CaptureBackTrace(void** frames, int max_frames, int skip);

// Finds the module (executable or shared library) that contains `address`.
// On success `base` is its load address and `name` (a buffer of `name_size`
// bytes) its full path, or empty when the path cannot be read.
bool FindModule(const void* address, std::uintptr_t& base, char* name, std::size_t name_size);

}  // namespace tavo::platform
