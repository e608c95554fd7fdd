// Whether two mixers left a voice in the same state, for the tests that run
// the chunked mix beside the frame-by-frame mix: every field of the voice,
// the first one that differs named in the failure.
#pragma once

#include <gtest/gtest.h>

#include "spu_mixer.h"

namespace tavo::test {

// Compares field by field with exact equality and returns at the first mismatch, so later
// differences stay unreported until that one is gone. The list is kept by hand: a field added to
// SpuVoice goes unchecked until it gets a line here.
inline ::testing::AssertionResult SameVoiceState(const platform::audio::SpuVoice& a,
                                                 const platform::audio::SpuVoice& b) {
  // The unary plus promotes small integers to int, so a one-byte field prints as a number instead
  // of a character and a bool as 0 or 1. A scoped enum would not compile here without a cast.
  auto differs = [](const char* field, auto x, auto y) {
    return ::testing::AssertionFailure() << field << " " << +x << " against " << +y;
  };
  if (a.phase != b.phase) return differs("phase", a.phase, b.phase);
  if (a.key_off != b.key_off) return differs("key-off flag", a.key_off, b.key_off);
  if (a.end_flag != b.end_flag) return differs("end flag", a.end_flag, b.end_flag);
  if (a.current_address != b.current_address) return differs("current address", a.current_address, b.current_address);
  if (a.loop_address != b.loop_address) return differs("loop address", a.loop_address, b.loop_address);
  if (a.pitch_counter != b.pitch_counter) return differs("pitch counter", a.pitch_counter, b.pitch_counter);
  if (a.pitch != b.pitch) return differs("pitch", a.pitch, b.pitch);
  if (a.adsr1 != b.adsr1) return differs("ADSR1", a.adsr1, b.adsr1);
  if (a.adsr2 != b.adsr2) return differs("ADSR2", a.adsr2, b.adsr2);
  if (a.level != b.level) return differs("level", a.level, b.level);
  if (a.wait != b.wait) return differs("wait", a.wait, b.wait);
  if (a.volume_left != b.volume_left) return differs("volume left", a.volume_left, b.volume_left);
  if (a.volume_right != b.volume_right) return differs("volume right", a.volume_right, b.volume_right);
  if (a.history1 != b.history1) return differs("history 1", a.history1, b.history1);
  if (a.history2 != b.history2) return differs("history 2", a.history2, b.history2);
  // Checked one by one so that the message can carry the position: 5 and 7 in element 3 read
  // "decoded sample 5 against 7 at 3". The bound 28 must match the length of decoded, or the tail
  // goes uncompared.
  for (int n = 0; n < 28; ++n)
    if (a.decoded[n] != b.decoded[n]) return differs("decoded sample", a.decoded[n], b.decoded[n]) << " at " << n;
  if (a.sample_index != b.sample_index) return differs("sample index", a.sample_index, b.sample_index);
  if (a.previous != b.previous) return differs("previous sample", a.previous, b.previous);
  if (a.current != b.current) return differs("current sample", a.current, b.current);
  return ::testing::AssertionSuccess();
}

}  // namespace tavo::test
