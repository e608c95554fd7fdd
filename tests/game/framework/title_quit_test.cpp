// The development program on the title disc (title_disc.h) with the keyboard
// as the live pad, driven through the X server (XTest) as a person would:
// Start leaves the press-start screen, Up moves list 0's cursor onto QUIT
// GAME (the last item), Enter confirms, and the program ends by itself.
//
// Nothing here waits a fixed time. A key press could be missed (the
// program's window may lose the focus to another test's window, or the host
// may be too busy to look at the keyboard while the key is down), so every
// key is held until the run's input log (--record-input), which holds the
// pads the pad library handed to the game tick by tick, shows it down; a
// press counts by the runs of ticks its button was down in. The menu's first frame is seen through the
// RAM dump the program writes at the first entry of the menu's step
// (--dump-ram-at).
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "display.h"
#include "input_log.h"
#include "temp_dir.h"
#include "title_disc.h"
#include "xtest_input.h"

namespace tavo::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Port 1's buttons in the input log, active low, in the pad's bit order.
constexpr int kStartBit = 3, kUpBit = 4, kDownBit = 6, kCrossBit = 14;
// The menu's per-frame step in state 6 (the menu shown and taking input).
constexpr const char* kMenuHook = "22D84C";
// The title's list 0: six items are enabled with this disc's empty records
// (0, 3, 6, 7, 8 and QUIT GAME), the cursor starts on the first.
constexpr int kEnabledItems = 6, kQuitPosition = 5;
// Menu repeats start once a button has been held for 31 frames: a press must
// be shorter for one move per press.
constexpr std::uint64_t kRepeatTicks = 31;
// Start taken on the press-start screen shows the menu after the title's fade
// in of half a second.
constexpr std::uint64_t kMenuAppearsTicks = 60;
// Generous, for a machine under heavy load: the boot (up to the first tick in
// the input log), every other wait, and the whole run.
constexpr double kBootSeconds = 300, kTimeoutSeconds = 120;
constexpr int kRunSeconds = 560;

struct PadRecord {
  std::uint64_t tick = 0;
  std::uint16_t buttons = 0xFFFF;
};

std::vector<PadRecord> ReadInputLog(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  std::vector<PadRecord> records;
  // Whole records only: the program may be writing the last one.
  for (std::size_t at = 8; at + platform::kInputLogRecordBytes <= bytes.size(); at += platform::kInputLogRecordBytes) {
    PadRecord r;
    for (int i = 7; i >= 0; --i) r.tick = (r.tick << 8) | bytes[at + static_cast<std::size_t>(i)];
    r.buttons = static_cast<std::uint16_t>(bytes[at + 9] | bytes[at + 10] << 8);
    records.push_back(r);
  }
  return records;
}

struct HeldRun {
  std::uint64_t first = 0, end = 0;  // ticks: the first held, the first let go
};

// The finished runs of ticks in which `bit` was held, begun after `after`.
std::vector<HeldRun> RunsOf(const std::vector<PadRecord>& records, int bit, std::uint64_t after) {
  std::vector<HeldRun> runs;
  bool held = false;
  HeldRun run;
  for (const PadRecord& r : records) {
    const bool down = (r.buttons >> bit & 1) == 0;
    if (down && !held) run.first = r.tick;
    if (!down && held && run.first > after) {
      run.end = r.tick;
      runs.push_back(run);
    }
    held = down;
  }
  return runs;
}

class TitleQuit : public ::testing::Test {
 protected:
  void TearDown() override {
    // A test that failed half-way does not wait for the program's time limit.
    if (!Exited() && pid_.load() > 0) kill(static_cast<pid_t>(pid_.load()), SIGKILL);
    if (program_.joinable()) program_.join();
  }

  bool Exited() const { return exited_.load(); }

