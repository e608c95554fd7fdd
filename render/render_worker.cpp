/*
 * Runs one frame job at a time on its own thread and passes FrameJob objects back and forth.
 * Submit fills held_ and sets pending_, Loop works on the job in place and clears the flag, and
 * the next Submit or Stop takes it out. While pending_ is true, held_ belongs to the render
 * thread.
 */
#include "render_worker.h"

#include <utility>

#include "platform.h"

namespace tavo::render {

// Moving alone does not promise an empty source, so the containers and optional parts of o are
// cleared by hand; plain values stay behind in o.
FrameJob& FrameJob::operator=(FrameJob&& o) noexcept {
  if (this == &o) return *this;
  ticks = std::move(o.ticks);
  o.ticks.clear();
  interpolation_records = std::move(o.interpolation_records);
  o.interpolation_records.clear();
  interpolate = o.interpolate;
  interpolation_changed = o.interpolation_changed;
  tick_count = o.tick_count;
  interpolation_factor = o.interpolation_factor;
  dispfb = o.dispfb;
  display = o.display;
  aspect_x = o.aspect_x;
  aspect_y = o.aspect_y;
  movie = std::move(o.movie);
  o.movie.reset();
  presentation = o.presentation;
  o.presentation.reset();
  swapchain_stale = o.swapchain_stale;
  window_width = o.window_width;
  window_height = o.window_height;
  screenshot = o.screenshot;
  frame_number = o.frame_number;
  gpu_lost = o.gpu_lost;
  gpu_lost_reason = std::move(o.gpu_lost_reason);
  o.gpu_lost_reason.clear();
  spare_buffers = std::move(o.spare_buffers);
  o.spare_buffers.clear();
  return *this;
}

RenderWorker::~RenderWorker() { Stop(); }

void RenderWorker::Start(JobFunction function) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable()) return;
  function_ = std::move(function);
  pending_ = false;
  quit_ = false;
  thread_ = std::thread([this] {
    const platform::ThreadCrashStack crash_stack("render");
    Loop();
  });
}

void RenderWorker::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Tested before quit_, so a job already handed over is finished before the thread ends.
    if (pending_) {
      // The job runs unlocked; pending_ stays true meanwhile, which keeps Submit and Stop off
      // held_.
      lock.unlock();
      function_(held_);
      lock.lock();
      pending_ = false;
      cv_.notify_all();
    } else if (quit_) {
      return;
    } else {
      cv_.wait(lock);
    }
  }
}

FrameJob RenderWorker::Submit(FrameJob& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return !pending_; });
  FrameJob previous = std::move(held_);
  held_ = std::move(job);
  pending_ = true;
  cv_.notify_all();
  return previous;
}

void RenderWorker::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return !pending_; });
}

FrameJob RenderWorker::Stop() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!thread_.joinable()) return FrameJob();
  cv_.wait(lock, [this] { return !pending_; });
  quit_ = true;
  cv_.notify_all();
  // The thread needs the mutex to see quit_ and return, so joining with it held would deadlock.
  lock.unlock();
  thread_.join();
  lock.lock();
  quit_ = false;
  return std::move(held_);
}

}  // namespace tavo::render
