/*
 * Runs test code and programs in forked children and watches them against a deadline. The run
 * functions flush stdio, fork, and then poll with waitpid in short steps, so a child that hangs is
 * killed and reaped instead of blocking the test. WaitChild serves the plain and the
 * output-capturing runs; the signalled run has its own loop, because its pipe carries readiness
 * and end-of-life news instead of output. Other functions set limits, streams and environment for
 * the calling process, or manage an Xvfb server whose pid_ and display_ last from Start to Kill.
 */
#include "child_process.h"
#include "own_x_server.h"
#include "temp_dir.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang tells of the sanitizer through __has_feature, GCC through the macro tested below. The
// tests are nested because a preprocessor without __has_feature could not parse the inner line.
#define CORVANEL_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CORVANEL_TEST_ADDRESS_SANITIZER 1
#endif
#if CORVANEL_TEST_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif

#include <csignal>
#include <stdexcept>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace tavo::test {

namespace {

double NowSeconds() {
  // The monotonic clock keeps deadlines right when the system's wall clock is set during a test.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// In a forked child: standard input, output and error from and to /dev/null.
void StandardStreamsToNull() {
  const int devnull = open("/dev/null", O_RDWR);
  if (devnull >= 0) {
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
  }
}

void FillStatus(int status, ChildResult& r) {
  if (WIFEXITED(status)) {
    r.exited = true;
    r.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signaled = true;
    r.signal = WTERMSIG(status);
  }
}

// Waits for `pid`, draining `fd` (when >= 0) into `out`.
void WaitChild(pid_t pid, int fd, int timeout_seconds, ChildResult& r) {
  const double deadline = NowSeconds() + timeout_seconds;
  int status = 0;
  bool reaped = false;
  while (!reaped) {
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      // The pipe is drained while the child runs, since a child that fills it would block in write
      // and not end. The 20 ms limit lets the exit and deadline checks below run even when no
      // output comes.
      if (poll(&p, 1, 20) > 0) {
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) r.output.append(buf, static_cast<std::size_t>(n));
        // End of file means the writers have closed the pipe, not that the child has ended, so the
        // loop goes on with waitpid and short sleeps.
        if (n == 0) { close(fd); fd = -1; }
      }
    } else {
      usleep(5000);
    }
    const pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) reaped = true;
    if (!reaped && NowSeconds() > deadline) {
      kill(pid, SIGKILL);
      // This wait may block because SIGKILL cannot be caught or ignored; it also keeps the child
      // from staying a zombie.
      waitpid(pid, &status, 0);
      r.timed_out = true;
      reaped = true;
    }
  }
  if (fd >= 0) {
    char buf[4096];
    ssize_t n;
    // The child has ended, but a process it started may still hold the write end. Non-blocking
    // reads take what is left in the pipe without waiting for that process.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    while ((n = read(fd, buf, sizeof buf)) > 0) r.output.append(buf, static_cast<std::size_t>(n));
    close(fd);
  }
  // After a timeout the status would only describe the SIGKILL sent above, so exited and signaled
  // both stay false.
  if (!r.timed_out) FillStatus(status, r);
}

}  // namespace

ChildResult RunInChild(const std::function<void()>& body, int timeout_seconds) {
  ChildResult r;
  // Text still buffered at the fork would be copied into the child and written twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    // _exit skips the exit handlers and static destructors copied from the parent, and stdio's
    // flush with them, so the flush is made by hand.
    std::fflush(nullptr);
    _exit(0);
  }
  // A failed fork gives the default result: not exited, not signaled, not timed out.
  if (pid < 0) return r;
  WaitChild(pid, -1, timeout_seconds, r);
  return r;
}

std::filesystem::path ThisTestProgram() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

void UseTestAudioDriver() {
  const std::string entry = kTestAudioDriverEntry;
  // For "SDL_AUDIO_DRIVER=dummy" the sign is at index 16, so the name is the first 16 characters
  // and the value starts at 17.
  const std::size_t equals = entry.find('=');
  SetEnvironment(entry.substr(0, equals), entry.substr(equals + 1));
}

ChildResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                       int timeout_seconds, const std::function<void(long pid)>& started) {
  ChildResult r;
  int pipefd[2];
  if (argv.empty() || pipe(pipefd) != 0) return r;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    close(pipefd[1]);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    // putenv keeps the pointer it is given, hence the copy. The default goes in before extra_env,
    // so an entry of the same name there wins.
    putenv(strdup(kTestAudioDriverEntry));
    // A test program started again runs what its command line names, not the
    // shard of the run this one belongs to.
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
    for (const std::string& e : extra_env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so argv[0] must be a path to the program. It returns only on
    // failure, and the child then ends with 127, the code shells use for a command not found.
    execv(args[0], args.data());
    _exit(127);
  }
  // With the parent's own write end open, the read end would not report end of file.
  close(pipefd[1]);
  if (pid < 0) { close(pipefd[0]); return r; }
  // The pipe is not read and the time limit does not start until this callback returns, so it
  // should hand long work to another thread.
  if (started) started(static_cast<long>(pid));
  WaitChild(pid, pipefd[0], timeout_seconds, r);
  return r;
}

