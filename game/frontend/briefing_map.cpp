/*
 * Runs the interactive map half of the briefing: a relief of dots sampled from a height map under
 * an orbiting camera, with markers, a mini-map, a data panel and typed text.
 * SetupBriefingMapCamera must come first, since it stores the map addresses and the starting view;
 * RunBriefingMap then updates the fades, the logic and the picture on each frame. The logic is a
 * state machine that goes from set-up through two fades to input and closing. Choosing a view only
 * copies its target values into the work block; the camera step eases the live values toward them,
 * and the drawing code projects with those.
 */
#include "frontend/briefing_map.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/camera_setup.h"
#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "frontend/briefing.h"
#include "frontend/menu_page_steps.h"
#include "guest_libc.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "ps2_int.h"
#include "session_log.h"
#include "sound/sound.h"
#include "vu0_math.h"
#include "world/models/matrix_routines.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;
using guest::VuMul;
using guest::WrapAdd;
using guest::WrapMul;
using guest::WrapSub;
namespace bf = briefing_field;
namespace mf = briefing_map_field;

namespace {

// Float constants of the game's data.
constexpr std::uint32_t kWideViewWidth = 0x410340u;
constexpr std::uint32_t kCameraFar = 0x410344u;
constexpr std::uint32_t kViewportDepthNear = 0x410348u;
constexpr std::uint32_t kOrbitRate = 0x4102A0u, kOrbitRateScale = 0x4102A4u, kOrbitTurn = 0x4102A8u;
constexpr std::uint32_t kCameraKeep = 0x4102ACu, kWidthKeep = 0x4102B0u;
constexpr std::uint32_t kTypingStep = 0x4102B4u;
constexpr std::uint32_t kBackgroundShownLevel = 0x4102B8u;
constexpr std::uint32_t kCloseFade = 0x4102BCu;
constexpr std::uint32_t kMarkerLift = 0x4102C0u;
constexpr std::uint32_t kPanelItemShown = 0x4102C4u;

// Tables of the game's data.
constexpr std::uint32_t kViewTableWord = 0x411078u;    // {u32 count, u32 records} per mission index
constexpr std::uint32_t kMarkerTableWord = 0x41107Cu;  // {u32 count, u32 records} per mission index
constexpr std::uint32_t kMissionTimes = 0x3A52A0u;     // 2 x f32 per mission index
constexpr std::uint32_t kTargetScores = 0x3A54B8u;     // 4 x s16 per mission index, -1 none
constexpr std::uint32_t kMissionTitles = 0x3A5330u;    // 5 text addresses per mission index
constexpr std::uint32_t kMarkerPictures = 0x3A5550u;   // 16 bytes per kind
constexpr std::uint32_t kFramePicture = 0x3A55A0u, kLabelPicture = 0x3A55B0u;
constexpr std::uint32_t kSideColours = 0x3A55C0u;      // colour word per side
constexpr std::uint32_t kScoreFormat = 0x4110F8u, kNoScoreFormat = 0x4110F0u;
constexpr std::uint32_t kTimeFormatA = 0x408A28u, kTimeFormatB = 0x408A38u;

constexpr std::uint32_t kMissions = 18;
constexpr std::uint32_t kViewRecordSize = 24, kMarkerRecordSize = 20;
constexpr std::uint32_t kMarkerKinds = 5, kSideCount = 5;
// More markers than a mission area could show are not walked.
constexpr std::uint32_t kMaxMarkers = 1024;

// The height map is 256 x 256 bytes and ends at 112 + 65536 = 65648, which leaves 96 bytes before
// the colour table.
constexpr std::uint32_t kHeightMapOffset = 112, kColourTableOffset = 65744;
constexpr std::uint32_t kScratchColours = 0x70000070u;
// Twice kMapHalf, so the map starts out fully in view and then narrows to the first view.
constexpr float kStartWidth = 524288.0f;
constexpr float kMapHalf = 262144.0f;  // the map's centre from its corner

constexpr std::uint64_t kDotsTex0 = 0x20060802A930B000ull;
constexpr std::uint64_t kMiniMapTex0 = 0x2005E002A930AD00ull;
// As GS PRIM values these are a textured, blended sprite with UV coordinates and a blended, shaded
// line strip. Both use drawing context 2, which is why the registers set below are the context 2
// ones.
constexpr std::uint64_t kSpritePrim = 0x356, kLinePrim = 0x24A;
constexpr std::uint64_t kAddSourceAlpha = 0x48, kAddSource = 0x8000000068ull;
constexpr std::uint64_t kDotRegs = 0x53D31;  // RGBAQ, UV, XYZ3, UV, XYZ2

constexpr std::uint32_t kMapStepHook = 0x00238440u;
constexpr std::uint32_t kPressedField = 692;  // newly pressed menu buttons of port 0
constexpr std::uint32_t kPrevious = 0x04, kNext = 0x08, kConfirm = 0x10, kSkip = 0x40;
constexpr std::uint32_t kPanelTimerA = 0x100;
constexpr std::int32_t kSoundViewChange = 4, kSoundTextTick = 9, kSoundClose = 13;

// Map part states.
constexpr std::uint32_t kSetUp = 0, kWaitBackground = 1, kFadingIn = 2, kOneFrame = 3, kInteractive = 4,
                        kClosing = 5;

std::uint32_t Work() { return LoadU32(menu_pages::kBriefing.work_word); }

// The mission index of the page's tables; one past the 18 missions is taken
// as mission 0 and written back.
std::uint32_t MissionIndex(std::uint32_t work) {
  std::uint32_t index = LoadU32(work + bf::kMissionIndex);
  if (index >= kMissions) {
    index = 0;
    StoreU32(work + bf::kMissionIndex, 0);
  }
  return index;
}

void StoreVector(std::uint32_t v, float x, float y, float z, float w) {
  StoreF32(v, x);
  StoreF32(v + 4, y);
  StoreF32(v + 8, z);
  StoreF32(v + 12, w);
}

float Width(std::uint32_t work) { return LoadF32(work + mf::kWidth); }
// The six targets in order: centre x, centre z, width of the visible area, orbit radius, eye
// height and look-at height.
float Target(std::uint32_t work, std::uint32_t k) { return LoadF32(work + mf::kViewTarget + 4 * k); }

// A text formatted into a guest buffer of `size` bytes; a longer result is cut.
std::uint32_t FormatInto(std::uint32_t buffer, std::uint32_t size, std::uint32_t format,
                         std::initializer_list<std::uint64_t> args) {
  std::string text = sce::FormatGuestPrintf(format, args.begin(), static_cast<std::uint32_t>(args.size()));
  // The terminator needs a byte too: with a 64-byte buffer a text of 64 characters is cut to 63.
  if (text.size() >= size) {
    LogOnce("frontend:briefing-map-format", platform::kLogWarn, "game",
            "briefing map: a formatted text of %zu bytes is cut to %u", text.size(), size - 1);
    text.resize(size - 1);
  }
  guest::GuestMemory::Instance().Write(buffer, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
  return buffer;
}
// Sign-extends as a console register would hold the argument, so -1 becomes 64 set bits rather
// than 0x00000000FFFFFFFF.
std::uint64_t SignedWord(std::int32_t value) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(value)); }

