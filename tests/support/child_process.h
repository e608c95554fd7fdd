// Runs code in a child process, for crash, abort and exit-code tests, and runs
// whole programs with a time limit so no test can hang.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavo::test {

struct ChildResult {
  bool exited = false;    // ended through exit/_exit
  int exit_code = -1;     // valid when exited
  bool signaled = false;  // ended by a signal
  int signal = 0;         // valid when signaled
  bool timed_out = false; // killed after the time limit
  std::string output;     // stdout and stderr together (RunProgram only)
};

// The child runs `body` and then _exit(0). Where processes are forked, the
// child is a copy of the test at that point. On Windows the child is this test
// program started again on the same test alone, which skips every earlier
// RunInChild body and runs this one; the TempDir folders the test made before
// the call are handed to it, so `body` finds the same folders (anything else
// it relies on must be made again by the test's code before the call), and
// the test's earlier RunInChild calls return what they returned in the parent. The parent waits at most
// `timeout_seconds` and kills the child after that.
ChildResult RunInChild(const std::function<void()>& body, int timeout_seconds = 60);

// The environment entry every program a test starts is given first: SDL's
// dummy audio driver, so the program's audio output opens on a machine
// without a working audio device as well (the tests of the program expect
// no ERROR line). A test that wants another driver names it in `extra_env`.
inline constexpr const char* kTestAudioDriverEntry = "SDL_AUDIO_DRIVER=dummy";
// The same driver for a test that runs the program inside its own process
// (a RunInChild child).
void UseTestAudioDriver();

// Windows: waits up to `timeout_seconds` for a visible top-level window of
// process `pid` (a message box, for example), then asks each of its windows
// to close, as its close button would. True when one was found; always false
// elsewhere (no such windows to reach).
bool CloseWindowsOfProcess(long pid, int timeout_seconds);

// Runs `argv[0]` with the arguments and extra environment ("NAME=value",
// after kTestAudioDriverEntry; an entry replaces an earlier one of the same
// name), capturing its output. `started`, when given, is called with the program's
// process id once it has been started, before the wait (for tests that reach
// the running program from another thread, for example its window).
ChildResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {},
                       int timeout_seconds = 120, const std::function<void(long pid)>& started = {});

// The running test program's own file, for a test that starts it again with
// a command line of its own (RunProgram).
std::filesystem::path ThisTestProgram();

// For tests of how a child ends on a signal. The child runs `body`, which
// calls `ready()` once it waits for `signal_number`; from then on the parent
// sends that signal every 20 ms until the child ends (or the time limit). The
// child's standard streams go to /dev/null, so a process it leaves behind
// cannot hold the test's output open.
struct SignalledChildResult {
  ChildResult child;
  bool ready = false;        // the child called ready()
  bool others_ended = false; // every process the child started had ended too, within the time limit after it
};
SignalledChildResult RunInChildUntilSignalled(const std::function<void(const std::function<void()>& ready)>& body,
                                              int signal_number, int timeout_seconds = 30);

// A new, uniquely named folder under the system's temporary folder (the one
// the parent made, in a child started again by RunInChild).
std::filesystem::path MakeTempFolder(const std::string& prefix);
// True in a child that RunInChild started again (Windows): folders are the
// parent's to remove.
bool InRerunChild();
// True when the removal of `folder` waits until the running test has ended
// (Windows: a later RunInChild child of the same test may read it).
bool DeferTempFolderRemoval(const std::filesystem::path& folder);

// Null where RunInChildUntilSignalled works; else why it cannot (Windows has no
// signals to send to another process), for the tests to skip with.
const char* NoSignalledChildReason();

// Null where LimitFileSize works; else why it cannot (Windows has no limit on
// the size of the files one process writes), for the tests to skip with.
const char* NoFileSizeLimitReason();
// From now on this process may not grow a file past `bytes` (UINT64_MAX: no
// limit): a write beyond it fails with an error instead of ending the process.
// For tests of full disks; meant for a RunInChild child.
void LimitFileSize(std::uint64_t bytes);

