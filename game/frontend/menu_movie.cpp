/*
 * Plays a movie from the menus, with timed subtitles and a skip button, then jumps to the page
 * that suits the way it was entered. Enter fills the work area and queues the subtitle archive;
 * the wait step holds until loading and both sound streams are done, then opens the movie. The
 * play step advances and draws it each frame, and the end step waits for the player to finish
 * before giving back the display and memory. The player is driven through a request record reached
 * from the mission context. The briefing functions at the end use the same request without the
 * page's input and drawing.
 */
#include "frontend/menu_movie.h"

#include <algorithm>

#include "framework/arena.h"
#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/menu_2d.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "frontend/menu_page_steps.h"
#include "frontend/movie_player.h"
#include "guest_libc.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "ps2_int.h"
#include "sce_runtime.h"
#include "session_log.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuMul;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreS32;
using guest::StoreU16;
using guest::StoreU32;
using guest::WrapAdd;
using guest::WrapMul;
namespace mm = menu_movie_field;
namespace mr = movie_request;

namespace {

// Guest data of the page.
constexpr std::uint32_t kSubtitleLists = 0x3A6038u;    // {count, table} per movie choice
// Converts the count of pictures shown into the seconds that the subtitle entries are timed in.
constexpr std::uint32_t kSecondsPerPicture = 0x4102D0u;  // f32
constexpr std::uint32_t kStreamsBusyFormat = 0x408A58u;  // printf format with the two stream states
constexpr std::uint32_t kOptionsByte = 0x2A15CCu;
constexpr std::uint8_t kOptionLeaveAtOnce = 0x08;  // bit 3: a step-9 entry jumps on without the movie

// Registered addresses the entry-count hooks are called with.
constexpr std::uint32_t kPlayHook = 0x00239248u;
constexpr std::uint32_t kEndHook = 0x002392A8u;

// Steps.
constexpr std::uint16_t kWaitStep = 11, kPlayStep = 12, kEndStep = 13;
// The step the page is entered at decides the movie, display mode and destination in
// CreateMenuMovieWork; another step gives the default movie.
constexpr std::uint16_t kEnteredForTitleMovie = 8, kEnteredFromInterlude = 9, kEnteredFromMusicPlayer = 10;

// Movie choices: 0..11 the interlude's entries, 12 the default movie, 13 the title movie.
constexpr std::int32_t kInterludeChoices = 12;
constexpr std::int32_t kDefaultChoice = 12, kTitleChoice = 13;
constexpr std::uint32_t kSubtitleArchive = 259;
constexpr std::uint32_t kSubtitleEntryBytes = 12;
constexpr std::uint32_t kBoxRaised = 0x10;  // box flag: the subtitles sit higher

constexpr std::uint32_t kDisplayPlain = 0, kDisplay43 = 1, kDisplayWide = 2;
constexpr std::int32_t kWideMovieY = 56;

// The state only moves forward within one visit, so a movie can be skipped once.
constexpr std::uint32_t kSkipWaiting = 0, kSkipAllowed = 1, kSkipping = 2;
constexpr std::uint32_t kSkipAfterFrames = 30;
constexpr std::uint32_t kPressedPort0 = 692;
constexpr std::uint32_t kSkipButton = 0x40;
constexpr std::int32_t kSoundSkip = 13;

constexpr std::uint32_t kStreamStateField = 52;
constexpr std::uint32_t kStreamIdle = 1;

// The movie's work area and its request.
constexpr std::uint32_t kMovieWorkAlignment = 64;
constexpr std::uint32_t kTimerMode = 1, kTimerHblankCounting = 131;
constexpr std::uint16_t kMenuDisplayFlags = 0x8200;
constexpr std::uint16_t kStillDisplayFlags = 0x8100, kPlayDisplayFlags = 0xC000;
constexpr std::uint32_t kPlayFramePage = 140;

// The overlay's GS set-up.
constexpr std::uint32_t kStretchPrim = 0x316;  // sprite, textured, UV, context 2
constexpr std::uint32_t kBlendPrim = 0x356;    // the same, blended
constexpr std::uint64_t kSpriteRegs = 0x53531;  // RGBAQ, UV, XYZ2, UV, XYZ2
constexpr std::uint64_t kGrey = 0x80808080u;
constexpr std::uint64_t kSoftenAlpha = 0x64;     // (Cs - Cd) * FIX + Cd
constexpr std::uint64_t kSubtitleAlpha = 0x44;   // (Cs - Cd) * As + Cd
constexpr std::uint64_t kClampUv = 5;
constexpr std::uint64_t kSubtitleTex0 = 0x2005E006A9428000ull;  // TBW 10, PSMT4, 1024 x 1024, CLUT at 0x2F00
constexpr std::uint32_t kSubtitleGlyphBlocks = 0x2C00;
constexpr std::uint64_t kShadowColour = 0x60080808u, kGlyphColour = 0x80FFFFFFu;
// Each line's glyph texture takes 256 blocks from 0x2C00: 0x2C00, 0x2D00 and 0x2E00. A fourth
// would begin at 0x2F00, where the CLUT lies.
constexpr std::uint32_t kMaxSubtitleLines = 3;
// A line's texture is 1024 x 1024 texels of 32 x 32 glyph cells.
constexpr std::int32_t kMaxLineGlyphs = 512;
constexpr std::int32_t kScreenCentreX = 5120, kFullWidth = 10242;

std::uint32_t Work() { return LoadU32(kMenuMovieWorkWord); }
std::uint32_t Request() { return LoadU32(LoadU32(kMissionContextWord) + 32); }
std::int32_t SkipFlag(std::uint32_t request) {
  return static_cast<std::int32_t>((LoadU32(request + mr::kFlags) >> 1) & 1u);
}
bool HasSubtitles(std::uint32_t work) { return LoadS32(work + mm::kHasSubtitles) != 0; }
// An entry holds the message id at 0, the start time at 4 and the duration at 8, both in seconds.
// The index is not checked here; callers compare it with the count first when they move on.
std::uint32_t SubtitleEntry(std::uint32_t work, std::int32_t index) {
  return LoadU32(work + mm::kSubtitleTable) + kSubtitleEntryBytes * static_cast<std::uint32_t>(index);
}

// TEX0_2 for the frame being drawn as a texture.
std::uint64_t FrameTex0(std::uint32_t context) {
  // The frame register counts pages and TEX0 counts blocks, 32 to a page, so page 140 becomes
  // block 4480. The buffer width is in units of 64 pixels, rounded up: 640 gives 10.
  const std::uint64_t page = guest::LoadU64(context + display_field::kDrawFrame1) & 0x1FFu;
  const std::uint64_t width = LoadU16(context + display_field::kDrawWidth);
  const std::uint64_t tbw = ((width + 63) / 64) & 0x3Fu;
  return ((page * 32) & 0x3FFFu) | tbw << 14 | std::uint64_t{10} << 26 | std::uint64_t{10} << 30;
}

// One full-frame sprite of the frame onto itself: the pass's A+D set-up
// (XYOFFSET_2 first; ALPHA_2 and CLAMP_2 for a blended pass), then the
// sprite from UV (0.5, v0) to (width + 0.5, v1) onto the frame's width and
// its height less one line; v0 and v1 in 1/16 texel.
void DrawFrameSprite(std::uint32_t table, std::uint32_t slot, std::uint32_t prim, std::uint64_t alpha,
                     std::uint32_t v0, std::uint32_t v1) {
  const std::uint32_t context = MainContextAddress();
  const std::int32_t width = LoadU16(context + display_field::kDrawWidth);
  const std::int32_t height = LoadU16(context + display_field::kDrawHeight);
  const std::uint32_t start = PacketPointer();
  GifWriter g{Write2DEnvPacket(start + 16)};
  const bool blended = prim == kBlendPrim;
  // The tag's count must equal the number of register writes that follow: offset, alpha, clamp and
  // texture for a blended pass, offset and texture for a plain one. Change both together.
  g.AdTag(blended ? 4 : 2, false, prim, true);
  g.Ad(gs_reg::kXyoffset2, 0);
  if (blended) {
    g.Ad(gs_reg::kAlpha2, alpha);
    g.Ad(gs_reg::kClamp2, kClampUv);
  }
  g.Ad(gs_reg::kTex0_2, FrameTex0(context));
  // One loop of five registers in the order of kSpriteRegs. Five 64-bit words end halfway through
  // a quadword, which Align then fills.
  g.Tag(1, true, kGifRegList, 5, kSpriteRegs);
  g.Word(kGrey);
  g.Word(UvWord(8, v0));
  g.Word(XyWord(0, 0));
  g.Word(UvWord(static_cast<std::uint32_t>(WrapAdd(WrapMul(width, 16), 8)), v1));
  g.Word(XyWord(WrapMul(width, 16), WrapMul(WrapAdd(height, -1), 16)));
  g.Align();
  OtInsertPacket(table, slot, start, CloseDirectPacket(start, g.at));
}

// The picture band of rows 112 to 447 stretched over the whole frame.
void DrawWideStretch(std::uint32_t work) {
  // The half texel added to both rows makes the coordinates 1800 and 7160, the centres of rows 112
  // and 447.
  DrawFrameSprite(work + mm::kTable, 0, kStretchPrim, 0, 112 * 16 + 8, 447 * 16 + 8);
}

// The five words follow kSpriteRegs exactly; another order would feed colours into coordinates.
// The 512 added to v and y is one 32-texel cell in sixteenths, so glyphs are drawn at their
// texture size.
void PutGlyphSprite(GifWriter& g, std::uint64_t colour, std::uint32_t u0, std::uint32_t v0, std::uint32_t u1,
                    std::int32_t x, std::int32_t y, std::int32_t width) {
  g.Word(colour);
  g.Word(UvWord(u0, v0));
  g.Word(XyWord(x, y));
  g.Word(UvWord(u1, v0 + 512));
  g.Word(XyWord(WrapAdd(x, width), y + 512));
}

// Requests the movie with its arguments and opens it: the work area, the
// playing display and EE timer 0 counting horizontal blanks.
void RequestAndOpenMovie(std::int32_t movie, std::int32_t x, std::int32_t y) {
  const std::uint32_t request = Request();
  // The work area comes from the arena and is not freed here: MenuMovieWait pushes a mark
  // beforehand, and MenuMovieEnd pops it. All request fields must be in place before OpenMovie
  // gets the record.
  StoreU32(request + mr::kWorkArea, ArenaAlloc(kMovieWorkAreaBytes, kMovieWorkAlignment));
  SetMoviePlayDisplay();
  sce::WriteEeRegisterByIndex(kTimerMode, kTimerHblankCounting);
  StoreS32(request + mr::kMovie, movie);
  StoreS32(request + mr::kX, x);
  StoreS32(request + mr::kY, y);
  OpenMovie(request);
  WaitMovieEvenField();
}

// The page's skip: the movie, the page, the menu music and the streams fade out.
void SkipMenuMovie(std::uint32_t work) {
  // With this state set, MenuMovieInput no longer looks at the button. The page itself carries on
  // until MovieStep reports the end.
  StoreU32(work + mm::kSkipState, kSkipping);
  PlaySoundEffect(0, kSoundSkip);
  RequestMovieSkip(1.0f);
  StartFade(0.5f, work + mm::kFade, 1);
  MenuBgmStop(0.5f);
  FadeOutMovieStreams(0.5f);
}

}  // namespace

