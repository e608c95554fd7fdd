#include "saving/save_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "card_frames.h"
#include "gif_decoder.h"
#include "child_process.h"
#include "dma_walker.h"
#include "framework/arena.h"
#include "framework/display.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "log_lines.h"
#include "framework/packets.h"
#include "frontend/game_options.h"
#include "framework/scene_manager.h"
#include "memory_card.h"
#include "menu_page_guest.h"
#include "menu_text_windows.h"
#include "played_effects.h"
#include "post_mission_frames.h"
#include "framework/guest_frame.h"
#include "saving/memory_card_layer.h"
#include "saving/mission_records.h"
#include "saving/post_mission_page.h"
#include "synthetic_font.h"
#include "temp_dir.h"

namespace save_page_test {

namespace fs = std::filesystem;
using namespace tavo::game;
using tavo::test::kSaveFolder;
using tavo::test::ReadFileBytes;

namespace {

constexpr std::uint32_t kContext = kMainContextBlock;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kIconSysData = 0x710000;
constexpr std::uint32_t kIconData = 0x720000;
constexpr std::uint32_t kPackets = 0x1000000;
constexpr std::uint32_t kMission = 0x500000;  // mission context block
constexpr std::uint32_t kResult = 0x500100;   // MissionResult
constexpr std::uint32_t kConfirm = 0x10, kBack = 0x20;

std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * seed + seed / 3);
  return bytes;
}

// Records as the game keeps them: a load and a mission's commit clamp the
// totals (+56, +60, +64, +68), the 63 sortie counters (+72..) and the points
// (+2584), so those words hold no more than 19 bits here.
std::vector<std::uint8_t> Bounded(std::vector<std::uint8_t> records) {
  std::vector<std::size_t> words = {56, 60, 64, 68, 2584};
  for (std::size_t i = 0; i < 63; ++i) words.push_back(72 + 4 * i);
  for (const std::size_t at : words) {
    records[at + 2] &= 0x07;
    records[at + 3] = 0;
  }
  return records;
}

std::uint32_t Checksum(const std::vector<std::uint8_t>& image) {
  std::uint32_t sum = 0;
  for (std::size_t i = 16; i < image.size(); ++i) sum += image[i];
  return sum;
}

std::uint32_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// A save image as the game writes it: magic, size, mask, checksum, slots.
std::vector<std::uint8_t> MakeImage(std::uint32_t mask, const std::vector<std::uint8_t>& slot0) {
  std::vector<std::uint8_t> image(19216, 0);
  image[0] = 'T', image[1] = 'A', image[2] = 'V', image[3] = 'O';
  const std::uint32_t size = 19216;
  std::memcpy(&image[4], &size, 4);
  std::memcpy(&image[8], &mask, 4);
  std::copy(slot0.begin(), slot0.end(), image.begin() + 16);
  const std::uint32_t sum = Checksum(image);
  std::memcpy(&image[12], &sum, 4);
  return image;
}

class SavePage : public tavo::test::CardFrames {
 protected:
  void SetUp() override {
    CardFrames::SetUp();
    tavo::test::MarkLog();
    InitMemoryCardLayer(kMemoryCardWork);
    // Main context, arena, menu background and the page's float constants
    // (synthetic values).
    WriteU32(kMainContextPointerWord, kContext);
    WriteU16(kContext + 112, 640);
    WriteU16(kContext + 114, 448);
    WriteU32(kArenaBaseWord, 0x800000);
    WriteU32(kArenaSizeWord, 0x400000);
    WriteU32(kArenaUsedWord, 0);
    WriteU32(kMenuBackgroundWord, kBackground);
    WriteF32(kBackground + 12, 1.0f);
    WriteF32(0x41032C, 0.0f);
    WriteF32(0x410330, 40.0f);
    WriteF32(0x410334, 0.5f);
    WriteF32(0x410338, 0.5f);   // the slot list's threshold
    WriteF32(0x41033C, 0.75f);  // the slot frames' threshold
    WriteF32(0x410124, 1.0f / 60.0f);  // fade time per frame
    WriteF32(0x410120, 3.14159265f);
    WriteString(0x409590, "icon.sys");
    WriteString(0x4095A0, "tavo.ico");
    WriteBytes(kIconSysData, Pattern(964, 3));
    WriteBytes(kIconData, Pattern(52120, 5));
    WriteBytes(0x2A0318, records_);
  }

  // The page as its enter and load steps leave it (the page's archive is in
  // memory already: its two icon files are synthetic).
  std::uint32_t OpenPage(std::uint16_t step) {
    WriteU16(kContext + 14, step);
    WriteU32(kArenaUsedWord, 0);
    const std::uint32_t page = SetupSavePageWork();
    WriteU32(0x411830, page);
    WriteU32(page + 544 + 4, kIconSysData);
    WriteU32(page + 544 + 8, kIconData);
    InitMessageBox(page + 24668);
    SetSavePageFiles(page);
    return page;
  }

  // The card as a save folder of another program leaves it, holding one
  // file sized so that `free` clusters stay free: 8001 in all, less 2 for the
  // folder list, 2 for the folder's entries, and the file's.
  void LeaveFreeClusters(int free) {
    fs::remove_all(dir_ / "BADATA-SYSTEM");
    card_->Rescan();
    ASSERT_EQ(card_->MakeFolder("BADATA-SYSTEM", 1000), tavo::sce::kCardOk);
    const std::size_t clusters = static_cast<std::size_t>(8001 - 4 - free);
    ASSERT_EQ(card_->WriteFile("BADATA-SYSTEM/FILL", std::vector<std::uint8_t>(clusters * 1024), 1000),
              tavo::sce::kCardOk);
    ASSERT_EQ(card_->FreeClusters(), free);
  }

  std::int32_t State(std::uint32_t page) const { return static_cast<std::int32_t>(ReadU32(page + 24872)); }
  std::int16_t Message(std::uint32_t page) const {
    return static_cast<std::int16_t>(ReadU16(page + 24682));
  }

  // Runs the page frame by frame, pressing what `buttons` says for each
  // frame, until `done` holds; false when it never did.
  bool Play(std::uint32_t page, const std::function<std::uint32_t(int state, int frame)>& buttons,
            const std::function<bool()>& done, int max_frames = 4000) {
    int frame = 0;
    return RunUntilDone(
               [&] {
                 WriteU32(kContext + 56, kPackets);
                 WriteU32(kContext + 40, static_cast<std::uint32_t>(frame));
                 WriteU32(kContext + 692, buttons(State(page), frame));
                 ++frame;
                 tavo::guest::GuestCallArgs args{};
                 tavo::guest::GuestCallResult result{};
                 RunSavePage(&result, &args);
                 return done() ? 1 : 0;
               },
               max_frames) == 1;
  }
  // Confirm on every other frame.
  static std::uint32_t Confirming(int, int frame) { return frame % 2 == 0 ? kConfirm : 0; }
  static std::uint32_t Idle(int, int) { return 0; }

  fs::path MainFile() const { return SaveDir() / kSaveFolder; }
  void PutSave(const std::vector<std::uint8_t>& image) {
    ASSERT_EQ(card_->MakeFolder(kSaveFolder, 1000), tavo::sce::kCardOk);
    ASSERT_EQ(card_->WriteFile(kSaveFolder + "/" + kSaveFolder, image, 1000), tavo::sce::kCardOk);
  }

  // A campaign at mission 5 with the pending result of that mission.
  void PendingCampaignResult() {
    WriteU32(kMissionContextWord, kMission);
    WriteU32(kMissionResultWord, kResult);
    WriteU16(0x2A15B8, 5);
    WriteU16(0x2A15B8 + 2, 1);
    WriteU16(kResult + mission_result::kFlags, mission_result::kPending);
    WriteU8(kResult + mission_result::kIndex, 5);
    WriteU32(kResult + mission_result::kTime, 1000);
  }

  std::vector<std::uint8_t> records_ = Bounded(Pattern(4800, 11));
};

}  // namespace

// Save to a blank card: the page offers a new save, creates the folder with
// its three files, writes the slot; loading it back restores the records.
TEST_F(SavePage, SavesToABlankCardAndLoadsItBack) {
  fs::create_directory(dir_ / "BASLUS-00001OTHER");
  tavo::test::WriteFileText(dir_ / "BASLUS-00001OTHER" / "DATA", "other game");
  card_->Rescan();

  std::uint32_t page = OpenPage(74);
  std::vector<int> states;
  ASSERT_TRUE(Play(page, [&](int state, int frame) {
    if (states.empty() || states.back() != state) states.push_back(state);
    return Confirming(state, frame);
  }, [&] { return State(page) == 23; })) << ::testing::PrintToString(states) << " owner " << int(static_cast<std::int8_t>(ReadU8(page + 24900))) << " code " << static_cast<std::int32_t>(ReadU32(CardSlotRecord(kMemoryCardWork, 0) + card_slot::kResultCode));
  EXPECT_EQ(states, (std::vector<int>{0, 4, 5, 10, 11, 12, 6, 8, 9}));

  EXPECT_EQ(ReadFileBytes(SaveDir() / "icon.sys"), Pattern(964, 3));
  EXPECT_EQ(ReadFileBytes(SaveDir() / "tavo.ico"), Pattern(52120, 5));
  const std::vector<std::uint8_t> image = ReadFileBytes(MainFile());
  ASSERT_EQ(image.size(), 19216u);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "TAVO");
  EXPECT_EQ(Word(image, 4), 19216u);
  EXPECT_EQ(Word(image, 8), 1u);  // slot 0
  EXPECT_EQ(Word(image, 12), Checksum(image));
  EXPECT_TRUE(std::equal(records_.begin(), records_.end(), image.begin() + 16));
  EXPECT_EQ(tavo::test::ReadFileText(dir_ / "BASLUS-00001OTHER" / "DATA"), "other game");

  // Load it into cleared live records.
  Memory().Fill(0x2A0318, 0, 4800);
  page = OpenPage(79);
  ASSERT_TRUE(Play(page, Confirming, [&] { return State(page) == 2 || State(page) == 3; }));
  // The records part; the options after it go through the menus' selection
  // clamps.
  constexpr std::uint32_t kRecordsBytes = 0x2A15B8 - 0x2A0318;
  EXPECT_EQ(ReadBytes(0x2A0318, kRecordsBytes),
            std::vector<std::uint8_t>(records_.begin(), records_.begin() + kRecordsBytes));
}

// A save holds the 4800 bytes from 0x2A0318: the records, the 28 option
// bytes (+4768) and four bytes after them (+4796), which go to the card and
// come back unchanged. The options are ones a load keeps: no campaign under
// way (+4768 = 0) and every aircraft, colour and special weapon owned
// (+8..+55), so the selection clamps leave them.
TEST_F(SavePage, ASavedSlotLoadsBackWithEveryFieldOfItsRecordsAndOptions) {
  std::vector<std::uint8_t> slot = records_;
  std::fill(slot.begin() + 8, slot.begin() + 56, 0xFF);
  const std::vector<std::uint8_t> options = {0, 0,    4, 0,    0x34, 0x12, 5, 0, 1, 0, 2, 0,    1, 0, 0, 0,
                                             1, 2,    3, 4,    0x0E, 5,    0xFC, 6, 0, 0, 8, 0,
                                             0xDE, 0xAD, 0xBE, 0xEF};
  std::copy(options.begin(), options.end(), slot.begin() + 4768);
  WriteBytes(0x2A0318, slot);
  std::uint32_t page = OpenPage(74);
  ASSERT_TRUE(Play(page, Confirming, [&] { return State(page) == 23; }));
  const std::vector<std::uint8_t> image = ReadFileBytes(MainFile());
  ASSERT_EQ(image.size(), 19216u);
  EXPECT_TRUE(std::equal(slot.begin(), slot.end(), image.begin() + 16));

  Memory().Fill(0x2A0318, 0, 4800);
  page = OpenPage(79);
  ASSERT_TRUE(Play(page, Confirming, [&] { return State(page) == 2 || State(page) == 3; }));
  const std::vector<std::uint8_t> loaded = ReadBytes(0x2A0318, 4800);
  for (std::size_t i = 0; i < 4800; ++i) ASSERT_EQ(loaded[i], slot[i]) << "byte +" << i;
}

// A loaded slot's totals and points are clamped before the game uses them:
// play time (+56) at most 2159999940, the totals +60/+64 and each sortie
// counter (+72 + 4i) at most 999999, the sorties (+68) at most 62999937, the
// points (+2584) 0..999999999.
TEST_F(SavePage, ALoadedSlotHasItsTotalsClamped) {
  const std::uint32_t page = OpenPage(79);
  const std::uint32_t slot = page + 608 + 4800 * 2;
  WriteBytes(slot, Bounded(Pattern(4768, 21)));
  WriteU16(slot + 4768, 0);
  WriteU32(slot + 56, 0xFFFFFFFFu);
  WriteU32(slot + 60, 1000000);
  WriteU32(slot + 64, 999999);
  WriteU32(slot + 68, 0x80000000u);
  WriteU32(slot + 72, 1000000);
  WriteU32(slot + 320, 0xFFFFFFFFu);
  WriteU32(slot + 2584, static_cast<std::uint32_t>(-5));
  WriteU32(page + 24804 + 16 * 2, 3);  // a used row
  WriteU32(page + 24872, 8);
  WriteU32(page + 24884, 2);
  WriteU8(page + 24668, 2);  // the message is shown
  WriteU8(page + 24900, 5);
  WriteU32(kContext + 692, kConfirm);
  RunFrames(1, [&] { RunSaveDialogue(page); });
  EXPECT_EQ(ReadU32(0x2A0318 + 56), 2159999940u);
  EXPECT_EQ(ReadU32(0x2A0318 + 60), 999999u);
  EXPECT_EQ(ReadU32(0x2A0318 + 64), 999999u);
  EXPECT_EQ(ReadU32(0x2A0318 + 68), 62999937u);
  EXPECT_EQ(ReadU32(0x2A0318 + 72), 999999u);
  EXPECT_EQ(ReadU32(0x2A0318 + 320), 999999u);
  EXPECT_EQ(ReadU32(0x2A0318 + 2584), 0u);
  EXPECT_EQ(ReadU32(0x2A0318 + 0), ReadU32(slot + 0)) << "the rest as the slot holds it";
}

// Saving to one row rewrites that row and the mask only: the other rows,
// used ones and the bytes of empty ones alike, stay as the card had them.
TEST_F(SavePage, SavingOneRowLeavesTheOtherRowsAsTheyWere) {
  std::vector<std::uint8_t> old_image = MakeImage(1 | 4, Pattern(4800, 13));
  const std::vector<std::uint8_t> row2 = Pattern(4800, 29), row3 = Pattern(4800, 31);
  std::copy(row2.begin(), row2.end(), old_image.begin() + 16 + 2 * 4800);
  std::copy(row3.begin(), row3.end(), old_image.begin() + 16 + 3 * 4800);  // an empty row's bytes
  const std::uint32_t sum = Checksum(old_image);
  std::memcpy(&old_image[12], &sum, 4);
  PutSave(old_image);
  const std::uint32_t page = OpenPage(74);
  bool moved = false;
  ASSERT_TRUE(Play(page, [&](int state, int frame) -> std::uint32_t {
    WriteU32(kContext + 696, 0);
    if (state == 6 && !moved) {
      moved = true;
      WriteU32(kContext + 696, 2);  // down to row 1
      return 0;
    }
    return Confirming(state, frame);
  }, [&] { return State(page) == 23; }));
  const std::vector<std::uint8_t> file = ReadFileBytes(MainFile());
  ASSERT_EQ(file.size(), 19216u);
  EXPECT_EQ(Word(file, 8), 7u);
  EXPECT_EQ(Word(file, 12), Checksum(file));
  for (const std::size_t row : {0u, 2u, 3u}) {
    SCOPED_TRACE(row);
    EXPECT_TRUE(std::equal(file.begin() + 16 + 4800 * row, file.begin() + 16 + 4800 * (row + 1),
                           old_image.begin() + 16 + 4800 * row));
  }
  EXPECT_TRUE(std::equal(records_.begin(), records_.end(), file.begin() + 16 + 4800));
}

