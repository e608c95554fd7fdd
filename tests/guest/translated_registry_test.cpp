/*
 * Checks the process-wide table from guest addresses to translated functions, the calls made
 * through it, the guest stack, the hooks and the offsets of host code. An indirect call looks up
 * the address, passes the argument block on and fills the caller's result. The registry, the hooks
 * and the request ring outlive a single test. Tests therefore change the registry or abort only in
 * a child process, and otherwise use up or replace their hooks and measure the ring from its
 * current position.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "session_log.h"
#include "temp_dir.h"
#include "guest_memory.h"
#include "guest_memory_fixture.h"
#include "log_lines.h"
#include "translated_registry.h"

namespace tavo::guest {
namespace translated_registry_test {
namespace {

using test::CountLogLines;

// Adds the first two slots as signed 32-bit numbers and widens the sum with its sign. The fixed 7
// in the second value shows that this function ran, where Other leaves 1.
GuestCallResult* SumArguments(GuestCallResult* result, GuestCallArgs* args) {
  *result = GuestCallResult{};
  const std::int32_t sum = static_cast<std::int32_t>(args->slot[0]) + static_cast<std::int32_t>(args->slot[1]);
  result->value[0] = static_cast<std::uint64_t>(static_cast<std::int64_t>(sum));
  result->value[1] = 7;
  return result;
}

GuestCallResult* Other(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{{1, 1}};
  return result;
}

TEST(TranslatedRegistry, HoldsTheWholeTableFromStaticInitialisation) {
  EXPECT_EQ(CountTranslatedFunctions(), 176u);
  EXPECT_STREQ(TranslatedFunctionName(0x00100188u), "func_00100188");
  EXPECT_STREQ(TranslatedFunctionName(0x0010A030u), "SceneFlight");
  EXPECT_STREQ(TranslatedFunctionName(0x00261680u), "SceneHddError");
  EXPECT_STREQ(TranslatedFunctionName(0x0027C680u), "CxxRuntimeCtor2");
  EXPECT_STREQ(TranslatedFunctionName(0x0027CF88u), "CxxRuntimeCtor");
  // Two addresses with different names share one host function, so rows are told apart by address
  // and not by function.
  EXPECT_EQ(TranslatedFunctionRegistry::Instance().Find(0x0027C680u)->function,
            TranslatedFunctionRegistry::Instance().Find(0x0027CF88u)->function);
}

// Registering changes the process-wide registry for good, so it happens in a
// child: the table test sees exactly the 176 rows in any test order. The
// child reports each failed check as one bit of its exit code.
TEST(TranslatedRegistry, IndirectCallsPassArgumentsAndCopyTheResult) {
  // The checks here set bits because a failed expectation inside the child would not reach the
  // parent's test result. The six bits add up to at most 63, which fits an exit code.
  const test::ChildResult child = test::RunInChild([] {
    int failed = 0;
    RegisterTranslatedFunction(0x00ABC000u, SumArguments, "SumArguments");
    GuestCallArgs args{};
    args.slot[0] = 40;
    args.slot[1] = static_cast<std::uint32_t>(-50);
    // Starts with values that neither function produces, so a result left unwritten is noticed.
    GuestCallResult result{{99, 99}};
    if (CallTranslatedIndirect(&result, 0x00ABC000u, &args) != &result) failed |= 1;
    if (result.value[0] != 0xFFFFFFFFFFFFFFF6ull) failed |= 2;  // -10 sign-extended
    if (result.value[1] != 7u) failed |= 4;

    // A second registration at the same address keeps the first.
    RegisterTranslatedFunction(0x00ABC000u, Other, "Other");
    if (CountLogLines("two functions registered at 0x00ABC000: SumArguments and Other") != 1) failed |= 8;
    // Cleared so that the 7 checked below must come from the second call and not from the first.
    result = GuestCallResult{};
    CallTranslatedIndirect(&result, 0x00ABC000u, &args);
    if (result.value[1] != 7u) failed |= 16;
    // 176 table rows and one new one: the refused second registration adds no row.
    if (CountTranslatedFunctions() != 177u) failed |= 32;
    // Ends the child at once with the bits as its exit code, without running static destructors or
    // exit handlers.
    std::_Exit(failed);
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.exit_code, 0) << "bits of the failed checks";
  EXPECT_EQ(TranslatedFunctionName(0x00ABC000u), nullptr);  // the parent's registry is untouched
}

TEST(TranslatedRegistry, UnregisteredAddressesGiveZeroAndLogOncePerAddress) {
  GuestCallArgs args{};
  // Nonzero at the start, so the zeros below prove that a failed lookup overwrites the result.
  GuestCallResult result{{5, 5}};
  CallTranslatedIndirect(&result, 0x00DEAD00u, &args);
  EXPECT_EQ(result.value[0], 0u);
  EXPECT_EQ(result.value[1], 0u);
  CallTranslatedIndirect(&result, 0x00DEAD00u, &args);
  CallTranslatedIndirect(&result, 0x00DEAD10u, &args);
  EXPECT_EQ(test::CountLogLinesEver("indirect call to 0x00DEAD00: no translated function registered there; returning 0"),
            1);
  EXPECT_EQ(test::CountLogLinesEver("indirect call to 0x00DEAD10"), 1);
}

TEST(TranslatedRegistry, StandInsLogOnceAndReturnZero) {
  GuestCallArgs args{};
  GuestCallResult result{{5, 5}};
  CallTranslatedIndirect(&result, 0x0010B500u, &args);  // the sequence steps, not translated yet
  CallTranslatedIndirect(&result, 0x0010B500u, &args);
  EXPECT_EQ(result.value[0], 0u);
  EXPECT_EQ(result.value[1], 0u);
  EXPECT_EQ(test::CountLogLinesEver("func_0010B500 not translated yet (stand-in returns 0)"), 1);
  // Filled again because the previous call left zeros, which would hide a constructor that does
  // not write its result.
  result = GuestCallResult{{5, 5}};
  CallTranslatedIndirect(&result, 0x0027CF88u, &args);  // the run-time constructor does nothing, silently
  EXPECT_EQ(result.value[0], 0u);
  EXPECT_EQ(test::CountLogLinesEver("CxxRuntimeCtor"), 0);
}

class GuestStackTest : public test::GuestMemoryFixture {};

TEST_F(GuestStackTest, PushRoundsToSixteenZeroesAndPopRestores) {
  // Sizes round up to a multiple of 16: 17 moves the pointer by 32, while 336 is 21 times 16 and
  // stays as it is. Size 0 moves nothing.
  struct Case {
    std::uint32_t size, moved;
  } cases[] = {{0, 0}, {1, 16}, {16, 16}, {17, 32}, {336, 336}};
  for (const Case& c : cases) {
    SetGuestStackPointer(kGuestStackStart);
    // The pattern makes zeroing visible. 512 bytes are more than the largest frame of 336, so a
    // patterned byte remains below each frame.
    Memory().Fill(kGuestStackStart - 512, 0xAB, 512);
    GuestStackFrame frame;
    GuestStackPush(&frame, c.size);
    EXPECT_EQ(frame.saved_sp, kGuestStackStart) << c.size;
    EXPECT_EQ(frame.address, kGuestStackStart - c.moved) << c.size;
    EXPECT_EQ(GetGuestStackPointer(), kGuestStackStart - c.moved) << c.size;
    // The assertion ends the test at the first nonzero byte instead of reporting a failure for
    // each one.
    for (std::uint32_t i = 0; i < c.moved; ++i) ASSERT_EQ(ReadU8(frame.address + i), 0) << c.size;
    EXPECT_EQ(ReadU8(kGuestStackStart - c.moved - 1), 0xAB) << c.size;  // nothing below the frame
    EXPECT_EQ(GuestStackPop(&frame), kGuestStackStart);
  }
  // Nested frames pop back in order.
  GuestStackFrame outer, inner;
  // The last pop of the loop left the pointer at the start, so the two frames reach down 32 + 64 =
  // 96 bytes.
  GuestStackPush(&outer, 32);
  GuestStackPush(&inner, 64);
  EXPECT_EQ(inner.address, kGuestStackStart - 96);
  GuestStackPop(&inner);
  EXPECT_EQ(GetGuestStackPointer(), kGuestStackStart - 32);
  GuestStackPop(&outer);
  EXPECT_EQ(GetGuestStackPointer(), kGuestStackStart);
}

TEST_F(GuestStackTest, FrameReachingBelowTheLimitAborts) {
  // Leaves 16 bytes above the limit at 0x01F00000.
  SetGuestStackPointer(0x01F00010u);
  GuestStackFrame frame;
  GuestStackPush(&frame, 16);  // exactly to the limit: fine
  EXPECT_EQ(frame.address, 0x01F00000u);

  // The overflow logs, flushes the session log and aborts: the child logs
  // into a folder of its own, which the parent reads after the abort.
  test::TempDir logs("corvanel-stack");
  const test::ChildResult result = test::RunInChild([&logs] {
    platform::OpenSessionLog(logs.path());
    SetGuestStackPointer(0x01F00010u);
    GuestStackFrame f;
    // 17 bytes round up to 32, which would end 16 bytes below the limit. The message checked later
    // therefore gives 32 as the size, with the pointer as it was before the push.
    GuestStackPush(&f, 17);
  });
  EXPECT_TRUE(result.signaled);
  EXPECT_EQ(result.signal, SIGABRT);
  const std::string log = test::ReadFileText(logs / "session.log");
  EXPECT_NE(log.find("guest stack overflow: frame of 32 bytes at sp 0x01F00010\n"), std::string::npos) << log;
}

TEST(Hooks, EntryCountHookRunsItsCallbackOnceOnTheArmedCount) {
  int runs = 0;
  // The callbacks in this test refer to its local counters, so each must have run or been replaced
  // before the test returns.
  ArmEntryCountHook(0x00238440u, 3, [&runs] { ++runs; });
  EntryCountHook(0x00238440u);
  EntryCountHook(0x00230790u);  // another function does not count
  EntryCountHook(0x00238440u);
  EXPECT_EQ(runs, 0);
  EntryCountHook(0x00238440u);
  EXPECT_EQ(runs, 1);
  for (int i = 0; i < 5; ++i) EntryCountHook(0x00238440u);
  EXPECT_EQ(runs, 1);

  // Count 0 means the first entry; re-arming destroys the old callback unrun.
  int old_runs = 0, new_runs = 0;
  ArmEntryCountHook(0x00230790u, 2, [&old_runs] { ++old_runs; });
  ArmEntryCountHook(0x00230790u, 0, [&new_runs] { ++new_runs; });
  EntryCountHook(0x00230790u);
  EXPECT_EQ(old_runs, 0);
  EXPECT_EQ(new_runs, 1);
}

TEST(Hooks, SceneFrameHookRunsOnceAndMayReinstallItself) {
  int runs = 0;
  SetSceneFrameHook([&runs] {
    ++runs;
    SetSceneFrameHook([&runs] { runs += 10; });  // taken out before it runs, so this lands
  });
  FireSceneFrameHook();
  EXPECT_EQ(runs, 1);
  FireSceneFrameHook();
  EXPECT_EQ(runs, 11);
  // The second callback did not install another, so this call finds no hook and the count stays at
  // 11.
  FireSceneFrameHook();
  EXPECT_EQ(runs, 11);
}

// Builds the result from the kind and the first argument, so a stored record shows which request
// it came from: kind 1 with 64 gives 1064.
std::int64_t ObserveRequest(std::uint8_t kind, std::uint16_t a, std::uint16_t b, std::uint32_t c) {
  return kind * 1000 + a;
}

TEST(Hooks, SceneRequestRingKeepsTheLast64) {
  // The ring lives for the whole process: work from where it stands.
  const SceneRequestRing& ring = GetSceneRequestRing();
  const std::uint64_t start = ring.count;
  // The count is a running total and its remainder by 64 is the slot of the next record.
  const std::size_t first = start % 64;
  EXPECT_EQ(SceneRequestHook(0, 4, 2, 100), 0);  // no observer: result 0
  EXPECT_EQ(ring.records[first].kind, 0);
  EXPECT_EQ(ring.records[first].a, 4);
  SetSceneRequestObserver(ObserveRequest);
  // These 64 requests follow the one above. Request i goes to slot (first + i) % 64, so i = 64
  // lands on the first slot again.
  for (std::uint32_t i = 1; i < 65; ++i) {
    EXPECT_EQ(SceneRequestHook(1, static_cast<std::uint16_t>(i), 2, 100 + i), 1000 + i);
  }
  // The observer is process-wide, so it is removed before another test can send a request to it.
  SetSceneRequestObserver(nullptr);
  EXPECT_EQ(ring.count, start + 65);
  // The 65th request overwrote this test's first slot.
  EXPECT_EQ(ring.records[first].a, 64);
  EXPECT_EQ(ring.records[first].result, 1064);
  EXPECT_EQ(ring.records[first].c, 164u);
  // The slot after the overwritten one holds i = 1, now the oldest record in the ring.
  EXPECT_EQ(ring.records[(first + 1) % 64].a, 1);
  EXPECT_EQ(ring.records[(first + 1) % 64].kind, 1);
  EXPECT_EQ(ring.records[(first + 1) % 64].b, 2);
}

TEST(HostBlocks, HostCodeOffsetIsRelativeToTheModuleHoldingTheCode) {
  const std::uint64_t a = HostCodeOffset(reinterpret_cast<const void*>(&SumArguments));
  const std::uint64_t b = HostCodeOffset(reinterpret_cast<const void*>(&Other));
  // Both functions are in the same module, so its base cancels out and the offsets differ by
  // exactly the distance between the two addresses.
  EXPECT_EQ(static_cast<std::int64_t>(b - a),
            reinterpret_cast<std::intptr_t>(&Other) - reinterpret_cast<std::intptr_t>(&SumArguments));
  EXPECT_LT(a, reinterpret_cast<std::uintptr_t>(&SumArguments));
}

}  // namespace
}  // namespace translated_registry_test
}  // namespace tavo::guest
