// A formatted temporary folder card under the real card library, with the
// game thread driven frame by frame: each granted tick runs the test's frame
// function once on the game thread and then waits for the next vertical blank,
// so every card request completes as in the game (at the first poll after the
// next blank). The game's path formats are synthetic stand-ins of the disc's.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "guest_memory_fixture.h"
#include "memory_card_folder.h"
#include "temp_dir.h"

namespace tavo::test {

inline const std::string kSaveFolder = "BAKDPR-61437TAVO";

class CardFrames : public GuestMemoryFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Calls `op` once per frame until it answers non-zero or `max_frames` have
  // passed; the answer (0 when it never finished). `frames` gets the number of
  // frames it ran.
  int RunUntilDone(const std::function<int()>& op, int max_frames = 3000, int* frames = nullptr);
  // Runs `frame` once in each of `count` frames.
  void RunFrames(int count, const std::function<void()>& frame);

  // The card object the library answers from (null: no card).
  void UseCard(sce::MemoryCardFolder* card);
  void RemoveCard() { UseCard(nullptr); }
  std::filesystem::path SaveDir() const { return dir_.path() / kSaveFolder; }

  TempDir dir_{"card"};
  std::unique_ptr<sce::MemoryCardFolder> card_;

 private:
  void StartGameThread();
  std::function<void()> frame_;
  bool started_ = false;
};

// The game's card data: the folder prefix and the three path formats.
void WriteCardPathFormats();

// A guest string.
std::string ReadString(std::uint32_t address);

}  // namespace tavo::test
