#include "frame_trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "framework/packets.h"
#include "guest_memory.h"

namespace tavo::test {

namespace {

constexpr std::uint32_t kMarkers = 0x1F00000u;  // one quadword of zeros (VIF NOPs) per pass

struct Marker {
  const char* name;
  int table_arg;  // -1: a packet writer (argument 0 is the packet)
  std::uint32_t slot;
};
// Slots of the marker only, chosen so that every pass shows where it lands.
constexpr Marker kPassMarkers[] = {
    {"DrawOverlayEffectPass", 1, 13},  {"DrawSkyDirectionOverlay", 1, 5},
    {"DrawWeapons", 1, 10},
    {"DrawScreenTintPass", 1, 1},     {"DrawSequenceObjects", 1, 0},     {"DrawScreenOverlays", 1, 14},
    {"SetupHudTexture", 0, 0},        {"DrawPlayerHud", 2, 2},
    {"DrawHudMessageWindow", 2, 4},
    {"DrawFlightMessages", -1, 0},    {"DrawFlightMessagePanel", -1, 0},
    {"DrawFlightMessageState", -1, 0},
};

std::uint32_t MarkerAddress(std::size_t i) { return kMarkers + 16 * static_cast<std::uint32_t>(i); }

std::string Hex(std::uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(v));
  return text;
}

std::string GifToken(const std::vector<std::pair<std::uint32_t, std::uint64_t>>& writes) {
  // The star field's sprites take their texture from block 0x2100, the cloud
  // deck's elements theirs from block 0x1FC0, the cloud layer's blob texture
  // is drawn from the blob image at block 0x1F40.
  for (const auto& [reg, value] : writes) {
    if (reg == 0x07 && value == 0x2007EA02A9B0A100u) return "stars";
    if (reg == 0x06 && value == 0x2007E88599B05FC0u) return "deck";
    if (reg == 0x06 && value == 0x2007E80599B05F40u) return "clouds";
  }
  // The cloud shadow draws into its target at block 0x2500.
  for (const auto& [reg, value] : writes) {
    if (reg == 0x4C && value == 0x40128) return "cloud-shadow";
  }
  // The effect pass's state packet: texture page A of the effects.
  for (const auto& [reg, value] : writes) {
    if (reg == 0x06 && value == 0x2005400621312600u) return "effect-state";
  }
  // The sky dome opens with its Z buffer written, its haze layers with the
  // same buffer not written and the depth test GREATER.
  if (writes.size() >= 2 && writes[0] == std::pair<std::uint32_t, std::uint64_t>{0x4E, 0x310000A8}) return "dome";
  if (writes.size() >= 2 && writes[0] == std::pair<std::uint32_t, std::uint64_t>{0x4E, 0x1310000A8} &&
      writes[1] == std::pair<std::uint32_t, std::uint64_t>{0x47, 0x70000}) {
    return "haze";
  }
  bool test_always = false, test_greater = false;
  for (const auto& [reg, value] : writes) {
    if (reg == 0x40) {
      return "scissor=" + std::to_string(value & 0xFFFF) + "," + std::to_string(value >> 16 & 0xFFFF) + "," +
             std::to_string(value >> 32 & 0xFFFF) + "," + std::to_string(value >> 48 & 0xFFFF);
    }
    if (reg == 0x47 && value == 0x30000) test_always = true;
    if (reg == 0x47 && value == 0x70000) test_greater = true;
  }
  if (test_always && test_greater) return "clear";
  if (writes.size() == 1 && writes[0].first == 0x08) return "clamp=" + Hex(writes[0].second);
  if (writes.size() == 1 && writes[0].first == 0x4E) return "zbuf";
  for (const auto& [reg, value] : writes) {
    if (reg == 0x42 && value == 0x48) return "overlay";
  }
  for (const auto& [reg, value] : writes) {
    if (reg == 0x42) return "fade=" + Hex(value);
  }
  return "gif";
}

}  // namespace

void LinkPassMarkers(CallRecorder& calls) {
  for (std::size_t i = 0; i < std::size(kPassMarkers); ++i) {
    const Marker m = kPassMarkers[i];
    const std::uint32_t marker = MarkerAddress(i);
    calls.OnCall(m.name, [m, marker](const CallRecorder::Call& c) -> std::uint32_t {
      if (m.table_arg < 0) {
        // A packet writer: a cnt tag of one quadword whose address word names it.
        const std::uint32_t packet = c.args.at(0);
        game::WriteDmaTag(packet, game::kTagCnt, 1, marker, 0, 0);
        guest::StoreU64(packet + 16, 0);
        guest::StoreU64(packet + 24, 0);
        return packet + 32;
      }
      const std::uint32_t slot = std::string(m.name) == "DrawSkyDirectionOverlay" ? c.args.at(2) : m.slot;
      game::OtAddRef(c.args.at(static_cast<std::size_t>(m.table_arg)), slot, marker, 1);
      return 0;
    });
  }
}

std::vector<std::string> FrameTrace(const DmaWalk& walk, const std::vector<TraceFold>& folds) {
  std::map<std::uint32_t, std::string> names;
  for (std::size_t i = 0; i < std::size(kPassMarkers); ++i) names[MarkerAddress(i)] = kPassMarkers[i].name;
  // The DIRECT codes with GIF bytes, by the tag that carried them.
  std::vector<std::vector<std::size_t>> direct_codes(walk.tags.size());
  for (std::size_t c = 0; c < walk.codes.size(); ++c) {
    const VifCode& code = walk.codes[c];
    if (code.command == 0x50 && code.gif_bytes != 0 && code.tag < walk.tags.size()) direct_codes[code.tag].push_back(c);
  }
  std::vector<std::string> trace;
  const TraceFold* open = nullptr;
  for (std::size_t t = 0; t < walk.tags.size(); ++t) {
    const WalkedTag& tag = walk.tags[t];
    if (open == nullptr) {
      for (const TraceFold& fold : folds) {
        if (fold.first != tag.address) continue;
        open = &fold;
        trace.push_back(fold.name);
      }
    }
    if (open != nullptr) {
      if ((tag.id == 1 || tag.id == 3) && names.contains(tag.addr)) trace.push_back(names[tag.addr]);
      if (tag.address == open->last) open = nullptr;
      continue;
    }
    if (tag.id == 1 || tag.id == 3) {
      if (auto n = names.find(tag.addr); n != names.end()) {
        trace.push_back(n->second);
        continue;
      }
      if (tag.id == 3) trace.push_back("ref:" + Hex(tag.addr) + "/" + std::to_string(tag.qwc));
    }
    // All GIF data a tag carries makes one token.
    std::vector<std::uint8_t> bytes;
    for (const std::size_t c : direct_codes[t]) {
      const VifCode& code = walk.codes[c];
      bytes.insert(bytes.end(), walk.gif.begin() + static_cast<std::ptrdiff_t>(code.gif_offset),
                   walk.gif.begin() + static_cast<std::ptrdiff_t>(code.gif_offset + code.gif_bytes));
    }
    if (!bytes.empty()) trace.push_back(GifToken(GifRegisterWrites(DecodeGifList(bytes))));
  }
  return trace;
}

std::vector<std::string> FrameTraceOfList(std::uint32_t list, const std::vector<TraceFold>& folds) {
  const DmaWalk walk = WalkPacketList(list);
  EXPECT_TRUE(walk.clean) << walk.problem;
  return FrameTrace(walk, folds);
}

}  // namespace tavo::test
