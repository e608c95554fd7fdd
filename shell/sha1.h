// SHA-1 (FIPS 180-4) for the disc image and the game executable. The
// compression uses the processor's SHA instructions where present and the
// portable form elsewhere; both give the same digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavo::platform {

class Sha1 {
 public:
  Sha1() { Reset(); }
  void Reset();
  void Update(const void* bytes, std::size_t count);
  // 40 lower-case hex digits. Single use: Reset before hashing again.
  std::string FinishHex();

 private:
  std::uint32_t h_[5];
  std::uint64_t count_;
  std::uint8_t block_[64];
  std::size_t buffered_;
};

std::string Sha1Hex(const void* bytes, std::size_t count);

// The two compression routines over whole 64-byte blocks (for tests and the
// benchmark); Sha1 picks one once per process.
void Sha1CompressPortable(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t block_count);
void Sha1CompressHardware(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t block_count);
bool Sha1HardwareAvailable();

}  // namespace tavo::platform
