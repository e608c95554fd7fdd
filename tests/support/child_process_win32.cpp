// Windows: there is no fork, so RunInChild starts this test program again on
// the running test alone and tells it which of the test's RunInChild calls to
// run; RunProgram uses CreateProcessW with a pipe for the output.
#include "child_process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavo::test {

namespace {

namespace fs = std::filesystem;

constexpr const char* kChildCallVariable = "CORVANEL_TEST_CHILD_CALL";
constexpr const char* kChildFoldersVariable = "CORVANEL_TEST_CHILD_FOLDERS";
constexpr const char* kChildResultsVariable = "CORVANEL_TEST_CHILD_RESULTS";

// Per running test: how many RunInChild calls and temporary folders it has
// made so far.
struct TestState {
  const ::testing::TestInfo* test = nullptr;
  int calls = 0;
  std::vector<fs::path> folders;
  std::vector<ChildResult> results;  // of the calls run so far (in the parent)
};

// Folders of ended TempDirs, removed once their test has ended.
std::vector<fs::path>& PendingRemovals() {
  static std::vector<fs::path>* pending = [] {
    auto* list = new std::vector<fs::path>();
    std::atexit([] {
      std::error_code ec;
      for (const fs::path& f : PendingRemovals()) fs::remove_all(f, ec);
    });
    return list;
  }();
  return *pending;
}

TestState& Current() {
  static TestState state;
  const ::testing::TestInfo* now = ::testing::UnitTest::GetInstance()->current_test_info();
  if (now != state.test) {
    std::error_code ec;
    for (const fs::path& f : PendingRemovals()) fs::remove_all(f, ec);
    PendingRemovals().clear();
    state = TestState{now, 0, {}, {}};
  }
  return state;
}

int ChildCallWanted() {
  const char* v = std::getenv(kChildCallVariable);
  return v ? std::atoi(v) : 0;
}

// A variable of the wide environment: the C runtime's copy (getenv) is in
// the ANSI code page, which cannot hold every folder name (a user profile
// named in another script, say).
std::optional<std::wstring> WideEnvironment(const char* name) {
  const std::wstring wide_name(name, name + std::strlen(name));
  const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
  if (length >= needed) return std::nullopt;  // changed between the calls
  value.resize(length);
  return value;
}

std::vector<fs::path> ParentFolders() {
  std::vector<fs::path> out;
  const std::optional<std::wstring> all = WideEnvironment(kChildFoldersVariable);
  if (!all) return out;
  std::size_t start = 0;
  while (start <= all->size()) {
    const std::size_t end = all->find(L'|', start);
    const std::wstring item = all->substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (!item.empty()) out.push_back(fs::path(item));
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return out;
}

// How earlier calls ended, for the child to return the same from them and so
// take the same path through the test: "e<code>", "s<signal>", "t" or "n".
std::string EncodeResults(const std::vector<ChildResult>& results) {
  std::string out;
  for (const ChildResult& r : results) {
    if (!out.empty()) out += ',';
    if (r.timed_out) out += 't';
    else if (r.signaled) out += 's' + std::to_string(r.signal);
    else if (r.exited) out += 'e' + std::to_string(r.exit_code);
    else out += 'n';
  }
  return out;
}

ChildResult EarlierResult(int call) {
  ChildResult r;
  const char* v = std::getenv(kChildResultsVariable);
  if (!v) return r;
  std::string all = v;
  std::size_t start = 0;
  for (int i = 1; i < call; ++i) {
    start = all.find(',', start);
    if (start == std::string::npos) return r;
    ++start;
  }
  if (start >= all.size()) return r;
  const char kind = all[start];
  const int value = std::atoi(all.c_str() + start + 1);
  if (kind == 't') r.timed_out = true;
  if (kind == 's') { r.signaled = true; r.signal = value; }
  if (kind == 'e') { r.exited = true; r.exit_code = value; }
  return r;
}

std::wstring Widen(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// One argument quoted the way the C runtime splits a command line.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += arg[i];
  }
  line += L'"';
}

// This process's environment with `extra` ("NAME=value") added or replacing
// entries of the same name, as a CreateProcessW block.
std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += std::wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  // A child runs what its command line names: a test re-run in a child must
  // not be filtered again by the shard of the run its parent belongs to.
  std::erase_if(entries, [](const std::wstring& x) {
    return _wcsnicmp(x.c_str(), L"GTEST_TOTAL_SHARDS=", 19) == 0 || _wcsnicmp(x.c_str(), L"GTEST_SHARD_INDEX=", 18) == 0;
  });
  for (const std::string& e : extra) {
    const std::wstring w = Widen(e);
    const std::size_t equals = w.find(L'=');
    if (equals == std::wstring::npos || equals == 0) {
      ADD_FAILURE() << "environment entry without a name: " << e;
      continue;
    }
    const std::wstring name = w.substr(0, equals + 1);
    std::erase_if(entries, [&](const std::wstring& x) { return _wcsnicmp(x.c_str(), name.c_str(), name.size()) == 0; });
    entries.push_back(w);
  }
  std::wstring out;
  for (const std::wstring& e : entries) {
    out += e;
    out += L'\0';
  }
  out += L'\0';
  return out;
}