// Loading: confirming an empty row only plays the refused sound (5); the
// dialogue stays on the rows and the live records are not touched.
TEST_F(SavePage, AnEmptyRowCannotBeLoaded) {
  tavo::test::PlayedEffects effects;
  effects.Prepare();
  PutSave(MakeImage(1, Pattern(4800, 13)));
  Memory().Fill(0x2A0318, 0, 4800);
  const std::uint32_t page = OpenPage(79);
  ASSERT_TRUE(Play(page, Idle, [&] { return State(page) == 6; }));
  effects.Count(0);  // the sounds so far
  std::map<int, std::uint32_t> before;
  for (const int sound : {2, 4, 5}) before[sound] = effects.Count(static_cast<std::uint32_t>(sound));
  int frames = 0;
  Play(page, [&](int, int frame) -> std::uint32_t {
    WriteU32(kContext + 696, frame == 0 ? 2u : 0u);  // down to row 1 (empty)
    effects.Count(0);
    return frame > 0 && frame % 2 == 0 ? kConfirm : 0u;
  }, [&] { return ++frames == 40 || State(page) != 6; });
  EXPECT_EQ(State(page), 6);
  EXPECT_EQ(ReadU32(page + 24884), 1u);
  EXPECT_EQ(effects.Count(5) - before[5], 19u);
  EXPECT_EQ(effects.Count(2) - before[2], 0u);
  EXPECT_EQ(effects.Count(4) - before[4], 1u);
  EXPECT_EQ(ReadBytes(0x2A0318, 4800), std::vector<std::uint8_t>(4800, 0));
}

// A save needs 75 free clusters: a card without the save folder and 74 free
// shows the no-space message (10); with 75 the page offers the new save (74).
TEST_F(SavePage, NewSaveNeedsSeventyFiveFreeClusters) {
  struct Case {
    int free;
    int state;
    int message;
  };
  const Case cases[] = {{74, 19, 10}, {75, 10, 74}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    ASSERT_NO_FATAL_FAILURE(LeaveFreeClusters(c.free));
    const std::uint32_t page = OpenPage(74);
    ASSERT_TRUE(Play(page, Idle, [&] { return State(page) == c.state && Message(page) == c.message; }))
        << "state " << State(page) << " message " << Message(page);
  }
}

// The campaign commit of a save: a campaign that reaches mission 12 through
// the done exit (0, 2) leaves for the interlude instead (the main context's
// page argument +20 = 6, the done exit's value 32); other positions and
// other exits keep both. A save step that commits nothing leaves the result
// pending.
TEST_F(SavePage, CommitSaveSlotTurnsTheDoneExitToTheInterludeAtMission12) {
  struct Case {
    std::uint16_t step;
    std::uint16_t reached;
    std::uint16_t argument;
    std::int16_t done_value;
    std::uint16_t flags_after;
  };
  const Case cases[] = {
      {75, 11, 6, 32, 0},
      {75, 5, 0xABCD, 2, 0},
      {76, 11, 0xABCD, 0, 0},
      {74, 11, 0xABCD, 23, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "step " << c.step << " reached " << c.reached);
    PendingCampaignResult();
    WriteU16(0x2A15B8, c.reached);
    WriteU16(kContext + 20, 0xABCD);
    const std::uint32_t page = OpenPage(c.step);
    CommitSaveSlot(page);
    EXPECT_EQ(ReadU16(kContext + 20), c.argument);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(page + 24882)), c.done_value);
    EXPECT_EQ(ReadU16(0x500100), c.flags_after);
    EXPECT_EQ(ReadU32(page + 24888), c.flags_after == 0 ? 2u : 0u);
  }
}

