// Main-loop passes over a real game thread (an entry that writes one marked
// GIF list per tick) and a real render worker whose job function records the
// jobs, without window or GPU: ticks per pass and dropped ticks, the packet
// lists' way into the job and the recycling of their buffers, screenshots,
// fast-forward, and the ways the loop ends.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "command_line.h"
#include "dma.h"
#include "game_runtime.h"
#include "gs_frame_state.h"
#include "main_loop.h"
#include "platform.h"
#include "problem_report.h"
#include "input_devices.h"
#include "log_lines.h"
#include "render_worker.h"
#include "settings.h"
#include "temp_dir.h"
#include "translated_registry.h"

namespace tavo::platform {
namespace main_loop_test {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

// Each tick's GIF list holds 16 bytes of the vblank count it ran in.
void MarkingEntry() {
  for (;;) {
    sce::GsFrameState& gs = sce::GsFrameState::Instance();
    const auto v = static_cast<std::uint8_t>(sce::GameRuntime::Instance().VblankCount());
    gs.current_gif.insert(gs.current_gif.end(), 16, v);
    sce::EndFrameAndWaitVsync();
  }
}

struct JobRecord {
  int tick_count = 0;
  std::vector<bool> draw_flags;
  std::vector<std::size_t> lists_per_output;
  std::vector<std::uint8_t> first_bytes;  // of every list, in order
  std::vector<const std::uint8_t*> storage;  // where each list's bytes live
  bool screenshot = false;
  std::uint64_t frame_number = 0;
  std::optional<PresentationSettings> presentation;
};

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS));
    sce::GsFrameState& gs = sce::GsFrameState::Instance();
    gs.closed_gif.clear();
    gs.closed_marks.clear();
    gs.closed_captures.clear();
    gs.spare_gif.clear();
    gs.current_gif.clear();
    guest::GetHostSettingsBlock()->quit_request = 0;
    std::vector<std::string> warnings;
    settings_.Load(dir_ / "settings.json", warnings);
    SettingsValues v = settings_.values();
    v.presentation.vsync = false;
    v.presentation.frame_cap = 0;  // no cap: passes run as fast as the test steps them
    settings_.Apply(v);
    parts_.command_line = &cl_;
    parts_.settings = &settings_;
    parts_.render_worker = &worker_;
    parts_.input = &input_;
    parts_.pacer = &pacer_;
    parts_.frame_cap = &cap_;
    parts_.presentation = &presentation_;
    parts_.statistics = &stats_;
    presentation_.pacer = &pacer_;
    parts_.report_gpu_lost = [this](const std::string& reason) {
      ++gpu_reports_;
      gpu_reason_ = reason;
    };
  }
  void Start() {
    sce::GameRuntime::Instance().Start(&MarkingEntry);
    worker_.Start([this](render::FrameJob& job) {
      JobRecord r;
      r.tick_count = job.tick_count;
      for (render::TickOutput& t : job.ticks) {
        r.draw_flags.push_back(t.draw);
        r.lists_per_output.push_back(t.packet_lists.size());
        for (auto& list : t.packet_lists) {
          r.first_bytes.push_back(list.empty() ? 0xFF : list[0]);
          r.storage.push_back(list.data());
          // Hand the buffers back as the renderer does.
          if (job.spare_buffers.size() < 4) job.spare_buffers.push_back(std::move(list));
        }
      }
      r.screenshot = job.screenshot;
      r.presentation = job.presentation;
      r.frame_number = job.frame_number;
      job.gpu_lost = lose_device_at_ != 0 && ++jobs_seen_ == lose_device_at_;
      if (job.gpu_lost) job.gpu_lost_reason = "vkQueueSubmit: VK_ERROR_DEVICE_LOST";
      std::lock_guard lock(mutex_);
      records_.push_back(r);
    });
  }
  void TearDown() override {
    worker_.Stop();
    sce::GameRuntime::Instance().Stop();
    SDL_Quit();
  }
  std::vector<JobRecord> Records() {
    worker_.WaitIdle();
    std::lock_guard lock(mutex_);
    return records_;
  }
  std::uint64_t Vblank() const { return sce::GameRuntime::Instance().VblankCount(); }

  test::TempDir dir_;
  CommandLine cl_;
  Settings settings_;
  render::RenderWorker worker_;
  InputDevices input_;
  sce::TickPacer pacer_{0.0, 4, 0};
  FrameCap cap_;
  PresentationState presentation_;
  LoopStatistics stats_;
  MainLoopParts parts_;
  int gpu_reports_ = 0;
  std::string gpu_reason_;
  int lose_device_at_ = 0;
  int jobs_seen_ = 0;
  std::mutex mutex_;
  std::vector<JobRecord> records_;
};