// How a child ended, in the terms the tests use: an exception code becomes
// the signal a POSIX system would have sent for the same fault.
void FillStatus(DWORD code, ChildResult& r) {
  int sig = 0;
  switch (code) {
    case 0xC0000005u:  // access violation
    case 0xC00000FDu:  // stack overflow
      sig = SIGSEGV;
      break;
    case 0xC000001Du: sig = SIGILL; break;
    case 0xC0000094u:
    case 0xC0000095u:
    case 0xC000008Eu:
    case 0xC000008Fu:
    case 0xC0000090u:
    case 0xC0000091u:
    case 0xC0000093u: sig = SIGFPE; break;
    case 0xC0000409u:  // fail-fast: abort()
      sig = SIGABRT;
      break;
    default: break;
  }
  if (sig) {
    r.signaled = true;
    r.signal = sig;
  } else {
    r.exited = true;
    r.exit_code = static_cast<int>(code);
  }
}

// Starts `line`; its standard output and error go to `output_write` (or
// stay this process's when null). Returns the process handle or null.
HANDLE Start(std::wstring line, const std::vector<std::string>& extra_env, HANDLE output_write) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (output_write) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = output_write;
    si.hStdError = output_write;
  }
  std::wstring env = EnvironmentBlock(extra_env);
  PROCESS_INFORMATION pi{};
  std::fflush(nullptr);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, output_write ? TRUE : FALSE, CREATE_UNICODE_ENVIRONMENT,
                      env.data(), nullptr, &si, &pi))
    return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

// Waits for `process` (at most `timeout_seconds`), reading `output_read`
// into `r.output` meanwhile when it is not null.
void Wait(HANDLE process, HANDLE output_read, int timeout_seconds, ChildResult& r) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_seconds) * 1000;
  // At most 1 MiB a call, so a child that writes without pause still has its
  // deadline checked between calls.
  auto drain = [&] {
    for (int reads = 0; reads < 256; ++reads) {
      DWORD available = 0;
      if (!output_read || !PeekNamedPipe(output_read, nullptr, 0, nullptr, &available, nullptr) || available == 0)
        return;
      char buf[4096];
      DWORD n = 0;
      if (!ReadFile(output_read, buf, std::min<DWORD>(available, sizeof buf), &n, nullptr) || n == 0) return;
      r.output.append(buf, n);
    }
  };
  for (;;) {
    drain();
    if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0) break;
    if (GetTickCount64() > deadline) {
      // Bounded as well: under Wine a process killed while its windows are
      // still being set up has been seen never to be reported as ended, and
      // an unbounded wait here hung a whole test program until ctest's limit.
      TerminateProcess(process, 1);
      WaitForSingleObject(process, 30000);
      r.timed_out = true;
      break;
    }
  }
  drain();
  DWORD code = 0;
  if (!r.timed_out && GetExitCodeProcess(process, &code)) FillStatus(code, r);
  CloseHandle(process);
}

std::wstring OwnPath() {
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  return buffer;
}

}  // namespace

fs::path ThisTestProgram() { return fs::path(OwnPath()); }

bool InRerunChild() { return ChildCallWanted() > 0; }

bool DeferTempFolderRemoval(const fs::path& folder) {
  if (!Current().test) return false;
  PendingRemovals().push_back(folder);
  return true;
}

bool RedirectStandardStreams(const fs::path& out, const fs::path& err) {
  std::fflush(nullptr);
  return _wfreopen(out.c_str(), L"wb", stdout) && _wfreopen(err.c_str(), L"wb", stderr);
}

std::optional<fs::path> EnvironmentPath(const char* name) {
  const std::optional<std::wstring> value = WideEnvironment(name);
  if (!value || value->empty()) return std::nullopt;
  return fs::path(*value);
}

void SetEnvironment(const std::string& name, const std::string& value) {
  // Both copies: the C runtime's (getenv) and the system's (SDL reads that one).
  _putenv_s(name.c_str(), value.c_str());
  SetEnvironmentVariableW(Widen(name).c_str(), Widen(value).c_str());
}