// Choices 0 to 11 map to movies 1 to 12, 12 to movie 0, 13 to 31 and 14 to 15; anything else plays
// movie 1.
std::int32_t MenuMovieNumber(std::int32_t choice) {
  if (choice == kDefaultChoice) return 0;
  if (choice == kTitleChoice) return 31;
  if ((choice >= 0 && choice < kInterludeChoices) || choice == 14) return choice + 1;
  return 1;
}

std::uint32_t CreateMenuMovieWork(std::uint32_t step) {
  const std::uint32_t work = BeginPageEnter(menu_pages::kMenuMovie, false);
  ClearPacketList(work + mm::kPacketList);
  const std::uint32_t context = MainContextAddress();
  const std::uint32_t m = LoadU16(context + 20);
  // The choice left in the main context by the interlude page; a value of 12 or more is replaced
  // by 0, which keeps the subtitle list index in range.
  const std::int32_t interlude = m < static_cast<std::uint32_t>(kInterludeChoices) ? static_cast<std::int32_t>(m) : 0;
  const bool wide = (LoadU32(context + menu_context_field::kFlags) & kContextFlagWidescreen) != 0;
  std::int32_t choice = kDefaultChoice, destination = 3;
  std::uint32_t mode = kDisplayPlain;
  switch (step) {
    case kEnteredForTitleMovie:
      choice = kTitleChoice, destination = 12;
      break;
    case kEnteredFromInterlude:
      choice = interlude;
      mode = wide ? kDisplayWide : kDisplay43;
      // Entries 0 and 6 go on to page 2, entry 11 to page 34, and the rest to page 11.
      destination = (interlude == 0 || interlude == 6) ? 2 : interlude == 11 ? 34 : 11;
      break;
    case kEnteredFromMusicPlayer:
      choice = interlude;
      mode = wide ? kDisplayWide : kDisplay43;
      destination = 20;
      break;
    default:
      break;
  }
  StoreU32(work + mm::kSkipState, kSkipWaiting);
  StoreU32(work + mm::kJumpKind, 0);
  StoreS32(work + mm::kDestination, destination);
  StoreS32(work + mm::kChoice, choice);
  StoreU32(work + mm::kDisplayMode, mode);
  // The title movie has no subtitle list, and its subtitle fields are left unwritten below; code
  // reading them must check HasSubtitles first.
  const bool subtitles = choice != kTitleChoice;
  StoreU32(work + mm::kHasSubtitles, subtitles ? 1 : 0);
  StoreU32(work + mm::kFrames, 0);
  if (subtitles) {
    // Eight bytes per choice, the count and then the table's address: the default movie, choice
    // 12, is found 96 bytes in.
    const std::uint32_t list = kSubtitleLists + 8 * static_cast<std::uint32_t>(choice);
    StoreU32(work + mm::kSubtitle, 0);
    StoreU32(work + mm::kSubtitleCount, LoadU32(list));
    StoreU32(work + mm::kSubtitleTable, LoadU32(list + 4));
  }
  const std::uint32_t background = MenuBackgroundRecord();
  StoreU16(background + page_background_field::kShown, 0);
  StoreU16(background + page_background_field::kMask, 16);
  InitFade(work + mm::kFade, 1);
  return work;
}

