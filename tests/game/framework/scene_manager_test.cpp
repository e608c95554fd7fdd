// The scene manager over guest memory: requests are assigned, the last one
// of a frame wins and takes effect at the frame's end together with the
// packet and arena reset; every request reaches the host's ring. The boot
// scene walks its steps over a synthetic disc and requests the start-up scene.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "fake_cd_drive.h"
#include "framework/arena.h"
#include "framework/cd_loader.h"
#include "framework/display.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "guest_memory_fixture.h"
#include "translated_registry.h"

namespace tavo::game {
namespace scene_manager_test {
namespace {

constexpr std::uint32_t kTestScene = 0x00ABC100u;  // a scene handler of this test
constexpr std::uint32_t kContext = 0x29F380u;

std::function<void()>& DuringFrame() {
  static std::function<void()> action;
  return action;
}

guest::GuestCallResult* TestScene(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  if (DuringFrame()) DuringFrame()();
  return result;
}

class SceneManagerTest : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    static const bool registered = (guest::RegisterTranslatedFunction(kTestScene, &TestScene, "TestScene"), true);
    (void)registered;
    DuringFrame() = nullptr;
    WriteU32(0x4104A8u, kContext);
    for (std::uint32_t scene = 0; scene < 8; ++scene) WriteU32(0x29FDA0u + 4 * scene, kTestScene);
    // An arena whose top lies above the level saved at the end of boot.
    WriteU32(0x411784u, 0x10000);
    WriteU32(0x411788u, 0x1000000);
    WriteU32(0x411790u, 0x100);
    WriteU32(0x41178Cu, 0x800);
  }
  void TearDown() override {
    DuringFrame() = nullptr;
    GuestMemoryFixture::TearDown();
  }
  static void SetScene(std::uint16_t scene, std::uint16_t step) {
    WriteU16(kContext + 8, scene);
    WriteU16(kContext + 14, step);
  }
  static void FillPackets() {
    WriteWords(kContext + 64, {0x100000, 0x200000, 1});
    WriteWords(kContext + 80, {0x300000, 0x300010});
    WriteWords(kContext + 96, {0x400000, 0x400010});
  }
  static bool PacketsCleared() {
    for (std::uint32_t offset : {64, 64 + 4,
                                 64 + 8, 80, 80 + 4,
                                 96, 96 + 4})
      if (ReadU32(kContext + offset) != 0) return false;
    return true;
  }
  static std::uint32_t Flags() { return ReadU32(kContext + 0); }
  static std::uint32_t Requests() { return ReadU32(kContext + 4); }
  static std::uint16_t Scene() { return ReadU16(kContext + 8); }
  static std::uint16_t Step() { return ReadU16(kContext + 14); }
};

TEST_F(SceneManagerTest, ASceneRequestTakesEffectAtTheFrameEnd) {
  SetScene(2, 9);
  FillPackets();
  WriteWords(kContext + 24, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  WriteU32(kContext + 40, 1234);  // the frame count after the scene work: kept
  WriteU32(kContext + 48, 50);
  WriteU32(kContext + 52, 40);
  std::vector<std::uint16_t> seen;
  DuringFrame() = [&] {
    RequestScene(5);
    seen.push_back(Scene());  // the handler finishes its frame in the old scene
  };
  EXPECT_EQ(RunSceneFrame(), 0);
  EXPECT_EQ(seen, (std::vector<std::uint16_t>{2}));
  EXPECT_EQ(Scene(), 5);
  EXPECT_EQ(ReadU16(kContext + 10), 2);
  EXPECT_EQ(Step(), 0);
  EXPECT_EQ(ReadU32(kContext + 48), 0u);
  EXPECT_EQ(ReadU32(kContext + 52), 0u);
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ReadU32(kContext + 24 + 4 * i), 0u);
  EXPECT_EQ(ReadU32(kContext + 40), 1234u);
  EXPECT_EQ(Requests(), 0x10u);
  EXPECT_TRUE(Flags() & 0x800u);
  EXPECT_TRUE(PacketsCleared());
  EXPECT_EQ(ReadU32(0x41178Cu), 0x100u);

  // The next frame runs the new scene and clears the changed flag.
  DuringFrame() = [&] { seen.push_back(Scene()); };
  RunSceneFrame();
  EXPECT_EQ(seen.back(), 5);
  EXPECT_EQ(Requests(), 0u);
  EXPECT_EQ(ReadU32(kContext + 48), 1u);
}

// Requests assign the request word: the last one of a frame wins.
TEST_F(SceneManagerTest, TheLastRequestOfAFrameWins) {
  struct Case {
    const char* name;
    std::function<void()> requests;
    std::uint16_t scene, step;
    std::uint32_t request_flags;
    bool packets_reset;
  } cases[] = {
      {"step then scene", [] { RequestSceneStep(3); RequestScene(4); }, 4, 0, 0x10u, true},
      {"scene then step", [] { RequestScene(4); RequestSceneStep(3); }, 1, 3, 0x20u, false},
      {"step alone", [] { RequestSceneStep(6); }, 1, 6, 0x20u, false},
      {"return to the saved scene and step", [] { SetSceneRequestFlags(0x40u); }, 7, 12, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetScene(1, 2);
    WriteU16(kContext + 18, 7);
    WriteU16(kContext + 20, 12);
    WriteU32(kContext + 4, 0);
    WriteU32(0x41178Cu, 0x800);
    FillPackets();
    DuringFrame() = c.requests;
    RunSceneFrame();
    EXPECT_EQ(Scene(), c.scene);
    EXPECT_EQ(Step(), c.step);
    EXPECT_EQ(Requests(), c.request_flags);
    EXPECT_EQ(PacketsCleared(), c.packets_reset);
    EXPECT_EQ(ReadU32(0x41178Cu), c.packets_reset ? 0x100u : 0x800u);
  }
}

TEST_F(SceneManagerTest, EveryRequestReachesTheHostRing) {
  SetScene(3, 0);
  WriteU32(kContext + 40, 1234);
  const std::uint64_t before = guest::GetSceneRequestRing().count;
  RequestSceneStep(8);
  RequestScene(2);
  const guest::SceneRequestRing& ring = guest::GetSceneRequestRing();
  ASSERT_EQ(ring.count, before + 2);
  const guest::SceneRequestRecord& step = ring.records[before % guest::kSceneRequestRingSize];
  const guest::SceneRequestRecord& scene = ring.records[(before + 1) % guest::kSceneRequestRingSize];
  EXPECT_EQ(step.kind, 1);
  EXPECT_EQ(step.a, 8);
  EXPECT_EQ(step.b, 3);
  EXPECT_EQ(step.c, 1234u);
  EXPECT_EQ(scene.kind, 0);
  EXPECT_EQ(scene.a, 2);
  EXPECT_EQ(scene.b, 3);
}

// The pause flag is read after the scene's handler: a handler that pauses
// or resumes decides how its own frame counts.
TEST_F(SceneManagerTest, ThePauseFlagAsTheHandlerLeftItDecidesTheUnpausedCount) {
  struct Case {
    const char* name;
    std::uint32_t flags_before, flags_set_by_handler;
    std::uint32_t unpaused_after_two_frames;
  } cases[] = {
      {"paused throughout", 0x100, 0x100, 0},
      {"paused by the handler", 0, 0x100, 0},
      {"resumed by the handler", 0x100, 0, 2},
      {"never paused", 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(kContext + 48, 0);
    WriteU32(kContext + 52, 0);
    WriteU32(kContext + 0, c.flags_before);
    DuringFrame() = [&] { WriteU32(kContext + 0, c.flags_set_by_handler); };
    RunSceneFrame();
    RunSceneFrame();
    EXPECT_EQ(ReadU32(kContext + 48), 2u);
    EXPECT_EQ(ReadU32(kContext + 52), c.unpaused_after_two_frames);
  }
}

// The boot scene over a synthetic disc: the sound data's table of contents
// from CD file 3, archive member 355 into the sound set-up buffer, then the
// bank list (member 356, here naming no bank, so bank 0's samples are
// refused and the boot goes on without them), and the request of the
// start-up scene.
// The boot scene's disc and guest state: the data archive (file 0) with
// member 355, the sound set-up file, at sector 20, and member 356, the bank
// list, at sector 30; the sound data's table of contents (file 3) with
// `toc1` as its first sector; the sound driver client's control block with
// an empty send buffer 0 (no SOUND service bound: +88 is 0).
class BootSceneTest : public SceneManagerTest {
 protected:
  std::vector<std::uint8_t> PlantBootDisc(test::FakeCdDrive& drive, const std::vector<std::uint8_t>& toc1,
                                          const std::vector<std::uint8_t>& bank_list) {
    InitCdLoader(0x29F180u, 0x29C980u, 0x29D180u);
    WriteU32(0x2BCBA8u + 4, 1000);          // file 0: the data archive
    WriteU32(0x2BCBA8u + 8 * 3 + 4, 3000);  // file 3: the sound data's table of contents
    WriteU32(0x421880u + 8 * 355, 20);      // member 355 at sector 20
    WriteU32(0x421880u + 8 * 355 + 4, 100);  // of 100 bytes
    WriteU32(0x421880u + 8 * 356, 30);       // member 356 (the bank list) at sector 30
    drive.PutBytes(3000, toc1);
    std::vector<std::uint8_t> setup(2048, 0);
    setup[4] = 0x40;  // the setup file's word +4: the volume curve at +0x40
    // Curve value of level v (at curve byte 510 - 2v): 0x7F + 0x80 (255 - v)
    // reversed, so every level has its own value: level 255 0x7FFF, level 0 0x7F.
    for (std::uint32_t k = 0; k < 256; ++k) {
      const std::uint32_t value = 0x7FFFu - 0x80u * k;
      setup[0x40 + 2 * k] = static_cast<std::uint8_t>(value);
      setup[0x40 + 2 * k + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    drive.PutBytes(1020, setup);
    // The sound driver client's control block with an empty send buffer 0.
    WriteU32(0x4117FCu, 0x33E558u);
    WriteWords(0x33E558u, {0, 0x425000u, 0x427400u});
    WriteU32(0x33E558u + 20, 4);
    WriteU32(0x33E558u + 28, 0);
    WriteU32(0x29FDA0u, 0x001008B0u);  // scene 0: SceneBootLoader
    WriteU32(kContext + 0, 0x80000u | 1);
    SetScene(0, 0);
    WriteU32(0x410498u, 7);  // cleared by step 0
    drive.PutBytes(1030, bank_list);
    return setup;
  }
  // Runs scene frames (each followed by the main loop's CD service) while
  // the boot scene stays, at most `limit`; `after` runs after each frame.
  std::vector<std::uint32_t> RunBoot(int limit, const std::function<void()>& after = nullptr) {
    std::vector<std::uint32_t> steps;
    for (int frames = 0; Scene() == 0 && frames < limit; ++frames) {
      RunSceneFrame();
      ServiceCdLoader();
      if (after) after();
      steps.push_back(ReadU32(0x410494u));
    }
    return steps;
  }
};

TEST_F(BootSceneTest, TheBootSceneWalksItsStepsAndRequestsTheStartupScene) {
  test::FakeCdDrive drive;
  std::vector<std::uint8_t> toc1(2048, 0);
  toc1[0] = 0x77;
  const std::vector<std::uint8_t> setup = PlantBootDisc(drive, toc1, std::vector<std::uint8_t>(2048, 0));
  const std::uint64_t requests_before = guest::GetSceneRequestRing().count;

  const std::vector<std::uint32_t> steps = RunBoot(50);
  EXPECT_EQ(Scene(), 6);
  // Fifteen frames. Each read takes three services (issue, busy, done):
  // steps 2, 3 and 4 wait for them.
  EXPECT_EQ(steps, (std::vector<std::uint32_t>{1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 5, 6, 7, 7}));
  EXPECT_EQ(Flags() & 0x80000u, 0u);
  EXPECT_EQ(ReadU8(0x4BE0C0u + 17304), 3);
  EXPECT_EQ(ReadU32(0x410498u), 0u);
  ASSERT_EQ(drive.reads.size(), 3u);
  EXPECT_EQ(drive.reads[0].lsn, 3000u);
  EXPECT_EQ(drive.reads[0].count, 1u);
  EXPECT_EQ(drive.reads[0].destination, 0x422880u);
  EXPECT_FALSE(drive.reads[0].to_iop);
  EXPECT_EQ(ReadU8(0x422880u), 0x77);
  EXPECT_EQ(drive.reads[1].lsn, 1020u);
  EXPECT_EQ(drive.reads[1].destination, 0x350E00u);
  EXPECT_EQ(drive.reads[2].lsn, 1030u);
  EXPECT_EQ(drive.reads[2].destination, 0x34F600u);  // member 356 into the bank-list buffer
  EXPECT_EQ(ReadU32(0x4104A0u), 0u);
  // Step 3: the volume curve from the set-up file's word +4, the master
  // volume 255/255 on core 1 (curve value x 0x3FFF / 0x7FFF) and the PCM
  // input volume 0 on core 0 (the curve value itself), queued in that order.
  EXPECT_EQ(ReadBytes(0x42A4E8u, 512), std::vector<std::uint8_t>(setup.begin() + 0x40, setup.begin() + 0x240));
  EXPECT_EQ(ReadU32(0x425004u), 11u);
  EXPECT_EQ(ReadU8(0x425004u + 4), 1);
  EXPECT_EQ(ReadU16(0x425004u + 6), 0x3FFFu);
  EXPECT_EQ(ReadU16(0x425004u + 8), 0x3FFFu);
  EXPECT_EQ(ReadU32(0x425010u), 13u);
  EXPECT_EQ(ReadU8(0x425010u + 4), 0);
  EXPECT_EQ(ReadU16(0x425010u + 6), 0x7Fu);
  EXPECT_EQ(ReadU16(0x425010u + 8), 0x7Fu);
  const guest::SceneRequestRing& ring = guest::GetSceneRequestRing();
  ASSERT_EQ(ring.count, requests_before + 1);
  EXPECT_EQ(ring.records[requests_before % guest::kSceneRequestRingSize].a, 6);
}

// Step 5 waits for bank 0's samples as long as the loader answers
// "loading" (0) and goes on once it answers "done" (1). Here the bank list
// names bank 0 (2 KiB, TOC-1 entry 0 at sector 0x77), the SOUND service is
// bound (+88) and reports the transfer done (+44 := the transfer's id, +40)
// only when the test lets it.
TEST_F(BootSceneTest, TheBootWaitsInStepFiveUntilTheSoundServiceReportsTheSamplesDone) {
  test::FakeCdDrive drive;
  std::vector<std::uint8_t> toc1(2048, 0);
  toc1[0] = 0x77;
  toc1[5] = 0x08;  // entry 0: 0x800 bytes
  // The list: one bank, its header at +8: id 0 (+4), one sound (+8), 0x800 bytes (+12).
  std::vector<std::uint8_t> list(2048, 0);
  list[0] = 1;
  list[4] = 8;
  list[8 + 8] = 1;
  list[8 + 13] = 0x08;
  PlantBootDisc(drive, toc1, list);
  WriteU32(0x421880u + 8 * 356 + 4, 2048);
  WriteU32(0x410D08u, 0x200000);  // no reverb area below the end of sound RAM
  WriteU32(0x33E558u + 88, 1);    // the SOUND service is bound
  int frames = 0;
  const auto frame = [&] {
    RunSceneFrame();
    ServiceCdLoader();
    ++frames;
    return ReadU32(0x410494u);
  };
  // The loader answers "loading" while it reads the chunk and queues its
  // transfer (id 1).
  while (ReadU32(0x33E558u + 40) == 0 && frames < 50) frame();
  ASSERT_EQ(ReadU32(0x33E558u + 40), 1u);
  EXPECT_EQ(ReadU32(0x410494u), 5u);
  // Without the service's answer the boot stays in step 5.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(), 5u);
  WriteU32(0x33E558u + 44, 1);  // the SOUND service: transfer 1 done
  // The whole 0x800 bytes are sent: one more "loading" frame, then "done".
  EXPECT_EQ(frame(), 5u);
  EXPECT_EQ(frame(), 6u);
  EXPECT_EQ(frame(), 7u);
  frame();
  EXPECT_EQ(Scene(), 6);
}

}  // namespace
}  // namespace scene_manager_test
}  // namespace tavo::game
