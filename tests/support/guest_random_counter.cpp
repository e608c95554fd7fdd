/*
 * Counts random draws by comparing a remembered guest word with its present value, by replaying
 * the generator or by subtracting.
 */
#include "guest_random_counter.h"

#include "guest_memory.h"

namespace tavo::test {

namespace {

std::uint32_t State() { return guest::LoadU32(guest::LoadU32(0x401D74u) + 88u); }
std::uint32_t TableIndex() { return guest::LoadU32(0x411780u); }

}  // namespace

GuestRandomCounter::GuestRandomCounter() : start_(State()) {}

void GuestRandomCounter::Restart() { start_ = State(); }

std::optional<std::uint32_t> GuestRandomCounter::Draws(std::uint32_t limit) const {
  const std::uint32_t now = State();
  std::uint32_t s = start_;
  // The limit is inclusive, and 0 draws is tested before any step: from state 0, a present state
  // of 12345 gives 1.
  for (std::uint32_t n = 0; n <= limit; ++n) {
    if (s == now) return n;
    s = s * 1103515245u + 12345u;
  }
  return std::nullopt;
}

RandomTableCounter::RandomTableCounter() : start_(TableIndex()) {}

std::uint32_t RandomTableCounter::Draws() const { return TableIndex() - start_; }

void RandomTableCounter::Restart() { start_ = TableIndex(); }

}  // namespace tavo::test