guest::GuestCallResult* MenuMovieEnter(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  const std::uint16_t step = LoadU16(MainContextAddress() + scene_field::kStep);
  const std::uint32_t work = CreateMenuMovieWork(step);
  // The jump returns before the menu music, the display or the load queue is touched, so nothing
  // has to be undone.
  if (step == kEnteredFromInterlude && (guest::LoadU8(kOptionsByte) & kOptionLeaveAtOnce) != 0) {
    MenuJump(LoadS32(work + mm::kJumpKind), LoadS32(work + mm::kDestination));
    return result;
  }
  ResetMenuBgm();
  SetMovieStillDisplay();
  const std::uint32_t queue = work + mm::kQueue;
  ClearFileLoadQueue(queue);
  // The queue must be cleared before this entry is added. The archive number is 259 plus the
  // choice, so the default movie loads 271.
  if (HasSubtitles(work))
    QueueFileLoad(queue, kSubtitleArchive + LoadU32(work + mm::kChoice), 1, work + mm::kSubtitleFile);
  RequestSceneStep(kWaitStep);
  return result;
}

guest::GuestCallResult* MenuMovieWait(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  const std::uint32_t work = Work();
  // Only a negative result lets the step go on; until then it is run again each frame.
  if (ProcessFileLoadQueue(work + mm::kQueue) >= 0) return result;
  const std::uint32_t music = LoadU32(StreamChannelAddress(0) + kStreamStateField);
  const std::uint32_t track = LoadU32(StreamChannelAddress(2) + kStreamStateField);
  // No movie is opened while channel 0 or 2 is busy. Nothing has been set up by this point, so the
  // step can simply be repeated next frame.
  if (music != kStreamIdle || track != kStreamIdle) {
    const std::uint64_t words[2] = {music, track};
    sce::printf(kStreamsBusyFormat, words, 2);
    return result;
  }
  const std::int32_t choice = LoadS32(work + mm::kChoice);
  if (HasSubtitles(work)) {
    const std::uint32_t box = work + mm::kBox;
    const std::uint32_t file = PageSubFile(menu_pages::kMenuMovie, work, 0);
    if (file != 0) LoadMessageTable(file);
    InitMessageBox(box);
    if (choice == kDefaultChoice)
      StoreU32(box + message_box_field::kFlags, LoadU32(box + message_box_field::kFlags) | kBoxRaised);
    // The first text is set here because UpdateMenuMovieSubtitle sets one only when it moves on to
    // a later entry.
    SetMessageBoxText(box, LoadS32(SubtitleEntry(work, 0)));
  }
  ArenaPushMark();  // the movie's work area lies above this mark
  const bool wide = LoadU32(work + mm::kDisplayMode) == kDisplayWide;
  RequestAndOpenMovie(MenuMovieNumber(choice), 0, wide ? kWideMovieY : 0);
  RequestSceneStep(kPlayStep);
  return result;
}

