// The hangar page's test set-up: synthetic aircraft records, list order,
// per-mode tables, PopRects, message tables and a menu context, arena and
// background. The page's 3D view, information panels and camera are the real
// ones; the page creates its view in the arena right after its work record
// and PopRect list (kView).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "call_recorder.h"
#include "framework/menu_page.h"
#include "frontend/hangar_page.h"
#include "frontend/hangar_view.h"
#include "guest_memory_fixture.h"
#include "menu_page_guest.h"
#include "played_effects.h"

namespace tavo::test::hangar {

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kMission = 0x500000;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kArena = 0x800000;
constexpr std::uint32_t kPackets = 0x1C00000;
// The view the page creates: the arena block after the work record (368
// bytes) and its PopRect list (128 bytes).
constexpr std::uint32_t kView = kArena + 368 + 128;
constexpr std::uint32_t kWork = 0x540000;  // a work record set up by hand
constexpr std::uint32_t kWorkRects = 0x540200;

class HangarPageFixture : public GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    effects_.Prepare();
    WriteMenuPageGuest({.context = kContext, .packets = kPackets, .packet_pair = true, .arena = kArena,
                        .arena_size = 0x100000, .background = kBackground, .mission = kMission});
    WriteU64(0x384890, 0x60000000);  // the pattern passes' set-up chain: a bare return
    WriteU64(0x385C90, 0x60000000);  // the 2D passes' set-up chain (the panels' texts): the same
    WriteF32(0x410120, 3.14159274f);
    WriteF32(0x410124, 1.0f / 60);
    WriteF32(0x410058, 0.0001f);  // easing snaps below this
    WriteF32(0x410260, 0.5f);     // help text waits for this PopRect level
    WriteF32(0x410264, 2.5f);     // help box timer
    WriteF32(0x410268, 1.0f);     // typewriter step
    WriteF32(0x41026C, 0.5f);     // gauge keep
    WriteF32(0x410284, 0.125f);   // free-look fade step
    WriteF32(0x410288, 0.25f);    // panel show step
    for (std::uint32_t p = 0; p < 21; ++p) WriteU16(0x39DA50 + 2 * p, static_cast<std::uint16_t>(21 - p));
    for (std::uint32_t i = 0; i < 21; ++i) {
      const std::uint32_t r = 0x39DA80 + 60 * i;
      WriteU16(r + 8, static_cast<std::uint16_t>(20 - i));
      for (std::uint32_t k = 0; k < 6; ++k) WriteF32(r + 12 + 4 * k, 0.125f * static_cast<float>(k) + 0.015625f * i);
      for (std::uint32_t c = 0; c < 3; ++c) WriteU32(r + 36 + 4 * c, 100 * (i + 1) + 10 * c);
      for (std::uint32_t w = 0; w < 3; ++w) WriteU32(r + 48 + 4 * w, 3000 + 100 * i + 10 * w);
    }
    for (std::uint32_t n = 0; n < 22; ++n) WriteU32(0x2A1E48 + 8 * n, 3);  // three special weapons each
    for (std::uint32_t t = 0; t < 22; ++t)
      for (std::uint32_t w = 0; w < 3; ++w) WriteU8(0x2A1CD8 + 16 * t + 4 + 4 * w, static_cast<std::uint8_t>(t % 10 + w));
    // Modes 0..4 move in the list, 5..7 among the weapons.
    for (std::uint32_t m = 0; m < 8; ++m) {
      WriteU16(0x39E128 + 2 * m, static_cast<std::uint16_t>(m < 5 ? 0x100 : 0x200));
      WriteU32(0x39E1C8 + 4 * m, m + 1);
      WriteU32(0x39E1E8 + 4 * m, 0xABCD0000u | (7 - m));
    }
    for (std::uint32_t i = 0; i < 8; ++i)
      for (std::uint32_t b = 0; b < 16; b += 4) WriteU32(0x39E148 + 16 * i + b, 0x1000 * (i + 1) + b);
    WriteU16(0x406E08, 18);  // mission list 0: 18 entries from index 0
    WriteU16(0x406E0A, 0);
    for (std::uint32_t k = 0; k < 18; ++k) WriteU16(0x384800 + 2 * k, static_cast<std::uint16_t>(100 + k));
    WriteU16(0x2A15B8, 3);  // campaign mission 3 reached
    for (std::uint32_t i = 0; i < 24; ++i) {
      WriteU16(0x39E038 + 2 * i, static_cast<std::uint16_t>(300 + i));
      WriteU16(0x39E068 + 2 * i, static_cast<std::uint16_t>(400 + i));
      WriteU16(0x39E098 + 2 * i, static_cast<std::uint16_t>(500 + i));
    }
    for (std::uint32_t k = 0; k < 16; ++k) {
      WriteU16(0x39E0C8 + 2 * k, static_cast<std::uint16_t>(600 + k));
      WriteU16(0x39E0E8 + 2 * k, static_cast<std::uint16_t>(700 + k));
      WriteU16(0x39E108 + 2 * k, static_cast<std::uint16_t>(800 + k));
    }
  }

  // Enters the page from menu step `step`.
  std::uint32_t Enter(std::uint16_t step) {
    WriteU16(kContext + 14, step);
    guest::GuestCallArgs args{};
    guest::GuestCallResult result{};
    game::HangarEnter(&result, &args);
    return ReadU32(0x411048);
  }
  static void Run() {
    guest::GuestCallArgs args{};
    guest::GuestCallResult result{};
    game::AircraftSelectRun(&result, &args);
  }
  // Brings the entered page's view to its shown state the way it gets there
  // on a disc without the view's files: every file load of its queue ends at
  // once, and it builds its (empty) models and lights.
  static void ShowView() {
    WriteU32(kView + 2432, 1);
    for (int frame = 0; frame < 6; ++frame) {
      game::ClearFileLoadQueue(kView + 16);
      game::StepHangarViewLoading(kView);
    }
    ASSERT_EQ(ReadU32(kView + 2432), 2u);
  }
  // A hand-made work record in `mode` at list position `position` (aircraft
  // index 20 - position) with the colour and weapon given, its masks as given.
  static std::uint32_t Work(std::uint16_t mode, std::int32_t position, std::int16_t colour = 0, std::int16_t weapon = 0,
                            std::vector<std::uint64_t> colour_masks = {0, 0, 0},
                            std::vector<std::uint64_t> weapon_masks = {0, 0, 0}) {
    Memory().Fill(kWork, 0, 368);
    WriteU32(0x411048, kWork);
    WriteU32(0x410EDC, kView);
    WriteU32(kWork + 324, kWorkRects);
    WriteU16(kWork + 162, mode);
    WriteU32(kWork + 232, static_cast<std::uint32_t>(position));
    WriteU16(kWork + 236, static_cast<std::uint16_t>(20 - position));
    WriteU16(kWork + 238, static_cast<std::uint16_t>(colour));
    WriteU16(kWork + 240, static_cast<std::uint16_t>(weapon));
    WriteU16(kWork + 246, 3);
    for (std::uint32_t k = 0; k < 3; ++k) {
      WriteU64(kWork + 176 + 8 * k, colour_masks[k]);
      WriteU64(kWork + 200 + 8 * k, weapon_masks[k]);
    }
    return kWork;
  }
  // Menu buttons of a port: held, newly pressed, auto-repeat.
  static void Buttons(std::uint32_t port, std::uint32_t held, std::uint32_t pressed, std::uint32_t repeat) {
    WriteU32(kContext + 688 + 16 * port, held);
    WriteU32(kContext + 692 + 16 * port, pressed);
    WriteU32(kContext + 696 + 16 * port, repeat);
  }
  // The cursor's target (x, y) in the trail at the work's head.
  static std::pair<std::int32_t, std::int32_t> CursorTarget(std::uint32_t work) {
    return {static_cast<std::int32_t>(ReadU16(work + 16)) - 0x6C00, static_cast<std::int32_t>(ReadU16(work + 18)) - 0x7200};
  }

  PlayedEffects effects_;
  CallRecorder calls_;
};

}  // namespace tavo::test::hangar