// Sprite corners around a point from a picture record: +0 u16 width,
// +2 u16 height, +8 UV top-left, +12 UV bottom-right.
void PictureSprite(GifWriter& g, std::uint64_t colour, std::int32_t x, std::int32_t y, std::uint32_t record) {
  const std::int32_t w = LoadU16(record), h = LoadU16(record + 2);
  // The six words below must follow the order of this register list. The first corner uses XYZ3,
  // which stores a vertex without drawing; the second, XYZ2, draws the sprite.
  g.Tag(1, true, kGifRegList, 6, 0x53D310);  // PRIM, RGBAQ, UV, XYZ3, UV, XYZ2
  g.Word(kSpritePrim);
  g.Word(colour);
  g.Word(LoadU32(record + 8));
  // The halves are split so that an odd size stays exact: a width of 35 goes 17 to the left and 18
  // to the right.
  g.Word(XyWord(x - w / 2, y - h / 2));
  g.Word(LoadU32(record + 12));
  g.Word(XyWord(x + (w - w / 2), y + (h - h / 2)));
}

}  // namespace

// --- Relief sprites ---------------------------------------------------------------------------------------

ReliefDotRun::ReliefDotRun(std::uint32_t at) : tag_(at), at_(at + 16) { guest::StoreU64(tag_ + 8, kDotRegs); }

// Appends one dot to the open tag. The upper half of a tag is written when it is opened, the lower
// half only when its sprite count is known, here or in Finish.
void ReliefDotRun::Sprite(std::uint32_t colour, std::int32_t x, std::int32_t y) {
  GifWriter g{at_};
  g.Word(colour);
  g.Word(UvWord(8, 8));
  // Positions are in 1/16 pixel, so 40 units each way make a dot 5 pixels square. The UVs run from
  // 8 to 264, which is 16 texels starting half a texel in.
  g.Word(XyWord(x - 40, y - 40));
  g.Word(UvWord(264, 264));
  g.Word(XyWord(x + 40, y + 40));
  at_ = g.at;
  // A full tag is closed without the end mark because more data follows. A sprite takes five
  // 8-byte words, so kSpritesPerTag has to be even for the next tag to start on a 16-byte
  // boundary.
  if (++count_ == kSpritesPerTag) {
    guest::StoreU64(tag_, GifTagLow(kSpritesPerTag, false, kGifRegList, 5));
    tag_ = at_;
    guest::StoreU64(tag_ + 8, kDotRegs);
    at_ = tag_ + 16;
    count_ = 0;
  }
}

std::uint32_t ReliefDotRun::Finish() {
  if (count_ == 0) return tag_;  // an empty last tag is dropped
  guest::StoreU64(tag_, GifTagLow(count_, true, kGifRegList, 5));
  // An odd count leaves the data 8 bytes short of a 16-byte unit: 3 sprites are 15 words or 120
  // bytes, and the zero word fills them up to 128.
  if (count_ & 1u) {
    guest::StoreU64(at_, 0);
    return at_ + 8;
  }
  return at_;
}

// --- Set-up and logic -------------------------------------------------------------------------------------