guest::GuestCallResult* MenuMoviePlay(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  guest::EntryCountHook(kPlayHook);
  const std::uint32_t work = Work();
  ClearMovieTimer();
  UpdateFade(work + mm::kFade);
  MenuMovieInput(work);
  const std::uint32_t request = Request();
  // A non-zero result ends playing, but the frame is still drawn and finished below. The end step
  // then calls MovieStep again to see the ended request through.
  if (MovieStep(request, SkipFlag(request)) != 0) {
    EndMovieRequest(request);
    RequestSceneStep(kEndStep);
    StoreU32(work + mm::kFrames, 0);
  } else {
    StepMovieSoundFade();
  }
  MenuMovieDraw(work);
  EndMovieFrame();
  return result;
}

guest::GuestCallResult* MenuMovieEnd(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  guest::EntryCountHook(kEndHook);
  const std::uint32_t request = Request();
  // Until the player reports that it is finished, nothing is released: its work area in the arena
  // may still be needed.
  if (MovieStep(request, SkipFlag(request)) == 0) return result;
  const std::uint32_t work = Work();
  RestoreMenuDisplay();
  ArenaPopMark();  // frees the movie's work area
  ResetMenuBgm();
  InitFade(MenuBackgroundRecord() + page_background_field::kFade, 0);
  // The page's own work area was created before the arena mark, so its jump fields can still be
  // read after the pop.
  MenuJump(LoadS32(work + mm::kJumpKind), LoadS32(work + mm::kDestination));
  return result;
}

