// The single-slot hand-off between the main thread and the render thread: one
// job runs on the render thread while the main thread prepares the next; there
// is no queue beyond that.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "frame_job.h"

namespace tavo::render {

class RenderWorker {
 public:
  using JobFunction = std::function<void(FrameJob&)>;

  RenderWorker() = default;
  ~RenderWorker();
  RenderWorker(const RenderWorker&) = delete;
  RenderWorker& operator=(const RenderWorker&) = delete;

  // Starts the render thread with `function`; a second call is ignored.
  void Start(JobFunction function);
  // Waits for the running job, hands `job` over and returns the previous job
  // with its results; `job` is left empty.
  FrameJob Submit(FrameJob& job);
  void WaitIdle();
  // Runs a pending job to its end, stops the thread and returns the last job.
  FrameJob Stop();

 private:
  void Loop();

  JobFunction function_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  FrameJob held_;
  bool pending_ = false;
  bool quit_ = false;
};

}  // namespace tavo::render
