// The event-script interpreter, command by command, its schedules and event
// counters, the list routines, and the bounds it keeps on script data.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "flight/event_scripts.h"
#include "log_lines.h"
#include "script_fixture.h"

namespace tavo::test {
namespace event_scripts_test {
namespace {

using game::AssignUnitScripts;
using game::BuildGroupIndex;
using game::CountMissionEvent;
using game::RunMissionEvents;
using game::RunScheduledScripts;

std::uint32_t F(float f) { return std::bit_cast<std::uint32_t>(f); }

// The definition block most commands write into. The interpreter finds it through the pointer at
// 0x4104F0, so this address holds only while that pointer is unchanged.
constexpr std::uint32_t kDef = 0x480000u;
// The running mission state. Its flag word at +32 chooses the phase (bit 4 set means phase B), and
// the event indices and counters lie from +76 to +123, directly below the progress byte at +124.
constexpr std::uint32_t kState = 0x480100u;
constexpr std::uint32_t kCtx = 0x4C0000u;
// The halfword at +14 is the current step. The launch cases for step 11 don't write it, so they
// depend on the fixture starting in that step; the cases for steps 10 and 12 set it themselves.
constexpr std::uint32_t kMain = 0x29F380u;
constexpr std::uint32_t kArea = 0x500000u;
// Address of unit n's record, 160 bytes apart: U(3) is 0x490000 + 480 = 0x4901E0. The offsets in
// the tables below are bytes into that record.
constexpr std::uint32_t U(std::uint32_t n) { return 0x490000u + 160 * n; }
// Address of the block behind unit n that the step commands 0x25 and 0x26 change. The unit's kind
// byte at +84 chooses the pair of bytes used: 24 and 25 for kind 1, 64 and 65 for kind 2.
constexpr std::uint32_t B(std::uint32_t n) { return 0x4B0000u + 0x200 * n; }
// Stream channel 0 and the music command queue of the sound layer.
constexpr std::uint32_t kStream0 = 0x353BF8u;
// Number of commands waiting in the queue. The music cases check it because a start queues two
// entries, a stop queues one, and a fade in without new music leaves it at 0.
constexpr std::uint32_t kMusicCount = 0x42CEB4u;
// First queue entry. Entries are 8 bytes apart, so the cases find the second one at +8, with the
// music number in the halfword at +10.
constexpr std::uint32_t kMusicEntries = 0x42CEBCu;

// A value at a guest address: set before the run, or expected after it.
struct Value {
  std::uint32_t address;
  // Any other size makes Put write nothing, while Get falls through to a 4-byte read, so a
  // mistyped size would quietly test the wrong thing.
  std::uint32_t size;  // 1, 2 or 4
  // Reads are zero-extended before the comparison, so an expected value has to fit its size: -2 in
  // a halfword is written 0xFFFE, not 0xFFFFFFFE.
  std::uint32_t value;
};

// One recorded call, compared by name, by number of arguments and then argument by argument. The
// order of calls counts as well.
struct ExpectedCall {
  std::string name;
  std::vector<std::uint32_t> args;  // kAny matches any word (guest stack addresses)
};
// Used on the expected side only. The argument it stands for must still be present, since the
// argument counts are compared first.
constexpr std::uint32_t kAny = 0xA11A11A1u;

// One row of the command table: memory to set up, one command to run, then the memory and calls to
// expect. A row has no end command of its own, because WithMarker adds it.
struct CommandCase {
  const char* name;
  ScriptCode command;
  // Written after the fixture has been set up again. What a row leaves out keeps the fixture's
  // starting value: "hit points of a destroyed unit" writes nothing and relies on the hit points
  // being 0.
  std::vector<Value> before;
  // Only the addresses listed here are compared. A row that proves something stays unchanged
  // therefore has to name it, as "advance a player does nothing" does with both step bytes.
  std::vector<Value> after;
  // Calls made by the command itself, in order and without the marker. An empty list is a check
  // too: any recorded call then fails the row.
  std::vector<ExpectedCall> calls;
};

// Fixture for single commands and for the limits on script data. Its helpers turn table rows into
// guest memory accesses and recorded calls into a form that can be compared.
class EventScriptTest : public ScriptFixture {
 protected:
  // The value is cut to its size by the casts, so a byte or halfword write leaves the neighbouring
  // bytes alone. That matters for packed fields such as the bytes at +52 and +53 of the
  // definition.
  static void Put(const Value& v) {
    if (v.size == 1) WriteU8(v.address, static_cast<std::uint8_t>(v.value));
    if (v.size == 2) WriteU16(v.address, static_cast<std::uint16_t>(v.value));
    if (v.size == 4) WriteU32(v.address, v.value);
  }
  static std::uint32_t Get(const Value& v) {
    if (v.size == 1) return ReadU8(v.address);
    if (v.size == 2) return ReadU16(v.address);
    return ReadU32(v.address);
  }
  // Copies the recorder's list, so the result stays valid after the recorder is cleared.
  std::vector<ExpectedCall> Calls() const {
    std::vector<ExpectedCall> out;
    for (const auto& c : calls_.calls()) out.push_back({c.name, c.args});
    return out;
  }
};

// After the command under test every case runs a marker command (message
// 0x7777), so a wrong command length shows as a missing or wrong marker call.
ScriptCode WithMarker(const ScriptCode& command) {
  // Works on a copy, which leaves the table row as it was, without the marker and end command.
  ScriptCode code = command;
  // 0x7777 is below 0x8000, so the sign extension that turns a message id of -5 into 0xFFFFFFFB
  // leaves it unchanged, and the expected marker argument is simply 0x7777.
  code.Half(0x10, 0, 0x7777).End();
  return code;
}

// Builds the table. Parameters come in two time units: seconds times 60 give frames (90 becomes
// 5400), and tenths of a second times 6 give frames (50 becomes 300). Signed parameters keep their
// sign, so -2 seconds is -120, stored as 0xFFFFFF88. The 16-bit countdown wraps: 11000 * 6 =
// 66000, less 65536, leaves 464.
std::vector<CommandCase> CommandCases() {
  // Below the smallest normal float, about 1.18e-38, so it is stored as a denormal. Added to a y
  // of 0 in "place unit beside another", it must give exactly 0, where IEEE addition would keep
  // it.
  const float kDenormal = 1.0e-40f;
  // Float to integer conversion truncates and clamps. With a constant of 0.5, thresholds 1.5, 99.9
  // and -3 become 2, 100 and 0. In the frame triple 1.5 gives 90, 0.01 gives 0, NaN gives 0 and
  // 1.0e9 gives 0xFFFFFFFF. 71582788 is stored as 71582784, and times 60 that is 0xFFFFFF00, the
  // largest float below 2^32. The three threshold constants differ within a row, so adding the
  // wrong one shows: in the hard rows 1, 2 and 3 plus the 2 at 0x40DD18 give 3, 4 and 5.
  std::vector<CommandCase> cases = {
      {"goal kind 2", ScriptCode().Byte(0x00, 2), {{kDef + 16, 4, 0x701}}, {{kDef + 16, 4, 0x702}}, {}},
      {"goal kind 3, the highest kept", ScriptCode().Byte(0x00, 3), {{kDef + 16, 4, 0x700}}, {{kDef + 16, 4, 0x703}}, {}},
      {"goal kind 0 clears it", ScriptCode().Byte(0x00, 0), {{kDef + 16, 4, 0x702}}, {{kDef + 16, 4, 0x700}}, {}},
      {"goal kind 4 clears it", ScriptCode().Byte(0x00, 4), {{kDef + 16, 4, 0x703}}, {{kDef + 16, 4, 0x700}}, {}},
      {"time limit in seconds", ScriptCode().Half(0x01, 0, 90), {}, {{kDef + 20, 4, 5400}}, {}},
      {"time limit sign-extended", ScriptCode().Half(0x01, 0, -2), {}, {{kDef + 20, 4, 0xFFFFFF88u}}, {}},
      {"goal count", ScriptCode().Half(0x02, 0, -3), {}, {{kDef + 24, 4, 0xFFFFFFFDu}}, {}},
      {"goal byte resets progress",
       ScriptCode().Byte(0x03, 200),
       {{kState + 124, 1, 7}},
       {{kDef + 40, 1, 200}, {kState + 124, 1, 0}},
       {}},
      {"goal only marks on", ScriptCode().Byte(0x04, 1), {{kDef + 16, 4, 1}}, {{kDef + 16, 4, 0x201}}, {}},
      {"goal only marks off", ScriptCode().Byte(0x04, 2), {{kDef + 16, 4, 0x201}}, {{kDef + 16, 4, 1}}, {}},
      {"lower z bound word", ScriptCode().Words(0x05, 0, 0, {0xC4800001u}), {}, {{kDef + 28, 4, 0xC4800001u}}, {}},
      {"area half size word", ScriptCode().Words(0x06, 0, 0, {0x47000003u}), {}, {{kDef + 32, 4, 0x47000003u}}, {}},
      {"rule bits 2-3 from 1", ScriptCode().Byte(0x07, 1), {{kDef + 16, 4, 0xFF}}, {{kDef + 16, 4, 0xF7}}, {}},
      {"rule bits 2-3 from 1 keep the goal kind", ScriptCode().Byte(0x07, 1), {{kDef + 16, 4, 0x102}}, {{kDef + 16, 4, 0x106}}, {}},
      {"rule bits 2-3 from 2", ScriptCode().Byte(0x07, 2), {{kDef + 16, 4, 0xF3}}, {{kDef + 16, 4, 0xFF}}, {}},
      {"rule bits 2-3 from 3", ScriptCode().Byte(0x07, 3), {{kDef + 16, 4, 0xFF}}, {{kDef + 16, 4, 0xF3}}, {}},
      {"two 16-bit parameters",
       ScriptCode().Halves(0x08, 0, -2, 0x1234),
       {},
       {{kDef + 36, 2, 0xFFFE}, {kDef + 38, 2, 0x1234}},
       {}},
      {"scripted launches on", ScriptCode().Byte(0x09, 1), {{kState + 32, 4, 1}}, {{kState + 32, 4, 0x101}}, {}},
      {"scripted launches off", ScriptCode().Byte(0x09, 0), {{kState + 32, 4, 0x101}}, {{kState + 32, 4, 1}}, {}},
      {"event counted in phase A",
       ScriptCode().Byte(0x0A, 3),
       {},
       {{kState + 111, 1, 1}, {kState + 119, 1, 0}, {kState + 103, 1, 1}},
       {}},
      {"event counted in phase B",
       ScriptCode().Byte(0x0A, 3),
       {{kState + 32, 4, 4}},
       {{kState + 111, 1, 0}, {kState + 119, 1, 1}, {kState + 103, 1, 1}},
       {}},
      {"in-engine sequence", ScriptCode().Byte(0x0B, 7), {}, {{kCtx + 44, 1, 7}, {kMain + 16, 2, 13}}, {}},
      {"thresholds from the first constant",
       ScriptCode().Floats(0x0C, 0, 0, {1.5f, 99.9f, -3.0f}),
       {{kDef + 16, 4, 0x401}, {0x40DD10, 4, F(0.5f)}, {0x40DD18, 4, F(100.0f)}, {0x40DD1C, 4, F(200.0f)}},
       {{kDef + 16, 4, 1}, {kDef + 56, 4, 2}, {kDef + 60, 4, 100}, {kDef + 64, 4, 0}},
       {}},
      // The FPU add drops the low bits of the smaller operand: 8388609 + 1.75
      // gives 8388610 (an IEEE or VU add rounds to 8388611).
      {"thresholds add like the FPU",
       ScriptCode().Floats(0x0C, 0, 0, {8388609.0f, 0.7f, 5.0e9f}),
       {{0x40DD10, 4, F(1.75f)}},
       {{kDef + 56, 4, 8388610}, {kDef + 60, 4, 2}, {kDef + 64, 4, 0xFFFFFFFFu}},
       {}},
      {"rule 0x100 on", ScriptCode().Byte(0x0D, 1), {{kDef + 16, 4, 2}}, {{kDef + 16, 4, 0x102}}, {}},
      {"rule 0x100 off", ScriptCode().Byte(0x0D, 3), {{kDef + 16, 4, 0x102}}, {{kDef + 16, 4, 2}}, {}},
      {"parameter word +68", ScriptCode().Half(0x0E, 0, -1), {}, {{kDef + 68, 4, 0xFFFFFFFFu}}, {}},
      {"ending duration", ScriptCode().Half(0x0F, 0, 50), {}, {{kDef + 84, 4, 300}}, {}},
      {"message", ScriptCode().Half(0x10, 0, -5), {}, {}, {{"QueueMessageId", {0xFFFFFFFBu}}}},
      {"random message", ScriptCode().Half(0x11, 3, 40), {}, {}, {{"QueueRandomMessageId", {40, 3, 0}}}},
      // The point commands append to their lists (the list words point at
      // 0x4D0000 and up): x, y 0, z, w 1 and radius, then the kind or the
      // message id; the nearest point's flags byte bit 0 measures from the
      // radius.
      {"nearest point",
       ScriptCode().Floats(0x12, 2, 1, {100.0f, 200.0f, 50.0f}),
       {{0x410B28, 4, 0x4D0000}},
       {{0x4D0000, 4, F(100.0f)}, {0x4D0004, 4, 0}, {0x4D0008, 4, F(200.0f)}, {0x4D000C, 4, F(1.0f)},
        {0x4D0010, 4, F(50.0f)}, {0x4D0014, 4, 2}, {0x4D0018, 4, 0x10000000}, {0x4D0080, 1, 1}},
       {}},
      {"success message", ScriptCode().Byte(0x13, 1, 9), {{kDef + 52, 1, 255}}, {{kDef + 52, 1, 9}}, {}},
      {"byte +53", ScriptCode().Byte(0x14, 1, 8), {{kDef + 53, 1, 255}}, {{kDef + 53, 1, 8}}, {}},
      {"message point",
       ScriptCode().Floats(0x15, 33, 0, {1.0f, -2.0f, 3.0f}),
       {{0x410B2C, 4, 0x4D0100}},
       {{0x4D0100, 4, F(1.0f)}, {0x4D0108, 4, F(-2.0f)}, {0x4D010C, 4, F(1.0f)}, {0x4D0110, 4, F(3.0f)},
        {0x4D0114, 4, 33}, {0x4D0180, 4, 1}},
       {}},
      {"kill count reached",
       ScriptCode().Halves(0x16, 0, 5, 77),
       {{U(0) + 92, 2, 5}},
       {},
       {{"QueueRandomMessageId", {77, 1, 0}}}},
      {"kill count not reached", ScriptCode().Halves(0x16, 0, 5, 77), {{U(0) + 92, 2, 4}}, {}, {}},
      {"kill count below", ScriptCode().Halves(0x16, 1, 5, 78), {{U(0) + 92, 2, 4}}, {}, {{"QueueRandomMessageId", {78, 1, 0}}}},
      {"kill count not below", ScriptCode().Halves(0x16, 1, 5, 78), {{U(0) + 92, 2, 5}}, {}, {}},
      {"kill count other test never", ScriptCode().Halves(0x16, 2, 0, 79), {{U(0) + 92, 2, 9}}, {}, {}},
      // The kill count is unsigned, the script's count signed.
      {"kill count read unsigned",
       ScriptCode().Halves(0x16, 0, 5, 80),
       {{U(0) + 92, 2, 0xFFFF}},
       {},
       {{"QueueRandomMessageId", {80, 1, 0}}}},
      {"negative count always reached",
       ScriptCode().Halves(0x16, 0, -1, 81),
       {},
       {},
       {{"QueueRandomMessageId", {81, 1, 0}}}},
      {"route point",
       ScriptCode().Floats(0x17, 34, 0, {4.0f, 5.0f, 6.0f}),
       {{0x410B30, 4, 0x4D0200}},
       {{0x4D0200, 4, F(4.0f)}, {0x4D0208, 4, F(5.0f)}, {0x4D020C, 4, F(6.0f)}, {0x4D02A0, 4, 34}, {0x4D02C8, 4, 1}},
       {}},
      {"unit trigger point",
       ScriptCode().Floats(0x18, 35, 0, {7.0f, 8.0f, 9.0f}),
       {{0x410B34, 4, 0x4D0300}},
       {{0x4D0300, 4, F(7.0f)}, {0x4D0308, 4, F(8.0f)}, {0x4D030C, 4, F(9.0f)}, {0x4D0380, 4, 35}, {0x4D03A0, 4, 1}},
       {}},
      {"message with countdown",
       ScriptCode().Half(0x19, 12, 20),
       {},
       {{kState + 132, 2, 12}, {kState + 134, 2, 120}},
       {{"QueueMessageId", {12}}}},
      {"countdown wraps at 16 bits",
       ScriptCode().Half(0x19, 13, 11000),
       {},
       {{kState + 132, 2, 13}, {kState + 134, 2, 464}},
       {{"QueueMessageId", {13}}}},
      {"activate unit", ScriptCode().Byte(0x20, 3), {{U(3) + 94, 2, 5}}, {{U(3) + 76, 4, 0x10000000}}, {}},
      {"activate a drawn unit",
       ScriptCode().Byte(0x20, 3),
       {{U(3) + 94, 2, 5}, {U(3) + 72, 4, 0x20000000}, {U(3) + 76, 4, 0x2000000}},
       {{U(3) + 76, 4, 0x32000000}},
       {}},
      {"activate needs hit points", ScriptCode().Byte(0x20, 3), {{U(3) + 94, 2, 0}}, {{U(3) + 76, 4, 0}}, {}},
      {"activate with one hit point", ScriptCode().Byte(0x20, 3), {{U(3) + 94, 2, 1}}, {{U(3) + 76, 4, 0x10000000}}, {}},
      {"activate negative hit points", ScriptCode().Byte(0x20, 3), {{U(3) + 94, 2, 0xFFFF}}, {{U(3) + 76, 4, 0}}, {}},
      // An active unit is left alone (its drawn bit, here clear, is not set).
      {"activate an active unit",
       ScriptCode().Byte(0x20, 3),
       {{U(3) + 94, 2, 5}, {U(3) + 72, 4, 0x20000000}, {U(3) + 76, 4, 0x10000000}},
       {{U(3) + 76, 4, 0x10000000}},
       {}},
      {"no activation in the end step",
       ScriptCode().Byte(0x20, 3),
       {{U(3) + 94, 2, 5}, {kMain + 14, 2, 12}},
       {{U(3) + 76, 4, 0}},
       {}},
      {"deactivate unit",
       ScriptCode().Byte(0x21, 3),
       {{U(3) + 94, 2, 9}, {U(3) + 76, 4, 0x11000004}},
       {{U(3) + 94, 2, 0}, {U(3) + 76, 4, 4}},
       {}},
      {"place unit at the origin",
       ScriptCode().Floats(0x22, 4, 255, {10.5f, 20.0f, -30.0f}),
       {{U(4) + 94, 2, 10}, {U(4) + 85, 1, 6}, {U(4), 4, F(5.0f)}, {U(4) + 4, 4, F(5.0f)}, {U(4) + 12, 4, F(5.0f)}},
       {{U(4), 4, F(10.5f)}, {U(4) + 4, 4, F(20.0f)}, {U(4) + 8, 4, F(-30.0f)}, {U(4) + 12, 4, F(1.0f)},
        {U(6) + 76, 4, 0x10000000}, {U(4) + 76, 4, 0}},
       {}},
      // Offsets are added like the FPU: low bits of the smaller operand go,
      // denormals count as zero.
      {"place unit beside another",
       ScriptCode().Floats(0x22, 4, 2, {1.75f, kDenormal, 1.5f}),
       {{U(4) + 94, 2, 10}, {U(4) + 85, 1, 4}, {U(2), 4, F(8388609.0f)}, {U(2) + 8, 4, F(5.0f)},
        {U(2) + 12, 4, F(2.0f)}},
       {{U(4), 4, F(8388610.0f)}, {U(4) + 4, 4, 0}, {U(4) + 8, 4, F(6.5f)}, {U(4) + 12, 4, F(2.0f)},
        {U(4) + 76, 4, 0x10000000}},
       {}},
      {"placing an active unit does nothing",
       ScriptCode().Floats(0x22, 4, 255, {10.5f, 20.0f, -30.0f}),
       {{U(4) + 94, 2, 10}, {U(4) + 76, 4, 0x10000000}, {U(4) + 85, 1, 6}, {U(4), 4, F(5.0f)}},
       {{U(4), 4, F(5.0f)}, {U(6) + 76, 4, 0}},
       {}},
      {"place a unit with one hit point left",
       ScriptCode().Floats(0x22, 4, 255, {10.5f, 20.0f, -30.0f}),
       {{U(4) + 94, 2, 1}, {U(4) + 85, 1, 6}},
       {{U(4), 4, F(10.5f)}, {U(6) + 76, 4, 0x10000000}},
       {}},
      {"placing a destroyed unit does nothing",
       ScriptCode().Floats(0x22, 4, 255, {10.5f, 20.0f, -30.0f}),
       {{U(4), 4, F(5.0f)}, {U(4) + 85, 1, 6}},
       {{U(4), 4, F(5.0f)}, {U(6) + 76, 4, 0}},
       {}},
      {"hit points to zero",
       ScriptCode().Half(0x23, 3, 0),
       {{U(3) + 94, 2, 5}, {U(3) + 99, 1, 7}},
       {{U(3) + 94, 2, 0}, {U(3) + 99, 1, 255}},
       {}},
      {"hit points set",
       ScriptCode().Half(0x23, 3, 7),
       {{U(3) + 94, 2, 5}, {U(3) + 99, 1, 7}},
       {{U(3) + 94, 2, 7}, {U(3) + 99, 1, 7}},
       {}},
      {"hit points set on a unit with one left",
       ScriptCode().Half(0x23, 3, 0),
       {{U(3) + 94, 2, 1}, {U(3) + 99, 1, 7}},
       {{U(3) + 94, 2, 0}, {U(3) + 99, 1, 255}},
       {}},
      {"hit points of a destroyed unit", ScriptCode().Half(0x23, 3, 7), {}, {{U(3) + 94, 2, 0}}, {}},
      // The unit's scripts run as the unit script runner runs them: its event
      // (spawn record byte +23, here 5) is counted and its first script runs.
      {"retire a unit with its scripts",
       ScriptCode().Byte(0x24, 3),
       {{U(3) + 94, 2, 4}, {U(3) + 76, 4, 0x11000000}, {0x4C9000 + 72 + 23, 1, 5}, {U(3) + 140, 4, 0x4A1000},
        {0x4A1000, 4, 0x29}, {0x4A1004, 4, 0xFF}},
       {{U(3) + 94, 2, 0}, {U(3) + 76, 4, 0}, {kState + 105, 1, 1}, {kState + 32, 4, 0x80000}},
       {}},
      {"retire a unit without its scripts",
       ScriptCode().Byte(0x24, 3),
       {{U(3) + 94, 2, 4}, {U(3) + 76, 4, 0x10000000}, {0x4C9000 + 72 + 23, 1, 5}, {U(3) + 140, 4, 0x4A1000},
        {0x4A1000, 4, 0x29}, {0x4A1004, 4, 0xFF}},
       {{U(3) + 94, 2, 0}, {U(3) + 76, 4, 0}, {kState + 105, 1, 0}, {kState + 32, 4, 0}},
       {}},
      {"advance an AI aircraft", ScriptCode().Byte(0x25, 3), {{U(3) + 84, 1, 1}, {B(3) + 25, 1, 1}}, {{B(3) + 25, 1, 0x81}}, {}},
      {"advance a ground unit", ScriptCode().Byte(0x25, 3), {{U(3) + 84, 1, 2}, {B(3) + 65, 1, 2}}, {{B(3) + 65, 1, 0x82}}, {}},
      {"advance a player does nothing",
       ScriptCode().Byte(0x25, 3),
       {{U(3) + 84, 1, 0}, {B(3) + 25, 1, 1}, {B(3) + 65, 1, 2}},
       {{B(3) + 25, 1, 1}, {B(3) + 65, 1, 2}},
       {}},
      {"AI aircraft to a step",
       ScriptCode().Byte(0x26, 3, 9),
       {{U(3) + 84, 1, 1}},
       {{B(3) + 25, 1, 0x80}, {B(3) + 24, 1, 9}, {B(3) + 64, 1, 0}},
       {}},
      {"ground unit to a step",
       ScriptCode().Byte(0x26, 3, 9),
       {{U(3) + 84, 1, 2}},
       {{B(3) + 65, 1, 0x80}, {B(3) + 64, 1, 9}, {B(3) + 24, 1, 0}},
       {}},
      {"empty record to a step", ScriptCode().Byte(0x26, 3, 9), {{U(3) + 84, 1, 3}}, {{B(3) + 24, 1, 0}, {B(3) + 64, 1, 0}}, {}},
      {"unit hit state",
       ScriptCode().Byte(0x27, 3),
       {{U(3) + 99, 1, 5}, {U(3) + 80, 4, 1}, {U(3) + 76, 4, 0x30000001}},
       {{U(3) + 99, 1, 0}, {U(3) + 80, 4, 5}, {U(3) + 76, 4, 0x10000001}},
       {}},
      {"flag 0x200000", ScriptCode().Byte(0x28), {{kState + 32, 4, 1}}, {{kState + 32, 4, 0x200001}}, {}},
      {"flag 0x80000", ScriptCode().Byte(0x29), {{kState + 32, 4, 1}}, {{kState + 32, 4, 0x80001}}, {}},
      {"phase-B message parameter", ScriptCode().Half(0x30, 0, 10), {}, {{kDef + 88, 4, 60}}, {}},
      {"opening duration", ScriptCode().Half(0x31, 0, 11), {}, {{kDef + 96, 4, 66}}, {}},
      {"frame triple",
       ScriptCode().Floats(0x32, 0, 0, {1.5f, 0.01f, 1.0e9f}),
       {{kDef + 16, 4, 1}},
       {{kDef + 16, 4, 0x401}, {kDef + 72, 4, 90}, {kDef + 76, 4, 0}, {kDef + 80, 4, 0xFFFFFFFFu}},
       {}},
      {"frame triple edges",
       ScriptCode().Floats(0x32, 0, 0, {-2.0f, std::numeric_limits<float>::quiet_NaN(), 71582788.0f}),
       {{kDef + 72, 4, 5}, {kDef + 76, 4, 5}},
       {{kDef + 72, 4, 0}, {kDef + 76, 4, 0}, {kDef + 80, 4, 0xFFFFFF00u}},
       {}},
      {"phase-B message frame", ScriptCode().Half(0x33, 0, 12), {}, {{kDef + 92, 4, 72}}, {}},
      {"goal count on hard", ScriptCode().Half(0x34, 0, 50), {{kCtx + 40, 1, 2}, {kDef + 24, 4, 9}}, {{kDef + 24, 4, 50}}, {}},
      {"goal count on hard skipped", ScriptCode().Half(0x34, 0, 50), {{kCtx + 40, 1, 1}, {kDef + 24, 4, 9}}, {{kDef + 24, 4, 9}}, {}},
      {"goal count on easy", ScriptCode().Half(0x35, 0, 51), {{kCtx + 40, 1, 1}, {kDef + 24, 4, 9}}, {{kDef + 24, 4, 51}}, {}},
      {"goal count on easy skipped", ScriptCode().Half(0x35, 0, 51), {{kCtx + 40, 1, 2}, {kDef + 24, 4, 9}}, {{kDef + 24, 4, 9}}, {}},
      {"thresholds on hard",
       ScriptCode().Floats(0x36, 0, 0, {1.0f, 2.0f, 3.0f}),
       {{kCtx + 40, 1, 3}, {kDef + 16, 4, 0x400}, {0x40DD10, 4, F(100.0f)}, {0x40DD18, 4, F(2.0f)}, {0x40DD1C, 4, F(200.0f)}},
       {{kDef + 16, 4, 0}, {kDef + 56, 4, 3}, {kDef + 60, 4, 4}, {kDef + 64, 4, 5}},
       {}},
      // Difficulty 2 is the first of the hard ones, 1 the last of the easy ones.
      {"thresholds on hard from difficulty 2",
       ScriptCode().Floats(0x36, 0, 0, {1.0f, 2.0f, 3.0f}),
       {{kCtx + 40, 1, 2}, {kDef + 16, 4, 0x400}, {0x40DD10, 4, F(100.0f)}, {0x40DD18, 4, F(2.0f)}, {0x40DD1C, 4, F(200.0f)}},
       {{kDef + 16, 4, 0}, {kDef + 56, 4, 3}, {kDef + 60, 4, 4}, {kDef + 64, 4, 5}},
       {}},
      {"thresholds on hard skipped",
       ScriptCode().Floats(0x36, 0, 0, {1.0f, 2.0f, 3.0f}),
       {{kCtx + 40, 1, 1}, {kDef + 16, 4, 0x400}, {kDef + 56, 4, 77}},
       {{kDef + 16, 4, 0x400}, {kDef + 56, 4, 77}},
       {}},
      {"thresholds on easy",
       ScriptCode().Floats(0x37, 0, 0, {1.0f, 2.0f, 3.0f}),
       {{kCtx + 40, 1, 0}, {0x40DD10, 4, F(100.0f)}, {0x40DD18, 4, F(200.0f)}, {0x40DD1C, 4, F(10.0f)}},
       {{kDef + 56, 4, 11}, {kDef + 60, 4, 12}, {kDef + 64, 4, 13}},
       {}},
      {"thresholds on easy at difficulty 1",
       ScriptCode().Floats(0x37, 0, 0, {1.0f, 2.0f, 3.0f}),
       {{kCtx + 40, 1, 1}, {0x40DD10, 4, F(100.0f)}, {0x40DD18, 4, F(200.0f)}, {0x40DD1C, 4, F(10.0f)}},
       {{kDef + 56, 4, 11}, {kDef + 60, 4, 12}, {kDef + 64, 4, 13}},
       {}},
      {"thresholds on easy skipped",
       ScriptCode().Floats(0x37, 0, 0, {1.0f, 2.0f, 3.0f}),
       {{kCtx + 40, 1, 2}, {kDef + 56, 4, 77}},
       {{kDef + 56, 4, 77}},
       {}},
      {"byte +127 from 1", ScriptCode().Byte(0x40, 1), {}, {{kState + 127, 1, 1}}, {}},
      {"byte +127 from other", ScriptCode().Byte(0x40, 5), {{kState + 127, 1, 9}}, {{kState + 127, 1, 0}}, {}},
      {"byte +126", ScriptCode().Byte(0x41, 1, 0x9A), {}, {{kState + 126, 1, 0x9A}}, {}},
      {"byte +127", ScriptCode().Byte(0x42, 1, 0x9B), {}, {{kState + 127, 1, 0x9B}}, {}},
      {"message state cleared", ScriptCode().Half(0x43, 0, -1), {{0x4117E4, 4, 0x80000401u}}, {{0x4117E4, 4, 0}}, {}},
      // Bit 37 is bit 5: the bit number is taken modulo 32.
      {"message state bit", ScriptCode().Half(0x43, 0, 37), {{0x4117E4, 4, 0x80000001u}}, {{0x4117E4, 4, 0x80000021u}}, {}},
      {"flag 0x1000", ScriptCode().Byte(0x44, 1), {{kState + 32, 4, 1}}, {{kState + 32, 4, 0x1001}}, {}},
      // From clear flags: exactly the command's bits are set.
      {"flag 0x1000 alone", ScriptCode().Byte(0x44, 1), {}, {{kState + 32, 4, 0x1000}}, {}},
      {"flag 0x1000 only from 1", ScriptCode().Byte(0x44, 2), {{kState + 32, 4, 1}}, {{kState + 32, 4, 1}}, {}},
      {"launch held early in step 11",
       ScriptCode().Half(0x50, 0, 7),
       {{kArea + 5716, 4, 599}, {kState + 32, 4, 0x100}},
       {},
       {}},
      {"launch after the hold",
       ScriptCode().Half(0x50, 0, 7),
       {{kArea + 5716, 4, 600}, {kState + 32, 4, 0x100}},
       // The launch sound: a kind 11 event in ring 0's first record.
       {{0x34E770 + 32 + 96, 4, 11}, {0x34E770 + 32 + 108, 4, 0xFFFFFF9Du}, {0x34E770, 4, 1}},
       {{"SpawnWeaponKindC", {255, 0, kAny, kAny, 7}}, {"LogReplayTyped", {3, 0, 11, kAny, 0}}}},
      {"launch in the opening",
       ScriptCode().Half(0x50, 0, -2),
       {{kMain + 14, 2, 10}, {kState + 32, 4, 0x100}},
       {{0x34E770 + 32 + 96, 4, 11}, {0x34E770 + 32 + 108, 4, 0xFFFFFF9Du}, {0x34E770, 4, 1}},
       {{"SpawnWeaponKindC", {255, 0, kAny, kAny, 0xFFFFFFFEu}}}},
      {"launch needs flag 0x100", ScriptCode().Half(0x50, 0, 7), {{kArea + 5716, 4, 600}}, {}, {}},
      {"four parameters",
       ScriptCode().Words(0x51, 3, 4, {0x11223344u, F(2.5f)}),
       {},
       {{kDef + 42, 1, 3}, {kDef + 43, 1, 4}, {kDef + 44, 4, 0x11223344u}, {kDef + 48, 4, F(2.5f)}},
       {}},
      {"flags 0x400440", ScriptCode().Byte(0x52), {{kState + 32, 4, 1}}, {{kState + 32, 4, 0x400441}}, {}},
      {"flags 0x800440", ScriptCode().Byte(0x53), {{kState + 32, 4, 1}}, {{kState + 32, 4, 0x800441}}, {}},
      {"flags 0x400440 alone", ScriptCode().Byte(0x52), {}, {{kState + 32, 4, 0x400440}}, {}},
      {"flags 0x800440 alone", ScriptCode().Byte(0x53), {}, {{kState + 32, 4, 0x800440}}, {}},
      {"music starts at full level",
       ScriptCode().Half(0x60, 0, -32763),
       {{kStream0 + 100, 2, 9}, {kStream0 + 104, 4, F(3.0f)}, {kStream0 + 108, 4, 7}, {kStream0 + 112, 4, 7}},
       {{kStream0 + 100, 2, 1}, {kStream0 + 104, 4, 0}, {kStream0 + 108, 4, 255}, {kStream0 + 112, 4, 255},
        {kMusicCount, 4, 2}, {kMusicEntries, 1, 1}, {kMusicEntries + 1, 1, 3}, {kMusicEntries + 8, 1, 0},
        {kMusicEntries + 9, 1, 1}, {kMusicEntries + 10, 2, 0x8005}, {kState + 128, 4, 0xFFFF8005u}},
       {}},
      {"music stops",
       ScriptCode().Byte(0x61),
       {{kState + 128, 4, 5}, {kStream0 + 100, 2, 9}, {kStream0 + 108, 4, 7}, {kStream0 + 112, 4, 7}},
       {{kStream0 + 100, 2, 1}, {kStream0 + 108, 4, 0}, {kStream0 + 112, 4, 0}, {kMusicCount, 4, 1},
        {kMusicEntries, 1, 1}, {kMusicEntries + 1, 1, 3}, {kState + 128, 4, 0xFFFFFFFFu}},
       {}},
      {"music fades in",
       ScriptCode().Half(0x62, 3, 12),
       {{kState + 128, 4, 5}},
       {{kStream0 + 100, 2, 1}, {kStream0 + 104, 4, F(3.0f)}, {kStream0 + 108, 4, 255}, {kMusicCount, 4, 2},
        {kMusicEntries, 1, 1}, {kMusicEntries + 1, 1, 3}, {kMusicEntries + 8, 1, 0},
        {kMusicEntries + 9, 1, 1}, {kMusicEntries + 10, 2, 12}, {kState + 128, 4, 12}},
       {}},
      {"level fades in without new music",
       ScriptCode().Half(0x62, 4, -1),
       {{kState + 128, 4, 5}},
       {{kStream0 + 104, 4, F(4.0f)}, {kStream0 + 112, 4, 255}, {kMusicCount, 4, 0}, {kState + 128, 4, 5}},
       {}},
      {"music fades out and stops",
       ScriptCode().Half(0x63, 2, 2),
       {{kState + 128, 4, 5}, {kStream0 + 108, 4, 7}, {kStream0 + 112, 4, 7}},
       {{kStream0 + 100, 2, 2}, {kStream0 + 104, 4, F(2.0f)}, {kStream0 + 108, 4, 0}, {kStream0 + 112, 4, 0},
        {kState + 128, 4, 0xFFFFFFFFu}},
       {}},
      {"music fades out",
       ScriptCode().Half(0x63, 2, 1),
       {{kState + 128, 4, 5}},
       {{kStream0 + 100, 2, 1}, {kState + 128, 4, 5}},
       {}},
  };
  return cases;
}

// Runs each row on fresh memory and compares the listed fields, then the calls. The marker has to
// come last: a command length that is too short or too long makes the interpreter read the marker
// from the wrong place.
TEST_F(EventScriptTest, EveryCommandWritesItsFieldsAndHasItsLength) {
  for (const CommandCase& c : CommandCases()) {
    SCOPED_TRACE(c.name);
    // Googletest has already called SetUp for this test, so the loop tears down first. That keeps
    // the pairs matched, and the SetUp of the last row is closed by the framework's own TearDown.
    TearDown();
    SetUp();
    // Has to follow SetUp, which prepares the memory anew, and come before Run, which may read
    // these values.
    for (const Value& v : c.before) Put(v);
    Run(WithMarker(c.command));
    for (const Value& v : c.after) {
      EXPECT_EQ(Get(v), v.value) << "at 0x" << std::hex << v.address;
    }
    std::vector<ExpectedCall> expected = c.calls;
    expected.push_back({"QueueMessageId", {0x7777}});
    const std::vector<ExpectedCall> got = Calls();
    // An assertion rather than an expectation, because the loop below uses one index for both
    // lists. A failure here leaves the whole test, so the rows after it are not run.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, expected[i].name);
      // Guards the argument loop in the same way: it indexes the expected arguments up to the
      // number recorded.
      ASSERT_EQ(got[i].args.size(), expected[i].args.size()) << got[i].name;
      for (std::size_t k = 0; k < got[i].args.size(); ++k) {
        // The braces keep the macro, which expands to an if and else of its own, from pairing its
        // else with this condition.
        if (expected[i].args[k] != kAny) { EXPECT_EQ(got[i].args[k], expected[i].args[k]) << got[i].name << " " << k; }
      }
    }
    // Drops this row's calls, marker included, so that the next row's count covers its own run
    // alone.
    calls_.Clear();
  }
}

// Follows command 0x2A from the unit's position to the live puff in the pool, and compares that
// puff with what the replay is told about it.
TEST_F(EventScriptTest, PuffAtAUnitIsSpawnedAndLoggedForTheReplay) {
  // The constant the command takes as the puff's size. 12.5 is an unusual value, so finding it in
  // the puff and in the logged vector shows where it came from.
  WriteF32(0x40DD14, 12.5f);
  WriteU32(U(2), F(1.0f));
  // The puff is real: item 0 of the puff pool +0x28400 of the effect arena.
  const std::uint32_t puff = 0x1800000 + 0x28400;
  // Points the effect system at an arena in guest memory, since the puff is created by the real
  // code and needs a pool to live in.
  WriteU32(0x4106B4, 0x1800000);
  std::vector<std::uint32_t> logged_vector;
  const auto read_vector = [](std::uint32_t v) {
    return std::vector<std::uint32_t>{ReadU32(v), ReadU32(v + 4), ReadU32(v + 8), ReadU32(v + 12)};
  };
  // Reads the vector while the call is being made. The recorder keeps only its address, and the
  // memory behind it may hold something else by the time the run has ended.
  calls_.OnCall("LogReplaySpawn36", [&](const CallRecorder::Call& c) {
    logged_vector = read_vector(c.args[4]);
    return 0u;
  });
  Run(ScriptCode().Byte(0x2A, 2).End());
  const auto logged = calls_.CallsOf("LogReplaySpawn36");
  // The checks below index the first logged call, so the test has to stop here if there is none.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(ReadU32(0x1800000 + 177184), 1u);  // one puff live
  EXPECT_EQ(ReadU32(puff + 36), F(12.5f));       // its size
  EXPECT_EQ(ReadU32(puff), F(1.0f));             // at the unit's position
  EXPECT_EQ(ReadU32(puff + 44), 2u);             // mode 2
  // The puff's own vector keeps w at 0. Only the logged vector carries the size there, so the two
  // are checked separately.
  EXPECT_EQ(read_vector(puff + 16), (std::vector<std::uint32_t>{0, 0, 0, 0}));
  // Compares the first four arguments only. The fifth is the address of the vector, whose contents
  // were read in the hook above.
  EXPECT_EQ((std::vector<std::uint32_t>(logged[0].args.begin(), logged[0].args.begin() + 4)),
            (std::vector<std::uint32_t>{17, 0, 2, U(2)}));
  // The replay logs the same vector, its w then holding the size.
  EXPECT_EQ(logged_vector, (std::vector<std::uint32_t>{0, 0, 0, F(12.5f)}));
}

TEST_F(EventScriptTest, DefinitionAddressIsReadAgainForEveryCommand) {
  // A command that moves the definition pointer: the next command writes the new block.
  calls_.OnCall("QueueMessageId", [](const CallRecorder::Call&) {
    // Runs inside the first command, when the interpreter has already started the script. An
    // address fetched once per run would still be the old block.
    WriteU32(0x4104F0, 0x481000);
    return 0u;
  });
  // The message command triggers the hook, then command 0x0E stores 42 at +68 of whichever block
  // is current.
  Run(ScriptCode().Half(0x10, 0, 1).Half(0x0E, 0, 42).End());
  EXPECT_EQ(ReadU32(0x481000 + 68), 42u);
  EXPECT_EQ(ReadU32(kDef + 68), 0u);
}

TEST_F(EventScriptTest, EmptyScriptsAndTheNoScriptPlayModeDoNothing) {
  // The end command comes first, so the flag command behind it must not be reached.
  Run(ScriptCode().End().Byte(0x28));
  EXPECT_EQ(Flags(), 0u);
  // In play mode 3 the same kind of script must leave both the flags and the call list untouched.
  // Mode 2 is tried afterwards to show that the script itself works and that the mode was what
  // stopped it.
  SetPlayMode(3);
  Run(ScriptCode().Byte(0x28).Half(0x10, 0, 5).End());
  EXPECT_EQ(Flags(), 0u);
  EXPECT_TRUE(calls_.calls().empty());
  SetPlayMode(2);
  Run(ScriptCode().Byte(0x28).End());
  EXPECT_EQ(Flags(), 0x200000u);
}

TEST_F(EventScriptTest, UnknownCommandEndsTheScriptAndIsLoggedOnce) {
  // The first and last code of each gap between known commands, for example 0x1A and 0x1F between
  // 0x19 and 0x20. The list stops at 0xFE because 0xFF is the end command.
  const std::vector<std::uint8_t> unknown = {0x1A, 0x1F, 0x2B, 0x2F, 0x38, 0x3F, 0x45, 0x4F, 0x54, 0x5F, 0x64, 0xFE};
  for (const std::uint8_t op : unknown) {
    SCOPED_TRACE(static_cast<int>(op));
    // The flags survive from one run to the next, so without this the 0x80000 of an earlier round
    // would hide a script that never started.
    WriteU32(kState + 32, 0);
    // The known command before the unknown one must run and the one after it must not, which
    // leaves 0x80000 without 0x200000.
    Run(ScriptCode().Byte(0x29).Byte(op).Byte(0x28).End());
    EXPECT_EQ(Flags(), 0x80000u);
  }
  const auto lines = LogLinesSinceMark();
  int count = 0;
  for (const auto& line : lines) {
    if (line.find("mission event script: unknown command") != std::string::npos) {
      ++count;
      // The script starts at 0x4A0000 and its first command takes 4 bytes, which puts the unknown
      // one at 0x4A0004. The code 0x1A shows that the line comes from the first round.
      EXPECT_NE(line.find("unknown command 0x1A at 0x004A0004"), std::string::npos) << line;
    }
  }
  // Twelve unknown commands in twelve runs give a single line, so a broken script cannot flood the
  // log.
  EXPECT_EQ(count, 1);
}

TEST_F(EventScriptTest, RandomMessageWithRangeZeroQueuesNothing) {
  // A range of 0 leaves no message to choose from. Only this command is skipped, and the flag
  // command behind it still runs.
  Run(ScriptCode().Half(0x11, 0, 40).Byte(0x28).End());
  EXPECT_EQ(calls_.Count("QueueRandomMessageId"), 0u);
  EXPECT_EQ(Flags(), 0x200000u);  // the script goes on
  EXPECT_EQ(CountLogLines("random message range 0"), 1);
}

TEST_F(EventScriptTest, EventNumberEightOrMoreIsNotCounted) {
  // In phase B, event 8's list pointer would be the word just past the table
  // and its counter the progress byte: a matching entry there would run.
  WriteU32(kState + 32, 4);
  // The phase-B index table starts at +136 and has 8 words, so +168 is the word an event number of
  // 8 would read.
  WriteU32(0x480200 + 168, 0x4A1000);
  // An entry for event 8 at count 1 with script offset 0. It would match the first time event 8
  // was counted.
  WriteBytes(0x4A1000, {8, 1, 0, 0});
  WriteU32(0x480200 + 44, 0x4A1100);
  // The script that entry leads to. Command 0x53 would set 0x800440, so a clean flag word proves
  // it did not run.
  WriteBytes(0x4A1100, {0x53, 0, 0, 0, 0xFF, 0, 0, 0});
  for (const std::uint8_t event : {8, 9, 255}) {
    Run(ScriptCode().Byte(0x0A, event).Byte(0x28).End());
  }
  EXPECT_EQ(Flags(), 0x200004u);
  // Covers +76 to +143: the three index tables, the three counter tables and the bytes after them,
  // the progress byte at +124 among these. Not one may have moved.
  EXPECT_EQ(ReadBytes(kState + 76, 68), std::vector<std::uint8_t>(68, 0));
  EXPECT_EQ(CountLogLines("event 8 out of range"), 1);
}

TEST_F(EventScriptTest, UnitIndexOutsideTheTableSkipsTheCommand) {
  // The unit table has 255 words, numbered 0 to 254. The word after it is aimed at a real record
  // here, so a lookup without a bound would change unit 5 instead of failing unseen.
  WriteU32(0x2A1F70 + 4 * 255, U(5));
  // With hit points above 0 unit 5 could be activated, so the bound is the only thing that keeps
  // command 0x20 from doing so.
  WriteU16(U(5) + 94, 5);
  for (const std::uint8_t op : {0x20, 0x21, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A}) {
    Run(ScriptCode().Byte(op, 255).End());
  }
  // The skipped 0x22 still takes its 16 bytes: the command after it runs.
  Run(ScriptCode().Floats(0x22, 255, 255, {1.0f, 2.0f, 3.0f}).Byte(0x28).End());
  EXPECT_EQ(ReadU16(U(5) + 94), 5u);
  // The record behind the word past the table is neither switched on nor moved.
  EXPECT_EQ(ReadU32(U(5) + 76), 0u);
  EXPECT_EQ(ReadU32(U(5) + 0), 0u);
  EXPECT_EQ(Flags(), 0x200000u);
  EXPECT_TRUE(calls_.calls().empty());
  // Nine commands use the bad index, in nine runs, yet the message appears once.
  EXPECT_EQ(CountLogLines("unit index 255 out of range"), 1);
}

TEST_F(EventScriptTest, PlacedUnitWhoseSpawnIndexIsOutsideTheTableIsNotActivated) {
  // Unit 3 may be placed, but the spawn index it carries names no unit: the
  // word past the table (here unit 5's address) must not be activated.
  WriteU32(0x2A1F70 + 4 * 255, U(5));
  // Gives unit 3 hit points and leaves it inactive, so placing it is allowed and the bad spawn
  // index is the only reason to refuse.
  WriteU16(U(3) + 94, 7);
  WriteU8(U(3) + 85, 255);
  // A position the script does not use, so a move made before the index was checked would show.
  WriteU32(U(3) + 0, F(100.0f));
  Run(ScriptCode().Floats(0x22, 3, 255, {1.0f, 2.0f, 3.0f}).Byte(0x28).End());
  EXPECT_EQ(ReadU32(U(5) + 76), 0u);
  EXPECT_EQ(ReadU32(U(3) + 76), 0u);
  // The whole placement is refused, not just the activation: a unit must not be moved without the
  // unit it names being switched on.
  EXPECT_EQ(ReadU32(U(3) + 0), F(100.0f));
  EXPECT_EQ(Flags(), 0x200000u);
  EXPECT_EQ(CountLogLines("unit index 255 out of range"), 1);
  // A spawn index inside the table still activates the unit it names.
  WriteU8(U(3) + 85, 4);
  // Unit 3 receives the position while unit 4, named by its byte at +85, becomes active. The test
  // gives hit points to unit 3 alone, because the placing command checks the placed unit's.
  Run(ScriptCode().Floats(0x22, 3, 255, {1.0f, 2.0f, 3.0f}).End());
  EXPECT_EQ(ReadU32(U(4) + 76), 0x10000000u);
  EXPECT_EQ(ReadU32(U(3) + 0), F(1.0f));
}

TEST_F(EventScriptTest, ScriptRunningPastGuestMemoryStops) {
  // The last command that fits in RAM runs; the next address is refused.
  const std::uint32_t last = 0x2000000 - 16;
  WriteBytes(last - 4, {0x28, 0, 0, 0});
  WriteBytes(last, {0x29, 0, 0, 0});
  WriteBytes(last + 4, {0x44, 1, 0, 0});
  WriteBytes(last + 8, {0x52, 0, 0, 0});
  WriteBytes(last + 12, {0x53, 0, 0, 0});
  RunMissionEvents(last - 4);
  // Only the first two commands have left their flags. The three after them would have added
  // 0x1000, 0x400440 and 0x800440.
  EXPECT_EQ(Flags(), 0x200000u | 0x80000u);
  RunMissionEvents(0x2000000 + 0x100);
  // Adding 16 to this address wraps to 0 in 32 bits, so a check that compares the end of the
  // command with the size of RAM would let it through.
  RunMissionEvents(0xFFFFFFF0u);
  EXPECT_EQ(CountLogLines("outside guest memory (script ended)"), 1);
}

TEST_F(EventScriptTest, CommandCountOfOneRunIsBounded) {
  // A run far longer than any mission's: the 16385th command is not run.
  for (std::uint32_t i = 0; i < 16384; ++i) WriteBytes(0x600000 + 4 * i, {0x0D, 1, 0, 0});
  // Command number 16385 when the run starts at 0x600000, and number 16384 when it starts one
  // command later.
  WriteBytes(0x600000 + 4 * 16384, {0x28, 0, 0, 0, 0xFF, 0, 0, 0});
  RunMissionEvents(0x600000);
  // The flag command lies one past the limit, so its bit must still be clear.
  EXPECT_EQ(Flags() & 0x200000u, 0u);
  EXPECT_EQ(CountLogLines("more than 16384 commands in one run"), 1);
  // A new run starts counting afresh, and its 16384th command still runs.
  RunMissionEvents(0x600000 + 4);
  EXPECT_EQ(Flags() & 0x200000u, 0x200000u);
}

TEST_F(EventScriptTest, UnitScriptsRunByRetiringAUnitNestInTheSameRun) {
  // The unit's own script retires the unit again while its flag 0x1000000 is
  // still set (it is cleared only after the scripts return), so on the
  // console the scripts recurse without end.
  WriteU32(U(3) + 140, 0x4A4000);
  // Sets a flag, then retires unit 3 again from inside that unit's own script. The end command is
  // reached only once the nested call returns.
  WriteBytes(0x4A4000, {0x29, 0, 0, 0, 0x24, 3, 0, 0, 0xFF, 0, 0, 0});
  // Each run of the unit's scripts counts its event 2.
  WriteU8(0x4C9000 + 72 + 23, 2);
  // This bit makes command 0x24 run the unit's scripts. Without it the unit would be retired at
  // once and nothing would nest.
  WriteU32(U(3) + 76, 0x1000000);
  Run(ScriptCode().Byte(0x24, 3).Byte(0x28).End());
  // 0x80000 comes from the unit's script and 0x200000 from the outer one, which shows that the
  // outer script went on after the nesting was cut off.
  EXPECT_EQ(Flags(), 0x280000u);
  // The counter for event 2 in any phase, at +100 + 2. It rises once per run of the unit's
  // scripts, so 32 is exactly the permitted depth.
  EXPECT_EQ(ReadU8(kState + 102), 32u);
  EXPECT_EQ(CountLogLines("nested deeper than 32"), 1);
  // Refusing the next level does not leave the unit half retired: the levels unwind and the bit is
  // cleared.
  EXPECT_EQ(ReadU32(U(3) + 76) & 0x1000000u, 0u);
}

// --- Schedules ---------------------------------------------------------------

class ScheduleTest : public ScriptFixture {
 protected:
  // Installs three schedules. Entry times are in units of 6 frames, so the mission entries fall on
  // frames 12, 12 and 30, those of phase A on 6 and 18, and that of phase B on 6. The two equal
  // mission times are deliberate.
  void SetUp() override {
    ScriptFixture::SetUp();
    MissionScriptBlock block;
    block.mission_time = {{2, ScriptCode().Byte(0x28).End().bytes()},
                          {2, ScriptCode().Byte(0x29).End().bytes()},
                          {5, ScriptCode().Byte(0x52).End().bytes()}};
    block.phase_a_time = {{1, ScriptCode().Half(0x10, 0, 101).End().bytes()},
                          {3, ScriptCode().Half(0x10, 0, 103).End().bytes()}};
    block.phase_b_time = {{1, ScriptCode().Half(0x10, 0, 201).End().bytes()}};
    layout_ = WriteMissionScriptBlock(0x4A0000, block);
    // Each schedule needs two pointers in the mission block: the base its script offsets count
    // from and the list of timed entries. The bases start at +12 and the lists at +48, in the same
    // order.
    WriteU32(0x480200 + 12, layout_.mission_time.base);
    WriteU32(0x480200 + 48, layout_.mission_time.list);
    WriteU32(0x480200 + 16, layout_.phase_a_time.base);
    WriteU32(0x480200 + 52, layout_.phase_a_time.list);
    WriteU32(0x480200 + 20, layout_.phase_b_time.base);
    WriteU32(0x480200 + 56, layout_.phase_b_time.list);
  }
  // Plays one frame with both clocks given. Mission-time entries compare with the play frames at
  // +52 and phase entries with the clock at +36, so a test can hold one still while the other
  // runs.
  static void Frame(std::uint32_t play_frames, std::uint32_t phase_clock) {
    WriteU32(kState + 52, play_frames);
    WriteU32(kState + 36, phase_clock);
    RunScheduledScripts();
  }
  MissionScriptLayout layout_;
};

TEST_F(ScheduleTest, MissionTimeEntriesRunAtTheirFrameAndEqualTimesStopTheSchedule) {
  SetStep(10);
  // The phase clock is held at 6, the frame of the first entry of both phase schedules. They would
  // run here if step 10 looked at them.
  for (std::uint32_t f = 0; f < 12; ++f) Frame(f, 6);
  EXPECT_EQ(Flags(), 0u);  // time 2 is frame 12, not earlier
  Frame(12, 6);
  EXPECT_EQ(Flags(), 0x200000u);
  for (std::uint32_t f = 13; f < 40; ++f) Frame(f, 6);
  // Entry 0 at frame 12; entry 1 (also time 2) never matches again, so the
  // schedule stops there and entry 2 (frame 30) never runs.
  EXPECT_EQ(Flags(), 0x200000u);
  // The index has moved past entry 0 and rests on entry 1, whose frame has gone by.
  EXPECT_EQ(ReadU32(kState + 64), 1u);
  // The phase schedules are only looked at in step 11.
  EXPECT_EQ(calls_.Count("QueueMessageId"), 0u);
  EXPECT_EQ(ReadU32(kState + 68), 0u);
}

TEST_F(ScheduleTest, PhaseSchedulesFollowThePhaseClockOfTheirPhase) {
  SetStep(11);
  // Play frame 100 matches no mission entry, so whatever runs here comes from the phase schedule:
  // message 101 at clock 6 and 103 at clock 18.
  for (std::uint32_t f = 0; f < 20; ++f) Frame(100, f);
  // Switching the phase changes which list and index are used. The clock starts again from 0, and
  // message 201 follows at 6.
  WriteU32(kState + 32, 4);  // phase B
  for (std::uint32_t f = 0; f < 10; ++f) Frame(100, f);
  std::vector<std::uint32_t> messages;
  for (const auto& c : calls_.CallsOf("QueueMessageId")) messages.push_back(c.args[0]);
  EXPECT_EQ(messages, (std::vector<std::uint32_t>{101, 103, 201}));
  EXPECT_EQ(ReadU32(kState + 68), 2u);
  EXPECT_EQ(ReadU32(kState + 72), 1u);
}

TEST_F(ScheduleTest, EndEntryAndPassedTimesRunNothing) {
  SetStep(11);
  WriteU32(kState + 64, 3);  // at the end entry
  // The frame on which a time word of 0xFFFF would fall due. The index stands on the end entry,
  // which must be taken as the end and not as a script to run.
  Frame(0xFFFF * 6, 0);
  EXPECT_EQ(ReadU32(kState + 64), 3u);
  WriteU32(kState + 64, 0);
  // Times are compared for equality, so a frame that was missed is not made up for later. The
  // index stays where it is.
  Frame(13, 7);  // past entry 0's frame 12, past phase A's frame 6
  EXPECT_EQ(ReadU32(kState + 64), 0u);
  EXPECT_EQ(ReadU32(kState + 68), 0u);
  EXPECT_EQ(Flags(), 0u);
  EXPECT_TRUE(calls_.calls().empty());
}

// --- Event counters ----------------------------------------------------------

class EventCountTest : public ScriptFixture {
 protected:
  // Writes the block and connects its three event lists: script bases at +36, +40 and +44, then an
  // index of 8 words for each list at +72, +104 and +136. The lists have to be in memory before
  // BuildGroupIndex walks them.
  void Install(const MissionScriptBlock& block) {
    layout_ = WriteMissionScriptBlock(0x4A0000, block);
    WriteU32(0x480200 + 36, layout_.any_events.base);
    WriteU32(0x480200 + 40, layout_.phase_a_events.base);
    WriteU32(0x480200 + 44, layout_.phase_b_events.base);
    BuildGroupIndex(layout_.any_events.list, 0x480200 + 72);
    BuildGroupIndex(layout_.phase_a_events.list, 0x480200 + 104);
    BuildGroupIndex(layout_.phase_b_events.list, 0x480200 + 136);
  }
  // Ids of the queued messages in call order, which tells which event scripts ran and in what
  // order.
  std::vector<std::uint32_t> Messages() const {
    std::vector<std::uint32_t> out;
    for (const auto& c : calls_.CallsOf("QueueMessageId")) out.push_back(c.args[0]);
    return out;
  }
  // A script that only queues one message, so running it leaves a trace that names the entry it
  // belongs to.
  static std::vector<std::uint8_t> Say(std::int16_t id) { return ScriptCode().Half(0x10, 0, id).End().bytes(); }
  MissionScriptLayout layout_;
};

TEST_F(EventCountTest, PhaseEntryRunsOnlyAtItsCount) {
  MissionScriptBlock block;
  // Entries read as event, count and script. The one for event 1 comes first, so the index word of
  // event 3 has to point past it.
  block.phase_a_events = {{1, 1, Say(11)}, {3, 2, Say(32)}, {3, 4, Say(34)}};
  Install(block);
  for (int i = 0; i < 4; ++i) CountMissionEvent(3);
  // The second occurrence runs the count-2 script; the index then rests on
  // the count-4 entry, which the fourth occurrence reaches.
  EXPECT_EQ(Messages(), (std::vector<std::uint32_t>{32, 34}));
  EXPECT_EQ(ReadU8(kState + 108 + 3), 4u);
  // The index has moved once for each script that ran and now stands behind both entries, although
  // the event was counted four times.
  EXPECT_EQ(ReadU8(kState + 84 + 3), 2u);
  EXPECT_EQ(ReadU8(kState + 100 + 3), 4u);
}

TEST_F(EventCountTest, PhaseBCountsAndListsAreItsOwn) {
  MissionScriptBlock block;
  block.phase_a_events = {{2, 1, Say(21)}};
  block.phase_b_events = {{2, 2, Say(22)}};
  block.any_events = {{2, 3, Say(23)}};
  Install(block);
  // Starts in phase B. Two occurrences there reach count 2 of its list, while the phase-A entry at
  // count 1 must stay silent.
  WriteU32(kState + 32, 4);
  CountMissionEvent(2);
  CountMissionEvent(2);
  EXPECT_EQ(Messages(), (std::vector<std::uint32_t>{22}));
  WriteU32(kState + 32, 0);
  // The first occurrence in phase A and the third overall, so two lists match on one call.
  CountMissionEvent(2);
  // Phase A's first occurrence and the third in any phase, phase script first.
  EXPECT_EQ(Messages(), (std::vector<std::uint32_t>{22, 21, 23}));
  EXPECT_EQ(ReadU8(kState + 116 + 2), 2u);
  EXPECT_EQ(ReadU8(kState + 108 + 2), 1u);
  EXPECT_EQ(ReadU8(kState + 92 + 2), 1u);
  EXPECT_EQ(ReadU8(kState + 84 + 2), 1u);
  EXPECT_EQ(ReadU8(kState + 76 + 2), 1u);
}

TEST_F(EventCountTest, IndexMovesInThePhaseChosenBeforeTheScriptRan) {
  // The phase-A script switches to phase B: the phase-A index still moves.
  MissionScriptBlock block;
  block.phase_a_events = {{4, 1, Say(1)}};
  Install(block);
  calls_.OnCall("QueueMessageId", [](const CallRecorder::Call&) {
    // Changes the phase from inside the script. If the phase were read again afterwards, the wrong
    // list's index would move and the phase-A entry would stay current.
    WriteU32(kState + 32, 4);
    return 0u;
  });
  CountMissionEvent(4);
  EXPECT_EQ(ReadU8(kState + 84 + 4), 1u);
  EXPECT_EQ(ReadU8(kState + 92 + 4), 0u);
}

TEST_F(EventCountTest, EventWithoutEntriesRunsNothing) {
  // Both lists of phase A have no entry for event 5; its words point at event
  // 6's entries, whose counts match the first occurrence of 5.
  MissionScriptBlock block;
  block.any_events = {{1, 1, Say(11)}, {6, 1, Say(61)}};
  block.phase_a_events = {{1, 1, Say(12)}, {6, 1, Say(62)}};
  Install(block);
  // Event 5 points at event 6's entry, whose number does not match.
  EXPECT_EQ(ReadU32(0x480200 + 72 + 20), layout_.any_events.list + 4);
  // The count of event 5 is now 1, as in the entry it points at. Only the comparison of event
  // numbers keeps scripts 61 and 62 from running.
  CountMissionEvent(5);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(ReadU8(kState + 100 + 5), 1u);
  EXPECT_EQ(ReadU8(kState + 76 + 5), 0u);
  // Event 7 has no entry at or after it: its word is 0.
  EXPECT_EQ(ReadU32(0x480200 + 72 + 28), 0u);
  CountMissionEvent(7);
  EXPECT_TRUE(Messages().empty());
  // Shows that the entries passed over above are intact and still run for their own event.
  CountMissionEvent(6);
  EXPECT_EQ(Messages(), (std::vector<std::uint32_t>{62, 61}));
}

TEST_F(EventCountTest, CountersWrapAtAByte) {
  MissionScriptBlock block;
  // Two entries with the same count. Once the first has run, the count has to come round to 1
  // again before the second could.
  block.any_events = {{0, 1, Say(1)}, {0, 1, Say(2)}};
  Install(block);
  WriteU8(kState + 100, 255);
  WriteU8(kState + 108, 255);
  // Takes both counters from 255 to 0. Neither entry has a count of 0, so nothing runs yet.
  CountMissionEvent(0);
  EXPECT_EQ(ReadU8(kState + 100), 0u);
  EXPECT_EQ(ReadU8(kState + 108), 0u);
  // The count is 1 again and matches the first entry. The second then waits at the same count, so
  // message 2 is not queued.
  CountMissionEvent(0);
  EXPECT_EQ(Messages(), (std::vector<std::uint32_t>{1}));
}

// --- Lists -------------------------------------------------------------------

TEST_F(ScriptFixture, GroupIndexPointsEachEventAtItsFirstEntryAtOrAfterIt) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> events;  // event numbers of the list (the end entry appended)
    // Worked example for events 1, 1, 4, 7: events 0 and 1 point at entry 0, events 2 to 4 at
    // entry 2 and events 5 to 7 at entry 3. Event 1 gets the first of its two entries.
    std::vector<int> expected;         // entry index per event word, -1 for 0
  };
  const std::vector<Case> cases = {
      {"first entry of group 3", {3, 5}, {0, 0, 0, 0, 1, 1, -1, -1}},
      {"only the end entry", {}, {-1, -1, -1, -1, -1, -1, -1, -1}},
      {"every group", {0, 0, 1, 2, 3, 4, 5, 6, 7}, {0, 2, 3, 4, 5, 6, 7, 8}},
      {"gaps", {1, 1, 4, 7}, {0, 0, 2, 2, 2, 3, 3, 3}},
      // Without an end entry the walk stops at the first entry of group 7 or more.
      {"no end entry, group 9", {2, 9}, {0, 0, 0, 1, 1, 1, 1, 1}},
  };
  constexpr std::uint32_t kList = 0x4A5000, kIndex = 0x4A6000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the words left by the previous case, so a wrong word cannot pass because it was right
    // last time.
    for (std::uint32_t i = 0; i < 8; ++i) WriteU32(kIndex + 4 * i, 0);
    std::vector<std::uint8_t> bytes;
    for (const std::uint8_t e : c.events) bytes.insert(bytes.end(), {e, 1, 0, 0});
    // The end entry is left out according to the case's name, so renaming a case can change what
    // it tests.
    if (std::string(c.name).find("no end") == std::string::npos) bytes.insert(bytes.end(), {0xFF, 0, 0, 0});
    WriteBytes(kList, bytes);
    BuildGroupIndex(kList, kIndex);
    for (std::uint32_t i = 0; i < 8; ++i) {
      // Entries are 4 bytes each, so entry 2 lies at the list address plus 8. An expected index of
      // -1 stands for a word of 0.
      const std::uint32_t want = c.expected[i] < 0 ? 0 : kList + 4 * static_cast<std::uint32_t>(c.expected[i]);
      EXPECT_EQ(ReadU32(kIndex + 4 * i), want) << "event " << i;
    }
  }
}

