// Runs translated code that may reach the vertical-sync wait (a busy-wait on
// EE timer 0 that spends the frame's poll budget, a wait for a field) on the
// game thread, granting it ticks one at a time until it has returned.
#pragma once

#include <functional>

#include "dma.h"
#include "game_runtime.h"

namespace tavo::test {

// Calls `body` on the game thread; the number of vertical syncs it waited
// through, or -1 when it had not returned after `max_ticks` ticks.
inline int RunOnGameThread(const std::function<void()>& body, int max_ticks = 16) {
  sce::GameRuntime& game = sce::GameRuntime::Instance();
  bool done = false;
  int ticks = 0;
  // The first vertical sync after the body ends parks the thread for good.
  game.Start([&] {
    body();
    done = true;
    for (;;) sce::WaitVblankField(0);
  });
  while (!done && ticks < max_ticks) {
    if (!game.Advance(1)) break;
    ++ticks;
  }
  game.Stop();
  return done ? ticks : -1;
}

}  // namespace tavo::test