void SetupBriefingMapCamera(std::uint32_t work, std::uint32_t map_data) {
  // Called from EndBriefingMovie, before the first map frame. It sets the camera's starting point,
  // from which AnimateBriefingMapCamera later eases away.
  const std::uint32_t context = MainContextAddress();
  const bool wide = (LoadU32(context + menu_context_field::kFlags) & kContextFlagWidescreen) != 0;
  const float aspect = wide ? LoadF32(kWideViewWidth) : 640.0f;
  const std::uint32_t camera = work + mf::kCamera;
  InitCamera(camera);
  SetCameraProjection(aspect, 480.0f, 512.0f, 1.0f, LoadF32(kCameraFar), camera);
  SetCameraViewport(1.0f, LoadF32(kViewportDepthNear), camera, 0, 0,
                    LoadU16(context + menu_context_field::kScreenWidth),
                    LoadU16(context + menu_context_field::kScreenHeight));
  const std::uint32_t look_at = work + mf::kLookAt;
  InitLookAtParams(look_at);
  StoreF32(look_at + look_at_field::kEye, 0.0f);
  // Height is negative y in this space, so the eye begins far above the origin and looks almost
  // straight down.
  StoreF32(look_at + look_at_field::kEye + 4, -51200.0f);
  StoreF32(look_at + look_at_field::kEye + 8, 10.0f);
  StoreF32(look_at + look_at_field::kTarget, 0.0f);
  StoreF32(look_at + look_at_field::kTarget + 4, 0.0f);
  StoreF32(look_at + look_at_field::kTarget + 8, 0.0f);
  StoreF32(look_at + look_at_field::kProjection, 1024.0f);
  StoreF32(look_at + look_at_field::kOffsetX, 0.0f);
  StoreF32(look_at + look_at_field::kOffsetY, 0.0f);
  StoreVector(work + mf::kUp, 0.0f, 0.0f, 0.0f, 1.0f);
  StoreF32(work + mf::kCentreX, 0.0f);
  StoreF32(work + mf::kCentreZ, 0.0f);
  StoreF32(work + mf::kWidth, kStartWidth);
  // Both addresses point into the loaded map file and nothing is copied, so that file has to stay
  // in memory as long as the relief is drawn.
  StoreU32(work + mf::kHeightMap, map_data + kHeightMapOffset);
  StoreU32(work + mf::kColours, map_data + kColourTableOffset);
}

guest::GuestCallResult* RunBriefingMap(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  guest::EntryCountHook(kMapStepHook);
  const std::uint32_t work = Work();
  // Fades move before the logic, so the closing state sees a finished fade in the same frame.
  UpdateFade(work + bf::kPageFade);
  UpdateFade(work + bf::kMapFade);
  BriefingMapLogic(work);
  DrawBriefingMap(work);
  return result;
}

// The state is read once at the top, so a change made in the switch affects the logic from the
// next frame on. DrawBriefingMap reads it again and already sees the new one.
void BriefingMapLogic(std::uint32_t work) {
  const std::uint32_t background = MenuBackgroundRecord();
  StoreU32(work + bf::kFrames, LoadU32(work + bf::kFrames) + 1);
  // Cleared on each frame and set again only in the interactive state, so the mask drops out by
  // itself when closing begins.
  StoreU16(background + page_background_field::kMask, 0);
  const std::uint32_t state = LoadU32(work + bf::kPartState);
  // These comparisons rely on the states' numeric order: the panel moves from the fade-in on, the
  // camera from kOneFrame on, and the text types from the interactive state on. A state inserted
  // in between shifts all three.
  if (state > kWaitBackground) UpdateMenuPanel(work + bf::kPanel);
  if (state > kOneFrame)
    AdvanceTypewriter(LoadF32(kTypingStep), work + bf::kBox, LoadU32(MainContextAddress() + menu_context_field::kFrameCounter));
  if (state > kFadingIn) AnimateBriefingMapCamera(work);
  // Done in every state, even while the camera stands still, because the relief is drawn from the
  // first map frame and needs valid matrices.
  CameraLookAt(work + mf::kCamera, work + mf::kLookAt);
  ComputeCameraMatrices(work + mf::kCamera);
  switch (state) {
    case kSetUp:
      SetupBriefingMap(work);
      StoreU32(work + bf::kPartState, kWaitBackground);
      break;
    case kWaitBackground:
      if (LoadF32(background + page_background_field::kFade + fade_field::kLevel) > LoadF32(kBackgroundShownLevel)) {
        // Restarting the count makes the fade-in state last 61 frames: the next frame counts as 1,
        // and the state moves on when the count reaches 61.
        StoreU32(work + bf::kFrames, 0);
        StoreU32(work + bf::kPartState, kFadingIn);
        StartFade(0.5f, work + bf::kMapFade, 0);
      }
      break;
    case kFadingIn:
      if (LoadU32(work + bf::kFrames) >= 61) StoreU32(work + bf::kPartState, kOneFrame);
      break;
    case kOneFrame:
      // The count is not restarted, so it is already 62 here and this state lasts a single frame.
      // It goes on running afterwards because the orbit is computed from it.
      if (LoadU32(work + bf::kFrames) >= 61) StoreU32(work + bf::kPartState, kInteractive);
      break;
    case kInteractive:
      StoreU16(background + page_background_field::kMask, 0x1C);
      BriefingMapInput(work);
      break;
    case kClosing:
      // Leaves only when the map fade is fully out, by the exit pair that EnterBriefing stored.
      if (LoadU32(work + bf::kMapFade + fade_field::kState) & kFadeOutDone)
        MenuJump(LoadS32(work + bf::kExitKind), LoadS32(work + bf::kExitValue));
      break;
    default:
      break;
  }
}

