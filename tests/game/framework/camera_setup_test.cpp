/*
 * Checks the camera record and archive lookup code by calling it on guest memory and reading the
 * results back at fixed offsets. The fixture first writes the context address, a 640 by 448 draw
 * size and two depth-related floats, because the camera defaults and the viewport centre depend on
 * such globals. Tests that need another draw size change it before the call. The archive test
 * shares the fixture but builds its own small archive.
 */
#include "framework/camera_setup.h"

#include <gtest/gtest.h>

#include "framework/display.h"
#include "framework/maths.h"
#include "guest_memory_fixture.h"
#include "log_lines.h"

namespace tavo::game {
namespace camera_setup_test {
namespace {

using namespace camera_field;

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kCamera = 0x100000u;

class CameraSetup : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(0x4104A8u, kContext);
    SetDrawSize(640, 448);
    // InitCamera is expected to give these two values back, in kFar and kDepthNear.
    WriteF32(0x40DA08u, 20000.0f);
    WriteF32(0x40DA0Cu, 65535.0f);
  }
  static void SetDrawSize(std::uint16_t w, std::uint16_t h) {
    WriteU16(kContext + 112, w);
    WriteU16(kContext + 114, h);
  }
  static void ExpectUnitMatrix(std::uint32_t m) {
    // Elements 0, 5, 10 and 15 are the diagonal of the 4 by 4 matrix.
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(ReadF32(m + 4 * i), i % 5 == 0 ? 1.0f : 0.0f) << m << " " << i;
  }
};

TEST_F(CameraSetup, InitCameraSetsTheDefaultsAndTheWholeDrawBufferAsViewport) {
  // The non-zero pattern makes a default that InitCamera fails to write show up, even where the
  // expected value is 0.
  Memory().Fill(kCamera - 16, 0xAB, kSize + 32);
  InitCamera(kCamera);
  EXPECT_EQ(ReadU32(kCamera - 4), 0xABABABABu);  // before the record: untouched
  EXPECT_EQ(ReadF32(kCamera + 0), 0.0f);
  EXPECT_EQ(ReadF32(kCamera + 4), 0.0f);
  EXPECT_EQ(ReadF32(kCamera + 8), 0.0f);
  EXPECT_EQ(ReadF32(kCamera + kPosition), 0.0f);
  EXPECT_EQ(ReadF32(kCamera + kPosition + 12), 1.0f);
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ReadU32(kCamera + kAngles + 4 * i), 0u);
  for (std::uint32_t m : {kView, kScreen, kClip, kWorldScreen, kWorldClip}) ExpectUnitMatrix(kCamera + m);
  EXPECT_EQ(ReadF32(kCamera + kViewWidth), 640.0f);
  // The view height stays 480 although the draw buffer is 448 high; only the viewport below takes
  // the draw height.
  EXPECT_EQ(ReadF32(kCamera + kViewHeight), 480.0f);
  EXPECT_EQ(ReadF32(kCamera + kProjection), 512.0f);
  EXPECT_EQ(ReadF32(kCamera + kNear), 1.0f);
  EXPECT_EQ(ReadF32(kCamera + kFar), 20000.0f);
  EXPECT_EQ(ReadU32(kCamera + kFlags), 1u);
  EXPECT_EQ(ReadF32(kCamera + kDepthFar), 1.0f);
  EXPECT_EQ(ReadF32(kCamera + kDepthNear), 65535.0f);
  EXPECT_EQ(ReadU16(kCamera + kViewportX), 0);
  EXPECT_EQ(ReadU16(kCamera + kViewportY), 0);
  EXPECT_EQ(ReadU16(kCamera + kViewportWidth), 640);
  EXPECT_EQ(ReadU16(kCamera + kViewportHeight), 448);
  EXPECT_EQ(ReadF32(kCamera + kCentreX), 2048.0f);
  EXPECT_EQ(ReadF32(kCamera + kCentreY), 2048.0f);
  EXPECT_EQ(ReadU64(kCamera + kScissor1 + 8), 0x40u);
  EXPECT_EQ(ReadU64(kCamera + kScissor2 + 8), 0x41u);
}