TEST_F(ScriptFixture, GroupIndexWalkStopsAtTheEndOfGuestMemory) {
  const std::uint32_t list = 0x2000000 - 8;
  // Two entries for event 0 fill the last 8 bytes of RAM with no end entry behind them, so the
  // walk has to stop at the limit itself.
  WriteBytes(list, {0, 1, 0, 0, 0, 2, 0, 0});
  // A mark in the word for event 1. No entry for event 1 or later is found before memory ends, so
  // the word must keep it.
  WriteU32(0x4A6000 + 4, 0x1234);
  BuildGroupIndex(list, 0x4A6000);
  EXPECT_EQ(ReadU32(0x4A6000), list);
  EXPECT_EQ(ReadU32(0x4A6000 + 4), 0x1234u);
  EXPECT_EQ(CountLogLines("outside guest memory (ignored)"), 1);
}

TEST_F(ScriptFixture, UnitScriptsGoOnlyToUnitsPlacedInThisMission) {
  // The bit 0x10000000 in the word at +72 marks a unit as placed. Unit 3 below has other bits set
  // there but not this one.
  for (const std::uint32_t n : {1u, 2u, 5u}) WriteU32(Unit(n) + 72, 0x10000000);
  WriteU32(Unit(3) + 72, 0x20000003);  // not placed: keeps its old word
  WriteU32(Unit(3) + 144, 0xABCD);
  // Gives the word past the table a placed unit, so only the bound on the index keeps unit 6 from
  // receiving a script.
  WriteU32(0x2A1F70 + 4 * 255, Unit(6));
  WriteU32(Unit(6) + 72, 0x10000000);
  constexpr std::uint32_t kList = 0x4A5000;
  // The low half of a word is the unit index and the high half the script's offset, so 0x00100001
  // gives unit 1 the script at 0x4A0000 + 0x10. The units need not be in order, and 0xFFFF ends
  // the list before the last word, which would give unit 1 another script.
  WriteWords(kList, {0x00100001, 0x00200003, 0x00300005, 0x004000FF, 0x00500002, 0xFFFF, 0x00600001});
  // The last argument is the offset of the field to fill in the unit record, which lets one
  // routine serve several script fields.
  AssignUnitScripts(kList, 0x4A0000, 144);
  EXPECT_EQ(ReadU32(Unit(1) + 144), 0x4A0010u);
  EXPECT_EQ(ReadU32(Unit(2) + 144), 0x4A0050u);
  EXPECT_EQ(ReadU32(Unit(3) + 144), 0xABCDu);
  EXPECT_EQ(ReadU32(Unit(5) + 144), 0x4A0030u);
  // Unit index 255 has no record; the entry after the end entry is not read.
  EXPECT_EQ(ReadU32(Unit(6) + 144), 0u);
  // The fields on either side of +144 must stay 0, which shows that only the requested one was
  // written.
  EXPECT_EQ(ReadU32(Unit(1) + 140), 0u);
  EXPECT_EQ(ReadU32(Unit(1) + 148), 0u);
  EXPECT_EQ(CountLogLines("unit index 255 out of range (entry skipped)"), 1);
}

}  // namespace
}  // namespace event_scripts_test
}  // namespace tavo::test
