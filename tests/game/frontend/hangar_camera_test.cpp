// The hangar camera over the hangar page's synthetic set-up: the look-at
// record each camera type places (waiting drift, list orbits by colour
// variant, weapon-part orbits), snapping and easing, free look's cubed
// analog input with its distance limits, box and obstacles, and the choice
// of the type from the page's mode and the view's state.
#include "frontend/hangar_camera.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "framework/guest_frame.h"
#include "frontend/hangar_page.h"
#include "guest_math_tables.h"
#include "hangar_page_fixture.h"

namespace tavo::game {
namespace hangar_camera_test {
namespace {

using namespace test::hangar;
using Vec = std::array<float, 4>;

constexpr std::uint32_t kLookAt = kView + 1072;

class HangarCamera : public HangarPageFixture {
 protected:
  void SetUp() override {
    HangarPageFixture::SetUp();
    test::WriteCameraRotationTables(0x4F0000);
    // The waiting drift: turned back past 5 of its period of 8.
    WriteF32(0x4101F8, 1.0f);
    WriteF32(0x4101FC, 8.0f);
    WriteF32(0x410200, 5.0f);
    WriteF32(0x410204, 1024.0f);
    WriteF32(0x410208, 5.0f);
    WriteF32(0x41020C, -6.0f);
    // The list orbits: phase 0.75 puts clock 0 on angle 0 (colour 0's phase
    // 0.5, clock 0.5).
    WriteF32(0x410210, 0.5f);
    WriteF32(0x410214, 0.5f);
    WriteF32(0x410218, 0.75f);
    WriteF32(0x41021C, 3.0f);
    WriteF32(0x410220, 0.5f);
    WriteF32(0x410224, 2.0f);
    WriteF32(0x410228, -1.0f);
    WriteF32(0x41022C, 0.75f);
    WriteF32(0x410230, 5.0f);
    // The weapon-part orbits: clock 1 on angle 0.
    WriteF32(0x410234, 0.5f);
    WriteF32(0x410238, 0.5f);
    WriteF32(0x41023C, 5.0f);
    WriteU32(0x411048, kWork);
    WriteU32(0x410EDC, kView);
  }
  static void WriteVec(std::uint32_t at, const Vec& v) {
    for (std::uint32_t i = 0; i < 4; ++i) WriteF32(at + 4 * i, v[i]);
  }
  static Vec ReadVec(std::uint32_t at) {
    return {ReadF32(at), ReadF32(at + 4), ReadF32(at + 8), ReadF32(at + 12)};
  }
  // Player 0's analog bytes: +43/+44 sideways, +46/+47 up and down, +25/+26
  // forward and back.
  static void Sticks(std::uint8_t left, std::uint8_t right, std::uint8_t down, std::uint8_t up, std::uint8_t forward,
                     std::uint8_t back) {
    const std::uint32_t record = kContext + 528;
    WriteU8(record + 43, left);
    WriteU8(record + 44, right);
    WriteU8(record + 46, down);
    WriteU8(record + 47, up);
    WriteU8(record + 25, forward);
    WriteU8(record + 26, back);
  }
};

// Snapped, each type places the eye, target and fov scale of its path (hand
// values: every angle here is 0, so cos 1 and sin 0), and clears the roll
// and the screen offsets.
TEST_F(HangarCamera, EachTypePlacesTheLookAtOnItsPath) {
  const struct {
    const char* name;
    std::int32_t type;
    float time;
    std::int32_t colour;
    Vec eye, target;
    float fov;
  } cases[] = {
      {"waiting", 0, 3.0f, 0, {5, -6, 1027, 1}, {-200, -700, 270, 1}, 920},
      {"waiting, turned back", 0, 6.0f, 0, {5, -6, 1026, 1}, {-200, -700, 270, 1}, 920},
      {"waiting, at the turn", 0, 5.0f, 0, {5, -6, 1029, 1}, {-200, -700, 270, 1}, 920},
      {"waiting at clock 0", 0, 0.0f, 0, {5, -6, 1024, 1}, {-200, -700, 270, 1}, 920},
      {"waiting, past the period", 0, 11.0f, 0, {5, -6, 1027, 1}, {-200, -700, 270, 1}, 920},
      {"page entry", 0, -1.0f, 0, {5, -6, 1023, 1}, {-200, -700, 270, 1}, 2000},
      {"list, colour 0", 3, 0.5f, 0, {680, -64, 240, 1}, {0, -160, 240, 1}, 920},
      {"list, colour 0 two turns on", 3, 4.5f, 0, {680, -64, 240, 1}, {0, -160, 240, 1}, 920},
      {"list, colour 1", 3, 0.0f, 1, {820, -700, -240, 1}, {0, -160, 240, 1}, 920},
      {"list, colour 2", 3, 0.0f, 2, {680, -400, 240, 1}, {0, -160, 240, 1}, 920},
      {"list, colour 4", 3, 0.0f, 4, {680, -64, 1000, 1}, {0, -160, 240, 1}, 920},
      {"part 0", 4, 1.0f, 0, {550, -120, 1200, 1}, {350, -10, 1200, 1}, 920},
      {"part 1", 5, 3.0f, 0, {430, -120, 1200, 1}, {230, -10, 1200, 1}, 920},
      {"part 2", 6, 1.0f, 0, {310, -120, 1200, 1}, {110, -10, 1200, 1}, 920},
      {"no such type", 9, 0.0f, 0, {0, 0, 0, 1}, {0, 0, 0, 1}, 920},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(kView + 2440, static_cast<std::uint32_t>(c.colour));
    // Odd low bytes: every byte of the record is placed.
    const float odd = std::nextafter(9.0f, 10.0f);
    WriteVec(kLookAt, {odd, odd, odd, odd});
    WriteVec(kLookAt + 16, {odd, odd, odd, odd});
    WriteVec(kLookAt + 32, {odd, odd, odd, odd});
    UpdateHangarCamera(c.time, kLookAt, c.type, 1);
    EXPECT_EQ(ReadVec(kLookAt), c.eye);
    EXPECT_EQ(ReadVec(kLookAt + 16), c.target);
    EXPECT_EQ(ReadVec(kLookAt + 32), (Vec{c.fov, 0, 0, 0}));
  }
}

// The drift's z is an FPU add: 1 + 2^-14 + 2^-20 added to 1024 loses its
// lowest bit to the operand alignment and lands on a tie, rounded to 1025
// (an add that rounds the exact sum gives 1025 + 2^-13).
TEST_F(HangarCamera, TheDriftAddsByTheFpuRules) {
  const float d = 1.0f + std::ldexp(1.0f, -14) + std::ldexp(1.0f, -20);
  UpdateHangarCamera(d, kLookAt, 0, 1);
  EXPECT_EQ(ReadF32(kLookAt + 8), 1025.0f);
}

// The list orbit's clock and its k = clock x 0.5 + 0.25 are FPU adds. Eleven
// frames of 1/60 (0x3C888889) from the list's entry leave the clock at
// 0x3E3BBBBB and k at 0x3EAEEEEE, where adds that round the exact sum give
// 0x3E3BBBBC and 0x3EAEEEEF. Colour 0's phase -k (0xBEAEEEEE) puts that k on
// angle 0, the eye at (680, -64, 240); one bit more of k or the clock turns
// the orbit by 5 x 2^-25 and moves the eye's z off 240.
TEST_F(HangarCamera, TheListOrbitAddsByTheFpuRules) {
  WriteU32(0x41024C, 0x3C888889);
  WriteU32(0x410214, 0xBEAEEEEE);
  WriteF32(0x410240, 0.0f);  // no easing: the eye is the orbit's
  WriteU32(kView + 2440, 0);
  WriteU32(kView + 2432, 2);
  WriteU32(kView + 2436, 14);
  const std::uint32_t work = Work(0, 7);
  WriteU32(work + 352, 0);
  WriteF32(work + 356, 9.0f);  // restarted on entering the list
  for (int frame = 0; frame < 11; ++frame) ChooseHangarCamera(kLookAt, work);
  EXPECT_EQ(ReadU32(work + 356), 0x3E3BBBBBu);
  EXPECT_EQ(ReadVec(kLookAt), (Vec{680, -64, 240, 1}));
}

// Without a snap the eye and target ease toward the path by the VU0
// interpolation (old x keep + new x (1 - keep)) and the fov scale by the
// easing step: 1024 + (1 + 2^-14 + 2^-20) rounds up to 1025 + 2^-13 (the
// FPU's aligned add would give 1025).
TEST_F(HangarCamera, WithoutASnapTheCameraEases) {
  WriteF32(0x410240, 0.5f);
  WriteF32(0x410244, 0.25f);
  WriteF32(0x410248, 0.5f);
  WriteF32(0x410208, 2.0f + std::ldexp(1.0f, -13) + std::ldexp(1.0f, -19));
  WriteVec(kLookAt, {2048, 0, 0, 1});
  WriteVec(kLookAt + 16, {0, 0, 0, 1});
  WriteF32(kLookAt + 32, 1000.0f);
  UpdateHangarCamera(6.0f, kLookAt, 0, 0);
  EXPECT_EQ(ReadVec(kLookAt), (Vec{1025.0f + std::ldexp(1.0f, -13), -3, 513, 1}));
  EXPECT_EQ(ReadVec(kLookAt + 16), (Vec{-150, -525, 202.5f, 1}));
  EXPECT_EQ(ReadF32(kLookAt + 32), 960.0f);
}

// Free look: the stick bytes' differences, cubed, times 7.7195045e-6
// sideways and forwards and 3.8597523e-6 up and down (127 cubed: 15.812502
// and 7.906251), turned by the camera's yaw (0 here: the target straight
// ahead in +z) and added to the eye; the look-at then eases to that eye and
// to the table's target (keeps 0 here: at once).
TEST_F(HangarCamera, FreeLookMovesTheEyeByTheCubedSticks) {
  WriteF32(0x4101E4, 0.0f);
  WriteF32(0x4101E8, 0.0f);
  WriteVec(0x39DF70, {100, -300, 900, 1});
  WriteVec(0x39DF70 + 32, {300, -200, 1200, 1});
  Work(8, 7);
  const struct {
    const char* name;
    std::uint32_t target;
    Vec eye;
    std::array<std::uint8_t, 6> sticks;
    Vec moved;
  } cases[] = {
      {"right and down", 0, {100, -300, -2000, 7}, {0, 127, 127, 0, 0, 0}, {115.8125f, -307.90625f, -2000, 1}},
      {"left and up", 0, {100, -300, -2000, 7}, {127, 0, 0, 127, 0, 0}, {84.1875f, -292.09375f, -2000, 1}},
      {"a small push", 0, {100, -300, -2000, 1}, {0, 10, 0, 0, 0, 0}, {100.00772094726562f, -300, -2000, 1}},
      // 2^20 + 15.8125(02): the FPU's alignment leaves a tie, kept even.
      {"far off", 0, {1048576, -300, -2000, 1}, {0, 127, 0, 0, 0, 0}, {1048591.75f, -300, -2000, 1}},
      // From the list: no closer than 740 to (target x, 160): 750 away, a
      // forward push of 15.8 stops 10 further on.
      {"forward to the limit", 0, {100, -300, -590, 1}, {0, 0, 0, 0, 127, 0}, {100, -300, -580, 1}},
      {"forward, far", 0, {100, -300, -2000, 1}, {0, 0, 0, 0, 127, 0}, {100, -300, -1984.1875f, 1}},
      {"right and forward", 0, {100, -300, -2000, 1}, {0, 127, 0, 0, 127, 0}, {115.8125f, -300, -1984.1875f, 1}},
      // From the weapons: no closer than 200 to the part's target.
      {"at the part's limit", 2, {300, -250, 1000, 1}, {0, 0, 0, 0, 127, 0}, {300, -250, 1000, 1}},
      {"back from the part", 2, {300, -250, 1000, 1}, {0, 0, 0, 0, 0, 127}, {300, -250, 984.1875f, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteVec(kLookAt, c.eye);
    WriteVec(kLookAt + 16, {c.eye[0], c.eye[1], c.eye[2] + 500, 1});
    Sticks(c.sticks[0], c.sticks[1], c.sticks[2], c.sticks[3], c.sticks[4], c.sticks[5]);
    UpdateFreeLookCamera(kLookAt, c.target);
    EXPECT_EQ(ReadVec(kLookAt), c.moved);
    EXPECT_EQ(ReadVec(kLookAt + 16), c.target == 0 ? (Vec{100, -300, 900, 1}) : (Vec{300, -200, 1200, 1}));
  }
  // Looking along +x (yaw a quarter turn: sine 1, cosine a few units of
  // 1e-8), a forward push moves the eye along +x.
  WriteVec(kLookAt, {100, -300, -2000, 1});
  WriteVec(kLookAt + 16, {600, -300, -2000, 1});
  Sticks(0, 0, 0, 0, 127, 0);
  UpdateFreeLookCamera(kLookAt, 0);
  EXPECT_EQ(ReadVec(kLookAt), (Vec{115.8125f, -300, -2000, 1}));
}

// The second player's sticks move the second player's camera.
TEST_F(HangarCamera, FreeLookReadsThePagesPlayer) {
  WriteF32(0x4101E4, 0.0f);
  WriteF32(0x4101E8, 0.0f);
  const std::uint32_t work = Work(8, 7);
  WriteU16(work + 160, 1);
  Sticks(0, 127, 0, 0, 0, 0);  // player 0's: ignored
  WriteU8(kContext + 528 + 80 + 43, 127);
  WriteVec(kLookAt, {100, -300, -2000, 1});
  WriteVec(kLookAt + 16, {100, -300, 0, 1});
  UpdateFreeLookCamera(kLookAt, 0);
  EXPECT_EQ(ReadF32(kLookAt), 84.1875f);
  // The look-at eases: the eye by 0.5 toward the moved eye, the target by
  // 0.25 toward the table's; both end with w = 1.
  WriteF32(0x4101E4, 0.5f);
  WriteF32(0x4101E8, 0.25f);
  WriteVec(0x39DF70, {400, -300, 800, 3});
  WriteVec(kLookAt, {100, -300, -2000, 1});
  WriteVec(kLookAt + 16, {100, -300, 0, 5});
  UpdateFreeLookCamera(kLookAt, 0);
  EXPECT_EQ(ReadVec(kLookAt), (Vec{92.09375f, -300, -2000, 1}));
  EXPECT_EQ(ReadVec(kLookAt + 16), (Vec{325, -300, 600, 1}));
}

// Indices past the game's tables fall back to their first entry: a special
// weapon outside 0..2 orbits part 0, a free-look target index past the four
// targets looks at target 0, and a player past the two input records moves
// by player 0's sticks.
TEST_F(HangarCamera, IndicesPastTheTablesFallBackToTheFirstEntry) {
  WriteU32(kView + 2432, 2);
  WriteU32(kView + 2436, 14);
  for (const std::int16_t weapon : {3, -1}) {
    SCOPED_TRACE(weapon);
    const std::uint32_t work = Work(5, 7, 0, weapon);
    WriteU32(work + 352, 0);
    ChooseHangarCamera(kLookAt, work);
    EXPECT_EQ(ReadU32(work + 352), 4u);
    EXPECT_EQ(ReadVec(kLookAt + 16), (Vec{350, -10, 1200, 1}));
  }
  WriteF32(0x4101E4, 0.0f);
  WriteF32(0x4101E8, 0.0f);
  WriteVec(0x39DF70, {100, -300, 900, 1});
  WriteVec(0x39DF70 + 64, {1000, 0, 0, 1});  // what follows the table
  const std::uint32_t work = Work(9, 7);
  WriteU16(work + 160, 2);
  Sticks(0, 127, 0, 0, 0, 0);
  WriteU8(kContext + 528 + 160 + 43, 127);  // a third record: not read
  WriteVec(kLookAt, {100, -300, -2000, 1});
  WriteVec(kLookAt + 16, {100, -300, 0, 1});
  UpdateFreeLookCamera(kLookAt, 4);
  EXPECT_EQ(ReadVec(kLookAt), (Vec{115.8125f, -300, -2000, 1}));
  EXPECT_EQ(ReadVec(kLookAt + 16), (Vec{100, -300, 900, 1}));
}

// Type 7 keeps the eye in the list's box; type 8 in the weapons' box and
// under the two obstacles: below -340 x g near the first point (g = 1 up to
// 592 away, then falling by the rate to 740), below -86 x g near the second
// (g = 1 up to its radius, then falling, to 400).
TEST_F(HangarCamera, FreeLookKeepsTheEyeInItsBoxAndUnderTheObstacles) {
  WriteF32(0x4101E4, 0.0f);
  WriteF32(0x4101E8, 0.0f);
  WriteF32(0x4101EC, 0.0078125f);
  WriteF32(0x4101F0, 100.0f);
  WriteF32(0x4101F4, 0.0078125f);
  WriteVec(0x39DFC0, {-50, -400, -3000, 0});
  WriteVec(0x39DFD0, {50, 0, 3000, 2});
  WriteVec(0x39DFE0, {-6000, -1000, -6000, 1.5f});  // w: kept at 1.0 all the same
  WriteVec(0x39DFF0, {6000, 1000, 6000, 2});
  WriteVec(0x39DFB0, {1000, 0, 0, 1});
  WriteVec(0x39DF90, {3000, 0, 0, 1});
  Work(9, 7);
  Sticks(0, 0, 0, 0, 0, 0);
  const struct {
    const char* name;
    std::int32_t type;
    Vec eye;
    Vec kept;
  } cases[] = {
      {"list box", 7, {100, -500, -2000, 1}, {50, -400, -2000, 1}},
      {"weapons box", 8, {9000, 1500, 9000, 1}, {6000, 1000, 6000, 1}},
      {"over the first point", 8, {1500, 100, 0, 1}, {1500, -340, 0, 1}},
      {"near the first point", 8, {1000, 100, 656, 1}, {1000, -170, 656, 1}},
      {"past its edge", 8, {1000, 100, -739, 1}, {1000, 50.46875f, -739, 1}},
      {"outside it", 8, {1740, 100, 0, 1}, {1740, 100, 0, 1}},
      {"already lower", 8, {1500, -900, 0, 1}, {1500, -900, 0, 1}},
      {"over the second point", 8, {3050, 0, 0, 1}, {3050, -86, 0, 1}},
      {"near the second point", 8, {3000, 0, 164, 1}, {3000, -43, 164, 1}},
      {"outside the second", 8, {3000, 200, -400, 1}, {3000, 200, -400, 1}},
      {"already lower over the second", 8, {3050, -200, 0, 1}, {3050, -200, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteVec(kLookAt, c.eye);
    WriteVec(kLookAt + 16, {c.eye[0], c.eye[1], c.eye[2] + 500, 1});
    UpdateHangarCamera(0.0f, kLookAt, c.type, c.type == 7 ? 0 : 1);
    EXPECT_EQ(ReadVec(kLookAt), c.kept);
  }
  // Both take their target from the low two bits of the snap argument: 5
  // looks at target 1.
  for (std::uint32_t i = 0; i < 4; ++i) WriteVec(0x39DF70 + 16 * i, {10.0f * i, -300, 900, 1});
  for (const std::int32_t type : {7, 8}) {
    SCOPED_TRACE(type);
    WriteVec(kLookAt, {0, -300, -2000, 1});
    WriteVec(kLookAt + 16, {0, -300, 0, 1});
    UpdateHangarCamera(0.0f, kLookAt, type, 5);
    EXPECT_EQ(ReadVec(kLookAt + 16), (Vec{10, -300, 900, 1}));
  }
}

// The camera's scratch vectors, camera record and matrix stay inside its own
// guest stack frames: the caller's frame just above them keeps its bytes.
TEST_F(HangarCamera, TheCameraLeavesItsCallersStackFrameAlone) {
  WriteF32(0x4101E4, 0.5f);
  WriteF32(0x4101E8, 0.5f);
  WriteVec(0x39DF70 + 32, {300, -200, 1200, 1});
  Work(9, 7);
  Sticks(0, 127, 0, 127, 127, 0);
  GuestFrame caller(64);
  Memory().Fill(caller.at(0), 0x5A, 64);
  for (const std::int32_t type : {0, 3, 4, 7, 8}) {
    SCOPED_TRACE(type);
    WriteVec(kLookAt, {0, -300, -2000, 1});
    WriteVec(kLookAt + 16, {0, -300, 0, 1});
    UpdateHangarCamera(0.5f, kLookAt, type, 2);
    for (std::uint32_t i = 0; i < 64; ++i) ASSERT_EQ(ReadU8(caller.at(i)), 0x5A) << i;
  }
  WriteVec(kLookAt, {0, -300, -2000, 1});
  WriteVec(kLookAt + 16, {0, -300, 0, 1});
  UpdateFreeLookCamera(kLookAt, 2);
  for (std::uint32_t i = 0; i < 64; ++i) ASSERT_EQ(ReadU8(caller.at(i)), 0x5A) << "free look alone, byte " << i;
}

// The type from the mode while the view shows the selected aircraft (state
// below 3), else the waiting drift with the view's shadows hidden; the
// clock restarts when the list camera comes from anything but the list or
// a part; a change of type snaps (the weapon parts among themselves ease);
// mode 9's target is the weapon's part.
TEST_F(HangarCamera, TheTypeFollowsTheModeAndTheView) {
  WriteF32(0x41024C, 0.25f);
  WriteF32(0x410248, 0.5f);
  WriteF32(0x4101E4, 0.0f);
  WriteF32(0x4101E8, 0.0f);
  for (std::uint32_t i = 0; i < 4; ++i) WriteVec(0x39DF70 + 16 * i, {100.0f * i, -300, 900, 1});
  Sticks(0, 0, 0, 0, 0, 0);
  const struct {
    std::int32_t view_state;
    bool shows;
    std::uint16_t mode;
    std::int16_t weapon;
    std::int32_t before;
    std::int32_t type;
    float fov, clock;
    std::uint32_t hidden;
  } cases[] = {
      {2, true, 0, 0, 0, 3, 920, 0.25f, 0},   {2, true, 2, 0, 3, 3, 510, 1.25f, 0},
      {2, true, 1, 0, 5, 3, 920, 1.25f, 0},   {2, true, 1, 0, 6, 3, 920, 1.25f, 0},
      {1, true, 4, 0, 7, 3, 920, 0.25f, 0},
      {0, true, 3, 0, 8, 3, 920, 0.25f, 0},   {2, true, 6, 2, 3, 6, 920, 1.25f, 0},
      {2, true, 5, 1, 4, 5, 510, 1.25f, 0},   {2, true, 5, 1, 6, 5, 510, 1.25f, 0},   {2, true, 7, 0, 0, 4, 920, 1.25f, 0},
      {2, true, 5, 1, 7, 5, 920, 1.25f, 0},   {2, true, 7, 0, 8, 4, 920, 1.25f, 0},
      {2, true, 8, 0, 3, 7, 100, 1.25f, 0},   {2, true, 9, 2, 4, 8, 100, 1.25f, 0},
      {3, true, 0, 0, 3, 0, 920, 1.25f, 1},   {2, false, 0, 0, 0, 0, 510, 1.25f, 1},
      {3, true, 9, 2, 8, 0, 920, 1.25f, 1},   {2, false, 9, 2, 8, 0, 920, 1.25f, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.view_state << " " << c.shows << " mode " << c.mode << " from " << c.before);
    const std::uint32_t work = Work(c.mode, 7, 0, c.weapon);
    WriteU32(work + 352, static_cast<std::uint32_t>(c.before));
    WriteF32(work + 356, 1.0f);
    WriteU32(kView + 2432, static_cast<std::uint32_t>(c.view_state));
    WriteU32(kView + 2436, c.shows ? 14u : 15u);
    WriteU32(kView + 2484, 0);
    WriteVec(kLookAt, {0, -300, -2000, 1});
    WriteVec(kLookAt + 16, {0, -300, 0, 1});
    WriteF32(kLookAt + 32, 100.0f);
    ChooseHangarCamera(kLookAt, work);
    EXPECT_EQ(ReadU32(work + 352), static_cast<std::uint32_t>(c.type));
    EXPECT_EQ(ReadF32(work + 356), c.clock);
    EXPECT_EQ(ReadF32(kLookAt + 32), c.fov);
    EXPECT_EQ(ReadU32(kView + 2484), c.hidden);
    if (c.type >= 7) EXPECT_EQ(ReadF32(kLookAt + 16), c.mode == 8 ? 0.0f : 300.0f) << "the free-look target";
  }
}

}  // namespace
}  // namespace hangar_camera_test
}  // namespace tavo::game