// Each failure ends in its state with its message.
TEST_F(SavePage, ErrorFlowsReachTheirMessages) {
  struct Case {
    const char* name;
    std::uint16_t step;
    std::function<void()> card;
    int state;
    int message;
  };
  std::unique_ptr<tavo::sce::MemoryCardFolder> other;
  tavo::test::TempDir blank("card");
  std::vector<std::uint8_t> bad_sum = MakeImage(1, Pattern(4800, 13));
  bad_sum[20] ^= 0xFF;
  const Case cases[] = {
      {"no card", 74, [&] { RemoveCard(); }, 20, 3},
      {"card full", 74,
       [&] {
         ASSERT_EQ(card_->MakeFolder("BADATA-SYSTEM", 1000), tavo::sce::kCardOk);
         ASSERT_EQ(card_->WriteFile("BADATA-SYSTEM/FILL", std::vector<std::uint8_t>(7940 * 1024), 1000),
                   tavo::sce::kCardOk);
       },
       19, 10},
      {"damaged: checksum", 74, [&] { PutSave(bad_sum); }, 19, 61},
      {"damaged: longer", 79,
       [&] {
         std::vector<std::uint8_t> longer = MakeImage(1, Pattern(4800, 13));
         longer.resize(longer.size() + 64, 7);  // a good image with bytes after it
         PutSave(longer);
       },
       19, 61},
      {"damaged: size", 79, [&] { PutSave(std::vector<std::uint8_t>(100, 1)); }, 19, 61},
      {"folder without its main file", 79,
       [&] { ASSERT_EQ(card_->MakeFolder(kSaveFolder, 1000), tavo::sce::kCardOk); }, 19, 61},
      {"unformatted", 74,
       [&] {
         tavo::test::WriteFileText(blank / "_pcsx2_superblock", "not a card");
         other = tavo::sce::MakeMemoryCardFolder(blank.path(), false);
         UseCard(other.get());
       },
       14, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(SaveDir());
    fs::remove_all(dir_ / "BADATA-SYSTEM");
    card_->Rescan();
    UseCard(card_.get());
    c.card();
    Memory().Fill(0x2A0318, 0, 4800);
    const std::uint32_t page = OpenPage(c.step);
    ASSERT_TRUE(Play(page, Idle, [&] { return State(page) == c.state && Message(page) == c.message; }))
        << "state " << State(page) << " message " << Message(page);
    EXPECT_EQ(ReadBytes(0x2A0318, 4800), std::vector<std::uint8_t>(4800, 0));
  }
}

// The card folder vanishes while the page writes: the write fails (message
// 38) and the page can start again.
TEST_F(SavePage, CardRemovedMidSaveEndsInTheWriteFailure) {
  PutSave(MakeImage(0, {}));
  const std::uint32_t page = OpenPage(74);
  bool removed = false;
  ASSERT_TRUE(Play(page, [&](int state, int frame) {
    if (state == 9 && !removed) {
      fs::remove_all(SaveDir());
      removed = true;
    }
    return state < 9 ? Confirming(state, frame) : 0u;
  }, [&] { return State(page) == 21 && Message(page) == 38; }));
  EXPECT_FALSE(tavo::sce::CardSlot(0).open);
}

// A campaign save (menu step 75) whose write fails on a full host disk: the
// mission result was committed and the campaign advanced (mission 5 to 6)
// before the write, and the failure takes all of it back: the live records
// and options as they were, the result pending again with its marked-target
// bit, the mission context's mission (+39) as it was and the commit still to
// do. The previous save stays on the card. Whatever follows commits the
// result exactly once: leaving by the cancel exit to the post-mission page
// (sub-page 37) and continuing there, saving again from there, or Retry on
// the page itself (back in the write-failure state), which writes the same
// save: the campaign at 6, the mission's time added once.
TEST_F(SavePage, FailedCampaignSaveIsUndoneAndCommittedOnceAfterwards) {
  if (const char* why = tavo::test::NoFileSizeLimitReason()) GTEST_SKIP() << why;
  const std::vector<std::uint8_t> old_image = MakeImage(1, Pattern(4800, 17));
  PutSave(old_image);
  enum class Then { kContinue, kSaveAgain, kRetry };
  for (const Then then : {Then::kContinue, Then::kSaveAgain, Then::kRetry}) {
    SCOPED_TRACE(then == Then::kContinue ? "continue" : then == Then::kSaveAgain ? "save again" : "retry");
    fs::remove(MainFile());
    ASSERT_TRUE(tavo::sce::WriteWholeFile(MainFile(), old_image));
    card_->Rescan();
    auto child = tavo::test::RunInChild([&] {
      PendingCampaignResult();
      WriteU16(0x500100, 3);      // result flags: pending and marked target
      WriteU8(0x500000 + 39, 105);  // the mission the campaign flies now
      const std::vector<std::uint8_t> before = ReadBytes(0x2A0318, 4800);
      const std::uint32_t time_before = ReadU32(0x2A0318 + 56);
      tavo::test::WritePostMissionPageData(kPackets);
      const std::uint32_t page = OpenPage(75);
      tavo::test::LimitFileSize(10000);
      int stage = 0;
      // Row 1 (empty): down, then confirm through to the write.
      const auto to_row_1 = [&](int state, int frame) -> std::uint32_t {
        if (state == 6 && stage == 0) {
          ++stage;
          WriteU32(kContext + 696, 2);
          return 0;
        }
        WriteU32(kContext + 696, 0);
        return state < 9 ? Confirming(state, frame) : 0u;
      };
      const bool failed = Play(page, to_row_1, [&] { return State(page) == 21 && Message(page) == 38; });
      if (!failed) _exit(1);
      if (ReadU32(page + 24888) != 1 || ReadU16(0x500100) != 3 || ReadU8(0x500000 + 39) != 105 ||
          ReadBytes(0x2A0318, 4800) != before)
        _exit(2);

      const auto committed_once = [&] {
        return ReadU16(0x2A15B8) == 6 && ReadU8(0x500000 + 39) == 106 && ReadU16(0x500100) == 0 &&
               ReadU32(0x2A0318 + 56) == time_before + 1000;
      };
      if (then == Then::kRetry) {
        // Back: the dialogue starts again from the card, and the same save
        // is written to row 1 (still the selected row) with room on the disk.
        tavo::test::LimitFileSize(UINT64_MAX);
        const bool retried = Play(page, [&](int state, int frame) -> std::uint32_t {
          if (state == 21) return frame % 2 == 0 ? kBack : 0u;
          return to_row_1(state, frame);
        }, [&] { return State(page) == 23; });
        if (!retried) _exit(4);
        _exit(committed_once() ? 0 : 5);
      }
      if (!Play(page, Confirming, [&] { return ReadU16(kMenuSubPage) == 37; })) _exit(6);

      // The post-mission page the cancel exit leads back to.
      WriteU16(kMenuDestination, 0xFFFF);
      const std::uint32_t menu = tavo::test::OpenPostMissionPage(37);
      if (tavo::test::WaitPostMissionActive(menu) != kPostMissionActive) _exit(7);
      if (!tavo::test::PointAtPostMissionItem(menu, then == Then::kSaveAgain ? kItemSave : kItemContinue)) _exit(8);
      tavo::test::PostMissionFrame(kConfirm);
      for (int i = 0; i < 200 && ReadU16(kMenuDestination) == 0xFFFF && ReadU16(kMenuSubPage) == 37; ++i) {
        tavo::test::PostMissionFrame(0);
      }
      if (then == Then::kContinue) {
        // Continue: the page commits the result and advances to mission 106.
        _exit(ReadU16(kMenuDestination) == 2 && committed_once() ? 0 : 9);
      }
      // Save again, with room on the disk: the slot written holds position 6.
      if (ReadU16(kMenuSubPage) != 75) _exit(10);
      tavo::test::LimitFileSize(UINT64_MAX);
      const std::uint32_t again = OpenPage(75);
      stage = 0;
      if (!Play(again, to_row_1, [&] { return State(again) == 23; })) _exit(11);
      _exit(committed_once() ? 0 : 12);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.exit_code, 0);
    const std::vector<std::uint8_t> file = ReadFileBytes(MainFile());
    if (then == Then::kContinue) {
      EXPECT_EQ(file, old_image);
    } else {
      // Slot 1 holds the records and options as the commit left them: the
      // campaign at 6, the mission's time added to the total time (+56).
      ASSERT_EQ(file.size(), 19216u);
      EXPECT_EQ(Word(file, 8), 3u);
      const std::size_t options = 16 + 4800 + 4768;
      EXPECT_EQ(file[options] | file[options + 1] << 8, 6);
      EXPECT_EQ(Word(file, 16 + 4800 + 56), Word(records_, 56) + 1000);
    }
  }
}

// The program ends between the create steps (the host's file-size limit
// kills it while the icon is written): the card keeps a save folder without
// its main file. Saving again offers a new save, removes the game's own files
// from that folder and creates the save anew, keeping any other file in it
// (a card file and a host folder of the player's).
TEST_F(SavePage, SaveFolderWithoutItsMainFileIsReplacedWhenSaving) {
  if (const char* why = tavo::test::NoFileSizeLimitReason()) GTEST_SKIP() << why;
  for (const bool foreign : {false, true}) {
    SCOPED_TRACE(foreign ? "other files beside the save's" : "the save's files only");
    fs::remove_all(SaveDir());
    card_->Rescan();
    auto child = tavo::test::RunInChild([&] {
      const std::uint32_t page = OpenPage(74);
      tavo::test::DieAtFileSize(20000);  // the 964-byte file is written, the 52120-byte one is not
      Play(page, [](int state, int frame) { return state < 12 ? Confirming(state, frame) : 0u; },
           [] { return false; }, 600);
      _exit(0);
    });
    ASSERT_TRUE(child.signaled);
    EXPECT_EQ(child.signal, tavo::test::FileSizeLimitSignal());
    ASSERT_TRUE(fs::is_regular_file(SaveDir() / "icon.sys"));
    ASSERT_FALSE(fs::exists(MainFile()));
    if (foreign) {
      tavo::test::WriteFileText(SaveDir() / "NOTES", "the player's own");
      fs::create_directory(SaveDir() / "extra");
      tavo::test::WriteFileText(SaveDir() / "extra" / "inside", "kept too");
    }
    card_->Rescan();

    // (In a child as well: the test's game thread is its own.)
    auto saving = tavo::test::RunInChild([&] {
      const std::uint32_t page = OpenPage(74);
      std::vector<int> states;
      const bool saved = Play(page, [&](int state, int frame) {
        if (states.empty() || states.back() != state) states.push_back(state);
        return Confirming(state, frame);
      }, [&] { return State(page) == 23; });
      if (!saved) _exit(1);
      if (ReadU8(page + 24905) != 0) _exit(3);  // the replace flag ends with the create
      _exit(states == std::vector<int>{0, 4, 5, 10, 11, 12, 6, 8, 9} ? 0 : 2);
    });
    ASSERT_TRUE(saving.exited);
    EXPECT_EQ(saving.exit_code, 0);

    EXPECT_EQ(ReadFileBytes(SaveDir() / "icon.sys"), Pattern(964, 3));
    EXPECT_EQ(ReadFileBytes(SaveDir() / "tavo.ico"), Pattern(52120, 5));
    const std::vector<std::uint8_t> image = ReadFileBytes(MainFile());
    ASSERT_EQ(image.size(), 19216u);
    EXPECT_EQ(Word(image, 8), 1u);
    EXPECT_TRUE(std::equal(records_.begin(), records_.end(), image.begin() + 16));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(SaveDir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {kSaveFolder, "_pcsx2_index", "icon.sys", "tavo.ico"};
    if (foreign) expected = {kSaveFolder, "NOTES", "_pcsx2_index", "extra", "icon.sys", "tavo.ico"};
    EXPECT_EQ(names, expected);
    if (foreign) {
      EXPECT_EQ(tavo::test::ReadFileText(SaveDir() / "NOTES"), "the player's own");
      EXPECT_EQ(tavo::test::ReadFileText(SaveDir() / "extra" / "inside"), "kept too");
    }
  }
}

// A new save on a host disk that fills up while the save is created: the
// card reports no space (-3), the partial save is removed, and the page shows
// the no-space message (10), not the generic card message.
TEST_F(SavePage, NewSaveOnAFullHostDiskShowsTheNoSpaceMessage) {
  if (const char* why = tavo::test::NoFileSizeLimitReason()) GTEST_SKIP() << why;
  auto child = tavo::test::RunInChild([&] {
    const std::uint32_t page = OpenPage(74);
    tavo::test::LimitFileSize(10000);  // the 964-byte file fits, the 52120-byte one does not
    int seen_code = 0;
    const bool shown = Play(page, [&](int state, int frame) -> std::uint32_t {
      if (state == 13 && seen_code == 0) seen_code = static_cast<std::int32_t>(ReadU32(0x3F7940 + 64 + 1188));
      return state < 12 ? Confirming(state, frame) : 0u;
    }, [&] { return State(page) == 19; });
    if (!shown) _exit(1);
    if (seen_code != -3) _exit(2);
    if (Message(page) != 10) _exit(3);
    _exit(fs::exists(SaveDir()) ? 4 : 0);
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.exit_code, 0);
}

// A broken save (no main file) in a folder that also holds the player's own
// file is replaced on a host disk that fills up during the create: the
// partial save is removed, the folder stays for the player's file, and the
// page still shows the no-space message (10), not the generic card message
// of the folder that could not go.
TEST_F(SavePage, ReplacingABrokenSaveBesideOtherFilesOnAFullHostDiskShowsTheNoSpaceMessage) {
  if (const char* why = tavo::test::NoFileSizeLimitReason()) GTEST_SKIP() << why;
  ASSERT_EQ(card_->MakeFolder(kSaveFolder, 1000), tavo::sce::kCardOk);
  ASSERT_EQ(card_->WriteFile(kSaveFolder + "/icon.sys", Pattern(964, 3), 1000), tavo::sce::kCardOk);
  tavo::test::WriteFileText(SaveDir() / "NOTES", "the player's own");
  card_->Rescan();

  auto child = tavo::test::RunInChild([&] {
    const std::uint32_t page = OpenPage(74);
    tavo::test::LimitFileSize(10000);  // the 964-byte file fits, the 52120-byte one does not
    const bool shown = Play(page, [&](int state, int frame) -> std::uint32_t {
      return state < 12 ? Confirming(state, frame) : 0u;
    }, [&] { return State(page) == 19; });
    if (!shown) _exit(1);
    _exit(Message(page) == 10 ? 0 : 2);
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.exit_code, 0);
  EXPECT_EQ(tavo::test::ReadFileText(SaveDir() / "NOTES"), "the player's own");
  EXPECT_FALSE(fs::exists(SaveDir() / "icon.sys"));
}

// The hard-disk modes: the save manager's first request fails, the page
// shows its error state and then offers to quit.
TEST_F(SavePage, HardDiskModesEndInTheirErrorState) {
  for (const std::uint16_t step : {81, 86}) {
    SCOPED_TRACE(step);
    const std::uint32_t page = OpenPage(step);
    ASSERT_TRUE(Play(page, Idle, [&] { return State(page) == 19; }));
    ASSERT_TRUE(Play(page, Confirming, [&] { return State(page) == 22; }));
    EXPECT_EQ(ReadU32(page + 24868), step == 81 ? 2u : 3u);
  }
}

// No card: the page waits in its no-card state and reads the save by itself
// once a card holding one is inserted.
TEST_F(SavePage, InsertedCardIsReadWhileTheNoCardMessageShows) {
  PutSave(MakeImage(1, Pattern(4800, 19)));
  RemoveCard();
  const std::uint32_t page = OpenPage(79);
  ASSERT_TRUE(Play(page, Idle, [&] { return State(page) == 20 && Message(page) == 3; }));
  UseCard(card_.get());
  ASSERT_TRUE(Play(page, Idle, [&] { return State(page) == 6; }));
  EXPECT_NE(static_cast<std::int32_t>(ReadU32(page + 24804)), -1);  // row 0 holds a save
  EXPECT_EQ(static_cast<std::int32_t>(ReadU32(page + 24804 + 16)), -1);
}

// A hand-edited save whose mission number points the title's name lookup at
// a long text: the formatted title stays inside its own 128-byte buffer and
// does not run over the guest stack above it. "5000 " and a name of 122
// letters fit with their NUL; 123 letters, a title of exactly 128, is the
// first that is cut (to 127).
TEST_F(SavePage, SlotTitleFromAForeignMissionStaysInItsBuffer) {
  const std::uint32_t mission = 5000;  // far past any mission the game has
  const std::uint32_t long_text = 0x730000;
  WriteU32(0x38449C + 4 * mission, long_text);
  WriteString(0x409550, "%d %s");
  for (const std::size_t name : {122u, 123u, 1000u}) {
    SCOPED_TRACE(name);
    WriteString(long_text, std::string(name, 'M'));
    const std::uint32_t page = OpenPage(79);
    const std::uint32_t slot = page + 592 + 16;
    WriteU32(page + 592 + 8, 1);  // slot 0 used
    WriteU16(slot + 4768, static_cast<std::uint16_t>(mission));
    SummarizeSaveSlots(page);
    WriteF32(page + 24716, 1.0f);
    WriteF32(page + 24784, 1.0f);
    WriteF32(page + 24788, 1.0f);
    WriteU32(kContext + 56, kPackets);
    tavo::game::GuestFrame above(2048);
    Memory().Fill(above.at(0), 0xAB, 2048);
    DrawSaveSlotList(page);
    EXPECT_EQ(ReadBytes(above.at(0), 2048), std::vector<std::uint8_t>(2048, 0xAB));
  }
  // Written once per run, by whichever title was cut first.
  EXPECT_EQ(tavo::test::CountLogLinesEver("characters was cut to 127"), 1);
}

// The space check of state 11 (the player confirmed the new save): more than
// 74 free clusters go on to the create (state 12); 74 stop with the no-space
// code (-3) and the error state. The card machine is the page's from the
// first probe, so the background check stays out of it.
TEST_F(SavePage, SpaceCheckBeforeTheCreateNeedsSeventyFiveFreeClusters) {
  struct Case {
    int free;
    int state;
  };
  const Case cases[] = {{74, 18}, {75, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    ASSERT_NO_FATAL_FAILURE(LeaveFreeClusters(c.free));
    const std::uint32_t page = OpenPage(74);
    WriteU32(page + 24872, 11);  // state: the space check
    WriteU8(page + 24900, 0);    // card machine owner: none
    ASSERT_TRUE(Play(page, Idle, [&] { return State(page) != 11; }));
    EXPECT_EQ(State(page), c.state);
    if (c.state == 18) {
      EXPECT_EQ(static_cast<std::int32_t>(ReadU32(0x3F7940 + 64 + 1188)), -3);
    }
  }
}

// The message each dialogue state shows, by mode: the id lands in the
// message box (first id at +24682) with its reveal counter (+24676) started
// at 200 for the texts shown whole (0, 32, 66), else at the float of the
// game's data, then advanced by one typewriter step. An id of -1 shows
// nothing (counter -1) and leaves the box's message as it was, as do the
// leaving states 0-3 and the hard-disk modes.
TEST_F(SavePage, EachStateShowsItsMessage) {
  WriteF32(0x41032C, 3.0f);  // first reveal
  WriteF32(0x410330, 0.5f);  // typewriter step
  const std::int16_t save_rows[] = {21, 22, 23, 24}, load_rows[] = {42, 43, 44, 45};
  for (int i = 0; i < 4; ++i) {
    WriteU16(0x3AF290 + 2 * i, static_cast<std::uint16_t>(save_rows[i]));
    WriteU16(0x3AF298 + 2 * i, static_cast<std::uint16_t>(load_rows[i]));
  }
  struct Case {
    std::uint16_t step;  // 74 save, 79 load (memory card); 81, 86 the hard disk
    int state;
    int row;
    bool used;           // the row holds a save
    int format_result;   // +24904
    int id;              // -1: nothing shown
  };
  const Case cases[] = {
      {74, 0, 0, false, 0, -1}, {74, 3, 0, false, 0, -1}, {81, 6, 0, false, 0, -1}, {86, 22, 0, false, 0, -1},
      {74, 4, 0, false, 0, 0},  {79, 5, 0, false, 0, 0},  {74, 6, 0, false, 0, 19}, {79, 6, 0, false, 0, 41},
      {74, 7, 0, false, 0, 35}, {79, 7, 0, false, 0, -1}, {74, 8, 2, false, 0, 23}, {74, 8, 3, true, 0, 35},
      {79, 8, 2, true, 0, 44},  {74, 9, 0, false, 0, 32}, {79, 9, 0, false, 0, -1}, {74, 11, 0, false, 0, 32},
      {74, 12, 0, false, 0, 32}, {74, 10, 0, false, 0, 74}, {79, 10, 0, false, 0, -1}, {74, 13, 0, false, 0, 0},
      {79, 13, 0, false, 0, -1}, {74, 14, 0, false, 0, 63}, {79, 14, 0, false, 0, -1}, {74, 15, 0, false, 0, 66},
      {79, 15, 0, false, 0, -1}, {74, 16, 0, false, 1, 69}, {74, 16, 0, false, 2, 70}, {79, 16, 0, false, 1, -1},
      {74, 17, 0, false, 0, -1}, {74, 21, 0, false, 0, 38}, {79, 21, 0, false, 0, 57}, {74, 22, 0, false, 0, 77},
      {79, 22, 0, false, 0, 81}, {74, 23, 0, false, 0, 37}, {79, 23, 0, false, 0, -1}, {74, 24, 0, false, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "step " << c.step << " state " << c.state << " row " << c.row);
    const std::uint32_t page = OpenPage(c.step);
    WriteU32(page + 24872, static_cast<std::uint32_t>(c.state));
    WriteU32(page + 24884, static_cast<std::uint32_t>(c.row));
    if (c.used) WriteU32(page + 24804 + 16 * c.row, 3);
    WriteU8(page + 24904, static_cast<std::uint8_t>(c.format_result));
    WriteU16(page + 24682, 99);  // the message shown before
    UpdateSavePageMessage(page);
    const float counter = ReadF32(page + 24676);
    if (c.id < 0) {
      EXPECT_EQ(Message(page), 99);
      EXPECT_EQ(counter, -1.0f);
    } else {
      EXPECT_EQ(Message(page), c.id);
      EXPECT_EQ(counter, (c.id == 0 || c.id == 32 || c.id == 66) ? 200.5f : 3.5f);
    }
  }
}

// The error states' message comes from the card's result code (slot record
// +1188) and the code shown so far (+24896): a result of 1 or 2 (work still
// going) keeps the code shown unless that was -11, 1 or 2; a shown 2 keeps
// the message on screen.
TEST_F(SavePage, ErrorMessagesFollowTheCardResult) {
  struct Case {
    std::uint16_t step;
    std::int32_t shown;
    std::int32_t current;
    int state;
    int id;
  };
  const Case cases[] = {
      {74, 1, 5, 18, 61},   {74, 1, 9, 19, 61},   {74, 1, 10, 20, 61},  {74, 1, -3, 18, 10},
      {74, 1, 7, 18, 3},    {74, 1, -11, 18, 3},  {74, 1, -4, 18, 5},   {74, 1, -2, 18, 5},
      {74, 1, 6, 18, 5},    {79, 1, 5, 18, 61},   {79, 1, 10, 18, 61},  {79, 1, -3, 18, 61},
      {79, 1, 9, 18, 5},    {79, 1, -4, 18, 60},  {79, 1, -2, 18, 60},  {79, 1, 7, 18, 3},
      {79, 1, -11, 19, 3},  {79, 1, 6, 18, 5},    {74, 5, 1, 18, 61},   {74, 5, 2, 18, 61},
      {79, 9, 2, 18, 5},    {74, -11, 1, 18, 5},  {74, 1, 2, 18, 99},   {74, 2, 1, 18, 5},
      {74, -11, 2, 18, 99}, {79, 7, 1, 18, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "step " << c.step << " shown " << c.shown << " current " << c.current);
    const std::uint32_t page = OpenPage(c.step);
    WriteU32(page + 24872, static_cast<std::uint32_t>(c.state));
    WriteU32(page + 24896, static_cast<std::uint32_t>(c.shown));
    WriteU32(0x3F7940 + 64 + 1188, static_cast<std::uint32_t>(c.current));
    WriteU16(page + 24682, 99);
    UpdateSavePageMessage(page);
    EXPECT_EQ(Message(page), c.id);
  }
}

// While a message is still being typed, the typewriter's tick (sound 9) is
// played on frames where twice the main context's frame counter (+40), as a
// 32-bit word, is a multiple of 3; the doubled counter wraps.
TEST_F(SavePage, TypewriterTicksOnTheDoubledFrameCounter) {
  tavo::test::PlayedEffects effects;
  effects.Prepare();
  WriteF32(0x410330, 0.5f);  // typewriter step
  struct Case {
    std::uint32_t frame;
    std::uint32_t ticks;
  };
  const Case cases[] = {{3, 1}, {4, 0}, {5, 0}, {0x80000001u, 0}, {0x80000000u, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    const std::uint32_t page = OpenPage(74);
    WriteU32(page + 24872, 6);  // the rows: message 19
    UpdateSavePageMessage(page);
    ASSERT_EQ(Message(page), 19);
    WriteU16(page + 24668 + 20, 1000);  // glyphs in the message: still typing
    WriteF32(page + 24676, 0.5f);
    WriteU32(kContext + 40, c.frame);
    const std::uint32_t before = effects.Count(9);
    UpdateSavePageMessage(page);
    EXPECT_EQ(effects.Count(9) - before, c.ticks);
    EXPECT_EQ(ReadF32(page + 24676), 1.0f);
  }
}

// A page that is leaving (states 1, 2, 3) or asks whether to quit (22) is not
// pulled into the card's error by the background check: a card without the
// save folder and only 74 free clusters, which would show the no-space
// message, leaves the state as it is; the finished check hands the card
// machine to that state (owner = state) and is not left half-way.
TEST_F(SavePage, CardCheckLeavesTheLeavingStatesAlone) {
  ASSERT_NO_FATAL_FAILURE(LeaveFreeClusters(74));
  for (const int state : {1, 2, 3, 22}) {
    SCOPED_TRACE(state);
    const std::uint32_t page = OpenPage(74);
    WriteU32(page + 24872, static_cast<std::uint32_t>(state));
    WriteU8(page + 24900, 0);  // card machine owner: none
    int frames = 0;
    Play(page, Idle, [&] { return ++frames == 40; });
    EXPECT_EQ(State(page), state);
    EXPECT_EQ(static_cast<std::int8_t>(ReadU8(page + 24900)), state);
    EXPECT_EQ(ReadU32(0x3F7940), 0u);  // the card operation's step: idle
  }
}

// Once a create found the save folder there (flag +24903), the background
// check keeps reporting it: on a card without the folder it stores code 9
// and shows the error (message 61) instead of offering the new save again;
// on an unformatted card the format is still offered (the decision follows
// the card's own code) but the code stored is 9.
TEST_F(SavePage, FolderFoundByTheCreateStaysAnError) {
  {
    const std::uint32_t page = OpenPage(74);
    WriteU8(page + 24903, 1);
    ASSERT_TRUE(Play(page, Idle, [&] { return State(page) == 19 || State(page) == 10; }));
    EXPECT_EQ(State(page), 19);
    EXPECT_EQ(Message(page), 61);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(0x3F7940 + 64 + 1188)), 9);
  }
  tavo::test::TempDir blank("card");
  tavo::test::WriteFileText(blank / "_pcsx2_superblock", "not a card");
  const auto unformatted = tavo::sce::MakeMemoryCardFolder(blank.path(), false);
  UseCard(unformatted.get());
  const std::uint32_t page = OpenPage(74);
  WriteU8(page + 24903, 1);
  ASSERT_TRUE(Play(page, Idle, [&] { return State(page) == 14 || State(page) >= 18; }));
  EXPECT_EQ(State(page), 14);
  EXPECT_EQ(static_cast<std::int32_t>(ReadU32(0x3F7940 + 64 + 1188)), 9);
  UseCard(card_.get());
}

// Saving without a card: the page waits in the no-card state (message 3);
// a blank card inserted then is offered the new save (state 10, message 74).
TEST_F(SavePage, BlankCardInsertedWhileNoCardShowsOffersTheNewSave) {
  RemoveCard();
  const std::uint32_t page = OpenPage(74);
  ASSERT_TRUE(Play(page, Idle, [&] { return State(page) == 20 && Message(page) == 3; }));
  UseCard(card_.get());
  ASSERT_TRUE(Play(page, Idle, [&] { return State(page) == 10 && Message(page) == 74; }));
}

// After a failed format the card is still unformatted: the page keeps showing
// the format's outcome (state 16, message 70) and does not offer the format
// again by itself.
TEST_F(SavePage, FailedFormatOutcomeStaysOnScreen) {
  tavo::test::TempDir blank("card");
  tavo::test::WriteFileText(blank / "_pcsx2_superblock", "not a card");
  const auto unformatted = tavo::sce::MakeMemoryCardFolder(blank.path(), false);
  UseCard(unformatted.get());
  const std::uint32_t page = OpenPage(74);
  WriteU32(page + 24872, 16);
  WriteU8(page + 24904, 2);   // format result: failed
  WriteU8(page + 24900, 0);   // card machine owner: none
  int frames = 0;
  Play(page, Idle, [&] { return ++frames == 40; });
  EXPECT_EQ(State(page), 16);
  EXPECT_EQ(Message(page), 70);
  UseCard(card_.get());
}

// A save folder without its main file that holds a stale, longer copy of one
// of the save's files: the save removes the game's files and the folder
// before creating them anew, so the file written is exactly the new one (a
// write into the stale file would keep its tail).
TEST_F(SavePage, StaleFilesOfABrokenSaveAreRemovedBeforeTheCreate) {
  ASSERT_EQ(card_->MakeFolder(kSaveFolder, 1000), tavo::sce::kCardOk);
  ASSERT_EQ(card_->WriteFile(kSaveFolder + "/icon.sys", Pattern(2000, 9), 1000), tavo::sce::kCardOk);
  const std::uint32_t page = OpenPage(74);
  ASSERT_TRUE(Play(page, Confirming, [&] { return State(page) == 23; }));
  EXPECT_EQ(ReadFileBytes(SaveDir() / "icon.sys"), Pattern(964, 3));
  EXPECT_EQ(ReadFileBytes(MainFile()).size(), 19216u);
}

// One frame of the leaving states and of the wait for the menu background:
// state 1 jumps by the cancel exit, 2 by the done exit once the page's fade
// has ended (state +576, bit 8), 3 by the done exit once the background's
// fade has; in the card modes only while the card machine's owner (+24900) is
// free or already theirs (1, 2, 3), which 1 and 3 then keep. State 0 moves to
// 4 once the background's level is above the float at 0x410334 and selects
// the row (cursor target +24792/+24794). Every frame starts by clearing the
// button prompt (+50 of the background record) and, from state 1 on, runs the
// panel (its time at +24712 steps by the float at 0x410108).
TEST_F(SavePage, LeavingStatesJumpOnceTheirFadeHasEnded) {
  WriteF32(0x410108, 0.25f);
  struct Case {
    std::uint16_t step;  // 75: cancel exit (1, 37), done exit (0, 2); 82 the same on the hard disk
    int state;
    int owner;
    bool page_faded, background_faded;
    float background_level;
    int sub_page;     // 0x410E7E after the frame, 0xFFFF: no jump of kind 1
    int destination;  // 0x410E7C after the frame, 0xFFFF: no jump of kind 0
    int state_after;
    int owner_after;
  };
  const Case cases[] = {
      {75, 1, 0, true, false, 1.0f, 37, 0xFFFF, 1, 1},
      {75, 1, 1, true, false, 1.0f, 37, 0xFFFF, 1, 1},
      {75, 1, 2, true, false, 1.0f, 0xFFFF, 0xFFFF, 1, 2},
      {75, 1, 0, false, true, 1.0f, 0xFFFF, 0xFFFF, 1, -1},  // the card check starts
      {82, 1, 2, true, false, 1.0f, 37, 0xFFFF, 1, 2},
      {82, 1, 0, false, true, 1.0f, 0xFFFF, 0xFFFF, 1, 0},
      {75, 2, 2, true, false, 1.0f, 0xFFFF, 2, 2, 2},
      {75, 2, 0, true, false, 1.0f, 0xFFFF, 2, 2, -1},
      {75, 2, 3, true, false, 1.0f, 0xFFFF, 0xFFFF, 2, 3},
      {75, 2, 2, false, true, 1.0f, 0xFFFF, 0xFFFF, 2, 2},
      {82, 2, 3, true, false, 1.0f, 0xFFFF, 2, 2, 3},
      {82, 2, 2, false, true, 1.0f, 0xFFFF, 0xFFFF, 2, 2},
      {75, 3, 0, false, true, 1.0f, 0xFFFF, 2, 3, 3},
      {75, 3, 3, false, true, 1.0f, 0xFFFF, 2, 3, 3},
      {75, 3, 2, false, true, 1.0f, 0xFFFF, 0xFFFF, 3, 2},
      {75, 3, 3, true, false, 1.0f, 0xFFFF, 0xFFFF, 3, 3},
      {82, 3, 2, false, true, 1.0f, 0xFFFF, 2, 3, 2},
      {82, 3, 3, true, false, 1.0f, 0xFFFF, 0xFFFF, 3, 3},
      {75, 0, 5, false, false, 0.5f, 0xFFFF, 0xFFFF, 0, 5},  // the level must be above the threshold
      {75, 0, 5, false, false, 0.5000001f, 0xFFFF, 0xFFFF, 4, 5},
      {82, 0, 5, false, false, 0.75f, 0xFFFF, 0xFFFF, 4, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "step " << c.step << " state " << c.state << " owner " << c.owner
                                      << " page faded " << c.page_faded << " background faded " << c.background_faded);
    const std::uint32_t page = OpenPage(c.step);
    WriteU32(page + 24872, static_cast<std::uint32_t>(c.state));
    WriteU8(page + 24900, static_cast<std::uint8_t>(c.owner));
    WriteU32(page + 24884, 2);  // row
    WriteU32(page + 576, c.page_faded ? 8 : 2);
    WriteU32(kBackground + 0, c.background_faded ? 8 : 2);
    WriteF32(kBackground + 12, c.background_level);
    WriteU16(kBackground + 50, 48);
    WriteU16(0x410E7E, 0xFFFF);
    WriteU16(0x410E7C, 0xFFFF);
    WriteU16(page + 24792, 0);
    WriteU16(page + 24794, 0);
    RunFrames(1, [&] { RunSaveDialogue(page); });
    EXPECT_EQ(ReadU16(0x410E7E), c.sub_page);
    EXPECT_EQ(ReadU16(0x410E7C), c.destination);
    EXPECT_EQ(State(page), c.state_after);
    EXPECT_EQ(static_cast<std::int8_t>(ReadU8(page + 24900)), c.owner_after);
    EXPECT_EQ(ReadU16(kBackground + 50), 0);
    EXPECT_EQ(ReadF32(page + 24712), c.state == 0 ? 0.0f : 0.25f);
    if (c.state_after == 4) {
      EXPECT_EQ(ReadU16(page + 24792), 1152);
      EXPECT_EQ(ReadU16(page + 24794), 1552 + 1072 * 2);
    }
  }
}

// Leaving fades the page out (its FadeState at +576: fading out, 0.5 long)
// and closes the panel (+24704: flags 2, options 1, its time at +24712 and
// timers +24780..+24788 at 0). The done exit of kind 0 (step 75: (0, 2))
// fades the menu background out as well (state 3); one of another kind
// (step 74: (1, 23)) leaves the background's fade alone (state 2), as the
// cancel exit does (state 22 confirmed: state 1).
TEST_F(SavePage, LeavingFadesThePageOutAndClosesThePanel) {
  struct Case {
    std::uint16_t step;
    int state;
    int state_after;
    bool background_fades;
  };
  for (const Case& c : {Case{74, 24, 2, false}, Case{75, 24, 3, true}, Case{74, 22, 1, false}}) {
    SCOPED_TRACE(::testing::Message() << "step " << c.step << " state " << c.state);
    const std::uint32_t page = OpenPage(c.step);
    WriteU32(page + 24872, static_cast<std::uint32_t>(c.state));
    WriteU8(page + 24668, 2);  // the message shown
    WriteU32(page + 576, 4);   // both fades in and done
    WriteF32(page + 576 + 8, 0.25f);
    WriteU32(kBackground + 0, 4);
    WriteF32(kBackground + 8, 0.25f);
    WriteU16(page + 24704, 4);  // the panel open and still
    WriteU16(page + 24706, 0xF);
    for (const std::uint32_t at : {24712u, 24780u, 24784u, 24788u}) WriteF32(page + at, 2.0f);
    WriteU32(kContext + 692, c.state == 22 ? kConfirm : 0u);
    RunFrames(1, [&] { RunSaveDialogue(page); });
    EXPECT_EQ(State(page), c.state_after);
    EXPECT_EQ(ReadU32(page + 576), 2u);
    EXPECT_EQ(ReadF32(page + 576 + 8), 0.5f);
    EXPECT_EQ(ReadU32(kBackground + 0), c.background_fades ? 2u : 4u);
    EXPECT_EQ(ReadF32(kBackground + 8), c.background_fades ? 0.5f : 0.25f);
    EXPECT_EQ(ReadU16(page + 24704), 2);
    EXPECT_EQ(ReadU16(page + 24706), 1);
    for (const std::uint32_t at : {24712u, 24780u, 24784u, 24788u}) EXPECT_EQ(ReadF32(page + at), 0.0f) << at;
  }
}

// The hard-disk modes over a save manager no I/O thread serves: each state's
// request answers 0 on its first poll, which keeps the state, and -1 on the
// second (the space query at once), which leads to the state's failure; an
// HDD status byte of 1 (manager +17304) refuses the disk at once. A failed
// write puts back the slot mask kept at +24892; a failed create with manager
// error 28 (0x4C2424) selects the third message (+24902) before the removal.
TEST_F(SavePage, HardDiskStatesFollowTheirFailedRequests) {
  struct Case {
    std::uint16_t step;  // 82 save, 86 load
    int state;
    int status;  // HDD status byte
    int error;   // the manager's last error
    int frames;
    int state_after;
    int selector;  // +24902 after
  };
  const Case cases[] = {
      {82, 4, 3, 0, 1, 4, 0},    {82, 4, 3, 0, 2, 18, 0},  {82, 4, 1, 0, 1, 18, 0},  {86, 4, 0, 0, 2, 18, 0},
      {86, 5, 3, 0, 1, 5, 0},    {86, 5, 3, 0, 2, 18, 0},  {82, 9, 3, 0, 1, 9, 0},   {82, 9, 3, 0, 2, 21, 0},
      {82, 11, 3, 0, 1, 18, 0},  {82, 12, 3, 0, 1, 12, 0}, {82, 12, 3, 0, 2, 13, 0}, {82, 12, 3, 28, 2, 13, 3},
      {82, 12, 3, 27, 2, 13, 0}, {82, 13, 3, 0, 1, 13, 0}, {82, 13, 3, 0, 2, 18, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "step " << c.step << " state " << c.state << " status " << c.status
                                      << " error " << c.error << " frames " << c.frames);
    const std::uint32_t page = OpenPage(c.step);
    Memory().Fill(0x4BE0C0, 0, 20000);  // the manager: idle, no operation
    WriteU8(0x4BE0C0 + 17304, static_cast<std::uint8_t>(c.status));
    WriteU32(0x4C2424, static_cast<std::uint32_t>(c.error));
    WriteU32(page + 24872, static_cast<std::uint32_t>(c.state));
    WriteU32(page + 592 + 8, 9);        // slot mask
    WriteU32(page + 24892, 5);          // the mask kept when the write started
    WriteU8(page + 24902, 0);
    for (int i = 0; i < c.frames; ++i) RunSaveDialogue(page);
    EXPECT_EQ(State(page), c.state_after);
    EXPECT_EQ(ReadU8(page + 24902), c.selector);
    EXPECT_EQ(ReadU32(page + 592 + 8), c.state == 9 && c.state_after == 21 ? 5u : 9u);
  }
}

// One frame of each prompt and message state of the card modes, with the
// buttons newly pressed (MainContext +692) or repeated (+696): the state
// after it, the card machine's owner after the background check (which, when
// it starts on an owner of -1, 0 or 24, leaves -1), the sound of bank 0
// (2 confirm, 3 back, 4 cursor, 5 refused), the button prompt (+50 of the
// background record) and the row (+24884). A frame on which the rows handled
// back or confirm skips the check. Prompts wait for the message to be fully
// shown (bit 1 of the message box's first byte, +24668) where they say so.
TEST_F(SavePage, EachDialogueStateOnOneFrame) {
  tavo::test::PlayedEffects effects;
  effects.Prepare();
  constexpr std::uint32_t kUp = 1, kDown = 2, kOther = 0x40;  // 0x40 confirms as 0x10 does
  struct Case {
    std::uint16_t step;  // 74 save, 79 load; 86 load from the hard disk
    int state, owner;
    bool shown;
    std::uint32_t pressed, repeat;
    int row;
    bool used;           // the row holds a save
    int format_result;   // +24904
    int result;          // the card's result code (slot record +1188)
    int state_after, owner_after, sound, prompt, row_after;
  };
  const Case cases[] = {
      // The rows: back leaves, confirm asks, up and down move modulo 4.
      {74, 6, 0, false, kBack, 0, 1, false, 0, 1, 1, 0, 3, 51, 1},
      {74, 6, 0, false, kBack | kConfirm, 0, 1, false, 0, 1, 1, 0, 3, 51, 1},
      {79, 6, 0, false, kConfirm, 0, 1, false, 0, 1, 6, 0, 5, 51, 1},
      {79, 6, 0, false, kConfirm, 0, 1, true, 0, 1, 8, 0, 2, 51, 1},
      {74, 6, 0, false, kConfirm, 0, 1, false, 0, 1, 8, 0, 2, 51, 1},
      {74, 6, 0, false, kOther, 0, 1, true, 0, 1, 7, 0, 2, 51, 1},
      {74, 6, 0, false, 0, kUp, 0, false, 0, 1, 6, -1, 4, 51, 3},
      {74, 6, 0, false, 0, kDown, 3, false, 0, 1, 6, -1, 4, 51, 0},
      {74, 6, 0, false, 0, kUp | kDown, 1, false, 0, 1, 6, -1, 4, 51, 0},
      {74, 6, 0, false, 0, kDown, 1, false, 0, 1, 6, -1, 4, 51, 2},
      {74, 6, 0, false, 0, kUp, 2, false, 0, 1, 6, -1, 4, 51, 1},
      {74, 6, 0, false, 0, kUp, 3, false, 0, 1, 6, -1, 4, 51, 2},
      {74, 6, 0, false, 0, 0, 1, false, 0, 1, 6, -1, -1, 51, 1},
      // Overwrite / save here / load this: only once the message is shown.
      {74, 7, 0, false, kConfirm, 0, 1, true, 0, 1, 7, -1, -1, 48, 1},
      {74, 7, 0, true, kBack, 0, 1, true, 0, 1, 6, -1, 3, 48, 1},
      {74, 8, 0, true, kConfirm, 0, 1, false, 0, 1, 9, -1, 2, 48, 1},
      // The new save's prompt.
      {74, 10, 0, false, kConfirm, 0, 1, false, 0, 1, 10, -1, -1, 48, 1},
      {74, 10, 0, true, kConfirm, 0, 1, false, 0, 1, 11, -1, 2, 48, 1},
      {74, 10, 0, true, kBack, 0, 1, false, 0, 1, 22, -1, 3, 48, 1},
      // The format's prompt takes the card machine; back gives it to leaving.
      {74, 14, 5, false, kConfirm, 0, 1, false, 0, -2, 14, -1, -1, 48, 1},
      {74, 14, 5, true, kConfirm, 0, 1, false, 7, -2, 15, -1, 2, 48, 1},
      {74, 14, 5, true, kBack, 0, 1, false, 0, -2, 22, -1, 3, 48, 1},
      // The format's outcome.
      {74, 16, 5, false, 0, 0, 1, false, 1, 1, 16, 5, -1, 16, 1},
      {74, 16, 5, false, kConfirm, 0, 1, false, 1, 1, 10, 5, 2, 16, 1},
      {74, 16, 5, false, kConfirm, 0, 1, false, 2, 1, 22, -1, 2, 16, 1},
      // Messages: any of 0x70 moves on.
      {74, 17, 5, false, kBack, 0, 1, false, 0, 1, 22, 5, 3, 48, 1},
      {74, 17, 5, false, kOther, 0, 1, false, 0, 1, 22, 5, 2, 48, 1},
      {86, 17, 5, false, kConfirm, 0, 1, false, 0, 1, 1, 5, 2, 48, 1},
      {74, 18, 5, false, kBack, 0, 1, false, 0, 5, 22, -1, 3, 48, 1},
      {74, 18, 5, false, 0, 0, 1, false, 0, 5, 19, 18, -1, 48, 1},
      {74, 18, 5, false, 0, 0, 1, false, 0, -11, 20, -1, -1, 48, 1},
      {86, 18, 5, false, 0, 0, 1, false, 0, -11, 19, 5, -1, 48, 1},
      {74, 19, 18, false, 0, 0, 1, false, 0, 5, 19, -1, -1, 48, 1},
      {74, 19, 5, false, 0, 0, 1, false, 0, 5, 19, 5, -1, 48, 1},
      {74, 19, 5, false, kConfirm, 0, 1, false, 0, 5, 22, -1, 2, 48, 1},
      {74, 20, 5, false, 0, 0, 1, false, 0, -11, 20, 5, -1, 48, 1},
      {74, 20, 5, false, kOther, 0, 1, false, 0, -11, 22, -1, 2, 48, 1},
      // The failed write: leave, or start again from state 4.
      {74, 21, 21, false, kConfirm, 0, 1, false, 0, 5, 21, 21, -1, 48, 1},
      {74, 21, 21, true, kConfirm, 0, 1, false, 0, 5, 1, -1, 2, 48, 1},
      {74, 21, 21, true, kBack, 0, 1, false, 0, 5, 4, -1, 3, 48, 1},
      // Quit or not; the owner the check handed to state 22 goes with it.
      {74, 22, 22, false, kConfirm, 0, 1, false, 0, 1, 22, 22, -1, 48, 1},
      {74, 22, 22, true, kConfirm, 0, 1, false, 0, 1, 1, 1, 2, 48, 1},
      {74, 22, 5, true, kConfirm, 0, 1, false, 0, 1, 1, 5, 2, 48, 1},
      {74, 22, 22, true, kBack, 0, 1, false, 0, 1, 4, -1, 3, 48, 1},
      {74, 22, 5, true, kBack, 0, 1, false, 0, 1, 4, 5, 3, 48, 1},
      // Saved, then leaving by the done exit.
      {74, 23, 5, false, 0, 0, 1, false, 0, 1, 23, 5, -1, 16, 1},
      {74, 23, 5, false, kConfirm, 0, 1, false, 0, 1, 24, 5, 2, 16, 1},
      {74, 24, 5, false, 0, 0, 1, false, 0, 1, 2, -1, -1, 0, 1},
      // The hard disk's modes choose as the card's: 81 saves, 86 loads.
      {81, 6, 0, false, kConfirm, 0, 1, false, 0, 1, 8, 0, 2, 51, 1},
      {86, 6, 0, false, kConfirm, 0, 1, false, 0, 1, 6, 0, 5, 51, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "step " << c.step << " state " << c.state << " owner " << c.owner
                                      << " shown " << c.shown << " pressed " << c.pressed << " repeat " << c.repeat
                                      << " row " << c.row << " used " << c.used);
    const std::uint32_t page = OpenPage(c.step);
    WriteU32(page + 24872, static_cast<std::uint32_t>(c.state));
    WriteU8(page + 24900, static_cast<std::uint8_t>(c.owner));
    WriteU8(page + 24668, c.shown ? 2 : 1);  // bit 0 alone is not shown
    WriteU32(page + 24884, static_cast<std::uint32_t>(c.row));
    if (c.used) WriteU32(page + 24804 + 16 * c.row, 3);
    WriteU8(page + 24904, static_cast<std::uint8_t>(c.format_result));
    WriteU8(page + 24903, 1);  // the folder-exists flag
    WriteU32(0x3F7940 + 64 + 1188, static_cast<std::uint32_t>(c.result));
    WriteU16(kBackground + 50, 99);
    WriteU32(kContext + 692, c.pressed);
    WriteU32(kContext + 696, c.repeat);
    std::uint32_t before[4];
    for (std::uint32_t s = 2; s <= 5; ++s) before[s - 2] = effects.Count(s);
    RunFrames(1, [&] { RunSaveDialogue(page); });
    EXPECT_EQ(State(page), c.state_after);
    EXPECT_EQ(static_cast<std::int8_t>(ReadU8(page + 24900)), c.owner_after);
    for (std::uint32_t s = 2; s <= 5; ++s) {
      EXPECT_EQ(effects.Count(s) - before[s - 2], static_cast<int>(s) == c.sound ? 1u : 0u) << "sound " << s;
    }
    EXPECT_EQ(ReadU16(kBackground + 50), c.prompt);
    EXPECT_EQ(ReadU32(page + 24884), static_cast<std::uint32_t>(c.row_after));
    if (c.state == 14 && c.state_after == 15) {
      EXPECT_EQ(ReadU8(page + 24904), 0);
    }
    if (c.state == 18 && c.state_after == 20) {
      EXPECT_EQ(ReadU8(page + 24903), 0);  // the folder-exists flag cleared
    }
    if (c.state_after == 1) {
      EXPECT_EQ(ReadU32(page + 576), 2u);  // the page fades out
      EXPECT_EQ(ReadF32(page + 576 + 8), 0.5f);
      EXPECT_EQ(ReadU16(page + 24704), 2);  // the panel closes
    }
  }
}

// After the read, the save file's listed size must be the image's: a file
// gone by the time it is listed (the listing finds nothing, and the table
// still holds the earlier listing's entry of the right size) is a damaged
// save (code 5), not a good one; a card gone by then fails the read with the
// card's code (-11, no card).
TEST_F(SavePage, SaveFileGoneBeforeItsSizeIsListedIsDamaged) {
  ASSERT_EQ(card_->MakeFolder(kSaveFolder, 1000), tavo::sce::kCardOk);
  for (const bool whole_card : {false, true}) {
    SCOPED_TRACE(whole_card);
    UseCard(card_.get());
    ASSERT_EQ(card_->WriteFile(kSaveFolder + "/" + kSaveFolder, MakeImage(1, Pattern(4800, 19)), 1000),
              tavo::sce::kCardOk);
    const std::uint32_t page = OpenPage(79);
    bool removed = false;
    ASSERT_TRUE(Play(page, [&](int, int) {
      if (!removed && static_cast<std::int8_t>(ReadU8(page + 24900)) == 25) {
        if (whole_card) {
          RemoveCard();
        } else {
          fs::remove(MainFile());
          card_->Rescan();
        }
        removed = true;
      }
      return 0u;
    }, [&] { return State(page) == 6 || State(page) >= 18; }));
    EXPECT_TRUE(removed);
    EXPECT_EQ(State(page), 18);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(0x3F7940 + 64 + 1188)), whole_card ? -11 : 5);
  }
  UseCard(card_.get());
}

// Saving, with the save file gone between the card check that found the
// save and the read: the read's "no such file" (-4) starts a new save as a
// card without the save does (state 10, the card machine free again), and
// the new save, from a fresh image, goes through to the end.
TEST_F(SavePage, SaveFileGoneBeforeItsReadStartsANewSave) {
  PutSave(MakeImage(1 | 4, Pattern(4800, 13)));
  const std::uint32_t page = OpenPage(74);
  bool removed = false;
  std::vector<int> states;
  ASSERT_TRUE(Play(page, [&](int state, int frame) {
    if (states.empty() || states.back() != state) states.push_back(state);
    if (!removed && state == 5 && ReadU8(page + 24900) == 0) {
      fs::remove(MainFile());
      card_->Rescan();
      removed = true;
    }
    return Confirming(state, frame);
  }, [&] { return State(page) == 23 || State(page) >= 18; }));
  EXPECT_TRUE(removed);
  EXPECT_EQ(states, (std::vector<int>{0, 4, 5, 10, 11, 12, 6, 8, 9}));
  EXPECT_EQ(State(page), 23);
  const std::vector<std::uint8_t> image = ReadFileBytes(MainFile());
  ASSERT_EQ(image.size(), 19216u);
  EXPECT_EQ(Word(image, 8), 1u);
  EXPECT_TRUE(std::equal(records_.begin(), records_.end(), image.begin() + 16));
}

// A read that fills the rows and a write that ends both start the rows'
// texts again: the rows' level (+24784) back to 0 and flag 0x200 added to the
// panel's flags (+24704), which lets the level grow again; the read's refresh
// also passes the check hook (guest 0x23D4FC). While the read and the write
// run, the panel is held open and still (flags 4) with the level at 3.0.
TEST_F(SavePage, ReadAndWriteStartTheRowTextsAgain) {
  PutSave(MakeImage(1, Pattern(4800, 13)));
  const std::uint32_t page = OpenPage(74);
  const auto hooks = std::make_shared<int>(0);
  tavo::guest::ArmEntryCountHook(0x23D4FC, 1, [hooks] { ++*hooks; });
  const auto hold = [&](int state, int frame) -> std::uint32_t {
    if (state == 5 || state == 9) {
      WriteU16(page + 24704, 4);
      WriteF32(page + 24784, 3.0f);
    }
    return Confirming(state, frame);
  };
  const bool read = Play(page, hold, [&] { return State(page) == 6; });
  tavo::guest::ArmEntryCountHook(0, 0, nullptr);
  ASSERT_TRUE(read);
  EXPECT_EQ(*hooks, 1);
  EXPECT_EQ(ReadU16(page + 24704), 0x204);
  EXPECT_EQ(ReadF32(page + 24784), 0.0f);
  ASSERT_TRUE(Play(page, hold, [&] { return State(page) == 23; }));
  EXPECT_EQ(ReadU16(page + 24704), 0x204);
  EXPECT_EQ(ReadF32(page + 24784), 0.0f);
}

// The format (state 15) holds the card machine (owner 15) while the card is
// formatted, then stores its outcome (+24904: 1 formatted, 2 failed) and
// shows it (state 16, owner 0); a card of another kind (1) is refused by the
// format (code 7) and so fails. A formatted card's confirm offers the new save.
TEST_F(SavePage, FormattingStoresItsOutcome) {
  struct Case {
    int kind;
    int outcome;
  };
  for (const Case& c : {Case{2, 1}, Case{1, 2}}) {
    SCOPED_TRACE(c.kind);
    tavo::test::TempDir blank("card");
    tavo::test::WriteFileText(blank / "_pcsx2_superblock", "not a card");
    const auto unformatted = tavo::sce::MakeMemoryCardFolder(blank.path(), false);
    UseCard(unformatted.get());
    InitMemoryCardLayer(kMemoryCardWork);  // no request left from the case before
    tavo::sce::SetCardTypeForTesting(c.kind);
    const std::uint32_t page = OpenPage(74);
    WriteU32(page + 24872, 15);
    WriteU8(page + 24900, 0);
    WriteU8(page + 24904, 7);
    std::vector<int> owners;
    ASSERT_TRUE(Play(page, [&](int, int) {
      owners.push_back(static_cast<std::int8_t>(ReadU8(page + 24900)));
      return 0u;
    }, [&] { return State(page) != 15; }));
    EXPECT_EQ(State(page), 16);
    EXPECT_EQ(ReadU8(page + 24904), c.outcome);
    // Owner 0 when the format ended, which lets the card check start (-1).
    EXPECT_EQ(static_cast<std::int8_t>(ReadU8(page + 24900)), -1);
    ASSERT_GE(owners.size(), 8u);  // the card's info is asked until four answers agree
    EXPECT_EQ(owners[1], 15);
    EXPECT_EQ(unformatted->formatted(), c.outcome == 1);
    if (c.outcome == 1) {
      ASSERT_TRUE(Play(page, Confirming, [&] { return State(page) != 16; }));
      EXPECT_EQ(State(page), 10);
    }
    tavo::sce::SetCardTypeForTesting(2);
    UseCard(card_.get());
  }
}

// Loading a row copies that row's slot of the image (page +608 + 4800 x row)
// over the live records at 0x2A0318 and leaves by the done exit (step 79:
// (1, 3), state 2); a slot whose mission reached (GameOptions +0, slot
// +4768) is 0 leaves by the exit (0, 1) instead, which also fades the menu
// background (state 3).
TEST_F(SavePage, LoadingARowCopiesThatRowsSlot) {
  struct Case {
    int row;
    std::uint16_t mission;
    int state;
    int done_kind, done_value;
  };
  for (const Case& c : {Case{1, 5, 2, 1, 3}, Case{2, 7, 2, 1, 3}, Case{3, 1, 2, 1, 3}, Case{2, 0, 3, 0, 1}}) {
    SCOPED_TRACE(::testing::Message() << "row " << c.row << " mission " << c.mission);
    const std::uint32_t page = OpenPage(79);
    for (std::uint32_t slot = 0; slot < 4; ++slot) {
      WriteBytes(page + 608 + 4800 * slot, Bounded(Pattern(4768, 20 + slot)));
      WriteU16(page + 608 + 4800 * slot + 4768, static_cast<std::uint16_t>(slot == static_cast<std::uint32_t>(c.row) ? c.mission : 9));
      WriteU32(page + 24804 + 16 * slot, 3);  // used rows
    }
    WriteU32(page + 24872, 8);
    WriteU32(page + 24884, static_cast<std::uint32_t>(c.row));
    WriteU8(page + 24668, 2);  // the message is shown
    WriteU8(page + 24900, 5);
    WriteU32(kContext + 692, kConfirm);
    RunFrames(1, [&] { RunSaveDialogue(page); });
    EXPECT_EQ(ReadBytes(0x2A0318, 4768), Bounded(Pattern(4768, 20 + static_cast<unsigned>(c.row))));
    EXPECT_EQ(State(page), c.state);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(page + 24880)), c.done_kind);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(page + 24882)), c.done_value);
  }
}

