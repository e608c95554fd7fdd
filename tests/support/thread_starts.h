// Records which threads the program names and gives the crash handler's
// stack (ThreadCrashStack), for tests of the threads a part starts.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform.h"

namespace tavo::test {

// While it lives, every thread that takes a ThreadCrashStack is noted as
// "<name> (crash stack)", or "<name> (none)" when it still has no stack of
// its own for the fault handler. One recorder at a time.
class ThreadStartRecorder {
 public:
  ThreadStartRecorder() {
    Clear();
    platform::SetThreadStartObserverForTesting(&Note);
  }
  ~ThreadStartRecorder() { platform::SetThreadStartObserverForTesting(nullptr); }
  ThreadStartRecorder(const ThreadStartRecorder&) = delete;
  ThreadStartRecorder& operator=(const ThreadStartRecorder&) = delete;

  // The notes so far, sorted.
  std::vector<std::string> Started() const {
    std::lock_guard<std::mutex> lock(Mutex());
    std::vector<std::string> out = Notes();
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& Notes() {
    static std::vector<std::string> notes;
    return notes;
  }
  static void Clear() {
    std::lock_guard<std::mutex> lock(Mutex());
    Notes().clear();
  }
  static void Note(const char* name) {
    const bool stack = platform::CurrentThreadHasCrashStack();
    std::lock_guard<std::mutex> lock(Mutex());
    Notes().push_back(std::string(name ? name : "") + (stack ? " (crash stack)" : " (none)"));
  }
};

}  // namespace tavo::test
