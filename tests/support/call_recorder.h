// Records the calls translated code makes into the stand-ins of areas that
// have not landed yet (game/framework/neighbour_calls.h): names and argument
// words in call order, with scripted answers. While a recorder lives it is
// the one observer of all stand-in calls; it removes itself when destroyed.
//
//   CallRecorder calls;
//   calls.Answer("GetPlayerCount", {2});                  // answers in order, then 0
//   calls.OnCall("DrawPlayerHud", [](const CallRecorder::Call& c) { ...; return 0u; });
//   RenderFlightFrame();
//   EXPECT_EQ(calls.Names(), (std::vector<std::string>{"BeginEffectPass", ...}));
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::test {

class CallRecorder {
 public:
  struct Call {
    std::string name;
    std::vector<std::uint32_t> args;
    float FloatArg(std::size_t i) const;
  };
  using Action = std::function<std::uint32_t(const Call&)>;

  CallRecorder();
  ~CallRecorder();
  CallRecorder(const CallRecorder&) = delete;
  CallRecorder& operator=(const CallRecorder&) = delete;

  // The next calls of `name` answer these values in order; once they are used
  // up the call answers 0 (or what an action gives).
  void Answer(const std::string& name, std::vector<std::uint32_t> values);
  void AnswerFloat(const std::string& name, float value);
  // Runs `action` on every call of `name` (after recording it); its result is
  // the answer unless a scripted value is pending.
  void OnCall(const std::string& name, Action action);
  // Runs `hook` at every stand-in call before it is recorded (a test's probe
  // of guest state between the calls).
  void BeforeEach(std::function<void()> hook) { before_each_ = std::move(hook); }
  // Records a call the test observed by other means (a real function's
  // effect found by a probe), in order with the stand-in calls.
  void Insert(Call call) { calls_.push_back(std::move(call)); }

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<std::string> Names() const;
  std::vector<Call> CallsOf(std::string_view name) const;
  std::size_t Count(std::string_view name) const;
  void Clear() { calls_.clear(); }

 private:
  static std::uint32_t Observe(void* context, const char* name, const std::uint32_t* args, std::size_t count);

  std::vector<Call> calls_;
  std::map<std::string, std::deque<std::uint32_t>, std::less<>> answers_;
  std::map<std::string, Action, std::less<>> actions_;
  std::function<void()> before_each_;
};

}  // namespace tavo::test
