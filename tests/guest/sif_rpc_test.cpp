#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "guest_memory_fixture.h"
#include "log_lines.h"
#include "sce_runtime.h"
#include "sif_rpc.h"

namespace tavo::sce {
namespace sif_rpc_test {
namespace {

using test::CountLogLines;

// A stand-in IOP service that records each call and answers with a reply
// that echoes the function number into the first output word.
class RecordingService : public platform::iop::RpcService {
 public:
  RecordingService(std::uint32_t id, const char* name, bool writes_reply) : id_(id), name_(name), writes_(writes_reply) {}
  std::uint32_t ServerId() const override { return id_; }
  const char* Name() const override { return name_; }
  void Call(std::uint32_t fno, const std::uint8_t* input, std::uint32_t input_size, std::uint8_t* output,
            std::uint32_t output_size) override {
    Received r{fno, input != nullptr, output != nullptr,
               std::vector<std::uint8_t>(input, input + input_size),
               std::vector<std::uint8_t>(output, output + output_size)};
    calls.push_back(std::move(r));
    if (writes_ && output_size >= 4) std::memcpy(output, &fno, 4);
  }
  struct Received {
    std::uint32_t fno;
    bool had_input, had_output;
    std::vector<std::uint8_t> input, output;
  };
  std::vector<Received> calls;