void MenuMovieInput(std::uint32_t work) {
  const std::uint32_t frames = LoadU32(work + mm::kFrames) + 1;
  StoreU32(work + mm::kFrames, frames);
  // Time comes from the pictures shown, not from the frames run, so the subtitles stay with the
  // picture if playback falls behind.
  const float t = FpuMul(static_cast<float>(LoadS32(Request() + mr::kShown)), LoadF32(kSecondsPerPicture));
  if (HasSubtitles(work)) UpdateMenuMovieSubtitle(work, t);
  const std::uint32_t state = LoadU32(work + mm::kSkipState);
  if (state == kSkipWaiting) {
    // The count starts at 1, so skipping is allowed on frame 31 and the button is first tested on
    // frame 32.
    if (frames > kSkipAfterFrames) StoreU32(work + mm::kSkipState, kSkipAllowed);
  } else if (state == kSkipAllowed) {
    if ((LoadU32(MainContextAddress() + kPressedPort0) & kSkipButton) != 0) SkipMenuMovie(work);
  }
}

void UpdateMenuMovieSubtitle(std::uint32_t work, float t) {
  const std::uint32_t box = work + mm::kBox;
  // The box is hidden first and shown again at the end only if an entry is due. That also keeps it
  // hidden after the last entry.
  StoreF32(box + message_box_field::kCounter, -1.0f);
  std::int32_t index = LoadS32(work + mm::kSubtitle);
  const std::int32_t count = LoadS32(work + mm::kSubtitleCount);
  if (index >= count) return;
  std::uint32_t entry = SubtitleEntry(work, index);
  const float start = LoadF32(entry + 4);
  if (t < start) return;
  // An entry starting at 2.0 and lasting 3.0 shows from 2.0 until just before 5.0. At 5.0 the next
  // text is loaded, and it appears in the same frame if its start has come. One call moves on by
  // one entry at most, and entries must be in time order.
  if (t >= FpuAdd(start, LoadF32(entry + 8))) {
    ++index;
    StoreS32(work + mm::kSubtitle, index);
    if (index >= count) return;
    entry = SubtitleEntry(work, index);
    SetMessageBoxText(box, LoadS32(entry));
    if (t < LoadF32(entry + 4)) return;
  }
  StoreF32(box + message_box_field::kCounter, 1.0f);
}

