/*
 * Carries a front-end page from entry to drawing, with the page's constant layout record telling
 * the helpers where the queue, files and message box lie. The Enter step calls BeginPageEnter,
 * does its own set-up, then calls FinishPageEnter; the Load step polls the queue and asks for the
 * Run step once it is done. A Run step begins with BeginPageRun, opens its frame with
 * StartPageFrame before anything is linked into the table, and usually closes it with
 * EndPageFrame. What passes between the steps lies in guest memory, found through the page's work
 * word.
 */
#include "frontend/menu_page_steps.h"

#include <string>

#include "framework/arena.h"
#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/menu_2d.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "guest_memory.h"
#include "session_log.h"
#include "translated_registry.h"

namespace tavo::game {

using guest::LoadU32;
using guest::StoreU32;

namespace {

// The page's packet list in the main context, and the display fields the
// Enter step sets.
constexpr std::uint32_t kContextPacketList = 96;
constexpr std::uint32_t kContextDisplayMode = 127;
constexpr std::uint32_t kContextZbufImages[] = {224, 352};
// Z buffer at block 220, 24-bit Z, Z writes masked.
constexpr std::uint64_t kMenuZbuf = 0x1310000DCull;


}  // namespace

// The pop has to come before the push: it frees what was allocated since the last mark, and the
// new mark set there lets the next page's entry free this page's area in turn.
void ReleasePreviousPage(bool set_display) {
  ArenaPopMark();
  ArenaPushMark();
  if (set_display) {
    const std::uint32_t context = MainContextAddress();
    guest::StoreU8(context + kContextDisplayMode, 2);
    for (const std::uint32_t image : kContextZbufImages) guest::StoreU64(context + image, kMenuZbuf);
  }
}

std::uint32_t BeginPageEnter(const MenuPageLayout& page, bool set_display) {
  ReleasePreviousPage(set_display);
  const std::uint32_t work = ArenaAlloc(page.work_size, 16);
  StoreU32(page.work_word, work);
  return work;
}

void FinishPageEnter(const MenuPageLayout& page, std::uint32_t work, std::uint32_t archive) {
  const std::uint32_t queue = work + PageQueueOffset(page);
  ClearFileLoadQueue(queue);
  QueueFileLoad(queue, archive, page.sub_files, work + PageSubFilesOffset(page));
  if (page.on_background) MenuPageSetup(work, MenuBackgroundRecord());
  RequestSceneStep(page.load_step);
}

bool RunPageLoadStep(const MenuPageLayout& page) {
  const std::uint32_t work = LoadU32(page.work_word);
  // Drawn before the queue is tested, so the frame that finds the files ready still shows the
  // background.
  if (page.on_background) MenuPageSetup(work, MenuBackgroundRecord());
  if (ProcessFileLoadQueue(work + PageQueueOffset(page)) >= 0) return false;
  if (page.message_box != 0) {
    // Without sub-file 0 no table is loaded, but the box is still reset and the Run step still
    // requested, so the page goes on.
    const std::uint32_t messages = PageSubFile(page, work, 0);
    if (messages != 0) LoadMessageTable(messages);
    InitMessageBox(work + page.message_box);
  }
  RequestSceneStep(page.run_step);
  return true;
}

std::uint32_t PageSubFile(const MenuPageLayout& page, std::uint32_t work, std::uint32_t index) {
  if (index >= page.sub_files) return 0;
  const std::uint32_t file = LoadU32(work + PageSubFilesOffset(page) + 4 * index);
  if (file == 0) {
    LogOnce("menu-page:no-files-" + std::to_string(page.work_word), platform::kLogWarn, "game",
                      "the archive of the page kept at 0x%X did not hold its %u files: its files are not used",
                      page.work_word, page.sub_files);
  }
  return file;
}

std::uint32_t BeginPageRun(const MenuPageLayout& page, std::uint32_t hook, std::uint32_t fade) {
  guest::EntryCountHook(hook);
  const std::uint32_t work = LoadU32(page.work_word);
  UpdateFade(work + fade);
  return work;
}

void StartPageFrame(std::uint32_t work, std::uint32_t slots) {
  // The packet list is started on the table just created, so the two calls keep this order.
  OtCreate(work + menu_page_field::kTable, slots);
  StartPacketList(MainContextAddress() + kContextPacketList, work + menu_page_field::kTable);
}

void EndPageFrame(const MenuPageLayout& page, std::uint32_t work, float fade_level, std::uint32_t background_slot) {
  if (page.message_box != 0) {
    DrawMessageBoxText(work, 0, work + page.message_box);
    DrawTypewriterText(work, 0, work + page.message_box);
  }
  DrawBlackFade(fade_level, work, 0);
  DrawPageBackground(work, background_slot, MenuBackgroundRecord());
}

bool PageFadeOutDone(std::uint32_t fade) {
  return (LoadU32(fade + fade_field::kState) & kFadeOutDone) != 0;
}

void DrawPagePicture(std::uint32_t table, std::uint32_t slot, std::uint32_t chain, const PagePictureSprite& sprite) {
  if (chain == 0) return;
  // The call tag comes first so that the chain's GS set-up runs ahead of the sprite. The 16 bytes
  // at `header` are left for the direct tag, which is closed last, once g.at gives the packet's
  // end.
  const std::uint32_t start = PacketPointer();
  const std::uint32_t header = WriteDmaCallTag(start, chain);
  GifWriter g{Write2DEnvPacketSized(header + 16, 640, 448)};
  g.AdTag(1, false, 0x356, true);
  g.Ad(gs_reg::kAlpha2, sprite.alpha);
  // TEX0_2, RGBAQ, UV, XYZ3, UV, XYZ2.
  g.Tag(1, true, kGifRegList, 6, 0x53D317);
  g.Word(sprite.tex0);
  g.Word(sprite.rgbaq);
  g.Word(sprite.uv0);
  g.Word(sprite.xy0);
  g.Word(sprite.uv1);
  g.Word(sprite.xy1);
  OtInsertPacket(table, slot, start, CloseDirectPacket(header, g.at));
}

}  // namespace tavo::game
