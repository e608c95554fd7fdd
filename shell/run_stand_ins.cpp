#include "run_stand_ins.h"

#include "dma.h"
#include "renderer.h"

namespace tavo::platform {

SpuMixerStandIn& SpuMixerStandIn::Instance() {
  static SpuMixerStandIn mixer;
  return mixer;
}

PadSourceStandIn& PadSourceStandIn::Instance() {
  static PadSourceStandIn source;
  return source;
}

void GameThreadEntryStandIn() {
  for (;;) sce::EndFrameAndWaitVsync();  // throws GameStop when the run stops
}

void ExecuteFrameJobStandIn(render::Renderer& renderer, render::FrameJob& job) {
  if (job.presentation) renderer.ApplySettings(*job.presentation);
  renderer.set_window_pixel_size(job.window_width, job.window_height);
  if (job.swapchain_stale) renderer.set_swapchain_out_of_date();
  for (render::TickOutput& tick : job.ticks)
    renderer.ProcessPacketLists(tick.packet_lists, tick.mark_lists, job.spare_buffers);
  renderer.SetDisplayAspect(job.aspect_x, job.aspect_y);
  if (job.movie)
    renderer.SetMovieFrame(job.movie->id, job.movie->guest_address, job.movie->byte_size, job.movie->width,
                           job.movie->height, job.movie->pixels);
  if (!renderer.DrawFrame()) job.gpu_lost = true;
}

}  // namespace tavo::platform