// The subtitle's lines from their glyph textures, centred, each glyph with
// two shadows under it.
void DrawMenuMovieSubtitles(std::uint32_t work) {
  const std::uint32_t box = work + mm::kBox;
  // Only lines that have a glyph texture are drawn, and nothing unless UpdateMenuMovieSubtitle set
  // the counter to 1 this frame.
  const std::int32_t lines =
      std::min<std::int32_t>(LoadS16(box + message_box_field::kLines), static_cast<std::int32_t>(kMaxSubtitleLines));
  if (lines <= 0 || !(LoadF32(box + message_box_field::kCounter) > 0.0f)) return;
  std::int32_t c, d, e;
  if (LoadU32(work + mm::kDisplayMode) == kDisplayWide) {
    c = 5184, d = 608, e = 336;
  } else {
    // The flag selects the larger starting y, 5312 instead of 4896, which puts the text 26 lines
    // further down.
    c = (LoadU32(box + message_box_field::kFlags) & kBoxRaised) != 0 ? 5312 : 4896;
    d = 480, e = 272;
  }
  // Keeps short texts centred on one height. From c = 4896 one line sits at 5376 and two at 5168
  // and 5584, whose middle is again 5376; three lines start at c.
  std::int32_t y = lines == 1 ? c + d : lines == 2 ? c + e : c;

  const std::uint32_t start = PacketPointer();
  GifWriter g{Write2DEnvPacket(start + 16)};
  // An empty line writes no glyph tag, so which tag comes last is known only after the loop. Each
  // is written without the end bit, and the last one is patched.
  std::uint32_t last_tag = g.at;
  g.AdTag(2, false);
  g.Ad(gs_reg::kXyoffset2, 0);
  g.Ad(gs_reg::kAlpha2, kSubtitleAlpha);
  for (std::int32_t line = 0; line < lines; ++line, y += d - 64) {
    const auto l = static_cast<std::uint32_t>(line);
    const std::int32_t id = LoadS16(box + message_box_field::kIds + 2 * l);
    const std::int32_t w = LoadU16(box + message_box_field::kWidths + 2 * l);
    std::int32_t count = LoadS16(box + message_box_field::kCounts + 2 * l);
    if (count > kMaxLineGlyphs) {
      LogOnce("menu-movie:line-glyphs", platform::kLogWarn, "game",
              "menu movie: a subtitle line of %d glyphs; the first %d are drawn", count, kMaxLineGlyphs);
      count = kMaxLineGlyphs;
    }
    last_tag = g.at;
    g.AdTag(2, false);
    // The low 14 bits of the constant are zero, so the line's base block can simply be combined
    // in.
    g.Ad(gs_reg::kTex0_2, kSubtitleTex0 | (kSubtitleGlyphBlocks + 256 * l));
    g.Ad(gs_reg::kPrim, kBlendPrim);
    // Skips a glyph tag with a loop count of zero; y still moves on to the next line.
    if (count <= 0) continue;
    last_tag = g.at;
    // Three sprites per glyph, two shadows and the glyph itself; the count must match the three
    // PutGlyphSprite calls.
    g.Tag(static_cast<std::uint32_t>(3 * count), false, kGifRegList, 5, kSpriteRegs);
    // A width of 10241 still gives x = 0 after the integer division; from 10242 on x would turn
    // negative, so such lines start at the left edge.
    std::int32_t x = w >= kFullWidth ? 0 : kScreenCentreX - w / 2;
    for (std::int32_t j = 0; j < count; ++j) {
      const std::int32_t gw = WrapMul(16, static_cast<std::int32_t>(GetMessageGlyphWidth(id, j)));
      // Glyph 17 lies in column 1 of row 1, so both coordinates are 520: one cell of 512 plus half
      // a texel.
      const auto u0 = static_cast<std::uint32_t>(512 * (j % 16) + 8);
      const auto v0 = static_cast<std::uint32_t>(512 * (j / 16) + 8);
      const std::uint32_t u1 = u0 + static_cast<std::uint32_t>(gw);
      PutGlyphSprite(g, kShadowColour, u0, v0, u1, WrapAdd(x, 16), y + 16, gw);
      PutGlyphSprite(g, kShadowColour, u0, v0, u1, WrapAdd(x, 32), y + 32, gw);
      PutGlyphSprite(g, kGlyphColour, u0, v0, u1, x, y, gw);
      x = WrapAdd(x, gw);
    }
    g.Align();
  }
  // The last tag ends the packet.
  guest::StoreU64(last_tag, guest::LoadU64(last_tag) | 0x8000u);
  OtInsertPacket(work + mm::kTable, 0, start, CloseDirectPacket(start, g.at));
}