// The card states start their operation only on a free card machine (owner
// 0) or their own, and take it (owner = state). The write (9) also keeps the
// slot mask (+600) at +24892 and marks the row before the image is written,
// and puts the kept mask back when the write fails (here at once: the card
// library is busy with a request nobody polls).
TEST_F(SavePage, CardStatesTakeAFreeCardMachine) {
  struct Case {
    int state, owner, row;
    bool busy;
    int state_after, owner_after;
    std::uint32_t mask_after, kept;
  };
  const Case cases[] = {
      {9, 0, 1, false, 9, 9, 11, 9},    {9, 0, 2, false, 9, 9, 13, 9},   {9, 5, 1, false, 9, 5, 9, 77},
      {9, 0, 1, true, 21, 21, 9, 9},    {11, 0, 1, false, 11, 11, 9, 77}, {11, 11, 1, false, 11, 11, 9, 77},
      {11, 5, 1, false, 11, 5, 9, 77},  {12, 0, 1, false, 12, 12, 9, 77}, {12, 5, 1, false, 12, 5, 9, 77},
      {13, 0, 1, false, 13, 13, 9, 77}, {13, 5, 1, false, 13, 5, 9, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "state " << c.state << " owner " << c.owner << " row " << c.row << " busy "
                                      << c.busy);
    InitMemoryCardLayer(kMemoryCardWork);  // no request left from the case before
    if (c.busy) tavo::sce::GetCardInfo(0, 0, 0, 0, 0);
    const std::uint32_t page = OpenPage(74);
    WriteU32(0x3F7940 + 2756, 0);
    WriteU32(page + 24872, static_cast<std::uint32_t>(c.state));
    WriteU8(page + 24900, static_cast<std::uint8_t>(c.owner));
    WriteU32(page + 24884, static_cast<std::uint32_t>(c.row));
    WriteU32(page + 600, 9);
    WriteU32(page + 24892, 77);
    RunFrames(1, [&] { RunSaveDialogue(page); });
    EXPECT_EQ(State(page), c.state_after);
    EXPECT_EQ(static_cast<std::int8_t>(ReadU8(page + 24900)), c.owner_after);
    EXPECT_EQ(ReadU32(page + 600), c.mask_after);
    EXPECT_EQ(ReadU32(page + 24892), c.kept);
    if (c.state == 9) {
      EXPECT_EQ(ReadU32(0x3F7940 + 2756), c.owner == 0 ? 5u : 0u);  // the file index: the main file
    }
  }
  InitMemoryCardLayer(kMemoryCardWork);
}

