/*
 * Runs the pad library against a simulated pad and compares the bytes, return values and rumble
 * words it produces. The fixture routes the runtime's pad callback to an array of pad states, and
 * the tests open a port, set modes and read reports back from guest memory. Port state and rumble
 * outlive a single test, so set-up and tear-down both initialise the library again.
 */
#include "pad.h"

#include <gtest/gtest.h>

#include "guest_memory_fixture.h"
#include "sce_runtime.h"

namespace pad_test {

using namespace tavo::sce;

namespace {

constexpr std::uint32_t kReport = 0x10000;
constexpr std::uint32_t kActuator = 0x20000;

class PadLibrary : public tavo::test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    pads_[0].connected = 0x73;
    // Buttons are active low: 0xBFFE has only bits 0 and 14 clear. The report carries the low byte
    // first, hence 0xFE then 0xBF below.
    pads_[0].buttons = 0xBFFE;  // select and cross held
    for (int i = 0; i < 4; ++i) pads_[0].axes[i] = static_cast<std::uint8_t>(0x10 + i);
    for (int i = 0; i < 12; ++i) pads_[0].pressure[i] = static_cast<std::uint8_t>(0xA0 + i);
    // The mask keeps the index inside the two-element array. The lambda holds this fixture's
    // address, so TearDown must clear it before the object goes away.
    SceRuntime::Instance().pad_callback = [this](int port) { return pads_[port & 1]; };
    ASSERT_EQ(InitPadLibrary(), 1);
  }
  void TearDown() override {
    SceRuntime::Instance().pad_callback = nullptr;
    InitPadLibrary();
    GuestMemoryFixture::TearDown();
  }
  tavo::platform::PadState pads_[2];  // port 1 not connected
};

}  // namespace

TEST_F(PadLibrary, ReportFollowsTheModes) {
  // The 0xEE fill tells bytes that were never written from bytes written as zero.
  Memory().Fill(kReport, 0xEE, 32);
  EXPECT_EQ(PadRead(0, 0, kReport), 0);  // closed: untouched
  EXPECT_EQ(ReadU8(kReport), 0xEE);
  ASSERT_EQ(PadPortOpen(0, 0, 0), 1);
  EXPECT_EQ(PadGetState(0, 0), 6);

  struct Case {
    const char* what;
    std::int32_t main_mode;
    bool pressure;
    std::int32_t result;
    std::uint8_t id;
  };
  // The result is 2 header bytes plus 2 for each unit in the id's low digit: 0x41 gives 4, 0x73
  // gives 8, 0x79 gives 20. Pressure asked for in digital mode is accepted but changes nothing,
  // and must not carry over into the third case.
  const Case cases[] = {{"digital", 0, false, 4, 0x41},
                        {"digital, pressure asked", 0, true, 4, 0x41},
                        {"analog", 1, false, 8, 0x73},
                        {"analog with pressure", 1, true, 20, 0x79}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(PadPortOpen(0, 0, 0), 1);
    ASSERT_EQ(PadSetMainMode(0, 0, c.main_mode, 3), 1);
    if (c.pressure) {
      ASSERT_EQ(PadEnterPressureMode(0, 0), 1);
    }
    Memory().Fill(kReport, 0xEE, 32);
    EXPECT_EQ(PadRead(0, 0, kReport), c.result);
    const auto r = ReadBytes(kReport, 32);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], c.id);
    EXPECT_EQ(r[2], 0xFE);
    EXPECT_EQ(r[3], 0xBF);
    const bool analog = c.main_mode == 1;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r[4 + i], analog ? 0x10 + i : 0) << i;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(r[8 + i], analog && c.pressure ? 0xA0 + i : 0) << i;
    // All 32 bytes are written even when the result is only 4.
    for (int i = 20; i < 31; ++i) EXPECT_EQ(r[i], 0) << i;
    EXPECT_EQ(r[31], 0x5A);
  }
}

TEST_F(PadLibrary, OpenPortWithoutPad) {
  ASSERT_EQ(PadPortOpen(1, 0, 0), 1);
  Memory().Fill(kReport, 0xEE, 32);
  // Unlike a closed port, an open one without a pad does overwrite the buffer, though it also
  // returns 0.
  EXPECT_EQ(PadRead(1, 0, kReport), 0);
  EXPECT_EQ(ReadU8(kReport), 0xFF);
  for (std::uint32_t i = 1; i < 32; ++i) EXPECT_EQ(ReadU8(kReport + i), 0) << i;
  EXPECT_EQ(PadGetState(1, 0), 0);
  EXPECT_EQ(PadModeInfo(1, 0, 1, 0), 0);
  // Without any pad callback both ports read as not connected.
  SceRuntime::Instance().pad_callback = nullptr;
  ASSERT_EQ(PadPortOpen(0, 0, 0), 1);
  EXPECT_EQ(PadGetState(0, 0), 0);
  const tavo::platform::PadState neutral = GetPortPadState(0);
  EXPECT_EQ(neutral.connected, 0);
  EXPECT_EQ(neutral.buttons, 0xFFFF);
  for (std::uint8_t axis : neutral.axes) EXPECT_EQ(axis, 0x7F);
  for (std::uint8_t p : neutral.pressure) EXPECT_EQ(p, 0);
}