void MenuMovieDraw(std::uint32_t work) {
  const std::uint32_t table = work + mm::kTable;
  // All layers go into the table's single slot, so their order rests on the order of the calls
  // below. Keep it when adding a layer.
  OtCreate(table, 1);
  StartPacketList(work + mm::kPacketList, table);
  if (LoadU32(work + mm::kDisplayMode) == kDisplayWide) DrawWideStretch(work);
  if (HasSubtitles(work)) {
    DrawMessageBoxText(table, 0, work + mm::kBox);
    DrawMenuMovieSubtitles(work);
  }
  DrawBlackFade(LoadF32(work + mm::kFade + fade_field::kLevel), table, 0);
  SoftenFrame(table, 0, 104);
  KickPacketList(1, work + mm::kPacketList, 1);
  const std::uint32_t context = MainContextAddress();
  // Swapped only after the list has been kicked, so the next frame builds its packets in the other
  // buffer and not over the ones just sent.
  StoreU32(context + 56, SwapPacketBuffers(context + 64));
}

void SetMovieStillDisplay() {
  SetMovieSceneDisplay(2, kStillDisplayFlags);
  SetupMovieFrame(0);
}

void SetMoviePlayDisplay() {
  SetMovieSceneDisplay(0, kPlayDisplayFlags);
  SetupMovieFrame(kPlayFramePage);
}

void RestoreMenuDisplay() {
  // SetupDisplayEnv takes no arguments, so the flags are stored before it is called. The frame
  // page then returns from 140 to 0.
  StoreU16(MainContextAddress() + display_field::kFlags, kMenuDisplayFlags);
  SetupDisplayEnv();
  SetupMovieFrame(0);
}

// Unlike MenuMovieWait this pushes no arena mark, so giving back the movie's work area is up to
// the caller.
void OpenBriefingMovie(std::int32_t movie, std::int32_t x, std::int32_t y) { RequestAndOpenMovie(movie, x, y); }

// Call once a frame until it returns non-zero, then go over to FinishBriefingMovie; the end
// request is made here once the movie stops.
std::int32_t StepBriefingMovie() {
  const std::uint32_t request = Request();
  const std::int32_t r = MovieStep(request, SkipFlag(request));
  if (r != 0) {
    EndMovieRequest(request);
  } else {
    StepMovieSoundFade();
  }
  return r;
}

// Returns 0 while the ended movie is still winding down and 1 when it has finished.
std::int32_t FinishBriefingMovie() {
  const std::uint32_t request = Request();
  return MovieStep(request, SkipFlag(request)) != 0 ? 1 : 0;
}

void SoftenFrame(std::uint32_t table, std::uint32_t slot, std::int32_t strength) {
  // Only the low 8 bits fit the blend's fixed factor, where 128 means 1.0: 104 weights the redrawn
  // frame 104 / 128, about 0.81, against the pixels already there.
  const std::uint64_t fix = static_cast<std::uint8_t>(strength);
  const std::int32_t height = LoadU16(MainContextAddress() + display_field::kDrawHeight);
  // The rows start at 16, one whole texel and half a texel past the centre of row 0. With 448
  // lines they span 16 to 7168, which is 447 lines like the target, so the frame is shifted by
  // half a line and not scaled.
  DrawFrameSprite(table, slot, kBlendPrim, kSoftenAlpha | fix << 32, 16,
                  static_cast<std::uint32_t>(WrapMul(height, 16)));
}

}  // namespace tavo::game
