/*
 * Lays out a model's skeleton and animations in guest memory as the linked blocks a reader follows
 * by offset. WriteAnimData writes the entry offsets, then the joint table, then each animation
 * with its track block, where WriteTrack packs the tracks end to end. Words not written keep what
 * memory held.
 */
#include "scene_anim_data_builder.h"

#include "guest_memory.h"

namespace tavo::test::scene_anim {

namespace {

void WriteS16(std::uint32_t address, std::int16_t value) { guest::StoreU16(address, static_cast<std::uint16_t>(value)); }

}  // namespace

AnimLayout WriteAnimData(std::uint32_t at, const Skeleton& skeleton, const std::vector<Animation>& anims,
                         const std::vector<int>& missing) {
  AnimLayout out;
  out.data = at;
  const std::uint32_t entries = 1 + static_cast<std::uint32_t>(anims.size());
  guest::StoreU16(at + 0, static_cast<std::uint16_t>(entries));
  const std::uint32_t joint_off = 0x100;
  out.joint_table = at + joint_off;
  // Two animations give the offsets 0x100, 0x1000, 0x2000 and the end entry 0x3000. The words
  // start at +4 and must end before the joint table at +0x100, which leaves room for 61
  // animations.
  std::vector<std::uint32_t> offsets = {joint_off};
  // Placeholders for the joint table's entry, so that both lists are indexed by animation number.
  out.blocks.push_back(0);
  out.tracks.push_back(0);
  for (std::size_t e = 0; e < anims.size(); ++e) {
    offsets.push_back(0x1000 + 0x1000 * static_cast<std::uint32_t>(e));
    out.blocks.push_back(at + offsets.back());
  }
  offsets.push_back(0x1000 + 0x1000 * static_cast<std::uint32_t>(anims.size()));
  // The end entry lets the last animation be missing too. Neighbours must be listed from the
  // highest number down: 2 then 1 makes both 0x3000, while 1 then 2 leaves entry 1 at 0x2000.
  for (int m : missing) offsets[static_cast<std::size_t>(m)] = offsets[static_cast<std::size_t>(m) + 1];
  for (std::size_t e = 0; e < offsets.size(); ++e) {
    guest::StoreU32(at + 4 + 4 * static_cast<std::uint32_t>(e), offsets[e] | static_cast<std::uint32_t>(e % 4));
  }

  // Joint table: count, per-joint block offset, pivot offset, parents.
  const std::uint32_t jt = out.joint_table;
  const auto count = static_cast<std::int16_t>(skeleton.parents.size());
  WriteS16(jt + 0, skeleton.count_override != 0 ? skeleton.count_override : count);
  guest::StoreU32(jt + 4, 0x200);
  guest::StoreU32(jt + 8, 0x300);
  for (std::size_t i = 0; i < skeleton.parents.size(); ++i) {
    WriteS16(jt + 12 + 2 * static_cast<std::uint32_t>(i), skeleton.parents[i]);
  }

  for (std::size_t e = 0; e < anims.size(); ++e) {
    const Animation& a = anims[e];
    const std::uint32_t b = out.blocks[e + 1];
    WriteS16(b + 2, a.frames);
    guest::StoreU32(b + 24, 0x60);
    WriteS16(b + 72, a.play_once);
    WriteS16(b + 74, a.sync_group);
    WriteS16(b + 76, a.fade_length);
    WriteS16(b + 80, a.fade_enable);
    WriteS16(b + 82, a.word82);
    const std::uint32_t t = b + 0x60;
    out.tracks.push_back(t);
    guest::StoreU16(t + 2, static_cast<std::uint16_t>(a.translations.size()));
    WriteS16(t + 4, a.total);
    guest::StoreF32(t + 8, a.root_offset[0]);
    guest::StoreF32(t + 12, a.root_offset[1]);
    guest::StoreF32(t + 16, a.root_offset[2]);
    guest::StoreF32(t + 20, a.translation_scale);
    std::uint32_t p = t + 24;
    // Rotations follow the translations without a gap, and only the translations' count is stored.
    // Everything must fit in the 4 KiB before the next animation's block.
    for (const std::vector<Track>* list : {&a.translations, &a.rotations}) {
      for (const Track& track : *list) p = WriteTrack(p, track);
    }
  }
  return out;
}

// Takes 4 + 8K bytes, 20 for two keys, so tracks that start on a word boundary leave the next one
// on it too.
std::uint32_t WriteTrack(std::uint32_t p, const Track& track) {
  const auto k = static_cast<std::uint32_t>(track.keys.size());
  guest::StoreU16(p, static_cast<std::uint16_t>(k));
  p += 2;
  for (const Key& key : track.keys) {
    WriteS16(p, key.time);
    p += 2;
  }
  WriteS16(p, track.end_time);
  p += 2;
  for (const Key& key : track.keys) {
    for (std::int16_t v : key.value) {
      WriteS16(p, v);
      p += 2;
    }
  }
  return p;
}

}  // namespace tavo::test::scene_anim
