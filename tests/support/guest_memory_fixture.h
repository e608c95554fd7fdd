// A test fixture over the one guest memory: write values at guest addresses,
// read them back, and start every test from zeroed RAM and scratchpad, a
// fresh invalid-access report map and the guest stack at its start.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "guest_memory.h"

namespace tavo::test {

class GuestMemoryFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static guest::GuestMemory& Memory() { return guest::GuestMemory::Instance(); }

  // Values are written and read through GuestMemory::Write/Read, so any
  // mapped address works (RAM, mirrors, scratchpad, hardware).
  static void WriteU8(std::uint32_t address, std::uint8_t value);
  static void WriteU16(std::uint32_t address, std::uint16_t value);
  static void WriteU32(std::uint32_t address, std::uint32_t value);
  static void WriteU64(std::uint32_t address, std::uint64_t value);
  static void WriteF32(std::uint32_t address, float value);
  static void WriteVector(std::uint32_t address, float x, float y, float z, float w);
  static void WriteWords(std::uint32_t address, const std::vector<std::uint32_t>& words);
  static void WriteBytes(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
  // The text and its terminating NUL.
  static void WriteString(std::uint32_t address, const std::string& text);

  static std::uint8_t ReadU8(std::uint32_t address);
  static std::uint16_t ReadU16(std::uint32_t address);
  static std::uint32_t ReadU32(std::uint32_t address);
  static std::uint64_t ReadU64(std::uint32_t address);
  static float ReadF32(std::uint32_t address);
  static std::vector<std::uint8_t> ReadBytes(std::uint32_t address, std::uint32_t size);
};

// Four floats from `address` on: a guest vector or matrix row (also for the
// builders that set up guest data outside a fixture).
void WriteGuestVector(std::uint32_t address, float x, float y, float z, float w);

}  // namespace tavo::test
