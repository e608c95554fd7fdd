/*
 * Answers the game's USB joystick calls and pad reads with values the tests choose. The reply
 * block and call count are function-local statics shared by the fake service and the tests, so
 * SetUp resets both for each test.
 */
#include "game_input_fixture.h"

#include <cstring>
#include <memory>

#include "pad.h"
#include "rpc_service.h"
#include "sce_runtime.h"

namespace tavo::test {

namespace {

class TestUsbJoyService : public platform::iop::RpcService {
 public:
  std::uint32_t ServerId() const override { return 0x80000210u; }
  const char* Name() const override { return "USBJOY"; }
  void Call(std::uint32_t fno, const std::uint8_t*, std::uint32_t, std::uint8_t* output,
            std::uint32_t output_size) override {
    ++TestUsbCalls();
    // The reply is 32 words of 4 bytes, exactly 128; a null or smaller buffer stays untouched,
    // though the call is still counted.
    if (fno == 2 && output && output_size >= 128) std::memcpy(output, TestUsbReply().data(), 128);
  }
};

}  // namespace

std::unique_ptr<platform::iop::RpcService> MakeTestUsbJoyService() { return std::make_unique<TestUsbJoyService>(); }

std::array<std::uint32_t, 32>& TestUsbReply() {
  static std::array<std::uint32_t, 32> reply{};
  return reply;
}

int& TestUsbCalls() {
  static int calls = 0;
  return calls;
}

std::array<std::uint32_t, 32> NeutralUsbReply() {
  std::array<std::uint32_t, 32> r{};
  r.fill(128);
  r[0] = 0;
  // Sets words 10 and 11 for stick 0, 20 and 21 for stick 1.
  for (std::size_t stick = 0; stick < 2; ++stick) r[2 + 10 * stick + 8] = r[2 + 10 * stick + 9] = 255;
  return r;
}

void GameInputFixture::SetUp() {
  GuestMemoryFixture::SetUp();
  WriteU32(0x4104A8u, kTestMainContext);
  TestUsbReply() = NeutralUsbReply();
  TestUsbCalls() = 0;
  sce::SceRuntime& runtime = sce::SceRuntime::Instance();
  runtime.rpc_services.clear();
  runtime.rpc_services.push_back(MakeTestUsbJoyService());
  runtime.pad_callback = [this](int port) { return pads_[port & 1]; };
  sce::InitPadLibrary();
}

void GameInputFixture::TearDown() {
  sce::SceRuntime& runtime = sce::SceRuntime::Instance();
  runtime.rpc_services.clear();
  // The callback holds this fixture's pointer, so it must not outlive the fixture.
  runtime.pad_callback = nullptr;
  sce::InitPadLibrary();
  GuestMemoryFixture::TearDown();
}

}  // namespace tavo::test
