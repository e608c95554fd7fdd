// The fixture of the scene-model animation tests: zeroed guest memory, the
// VU0 library's sine series and the writer of synthetic skeleton and
// animation data (scene_anim_data_builder.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "scene_anim_data_builder.h"

namespace tavo::game::test_scene {

using test::scene_anim::Animation;
using test::scene_anim::AnimLayout;
using test::scene_anim::Key;
using test::scene_anim::Skeleton;
using test::scene_anim::Track;

class SceneAnimTest : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    // The VU0 library's sine series, for the rotations of poses and keys.
    test::WriteFittedVu0SineCoefficients();
  }
  // The writers of tests/support/scene_anim_data_builder.h.
  static AnimLayout WriteAnimData(std::uint32_t at, const Skeleton& skeleton, const std::vector<Animation>& anims,
                                  const std::vector<int>& missing = {}) {
    return test::scene_anim::WriteAnimData(at, skeleton, anims, missing);
  }
  static std::uint32_t WriteTrack(std::uint32_t p, const Track& track) { return test::scene_anim::WriteTrack(p, track); }

  // A head sub-model: its list head word (+204) names itself; mask bit 1 and
  // display mask 1, so it is the visible sub-model.
  static void MakeHead(std::uint32_t model) {
    WriteU32(model + 204, model);
    WriteU32(model + 212, 1);
    WriteU32(model + 216, 1);
  }

  static std::int16_t ReadS16(std::uint32_t a) { return static_cast<std::int16_t>(ReadU16(a)); }
  static std::uint32_t Slot(std::uint32_t state, int k) { return state + 304 + 56 * static_cast<std::uint32_t>(k); }
  static std::uint32_t JointAt(std::uint32_t state, int i) { return ReadU32(state + 16) + 176 * static_cast<std::uint32_t>(i); }
};

}  // namespace tavo::game::test_scene