  // Polls `done` until it holds, the program has ended, or the time is up.
  static bool WaitFor(const std::function<bool()>& done, double seconds = kTimeoutSeconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  std::uint64_t LastLoggedTick() const {
    const std::vector<PadRecord> records = ReadInputLog(input_log_);
    return records.empty() ? 0 : records.back().tick;
  }

  // Presses the key until the game has had it down for a tick, lets it go
  // and returns the runs of `bit` the game got after tick `after`, once the
  // last of them has ended (or the program has). A press of a fixed length
  // would be missed by a host too busy to look at the keyboard while the key
  // is down; a press split by a focus change gives two runs.
  std::vector<HeldRun> Press(unsigned long keysym, int bit, std::uint64_t after) {
    auto held_since = [&] {
      for (const PadRecord& r : ReadInputLog(input_log_))
        if (r.tick > after && (r.buttons >> bit & 1) == 0) return true;
      return false;
    };
    bool held = false;
    // Pressed again (with the focus given back) every second it is not seen.
    for (int second = 0; second < kTimeoutSeconds && !held && !Exited(); ++second) {
      x_.Key(keysym, true);
      held = WaitFor([&] { return Exited() || held_since(); }, 1.0);
    }
    x_.Key(keysym, false);
    EXPECT_TRUE(held || Exited()) << "the game never had the key down";
    const bool ended = WaitFor([&] {
      if (Exited()) return true;
      const std::vector<PadRecord> records = ReadInputLog(input_log_);
      return !records.empty() && records.back().tick > after && (records.back().buttons >> bit & 1) == 1;
    });
    EXPECT_TRUE(ended) << "the game's ticks stopped reaching the input log";
    std::vector<HeldRun> runs = RunsOf(ReadInputLog(input_log_), bit, after);
    for (const HeldRun& run : runs)
      EXPECT_LT(run.end - run.first, kRepeatTicks) << "a press held long enough to repeat moves the cursor again";
    return runs;
  }

  // What the run shows so far, for failure messages: the ticks and button
  // runs of the input log and the session log (as far as it was written).
  std::string Progress() const {
    const std::vector<PadRecord> records = ReadInputLog(input_log_);
    std::string text = "input log: " + std::to_string(records.size()) + " records, last tick " +
                       std::to_string(records.empty() ? 0 : records.back().tick) + "; runs held:";
    for (const auto& [name, bit] : {std::pair{"start", kStartBit}, {"up", kUpBit}, {"down", kDownBit},
                                    {"cross", kCrossBit}})
      for (const HeldRun& run : RunsOf(records, bit, 0))
        text += std::string(" ") + name + " " + std::to_string(run.first) + ".." + std::to_string(run.end);
    return text + "\n" + ReadFileText(user_ / "logs" / "session.log");
  }

  TempDir dir_;
  const fs::path user_ = dir_ / "user";
  const fs::path input_log_ = user_ / "inputs" / "input.tvoi";
  XTestInput x_;
  std::thread program_;
  std::atomic<long> pid_{0};
  std::atomic<bool> exited_{false};
  ChildResult result_;
};

TEST_F(TitleQuit, QuitGameInTheTitleMenuEndsTheLiveRun) {
  CORVANEL_REQUIRE_DISPLAY();
  const fs::path image = dir_ / "disc.iso";
  ASSERT_TRUE(PrepareTitleRun(user_, image));
  const fs::path menu_dump = user_ / "dumps" / (std::string("ram_00") + kMenuHook + "_1.bin");

  // Live pads from the keyboard with the default controls (no controls.ini
  // yet: Esc pauses, the arrows move, Enter accepts). No --exit-at: the run
  // ends by itself or at the time limit.
  program_ = std::thread([&] {
    result_ = RunProgram({CORVANEL_DEV_PROGRAM, "--user-data", user_.string(), "--iso", image.string(),
                          "--record-input", "--dump-ram-at", std::string(kMenuHook) + ":1"},
                         {}, kRunSeconds, [&](long pid) { pid_ = pid; });
    exited_ = true;
  });
  ASSERT_TRUE(WaitFor([&] { return pid_.load() != 0; })) << "the program did not start";
  std::string error;
  ASSERT_TRUE(x_.AttachToWindowOf(pid_.load(), kBootSeconds, error)) << error;
  ASSERT_TRUE(WaitFor([&] { return Exited() || LastLoggedTick() > 0; }, kBootSeconds))
      << "no tick in the input log\n" << Progress();

  // Start, until the menu has come up: presses the title does not take yet
  // (its clock under two seconds, the background still fading in) are
  // pressed again. A press that was taken shows the menu once the title has
  // faded in (0.5 s, 30 ticks): no press follows before that time has passed
  // twice over, so none reaches the menu.
  std::uint64_t after = 0;
  for (int attempt = 0; attempt < 20 && !fs::exists(menu_dump) && !Exited(); ++attempt) {
    const std::vector<HeldRun> runs = Press(XK_Escape, kStartBit, after);
    if (runs.empty()) continue;
    after = runs.back().end;
    WaitFor([&] { return fs::exists(menu_dump) || Exited() || LastLoggedTick() >= after + kMenuAppearsTicks; });
  }
  ASSERT_TRUE(fs::exists(menu_dump)) << "the menu did not come up\n" << Progress();

  // Up from the first item wraps round to QUIT GAME; each press the game got
  // moves the cursor by one (two runs when a press was split: then Down).
  int position = 0;
  for (int attempt = 0; attempt < 10 && position != kQuitPosition && !Exited(); ++attempt) {
    const bool up = position == 0;
    const std::vector<HeldRun> runs = Press(up ? XK_Up : XK_Down, up ? kUpBit : kDownBit, after);
    const int moves = static_cast<int>(runs.size());
    position = ((position + (up ? -moves : moves)) % kEnabledItems + kEnabledItems) % kEnabledItems;
    if (!runs.empty()) after = runs.back().end;
  }
  ASSERT_EQ(position, kQuitPosition) << Progress();

  // Enter confirms QUIT GAME; pressed again only when the game did not get it.
  for (int attempt = 0; attempt < 10 && !Exited(); ++attempt) {
    if (!Press(XK_Return, kCrossBit, after).empty()) break;
  }
  ASSERT_TRUE(WaitFor([&] { return Exited(); })) << "the program did not end after QUIT GAME\n" << Progress();
  program_.join();

  ASSERT_TRUE(result_.exited) << result_.output;
  EXPECT_EQ(result_.exit_code, 0) << result_.output;
  const std::string log = ReadFileText(user_ / "logs" / "session.log");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  EXPECT_NE(log.find("QUIT GAME in the main menu and save texts for a computer: on"), std::string::npos) << log;
  EXPECT_NE(log.find("the game asked to quit (QUIT GAME): the main loop ends"), std::string::npos) << log;
  EXPECT_NE(log.find("clean exit"), std::string::npos) << log;
}

}  // namespace
}  // namespace tavo::test
