#include "game_runtime.h"

#include <cmath>
#include <cstdlib>

#include "platform.h"
#include "session_log.h"

namespace tavo::sce {

namespace {
[[noreturn]] void FatalThreadError(const char* what) {
  Log(platform::kLogError, "game", "%s", what);
  platform::FlushSessionLog();
  std::abort();
}
}  // namespace

// Never destroyed: a process that ends through exit() while the game thread
// still waits for vertical sync (Xlib ends the process that way when it
// loses the display, from whatever thread noticed) would otherwise wait for
// ever in the destructor of the condition variable that thread waits on.
GameRuntime& GameRuntime::Instance() {
  static GameRuntime* const runtime = new GameRuntime;
  return *runtime;
}

void GameRuntime::Start(std::function<void()> body) {
  {
    std::lock_guard lock(mutex_);
    parked_ = false;
    stop_requested_ = false;
    pending_ = 0;
  }
  if (thread_.joinable()) FatalThreadError("GameRuntime::Start: a game thread is still attached");
  running_ = true;
  thread_ = std::thread([this, body = std::move(body)] {
    const platform::ThreadCrashStack crash_stack("game");
    ThreadMain(body);
  });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return parked_; });
}

void GameRuntime::ThreadMain(const std::function<void()>& body) {
  try {
    body();
    Log(platform::kLogInfo, "game", "the game's main() returned");
  } catch (const GameStop&) {
    // The requested end of the game thread: nothing to report.
  }
  std::lock_guard lock(mutex_);
  running_ = false;
  parked_ = true;
  changed_.notify_all();
}

bool GameRuntime::Advance(int ticks) {
  std::unique_lock lock(mutex_);
  if (!running_) return false;
  if (ticks == 0) return true;
  pending_ += ticks;
  parked_ = false;
  changed_.notify_all();
  changed_.wait(lock, [this] { return (parked_ && pending_ == 0) || !running_; });
  return running_;
}

int GameRuntime::WaitVsync() {
  std::unique_lock lock(mutex_);
  if (pending_ == 0) {
    parked_ = true;
    changed_.notify_all();
    while (pending_ == 0) {
      if (stop_requested_) throw GameStop{};
      changed_.wait(lock);
    }
  }
  if (stop_requested_) throw GameStop{};
  --pending_;
  parked_ = false;
  const std::uint64_t count = ++vblank_count_;
  return static_cast<int>(count & 1);
}

void GameRuntime::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
    changed_.notify_all();
  }
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) FatalThreadError("GameRuntime::Stop called on the game thread");
  thread_.join();
  thread_ = std::thread();
}

int TickPacer::TicksDue(double elapsed_seconds) {
  accumulated += elapsed_seconds;
  if (accumulated < kTickSeconds) return 0;
  int count = 0;
  while (accumulated >= kTickSeconds) {
    if (count < max_ticks) {
      ++count;
    } else {
      ++dropped;
    }
    accumulated -= kTickSeconds;
  }
  return count;
}

double RefreshLockedStep(double* phase, double elapsed, double refresh_period) {
  if (refresh_period <= 0.0) {
    *phase = 0.0;
    return elapsed;
  }
  *phase += elapsed - refresh_period;
  if (*phase > refresh_period) {
    const double c = std::floor(*phase / refresh_period);
    *phase -= c * refresh_period;
    return c * refresh_period + refresh_period;
  }
  if (*phase < -refresh_period) {
    *phase += refresh_period;
    return 0.0;
  }
  return refresh_period;
}

}  // namespace tavo::sce
