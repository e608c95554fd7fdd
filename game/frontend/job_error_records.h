// The failure records of the hard-disk save and install jobs. A job whose
// step fails goes on with further operations before it ends, and each of
// them overwrites the save manager's last-error word; so that the page
// reading that word after the job sees the error of the failed step, the job
// keeps a marker (-1 while a failure is recorded) and a copy of the
// last-error word taken at the failure, and writes the copy back when it
// ends.
#pragma once

#include <cstdint>

namespace tavo::game {

// The save job's record and the install job's record.
constexpr std::uint32_t kSaveJobFailureMarker = 0x411630u;
constexpr std::uint32_t kSaveJobErrorCopy = 0x411638u;
constexpr std::uint32_t kInstallJobFailureMarker = 0x411614u;
constexpr std::uint32_t kInstallJobErrorCopy = 0x411618u;

// The save job goes on at `next_step` (written to job +0 first), then the
// copy of the last-error word and the marker.
void RecordSaveJobError(std::uint32_t job, std::int32_t next_step, std::int32_t marker);
// The marker, then the copy; the install job sets its next step itself.
void RecordInstallJobError(std::int32_t marker);

}  // namespace tavo::game