 private:
  std::uint32_t id_;
  const char* name_;
  bool writes_;
};

class SifRpcTest : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    auto& services = SceRuntime::Instance().rpc_services;
    services.clear();
    services.push_back(std::make_unique<RecordingService>(0x81000101u, "SOUND", true));
    services.push_back(std::make_unique<RecordingService>(0x80000210u, "USBJOY", false));
    sound_ = static_cast<RecordingService*>(services[0].get());
    usb_ = static_cast<RecordingService*>(services[1].get());
  }
  void TearDown() override {
    SceRuntime::Instance().rpc_services.clear();
    GuestMemoryFixture::TearDown();
  }
  RecordingService* sound_ = nullptr;
  RecordingService* usb_ = nullptr;
};

TEST_F(SifRpcTest, BindWritesTheServerWordsOrLeavesTheClientUnchanged) {
  EXPECT_EQ(BindRpcClient(0x1000, 0x81000101u, 0), 0);
  EXPECT_EQ(ReadU32(0x1000 + 16), 0x81000101u);
  EXPECT_EQ(ReadU32(0x1000 + 36), 0x000F0101u);
  EXPECT_EQ(FindRpcService(0x80000210u), usb_);

  WriteU32(0x2000 + 16, 0x5555);
  EXPECT_EQ(BindRpcClient(0x2000, 0x81000102u, 0), -1);
  EXPECT_EQ(BindRpcClient(0x2000, 0x81000103u, 0), -1);
  EXPECT_EQ(ReadU32(0x2000 + 16), 0x5555u);
  EXPECT_EQ(ReadU32(0x2000 + 36), 0u);
  EXPECT_EQ(test::CountLogLinesEver("bind to unknown RPC server 0x81000102"), 1);
  EXPECT_EQ(test::CountLogLinesEver("bind to unknown RPC server"), 1);  // one key for every id
}

TEST_F(SifRpcTest, CallCopiesTheSendBlockInAndTheWholeReceiveAreaBack) {
  ASSERT_EQ(BindRpcClient(0x1000, 0x81000101u, 0), 0);
  WriteWords(0x3000, {0x11111111u, 0x22222222u});
  WriteWords(0x4000, {0xAAAAAAAAu, 0xBBBBBBBBu, 0xCCCCCCCCu, 0xDDDDDDDDu});
  EXPECT_EQ(CallRpc(0x1000, 7, 0, 0x3000, 8, 0x4000, 16, 0, 0), 0);
  ASSERT_EQ(sound_->calls.size(), 1u);
  const auto& call = sound_->calls[0];
  EXPECT_EQ(call.fno, 7u);
  EXPECT_EQ(call.input, std::vector<std::uint8_t>({0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22}));
  // The service saw the guest's current receive area.
  ASSERT_EQ(call.output.size(), 16u);
  EXPECT_EQ(call.output[4], 0xBB);
  EXPECT_EQ(ReadU32(0x4000), 7u);  // its reply
  EXPECT_EQ(ReadU32(0x400C), 0xDDDDDDDDu);
  EXPECT_TRUE(usb_->calls.empty());
}

TEST_F(SifRpcTest, CallWithoutSendBlockGivesNullInputAndWritesTheAreaBackUntouched) {
  ASSERT_EQ(BindRpcClient(0x1000, 0x80000210u, 0), 0);
  WriteWords(0x01FFFFF0u, {1, 2, 3, 4});
  EXPECT_EQ(CallRpc(0x1000, 1, 1, 0x3000, 0, 0x01FFFFF0u, 16, 0x00123450u, 0), 0);
  EXPECT_EQ(CallRpc(0x1000, 1, 1, 0x3000, -4, 0x01FFFFF0u, 16, 0x00123450u, 0), 0);
  ASSERT_EQ(usb_->calls.size(), 2u);
  EXPECT_FALSE(usb_->calls[0].had_input);
  EXPECT_TRUE(usb_->calls[0].input.empty());
  EXPECT_EQ(usb_->calls[0].output.size(), 16u);
  EXPECT_EQ(ReadU32(0x01FFFFFCu), 4u);
  EXPECT_EQ(test::CountLogLinesEver("RPC end function 0x00123450 not called"), 1);
}

TEST_F(SifRpcTest, CallOnAnUnboundClientFails) {
  EXPECT_EQ(CallRpc(0x5000, 1, 0, 0, 0, 0x4000, 4, 0, 0), -1);
  EXPECT_EQ(test::CountLogLinesEver("RPC call on an unbound client 0x00005000"), 1);
  EXPECT_TRUE(sound_->calls.empty());
}

// Each block passes through IOP RAM: up to its size the call goes through, beyond it the call fails before any
// buffer is made, the service is not called and the receive area is left alone.
TEST_F(SifRpcTest, CallWithABlockLargerThanIopRamFails) {
  ASSERT_EQ(BindRpcClient(0x1000, 0x81000101u, 0), 0);
  constexpr std::int32_t kIop = static_cast<std::int32_t>(IopRam::kSize);
  WriteU32(0x4000, 0x5A5A5A5Au);
  struct Case {
    std::int32_t send, receive;
  };
  for (const Case c : {Case{kIop + 1, 4}, Case{4, kIop + 1}, Case{0x7FFFFFFF, 0x7FFFFFFF}, Case{16, 0x40000000}})
    EXPECT_EQ(CallRpc(0x1000, 3, 0, 0x3000, c.send, 0x4000, c.receive, 0, 0), -1) << c.send << " " << c.receive;
  EXPECT_TRUE(sound_->calls.empty());
  EXPECT_EQ(ReadU32(0x4000), 0x5A5A5A5Au);
  EXPECT_EQ(test::CountLogLinesEver("RPC call to SOUND with send size"), 1);
  EXPECT_EQ(test::CountLogLinesEver("RPC call to SOUND with send size 2097153 and receive size 4: larger than the "
                                    "2097152 bytes of IOP RAM"),
            1);

  EXPECT_EQ(CallRpc(0x1000, 3, 0, 0x3000, kIop, 0x4000, kIop, 0, 0), 0);
  ASSERT_EQ(sound_->calls.size(), 1u);
  EXPECT_EQ(sound_->calls[0].input.size(), IopRam::kSize);
  EXPECT_EQ(sound_->calls[0].output.size(), IopRam::kSize);
  EXPECT_EQ(ReadU32(0x4000), 3u);
}

TEST_F(SifRpcTest, ModuleLoadsAndSifDmaHandOutIncreasingIds) {
  WriteString(0x6000, "cdrom0:\\IRX\\LIBSD.IRX;1");
  // Module ids run from 32 over the whole process, and every load logs its
  // line: the loads made before this test (by other tests or repeats) are
  // the lines already in the log.
  const int earlier_loads = test::CountLogLinesEver("replaced by the port");
  EXPECT_EQ(LoadIopModule(0x6000, 0, 0), 32 + earlier_loads);
  EXPECT_EQ(LoadIopModule(0x6000), 33 + earlier_loads);
  EXPECT_EQ(CountLogLines("IOP module cdrom0:\\IRX\\LIBSD.IRX;1 replaced by the port"), 2);

  std::uint8_t* iop = IopRam::Instance().Data();
  std::memset(iop, 0, IopRam::kSize);
  WriteBytes(0x7000, {1, 2, 3, 4, 5, 6, 7, 8});
  // Records: {source, destination, size, attributes}.
  WriteWords(0x8000, {
                         0x7000, 0x100, 8, 0,          // copied
                         0x7000, 0x1FFFF0u, 32, 0,     // past the end of IOP RAM: skipped
                         0x7000, 0xFFFFFFF8u, 16, 0,   // destination + size wraps in 32 bits: skipped
                         0xC0000000u, 0x200, 8, 0,     // source without a host pointer: skipped
                         0x7004, 0x1FFFFCu, 4, 0,      // the last IOP word
                     });
  // Transfer ids count on from 1 over the whole process.
  const std::int32_t id = sceSifSetDma(0x8000, 5);
  EXPECT_GE(id, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(iop + 0x100, iop + 0x108), std::vector<std::uint8_t>({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(iop[0x1FFFF0], 0);
  EXPECT_EQ(iop[0x200], 0);
  EXPECT_EQ(std::vector<std::uint8_t>(iop + 0x1FFFFC, iop + 0x200000), std::vector<std::uint8_t>({5, 6, 7, 8}));
  EXPECT_EQ(test::CountLogLinesEver("sceSifSetDma: transfer out of range"), 1);
  EXPECT_EQ(sceSifSetDma(0x8000, 0), id + 1);
  EXPECT_EQ(SifDmaStatus(id + 1), -1);
  EXPECT_EQ(SifDmaStatus(12345), -1);
}

}  // namespace
}  // namespace sif_rpc_test
}  // namespace tavo::sce
