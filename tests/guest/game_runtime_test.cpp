#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "child_process.h"
#include "dma.h"
#include "game_runtime.h"
#include "log_lines.h"
#include "sce_runtime.h"
#include "translated_registry.h"

namespace tavo::sce {
namespace game_runtime_test {
namespace {

using test::CountLogLines;

// Sets a flag when destroyed: shows that GameStop unwinds the game's frames.
struct UnwindWitness {
  std::atomic<bool>* destroyed;
  ~UnwindWitness() { *destroyed = true; }
};

TEST(GameRuntime, RunsTheGameTickByTickAndStopsItThroughTheVsyncWait) {
  GameRuntime& runtime = GameRuntime::Instance();
  std::vector<int> frames;     // written on the game thread, read while it is parked
  std::vector<int> parities;
  std::atomic<bool> unwound{false};
  const std::uint64_t start_count = runtime.VblankCount();
  const int returned_before = CountLogLines("the game's main() returned");

  runtime.Start([&] {
    UnwindWitness witness{&unwound};
    for (int frame = 0;; ++frame) {
      frames.push_back(frame);
      parities.push_back(runtime.WaitVsync());
    }
  });
  // Start returns at the first vsync wait: boot ran exactly one frame.
  EXPECT_TRUE(runtime.Running());
  EXPECT_EQ(frames, std::vector<int>({0}));
  EXPECT_TRUE(parities.empty());

  EXPECT_TRUE(runtime.Advance(0));  // nothing granted, nothing run
  EXPECT_EQ(frames.size(), 1u);

  for (int i = 0; i < 4; ++i) EXPECT_TRUE(runtime.Advance(1));
  EXPECT_EQ(frames, std::vector<int>({0, 1, 2, 3, 4}));
  EXPECT_EQ(runtime.VblankCount(), start_count + 4);
  std::vector<int> expected_parities;
  for (std::uint64_t v = start_count + 1; v <= start_count + 4; ++v) expected_parities.push_back(static_cast<int>(v & 1));
  EXPECT_EQ(parities, expected_parities);

  EXPECT_TRUE(runtime.Advance(3));  // several ticks in one grant
  EXPECT_EQ(frames.size(), 8u);

  runtime.Stop();
  EXPECT_FALSE(runtime.Running());
  EXPECT_TRUE(unwound);
  EXPECT_EQ(frames.size(), 8u);  // the stop woke the parked thread without running a frame
  EXPECT_FALSE(runtime.Advance(1));
  EXPECT_EQ(CountLogLines("the game's main() returned"), returned_before);
}

std::atomic<bool> g_scene_unwound{false};
std::atomic<int> g_scene_frames{0};

// A translated scene handler that runs frame after frame in the end-of-frame
// path, as the game's scene code does.
guest::GuestCallResult* LoopingScene(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  UnwindWitness witness{&g_scene_unwound};
  for (;;) {
    ++g_scene_frames;
    EndFrameAndWaitVsync();
  }
}

TEST(GameRuntime, StopUnwindsThroughAnIndirectlyCalledTranslatedFunction) {
  g_scene_frames = 0;
  g_scene_unwound = false;
  guest::RegisterTranslatedFunction(0x00ABCD00u, LoopingScene, "LoopingScene");
  GameRuntime& runtime = GameRuntime::Instance();
  runtime.Start([] {
    guest::GuestCallArgs args{};
    guest::GuestCallResult result;
    guest::CallTranslatedIndirect(&result, 0x00ABCD00u, &args);
  });
  EXPECT_TRUE(runtime.Advance(2));
  EXPECT_EQ(g_scene_frames, 3);
  runtime.Stop();
  EXPECT_TRUE(g_scene_unwound);
  EXPECT_FALSE(runtime.Running());
}

TEST(GameRuntime, AGameThatReturnsEndsAWaitingAdvance) {
  GameRuntime& runtime = GameRuntime::Instance();
  const int returned_before = CountLogLines("the game's main() returned");
  int frames = 0;
  runtime.Start([&] {
    for (; frames < 2; ++frames) runtime.WaitVsync();
  });
  EXPECT_TRUE(runtime.Advance(1));
  EXPECT_FALSE(runtime.Advance(1));  // main() returns during this tick
  EXPECT_EQ(frames, 2);
  EXPECT_FALSE(runtime.Running());
  EXPECT_FALSE(runtime.Advance(1));
  EXPECT_EQ(CountLogLines("the game's main() returned"), returned_before + 1);
  runtime.Stop();
}

TEST(GameRuntime, GuestExitEndsTheThreadQuietly) {
  GameRuntime& runtime = GameRuntime::Instance();
  const int returned_before = CountLogLines("the game's main() returned");
  runtime.Start([] { Exit(3); });  // ends before it ever waits for vsync
  EXPECT_FALSE(runtime.Running());
  EXPECT_EQ(CountLogLines("Exit(3) called: the game thread ends"), 1);
  EXPECT_EQ(CountLogLines("the game's main() returned"), returned_before);
  runtime.Stop();
}

// exit() runs the destructors of static objects while the game thread still
// waits for vertical sync: Xlib ends the process that way when the display
// goes, from whatever thread noticed. Nothing there may wait for the game
// thread, or the process never ends.
TEST(GameRuntime, ExitWhileTheGameWaitsForVsyncEndsTheProcess) {
  struct Case {
    const char* thread;
    bool from_another_thread;
  };
  const Case cases[] = {{"the main thread", false}, {"another thread", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thread);
    const test::ChildResult r = test::RunInChild(
        [&] {
          GameRuntime& runtime = GameRuntime::Instance();
          runtime.Start([&] {
            for (;;) runtime.WaitVsync();
          });
          if (!runtime.Advance(2)) std::_Exit(90);
          if (c.from_another_thread) {
            std::thread([] { std::exit(7); }).join();
            std::_Exit(91);  // exit() did not end the process
          }
          std::exit(7);
        },
        20);
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 7);
  }
}

TEST(TickPacer, TurnsElapsedTimeIntoAtMostMaxTicks) {
  TickPacer pacer;
  pacer.max_ticks = 4;
  EXPECT_EQ(pacer.TicksDue(0.010), 0);  // below one tick: kept
  EXPECT_EQ(pacer.TicksDue(0.010), 1);
  EXPECT_NEAR(pacer.accumulated, 0.020 - kTickSeconds, 1e-12);

  TickPacer fresh;
  fresh.max_ticks = 4;
  EXPECT_EQ(fresh.TicksDue(0.1), 4);
  EXPECT_EQ(fresh.dropped, 1u);  // five whole ticks fit
  EXPECT_NEAR(fresh.accumulated, 0.1 - 5 * kTickSeconds, 1e-12);
  EXPECT_EQ(fresh.TicksDue(0.0), 0);
  EXPECT_EQ(kTickSeconds, 0.016683333333333335);
}

TEST(RefreshLockedStep, CreditsOnePeriodPerFrameAndCorrectsDriftInWholePeriods) {
  const double p = 1.0 / 60.0;
  struct Step {
    double elapsed, period, returned, phase;
  } steps[] = {
      {p, p, p, 0.0},
      {0.04, p, 2 * p, 0.04 - 2 * p},
      {0.0, p, p, 0.04 - 2 * p - p},  // ahead, but not by more than a period
      {0.0, p, 0.0, 0.04 - 2 * p - p},  // more than a period ahead: a frame without time
      {0.123, 0.0, 0.123, 0.0},       // not locked
  };
  double phase = 0.0;
  for (const Step& s : steps) {
    EXPECT_NEAR(RefreshLockedStep(&phase, s.elapsed, s.period), s.returned, 1e-12) << s.elapsed;
    EXPECT_NEAR(phase, s.phase, 1e-12) << s.elapsed;
  }
  double from_zero = 0.0;
  EXPECT_NEAR(RefreshLockedStep(&from_zero, 0.0, p), p, 1e-12);
  EXPECT_NEAR(from_zero, -p, 1e-12);
  EXPECT_NEAR(RefreshLockedStep(&from_zero, 0.0, p), 0.0, 1e-12);
  EXPECT_NEAR(from_zero, -p, 1e-12);
}

}  // namespace
}  // namespace game_runtime_test
}  // namespace tavo::sce