// A probe that fails in the space check (the card was taken out after the
// player confirmed the new save) ends in the error state with the card's
// code, not in a check that probes again and again.
TEST_F(SavePage, SpaceCheckWithoutACardIsAnError) {
  RemoveCard();
  const std::uint32_t page = OpenPage(74);
  WriteU32(page + 24872, 11);
  WriteU8(page + 24900, 0);
  ASSERT_TRUE(Play(page, Idle, [&] { return State(page) != 11; }, 200));
  EXPECT_EQ(State(page), 18);
  EXPECT_EQ(static_cast<std::int32_t>(ReadU32(0x3F7940 + 64 + 1188)), -11);
  UseCard(card_.get());
}

// The removal of a partial save (state 13) shows the failed create's code
// (kept at +24909) once the save is gone, but a removal that fails for its
// own reason (the card taken out) shows that reason.
TEST_F(SavePage, RemovalThatFailsShowsItsOwnCode) {
  RemoveCard();
  const std::uint32_t page = OpenPage(74);
  WriteU32(page + 24872, 13);
  WriteU8(page + 24900, 0);
  WriteU8(page + 24909, static_cast<std::uint8_t>(-3));
  ASSERT_TRUE(Play(page, Idle, [&] { return State(page) != 13; }, 200));
  EXPECT_EQ(State(page), 18);
  EXPECT_EQ(static_cast<std::int32_t>(ReadU32(0x3F7940 + 64 + 1188)), -11);
  UseCard(card_.get());
}

