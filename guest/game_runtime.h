// The game thread and its tick handshake. The translated game runs on a
// thread of its own but only in lockstep ticks of one NTSC field that the main
// thread grants: the main thread grants a tick and blocks until the game has
// run one frame and parked again in its vertical-sync wait, so the main thread
// never reads what a tick produced while the game thread runs. Stopping makes
// the vertical-sync wait throw GameStop, which unwinds the translated call
// stack back to the thread body: no function on that path may be noexcept or
// swallow exceptions.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace tavo::sce {

// One NTSC field, 1001/60000 s.
constexpr double kTickSeconds = 1001.0 / 60000.0;

class GameRuntime {
 public:
  // Thrown on the game thread to end it; caught only by the thread body.
  struct GameStop {};

  static GameRuntime& Instance();

  // Starts the game thread on `body` and returns once the game first waits
  // for vertical sync (or has ended before that).
  void Start(std::function<void()> body);
  // Grants `ticks` ticks and waits until they are consumed and the game is
  // parked again. False when the game thread is not running (any more).
  bool Advance(int ticks);
  // Game thread: parks until a tick is granted; returns the new field's
  // parity (1 for odd vblank counts). Throws GameStop once a stop is requested.
  int WaitVsync();
  // Requests the stop and joins the game thread.
  void Stop();

  bool Running() const { return running_.load(); }
  std::uint64_t VblankCount() const { return vblank_count_.load(); }

 private:
  void ThreadMain(const std::function<void()>& body);

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int pending_ = 0;
  bool parked_ = false;
  bool stop_requested_ = false;
  std::atomic<bool> running_{false};
  std::atomic<std::uint64_t> vblank_count_{0};
};

// Turns elapsed real time into whole ticks, at most `max_ticks` per call; the
// excess whole ticks are thrown away and counted.
struct TickPacer {
  double accumulated = 0.0;
  int max_ticks = 4;
  std::uint64_t dropped = 0;

  int TicksDue(double elapsed_seconds);
};

// The time to feed to TickPacer::TicksDue for one presented frame when the
// ticks are locked to the display refresh (period <= 0: not locked): one
// refresh period per frame, with drifts beyond a period corrected in whole
// periods.
double RefreshLockedStep(double* phase, double elapsed, double refresh_period);

}  // namespace tavo::sce