TEST_F(MainLoopTest, TicksPerPassAreCappedAtFourAndTheirListsArriveInOrder) {
  Start();
  const std::uint64_t start = Vblank();
  // The loop's clock starts at t0 and every pass time is given, so a slow or
  // loaded machine cannot move a tick across a pass boundary.
  const std::uint64_t t0 = MonotonicNanoseconds();
  MainLoop loop(parts_, t0);
  ASSERT_EQ(loop.Pass(t0 + 95 * kMs), MainLoop::PassResult::Continue);   // 5 ticks due: 4 run, 1 dropped
  ASSERT_EQ(loop.Pass(t0 + 95 * kMs), MainLoop::PassResult::Continue);   // no time passed: none
  ASSERT_EQ(loop.Pass(t0 + 101 * kMs), MainLoop::PassResult::Continue);  // the kept 11.6 ms + 6 ms: one tick
  ASSERT_EQ(loop.Pass(t0 + 118 * kMs), MainLoop::PassResult::Continue);  // 17 ms: one tick
  const std::vector<JobRecord> jobs = Records();
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_EQ(jobs[0].tick_count, 4);
  EXPECT_EQ(pacer_.dropped, 1u);
  EXPECT_EQ(jobs[1].tick_count, 0);
  EXPECT_EQ(jobs[2].tick_count, 1);
  EXPECT_EQ(jobs[3].tick_count, 1);
  EXPECT_EQ(Vblank(), start + 6);
  EXPECT_EQ(stats_.ticks_normal, 6u);
  EXPECT_EQ(stats_.frames_normal, 4u);
  // Every job has one drawn output; the first also carries the boot tick's list.
  for (const JobRecord& j : jobs) EXPECT_EQ(j.draw_flags, std::vector<bool>{true});
  std::vector<std::uint8_t> bytes;
  for (const JobRecord& j : jobs) bytes.insert(bytes.end(), j.first_bytes.begin(), j.first_bytes.end());
  std::vector<std::uint8_t> expected;
  for (std::uint64_t v = start; v <= start + 6; ++v) expected.push_back(static_cast<std::uint8_t>(v));
  EXPECT_EQ(bytes, expected);
  // The buffers of the first job came back into the pool (never more than
  // four) and the last tick's list was written into one of them.
  EXPECT_LE(sce::GsFrameState::Instance().spare_gif.size(), 4u);
  ASSERT_EQ(jobs[3].storage.size(), 1u);
  EXPECT_NE(std::find(jobs[0].storage.begin(), jobs[0].storage.end(), jobs[3].storage[0]), jobs[0].storage.end());
}

TEST_F(MainLoopTest, ScreenshotsExitVblankAndGameQuitEndOrMarkPasses) {
  Start();
  const std::uint64_t start = Vblank();
  cl_.screenshot_at = {static_cast<std::uint32_t>(start + 2), static_cast<std::uint32_t>(start + 2),
                       static_cast<std::uint32_t>(start + 4)};
  cl_.exit_at = static_cast<std::uint32_t>(start + 6);
  std::uint64_t t = MonotonicNanoseconds();
  MainLoop loop(parts_, t);  // 17 ms per pass: exactly one tick each
  int passes = 0;
  MainLoop::PassResult result = MainLoop::PassResult::Continue;
  while (result == MainLoop::PassResult::Continue && passes < 20) {
    t += 17 * kMs;
    result = loop.Pass(t);
    ++passes;
  }
  EXPECT_EQ(result, MainLoop::PassResult::Quit);
  EXPECT_EQ(Vblank(), start + 6);  // the pass that reached it still submitted its frame
  const std::vector<JobRecord> jobs = Records();
  ASSERT_EQ(jobs.size(), static_cast<std::size_t>(passes));
  std::vector<std::uint64_t> shots;
  for (const JobRecord& j : jobs)
    if (j.screenshot) shots.push_back(j.frame_number);
  EXPECT_EQ(shots, (std::vector<std::uint64_t>{start + 2, start + 4}));

  // The game's QUIT GAME request ends the loop after the pass.
  cl_.exit_at.reset();
  MainLoop second(parts_, t);
  EXPECT_EQ(test::CountLogLines("the game asked to quit"), 0) << "the exit vblank is not the game's request";
  guest::GetHostSettingsBlock()->quit_request = 1;
  EXPECT_EQ(second.Pass(t + 17 * kMs), MainLoop::PassResult::Quit);
  guest::GetHostSettingsBlock()->quit_request = 0;
  EXPECT_EQ(test::CountLogLines("the game asked to quit (QUIT GAME): the main loop ends"), 1);
}