TEST_F(PadLibrary, ModeAndActuatorInformation) {
  ASSERT_EQ(PadPortOpen(0, 0, 0), 1);
  struct Case {
    std::int32_t term, index;
    std::int32_t digital, analog;
  };
  // Term 4 lists the modes by index whichever is active, with 0 past the end; terms 1 and 3 follow
  // the current mode.
  const Case cases[] = {{1, 0, 4, 7}, {2, -1, 2, 2}, {2, 0, 0, 7}, {3, 0, 0, 1},
                        {4, 0, 4, 4}, {4, 1, 7, 7}, {4, 2, 0, 0}, {5, 0, 0, 0}};
  for (const auto& c : cases) {
    PadSetMainMode(0, 0, 0, 0);
    EXPECT_EQ(PadModeInfo(0, 0, c.term, c.index), c.digital) << c.term << "/" << c.index;
    PadSetMainMode(0, 0, 1, 0);
    EXPECT_EQ(PadModeInfo(0, 0, c.term, c.index), c.analog) << c.term << "/" << c.index;
  }
  EXPECT_EQ(PadActuatorInfo(0, 0, -1), 2);
  EXPECT_EQ(PadActuatorInfo(0, 0, 0), 1);
  EXPECT_EQ(PadActuatorInfo(0, 0, 1), 1);
  EXPECT_EQ(PadActuatorInfo(0, 0, 2), 0);
  EXPECT_EQ(PadPressureModeInfo(0, 0), 1);
  EXPECT_EQ(GetPadRequestState(0, 0), 0);
}

TEST_F(PadLibrary, VibrationBecomesTheRumbleValue) {
  ASSERT_EQ(PadPortOpen(0, 0, 0), 1);
  struct Case {
    std::vector<std::uint8_t> map, data;
    std::uint16_t rumble;
  };
  // Each map entry routes the data byte at its position: 0 to the low rumble byte, 1 to the high
  // one, 0xFF nowhere. In the first case 200 is 0xC8, giving 0xC801; in the second, 9 arrives as
  // just 1.
  const Case cases[] = {
      {{0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, {1, 200, 0, 0, 0, 0}, 0xC801},
      {{1, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 9, 0, 0, 0, 0}, 0x0001},
      {{0, 0, 1, 1, 0xFF, 0xFF}, {5, 0, 7, 30, 0, 0}, 0x1E00},  // later entries win
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {1, 2, 3, 4, 5, 6}, 0x0000},
  };
  for (const auto& c : cases) {
    WriteBytes(kActuator, c.map);
    ASSERT_EQ(PadSetActuatorAlign(0, 0, kActuator), 1);
    // The data overwrites the map in guest memory, so the library must have kept its own copy of
    // the map.
    WriteBytes(kActuator, c.data);
    ASSERT_EQ(PadSetActuatorDirect(0, 0, kActuator), 1);
    EXPECT_EQ(SceRuntime::Instance().rumble[0], c.rumble);
  }
  EXPECT_EQ(SceRuntime::Instance().rumble[1], 0);
  InitPadLibrary();
  EXPECT_EQ(SceRuntime::Instance().rumble[0], 0);
}

TEST_F(PadLibrary, OtherPortsAndSlotsAnswerZeroAndChangeNothing) {
  ASSERT_EQ(PadPortOpen(0, 0, 0), 1);
  // As a map this differs from the initial 0xFF entries, so a wrongly accepted alignment would
  // show in port 0's map.
  WriteBytes(kActuator, {0, 1, 0, 1, 0, 1});
  struct Target {
    std::int32_t port, slot;
  };
  for (const Target t : {Target{2, 0}, Target{0, 1}, Target{-1, 0}}) {
    EXPECT_EQ(PadPortOpen(t.port, t.slot, 0), 0);
    EXPECT_EQ(PadGetState(t.port, t.slot), 0);
    EXPECT_EQ(PadRead(t.port, t.slot, kReport), 0);
    EXPECT_EQ(PadSetMainMode(t.port, t.slot, 1, 3), 0);
    EXPECT_EQ(PadEnterPressureMode(t.port, t.slot), 0);
    EXPECT_EQ(PadPressureModeInfo(t.port, t.slot), 0);
    EXPECT_EQ(PadActuatorInfo(t.port, t.slot, -1), 0);
    EXPECT_EQ(PadModeInfo(t.port, t.slot, 1, 0), 0);
    EXPECT_EQ(PadSetActuatorAlign(t.port, t.slot, kActuator), 0);
    EXPECT_EQ(PadSetActuatorDirect(t.port, t.slot, kActuator), 0);
  }
  EXPECT_EQ(PadPort(0).analog, 0);
  EXPECT_EQ(PadPort(0).actuator_map[0], 0xFF);
  // A report for either a connected or a missing pad would make this word nonzero.
  EXPECT_EQ(ReadU32(kReport), 0u);
  EXPECT_EQ(SceRuntime::Instance().rumble[0], 0);
}

}  // namespace pad_test