fs::path MakeIdlePipe(const fs::path&) {
  static std::atomic<int> count{0};
  const std::wstring name = L"\\\\.\\pipe\\corvanel-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++count);
  const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES,
                                       4096, 4096, 0, nullptr);
  return pipe == INVALID_HANDLE_VALUE ? fs::path() : fs::path(name);
}

std::optional<std::size_t> OpenHandleCount() {
  DWORD count = 0;
  if (!GetProcessHandleCount(GetCurrentProcess(), &count)) return std::nullopt;
  if (count > 0) return count;
  // Wine answers 0 for every process: the handle values are looked at one by
  // one instead (multiples of 4, the lowest free one taken first: a test
  // program holds a few hundred at most).
  for (std::uintptr_t value = 4; value < (1u << 14); value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

std::optional<std::uint64_t> HeapBytesInUse() {
  // Every heap of the process: the C runtime keeps one of its own.
  std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
  const DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  if (count == 0 || count > heaps.size()) return std::nullopt;
  std::uint64_t total = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (!HeapLock(heaps[i])) return std::nullopt;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    HeapUnlock(heaps[i]);
  }
  return total;
}

const char* NoFifoReason() { return "Windows has no FIFOs in its folders (its pipes live in a namespace of their own)"; }

bool MakeFifo(const fs::path&) { return false; }

bool CloseWindowsOfProcess(long pid, int timeout_seconds) {
  struct Search {
    DWORD pid;
    std::vector<HWND> windows;
  } search{static_cast<DWORD>(pid), {}};
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_seconds) * 1000;
  for (;;) {
    search.windows.clear();
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* s = reinterpret_cast<Search*>(data);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          if (owner == s->pid && IsWindowVisible(window)) s->windows.push_back(window);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.windows.empty()) break;
    if (GetTickCount64() > deadline) return false;
    Sleep(50);
  }
  for (HWND window : search.windows) PostMessageW(window, WM_CLOSE, 0, 0);
  return true;
}

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::string PathForHostTools(const fs::path& path) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  const auto unix_name = kernel32 ? reinterpret_cast<UnixName>(
                                        reinterpret_cast<void*>(GetProcAddress(kernel32, "wine_get_unix_file_name")))
                                  : nullptr;
  if (!unix_name) return path.string();
  char* name = unix_name(fs::absolute(path).c_str());
  if (!name) return path.string();
  std::string out = name;
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

fs::path MakeTempFolder(const std::string& prefix) {
  TestState& state = Current();
  if (InRerunChild()) {
    const std::vector<fs::path> parents = ParentFolders();
    const std::size_t index = state.folders.size();
    state.folders.push_back(index < parents.size() ? parents[index] : fs::path());
    if (index < parents.size()) return parents[index];
  }
  static std::mt19937_64 random{std::random_device{}() ^ GetCurrentProcessId() ^ GetTickCount64()};
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "-%012llx", static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    // The prefix is UTF-8 text; a path made from a plain string on Windows
    // would read it in the C locale instead.
    const std::string text = prefix + name;
    const fs::path candidate = base / std::u8string(text.begin(), text.end());
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      state.folders.push_back(candidate);
      return candidate;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

ChildResult RunInChild(const std::function<void()>& body, int timeout_seconds) {
  ChildResult r;
  TestState& state = Current();
  const int call = ++state.calls;
  if (InRerunChild()) {
    if (call == ChildCallWanted()) {
      // abort() ends the child as a program of the MSVC runtime ends, with a
      // fail-fast (unless `body` installs a handler of its own).
      std::signal(SIGABRT, [](int) { TerminateProcess(GetCurrentProcess(), 0xC0000409u); });
      body();
      std::fflush(nullptr);
      _exit(0);
    }
    // An earlier call of the test: the parent ran that one.
    return EarlierResult(call);
  }
  const ::testing::TestInfo* test = state.test;
  if (!test) return r;
  std::wstring line;
  AppendQuoted(line, OwnPath());
  AppendQuoted(line, Widen(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()));
  std::string folders;
  for (const fs::path& f : state.folders) {
    if (!folders.empty()) folders += '|';
    const std::u8string u8 = f.u8string();
    folders.append(u8.begin(), u8.end());
  }
  const HANDLE process = Start(line,
                               {std::string(kChildCallVariable) + "=" + std::to_string(call),
                                std::string(kChildFoldersVariable) + "=" + folders,
                                std::string(kChildResultsVariable) + "=" + EncodeResults(state.results)},
                               nullptr);
  if (process) Wait(process, nullptr, timeout_seconds, r);
  state.results.push_back(r);
  return r;
}

void UseTestAudioDriver() {
  const std::string entry = kTestAudioDriverEntry;
  const std::size_t equals = entry.find('=');
  SetEnvironment(entry.substr(0, equals), entry.substr(equals + 1));
}

ChildResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                       int timeout_seconds, const std::function<void(long pid)>& started) {
  ChildResult r;
  if (argv.empty()) return r;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return r;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  std::wstring line;
  for (const std::string& a : argv) AppendQuoted(line, Widen(a));
  std::vector<std::string> env = {kTestAudioDriverEntry};
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  const HANDLE process = Start(line, env, write_end);
  CloseHandle(write_end);
  if (process && started) started(static_cast<long>(GetProcessId(process)));
  if (process) Wait(process, read_end, timeout_seconds, r);
  CloseHandle(read_end);
  return r;
}