void SetupBriefingMap(std::uint32_t work) {
  const std::uint32_t context = MainContextAddress();
  SetupMenuDisplay(context, 640, 448);
  StoreU8(context + 127, 2);
  StoreU64(context + 224, 0x1310000DCull);
  StoreU64(context + 352, 0x1310000DCull);
  const std::uint32_t background = MenuBackgroundRecord();
  StartFade(0.5f, background + page_background_field::kFade, 0);
  StoreU16(background + page_background_field::kShown, 1);
  StoreU16(background + page_background_field::kMask, 0);
  const std::uint32_t index = MissionIndex(work);
  StoreF32(work + mf::kTimes, LoadF32(kMissionTimes + 8 * index));
  StoreF32(work + mf::kTimes + 4, LoadF32(kMissionTimes + 8 * index + 4));
  StoreU32(work + mf::kZeroA, 0);
  StoreU32(work + mf::kZeroB, 0);
  StoreF32(work + mf::kOne, 1.0f);
  StoreU32(work + mf::kView, 0);
  // Entries are a count and a record address, 8 bytes a mission, found through the word that
  // EnterBriefing set.
  const std::uint32_t entry = LoadU32(kViewTableWord) + 8 * index;
  StoreU32(work + mf::kViewCount, LoadU32(entry));
  StoreU32(work + mf::kViewRecords, LoadU32(entry + 4));
  // Needs the record address stored just above. It has to happen before the camera first moves,
  // since AnimateBriefingMapCamera eases toward the targets this writes.
  SelectBriefingMapView(work, 0);
  StoreF32(work + mf::kPhase, 0.0f);
}

void SelectBriefingMapView(std::uint32_t work, std::uint32_t view) {
  const std::uint32_t record = LoadU32(work + mf::kViewRecords) + kViewRecordSize * view;
  // Only targets are written. The live centre, width and eye stay where they are, so a change of
  // view glides instead of jumping.
  for (std::uint32_t k = 0; k < 6; ++k) StoreF32(work + mf::kViewTarget + 4 * k, LoadF32(record + 4 * k));
  // The map's half extent of 262144 becomes 1024 units across and 960 down, so around the centre
  // (1408, 4304) the cursor covers 384..2432 by 3344..5264, the limits DrawBriefingMiniMap clamps
  // to.
  const float x = LoadF32(record), z = LoadF32(record + 4);
  // The mini-map cursor, in 1/16 pixel.
  MoveCursorTo(LoadU32(work + bf::kPanel + panel_field::kTrail),
               WrapAdd(FpuFloatToInt(FpuDiv(x, 256.0f)), 1408),
               WrapAdd(FpuFloatToInt(FpuDiv(FpuMul(z, 15.0f), 4096.0f)), 4304));
}

void AnimateBriefingMapCamera(std::uint32_t work) {
  const float frames = static_cast<float>(LoadS32(work + bf::kFrames));
  const float u = FpuMul(FpuMul(frames, LoadF32(kOrbitRate)), LoadF32(kOrbitRateScale));
  // Keeps just the fraction, so the phase stays within one turn however long the page is open:
  // 2.25 gives 0.25.
  const float phase = FpuSub(u, std::floor(u));
  StoreF32(work + mf::kPhase, phase);
  const float angle = FpuMul(phase, LoadF32(kOrbitTurn));
  const float radius = Target(work, 3);
  // The vector routine works on guest addresses, so the orbit point needs a place in guest memory
  // for the length of this call.
  GuestFrame frame(16);
  const std::uint32_t orbit = frame.at(0);
  // Sine goes to x and cosine to z, so phase 0 puts the orbit point on the positive z side of the
  // centre.
  StoreVector(orbit, FpuMul(sce::GuestSine(angle), radius), Target(work, 4), FpuMul(sce::GuestCosine(angle), radius),
              1.0f);
  const float k = LoadF32(kCameraKeep);
  const std::uint32_t eye = work + mf::kLookAt + look_at_field::kEye;
  // The eye moves from where it is toward the orbit point. It therefore trails the circle and also
  // carries over smoothly from the overhead start.
  sce::InterpolateVectors(eye, eye, orbit, k);
  const std::uint32_t target_y = work + mf::kLookAt + look_at_field::kTarget + 4;
  // Only the height of the look-at point moves. Its x and z stay at the 0 set at start, because
  // panning is done by shifting the map's centre underneath the camera.
  StoreF32(target_y, EaseToward(LoadF32(target_y), Target(work, 5), k));
  // Zooming has its own easing constant, apart from the one shared by eye, look-at height and
  // centre.
  StoreF32(work + mf::kWidth, EaseToward(Width(work), Target(work, 2), LoadF32(kWidthKeep)));
  StoreF32(work + mf::kCentreX, EaseToward(LoadF32(work + mf::kCentreX), Target(work, 0), k));
  StoreF32(work + mf::kCentreZ, EaseToward(LoadF32(work + mf::kCentreZ), Target(work, 1), k));
}

void BriefingMapInput(std::uint32_t work) {
  const std::uint32_t pressed = LoadU32(MainContextAddress() + kPressedField);
  const std::int32_t count = LoadS32(work + mf::kViewCount);
  const std::int32_t view = LoadS32(work + mf::kView);
  // On the last view confirm means leave; on the others it acts like next.
  const bool on_last = WrapAdd(view, 1) == count;
  if (!(pressed & kSkip) && !((pressed & kConfirm) && on_last)) {
    if (pressed & (kPrevious | kNext | kConfirm)) {
      // Previous gives 0 forward and 1 back, next or confirm gives 1 and 0. Pressed together they
      // cancel out, and the same view is selected again with its sound.
      const std::int32_t forward = (pressed & kPrevious) ? 0 : 1;
      const std::int32_t back = (pressed & (kNext | kConfirm)) ? 0 : 1;
      // A mission without views would otherwise divide by zero.
      const std::int32_t modulus = count == 0 ? 1 : count;
      // The count is added so that stepping back from view 0 stays positive: with 4 views, 0 - 1 +
      // 4 = 3. Forward from view 3 gives 8, which the remainder turns into 0.
      std::int32_t next = WrapAdd(WrapSub(WrapAdd(view, forward), back), count);
      // The console's division leaves INT32_MIN / -1 as it is.
      next = modulus == -1 ? 0 : next % modulus;
      StoreU32(work + mf::kView, static_cast<std::uint32_t>(next));
      SelectBriefingMapView(work, static_cast<std::uint32_t>(next));
      PlaySoundEffect(0, kSoundViewChange);
    }
    return;
  }
  // The state changes at once, which stops further input, while the panel and both fades run on.
  // BriefingMapLogic waits for the map fade alone.
  StoreU32(work + bf::kPartState, kClosing);
  PlaySoundEffect(0, kSoundClose);
  SetMenuPanelState(work + bf::kPanel, 1);
  StartFade(0.5f, work + bf::kPageFade, 1);
  StartFade(LoadF32(kCloseFade), work + bf::kMapFade, 1);
}