// A pass catching up after a stall stops before a screenshot's vblank, and
// that vblank is the only tick of the next pass: a frame of several ticks
// shows the display picture of an earlier one, so the picture would depend
// on how slow the host was.
TEST_F(MainLoopTest, AScreenshotsVblankIsTheOnlyTickOfItsPass) {
  Start();
  const std::uint64_t start = Vblank();
  cl_.screenshot_at = {static_cast<std::uint32_t>(start + 3), static_cast<std::uint32_t>(start + 5)};
  const std::uint64_t t0 = MonotonicNanoseconds();
  MainLoop loop(parts_, t0);
  ASSERT_EQ(loop.Pass(t0 + 70 * kMs), MainLoop::PassResult::Continue);   // 4 ticks due
  ASSERT_EQ(loop.Pass(t0 + 87 * kMs), MainLoop::PassResult::Continue);   // 1 due
  ASSERT_EQ(loop.Pass(t0 + 157 * kMs), MainLoop::PassResult::Continue);  // 4 due
  ASSERT_EQ(loop.Pass(t0 + 227 * kMs), MainLoop::PassResult::Continue);  // 4 due
  ASSERT_EQ(loop.Pass(t0 + 297 * kMs), MainLoop::PassResult::Continue);  // 4 due, no screenshot left
  const std::vector<JobRecord> jobs = Records();
  ASSERT_EQ(jobs.size(), 5u);
  struct Expected {
    int ticks;
    bool screenshot;
    std::uint64_t frame_number;
    std::uint8_t last_list;  // the vblank the job's last GIF list ran in
  } const expected[] = {
      {2, false, 0, static_cast<std::uint8_t>(start + 2)},
      {1, true, start + 3, static_cast<std::uint8_t>(start + 3)},
      {1, false, 0, static_cast<std::uint8_t>(start + 4)},
      {1, true, start + 5, static_cast<std::uint8_t>(start + 5)},
      {4, false, 0, static_cast<std::uint8_t>(start + 9)},
  };
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(jobs[i].tick_count, expected[i].ticks) << "job " << i;
    EXPECT_EQ(jobs[i].screenshot, expected[i].screenshot) << "job " << i;
    if (expected[i].screenshot) EXPECT_EQ(jobs[i].frame_number, expected[i].frame_number) << "job " << i;
    ASSERT_FALSE(jobs[i].first_bytes.empty()) << "job " << i;
    EXPECT_EQ(jobs[i].first_bytes.back(), expected[i].last_list) << "job " << i;
  }
}

TEST_F(MainLoopTest, QuitEventStillRunsThePassAndLostDeviceEndsAtOnce) {
  Start();
  MainLoop loop(parts_);
  const std::uint64_t start = Vblank();
  SDL_Event quit{};
  quit.type = SDL_EVENT_QUIT;
  ASSERT_TRUE(SDL_PushEvent(&quit));
  EXPECT_EQ(loop.Pass(MonotonicNanoseconds() + 34 * kMs), MainLoop::PassResult::Quit);
  EXPECT_GT(Vblank(), start);
  EXPECT_EQ(Records().size(), 1u);

  lose_device_at_ = 2;  // the job handed back by the next submit reports the loss
  MainLoop again(parts_);
  const std::uint64_t t = MonotonicNanoseconds();
  EXPECT_EQ(again.Pass(t + 17 * kMs), MainLoop::PassResult::Continue);
  EXPECT_EQ(again.Pass(t + 34 * kMs), MainLoop::PassResult::Continue);
  EXPECT_EQ(gpu_reports_, 0);
  EXPECT_EQ(again.Pass(t + 51 * kMs), MainLoop::PassResult::GpuLost);
  EXPECT_EQ(gpu_reports_, 1);
  EXPECT_EQ(gpu_reason_, "vkQueueSubmit: VK_ERROR_DEVICE_LOST") << "the failing job's reason reaches the report";
}

