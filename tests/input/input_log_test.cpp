// The input log ("TVOI") and the emulator's .p2m2 recording: what a file
// gives tick by tick, and the files that are cut short or refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bounded_call.h"
#include "child_process.h"
#include "input_log.h"
#include "temp_dir.h"

namespace tavo::platform {
namespace input_log_test {
namespace {

std::string LogHeader(const char* magic = "TVOI", std::uint32_t version = 1) {
  std::string h(magic, 4);
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>(version >> (8 * i)));
  return h;
}

std::string LogRecord(std::uint64_t tick, std::uint8_t mode, std::uint16_t buttons) {
  std::string r(kInputLogRecordBytes, '\0');
  for (int i = 0; i < 8; ++i) r[i] = static_cast<char>(tick >> (8 * i));
  r[8] = static_cast<char>(mode);
  r[9] = static_cast<char>(buttons & 0xFF);
  r[10] = static_cast<char>(buttons >> 8);
  for (int i = 11; i < 15; ++i) r[i] = 0x7F;
  r[27] = 0;
  r[28] = r[29] = static_cast<char>(0xFF);
  for (int i = 30; i < 34; ++i) r[i] = 0x7F;
  return r;
}

std::string P2m2(std::uint8_t version, std::uint32_t total, std::uint32_t frames_held, const char* name = "GAME") {
  std::string f(kP2m2HeaderBytes, '\0');
  f[0] = static_cast<char>(version);
  std::memcpy(f.data() + 306, name, std::strlen(name));
  for (int i = 0; i < 4; ++i) f[561 + i] = static_cast<char>(total >> (8 * i));
  f[569] = 1;
  for (std::uint32_t n = 0; n < frames_held; ++n) {
    std::string frame(kP2m2FrameBytes, '\0');
    frame[0] = static_cast<char>(n);  // port 1 buttons, low byte
    frame[1] = static_cast<char>(0xFF);
    frame[2] = static_cast<char>(n + 1);  // right X
    frame[18] = static_cast<char>(0xAA);  // port 2 buttons
    f += frame;
  }
  return f;
}

TEST(InputLogTest, StateAtTakesTheLastRecordAtOrBeforeTheTick) {
  std::istringstream in(LogHeader() + LogRecord(100, 3, 0xFFFE) + LogRecord(150, 1, 0xFFFD) +
                        LogRecord(150, 1, 0xFFFB) + LogRecord(200, 0, 0xFFFF).substr(0, 30));
  InputLog log;
  ASSERT_TRUE(log.Load(in));
  EXPECT_EQ(log.RecordCount(), 2u) << "same tick replaced, truncated last record ignored";
  struct Case {
    std::uint64_t tick;
    std::uint16_t buttons;
    std::uint8_t connected, square;
  };
  const Case cases[] = {{0, 0xFFFF, 1, 0}, {99, 0xFFFF, 1, 0}, {100, 0xFFFE, 1, 1}, {149, 0xFFFE, 1, 1},
                        {150, 0xFFFB, 1, 0}, {100000, 0xFFFB, 1, 0}};
  for (const Case& c : cases) {
    PadPair pair;
    ASSERT_TRUE(log.StateAt(c.tick, pair));
    EXPECT_EQ(pair.first.buttons, c.buttons) << c.tick;
    EXPECT_EQ(pair.first.connected, c.connected) << c.tick;
    EXPECT_EQ(pair.first.digital_square, c.square) << c.tick;
    EXPECT_EQ(pair.second.connected, 0) << c.tick;
  }
}

TEST(InputLogTest, OtherMagicVersionOrShortHeaderIsRefusedAndAnEmptyLogGivesNothing) {
  // Version 0x80000001 differs from 1 only in the top bit of its last byte:
  // the version is read as a whole 32-bit word.
  for (const std::string& bytes : {LogHeader("TVOX") + LogRecord(1, 1, 0), LogHeader("TVOI", 2),
                                   LogHeader("TVOI", 0x80000001u) + LogRecord(1, 1, 0), LogHeader().substr(0, 7)}) {
    std::istringstream in(bytes);
    InputLog log;
    EXPECT_FALSE(log.Load(in));
  }
  InputLog missing;
  EXPECT_FALSE(missing.Load(std::filesystem::path("no-such-folder") / "input.tvoi"));
  InputLog unwritable;
  EXPECT_FALSE(unwritable.Create(std::filesystem::path("no-such-folder") / "input.tvoi"));
  std::istringstream in(LogHeader());
  InputLog empty;
  ASSERT_TRUE(empty.Load(in));
  PadPair pair;
  EXPECT_FALSE(empty.StateAt(5, pair));
}

// Every byte of a record has its own place: a record whose 46 bytes all
// differ (byte i holds i + 1, the mode bytes aside) reads into the fields at
// the offsets of the file format, and writing those pads gives the same bytes.
TEST(InputLogTest, EveryFieldOfARecordHasItsOwnOffset) {
  std::string record(46, '\0');
  for (int i = 0; i < 46; ++i) record[static_cast<std::size_t>(i)] = static_cast<char>(i + 1);
  record[8] = 3;   // port 1: connected, digital-square flag
  record[27] = 1;  // port 2: connected
  const std::uint64_t tick = 0x0807060504030201ull;
  PadPair expected;
  expected.first.connected = 1;
  expected.first.digital_square = 1;
  expected.first.buttons = 0x0B0A;  // bytes 9 (low) and 10
  expected.second.connected = 1;
  expected.second.digital_square = 0;
  expected.second.buttons = 0x1E1D;  // bytes 28 (low) and 29
  for (int i = 0; i < 4; ++i) {
    expected.first.axes[i] = static_cast<std::uint8_t>(12 + i);   // bytes 11..14
    expected.second.axes[i] = static_cast<std::uint8_t>(31 + i);  // bytes 30..33
  }
  for (int i = 0; i < 12; ++i) {
    expected.first.pressure[i] = static_cast<std::uint8_t>(16 + i);   // bytes 15..26
    expected.second.pressure[i] = static_cast<std::uint8_t>(35 + i);  // bytes 34..45
  }

  std::istringstream in(LogHeader() + record);
  InputLog log;
  ASSERT_TRUE(log.Load(in));
  PadPair pair;
  ASSERT_TRUE(log.StateAt(tick, pair));
  EXPECT_TRUE(pair == expected);
  EXPECT_TRUE(log.StateAt(tick - 1, pair));
  EXPECT_EQ(pair.first.buttons, 0xFFFF) << "the tick is read whole, low byte first";

  test::TempDir dir;
  InputLog writer;
  ASSERT_TRUE(writer.Create(dir / "input.tvoi"));
  writer.Append(tick, expected);
  writer.Close();
  EXPECT_EQ(test::ReadFileText(dir / "input.tvoi"), LogHeader() + record);

  // Mode byte 2 (the flag bit without the connected bit) is a port with
  // nothing plugged in; a port not connected is written as 0 whatever its flag.
  record[8] = 2;
  std::istringstream in2(LogHeader() + record);
  ASSERT_TRUE(log.Load(in2));
  ASSERT_TRUE(log.StateAt(tick, pair));
  EXPECT_EQ(pair.first.connected, 0);
  EXPECT_EQ(pair.first.digital_square, 0);
  expected.first.connected = 0;
  ASSERT_TRUE(writer.Create(dir / "input.tvoi"));
  writer.Append(tick, expected);
  writer.Close();
  EXPECT_EQ(static_cast<std::uint8_t>(test::ReadFileText(dir / "input.tvoi")[8 + 8]), 0);
}

TEST(InputLogTest, WrittenLogReadsBackTheSamePads) {
  test::TempDir dir;
  InputLog writer;
  ASSERT_TRUE(writer.Create(dir / "input.tvoi"));
  PadPair a;
  NeutralPads(a);
  a.first.buttons = 0x1234;
  a.first.axes[2] = 9;
  a.first.pressure[11] = 200;
  a.first.digital_square = 1;
  a.second.connected = 1;
  a.second.pressure[0] = 5;
  writer.Append(7, a);
  // Each record is in the file as soon as it is written, while the log is
  // still open (a run that crashes keeps its last ticks).
  InputLog open_log;
  ASSERT_TRUE(open_log.Load(dir / "input.tvoi"));
  EXPECT_EQ(open_log.RecordCount(), 1u);
  writer.Close();
  InputLog reader;
  ASSERT_TRUE(reader.Load(dir / "input.tvoi"));
  PadPair b;
  ASSERT_TRUE(reader.StateAt(7, b));
  EXPECT_TRUE(a == b);
}

// A write that fails part-way (a full disk) ends the log: the file keeps the
// whole records written before it and the cut-off part of the failed one,
// which reading ignores. Nothing of the failed record is written again later,
// not even when the log is closed with room on the disk once more (a second
// copy behind the cut-off bytes would read as one record of mixed pads).
TEST(InputLogTest, AWriteThatFailsPartWayLeavesOnlyWholeRecords) {
  if (const char* why = test::NoFileSizeLimitReason()) GTEST_SKIP() << why;
  test::TempDir dir;
  const std::filesystem::path path = dir / "input.tvoi";
  const test::ChildResult child = test::RunInChild([&] {
    InputLog writer;
    if (!writer.Create(path)) std::_Exit(1);
    PadPair pads;
    NeutralPads(pads);
    pads.first.buttons = 0x1234;
    writer.Append(1, pads);
    // Room for the header, one record and 20 bytes of the next.
    test::LimitFileSize(8 + kInputLogRecordBytes + 20);
    pads.first.buttons = 0x5678;
    writer.Append(2, pads);
    test::LimitFileSize(UINT64_MAX);
    writer.Append(3, pads);
    writer.Close();
    std::_Exit(0);
  });
  ASSERT_TRUE(child.exited);
  ASSERT_EQ(child.exit_code, 0);
  EXPECT_EQ(std::filesystem::file_size(path), 8 + kInputLogRecordBytes + 20);
  InputLog reader;
  ASSERT_TRUE(reader.Load(path));
  EXPECT_EQ(reader.RecordCount(), 1u);
  PadPair got;
  ASSERT_TRUE(reader.StateAt(3, got));
  EXPECT_EQ(got.first.buttons, 0x1234);

  // A header that cannot be written whole: the log is not created.
  const test::ChildResult header = test::RunInChild([&] {
    test::LimitFileSize(7);
    InputLog writer;
    std::_Exit(writer.Create(dir / "short.tvoi") ? 2 : 0);
  });
  ASSERT_TRUE(header.exited);
  EXPECT_EQ(header.exit_code, 0);
}

// A FIFO named as a recording to replay, or under the input log's name, is
// neither read nor written, and nothing waits on it. The calls run with a
// time limit, so that one that waits fails instead of hanging the test.
TEST(InputLogTest, AFifoIsRefusedAtOnce) {
  if (const char* reason = test::NoFifoReason()) GTEST_SKIP() << reason;
  test::TempDir dir;
  const std::filesystem::path fifo = dir / "input.tvoi";
  ASSERT_TRUE(test::MakeFifo(fifo));
  const std::optional<std::string> outcome = test::CallWithin<std::string>([fifo] {
    InputLog log;
    const bool loaded = log.Load(fifo);
    InputLog writer;
    const bool created = writer.Create(fifo);
    Pcsx2Recording recording;
    std::string error;
    const bool replayed = recording.Load(fifo, error);
    return std::string(loaded ? "loaded" : "not loaded") + ", " + (created ? "created" : "not created") + ", " +
           (replayed ? "replayed" : error);
  });
  ASSERT_TRUE(outcome) << "a recording waited on the FIFO";
  EXPECT_EQ(*outcome, "not loaded, not created, cannot open the file");
  EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
}

TEST(Pcsx2RecordingTest, FramesHeaderChecksAndCuts) {
  struct Case {
    std::string bytes;
    bool ok;
    std::string error;
    std::uint32_t frames;
  };
  const Case cases[] = {
      {P2m2(1, 0, 0), true, "", 0},
      {P2m2(1, 3, 3), true, "", 3},
      {P2m2(1, 10, 2) + std::string(20, 'x'), true, "", 2},  // claims more than it holds
      {P2m2(1, 1, 3), true, "", 1},
      {P2m2(2, 1, 1), false, "file version 2 (only version 1 is supported)", 0},
      {P2m2(1, 1, 1).substr(0, 569), false, "file shorter than the header", 0},
      {P2m2(1, 0xFFFFFFFFu, 1), true, "", 1},
      {P2m2(1, 0x80000000u, 1), true, "", 1},  // only the count's top bit set: still more than it holds
  };
  for (const Case& c : cases) {
    std::istringstream in(c.bytes);
    Pcsx2Recording r;
    std::string error;
    EXPECT_EQ(r.Load(in, error), c.ok);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(r.FrameCount(), c.frames);
  }
  std::istringstream in(P2m2(1, 2, 2, "A NAME"));
  Pcsx2Recording r;
  std::string error;
  ASSERT_TRUE(r.Load(in, error));
  EXPECT_EQ(r.GameName(), "A NAME");
  EXPECT_TRUE(r.StartsFromSaveState());
  PadPair pair;
  ASSERT_TRUE(r.FrameAt(1, pair));
  EXPECT_EQ(pair.first.connected, 1);
  EXPECT_EQ(pair.first.buttons, 0xFF01);
  EXPECT_EQ(pair.first.axes[0], 2);
  EXPECT_EQ(pair.second.connected, 0);
  EXPECT_EQ(pair.second.buttons, 0x00AA);
  EXPECT_FALSE(r.FrameAt(2, pair));

  // A later load that fails leaves nothing of the earlier recording.
  for (const std::string& bad : {P2m2(2, 1, 1), P2m2(1, 1, 1).substr(0, 569)}) {
    std::istringstream again(bad);
    EXPECT_FALSE(r.Load(again, error));
    EXPECT_FALSE(r.StartsFromSaveState());
    EXPECT_EQ(r.FrameCount(), 0u);
    EXPECT_EQ(r.GameName(), "");
  }
  std::istringstream once_more(P2m2(1, 2, 2, "A NAME"));
  ASSERT_TRUE(r.Load(once_more, error));
  error.clear();
  EXPECT_FALSE(r.Load(std::filesystem::path("no-such-folder") / "x.p2m2", error));
  EXPECT_EQ(error, "cannot open the file");
  EXPECT_FALSE(r.StartsFromSaveState());
  EXPECT_EQ(r.FrameCount(), 0u);
}

// Each of a frame's 36 bytes lands in its own field: per port 2 button bytes
// (low first), 4 axes and 12 pressure bytes, port 1 then port 2.
TEST(Pcsx2RecordingTest, EveryByteOfAFrameHasItsField) {
  std::string file = P2m2(1, 1, 0);
  for (int i = 0; i < 36; ++i) file.push_back(static_cast<char>(i + 1));
  std::istringstream in(file);
  Pcsx2Recording r;
  std::string error;
  ASSERT_TRUE(r.Load(in, error));
  PadPair pair;
  ASSERT_TRUE(r.FrameAt(0, pair));
  const PadState* ports[2] = {&pair.first, &pair.second};
  for (int port = 0; port < 2; ++port) {
    const int base = 18 * port + 1;  // the value of the port's first byte
    const PadState& p = *ports[port];
    EXPECT_EQ(p.buttons, (base + 1) << 8 | base) << port;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.axes[i], base + 2 + i) << port;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(p.pressure[i], base + 6 + i) << port;
    EXPECT_EQ(p.digital_square, 0);
  }
  EXPECT_EQ(pair.first.connected, 1);
  EXPECT_EQ(pair.second.connected, 0);
}

// The game name fills its whole 255-byte field when it has no NUL; the frame
// count is a 32-bit little-endian word (bytes 561..564).
TEST(Pcsx2RecordingTest, FullLengthNameAndFrameCountsAboveOneByte) {
  const std::string name(255, 'N');
  std::istringstream in(P2m2(1, 1, 1, name.c_str()));
  Pcsx2Recording r;
  std::string error;
  ASSERT_TRUE(r.Load(in, error));
  EXPECT_EQ(r.GameName(), name);

  struct Case {
    std::uint32_t total, held, frames;
  };
  // More frames held than announced, so the count alone decides.
  const Case cases[] = {{0x101, 300, 257}, {0x10000, 65537, 65536}};
  for (const Case& c : cases) {
    std::istringstream big(P2m2(1, c.total, c.held));
    ASSERT_TRUE(r.Load(big, error));
    EXPECT_EQ(r.FrameCount(), c.frames) << c.total;
  }
}

}  // namespace
}  // namespace input_log_test
}  // namespace tavo::platform