// --- Drawing ----------------------------------------------------------------------------------------------

BriefingMapPoint ProjectBriefingMapPoint(std::uint32_t work, float x, float y, float z) {
  // Turns a point of the relief's space into screen coordinates with the matrix that
  // BriefingMapLogic computed earlier in the frame.
  Vector4 r;
  TransformVector4(r, LoadMatrix4(work + mf::kWorldScreen), Vector4{x, y, z, 1.0f});
  // A w with a zero exponent is a signed zero; 1 / 0 is the largest float
  // with w's sign.
  const float q = guest::VuDiv(1.0f, r[3]);
  BriefingMapPoint p;
  p.x = VuMul(r[0], q);
  p.y = VuMul(r[1], q);
  p.z = VuMul(r[2], q);
  // The fixed-point forms carry 4 fraction bits, so 100.5 becomes 1608. They go into packets,
  // while the float forms serve the distance test in DrawBriefingMarkers.
  p.ix = guest::VuFloatToFixed4(p.x);
  p.iy = guest::VuFloatToFixed4(p.y);
  p.iz = guest::VuFloatToFixed4(p.z);
  // Taken from w before the division. Its sign is what lets DrawBriefingMarkers drop points behind
  // the camera.
  p.iw = guest::VuFloatToFixed4(r[3]);
  return p;
}

void DrawBriefingMap(std::uint32_t work) {
  const std::uint32_t context = MainContextAddress();
  OtCreate(work, 1);
  // Packets join the context's list, and no kick follows here, unlike the movie part, which fills
  // and kicks a list of its own.
  StartPacketList(context + packet_field::kVif1List, work);
  DrawBriefingRelief(work);
  const std::uint32_t state = LoadU32(work + bf::kPartState);
  // Markers wait until the fade-in is over and stay through closing, as kClosing is the higher
  // state.
  if (state >= kInteractive) DrawBriefingMarkers(work);
  DrawBlackFade(LoadF32(work + bf::kMapFade + fade_field::kLevel), work, 0);
  DrawPanelDecorations(work, 0, work + bf::kPanel);
  const float shown = LoadF32(kPanelItemShown);
  const std::uint32_t levels = work + bf::kPanel + panel_field::kValues;
  // The values are floats, so +8 belongs to panel item 2 and +16 to item 4. Their contents are
  // drawn only once the item has opened far enough.
  if (LoadF32(levels + 8) > shown) DrawBriefingDataPanel(work);
  if (LoadF32(levels + 16) > shown) DrawBriefingMiniMap(work);
  // The text goes as soon as closing begins, while panel and map fade out.
  if (state < kClosing) {
    DrawMessageBoxText(work, 0, work + bf::kBox);
    DrawTypewriterText(work, 0, work + bf::kBox);
  }
  DrawBlackFade(LoadF32(work + bf::kPageFade + fade_field::kLevel), work, 0);
  DrawPageBackground(work, 0, MenuBackgroundRecord());
}