// A broken save whose removal fails for another reason (here the card was
// taken out) ends in the error state with the replace flag (+24905) cleared,
// so that a later create is a plain one, and frees the card machine for the
// background check.
TEST_F(SavePage, FailedRemovalOfABrokenSaveClearsTheReplaceFlag) {
  RemoveCard();
  const std::uint32_t page = OpenPage(74);
  WriteU32(page + 24872, 12);
  WriteU8(page + 24900, 0);
  WriteU8(page + 24905, 1);
  ASSERT_TRUE(Play(page, Idle, [&] { return State(page) != 12; }, 200));
  EXPECT_EQ(State(page), 18);
  EXPECT_EQ(ReadU8(page + 24905), 0);
  // Owner 0 lets the check run on the same frame (it leaves -1 or, on a
  // failure it answers at once, 0 again); any other owner keeps it out.
  EXPECT_LE(static_cast<std::int8_t>(ReadU8(page + 24900)), 0);
  UseCard(card_.get());
}

// The hard-disk read (state 5) and write (state 9) move the main file,
// entry 5 of the manager's file table (+19880, 12 bytes each: name, buffer,
// size), into the file block (+19760: size at +16, buffer at +24) on their
// first frame.
TEST_F(SavePage, HardDiskTransfersTakeTheMainFileEntry) {
  struct Case {
    std::uint16_t step;
    int state;
  };
  for (const Case& c : {Case{86, 5}, Case{82, 9}}) {
    SCOPED_TRACE(c.state);
    const std::uint32_t page = OpenPage(c.step);
    const std::uint32_t m = 0x4BE0C0;
    Memory().Fill(m, 0, 20000);
    for (std::uint32_t i = 0; i < 6; ++i) {
      WriteU32(m + 19880 + 12 * i, 0x760000 + 16 * i);
      WriteString(0x760000 + 16 * i, "file" + std::to_string(i));
      WriteU32(m + 19880 + 12 * i + 4, 0x770000 + 0x1000 * i);
      WriteU32(m + 19880 + 12 * i + 8, 100 + i);
    }
    WriteU32(page + 24872, static_cast<std::uint32_t>(c.state));
    RunSaveDialogue(page);
    EXPECT_EQ(State(page), c.state);
    EXPECT_EQ(ReadU32(m + 19760 + 16), 105u);
    EXPECT_EQ(ReadU32(m + 19760 + 24), 0x775000u);
  }
}

// A create (state 12) on a card where the save folder appeared meanwhile
// fails with code 9: the folder-exists flag (+24903) is set and the error
// shows message 61, without writing anything into that folder.
TEST_F(SavePage, CreateIntoAFolderThatAppearedIsAnErrorWithoutWriting) {
  const std::vector<std::uint8_t> theirs = MakeImage(1, Pattern(4800, 23));
  PutSave(theirs);
  const std::uint32_t page = OpenPage(74);
  WriteU32(page + 24872, 12);
  WriteU8(page + 24900, 0);
  ASSERT_TRUE(Play(page, Idle, [&] { return State(page) != 12; }, 200));
  EXPECT_EQ(State(page), 18);
  EXPECT_EQ(ReadU8(page + 24903), 1);
  EXPECT_EQ(static_cast<std::int32_t>(ReadU32(0x3F7940 + 64 + 1188)), 9);
  ASSERT_TRUE(Play(page, Idle, [&] { return Message(page) == 61; }, 20));
  EXPECT_EQ(ReadFileBytes(MainFile()), theirs);
  EXPECT_FALSE(fs::exists(SaveDir() / "icon.sys"));
}

