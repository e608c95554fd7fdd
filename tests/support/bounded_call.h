// Calls that could wait forever (an open of a FIFO nobody writes to), run
// with a time limit, so that a test of them fails instead of hanging.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <utility>

namespace tavo::test {

// A generous limit for a call that should return at once.
inline constexpr int kBoundedCallSeconds = 30;

// Runs `body` on a thread of its own and waits at most `limit_seconds` for
// its result. Nothing when it has not returned by then: its thread is left
// behind, waiting, and ends with the process, so `body` must own everything
// it uses (capture by value).
template <typename Result>
std::optional<Result> CallWithin(std::function<Result()> body, int limit_seconds = kBoundedCallSeconds) {
  std::packaged_task<Result()> task(std::move(body));
  std::future<Result> result = task.get_future();
  std::thread(std::move(task)).detach();
  if (result.wait_for(std::chrono::seconds(limit_seconds)) != std::future_status::ready) return std::nullopt;
  return result.get();
}

}  // namespace tavo::test