void DrawBriefingRelief(std::uint32_t work) {
  // The colour table into the scratchpad, bits 3 and 4 of the index swapped.
  const std::uint32_t colours = LoadU32(work + mf::kColours);
  for (std::uint32_t o = 0; o < 256; ++o) {
    // Entry 8 is read from 16 and entry 16 from 8, while entry 24 has both bits set and stays.
    // This undoes the order in which the GS keeps 256-colour palettes (CSM1), so the loop below
    // can index by height.
    const std::uint32_t from = ((o >> 1) & 8u) | ((o & 8u) << 1) | (o & 0xE7u);
    StoreU32(kScratchColours + 4 * o, LoadU32(colours + 4 * from));
  }

  // Without the pictures' set-up chain the dots have no picture to draw.
  const std::uint32_t pictures = PageSubFile(menu_pages::kBriefing, work, 2);
  if (pictures == 0) return;
  // The call tag comes first so that the chain uploading the pictures runs before the sprites that
  // use them.
  const std::uint32_t start = PacketPointer();
  const std::uint32_t header = WriteDmaCallTag(start, pictures);
  GifWriter g{Write2DEnvPacket(header + 16)};
  g.AdTag(1, true);
  g.Ad(gs_reg::kAlpha2, kAddSourceAlpha);
  g.Tag(1, true, kGifRegList, 2, gs_reg::kPrim | gs_reg::kTex0_2 << 4);
  g.Word(kSpritePrim);
  g.Word(kDotsTex0);
  // From here on the run owns the write position. g.at no longer moves, so nothing more may be
  // written through g, and the packet's end comes from Finish.
  ReliefDotRun dots(g.at);

  const std::uint32_t heights = LoadU32(work + mf::kHeightMap);
  const float width = Width(work);
  // The visible area is sampled with 128 x 128 dots whatever its width, so zooming in shows finer
  // steps of the map and not more dots.
  const float step = FpuDiv(width, 128.0f);
  const float half = FpuDiv(width, 2.0f);
  // Shifts from centre-based to corner-based coordinates. At the start width with centre 0 this is
  // 0 and the step is 4096.
  const float z0 = FpuSub(FpuAdd(LoadF32(work + mf::kCentreZ), kMapHalf), half);
  const float x0 = FpuSub(FpuAdd(LoadF32(work + mf::kCentreX), kMapHalf), half);
  // Heights are scaled with the zoom: half the width doubles the lift, which keeps slopes in
  // proportion to the ground.
  const float lift = -FpuDiv(320.0f, width);
  std::int32_t row_heights[256];
  for (std::int32_t i = 0; i < 128; ++i) {
    // Doubling gives a map cell in the upper bits and 12 bits of fraction. At the start width a
    // step of 4096 becomes 8192, two cells a row.
    const std::int32_t mz = FpuFloatToInt(FpuMul(2.0f, FpuAdd(z0, FpuMul(static_cast<float>(i), step))));
    // 0xFFFFF is the last position of 256 cells. Rows that a view near the border reaches beyond
    // the map are left out, as are columns below.
    if (mz < 0 || mz > 0xFFFFF) continue;
    const std::uint32_t row = static_cast<std::uint32_t>(mz) >> 12;
    const std::int32_t row_frac = mz & 0xFFF;
    // The last row has no neighbour and is blended with itself.
    const std::uint32_t next_row = std::min(row + 1, 255u);
    for (std::uint32_t c = 0; c < 256; ++c) {
      const std::int32_t f = LoadU8(heights + 256 * row + c), gr = LoadU8(heights + 256 * next_row + c);
      // Blends two rows with 12 fraction bits: heights 10 and 14 at fraction 2048 give 40960 +
      // 8192 = 49152, which is 12.0. Doing the row once saves repeating it for its 128 dots.
      row_heights[c] = std::clamp(f * 4096 + (gr - f) * row_frac, 0, 0xFF000);
    }
    for (std::int32_t j = -64; j < 64; ++j) {
      const std::int32_t mx = FpuFloatToInt(FpuMul(2.0f, FpuAdd(x0, FpuMul(static_cast<float>(j + 64), step))));
      if (mx < 0 || mx > 0xFFFFF) continue;
      const std::uint32_t c = static_cast<std::uint32_t>(mx) >> 12;
      const std::int32_t e = row_heights[c], e_next = row_heights[std::min(c + 1, 255u)];
      const std::int32_t h = e + (WrapMul(e_next - e, mx & 0xFFF) >> 12);
      // Columns run toward negative x and rows toward positive z, 128 units apart around the
      // origin. A height of 0x80000, the middle of the range, lands at y = 0.
      const BriefingMapPoint p = ProjectBriefingMapPoint(
          work, static_cast<float>(-128 * j), FpuMul(lift, static_cast<float>(h - 0x80000)),
          static_cast<float>(128 * (i - 64)));
      // One unsigned comparison tests both sides, since a value below 0x6C00 wraps to a huge
      // number. The range starts at pixel 1728, 320 left of the centre at 2048.
      if (static_cast<std::uint32_t>(WrapSub(p.ix, 0x6C00)) > 10280u) continue;
      // The same test downward, starting at pixel 1824, 224 above the centre.
      if (static_cast<std::uint32_t>(WrapSub(p.iy, 0x7200)) > 7208u) continue;
      // Adding 2048 rounds to the nearest table entry: 10.5 is 43008, and 45056 >> 12 gives 11.
      const std::uint32_t colour = LoadU32(kScratchColours + 4 * ((static_cast<std::uint32_t>(WrapAdd(h, 2048)) >> 12) & 0xFFu));
      dots.Sprite(colour, p.ix, p.iy);
    }
  }
  OtInsertPacket(work, 0, start, CloseDirectPacket(header, dots.Finish()));
}