SignalledChildResult RunInChildUntilSignalled(const std::function<void(const std::function<void()>& ready)>& body,
                                              int signal_number, int timeout_seconds) {
  SignalledChildResult r;
  // Not close-on-exec: every process the child starts inherits the write end,
  // so the read end reports the end of file only once all of them are gone.
  int pipefd[2];
  if (pipe(pipefd) != 0) return r;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipefd[0]);
    StandardStreamsToNull();
    const int ready_fd = pipefd[1];
    // One byte on the pipe tells the parent that the child is ready. The descriptor is captured by
    // value, so the callback does not depend on this scope's variables.
    body([ready_fd] { (void)!write(ready_fd, "r", 1); });
    _exit(0);
  }
  close(pipefd[1]);
  if (pid < 0) {
    close(pipefd[0]);
    return r;
  }
  const int fd = pipefd[0];
  double deadline = NowSeconds() + timeout_seconds;
  int status = 0;
  bool pipe_open = true;
  for (;;) {
    if (pipe_open) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        char byte;
        const ssize_t n = read(fd, &byte, 1);
        if (n == 1) r.ready = true;
        if (n == 0) pipe_open = false;
      }
    } else {
      usleep(20000);
    }
    // Reaping is checked before any signal is sent: once the child is reaped its number may be
    // given to another process, and the break keeps kill from reaching that one.
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (NowSeconds() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      r.child.timed_out = true;
      break;
    }
    // The signal is repeated each round, so one that arrives just before the child starts to wait
    // is followed by another.
    if (r.ready) kill(pid, signal_number);
  }
  if (!r.child.timed_out) FillStatus(status, r.child);
  // The processes left behind get a full time limit of their own: with 30 seconds, the whole call
  // can take about 60.
  deadline = NowSeconds() + timeout_seconds;
  while (pipe_open && NowSeconds() <= deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char byte;
      const ssize_t n = read(fd, &byte, 1);
      // A child that ended quickly may have left its ready byte unread in the pipe.
      if (n == 1) r.ready = true;
      if (n == 0) pipe_open = false;
    }
  }
  r.others_ended = !pipe_open;
  close(fd);
  return r;
}

std::filesystem::path MakeTempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the six X characters, so it needs a writable,
  // null-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  return buf.data();
}

// A forked child carries on from a copy of the test's memory and does not start the test again, so
// it needs no special handling of folders.
bool InRerunChild() { return false; }

bool DeferTempFolderRemoval(const std::filesystem::path&) { return false; }

bool UnderWine() { return false; }

bool CloseWindowsOfProcess(long, int) { return false; }

bool RedirectStandardStreams(const std::filesystem::path& out, const std::filesystem::path& err) {
  const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Both files are opened before either stream is moved, so a failed open leaves both streams as
  // they were.
  return out_fd >= 0 && err_fd >= 0 && dup2(out_fd, 1) >= 0 && dup2(err_fd, 2) >= 0;
}

void SetEnvironment(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }

std::optional<std::filesystem::path> EnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !value[0]) return std::nullopt;
  return std::filesystem::path(value);
}

std::filesystem::path MakeIdlePipe(const std::filesystem::path& folder) {
  // The name is fixed, and mkfifo refuses an existing one, so a second call for the same folder
  // returns an empty path.
  const std::filesystem::path fifo = folder / "pipe.iso";
  return MakeFifo(fifo) ? fifo : std::filesystem::path();
}

const char* NoFifoReason() { return nullptr; }

bool MakeFifo(const std::filesystem::path& path) { return mkfifo(path.c_str(), 0600) == 0; }

std::string PathForHostTools(const std::filesystem::path& path) { return path.string(); }

ChildResult RunHostTool(const std::vector<std::string>& argv, int timeout_seconds) {
  return RunProgram(argv, {}, timeout_seconds);
}

const char* NoSignalledChildReason() { return nullptr; }

const char* NoFileSizeLimitReason() { return nullptr; }

const char* NoVulkanLayerFromEnvironmentReason() { return nullptr; }

void LimitFileSize(std::uint64_t bytes) {
  // Ignoring the signal is what turns an oversized write into an error (EFBIG) instead of the end
  // of the process.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  // Only the soft limit moves, so a later call can raise it again, up to the hard limit.
  limit.rlim_cur = bytes == UINT64_MAX ? limit.rlim_max : static_cast<rlim_t>(bytes);
  setrlimit(RLIMIT_FSIZE, &limit);
}