// Null where a Vulkan layer switched on through this process's environment
// (VK_INSTANCE_LAYERS) reaches the Vulkan loader; else why it does not.
const char* NoVulkanLayerFromEnvironmentReason();

// True when the tests run under Wine, for the few behaviours where Wine is not
// Windows (each skip says which).
bool UnderWine();

// `path` as the build machine's own programs (xorriso) take it: unchanged on
// POSIX; under Wine the Unix path behind the Windows one.
std::string PathForHostTools(const std::filesystem::path& path);

// Runs one of the build machine's own programs (xorriso, sha1sum; paths in
// its arguments go through PathForHostTools) and waits for it: RunProgram on
// POSIX. Under Wine a Unix program is started outside Wine's processes and
// cannot be waited for, so it runs under /bin/sh, which leaves its output and
// exit code in files that are polled for.
ChildResult RunHostTool(const std::vector<std::string>& argv, int timeout_seconds = 120);

// Sends this process's standard output and error to the two files (created
// or emptied). False when either cannot be opened.
bool RedirectStandardStreams(const std::filesystem::path& out, const std::filesystem::path& err);

// Sets an environment variable of this process (seen by getenv and by SDL).
void SetEnvironment(const std::string& name, const std::string& value);

// A path held in an environment variable of this process (as RunProgram's
// extra environment hands one over), read so that any name survives: on
// Windows from the wide environment, not through getenv's ANSI code page.
// Empty when the variable is absent or empty.
std::optional<std::filesystem::path> EnvironmentPath(const char* name);

// A path that names a pipe nobody writes to: a FIFO made in `folder` on
// POSIX, a named pipe of this process on Windows (open until it ends; a
// pipe takes one client open, and is then used up). Empty when none can be
// made.
std::filesystem::path MakeIdlePipe(const std::filesystem::path& folder);
// Null where MakeFifo works; else why it cannot (Windows keeps its pipes out
// of the file system's folders), for the tests to skip with.
const char* NoFifoReason();
// Makes a FIFO nobody reads or writes at `path`, a name where the program
// expects a file; false when it cannot.
bool MakeFifo(const std::filesystem::path& path);

// Forks a helper process that runs `body` and ends; false when none could be
// started (always on Windows, where processes are not forked).
bool StartForkedHelper(const std::function<void()>& body);

// Other differences between the systems that tests meet.

// From now on this process is ended by FileSizeLimitSignal() when it grows a
// file past `bytes` (UINT64_MAX: no limit), and leaves no core dump. For a
// RunInChild child; works where LimitFileSize does (NoFileSizeLimitReason).
void DieAtFileSize(std::uint64_t bytes);
// The signal DieAtFileSize ends a process with (0 where there is none).
int FileSizeLimitSignal();

// Null where the default per-user folder follows an environment variable
// that RedirectDefaultUserFolder sets; else why not, for the tests to skip
// with.
const char* NoDefaultUserFolderRedirectReason();
// Points the default per-user folder's parent at `folder` for this process
// (empty: back to the system's own).
void RedirectDefaultUserFolder(const std::filesystem::path& folder);

// Null where a folder whose owner may not write (std::filesystem::permissions)
// refuses new files to this process; else why not (root; Windows), for the
// tests to skip with.
const char* NoReadOnlyFolderReason();

// Handles (Windows) or file descriptors (POSIX) this process holds open now;
// nothing where that cannot be told.
std::optional<std::size_t> OpenHandleCount();
// Bytes this process has in use on its heaps now (the sanitizer's allocator
// where one replaces the C library's); nothing where that cannot be told
// (the C library on Linux tells only what its main thread's arena holds).
std::optional<std::uint64_t> HeapBytesInUse();

// The system's null device ("/dev/null", "NUL").
std::filesystem::path NullDevicePath();

// The start of the function whose code holds `code`, null when unknown:
// found through the exported symbols on POSIX (a program built with them) and
// through the x64 function table on Windows.
const void* FunctionStartOf(const void* code);

}  // namespace tavo::test
