// Counts the draws translated code takes from the guest C library's rand()
// (ps2lib GuestRandom): the generator is a 32-bit linear congruence whose
// state sits in guest memory, so the number of draws between two moments is
// the number of steps from the first state to the second. The game shares
// one generator among all its code, so how many numbers a routine draws is
// part of its behaviour.
//
// The game's random table (512 floats that RandomTableFloat hands out in
// turn) has a counter of its own: the index word 0x411780 counts up once per
// draw without wrapping, so RandomTableCounter counts its draws as the
// word's difference.
#pragma once

#include <cstdint>
#include <optional>

namespace tavo::test {

class GuestRandomCounter {
 public:
  // Remembers the generator's state now (the state word is found through the
  // guest word 0x401D74, +88, as GuestRandom finds it).
  GuestRandomCounter();
  // Draws taken since construction (or the last Restart), or nothing when the
  // state is not reached within `limit` steps.
  std::optional<std::uint32_t> Draws(std::uint32_t limit = 1u << 20) const;
  void Restart();

 private:
  std::uint32_t start_;
};

class RandomTableCounter {
 public:
  // Remembers the index word 0x411780 now.
  RandomTableCounter();
  // Table draws taken since construction (or the last Restart).
  std::uint32_t Draws() const;
  void Restart();

 private:
  std::uint32_t start_;
};

}  // namespace tavo::test
