// The fixture of the scene-model animation tests: zeroed guest memory and a
// writer of synthetic skeleton and animation data (the SceneAnimData block,
// its joint table, animation blocks and their track blocks) at addresses the
// tests choose. Offsets are written as the numbers of the data format.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "guest_math_tables.h"
#include "guest_memory_fixture.h"

namespace tavo::game::test_scene {

// One key of a track: its start time and three values.
struct Key {
  std::int16_t time;
  std::array<std::int16_t, 3> value;
};

// A track: the keys in time order and the end time.
struct Track {
  std::vector<Key> keys;
  std::int16_t end_time;
};

struct Animation {
  std::int16_t frames = 30;
  std::int16_t play_once = 0;
  std::int16_t sync_group = 0;
  std::int16_t fade_length = 0;  // +76
  std::int16_t fade_enable = 0;  // +80
  std::int16_t word82 = 0;
  // Track block: total frames, root offset, translation scale, tracks.
  std::int16_t total = 30;
  std::array<float, 3> root_offset{};
  float translation_scale = 1.0f;
  std::vector<Track> translations;
  std::vector<Track> rotations;
};

struct Skeleton {
  std::vector<std::int16_t> parents;
  std::int16_t count_override = 0;  // nonzero: the joint count word written instead of parents.size()
};

// Addresses of what WriteAnimData laid out.
struct AnimLayout {
  std::uint32_t data = 0;
  std::uint32_t joint_table = 0;
  std::vector<std::uint32_t> blocks;  // blocks[e] = animation e (blocks[0] unused)
  std::vector<std::uint32_t> tracks;  // track block of animation e
};

class SceneAnimTest : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    // The VU0 library's sine series, for the rotations of poses and keys.
    test::WriteFittedVu0SineCoefficients();
  }
  // Writes a SceneAnimData at `at`: entry 0 the joint table, entries 1..n the
  // animations, then an end entry. `missing` lists animation numbers whose
  // offset is made equal to the next entry's (an absent animation). Entry
  // offsets carry low bits set (ignored by the reader).
  static AnimLayout WriteAnimData(std::uint32_t at, const Skeleton& skeleton, const std::vector<Animation>& anims,
                                  const std::vector<int>& missing = {}) {
    AnimLayout out;
    out.data = at;
    const std::uint32_t entries = 1 + static_cast<std::uint32_t>(anims.size());
    WriteU16(at + 0, static_cast<std::uint16_t>(entries));
    const std::uint32_t joint_off = 0x100;
    out.joint_table = at + joint_off;
    std::vector<std::uint32_t> offsets = {joint_off};
    out.blocks.push_back(0);
    out.tracks.push_back(0);
    for (std::size_t e = 0; e < anims.size(); ++e) {
      offsets.push_back(0x1000 + 0x1000 * static_cast<std::uint32_t>(e));
      out.blocks.push_back(at + offsets.back());
    }
    offsets.push_back(0x1000 + 0x1000 * static_cast<std::uint32_t>(anims.size()));
    for (int m : missing) offsets[static_cast<std::size_t>(m)] = offsets[static_cast<std::size_t>(m) + 1];
    for (std::size_t e = 0; e < offsets.size(); ++e) {
      WriteU32(at + 4 + 4 * static_cast<std::uint32_t>(e), offsets[e] | static_cast<std::uint32_t>(e % 4));
    }

    // Joint table: count, per-joint block offset, pivot offset, parents.
    const std::uint32_t jt = out.joint_table;
    const auto count = static_cast<std::int16_t>(skeleton.parents.size());
    WriteU16(jt + 0, static_cast<std::uint16_t>(skeleton.count_override != 0 ? skeleton.count_override : count));
    WriteU32(jt + 4, 0x200);
    WriteU32(jt + 8, 0x300);
    for (std::size_t i = 0; i < skeleton.parents.size(); ++i) {
      WriteU16(jt + 12 + 2 * static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(skeleton.parents[i]));
    }

    for (std::size_t e = 0; e < anims.size(); ++e) {
      const Animation& a = anims[e];
      const std::uint32_t b = out.blocks[e + 1];
      WriteU16(b + 2, static_cast<std::uint16_t>(a.frames));
      WriteU32(b + 24, 0x60);
      WriteU16(b + 72, static_cast<std::uint16_t>(a.play_once));
      WriteU16(b + 74, static_cast<std::uint16_t>(a.sync_group));
      WriteU16(b + 76, static_cast<std::uint16_t>(a.fade_length));
      WriteU16(b + 80, static_cast<std::uint16_t>(a.fade_enable));
      WriteU16(b + 82, static_cast<std::uint16_t>(a.word82));
      const std::uint32_t t = b + 0x60;
      out.tracks.push_back(t);
      WriteU16(t + 2, static_cast<std::uint16_t>(a.translations.size()));
      WriteU16(t + 4, static_cast<std::uint16_t>(a.total));
      WriteF32(t + 8, a.root_offset[0]);
      WriteF32(t + 12, a.root_offset[1]);
      WriteF32(t + 16, a.root_offset[2]);
      WriteF32(t + 20, a.translation_scale);
      std::uint32_t p = t + 24;
      for (const std::vector<Track>* list : {&a.translations, &a.rotations}) {
        for (const Track& track : *list) p = WriteTrack(p, track);
      }
    }
    return out;
  }

  // A track: key count K, K + 1 times, K keys of three values.
  static std::uint32_t WriteTrack(std::uint32_t p, const Track& track) {
    const auto k = static_cast<std::uint32_t>(track.keys.size());
    WriteU16(p, static_cast<std::uint16_t>(k));
    p += 2;
    for (const Key& key : track.keys) {
      WriteU16(p, static_cast<std::uint16_t>(key.time));
      p += 2;
    }
    WriteU16(p, static_cast<std::uint16_t>(track.end_time));
    p += 2;
    for (const Key& key : track.keys) {
      for (std::int16_t v : key.value) {
        WriteU16(p, static_cast<std::uint16_t>(v));
        p += 2;
      }
    }
    return p;
  }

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
