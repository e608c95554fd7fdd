/*
 * Steps a game thread one tick at a time against a temporary folder card. The test thread stores a
 * callback in frame_ and grants ticks through Advance; the game thread's endless loop calls
 * whatever frame_ holds after each vertical blank. The first run starts that thread and TearDown
 * stops it.
 */
#include "card_frames.h"

#include <fstream>
#include <iterator>

#include "game_runtime.h"
#include "memory_card.h"
#include "saving/memory_card_layer.h"
#include "sce_runtime.h"

namespace tavo::test {

using sce::GameRuntime;

void WriteCardPathFormats() {
  auto write = [](std::uint32_t address, const std::string& text) {
    // The extra byte copies the terminating null, so "%s%s" takes five bytes.
    guest::GuestMemory::Instance().Write(address, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
  };
  write(game::kCardFolderPrefix, "/");
  write(game::kCardMainFileFormat, "%s%s");
  write(game::kCardFileFormat, "%s/%s");
  write(game::kCardFolderPatternFormat, "%s");
}

std::string ReadString(std::uint32_t address) { return sce::ReadGuestString(address, 1024); }

void CardFrames::SetUp() {
  GuestMemoryFixture::SetUp();
  sce::ResetCardLibrary();
  card_ = sce::MakeMemoryCardFolder(dir_.path(), false);
  ASSERT_EQ(card_->Format(), sce::kCardOk);
  UseCard(card_.get());
  WriteCardPathFormats();
}

void CardFrames::TearDown() {
  // Stopped first, because the loop uses this fixture and its frame function may still use the
  // card.
  if (started_) GameRuntime::Instance().Stop();
  sce::ResetCardLibrary();
  UseCard(nullptr);
  GuestMemoryFixture::TearDown();
}

void CardFrames::UseCard(sce::MemoryCardFolder* card) { sce::SceRuntime::Instance().memory_card = card; }

void CardFrames::StartGameThread() {
  if (started_) return;
  started_ = true;
  GameRuntime::Instance().Start([this] {
    for (;;) {
      GameRuntime::Instance().WaitVsync();
      // Empty between runs, when a tick does nothing.
      if (frame_) frame_();
    }
  });
}

int CardFrames::RunUntilDone(const std::function<int()>& op, int max_frames, int* frames) {
  StartGameThread();
  int answer = 0;
  int ran = 0;
  frame_ = [&] {
    // Once op has answered non-zero it is not called again, so its answer and the frame count stay
    // fixed.
    if (answer == 0) {
      answer = op();
      ++ran;
    }
  };
  for (int i = 0; i < max_frames && answer == 0; ++i) GameRuntime::Instance().Advance(1);
  // The lambda refers to this call's locals, so it must not outlive them.
  frame_ = nullptr;
  if (frames) *frames = ran;
  return answer;
}

void CardFrames::RunFrames(int count, const std::function<void()>& frame) {
  StartGameThread();
  frame_ = frame;
  for (int i = 0; i < count; ++i) GameRuntime::Instance().Advance(1);
  frame_ = nullptr;
}

}  // namespace tavo::test