// The slot frames (one direct packet after the 2D environment): the
// additive blend and no offset, then for each row whose level (+24724 + 4
// row) has reached the threshold (guest float 0x41033C, 0.75 here) four line
// segments of colour 0x00D1C1A9, and in states above 5 the cursor sprite over
// the selected row. Nothing at all while the panel (+24716) is below the
// threshold, also when it has reached the list's (0x410338, 0.5). The packet
// is linked into slot 0 of the page's one-slot ordering table (at +0).
TEST_F(SavePage, SlotFramesFollowTheRowLevelsAndTheCursor) {
  using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
  const auto xy = [](std::uint64_t x, std::uint64_t y) { return x | y << 16; };
  const auto row_lines = [&](std::uint64_t i) {
    const std::uint64_t f = 1072 * (i + 1);
    Writes w;
    const std::uint64_t ends[4][4] = {
        {656, f + 16, 1632, f + 944}, {656, f + 928, 1632, f}, {1632, f + 16, 1632, f + 944}, {1648, f + 368, 9584, f + 368}};
    for (const auto& e : ends) {
      w.push_back({0x00, 0x24A});
      w.push_back({0x01, 0x00D1C1A9});
      w.push_back({0x05, xy(e[0], e[1])});
      w.push_back({0x05, xy(e[2], e[3])});
    }
    return w;
  };
  struct Case {
    float panel;
    float levels[4];
    int state, row;
    std::vector<int> rows_drawn;  // empty with no packet at all: -1
    int cursor_row;               // -1: no cursor
  };
  const Case cases[] = {
      {0.75f, {0.75f, 0.74f, 2.0f, 0.75f}, 6, 2, {0, 2, 3}, 2},
      {1.0f, {0.0f, 0.75f, 0.6f, 0.8f}, 5, 1, {1, 3}, -1},  // row 2 past the list's threshold only
      {1.0f, {1.0f, 1.0f, 1.0f, 1.0f}, 22, 3, {0, 1, 2, 3}, 3},
      {1.0f, {1.0f, 0.0f, 0.0f, 0.0f}, 7, 0, {0}, 0},
      {0.74f, {1.0f, 1.0f, 1.0f, 1.0f}, 6, 0, {-1}, -1},
      {0.6f, {1.0f, 1.0f, 1.0f, 1.0f}, 6, 0, {-1}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "panel " << c.panel << " state " << c.state << " row " << c.row);
    const std::uint32_t page = OpenPage(74);
    WriteF32(page + 24716, c.panel);
    for (std::uint32_t i = 0; i < 4; ++i) WriteF32(page + 24724 + 4 * i, c.levels[i]);
    WriteF32(page + 24740, 1.0f);  // the panel's float after the rows' is no row
    WriteU32(page + 24872, static_cast<std::uint32_t>(c.state));
    WriteU32(page + 24884, static_cast<std::uint32_t>(c.row));
    // The page's table as each frame makes it: slot tag, end tag and the
    // slot pointer, 48 bytes below the packets.
    WriteU32(kContext + 56, kPackets - 48);
    OtCreate(page, 1);
    ASSERT_EQ(ReadU32(kContext + 56), kPackets);
    DrawSaveSlotFrames(page);
    const std::uint32_t after = ReadU32(kContext + 56);
    if (c.rows_drawn == std::vector<int>{-1}) {
      EXPECT_EQ(after, kPackets);
      EXPECT_EQ(ReadU32(kPackets - 48 + 4), kPackets - 32) << "slot 0 still leads to the end tag";
      continue;
    }
    // Slot 0's tag leads to the packet, the packet's closing tag (the last
    // quadword written) to the end tag, and the slot pointer names it.
    EXPECT_EQ(ReadU32(kPackets - 48 + 4), kPackets);
    EXPECT_EQ(ReadU32(after - 16 + 4), kPackets - 32);
    EXPECT_EQ(ReadU32(kPackets - 16), after - 16);
    // The packet's GIF data runs from after its DMA tag to the closing tag.
    ASSERT_GT(after, kPackets + 32);
    const auto records = tavo::test::DecodeGifList(ReadBytes(kPackets + 16, after - 16 - (kPackets + 16)));
    // Whole tags only, the last one ending the GIF packet.
    const tavo::test::GifRecord* last_tag = nullptr;
    for (const auto& r : records) {
      EXPECT_NE(r.kind, tavo::test::GifRecord::kTruncated) << tavo::test::DescribeGifRecord(r);
      if (r.kind == tavo::test::GifRecord::kTag) last_tag = &r;
    }
    ASSERT_NE(last_tag, nullptr);
    EXPECT_TRUE(last_tag->eop);
    Writes writes = tavo::test::GifRegisterWrites(records);
    // The environment is the 640 x 448 one: SCISSOR_2 to (639, 447).
    EXPECT_NE(std::find(writes.begin(), writes.end(), std::pair<std::uint32_t, std::uint64_t>{0x41, 639ull << 16 | 447ull << 48}),
              writes.end());
    Writes expected{{0x43, 0x8000000068ull}, {0x19, 0}};
    for (const int i : c.rows_drawn) {
      const Writes lines = row_lines(static_cast<std::uint64_t>(i));
      expected.insert(expected.end(), lines.begin(), lines.end());
    }
    if (c.cursor_row >= 0) {
      const std::uint64_t r = static_cast<std::uint64_t>(c.cursor_row);
      expected.insert(expected.end(), {{0x00, 0x246}, {0x01, 0x1067}, {0x05, xy(656, 1072 * r + 1088)},
                                       {0x05, xy(1632, 1072 * r + 2016)}});
    }
    // The 2D environment comes first; what follows is the page's own
    // (without the cursor, one idle register write ends the list).
    if (c.cursor_row < 0) {
      ASSERT_FALSE(writes.empty());
      EXPECT_NE(writes.back().first, 0x05u);
      writes.pop_back();
    }
    ASSERT_GE(writes.size(), expected.size());
    writes.erase(writes.begin(), writes.end() - static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(writes, expected);
  }
}

using Window = tavo::test::TextWindow;

// Fixture for the slot list: text styles 3 and 4 draw each letter as a
// sprite whose width is twice its code, with no spacing or glow, so the
// drawn packets give back each window's place and letters; style 4 has a
// line height and style 3 none, so a style-4 window shows 16 lower.
class SaveSlotList : public SavePage {
 protected:
  void SetUp() override {
    SavePage::SetUp();
    tavo::test::WriteCodeWidthFontStyles(kGlyphs, {{3, 0}, {4, 32}});
  }

  // The windows drawn since the packet pointer was at kPackets.
  std::vector<Window> Drawn() const { return tavo::test::DrawnTextWindows(kPackets, ReadU32(kContext + 56)); }

  static constexpr std::uint32_t kGlyphs = 0x740000;
};

// The column labels: scale S = 90 x the label level (+24780) for the first
// row, 8 less per row; each label shows as many letters as its scale (less
// 4, 8, 12, 16 along the row), up to its length (the texts are 8 bytes apart).
// The labels are drawn in style 4 (16 lower here), the row numbers in style 3.
// With S after the last row (the first S less 32), bit 15 of the panel flags
// is set when S - 15 is below 0, and 0x100 cleared when S - 15 is above 6.
// Below the list threshold (guest float 0x410338, 0.5 here) nothing is drawn,
// and from it on the list is drawn, also below the frames' threshold.
TEST_F(SaveSlotList, LabelsShowAsManyLettersAsTheirScale) {
  const std::string a = "Aaaaaaa", b = "Bbbbbbb", c = "Ccccccc", d = "Ddddddd";
  WriteString(0x411260, a);
  WriteString(0x411268, "N%dnnnn");
  WriteString(0x411270, b);
  WriteString(0x4094A8, c);
  WriteString(0x411278, d);
  const auto number = [](int row) { return "N" + std::to_string(row) + "nnnn"; };
  struct Case {
    float panel, level;
    std::uint16_t flags, flags_after;
    bool check_windows;
    std::vector<Window> windows;
  };
  const Case cases[] = {
      // S = 22.5, 14.5, 6.5, -1.5; S - 15 ends at -24.5: 0x100 stays.
      {0.5f, 0.25f, 0x0107, 0x8107, true,
       {{768, 1216, a.substr(0, 22)},
        {768, 1376, number(1).substr(0, 18)},
        {1792, 1568, b.substr(0, 14)},
        {3936, 1568, c.substr(0, 10)},
        {6224, 1568, d.substr(0, 6)},
        {768, 2288, a.substr(0, 14)},
        {768, 2448, number(2).substr(0, 10)},
        {1792, 2640, b.substr(0, 6)},
        {3936, 2640, c.substr(0, 2)},
        {768, 3360, a.substr(0, 6)},
        {768, 3520, number(3).substr(0, 2)}}},
      // S = 90: every label whole; the last row's S - 15 is 43.
      {1.0f, 1.0f, 0x8100, 0x0000, true,
       {{768, 1216, a}, {768, 1376, number(1)}, {1792, 1568, b}, {3936, 1568, c}, {6224, 1568, d},
        {768, 2288, a}, {768, 2448, number(2)}, {1792, 2640, b}, {3936, 2640, c}, {6224, 2640, d},
        {768, 3360, a}, {768, 3520, number(3)}, {1792, 3712, b}, {3936, 3712, c}, {6224, 3712, d},
        {768, 4432, a}, {768, 4592, number(4)}, {1792, 4784, b}, {3936, 4784, c}, {6224, 4784, d}}},
      // S = 47: S - 15 ends at exactly 0, neither below 0 nor above 6.
      {1.0f, 47.0f / 90.0f, 0x8100, 0x0100, false, {}},
      // S = 50.625 and 53.4375: S - 15 ends at 3.625 (0x100 stays) and at
      // 6.4375 (cleared), though the first S is above 6 in both.
      {1.0f, 0.5625f, 0x8100, 0x0100, false, {}},
      {1.0f, 0.59375f, 0x8100, 0x0000, false, {}},
      // S = 4.5: S - 15 ends below 0, and 0x100 stays.
      {1.0f, 0.05f, 0x0100, 0x8100, true, {{768, 1216, a.substr(0, 4)}}},
      // Between the list's threshold and the frames' (0.75): drawn.
      {0.6f, 1.0f, 0x8100, 0x0000, false, {}},
      // Clearing 0x100 leaves the flags' other bits as they were.
      {1.0f, 1.0f, 0xFFFF, 0x7EFF, false, {}},
      // No labels at level 0; the bit is still cleared.
      {1.0f, 0.0f, 0x8100, 0x0100, true, {}},
      // Below the list threshold: nothing, the flags as they were.
      {0.49f, 1.0f, 0x8100, 0x8100, true, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "panel " << k.panel << " level " << k.level);
    const std::uint32_t page = OpenPage(74);
    WriteF32(page + 24716, k.panel);
    WriteF32(page + 24780, k.level);
    WriteF32(page + 24784, 0.0f);
    WriteU16(page + 24704, k.flags);
    // The page's one-slot table (at +0) first in the packet memory: the
    // list's packets go into slot 0, and its last closing tag leads to the
    // end tag.
    WriteU32(kContext + 56, kPackets);
    OtCreate(page, 1);
    ASSERT_EQ(ReadU32(kContext + 56), kPackets + 48);
    DrawSaveSlotList(page);
    if (k.check_windows) {
      EXPECT_EQ(Drawn(), k.windows);
    }
    EXPECT_EQ(ReadU16(page + 24704), k.flags_after);
    if (k.panel < 0.5f) {
      EXPECT_EQ(ReadU32(kContext + 56), kPackets + 48);
      EXPECT_EQ(ReadU32(kPackets + 4), kPackets + 16);
    } else {
      EXPECT_EQ(ReadU32(kPackets + 4), kPackets + 48);
      EXPECT_EQ(ReadU32(ReadU32(kPackets + 32) + 4), kPackets + 16);
    }
  }
}

// One frame of the page (the rows, state 6) goes wholly into the page's
// one-slot ordering table (+0; its slot count at +8 stays 1), started as the
// packet list at MainContext +96: every packet the frame wrote is sent, in
// the order written, after the table's 48 bytes (slot tag, end tag, slot
// pointer). The parts come in the page's order: the panel's rectangles (the
// list at guest 0x3AF230, in the colour 0x80406080 here), the slot frames
// (line strips in 0x00D1C1A9, the cursor sprite in 0x1067), the slot list
// (its first label at (768, 1200), 16 lower in style 4), the message box's
// line uploaded to block 0x2C00, the typewriter pass (ALPHA_2 0x8000000048)
// drawing that line, the page's black fade by its level at +588 (0.5:
// ALPHA_1 with FIX 64) and the menu background's pattern (XYOFFSET_2 at
// 0x8000).
TEST_F(SaveSlotList, AFrameDrawsEveryPartIntoThePagesTableInOrder) {
  tavo::test::WriteFrameMessages(0x5B0000, 20);
  LoadMessageTable(0x5B0000);
  WriteF32(0x41032C, 5.0f);  // the rows' message (19) starts revealed
  tavo::test::WritePanelPopRects(0x3AF230, 6);
  for (const std::uint32_t text : {0x411260u, 0x411268u, 0x411270u, 0x4094A8u, 0x411278u}) WriteString(text, "");
  WriteString(0x411260, "A");
  const std::uint32_t page = OpenPage(74);
  WriteU32(page + 24872, 6);
  WriteU16(page + 24704, 4);  // the panel open, not animating
  for (std::uint32_t i = 0; i < 6; ++i) WriteF32(page + 24716 + 4 * i, 1.0f);
  WriteF32(page + 24780, 1.0f);  // the labels shown, the rows not
  WriteF32(page + 24784, 0.0f);
  WriteU32(page + 576, 0);  // the page's fade idle at 0.5
  WriteF32(page + 588, 0.5f);
  tavo::test::RunPageFrame(RunSavePage, kContext, kPackets, 0, 0);
  const std::uint32_t end = ReadU32(kContext + 56);

  EXPECT_EQ(ReadU32(page + 8), 1u);
  const tavo::test::DmaWalk walk = tavo::test::WalkPacketList(kContext + 96);
  ASSERT_TRUE(walk.clean) << walk.problem;
  ASSERT_FALSE(walk.tags.empty());
  EXPECT_EQ(walk.tags.front().address, kPackets) << "slot tag 0 first";
  std::uint32_t next = kPackets + 48;
  for (const tavo::test::WalkedTag& t : walk.tags) {
    if (t.address < kPackets + 48 || t.address >= end) continue;  // the table's own tags, chains elsewhere
    ASSERT_EQ(t.address, next);
    next = t.address + 16 + (t.id == 1 ? 16 * t.qwc : 0);  // a cnt tag's data follows it
  }
  EXPECT_EQ(next, end);

  const auto writes = tavo::test::GifRegisterWrites(walk.GifRecords());
  const auto first = [&](std::uint32_t reg, std::uint64_t mask, std::uint64_t value) {
    const auto at = std::find_if(writes.begin(), writes.end(),
                                 [&](const auto& w) { return w.first == reg && (w.second & mask) == value; });
    return at - writes.begin();
  };
  const std::ptrdiff_t parts[] = {
      first(0x01, ~0ull, 0x80406080),              // the panel's rectangles
      first(0x01, ~0ull, 0x00D1C1A9),              // the slot frames
      first(0x01, ~0ull, 0x1067),                  // the cursor over row 0
      first(0x50, 0x3FFFull << 32, 0x2C00ull << 32),  // the message line
      first(0x43, ~0ull, 0x8000000048ull),         // the typewriter pass
      first(0x42, ~0ull, 0x4000000064ull),         // the black fade
      first(0x19, ~0ull, 0x8000ull | 0x8000ull << 32),  // the background's pattern
  };
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(parts[i], static_cast<std::ptrdiff_t>(writes.size()));
    if (i > 0) EXPECT_LT(parts[i - 1], parts[i]);
  }
  const auto records = walk.GifRecords();
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const tavo::test::GifRecord& r) {
    return r.kind == tavo::test::GifRecord::kPacked && r.descriptor == 0x07 && (r.lo & 0x3FFF) == 0x2C00;
  }));
  const std::vector<Window> windows = Drawn();
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(windows.front(), (Window{768, 1216, "A"}));
}

// The rows: T = the smaller of 90 x the row limit (+24788) less 8 and 90 x
// the row level (+24784), 8 less per row. An empty row shows its four fixed
// texts; a used row its title (by mission and record flag), play time,
// points and option text. Bit 15 of the panel flags is set when the first T
// less the largest measure (21 or the title's length, plus 8 x row) is
// below 0; 0x200 is cleared when it is above 10.
TEST_F(SaveSlotList, RowsShowTheirSavesAndMeasureTheirTitles) {
  // Each text fits before the next one's address.
  const std::string e = "E" + std::string(14, 'e'), f = "F" + std::string(14, 'f'), g = "G" + std::string(14, 'g'),
                    h = "Hhhhhhh";
  WriteString(0x4094B8, e);
  WriteString(0x4094D0, f);
  WriteString(0x4094E0, g);
  WriteString(0x411280, h);
  WriteString(0x409518, "I%d%s");
  WriteString(0x409550, "J%d%s");
  WriteString(0x4094F0, "Kk");
  WriteString(0x409538, "Ll");
  WriteString(0x409568, "%d/%d/%d");
  WriteString(0x409578, "%d,%d,%d");
  WriteString(0x411288, "O%s");
  for (std::uint32_t v = 0; v < 7; ++v) {
    WriteString(0x750000 + 16 * v, "Q" + std::to_string(v));
    WriteU32(0x3845E0 + 4 * v, 0x750000 + 16 * v);
  }
  for (std::uint32_t m = 0; m < 10; ++m) WriteU32(0x38449C + 4 * m, 0x751000 + 256 * m);
  WriteString(0x751000 + 256 * 7, "Seven");
  struct Row {
    std::int32_t mission;
    std::uint32_t frames, points;
    std::uint16_t value, flag;
  };
  const Row empty{-1, 0, 0, 0, 0};
  struct Case {
    float level, limit;
    Row rows[4];
    std::size_t name3;  // length of the name of mission 3
    std::uint16_t flags, flags_after;
    std::vector<Window> windows;
  };
  const Case cases[] = {
      // T = 82 (the limit's), 74, 66, 58; the largest measure is row 3's
      // 47 + 24 = 71: 11 to spare clears 0x200.
      {1.0f, 1.0f,
       {empty, {7, 432000, 12345678, 5, 1}, {0, 431999, 1999999, 6, 0}, {3, 0, 3000000, 0, 0}},
       45, 0x8200, 0x0000,
       {{1792, 1200, e}, {1792, 1728, f}, {3936, 1728, g}, {6224, 1728, h},
        {1792, 2272, "I7Seven"}, {1792, 2800, "2/0/0"}, {3936, 2800, "12,345,678"}, {6224, 2800, "OQ5"},
        {1792, 3344, "Ll"}, {1792, 3872, "1/59/59"}, {3936, 3872, "1,999,999"}, {6224, 3872, "OQ0"},
        {1792, 4416, "J3" + std::string(45, 'm')}, {1792, 4944, "0/0/0"}, {3936, 4944, "3,0,0"}, {6224, 4944, "OQ0"}}},
      // Row 3's title of 59 letters shows 58 of them; 82 - 83 is below 0.
      {1.0f, 1.0f,
       {empty, {0, 60, 1000, 2, 1}, empty, {3, 0, 3000000, 0, 0}},
       57, 0x0200, 0x8200,
       {{1792, 1200, e}, {1792, 1728, f}, {3936, 1728, g}, {6224, 1728, h},
        {1792, 2272, "Kk"}, {1792, 2800, "0/0/1"}, {3936, 2800, "0,1,0"}, {6224, 2800, "OQ2"},
        {1792, 3344, e}, {1792, 3872, f}, {3936, 3872, g}, {6224, 3872, h},
        {1792, 4416, "J3" + std::string(56, 'm')}, {1792, 4944, "0/0/0"}, {3936, 4944, "3,0,0"}, {6224, 4944, "OQ0"}}},
      // T = 45 (the level's): four empty rows measure 21 + 24 = 45, none to spare.
      {0.5f, 1.0f, {empty, empty, empty, empty}, 0, 0x8200, 0x0200,
       {{1792, 1200, e}, {1792, 1728, f}, {3936, 1728, g}, {6224, 1728, h},
        {1792, 2272, e}, {1792, 2800, f}, {3936, 2800, g}, {6224, 2800, h},
        {1792, 3344, e}, {1792, 3872, f}, {3936, 3872, g}, {6224, 3872, h},
        {1792, 4416, e}, {1792, 4944, f}, {3936, 4944, g.substr(0, 13)}, {6224, 4944, h}}},
      // T = 18, 10, 2, -6: the texts cut to their T (less 4, 8, 12).
      {0.2f, 1.0f, {empty, empty, empty, empty}, 0, 0x0200, 0x8200,
       {{1792, 1200, e}, {1792, 1728, f.substr(0, 14)}, {3936, 1728, g.substr(0, 10)}, {6224, 1728, h.substr(0, 6)},
        {1792, 2272, e.substr(0, 10)}, {1792, 2800, f.substr(0, 6)}, {3936, 2800, g.substr(0, 2)},
        {1792, 3344, e.substr(0, 2)}}},
      // T = 55 (the limit's): 10 to spare keeps 0x200. T = 55, 47, 39, 31:
      // every text whole, down to row 3's T - 12 = 19.
      {1.0f, 0.7f, {empty, empty, empty, empty}, 0, 0x0200, 0x0200,
       {{1792, 1200, e}, {1792, 1728, f}, {3936, 1728, g}, {6224, 1728, h},
        {1792, 2272, e}, {1792, 2800, f}, {3936, 2800, g}, {6224, 2800, h},
        {1792, 3344, e}, {1792, 3872, f}, {3936, 3872, g}, {6224, 3872, h},
        {1792, 4416, e}, {1792, 4944, f}, {3936, 4944, g}, {6224, 4944, h}}},
      // T = 160.3125 (the level's); row 3's title of 1002 letters is cut to
      // 127 and measures 127 + 24: 9.3125 to spare keeps 0x200.
      {1.78125f, 2.0f, {empty, empty, empty, {3, 0, 3000000, 0, 0}}, 1000, 0x0200, 0x0200,
       {{1792, 1200, e}, {1792, 1728, f}, {3936, 1728, g}, {6224, 1728, h},
        {1792, 2272, e}, {1792, 2800, f}, {3936, 2800, g}, {6224, 2800, h},
        {1792, 3344, e}, {1792, 3872, f}, {3936, 3872, g}, {6224, 3872, h},
        {1792, 4416, "J3" + std::string(125, 'm')}, {1792, 4944, "0/0/0"}, {3936, 4944, "3,0,0"}, {6224, 4944, "OQ0"}}},
  };
  // Each case also with the flags' other bits set: they stay as they were.
  for (const std::uint16_t others : {0x0000, 0x01FF}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(::testing::Message() << "level " << k.level << " limit " << k.limit << " name " << k.name3
                                        << " other flags " << others);
      WriteString(0x751000 + 256 * 3, std::string(k.name3, 'm'));
      const std::uint32_t page = OpenPage(74);
      for (std::uint32_t i = 0; i < 4; ++i) {
        const Row& r = k.rows[i];
        WriteU32(page + 24804 + 16 * i, static_cast<std::uint32_t>(r.mission));
        WriteU32(page + 24804 + 16 * i + 4, r.frames);
        WriteU32(page + 24804 + 16 * i + 8, r.points);
        WriteU16(page + 24804 + 16 * i + 12, r.value);
        WriteU16(page + 24804 + 16 * i + 14, r.flag);
      }
      WriteF32(page + 24716, 1.0f);
      WriteF32(page + 24780, 0.0f);
      WriteF32(page + 24784, k.level);
      WriteF32(page + 24788, k.limit);
      WriteU16(page + 24704, static_cast<std::uint16_t>(k.flags | others));
      WriteU32(kContext + 56, kPackets);
      DrawSaveSlotList(page);
      EXPECT_EQ(Drawn(), k.windows);
      EXPECT_EQ(ReadU16(page + 24704), k.flags_after | others);
    }
  }
}