ChildResult RunHostTool(const std::vector<std::string>& argv, int timeout_seconds) {
  if (!UnderWine() || argv.empty()) return RunProgram(argv, {}, timeout_seconds);
  ChildResult r;
  std::error_code ec;
  const fs::path folder = fs::temp_directory_path() / ("corvanel-host-tool-" + std::to_string(GetCurrentProcessId()) +
                                                        "-" + std::to_string(GetTickCount64()));
  fs::create_directories(folder, ec);
  const std::string out = PathForHostTools(folder / "output");
  const std::string status = PathForHostTools(folder / "status");
  // The status file appears whole (renamed into place) once the tool ended.
  std::vector<std::string> shell = {"/bin/sh", "-c",
                                    "\"$@\" >'" + out + "' 2>&1; echo $? >'" + status + ".part'; mv '" + status +
                                        ".part' '" + status + "'",
                                    "sh"};
  shell.insert(shell.end(), argv.begin(), argv.end());
  std::wstring line;
  for (const std::string& a : shell) AppendQuoted(line, Widen(a));
  // Wine starts the Unix program yet reports the start as failed: only the
  // status file tells that it ran.
  if (const HANDLE started = Start(line, {}, nullptr)) CloseHandle(started);
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_seconds) * 1000;
  while (!fs::exists(folder / "status")) {
    if (GetTickCount64() > deadline) {
      r.timed_out = true;
      fs::remove_all(folder, ec);
      return r;
    }
    Sleep(10);
  }
  std::FILE* f = _wfopen((folder / "output").c_str(), L"rb");
  if (f) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.output.append(buf, n);
    std::fclose(f);
  }
  int code = -1;
  if (std::FILE* s = _wfopen((folder / "status").c_str(), L"rb")) {
    if (std::fscanf(s, "%d", &code) != 1) code = -1;
    std::fclose(s);
  }
  r.exited = code >= 0;
  r.exit_code = code;
  fs::remove_all(folder, ec);
  return r;
}

SignalledChildResult RunInChildUntilSignalled(const std::function<void(const std::function<void()>& ready)>&, int,
                                              int) {
  return {};
}

bool StartForkedHelper(const std::function<void()>&) { return false; }

const char* NoSignalledChildReason() {
  return "Windows has no signals to send to another process (console events reach only processes of the same "
         "console)";
}

const char* NoVulkanLayerFromEnvironmentReason() {
  return UnderWine() ? "Wine's Vulkan is the Linux loader, which reads the environment Wine started with, not this "
                       "process's"
                     : nullptr;
}

const char* NoFileSizeLimitReason() {
  return "Windows has no limit on the size of the files one process writes (the full-disk and crash-while-writing "
         "cases need one)";
}

void LimitFileSize(std::uint64_t) {}

void DieAtFileSize(std::uint64_t) {}

int FileSizeLimitSignal() { return 0; }

const char* NoDefaultUserFolderRedirectReason() {
  return "the default per-user folder is the user's known folder (SHGetKnownFolderPath), which no environment "
         "variable moves; the test would write into the user's own profile";
}

void RedirectDefaultUserFolder(const fs::path&) {}

const char* NoReadOnlyFolderReason() {
  return "a folder's read-only attribute does not stop new files on Windows (only its access-control list does, "
         "which Wine does not enforce)";
}

fs::path NullDevicePath() { return L"NUL"; }

const void* FunctionStartOf(const void* code) {
  DWORD64 base = 0;
  const RUNTIME_FUNCTION* entry = RtlLookupFunctionEntry(reinterpret_cast<DWORD64>(code), &base, nullptr);
  return entry ? reinterpret_cast<const void*>(base + entry->BeginAddress) : nullptr;
}

}  // namespace tavo::test