TEST_F(CameraSetup, TheViewportCentreUsesIntegerHalvesRoundedDown) {
  SetDrawSize(512, 448);  // the draw environment's offset is 1792, 1824
  struct Case {
    std::int32_t x, y, w, h;
    float cx, cy;
  };
  // The centre is 2048 minus half the draw size, plus the position, plus half the viewport size
  // rounded down. For x in the first case that is 1792 + 10 + 2 = 1804. With width -5 the half is
  // -3, not -2, which gives 1799; truncating towards zero would give 1800.
  for (const Case c : {Case{10, 20, 5, 7, 1804.0f, 1847.0f}, Case{0, 0, 512, 448, 2048.0f, 2048.0f},
                       Case{10, 20, -5, -7, 1799.0f, 1840.0f}}) {
    SCOPED_TRACE(c.w);
    // Bit 4 is set beforehand to show that the call adds bit 0 and keeps the other flags: 0x10
    // becomes 0x11.
    WriteU32(kCamera + kFlags, 0x10);
    SetCameraViewport(2.0f, 3.0f, kCamera, c.x, c.y, c.w, c.h);
    EXPECT_EQ(ReadF32(kCamera + kCentreX), c.cx);
    EXPECT_EQ(ReadF32(kCamera + kCentreY), c.cy);
    EXPECT_EQ(ReadU16(kCamera + kViewportX), static_cast<std::uint16_t>(c.x));
    // Sizes are stored in 16 bits, so -5 reads back as 0xFFFB.
    EXPECT_EQ(ReadU16(kCamera + kViewportWidth), static_cast<std::uint16_t>(c.w));
    EXPECT_EQ(ReadU16(kCamera + kViewportHeight), static_cast<std::uint16_t>(c.h));
    EXPECT_EQ(ReadF32(kCamera + kDepthFar), 2.0f);
    EXPECT_EQ(ReadF32(kCamera + kDepthNear), 3.0f);
    EXPECT_EQ(ReadU32(kCamera + kFlags), 0x11u);
  }
  // An odd draw width gives a centre on a half pixel.
  SetDrawSize(513, 448);
  SetCameraViewport(1.0f, 1.0f, kCamera, 0, 0, 513, 448);
  // The draw width is halved as a float, 2048 - 256.5 = 1791.5, while the viewport width is halved
  // as an integer, 513 / 2 = 256.
  EXPECT_EQ(ReadF32(kCamera + kCentreX), 1791.5f + 256.0f);
}

TEST_F(CameraSetup, ProjectionParametersAreStoredAndTheScaleFollowsTheViewport) {
  WriteU32(kCamera + kFlags, 0);
  SetCameraProjection(320.0f, 224.0f, 300.0f, 0.5f, 8000.0f, kCamera);
  EXPECT_EQ(ReadF32(kCamera + kViewWidth), 320.0f);
  EXPECT_EQ(ReadF32(kCamera + kViewHeight), 224.0f);
  EXPECT_EQ(ReadF32(kCamera + kProjection), 300.0f);
  EXPECT_EQ(ReadF32(kCamera + kNear), 0.5f);
  EXPECT_EQ(ReadF32(kCamera + kFar), 8000.0f);
  EXPECT_EQ(ReadU32(kCamera + kFlags), 1u);
}

TEST_F(CameraSetup, ArchiveEntriesAreTheDataPlusTheirOffsets) {
  constexpr std::uint32_t kRecord = 0x200000, kData = 0x300000;
  // The first word is the entry count and the offsets follow it, so 0x77 lies one past the last
  // counted entry.
  WriteWords(kData, {3, 0, 0x40, 0x100, 0x77});
  OpenArchive(kRecord, kData);
  EXPECT_EQ(ReadU32(kRecord), 3u);
  EXPECT_EQ(ReadU32(kRecord + 4), kData);
  EXPECT_EQ(ReadU32(kRecord + 8), kData + 4);
  EXPECT_EQ(GetArchiveEntry(kRecord, 0), kData);
  EXPECT_EQ(GetArchiveEntry(kRecord, 2), kData + 0x100);
  EXPECT_EQ(test::CountLogLines("GetArchiveEntry"), 0);
  // Past the count: read all the same (through guest memory), reported once.
  EXPECT_EQ(GetArchiveEntry(kRecord, 3), kData + 0x77);
  GetArchiveEntry(kRecord, 0x40000000);
  EXPECT_EQ(test::CountLogLinesEver("GetArchiveEntry: entry 3 of an archive of 3 entries at 0x00300000"), 1);
}

}  // namespace
}  // namespace camera_setup_test
}  // namespace tavo::game