// The page's work as `SetupSavePageWork` leaves it, for every save step:
// 24912 bytes at the next 16-byte boundary of the arena, filled with 0xF4
// (the bytes it does not set keep the fill), the card machines reset, the
// starting fields, the panel's extra bits, an empty save image with four
// reset slots, four empty rows, the background's words and a shown fade;
// mode, exits and the commit flag follow the step.
TEST_F(SavePage, SetupFollowsTheMenuStep) {
  struct Case {
    std::uint16_t step;
    std::int32_t mode;
    std::int16_t cancel_kind, cancel_value, done_kind, done_value;
    std::int32_t commit;
  };
  const Case cases[] = {
      {74, 0, 1, 23, 1, 23, 0}, {75, 0, 1, 37, 0, 2, 1},  {76, 0, 1, 38, 0, 0, 1}, {77, 0, 1, 69, 1, 69, 0},
      {78, 0, 1, 70, 1, 70, 0}, {79, 1, 1, 3, 1, 3, 0},   {80, 1, 1, 23, 0, 2, 0}, {81, 2, 1, 23, 1, 23, 0},
      {82, 2, 1, 37, 0, 2, 1},  {83, 2, 1, 38, 0, 0, 1},  {84, 2, 1, 69, 1, 69, 0}, {85, 2, 1, 70, 1, 70, 0},
      {86, 3, 1, 3, 1, 3, 0},   {87, 3, 1, 23, 0, 2, 0},
  };
  // A slot as `ResetSaveImage` leaves one over the page's fill.
  constexpr std::uint32_t kScratch = 0x1800000;
  Memory().Fill(kScratch, 0xF4, 4800);
  ResetSaveImage(kScratch);
  const std::vector<std::uint8_t> reset_slot = ReadBytes(kScratch, 4800);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    WriteU16(kContext + 14, c.step);
    WriteU32(kArenaUsedWord, 5);
    Memory().Fill(0x800000, 0xAB, 0x10 + 24912 + 16);
    WriteU32(0x3F7940 + 0, 7);                      // operation step
    WriteU32(0x3F7940 + 4, 3);                      // probe step
    WriteU32(0x3F7940 + 64 + 1184, 2);              // port 0: request step, result code
    WriteU32(0x3F7940 + 64 + 1188, 0xFFFFFFF5u);
    WriteU32(0x3F7940 + 64 + 1344 + 1184, 4);       // port 1
    WriteU32(0x3F7940 + 64 + 1344 + 1188, 0xFFFFFFFCu);
    WriteU16(kBackground + 48, 0xFFFF);
    WriteU16(kBackground + 50, 0xFFFF);

    const std::uint32_t page = SetupSavePageWork();
    ASSERT_EQ(page, 0x800010u);
    EXPECT_EQ(ReadU32(kArenaUsedWord), 0x10u + 24912u);
    EXPECT_EQ(ReadU32(page + 19808), 0xF4F4F4F4u);  // the records copy
    EXPECT_EQ(ReadU32(page + 24892), 0xF4F4F4F4u);  // the mask copy
    EXPECT_EQ(ReadU8(page + 24911), 0xF4);
    EXPECT_EQ(ReadU8(page + 24912), 0xAB);
    for (const std::uint32_t word : {0u, 4u, 64u + 1184, 64u + 1188, 64u + 1344 + 1184, 64u + 1344 + 1188})
      EXPECT_EQ(ReadU32(0x3F7940 + word), 0u) << "card work +" << word;

    EXPECT_EQ(ReadU32(page + 24872), 0u);  // state
    EXPECT_EQ(ReadU32(page + 24884), 0u);  // row
    EXPECT_EQ(ReadU8(page + 24900), 0);    // owner
    EXPECT_EQ(ReadU8(page + 24901), 0);    // port
    EXPECT_EQ(ReadU32(page + 24896), 1u);  // result shown
    EXPECT_EQ(ReadU8(page + 24902), 0);
    EXPECT_EQ(ReadU8(page + 24903), 0);
    EXPECT_EQ(ReadU8(page + 24904), 0);
    EXPECT_EQ(ReadU16(page + 24706), 0xF);  // the panel's option word 1 with bits 0xE
    EXPECT_EQ(ReadU32(page + 24708), 6u);        // six items
    EXPECT_EQ(ReadU32(page + 24796), 0x3AF230u);  // their rectangles
    EXPECT_EQ(ReadU32(page + 24800), page + 24608);  // the cursor trail in the line set

    EXPECT_EQ(ReadBytes(page + 592, 4), (std::vector<std::uint8_t>{'T', 'A', 'V', 'O'}));
    EXPECT_EQ(ReadU32(page + 596), 19216u);
    EXPECT_EQ(ReadU32(page + 600), 0u);
    EXPECT_EQ(ReadU32(page + 604), 0u);
    for (std::uint32_t slot = 0; slot < 4; ++slot)
      EXPECT_EQ(ReadBytes(page + 608 + 4800 * slot, 4800), reset_slot) << "slot " << slot;
    for (std::uint32_t row = 0; row < 4; ++row) {
      const std::uint32_t summary = page + 24804 + 16 * row;
      EXPECT_EQ(ReadU32(summary + 0), 0xFFFFFFFFu) << "row " << row;
      EXPECT_EQ(ReadU32(summary + 4), 0u) << "row " << row;
      EXPECT_EQ(ReadU32(summary + 8), 0u) << "row " << row;
      EXPECT_EQ(ReadU16(summary + 12), 0) << "row " << row;
      EXPECT_EQ(ReadU16(summary + 14), 0) << "row " << row;
    }

    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(page + 24868)), c.mode);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(page + 24876)), c.cancel_kind);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(page + 24878)), c.cancel_value);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(page + 24880)), c.done_kind);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(page + 24882)), c.done_value);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(page + 24888)), c.commit);

    EXPECT_EQ(ReadU16(kBackground + 48), 1);
    EXPECT_EQ(ReadU16(kBackground + 50), 0);
    EXPECT_EQ(ReadU32(page + 576), 0u);  // fade state: still
    EXPECT_EQ(ReadF32(page + 588), 1.0f);
  }
}

// A row holds its slot's values when the slot's mask bit is set and is empty
// (-1, then zeros) otherwise, whatever the slot and the row held before.
TEST_F(SavePage, RowsSummarizeTheSlotsOfTheMask) {
  const std::uint32_t page = OpenPage(74);
  struct Slot {
    std::uint32_t first_word;  // records +0: bit 0 is the row's flag
    std::uint32_t time, points;
    std::uint16_t mission, value;
  };
  const Slot slots[] = {
      {3, 111, 222, 9, 1},
      {0xFFFFFFFEu, 0x12345, 0x7ABCD, 0xFFFF, 0x8001},
      {1, 333, 444, 4, 2},
      {3, 0x40000, 0x55555, 7, 5},
  };
  for (std::uint32_t i = 0; i < 4; ++i) {
    const std::uint32_t slot = page + 608 + 4800 * i;
    WriteU32(slot + 0, slots[i].first_word);
    WriteU32(slot + 56, slots[i].time);
    WriteU32(slot + 2584, slots[i].points);
    WriteU16(slot + 4768, slots[i].mission);
    WriteU16(slot + 4770, slots[i].value);
  }
  for (const std::uint32_t mask : {0xAu, 0x5u, 0xFFFFFFF0u}) {
    SCOPED_TRACE(mask);
    WriteU32(page + 600, mask);
    Memory().Fill(page + 24804, 0x5A, 64);
    SummarizeSaveSlots(page);
    for (std::uint32_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const std::uint32_t summary = page + 24804 + 16 * i;
      if ((mask >> i) & 1u) {
        EXPECT_EQ(ReadU32(summary + 0), slots[i].mission);
        EXPECT_EQ(ReadU32(summary + 4), slots[i].time);
        EXPECT_EQ(ReadU32(summary + 8), slots[i].points);
        EXPECT_EQ(ReadU16(summary + 12), slots[i].value);
        EXPECT_EQ(ReadU16(summary + 14), slots[i].first_word & 1u);
      } else {
        EXPECT_EQ(ReadU32(summary + 0), 0xFFFFFFFFu);
        EXPECT_EQ(ReadU32(summary + 4), 0u);
        EXPECT_EQ(ReadU32(summary + 8), 0u);
        EXPECT_EQ(ReadU16(summary + 12), 0);
        EXPECT_EQ(ReadU16(summary + 14), 0);
      }
    }
  }
}

// A selected row past the last one, or below the first, is row 0; the
// cursor's target is (1152, 1552 + 1072 x row).
TEST_F(SavePage, SelectingARowMovesTheCursorToIt) {
  const std::uint32_t page = OpenPage(74);
  const std::pair<std::int32_t, std::int32_t> rows[] = {{-1, 0}, {0, 0}, {1, 1}, {3, 3}, {4, 0}};
  for (const auto& [asked, row] : rows) {
    SCOPED_TRACE(asked);
    WriteU32(page + 24884, 0xFFFF);
    SelectSaveSlot(page, asked);
    EXPECT_EQ(ReadU32(page + 24884), static_cast<std::uint32_t>(row));
    EXPECT_EQ(ReadU16(page + 24792), 1152);
    EXPECT_EQ(ReadU16(page + 24794), 1552 + 1072 * row);
    // The trail (in the line set at +24608) heads for the same point, in its
    // screen coordinates (+0x6C00, +0x7200).
    EXPECT_EQ(ReadU32(page + 24608 + 16),
              static_cast<std::uint32_t>(1152 + 0x6C00) | static_cast<std::uint32_t>(1552 + 1072 * row + 0x7200) << 16);
  }
}

// The page's entry and load steps: the main context's display words, the
// page at 0x411830, one request in its load queue at +16 (CD file 179, three
// sub-files into +544) and the load step 88; the load step waits while the
// request is queued, then reads the message file, names the page's three
// card files and asks for the run step 89.
TEST_F(SavePage, EnterAndLoadSteps) {
  WriteU32(kArenaUsedWord, 0);
  WriteU16(kContext + 14, 74);
  WriteU16(kContext + 16, 0);
  WriteU8(kContext + 127, 0);
  WriteU64(kContext + 224, 0);
  WriteU64(kContext + 352, 0);
  tavo::guest::GuestCallArgs args{};
  tavo::guest::GuestCallResult result{};
  EnterSavePage(&result, &args);
  const std::uint32_t page = ReadU32(0x411830);
  ASSERT_NE(page, 0u);
  tavo::test::ExpectPageEntered(kContext, page + 16, 179, 3, page + 544);
  EXPECT_EQ(ReadU16(kContext + 16), 88);

  WriteU16(kContext + 16, 0);
  LoadSavePage(&result, &args);
  EXPECT_EQ(ReadU16(kContext + 16), 0);
  WriteU16(page + 16 + 0, 1);  // the request served
  tavo::test::WriteMessageFile(0x1B00000, "save", {{40, 41, 0xFFFF}});
  WriteU32(page + 544, 0x1B00000);
  WriteU32(page + 544 + 4, kIconSysData);
  WriteU32(page + 544 + 8, kIconData);
  WriteU32(0x3F7940 + 2752, 0);
  LoadSavePage(&result, &args);
  EXPECT_EQ(ReadU16(kContext + 16), 89);
  EXPECT_EQ(ReadU32(0x3F7940 + 2752), 35u);  // the card work's file mask
  EXPECT_EQ(ReadU32(0x3F7940 + 2760 + 12 * 1 + 4), kIconData);
}

}  // namespace save_page_test