TEST(GpuLostReport, NamesTheFailingVulkanCallWhenKnown) {
  const ProblemReport named = GpuLostReport("vkAcquireNextImageKHR: VK_ERROR_SURFACE_LOST_KHR");
  EXPECT_EQ(named.title, "The graphics device stopped working");
  ASSERT_EQ(named.details.size(), 2u);
  EXPECT_EQ(named.details[0], (std::pair<std::string, std::string>{"Vulkan failure",
                                                                     "vkAcquireNextImageKHR: VK_ERROR_SURFACE_LOST_KHR"}));
  EXPECT_EQ(named.details[1].first, "Session log");
  const ProblemReport unnamed = GpuLostReport("");
  ASSERT_EQ(unnamed.details.size(), 1u);
  EXPECT_EQ(unnamed.details[0].first, "Session log");
}

TEST_F(MainLoopTest, FastForwardRunsUndrawnTicksUpToTheTargetWithoutOvershoot) {
  Start();
  const std::uint64_t start = Vblank();
  cl_.fast_until = static_cast<std::uint32_t>(start + 150);
  MainLoop loop(parts_);
  std::uint64_t t = MonotonicNanoseconds();
  for (int pass = 0; pass < 200 && Vblank() < start + 150; ++pass) {
    t += kMs;
    ASSERT_EQ(loop.Pass(t), MainLoop::PassResult::Continue);
  }
  EXPECT_EQ(Vblank(), start + 150);
  EXPECT_EQ(stats_.ticks_normal, 0u);  // fast ticks stay out of the statistics
  const std::vector<JobRecord> jobs = Records();
  int undrawn = 0, ticks = 0;
  for (const JobRecord& j : jobs) {
    ticks += j.tick_count;
    for (bool d : j.draw_flags) undrawn += d ? 0 : 1;
    EXPECT_TRUE(j.draw_flags.back());
  }
  EXPECT_EQ(ticks, 150);
  EXPECT_GT(undrawn, 0);
  // Within 60 vblanks of the target the loop slows to one tick per frame.
  EXPECT_GE(jobs.size(), 60u);
  EXPECT_EQ(jobs.back().tick_count, 1);
}

// settings.json edited while the game runs: the watcher polled by the loop
// reloads it, the command-line override stays, and the new presentation
// travels to the render thread in the next job.
TEST_F(MainLoopTest, EditedSettingsFileReachesTheNextJob) {
  std::string error;
  ASSERT_TRUE(settings_.Save(error)) << error;
  cl_.internal_scale = 3;
  SettingsWatcher watcher(settings_, [this](SettingsValues& v) { ApplyCommandLineOverrides(cl_, v); });
  parts_.settings_watcher = &watcher;
  presentation_.render_thread_running = true;
  presentation_.frame_cap = &cap_;
  settings_.AddObserver(kSettingsPresentation, [this](const Settings& s) { OnPresentationChanged(s, presentation_); });
  Start();
  MainLoop loop(parts_);
  ASSERT_EQ(loop.Pass(MonotonicNanoseconds()), MainLoop::PassResult::Continue);

  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a distinct write time
  Settings edit;
  std::vector<std::string> warnings;
  edit.Load(dir_ / "settings.json", warnings);
  SettingsValues v = edit.values();
  v.presentation.filter = kFilterSmooth;
  edit.Apply(v);
  ASSERT_TRUE(edit.Save(error)) << error;

  // The watcher looks once a second; the generous limit only bounds a
  // broken watcher, the loop ends as soon as the reload lands.
  const std::uint64_t until = MonotonicNanoseconds() + 10'000'000'000;
  while (MonotonicNanoseconds() < until && settings_.values().presentation.filter != kFilterSmooth) {
    ASSERT_EQ(loop.Pass(MonotonicNanoseconds()), MainLoop::PassResult::Continue);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(settings_.values().presentation.filter, kFilterSmooth);
  EXPECT_EQ(settings_.values().presentation.internal_scale, 3);
  const std::vector<JobRecord> jobs = Records();
  ASSERT_FALSE(jobs.empty());
  ASSERT_TRUE(jobs.back().presentation.has_value());
  EXPECT_EQ(jobs.back().presentation->filter, kFilterSmooth);
  EXPECT_EQ(jobs.back().presentation->internal_scale, 3);
  EXPECT_FALSE(jobs.front().presentation.has_value());
}

}  // namespace
}  // namespace main_loop_test
}  // namespace tavo::platform