void DrawBriefingMarkers(std::uint32_t work) {
  const std::uint32_t index = MissionIndex(work);
  const std::uint32_t entry = LoadU32(kMarkerTableWord) + 8 * index;
  std::uint32_t count = LoadU32(entry);
  const std::uint32_t records = LoadU32(entry + 4);
  if (count > kMaxMarkers) {
    LogOnce("frontend:briefing-map-marker-count", platform::kLogWarn, "game",
            "briefing map: mission %u lists %u markers; the first %u are drawn", index, count, kMaxMarkers);
    count = kMaxMarkers;
  }

  const std::uint32_t start = PacketPointer();
  // The first 16 bytes stay free for the header that CloseDirectPacket is pointed at below.
  GifWriter g{Write2DEnvPacket(start + 16)};
  g.AdTag(2, true);
  g.Ad(gs_reg::kAlpha2, kAddSource);
  g.Ad(gs_reg::kTex0_2, kDotsTex0);

  const float width = Width(work);
  const float half = FpuDiv(width, 2.0f);
  // The relief spans 128 dots of 128 units, so 16384 over the width puts markers into the same
  // space and they stay on their ground at any zoom.
  const float scale = FpuDiv(16384.0f, width);
  const float cx = LoadF32(work + mf::kCentreX), cz = LoadF32(work + mf::kCentreZ);
  const float lift = LoadF32(kMarkerLift);
  // A marker's point through the camera, when it is on the screen.
  const auto project = [&](float dx, float height, float dz, BriefingMapPoint& p) {
    // The x sign is flipped exactly as for the relief's columns; without it the markers would be
    // mirrored against the ground.
    p = ProjectBriefingMapPoint(work, FpuMul(-scale, dx), FpuAdd(FpuMul(3.5f, height), lift), FpuMul(scale, dz));
    // Positions must fit the 16 bits of a vertex coordinate, w must not be negative, and the point
    // may lie at most 1920 pixels from the centre either way.
    return p.ix >= 0 && p.ix <= 65535 && p.iy >= 0 && p.iy <= 65535 && p.iw >= 0 &&
           std::fabs(FpuSub(p.x, 2048.0f)) <= 1920.0f && std::fabs(FpuSub(p.y, 2048.0f)) <= 1920.0f;
  };
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::uint32_t marker = records + kMarkerRecordSize * n;
    // Marker positions are moved by 4096, and z is also reversed, to match the map's centred axes
    // before the view's centre is taken off.
    const float dx = FpuSub(FpuSub(LoadF32(marker), 4096.0f), cx);
    const float dz = FpuSub(FpuSub(4096.0f, LoadF32(marker + 12)), cz);
    if (std::fabs(dx) > half || std::fabs(dz) > half) continue;
    const std::uint32_t kind = LoadU8(marker + 16), side = LoadU8(marker + 17);
    // Both bytes index tables of five entries, so other values are skipped before any lookup.
    if (kind >= kMarkerKinds || side >= kSideCount) continue;
    BriefingMapPoint p;
    if (!project(dx, LoadF32(marker + 4), dz, p)) continue;
    const std::uint32_t colour = LoadU32(kSideColours + 4 * side);
    PictureSprite(g, colour, p.ix, p.iy, kMarkerPictures + 16 * kind);
    // Side 0 also gets a frame around the picture and a label 21 pixels to the right and 6 up.
    if (side == 0) {
      PictureSprite(g, colour, p.ix, p.iy, kFramePicture);
      PictureSprite(g, colour, p.ix + 336, p.iy - 96, kLabelPicture);
    }
    BriefingMapPoint foot;
    // Kind 4 carries a second height. If that point projects, a vertical line joins the two and a
    // cross 8 by 4 pixels marks the foot; otherwise the lines are left out.
    if (kind == 4 && project(dx, LoadF32(marker + 8), dz, foot)) {
      const std::int32_t x = p.ix, y1 = p.iy, y2 = foot.iy;
      // Three loops of four registers, matching the three strokes: the upright first, then the two
      // diagonals of the cross.
      g.Tag(3, true, kGifRegList, 4, gs_reg::kPrim | gs_reg::kRgbaq << 4 | gs_reg::kXyz2 << 8 | gs_reg::kXyz2 << 12);
      const std::uint64_t line_colour = LerpColor(0.5f, 0, colour);
      const std::int64_t lines[3][4] = {{x, y1, x, y2}, {x - 64, y2 - 32, x + 64, y2 + 32}, {x + 64, y2 - 32, x - 64, y2 + 32}};
      for (const auto& l : lines) {
        g.Word(kLinePrim);
        g.Word(line_colour);
        g.Word(XyWord(l[0], l[1]));
        g.Word(XyWord(l[2], l[3]));
      }
    }
  }
  OtInsertPacket(work, 0, start, CloseDirectPacket(start, g.at));
}

void DrawBriefingMiniMap(std::uint32_t work) {
  const std::uint32_t pictures = PageSubFile(menu_pages::kBriefing, work, 2);
  if (pictures == 0) return;
  const std::uint32_t start = PacketPointer();
  const std::uint32_t header = WriteDmaCallTag(start, pictures);
  GifWriter g{Write2DEnvPacket(header + 16)};
  const float width = Width(work);
  // Uses the same scaling as the cursor in SelectBriefingMapView, but from the eased centre, so
  // the rectangle glides along with the camera.
  const std::int32_t u = FpuFloatToInt(FpuDiv(LoadF32(work + mf::kCentreX), 256.0f));
  const std::int32_t t = FpuFloatToInt(FpuDiv(FpuMul(LoadF32(work + mf::kCentreZ), 15.0f), 4096.0f));
  // Half the visible width in mini-map units: 524288 gives 1024 across and 960 down, the whole
  // map, and 131072 gives 256 and 240.
  const std::int32_t o = FpuFloatToInt(FpuDiv(width, 512.0f));
  const std::int32_t l = FpuFloatToInt(FpuDiv(FpuMul(width, 15.0f), 8192.0f));
  // The clamps keep the rectangle inside the mini-map when a view reaches over the border.
  const std::int32_t x0 = std::max(WrapAdd(WrapSub(u, o), 1408), 384);
  const std::int32_t x1 = std::min(WrapAdd(WrapAdd(u, o), 1408), 2432);
  const std::int32_t y0 = std::max(WrapAdd(WrapSub(t, l), 4304), 3344);
  const std::int32_t y1 = std::min(WrapAdd(WrapAdd(t, l), 4304), 5264);
  // The count must equal the register writes below: nine for the picture and seven for the
  // outline.
  g.AdTag(16, true);
  // With the offset at 0 the coordinates count from the screen corner, so x = 400 is pixel 25,
  // unlike the relief's, which are centred on 2048.
  g.Ad(gs_reg::kXyoffset2, 0);
  g.Ad(gs_reg::kAlpha2, kAddSource);
  g.Ad(gs_reg::kTex0_2, kMiniMapTex0);
  g.Ad(gs_reg::kPrim, kSpritePrim);
  g.Ad(gs_reg::kRgbaq, 0xD1C1A9);
  g.Ad(gs_reg::kUv, UvWord(8, 8));
  g.Ad(gs_reg::kXyz2, XyWord(400, 3360));
  g.Ad(gs_reg::kUv, UvWord(2056, 1928));
  g.Ad(gs_reg::kXyz2, XyWord(2688, 5258));
  // The current view's rectangle, a closed line strip.
  g.Ad(gs_reg::kPrim, kLinePrim);
  g.Ad(gs_reg::kRgbaq, 0x1067);
  g.Ad(gs_reg::kXyz2, XyWord(x0, y0));
  g.Ad(gs_reg::kXyz2, XyWord(x1, y0));
  g.Ad(gs_reg::kXyz2, XyWord(x1, y1));
  g.Ad(gs_reg::kXyz2, XyWord(x0, y1));
  // Four sides need five points, so the first is repeated.
  g.Ad(gs_reg::kXyz2, XyWord(x0, y0));
  OtInsertPacket(work, 0, start, CloseDirectPacket(header, g.at));
}