void DieAtFileSize(std::uint64_t bytes) {
  // The default action ends the process, also where LimitFileSize had set the signal to be
  // ignored.
  std::signal(SIGXFSZ, SIG_DFL);
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (bytes == UINT64_MAX) return;
  // The hard limit is lowered as well, so an unprivileged process cannot raise it afterwards.
  const rlimit size{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  setrlimit(RLIMIT_FSIZE, &size);
}

int FileSizeLimitSignal() { return SIGXFSZ; }

const char* NoDefaultUserFolderRedirectReason() { return nullptr; }

void RedirectDefaultUserFolder(const std::filesystem::path& folder) {
  if (folder.empty())
    unsetenv("XDG_DATA_HOME");
  else
    SetEnvironment("XDG_DATA_HOME", folder.string());
}

const char* NoReadOnlyFolderReason() { return geteuid() == 0 ? "root may write anywhere" : nullptr; }

std::optional<std::size_t> OpenHandleCount() {
  // The listing's own descriptor is among those counted, at every count.
  std::error_code ec;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++count;
  // An error part way through the listing discards the partial count.
  if (ec) return std::nullopt;
  return count;
}

std::optional<std::uint64_t> HeapBytesInUse() {
#if CORVANEL_TEST_ADDRESS_SANITIZER
  return __sanitizer_get_current_allocated_bytes();
#else
  // The C library tells only its main arena's figures, not those of the
  // arenas it gives other threads.
  return std::nullopt;
#endif
}

std::filesystem::path NullDevicePath() { return "/dev/null"; }

const void* FunctionStartOf(const void* code) {
  Dl_info info{};
  // dladdr gives 0 when the address lies in no loaded object; when the object is known but no
  // symbol matches, dli_saddr is itself null.
  return dladdr(code, &info) != 0 ? info.dli_saddr : nullptr;
}

bool StartForkedHelper(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  // The caller goes on at once; the result tells that the fork worked, not how `body` ended.
  return pid > 0;
}

OwnXServer::~OwnXServer() { Kill(); }

std::string OwnXServer::Start() {
  // Ends a server from an earlier Start, so one object holds at most one. An empty return value
  // means success, other text is the reason for the failure.
  Kill();
  int pipefd[2];
  if (pipe(pipefd) != 0) return "no pipe";
  // Made before the fork: the child of a process with threads only execs.
  const std::string fd = std::to_string(pipefd[1]);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipefd[0]);
    StandardStreamsToNull();
    // The server writes its display number to the pipe once it takes
    // connections; it picks a number no other server uses.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With this copy closed, a server that ends early shows up as end of file in the loop below, not
  // as a wait until the deadline.
  close(pipefd[1]);
  if (pid < 0) {
    close(pipefd[0]);
    return "cannot fork";
  }
  pid_ = pid;
  std::string number;
  const double deadline = NowSeconds() + 30;
  while (NowSeconds() < deadline) {
    pollfd p{pipefd[0], POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char c;
    const ssize_t n = read(pipefd[0], &c, 1);
    if (n <= 0) break;  // the server ended without saying its number
    if (c == '\n') break;
    number += c;
  }
  close(pipefd[0]);
  if (number.empty()) {
    int status = 0;
    const bool ended = waitpid(pid, &status, WNOHANG) == pid;
    Kill();
    // 127 is the code the child gives above when execlp could not start the program.
    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 127) return "Xvfb is not installed";
    return "Xvfb did not come up";
  }
  // The line "7" from the server becomes the display name ":7".
  display_ = ":" + number;
  return {};
}

bool OwnXServer::EndFromAnyProcess() const {
  if (pid_ <= 0) return false;
  // A forked copy of the test may call this too. It is not the server's parent and cannot use
  // waitpid, so the end is read from /proc; pid_ stays set for the owner's Kill to reap.
  kill(static_cast<pid_t>(pid_), SIGKILL);
  const std::string stat_path = "/proc/" + std::to_string(pid_) + "/stat";
  const double deadline = NowSeconds() + 30;
  while (NowSeconds() < deadline) {
    // An ended process stays a zombie ('Z') until its parent reaps it; its
    // files, the connections among them, are closed by then.
    const std::string stat = ReadFileText(stat_path);
    // The program name stands in parentheses and may hold spaces or a ')' itself, so the last one
    // is sought. In "42 (Xvfb) Z 1" it is at index 8 and the state letter at 10.
    const std::size_t name_end = stat.rfind(')');
    if (stat.empty() || (name_end != std::string::npos && name_end + 2 < stat.size() &&
                         (stat[name_end + 2] == 'Z' || stat[name_end + 2] == 'X')))
      return true;
    usleep(5000);
  }
  return false;
}

void OwnXServer::Kill() {
  if (pid_ <= 0) return;
  kill(static_cast<pid_t>(pid_), SIGKILL);
  int status = 0;
  waitpid(static_cast<pid_t>(pid_), &status, 0);
  // Marks the server as gone, so a further Kill, such as the destructor's, does nothing.
  pid_ = -1;
  // A killed server leaves its lock file and socket; the next server on the
  // number would clear them, but nothing should stay behind a test.
  if (!display_.empty()) {
    std::error_code ec;
    // Drops the colon: ":7" gives "7", and so /tmp/.X7-lock and /tmp/.X11-unix/X7. Errors from the
    // removals are ignored, as the files may already be gone.
    const std::string number = display_.substr(1);
    std::filesystem::remove("/tmp/.X" + number + "-lock", ec);
    std::filesystem::remove("/tmp/.X11-unix/X" + number, ec);
  }
  display_.clear();
}

}  // namespace tavo::test
