// Counting the sound effects that translated code starts, through the real
// sound layer: a bank 0 whose sounds tell themselves apart by their sample
// offset (sound i at 16 i), the driver's state as the start-up leaves it (no
// service is bound, nothing is exchanged), and a count of the key-on
// commands of each sound taken out of the driver's send buffer, and the
// output modes of the output-mode commands among them. For tests of game
// code that plays menu sounds or sets the output; the test links the game.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "guest_memory.h"
#include "sound/sound.h"

namespace tavo::test {

class PlayedEffects {
 public:
  static constexpr std::uint32_t kBankHeader = 0x01E80000u;

  // Call after guest memory is cleared; the sounds form the bank with id `bank`.
  void Prepare(std::uint16_t sounds = 64, std::int32_t bank = 0) {
    namespace sa = game::sound_addr;
    namespace sc = game::sound_control;
    counts_.clear();
    modes_.clear();
    const std::uint32_t c = sa::kControlBlock;
    guest::StoreU32(sa::kControlPointerWord, c);
    guest::StoreU32(c + sc::kSendBuffer, sa::kSendBuffers);
    guest::StoreU32(c + sc::kSendBuffer + 4, sa::kSendBuffers + game::kSoundSendBytes);
    guest::StoreU32(c + sc::kCurrent, 0);
    guest::StoreU32(c + sc::kCount, 0);
    guest::StoreU32(c + sc::kWriteOffset, 4);
    guest::StoreU8(sa::kVoiceGroups + 1, 23);  // group 0: voices 0-23
    guest::StoreU32(sa::kReverbStart, 0x1DFFF0u);
    guest::StoreU16(kBankHeader + 4, static_cast<std::uint16_t>(bank));  // the bank's id
    guest::StoreU16(kBankHeader + 8, sounds);
    guest::StoreU32(kBankHeader + 12, 16u * sounds);
    for (std::uint32_t i = 0; i < sounds; ++i) {
      const std::uint32_t s = kBankHeader + 16 + 48 * i;
      guest::StoreU16(s + 6, 0xFFFF);  // no layer
      guest::StoreU32(s + 44, 16 * i);
    }
    game::RegisterBank(0, kBankHeader, 0);
  }

  // Starts of the bank's sound `sound` since Prepare.
  std::uint32_t Count(std::uint32_t sound) {
    Take();
    const auto it = counts_.find(sound);
    return it == counts_.end() ? 0 : it->second;
  }

  // The modes of the output-mode commands (1 stereo, 2 mono) since the last
  // call, in order.
  std::vector<std::uint32_t> OutputModes() {
    Take();
    std::vector<std::uint32_t> modes;
    modes.swap(modes_);
    return modes;
  }

 private:
  // Takes the key-on commands out of the send buffer and empties it.
  void Take() {
    namespace sa = game::sound_addr;
    namespace sc = game::sound_control;
    const std::uint32_t c = sa::kControlBlock;
    const std::uint32_t buffer = guest::LoadU32(c + sc::kSendBuffer + 4 * guest::LoadU32(c + sc::kCurrent));
    const std::uint32_t count = guest::LoadU32(c + sc::kCount);
    std::uint32_t at = buffer + 4;
    for (std::uint32_t i = 0; i < count && at < buffer + game::kSoundSendBytes; ++i) {
      const std::uint32_t type = guest::LoadU32(at);
      if (type == 1) ++counts_[guest::LoadU32(at + 68) / 16];
      if (type == 14) modes_.push_back(guest::LoadU32(at + 4));
      at += type <= 4 ? 72 : type == 10 ? 20 : type == 14 ? 8 : (type == 5 || type >= 11) ? 12 : 16;
    }
    guest::StoreU32(c + sc::kCount, 0);
    guest::StoreU32(c + sc::kWriteOffset, 4);
  }

  std::map<std::uint32_t, std::uint32_t> counts_;
  std::vector<std::uint32_t> modes_;
};

}  // namespace tavo::test
