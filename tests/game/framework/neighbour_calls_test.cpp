// The stand-in call seam and the tests' recorder of it, and the count of
// guest rand() draws.
#include <gtest/gtest.h>

#include <bit>

#include "call_recorder.h"
#include "framework/neighbour_calls.h"
#include "guest_memory_fixture.h"
#include "guest_random_counter.h"
#include "guest_libc.h"
#include "log_lines.h"

namespace tavo::test {
namespace neighbour_calls_test {
namespace {

using game::StandInCall;

// Checks that StandInCall hands a named call to the live CallRecorder, which logs it and picks the
// result: a scripted answer first, then the action set for that name, then 0. With no recorder
// alive the result is 0 and a log line is written once. The last test checks that
// GuestRandomCounter works out draws from the generator state in guest memory.
class NeighbourCallsTest : public GuestMemoryFixture {};

TEST_F(NeighbourCallsTest, RecordsCallsInOrderWithScriptedAnswers) {
  CallRecorder calls;
  calls.Answer("GetPlayerCount", {2, 1});
  int actions = 0;
  calls.OnCall("DrawWeapons", [&](const CallRecorder::Call& c) {
    ++actions;
    // The result follows the first argument: 0x1000 gives 0x1001 and 7 gives 8. A call without
    // arguments would make at(0) throw.
    return c.args.at(0) + 1;
  });
  EXPECT_EQ(StandInCall("GetPlayerCount", "flight scene"), 2u);
  EXPECT_EQ(StandInCall("DrawWeapons", "aircraft code", {0x1000, 0x2000}), 0x1001u);
  // Scripts are kept per name, so the DrawWeapons call in between used up none of this one.
  EXPECT_EQ(StandInCall("GetPlayerCount", "flight scene"), 1u);
  EXPECT_EQ(StandInCall("GetPlayerCount", "flight scene"), 0u);  // script used up
  EXPECT_EQ(StandInCall("DrawWeapons", "aircraft code", {7}), 8u);
  EXPECT_EQ(actions, 2);
  EXPECT_EQ(calls.Names(), (std::vector<std::string>{"GetPlayerCount", "DrawWeapons", "GetPlayerCount",
                                                     "GetPlayerCount", "DrawWeapons"}));
  const auto weapons = calls.CallsOf("DrawWeapons");
  ASSERT_EQ(weapons.size(), 2u);
  EXPECT_EQ(weapons[0].args, (std::vector<std::uint32_t>{0x1000, 0x2000}));
  EXPECT_EQ(calls.Count("GetPlayerCount"), 3u);
}

TEST_F(NeighbourCallsTest, ScriptedAnswerWinsOverActionAndFloatsTravelAsBits) {
  CallRecorder calls;
  calls.OnCall("GetHeight", [](const CallRecorder::Call&) { return 5u; });
  calls.AnswerFloat("GetHeight", -2.5f);
  EXPECT_EQ(std::bit_cast<float>(StandInCall("GetHeight", "world")), -2.5f);
  // The script held one value, so this call falls through to the action's 5.
  EXPECT_EQ(StandInCall("GetHeight", "world", {std::bit_cast<std::uint32_t>(0.75f)}), 5u);
  EXPECT_EQ(calls.calls().back().FloatArg(0), 0.75f);
}

TEST_F(NeighbourCallsTest, WithoutRecorderAnswersZeroAndLogsOnce) {
  { CallRecorder gone; }
  EXPECT_EQ(StandInCall("NeighbourSeamProbe", "probe area", {1, 2, 3}), 0u);
  EXPECT_EQ(StandInCall("NeighbourSeamProbe", "probe area", {1, 2, 3}), 0u);
  EXPECT_EQ(CountLogLinesEver("NeighbourSeamProbe: stand-in until the probe area lands"), 1);
}

TEST_F(NeighbourCallsTest, CountsGuestRandomDraws) {
  WriteU32(0x401D74, 0x00500000);
  WriteU32(0x00500000 + 88, 0x12345678);
  GuestRandomCounter counter;
  EXPECT_EQ(counter.Draws(), 0u);
  for (int i = 0; i < 37; ++i) sce::GuestRandom();
  EXPECT_EQ(counter.Draws(), 37u);
  counter.Restart();
  sce::GuestRandom();
  EXPECT_EQ(counter.Draws(), 1u);
  // A state the generator does not reach within the limit.
  WriteU32(0x00500000 + 88, 0x12345678);
  // Restart took its start after 37 draws, so the rewritten seed lies behind it and 1000 steps
  // forward do not find it.
  EXPECT_FALSE(counter.Draws(1000).has_value());
}

}  // namespace
}  // namespace neighbour_calls_test
}  // namespace tavo::test
