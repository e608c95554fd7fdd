// The step pattern every front-end page of the menu scene follows: an Enter
// step (one frame) that gives the previous page's work area back, builds the
// page's own and queues its archive; a Load step (every frame) that waits for
// the archive and loads the page's message table; Run steps (every frame)
// that handle input and draw over the menu background. Also the table of the
// pages: their work words and sizes, steps, archives and message boxes.
#pragma once

#include <cstdint>

namespace tavo::game {

// The fixed facts of one page. Offsets are within the page's work area.
struct MenuPageLayout {
  std::uint32_t work_word = 0;    // guest word holding the work area's address
  std::uint32_t work_size = 0;
  std::uint16_t load_step = 0;    // requested by the Enter step (0: the page has none)
  std::uint16_t run_step = 0;     // requested by the Load step
  std::uint32_t archive = 0;      // CD archive file id (pages with one per mission add their index)
  std::uint32_t sub_files = 0;
  std::uint32_t message_box = 0;  // 0: the page loads no message table
  bool packet_list_head = false;  // a PacketList at +16 moves the queue to +32, the sub-files to +560
  bool on_background = true;      // drawn over the menu background (also while loading)
};

// The head every page work area shares.
namespace menu_page_field {
constexpr std::uint32_t kTable = 0;   // one-slot (or two-slot) OrderingTable of the page's 2D pass
constexpr std::uint32_t kQueue = 16;  // FileLoadQueue
constexpr std::uint32_t kSubFiles = 544;  // u32 per sub-file, the first the message file
constexpr std::uint32_t kQueueAfterPacketList = 32;
constexpr std::uint32_t kSubFilesAfterPacketList = 560;
}  // namespace menu_page_field

constexpr std::uint32_t PageQueueOffset(const MenuPageLayout& page) {
  return page.packet_list_head ? menu_page_field::kQueueAfterPacketList : menu_page_field::kQueue;
}
constexpr std::uint32_t PageSubFilesOffset(const MenuPageLayout& page) {
  return page.packet_list_head ? menu_page_field::kSubFilesAfterPacketList : menu_page_field::kSubFiles;
}

// The pages of the front end.
namespace menu_pages {
constexpr MenuPageLayout kMissionSelect{0x41182Cu, 1904, 72, 73, 272, 2, 1804, false, true};
constexpr MenuPageLayout kMissionTitle{0x411814u, 608, 15, 16, 187, 1, 0, false, false};
constexpr MenuPageLayout kBriefing{0x411820u, 1488, 19, 20, 273, 3, 1328, true, false};
constexpr MenuPageLayout kCampaignMenu{0x411818u, 1664, 25, 26, 177, 1, 1608, false, true};
// The hangar loads its files through its view and has no Load step.
constexpr MenuPageLayout kHangar{0x411048u, 368, 0, 36, 0, 0, 0, false, true};
constexpr MenuPageLayout kOptions{0x411834u, 1840, 43, 44, 180, 1, 1768, false, true};
constexpr MenuPageLayout kController{0x41183Cu, 864, 47, 48, 181, 2, 752, false, true};
constexpr MenuPageLayout kSound{0x411840u, 816, 60, 61, 182, 1, 644, false, true};
constexpr MenuPageLayout kMusicPlayer{0x411844u, 816, 50, 51, 184, 1, 736, false, true};
constexpr MenuPageLayout kRecords{0x411838u, 1344, 56, 57, 183, 1, 0, false, true};
constexpr MenuPageLayout kInterlude{0x411848u, 816, 53, 54, 185, 2, 752, false, true};
// Menu movie: steps wait 11, play 12; archive 259 + text set, queued only for a set with texts.
constexpr MenuPageLayout kMenuMovie{0x411824u, 688, 11, 12, 259, 1, 592, true, false};
}  // namespace menu_pages

// Enter step, its first writes: gives the previous page's work area back
// (ArenaPopMark, ArenaPushMark) and sets the menu display when `set_display`
// (display mode 2, both ZBUF images). For pages whose own set-up allocates
// their work area.
void ReleasePreviousPage(bool set_display);
// Enter step, first half: gives the previous page's work area back
// (ArenaPopMark, ArenaPushMark), sets the menu display when `set_display`
// (display mode 2, both ZBUF images), allocates the page's work area and
// stores it in the page's work word. Returns the work area.
std::uint32_t BeginPageEnter(const MenuPageLayout& page, bool set_display);
// Enter step, second half, after the page's own set-up: queues `archive`
// with the page's sub-file count, draws the menu background into the page's
// one-slot table (pages on the background) and requests the Load step.
void FinishPageEnter(const MenuPageLayout& page, std::uint32_t work, std::uint32_t archive);
// Load step: keeps the background on screen and, once the queue reports
// done (any negative result), loads the message table from the first
// sub-file, resets the message box and requests the Run step. Returns true
// in that frame.
bool RunPageLoadStep(const MenuPageLayout& page);
// Sub-file `index` of the page's archive. A queue whose archive did not hold
// the page's sub-file count leaves every pointer 0: such a file is reported
// once and 0 returned, so the caller skips its use.
std::uint32_t PageSubFile(const MenuPageLayout& page, std::uint32_t work, std::uint32_t index);
// Run step head: counts the entry, reads the work area and steps the fade at
// `fade` (offset). Returns the work area.
std::uint32_t BeginPageRun(const MenuPageLayout& page, std::uint32_t hook, std::uint32_t fade);
// A fresh ordering table of `slots` slots at the work area's head as this
// frame's menu packet list.
void StartPageFrame(std::uint32_t work, std::uint32_t slots);
// The usual end of a page's frame: the message box's text and typewriter
// line, the black fade at `fade_level` and the menu background into
// `background_slot`.
void EndPageFrame(const MenuPageLayout& page, std::uint32_t work, float fade_level, std::uint32_t background_slot);
// True in a frame in which the fade record at `fade` reports its fade out done.
bool PageFadeOutDone(std::uint32_t fade);

// A textured sprite of a page's pictures as one direct packet linked into
// `slot` of `table`: a call of the pictures' GS set-up chain (a sub-file of
// the page's archive), the 640 x 448 2D environment, ALPHA_2 under the
// textured sprite PRIM 0x356, then TEX0_2, RGBAQ and the two corners (the
// first through XYZ3). Nothing is drawn when `chain` is 0.
struct PagePictureSprite {
  std::uint64_t alpha = 0, tex0 = 0, rgbaq = 0, uv0 = 0, xy0 = 0, uv1 = 0, xy1 = 0;
};
void DrawPagePicture(std::uint32_t table, std::uint32_t slot, std::uint32_t chain, const PagePictureSprite& sprite);

}  // namespace tavo::game
