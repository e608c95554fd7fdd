// The failure records of the hard-disk save and install jobs: what each
// recording call writes, in which order, and that a second failure replaces
// the first.
#include "frontend/job_error_records.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "guest_memory_fixture.h"

namespace job_error_records_test {

using namespace tavo::game;

namespace {

// Guest words: the manager block (its +0 the job's step), the manager's
// last-error word, the save record (marker, copy) and the install record.
constexpr std::uint32_t kManager = 0x4BE0C0;
constexpr std::uint32_t kLastError = 0x4C2424;
constexpr std::uint32_t kSaveMarker = 0x411630;
constexpr std::uint32_t kSaveCopy = 0x411638;
constexpr std::uint32_t kInstallMarker = 0x411614;
constexpr std::uint32_t kInstallCopy = 0x411618;

class JobErrorRecords : public tavo::test::GuestMemoryFixture {
 protected:
  std::int32_t S32(std::uint32_t address) { return static_cast<std::int32_t>(ReadU32(address)); }
};

TEST_F(JobErrorRecords, TheSaveJobRecordsItsNextStepTheErrorAndTheMarker) {
  struct Case {
    std::int32_t error, next_step, marker;
  } cases[] = {
      {-5, 10, -1},
      {0, 8, -1},  // an operation refused at posting leaves the error of the one before: 0
      {0x10005, 13, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next_step);
    WriteU32(kManager, 2);
    WriteU32(kLastError, static_cast<std::uint32_t>(c.error));
    WriteU32(kSaveMarker, 0);
    WriteU32(kSaveCopy, 0x1234);
    WriteU32(kInstallMarker, 0x55);
    WriteU32(kInstallCopy, 0x66);
    RecordSaveJobError(kManager, c.next_step, c.marker);
    EXPECT_EQ(S32(kManager), c.next_step);
    EXPECT_EQ(S32(kSaveCopy), c.error);
    EXPECT_EQ(S32(kSaveMarker), c.marker);
    EXPECT_EQ(S32(kLastError), c.error) << "the last-error word is only read";
    EXPECT_EQ(ReadU32(kInstallMarker), 0x55u);
    EXPECT_EQ(ReadU32(kInstallCopy), 0x66u);
  }
}

// The order of the three writes shows where the job record is one of the
// words: the step comes first (the copy then reads it from the last-error
// word), the marker last.
TEST_F(JobErrorRecords, TheSaveJobWritesTheStepThenTheCopyThenTheMarker) {
  WriteU32(kLastError, 99);
  RecordSaveJobError(kLastError, 10, -1);
  EXPECT_EQ(S32(kSaveCopy), 10);

  WriteU32(kLastError, 28);
  RecordSaveJobError(kSaveMarker, 13, -1);
  EXPECT_EQ(S32(kSaveMarker), -1);
  RecordSaveJobError(kSaveCopy, 8, -1);
  EXPECT_EQ(S32(kSaveCopy), 28);
}

TEST_F(JobErrorRecords, TheInstallJobRecordsTheMarkerAndTheErrorAndLeavesTheStep) {
  WriteU32(kManager, 7);
  WriteU32(kLastError, static_cast<std::uint32_t>(-9));
  WriteU32(kSaveMarker, 0x55);
  WriteU32(kSaveCopy, 0x66);
  RecordInstallJobError(-1);
  EXPECT_EQ(S32(kInstallMarker), -1);
  EXPECT_EQ(S32(kInstallCopy), -9);
  EXPECT_EQ(S32(kManager), 7) << "the job sets its next step itself";
  EXPECT_EQ(ReadU32(kSaveMarker), 0x55u);
  EXPECT_EQ(ReadU32(kSaveCopy), 0x66u);

  // A second failure replaces both words with what stands at its call.
  WriteU32(kLastError, 0x10005);
  RecordInstallJobError(-1);
  EXPECT_EQ(S32(kInstallMarker), -1);
  EXPECT_EQ(S32(kInstallCopy), 0x10005);
  RecordInstallJobError(3);
  EXPECT_EQ(S32(kInstallMarker), 3);
}

TEST_F(JobErrorRecords, ASecondSaveFailureReplacesTheCopy) {
  WriteU32(kLastError, 5);
  RecordSaveJobError(kManager, 10, -1);
  WriteU32(kLastError, 0);
  RecordSaveJobError(kManager, 8, -1);
  EXPECT_EQ(S32(kSaveCopy), 0);
  EXPECT_EQ(S32(kSaveMarker), -1);
  EXPECT_EQ(S32(kManager), 8);
}

}  // namespace
}  // namespace job_error_records_test
