// Guest memory set up for the game's pad layer: the main context in place, a
// small USB stick server answering under the stick server's id (neutral
// sticks unless a test sets a reply), and pads published per port.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "guest_memory_fixture.h"
#include "pad_state.h"
#include "rpc_service.h"

namespace tavo::test {

constexpr std::uint32_t kTestMainContext = 0x29F380u;

// The reply the test's stick server gives: 32 words (only their low bytes
// count), and how many calls it answered.
std::array<std::uint32_t, 32>& TestUsbReply();
std::array<std::uint32_t, 32> NeutralUsbReply();
int& TestUsbCalls();
// A small server under the USB stick server's id that answers function 2
// with TestUsbReply().
std::unique_ptr<platform::iop::RpcService> MakeTestUsbJoyService();

class GameInputFixture : public GuestMemoryFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // What the pad library reads for each port.
  platform::PadState pads_[2];
};

}  // namespace tavo::test
