/*
 * Notes a failed save or install step in fixed guest words, taking the last error at once, before
 * the job's later operations can replace it.
 */
#include "frontend/job_error_records.h"

#include "guest_memory.h"
#include "saving/save_manager.h"

namespace tavo::game {

using guest::StoreS32;

void RecordSaveJobError(std::uint32_t job, std::int32_t next_step, std::int32_t marker) {
  StoreS32(job + save_manager::kStep, next_step);
  StoreS32(kSaveJobErrorCopy, GetSaveError());
  StoreS32(kSaveJobFailureMarker, marker);
}

void RecordInstallJobError(std::int32_t marker) {
  StoreS32(kInstallJobFailureMarker, marker);
  StoreS32(kInstallJobErrorCopy, GetSaveError());
}

}  // namespace tavo::game