void DrawBriefingDataPanel(std::uint32_t work) {
  const std::uint32_t index = MissionIndex(work);
  const float g = FpuMul(LoadF32(work + bf::kPanel + panel_field::kTimerA), 90.0f);
  const auto level = [g](float less) { return FpuSub(g, less); };
  constexpr std::uint32_t kBufferSize = 64;
  GuestFrame frame(kBufferSize);
  // One buffer serves all formatted texts, so each is drawn before the next is formatted. The
  // total comes last because its length is still read from the buffer at the end.
  const std::uint32_t buffer = frame.at(0);
  const auto time_text = [&](std::uint32_t format, std::uint32_t field) {
    // Split into whole seconds and milliseconds: 83.456 becomes 83456, then 83 and 456.
    const std::int32_t ms = FpuFloatToInt(FpuMul(LoadF32(work + field), 1000.0f));
    return FormatInto(buffer, kBufferSize, format, {SignedWord(ms / 1000), SignedWord(ms % 1000)});
  };
  const auto score_text = [&](std::int32_t value) {
    return value < 0 ? FormatInto(buffer, kBufferSize, kNoScoreFormat, {})
                     : FormatInto(buffer, kBufferSize, kScoreFormat, {SignedWord(value)});
  };
  // Four 2-byte scores make 8 bytes a mission, so index 2 starts at +16.
  const std::uint32_t scores = kTargetScores + 8 * index;
  const std::int32_t a = LoadS16(scores), b = LoadS16(scores + 2), c = LoadS16(scores + 4), d = LoadS16(scores + 6);

  Begin2DFrame(work, 0);
  DrawMenuText(g, 640, 1200, 4, LoadU32(kMissionTitles + 20 * index));
  DrawMenuText(level(8.0f), 640, 2512, 4, 0x408A18u);
  DrawMenuText(level(16.0f), 640, 2688, 4, time_text(kTimeFormatA, mf::kTimes));
  DrawMenuText(level(24.0f), 640, 2864, 4, time_text(kTimeFormatB, mf::kTimes + 4));
  DrawMenuText(level(16.0f), 8064, 1200, 4, 0x408A48u);
  DrawMenuTextColored(level(24.0f), 8064, 1376, 10, 0x4110E0u, 0x6176FF);
  DrawMenuTextColored(level(32.0f), 8064, 1552, 10, 0x4110E0u, 0x7CC1ED);
  DrawMenuTextColored(level(40.0f), 8064, 1728, 10, 0x4110E0u, 0xCCC6C0);
  DrawMenuText(level(25.0f), 8288, 1376, 4, LoadU32(0x3A54ACu));
  DrawMenuText(level(33.0f), 8288, 1552, 4, LoadU32(0x3A54B0u));
  DrawMenuText(level(41.0f), 8288, 1728, 4, LoadU32(0x3A54B4u));
  DrawMenuText(level(24.0f), 8064, 2272, 4, 0x4110E8u);
  DrawMenuText(level(32.0f), 8064, 2448, 3, LoadU32(0x3A5498u));
  DrawMenuText(level(40.0f), 8064, 2656, 3, score_text(a));
  DrawMenuText(level(40.0f), 8064, 2928, 3, LoadU32(0x3A549Cu));
  DrawMenuText(level(48.0f), 8064, 3136, 3, score_text(b));
  DrawMenuText(level(48.0f), 8064, 3408, 3, LoadU32(0x3A54A0u));
  DrawMenuText(level(56.0f), 8064, 3616, 3, score_text(c));
  DrawMenuTextColored(level(56.0f), 8064, 3888, 3, LoadU32(0x3A54A4u), 0x1C1FA0);
  DrawMenuTextColored(level(64.0f), 8064, 4096, 3, score_text(d), 0x1C1FA0);
  DrawMenuText(level(64.0f), 8064, 4368, 3, LoadU32(0x3A54A8u));
  // One missing score among the first three makes the total missing too, instead of adding the -1
  // into it. The fourth score is shown but never counted.
  const bool no_total = a < 0 || b < 0 || c < 0;
  const std::uint32_t total = score_text(no_total ? -1 : a + b + c);
  DrawMenuText(level(72.0f), 8064, 4576, 3, total);
  End2DFrame();

  // The typing sound plays while the total is still being revealed; some
  // frames after it the panel's first timer stops.
  const float left = FpuSub(level(64.0f), static_cast<float>(sce::GuestStringLength(total) + 8));
  if (left < 0.0f) PlaySoundEffect(0, kSoundTextTick);
  if (left > 6.0f) {
    const std::uint32_t panel = work + bf::kPanel;
    StoreU16(panel + panel_field::kFlags, LoadU16(panel + panel_field::kFlags) & ~kPanelTimerA);
  }
}

}  // namespace tavo::game
