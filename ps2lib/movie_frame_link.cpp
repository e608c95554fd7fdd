/*
 * Lends out one process-wide frame between begin and end calls, so a new picture reuses the last
 * one's storage.
 */
#include "movie_frame_link.h"

#include "sce_runtime.h"

namespace tavo::sce {

StandInMovieFrame& StandInMovieFrameState() {
  static StandInMovieFrame state;
  return state;
}

MpegFrameCopy* BeginMovieFrame() {
  return SceRuntime::Instance().movie_frame_copy ? &StandInMovieFrameState().frame : nullptr;
}

void EndMovieFrame(MpegFrameCopy* copy, std::uint32_t output_address) {
  // With the copy flag clear the pointer is null, and serial and address stay unchanged.
  if (!copy) return;
  StandInMovieFrameState().serial += 1;
  StandInMovieFrameState().address = output_address;
}

}  // namespace tavo::sce
