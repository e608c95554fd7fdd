#include "call_recorder.h"

#include <bit>
#include <cstring>

#include "framework/neighbour_calls.h"

namespace tavo::test {

float CallRecorder::Call::FloatArg(std::size_t i) const {
  // The word's bits are reinterpreted, not converted: 0x3F800000 reads as 1.0f. An index past the
  // recorded words gives 0.0f.
  return i < args.size() ? std::bit_cast<float>(args[i]) : 0.0f;
}

CallRecorder::CallRecorder() { game::SetNeighbourObserver(&CallRecorder::Observe, this); }

CallRecorder::~CallRecorder() { game::SetNeighbourObserver(nullptr, nullptr); }

void CallRecorder::Answer(const std::string& name, std::vector<std::uint32_t> values) {
  auto& queue = answers_[name];
  queue.insert(queue.end(), values.begin(), values.end());
}

void CallRecorder::AnswerFloat(const std::string& name, float value) {
  Answer(name, {std::bit_cast<std::uint32_t>(value)});
}

void CallRecorder::OnCall(const std::string& name, Action action) { actions_[name] = std::move(action); }

std::vector<std::string> CallRecorder::Names() const {
  std::vector<std::string> names;
  names.reserve(calls_.size());
  for (const Call& c : calls_) names.push_back(c.name);
  return names;
}

std::vector<CallRecorder::Call> CallRecorder::CallsOf(std::string_view name) const {
  std::vector<Call> out;
  for (const Call& c : calls_)
    if (c.name == name) out.push_back(c);
  return out;
}

std::size_t CallRecorder::Count(std::string_view name) const {
  std::size_t n = 0;
  for (const Call& c : calls_) n += c.name == name ? 1 : 0;
  return n;
}

std::uint32_t CallRecorder::Observe(void* context, const char* name, const std::uint32_t* args, std::size_t count) {
  auto* self = static_cast<CallRecorder*>(context);
  if (self->before_each_) self->before_each_();
  self->calls_.push_back(Call{name, std::vector<std::uint32_t>(args, args + count)});
  const Call& call = self->calls_.back();
  std::uint32_t answer = 0;
  // The action runs even when a scripted value is pending, for its side effects; that value then
  // replaces its result.
  if (auto a = self->actions_.find(std::string_view(name)); a != self->actions_.end()) answer = a->second(call);
  if (auto q = self->answers_.find(std::string_view(name)); q != self->answers_.end() && !q->second.empty()) {
    answer = q->second.front();
    q->second.pop_front();
  }
  return answer;
}

}  // namespace tavo::test
