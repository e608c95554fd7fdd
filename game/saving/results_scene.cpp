/*
 * Runs the results scene shown after a mission: it replays the debrief log on a map, counts up the
 * destroyed units and grades the player. SceneResults dispatches one step function per call; the
 * steps set up state, load an archive, open the text window, fade in (5), run (4) and fade out
 * (6). While running, each tick starts due events, reads a log frame every tenth tick and
 * interpolates unit poses for the drawing calls. The shared state lies in guest memory behind a
 * few pointer words, so those words must be set before the helpers that read them are used. The
 * tallies must be complete before StoreMissionResult copies them into the mission result.
 */
#include "saving/results_scene.h"

#include <algorithm>

#include "framework/arena.h"
#include "framework/cd_loader.h"
#include "framework/display.h"
#include "framework/flight_overlay.h"
#include "framework/maths.h"
#include "framework/menu_2d.h"
#include "framework/menu_page.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "framework/sprite_packets.h"
#include "framework/text_window.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "framework/guest_frame.h"
#include "saving/results_drawing.h"
#include "saving/mission_records.h"
#include "session_log.h"
#include "sound/sound.h"
#include "vu0_math.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuMul;
using guest::FpuSub;
using guest::GuestCallArgs;
using guest::GuestCallResult;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadS8;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
namespace rs = results_state;
namespace ru = replay_unit;
namespace rc = results_constant;
namespace tw = text_window_field;

namespace {

namespace dl = debrief_log;
// More records than a frame can hold (every unit at most once per kind): a
// log that runs past it is broken and its frame ends there.
constexpr std::uint32_t kMaxFrameRecords = 512;

// CD files of the results archives.
constexpr std::uint32_t kTwoPlayerArchive = 353;
constexpr std::uint32_t kSpecialArchive = 354;
// Added to the data index in campaign and free missions, so index 3 loads file 337. Two-player and
// special missions use the fixed files above instead.
constexpr std::uint32_t kCampaignArchiveBase = 334;
constexpr std::uint32_t kResultsMusic = 38;

// These accessors read their pointer word again on each call. They give usable addresses once
// InitResultsScene, or InitResultsWindow for Window(), has stored the allocation.
std::uint32_t Context() { return MainContextAddress(); }
std::uint32_t State() { return LoadU32(kResultsStateWord); }
std::uint32_t Block() { return LoadU32(kResultsBlockWord); }
std::uint32_t Window() { return LoadU32(kResultsWindowWord); }
std::uint8_t Flags() { return LoadU8(State() + rs::kFlags); }
// The flags occupy one byte, so bits above 7 of the argument are dropped. Callers read, change and
// write the whole byte, because a plain store would lose the other flags.
void SetFlags(std::uint32_t flags) { StoreU8(State() + rs::kFlags, static_cast<std::uint8_t>(flags)); }
std::uint8_t UnitFlags(std::uint32_t u) { return LoadU8(u + ru::kFlags); }
void SetUnitFlags(std::uint32_t u, std::uint32_t f) { StoreU8(u + ru::kFlags, static_cast<std::uint8_t>(f)); }
std::uint32_t Mode() { return LoadU8(State() + rs::kMode); }
std::uint32_t DataIndex() { return LoadU8(ResultsSnapshotAddress() + results_snapshot::kDataIndex); }

void CopyVector(std::uint32_t dst, std::uint32_t src) {
  for (std::uint32_t i = 0; i < 16; i += 4) StoreU32(dst + i, LoadU32(src + i));
}
void StoreVector(std::uint32_t dst, float x, float y, float z, float w) {
  StoreF32(dst, x);
  StoreF32(dst + 4, y);
  StoreF32(dst + 8, z);
  StoreF32(dst + 12, w);
}

// The number of events of a snapshot unit, at most the 16 it has room for.
std::uint32_t EventCount(std::uint32_t entry) {
  const std::uint32_t n = LoadU8(entry + snapshot_unit::kEventCount);
  if (n > kMaxUnitEvents) {
    LogOnce("results:event-count", platform::kLogWarn, "game",
            "results: a unit lists %u events, the first %u are replayed", n, kMaxUnitEvents);
    return kMaxUnitEvents;
  }
  return n;
}
// The current event index, limited to the events there are.
std::uint32_t EventIndex(std::uint32_t u, std::uint32_t count) {
  // The result equals `count` once the last event has been replayed. It is then no valid event
  // number, and callers that read an event must limit it to count - 1 themselves.
  const std::int32_t i = LoadS32(u + ru::kEvent);
  return static_cast<std::uint32_t>(std::clamp<std::int32_t>(i, 0, static_cast<std::int32_t>(count)));
}
std::uint32_t MarkerAddress(std::uint32_t u, std::uint32_t index) {
  // The index can be 16 when a unit with all 16 events has finished them; the limit then gives the
  // last marker rather than an address past the array.
  return LoadU32(u + ru::kMarkers) + kMarkerSize * std::min(index, kMaxUnitEvents - 1);
}

void EmptyTrail(std::uint32_t u) {
  // Equal head and tail mean an empty ring. InterpolateUnits advances the head before writing, so
  // the first sample after this goes into slot 1.
  const std::uint32_t trail = LoadU32(u + ru::kTrail);
  StoreU16(trail + kTrailHead, 0);
  StoreU16(trail + kTrailTail, 0);
}

// A side's tally block and its entries.
std::uint32_t SideTally(std::uint32_t side) { return LoadU32(State() + rs::kSideTallies) + kSideTallySize * side; }
// Each side block starts with a pointer to its own array of entries, hence the extra load. The
// side total sits in the block itself.
std::uint32_t TallyEntryAddress(std::uint32_t side, std::uint32_t entry) {
  return LoadU32(SideTally(side)) + kTallyEntrySize * entry;
}
void AddSideTotal(std::uint32_t side, std::uint32_t score) {
  const std::uint32_t t = SideTally(side) + kSideTallyTotal;
  // Totals are 16-bit and wrap at 65536; the same holds for the scene score in AddScore.
  StoreU16(t, static_cast<std::uint16_t>(LoadU16(t) + score));
}
void AddScore(std::uint32_t score) {
  const std::uint32_t s = State() + rs::kScore;
  StoreU16(s, static_cast<std::uint16_t>(LoadU16(s) + score));
}

// Tallies one destroyed unit for the side of the player credited with it.
// `players_entry`: a destroyed player counts in the players' entry.
void TallyDestroyedUnit(std::uint32_t unit_index, std::uint32_t entry, std::uint32_t side, bool players_entry) {
  const std::uint32_t type = LoadU8(entry + snapshot_unit::kType);
  const std::uint32_t score = LoadU16(entry + snapshot_unit::kScore);
  const std::uint32_t state = State();
  // Aircraft are counted twice: in a list with one entry per type, and in the side's aircraft or
  // players' entry. The list is shared by both sides.
  if (IsAircraftType(type)) {
    const std::uint32_t list = LoadU32(state + rs::kAircraftList);
    const std::uint32_t n = std::min<std::uint32_t>(LoadU8(state + rs::kAircraftCount), kAircraftListEntries);
    std::uint32_t found = n;
    // Looks for an entry of this type. `found` stays at n when there is none, which the branches
    // below use to tell an update from an append.
    for (std::uint32_t i = 0; i < n; ++i) {
      if (LoadU8(list + kTallyEntrySize * i) == type) {
        found = i;
        break;
      }
    }
    if (found < n) {
      AddTallyEntry(list + kTallyEntrySize * found, score);
    } else if (n < kAircraftListEntries) {
      const std::uint32_t e = list + kTallyEntrySize * n;
      StoreU8(e, static_cast<std::uint8_t>(type));
      // A fresh entry is written in full with count 1, so whatever the arena or an earlier tally
      // left in the slot does not matter.
      StoreU8(e + kTallyCount, 1);
      StoreU8(e + kTallyNameIndex, LoadU8(entry + snapshot_unit::kNameIndex));
      StoreU16(e + kTallyScore, static_cast<std::uint16_t>(score));
      StoreU8(state + rs::kAircraftCount, static_cast<std::uint8_t>(n + 1));
    } else {
      return;  // a ninth aircraft type: neither listed nor counted
    }
    // The scene score adds up both sides, while AddSideTotal keeps them apart. This is reached
    // only when the type was found or had room in the list.
    AddScore(score);
    AddTallyEntry(TallyEntryAddress(side, players_entry && unit_index < 2 ? kTallyPlayers : kTallyAircraft), score);
    AddSideTotal(side, score);
    return;
  }
  // Whatever is neither aircraft nor naval counts as ground: types 96 to 207, and 218, 219 and
  // 227.
  AddTallyEntry(TallyEntryAddress(side, IsNavalType(type) ? kTallyNaval : kTallyGround), score);
  AddSideTotal(side, score);
  AddScore(score);
}

// Whether a destroyed unit may be tallied: a player, or a unit not on the
// players' side.
bool Tallyable(std::uint32_t unit_index, std::uint32_t entry) {
  return unit_index < 2 || LoadU8(entry + snapshot_unit::kSide) != 0;
}

// An angle from its log byte: byte x scale / 255, brought below the wrap.
float LogAngle(std::uint8_t byte, std::uint32_t scale_constant, std::uint32_t wrap_constant) {
  const float scale = LoadF32(scale_constant);
  // Byte 255 gives the full scale. If that lies above the wrap value the scale is taken off again,
  // leaving about 0, so bytes 0 and 255 then mean the same angle.
  float a = FpuDiv(FpuMul(static_cast<float>(byte), scale), 255.0f);
  if (a > LoadF32(wrap_constant)) a = FpuSub(a, scale);
  return a;
}

// Position, angles and direction of a unit record into the given slots.
void ReadUnitRecord(std::uint32_t record, std::uint32_t position, std::uint32_t angles, std::uint32_t direction,
                    std::uint32_t scale_constant, std::uint32_t wrap_constant) {
  // Positions are logged in steps of 8 units as signed 16-bit values: 100 becomes 800, and the
  // reach is -262144 to 262136. Event positions in RunReplayTick use the same scale.
  const auto coordinate = [&](std::uint32_t i) {
    return static_cast<float>(LoadS16(record + dl::kPosition + 2 * i) * 8);
  };
  const auto angle = [&](std::uint32_t i) {
    return LogAngle(LoadU8(record + dl::kAngles + i), scale_constant, wrap_constant);
  };
  // Signed byte to a direction component: 127 gives 1.0 and -127 gives -1.0.
  const auto unit = [&](std::uint32_t i) {
    return FpuDiv(static_cast<float>(LoadS8(record + dl::kDirection + i)), 127.0f);
  };
  // The fourth component is 1 for a point and 0 for angles and directions, so that a matrix
  // translation would move only the position.
  StoreVector(position, coordinate(0), coordinate(1), coordinate(2), 1.0f);
  StoreVector(angles, angle(0), angle(1), angle(2), 0.0f);
  StoreVector(direction, unit(0), unit(1), unit(2), 0.0f);
}

// Up and forward vectors: the rotation by the angles applied to the axes.
void AxesFromAngles(std::uint32_t angles, std::uint32_t up, std::uint32_t forward) {
  // The rotation takes guest addresses, so the two axis vectors need 32 bytes of guest memory for
  // the length of the call.
  GuestFrame frame(32);
  StoreVector(frame.at(0), 0.0f, 1.0f, 0.0f, 0.0f);
  StoreVector(frame.at(16), 0.0f, 0.0f, 1.0f, 0.0f);
  RotateVectorByAngles(up, angles, frame.at(0));
  RotateVectorByAngles(forward, angles, frame.at(16));
}

// The unit index of a record when it names a unit of the snapshot.
bool RecordUnit(std::uint32_t record, std::uint32_t* index) {
  const std::uint32_t i = LoadU8(record + dl::kUnitIndex);
  // The index comes from log data and is used to address the replay unit array, which has
  // ResultsUnitCount() entries. On failure `*index` is left untouched.
  if (i >= ResultsUnitCount()) {
    LogOnce("results:log-unit", platform::kLogWarn, "game",
            "results: the debrief log names unit %u of %u (record skipped)", i, ResultsUnitCount());
    return false;
  }
  *index = i;
  return true;
}

// Walks the records of one log frame from `p` (just past the header), calling
// `each(kind, record)` for each; returns the position after the frame: on
// its 255, or past a 0 terminator and the byte after it.
template <typename Each>
std::uint32_t WalkFrameRecords(std::uint32_t p, Each each) {
  // A frame that starts with 0 holds no records; its terminator and the byte after it are still
  // skipped.
  if (LoadU8(p) == 0) return p + 2;
  for (std::uint32_t n = 0; n < kMaxFrameRecords; ++n) {
    const std::uint8_t kind = LoadU8(p);
    if (kind == dl::kUnitRecord) {
      each(kind, p);
      p += dl::kUnitRecordBytes;
    } else if (kind == dl::kRemovedRecord) {
      each(kind, p);
      p += dl::kRemovedRecordBytes;
    } else {
      // The length of an unknown kind is not known, so the walk cannot step over it to a later
      // record.
      LogOnce("results:log-kind", platform::kLogWarn, "game",
              "results: debrief log record of kind %u at 0x%08X (the frame ends there)", kind, p);
      return p;
    }
    // The terminator is tested after each record, before the byte is taken as a kind. On 255 the
    // position stays on that byte, so the next frame read sees it as its header.
    const std::uint8_t next = LoadU8(p);
    if (next == dl::kEnd) return p;
    if (next == 0) return p + 2;
  }
  LogOnce("results:log-frame", platform::kLogWarn, "game",
          "results: a debrief log frame of more than %u records (the frame ends there)", kMaxFrameRecords);
  return p;
}

// Reads one frame of the log, which covers one second or ten ticks. It rebuilds which units are
// shown, then peeks at the following frame to prepare the movement of the coming ten ticks.
// RunReplayTick must call it when the tick is a multiple of 10, before InterpolateUnits.
void ReadLogFrame() {
  const std::uint32_t state = State();
  const std::uint32_t units = ResultsUnitCount();
  const std::int32_t tick = LoadS32(state + rs::kTick);
  StoreU8(state + rs::kShownUnits, 0);
  StoreU16(state + rs::kSecond, static_cast<std::uint16_t>(tick / 10));
  for (std::uint32_t i = 0; i < units; ++i) {
    const std::uint32_t u = ReplayUnitAddress(i);
    StoreU8(u + ru::kShown, kUnitNotShown);
    // Presence is worked out anew for each frame. The removed, marker and curve flags carry over
    // from earlier seconds.
    SetUnitFlags(u, UnitFlags(u) & ~kUnitPresent);
  }
  std::uint32_t p = LoadU32(state + rs::kLogPosition);
  const std::uint8_t header = LoadU8(p);
  p += 4;
  // An end header yields no records, so the units stay absent and hidden and their trails are
  // emptied below.
  if (header != dl::kEnd) {
    p = WalkFrameRecords(p, [&](std::uint8_t kind, std::uint32_t record) {
      std::uint32_t index = 0;
      if (!RecordUnit(record, &index)) return;
      const std::uint32_t u = ReplayUnitAddress(index);
      if (kind == dl::kRemovedRecord) {
        // This record carries no pose here: the unit counts as present, which keeps its trail, but
        // it is not marked as shown and InterpolateUnits skips it.
        SetUnitFlags(u, UnitFlags(u) | kUnitPresent | kUnitFixed);
        return;
      }
      std::uint32_t f = (UnitFlags(u) | kUnitPresent) & ~kUnitFixed;
      // With the hit bit set the unit starts afresh: its old trail is dropped and the removed and
      // marker states end, so that it can be shown again.
      if (LoadU8(record + dl::kHitFlag) & 1u) {
        if (f & (kUnitRemoved | kUnitMarker)) EmptyTrail(u);
        const std::uint32_t entry = ResultsSnapshotUnit(index);
        const std::uint32_t count = EventCount(entry);
        // A marker still growing would have moved the event index on when it finished. As it is
        // cut short here, the step is made now, for example from event 0 to 1 of 2. If the marker
        // had already finished, RunReplayTick has made that step.
        if ((f & kUnitMarker) && EventIndex(u, count) < count) {
          StoreU32(u + ru::kEvent, EventIndex(u, count) + 1);
        }
        f &= ~(kUnitRemoved | kUnitMarker);
      }
      SetUnitFlags(u, f);
      // The new flags are stored first, so a removed unit still counts as present although it gets
      // no pose and is not shown.
      if (f & kUnitRemoved) return;
      const std::uint32_t entry = ResultsSnapshotUnit(index);
      // A shown unit holds its own index here; kUnitNotShown marks the others.
      StoreU8(u + ru::kShown, static_cast<std::uint8_t>(index));
      StoreU8(u + ru::kType, LoadU8(entry + snapshot_unit::kType));
      StoreU8(u + ru::kSide, LoadU8(entry + snapshot_unit::kSide));
      ReadUnitRecord(record, u + ru::kPosition, u + ru::kAngles, u + ru::kDirection, rc::kAngleScale, rc::kAngleWrap);
      AxesFromAngles(u + ru::kAngles, u + ru::kUp, u + ru::kForward);
      // The next pose starts as a copy of the current one. If the look ahead finds no record for
      // the unit, blending up and forward then gives no turn.
      for (const auto& [now, next] : {std::pair{ru::kPosition, ru::kNextPosition}, std::pair{ru::kAngles, ru::kNextAngles},
                                     std::pair{ru::kDirection, ru::kNextDirection}, std::pair{ru::kUp, ru::kNextUp},
                                     std::pair{ru::kForward, ru::kNextForward}}) {
        CopyVector(u + next, u + now);
      }
      StoreU8(state + rs::kShownUnits, static_cast<std::uint8_t>(LoadU8(state + rs::kShownUnits) + 1));
    });
  }
  // Saved before the look ahead, which walks the next frame without consuming it; the next call
  // reads that same frame as the current one.
  StoreU32(state + rs::kLogPosition, p);
  for (std::uint32_t i = 0; i < units; ++i) {
    const std::uint32_t u = ReplayUnitAddress(i);
    // A unit missing from this second loses its trail, so that no line joins the place where it
    // vanished to the place where it returns.
    if (!(UnitFlags(u) & kUnitPresent)) EmptyTrail(u);
  }

  // Look ahead into the next second for the curves.
  const std::int32_t last = LoadS16(ResultsSnapshotAddress() + results_snapshot::kLastSecond);
  if (static_cast<std::int32_t>(LoadU16(state + rs::kSecond)) >= last) return;
  if (LoadU8(p) == dl::kEnd) return;
  for (std::uint32_t i = 0; i < units; ++i) {
    const std::uint32_t u = ReplayUnitAddress(i);
    if (UnitFlags(u) & kUnitRemoved) continue;
    // The next frame is walked once for each unit that is not removed, and each walk picks out
    // that unit's record. If a unit appeared twice, the later record would win.
    WalkFrameRecords(p + 4, [&](std::uint8_t kind, std::uint32_t record) {
      if (kind != dl::kUnitRecord || LoadU8(record + dl::kUnitIndex) != i) return;
      SetUnitFlags(u, UnitFlags(u) & ~kUnitFixed);
      ReadUnitRecord(record, u + ru::kNextPosition, u + ru::kNextAngles, u + ru::kNextDirection, rc::kNextAngleScale,
                     rc::kNextAngleWrap);
      const float distance = Distance3(u + ru::kPosition, u + ru::kNextPosition);
      // The first control point lies along the current direction from the current position, the
      // second along the next direction from the next position. Both offsets grow with the
      // distance between the two positions, so a unit that has not moved gets control points on
      // its position.
      sce::MultiplyVectorByScalar(u + ru::kControl1, u + ru::kDirection, FpuMul(distance, LoadF32(rc::kCurveOut)));
      sce::AddVectors(u + ru::kControl1, u + ru::kPosition, u + ru::kControl1);
      sce::MultiplyVectorByScalar(u + ru::kControl2, u + ru::kNextDirection, FpuMul(distance, LoadF32(rc::kCurveIn)));
      sce::AddVectors(u + ru::kControl2, u + ru::kNextPosition, u + ru::kControl2);
      // Set after the control points are written, since this flag makes InterpolateUnits use them.
      SetUnitFlags(u, UnitFlags(u) | kUnitCurve);
      AxesFromAngles(u + ru::kNextAngles, u + ru::kNextUp, u + ru::kNextForward);
    });
  }
}

void InterpolateUnits() {
  const std::uint32_t state = State();
  const std::int32_t tick = LoadS32(state + rs::kTick);
  // Tick 37 gives 0.7: seven tenths of the way from the pose of second 3 to that of second 4. On a
  // tick that has just read a frame it is 0, the current pose itself.
  const float t = FpuDiv(static_cast<float>(tick % 10), 10.0f);
  const std::uint32_t units = ResultsUnitCount();
  GuestFrame frame(48);
  const std::uint32_t weights = frame.at(0), origin = frame.at(16);
  StoreVector(origin, 0.0f, 0.0f, 0.0f, 1.0f);
  for (std::uint32_t i = 0; i < units; ++i) {
    const std::uint32_t u = ReplayUnitAddress(i);
    if (LoadU8(u + ru::kShown) == kUnitNotShown) continue;
    const std::uint8_t f = UnitFlags(u);
    if ((f & (kUnitMarker | kUnitPresent)) == kUnitMarker) {
      CopyVector(u + ru::kInterpolated, u + ru::kNextPosition);
    } else if (f & kUnitCurve) {
      CubicBezierWeights(t, weights);
      EvalCubicBezier(u + ru::kInterpolated, u + ru::kPosition, u + ru::kControl1, u + ru::kControl2,
                      u + ru::kNextPosition, weights);
    } else {
      CopyVector(u + ru::kInterpolated, u + ru::kPosition);
    }
    // The next vector comes first because t weights the first one. Blending shortens unit vectors,
    // two at right angles to about 0.71 at the halfway point, hence the normalisation that
    // follows.
    sce::InterpolateVectors(u + ru::kInterpolatedUp, u + ru::kNextUp, u + ru::kUp, t);
    sce::NormalizeVector(u + ru::kInterpolatedUp, u + ru::kInterpolatedUp);
    sce::InterpolateVectors(u + ru::kInterpolatedForward, u + ru::kNextForward, u + ru::kForward, t);
    sce::NormalizeVector(u + ru::kInterpolatedForward, u + ru::kInterpolatedForward);
    // A camera matrix placed at the origin is a pure rotation from world to unit axes. Its inverse
    // turns unit axes into world axes, and the interpolated position is added last so that it is
    // not rotated.
    sce::BuildCameraMatrix(u + ru::kWorld, origin, u + ru::kInterpolatedForward, u + ru::kInterpolatedUp);
    sce::InvertRigidMatrix(u + ru::kWorld, u + ru::kWorld);
    sce::TranslateMatrix(u + ru::kWorld, u + ru::kWorld, u + ru::kInterpolated);
    // Other units have their world matrix by now and leave no trail.
    if (!IsAircraftType(LoadU8(u + ru::kType))) continue;
    const std::uint32_t trail = LoadU32(u + ru::kTrail);
    // The trail is a ring: the head moves to the next slot and wraps to 0 after the last. One
    // sample is added per tick, so five ticks in one frame add five samples.
    std::uint32_t head = LoadU16(trail + kTrailHead) + 1u;
    if (head > kTrailSamples - 1) head = 0;
    StoreU16(trail + kTrailHead, static_cast<std::uint16_t>(head));
    const std::uint32_t sample = trail + kTrailSampleSize * head;
    // Each sample is four fixed vectors carried into world space by the matrix of this tick, so
    // older samples stay where the unit was.
    for (std::uint32_t k = 0; k < 4; ++k) sce::TransformVector(sample + 16 * k, u + ru::kWorld, kTrailVectors + 16 * k);
    // When the head catches up with the tail the ring is full; moving the tail on gives up the
    // oldest sample and keeps a full ring from looking empty.
    if (LoadU16(trail + kTrailTail) == head) {
      StoreU16(trail + kTrailTail, static_cast<std::uint16_t>((head + 1) % kTrailSamples));
    }
  }
}

void RestartReplay() {
  const std::uint32_t state = State();
  StoreU32(state + rs::kTick, 0);
  StoreU16(state + rs::kSecond, 0);
  StoreU32(state + rs::kFrame, 0);
  StoreU8(state + rs::kShownUnits, 0);
  StoreU32(state + rs::kLogPosition, LoadU32(ResultsSnapshotAddress() + results_snapshot::kDebriefLog));
  // With counting off, the events of later passes are shown but not tallied again. The tallies
  // already made are kept.
  SetFlags(Flags() & ~kResultsCounting);
  for (std::uint32_t i = 0; i < ResultsUnitCount(); ++i) {
    const std::uint32_t u = ReplayUnitAddress(i);
    StoreU32(u + ru::kEvent, 0);
    EmptyTrail(u);
    SetUnitFlags(u, 0);
  }
}

// The player-1 sum of the summary and the followed player and record
// message of the panel.
void PrepareSummary() {
  const std::uint32_t state = State();
  // Added up from the snapshot rather than taken from the scene score, which is still 0 when
  // InitResultsScene calls this. A unit's score counts once for each of its events credited to
  // player 1.
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < ResultsUnitCount(); ++i) {
    const std::uint32_t entry = ResultsSnapshotUnit(i);
    if (!Tallyable(i, entry)) continue;
    const std::uint32_t count = EventCount(entry);
    for (std::uint32_t e = 0; e < count; ++e) {
      if (LoadU8(SnapshotEventAddress(entry, e) + snapshot_event::kCredit) == 1) {
        sum += LoadU16(entry + snapshot_unit::kScore);
      }
    }
  }
  const std::uint32_t followed = LoadU8(LoadU32(kMissionContextWord) + mission_context::kFollowedPlayer);
  StoreU8(state + rs::kFollowed, static_cast<std::uint8_t>(std::min<std::uint32_t>(followed, 2)));
  // Message 0 stands for a beaten score, 1 for a beaten time and 2 for neither. Both tests are
  // strict, so equalling the record gives 2.
  std::uint8_t message = 2;
  if (Mode() == kResultsSpecialMission) {
    const std::uint32_t index = DataIndex();
    const std::uint32_t record = SpecialScoreRecord(index);
    if (LoadU8(kTimedSpecialMissions + index) != 0) {
      const std::uint32_t time = LoadU32(ResultsSnapshotAddress() + results_snapshot::kMissionTime);
      // Offset 8 in the 32-bit times and offset 4 in the 16-bit scores below both select the third
      // entry of the record.
      message = time < LoadU32(record + score_record::kTimes + 8) ? 1 : 2;
    } else {
      message = LoadU16(record + score_record::kScores + 4) < sum ? 0 : 2;
    }
  }
  StoreU8(state + rs::kRecordMessage, message);
}

// Step drawing of steps 5 and 6: the frame without the replay and the panel.
void DrawQuietFrame(bool camera, bool fade, float level) {
  // The fade-in passes `camera` as true to keep the camera updated; the exit passes false and
  // leaves it as it was. `level` is used only when `fade` is set.
  const std::uint32_t block = Block();
  const std::uint32_t table = block + results_block::kTable;
  // The ordering table has to exist before the packet list is started on it and before the draw
  // calls add to it.
  OtCreate(table, results_block::kTableSlots);
  StartPacketList(Context() + packet_field::kVif1List, table);
  if (camera) UpdateResultsCamera(block + results_block::kCamera);
  EaseHighlights(kResultsHighlights, 1, 16);
  ClearResultsViewport(block + results_block::kCamera, table);
  DrawPatternOverlay(1.0f, table, 0, 0);
  DrawStripedBackground(table, 0, kResultsHighlights);
  if (fade) DrawViewportFade(level, table, 0, 0, block + results_block::kCamera);
}

}  // namespace

// --- Addresses and categories ------------------------------------------------------------------

std::uint32_t ResultsSnapshotAddress() { return LoadU32(kResultsSnapshotWord); }
// The index is not checked here or in ReplayUnitAddress; callers keep it below ResultsUnitCount().
std::uint32_t ResultsSnapshotUnit(std::uint32_t index) {
  return LoadU32(ResultsSnapshotAddress() + results_snapshot::kUnits) + snapshot_unit::kBytes * index;
}
std::uint32_t ReplayUnitAddress(std::uint32_t index) { return LoadU32(State() + rs::kUnits) + ru::kSize * index; }
std::uint32_t ResultsUnitCount() { return LoadU8(ResultsSnapshotAddress() + results_snapshot::kUnitCount); }
bool IsAircraftType(std::uint32_t type) { return type < 96; }
bool IsNavalType(std::uint32_t type) { return type >= 208 && type != 218 && type != 219 && type != 227; }

// --- Scene and steps ---------------------------------------------------------------------------

GuestCallResult* SceneResults(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  const std::uint32_t step = LoadU16(Context() + scene_field::kStep);
  // The step selects a function address from a guest table, so a value past its end would call
  // through unrelated memory.
  if (step >= kResultsStepCount) {
    LogOnce("results:step", platform::kLogError, "game", "results scene: step %u has no function (nothing runs)",
            step);
    return result;
  }
  GuestCallArgs args{};
  GuestCallResult ignored{};
  // The step functions get empty arguments and their results are dropped; they pass data on
  // through guest memory and change step with RequestSceneStep.
  guest::CallTranslatedIndirect(&ignored, LoadU32(kResultsStepTable + 4u * step), &args);
  return result;
}

// First step: sets up the display and allocates everything the scene needs from the arena. The
// order matters, because Flags(), Mode() and ReplayUnitAddress() work only once the state word,
// the mode and the unit array are stored.
GuestCallResult* InitResultsScene(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  const std::uint32_t ctx = Context();
  StoreU8(ctx + display_field::kDrawPsm, 0);
  // One 32-bit store fills two 16-bit halves: 0x0280 is 640 in the low one and 0x00E0 is 224 in
  // the high one.
  StoreU32(ctx + display_field::kDisplayWidth, 0x00E00280u);
  StoreU16(ctx + display_field::kDrawWidth, 640);
  StoreU32(ctx + display_field::kClearColour, 0);
  StoreU8(ctx + display_field::kZPsm, 58);
  StoreU8(ctx + display_field::kDepthTest, 3);
  StoreU8(ctx + display_field::kClearMode, 0);
  StoreU16(ctx + display_field::kFlags, static_cast<std::uint16_t>(LoadU16(ctx + display_field::kFlags) | 0x8000u));
  SetupDisplayEnv();

  StoreU32(kResultsBlockWord, ArenaAlloc(results_block::kSize, 16));
  AllocPacketBuffers(ctx + packet_field::kBufferPair, 0x40000);
  StoreU32(ctx + packet_field::kPacketPointer, SwapPacketBuffers(ctx + packet_field::kBufferPair));
  ClearSevenWords(kResultsHighlights);
  StopAllStreams(0.0f);
  StopAllSoundEffects();
  SetStreamFade(0.0f, 0, 255, 255, 1);

  const std::uint32_t snapshot = ResultsSnapshotAddress();
  const std::uint32_t state = ArenaAlloc(rs::kSize, 16);
  StoreU32(kResultsStateWord, state);
  StoreU8(state + rs::kMode, LoadU8(snapshot + results_snapshot::kMode));
  StoreU32(state + rs::kTick, 0);
  StoreU32(state + rs::kLogPosition, LoadU32(snapshot + results_snapshot::kDebriefLog));
  StoreU32(state + rs::kFrame, 0);
  StoreU16(state + rs::kSecond, 0);
  const std::uint32_t units = ResultsUnitCount();
  StoreU32(state + rs::kUnits, ArenaAlloc(units * ru::kSize, 16));
  StoreU8(state + rs::kShownUnits, 0);
  StoreU8(state + rs::kFlags, 0);
  // One timer serves all phases in turn: the fade-in counts it down to 0, the intro counts it up
  // past 5, leaving sets it to 5 and counts it below 0, and the exit fade starts from its own
  // value.
  StoreF32(state + rs::kTimer, LoadF32(rc::kStartTimer));
  StoreU16(state + rs::kScore, 0);
  StoreU32(state + rs::kPoints, 0);
  StoreU8(state + rs::kGrade, 0);
  StoreU8(state + rs::kMarkedDestroyed, 0);

  for (std::uint32_t i = 0; i < units; ++i) {
    const std::uint32_t u = ReplayUnitAddress(i);
    SetUnitFlags(u, 0);
    StoreU32(u + ru::kEvent, 0);
    const std::uint32_t trail = ArenaAlloc(kTrailSize, 16);
    StoreU32(u + ru::kTrail, trail);
    StoreU16(trail + kTrailHead, 0);
    StoreU16(trail + kTrailTail, 0);
    // Room for the full 16 events of each unit. The markers are not cleared here, as RunReplayTick
    // fills one in when its event falls due.
    StoreU32(u + ru::kMarkers, ArenaAlloc(kMarkerSize * kMaxUnitEvents, 16));
  }

  const std::uint32_t list = ArenaAlloc(kTallyEntrySize * kAircraftListEntries, 4);
  StoreU32(state + rs::kAircraftList, list);
  StoreU8(state + rs::kAircraftCount, 0);
  // Credits 1 and 2 select sides 0 and 1. The third block is set up and cleared in the same way.
  const std::uint32_t sides = ArenaAlloc(3 * kSideTallySize, 4);
  StoreU32(state + rs::kSideTallies, sides);
  for (std::uint32_t s = 0; s < 3; ++s) {
    const std::uint32_t tally = ArenaAlloc(4 * kTallyEntrySize, 2);
    StoreU32(sides + kSideTallySize * s, tally);
    for (std::uint32_t e = 0; e < 4; ++e) {
      StoreU8(tally + kTallyEntrySize * e + kTallyCount, 0);
      StoreU16(tally + kTallyEntrySize * e + kTallyScore, 0);
    }
    StoreU16(sides + kSideTallySize * s + kSideTallyTotal, 0);
  }

  const std::uint32_t decorations = ArenaAlloc(48, 4);
  StoreU32(state + rs::kDecorations, decorations);
  // One 12-byte record for each mode, holding two addresses and two bytes. Two-player mode has its
  // own set and the other three share one.
  for (std::uint32_t m = 0; m < 4; ++m) {
    const std::uint32_t d = decorations + 12 * m;
    const bool two = m == kResultsTwoPlayer;
    StoreU32(d, two ? kDecorationsTwoA : kDecorationsA);
    StoreU32(d + 4, two ? kDecorationsTwoB : kDecorationsB);
    StoreU8(d + 8, two ? 5 : 4);
    StoreU8(d + 9, two ? 28 : 29);
  }

  // The intro flag holds the replay back until the timer has run, and the counting flag lets the
  // first pass tally its events.
  SetFlags(Flags() | kResultsIntro | kResultsCounting);
  // Copied on entry, so it stays the campaign total from before this mission's points, whatever
  // happens to the records later.
  StoreU32(state + rs::kPointsBefore, LoadU32(kGameRecordsAddress + game_records::kCampaignPoints));
  PrepareSummary();

  // This campaign entry has no replay and loads no archive. The events are tallied in one go and
  // must be, since StoreMissionResult copies the score, counts and grade they produce.
  if (Mode() == kResultsCampaign && DataIndex() == 18) {
    TallyAllEvents();
    StoreMissionResult();
    LeaveResultsToCampaign();
  } else {
    RequestSceneStep(1);
  }
  return result;
}

GuestCallResult* LoadResultsData(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  // The campaign formula also serves free missions; the two tests below replace it for the other
  // modes.
  std::uint32_t file = kCampaignArchiveBase + DataIndex();
  if (Mode() == kResultsTwoPlayer) file = kTwoPlayerArchive;
  if (Mode() == kResultsSpecialMission) file = kSpecialArchive;
  StoreU32(Block() + results_block::kArchive, ArenaAllocLoad(file));
  RequestSceneStep(2);
  return result;
}

GuestCallResult* SetupResultsData(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  // The load may take several frames. Until it is done the step is left unchanged, so this
  // function is simply called again.
  if (!IsArchiveFileLoaded()) return result;
  const std::uint32_t block = Block();
  const std::uint32_t archive = LoadU32(block + results_block::kArchive);
  std::uint32_t count = LoadU32(archive);
  if (count > results_block::kEntryRoom) {
    // The entry table has room for 7 addresses; more would run past the
    // scene block into the arena after it.
    LogOnce("results:archive-entries", platform::kLogWarn, "game",
            "results archive lists %u entries: only the first %u are kept", count, results_block::kEntryRoom);
    count = results_block::kEntryRoom;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    // The archive starts with its entry count, followed by offsets from its own start. With the
    // archive at 0x1000, an offset of 0x40 becomes the address 0x1040.
    StoreU32(block + results_block::kEntries + 4 * i, archive + LoadU32(archive + 4 + 4 * i));
  }
  RequestSceneStep(3);
  return result;
}

GuestCallResult* InitResultsWindow(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  const std::uint32_t window = ArenaAlloc(tw::kSize, 16);
  StoreU32(kResultsWindowWord, window);
  InitTextWindow(window, 0);
  const std::uint32_t entries = Block() + results_block::kEntries;
  // The first three archive entries supply the window's messages, so SetupResultsData must have
  // filled in the addresses.
  LoadMessageTableForWindow(window, LoadU32(entries), LoadU32(entries + 4), LoadU32(entries + 8));
  PlayMusic(0, kResultsMusic);
  PlaySoundEffect(0, 14);
  // The fade-in is step 5 and goes on to step 4, so the numbers do not follow the running order.
  RequestSceneStep(5);
  return result;
}

GuestCallResult* RunResultsScene(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  const std::uint32_t block = Block();
  const std::uint32_t table = block + results_block::kTable;
  const std::uint32_t camera = block + results_block::kCamera;
  OtCreate(table, results_block::kTableSlots);
  StartPacketList(Context() + packet_field::kVif1List, table);
  EaseHighlights(kResultsHighlights, 1, 16);
  // The replay moves on before the camera and the draw calls, so boxes, icons and markers show the
  // poses of this frame.
  UpdateResultsReplay();
  UpdateResultsCamera(camera);
  ClearResultsViewport(camera, table);
  DrawPatternOverlay(1.0f, table, 0, 0);
  DrawResultsGrid(camera, table);
  DrawUnitBoxes(camera, table);
  DrawUnitIcons(camera, table);
  DrawHitMarkers(camera, table);
  DrawResultsPanel(0, table);
  DrawResultsDecorations(0, table);
  DrawStripedBackground(table, 0, kResultsHighlights);
  DrawTextWindow(Window(), camera, table);
  const std::uint32_t state = State();
  // Leaving sets the timer to 5 and RunReplayTick counts it down. The flag is tested as well
  // because the same timer serves other phases.
  if ((Flags() & kResultsLeaving) && LoadF32(state + rs::kTimer) < 0.0f) {
    SetFlags(Flags() | kResultsExitFade);
    // The timer is loaded again for the exit fade, and the flag tells ResultsExit to run it.
    // Without the flag that step would go on drawing the plain background.
    StoreF32(state + rs::kTimer, LoadF32(rc::kExitTimer));
    RequestSceneStep(6);
  }
  return result;
}

GuestCallResult* FadeInResultsScene(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  const std::uint32_t state = State();
  float timer = FpuSub(LoadF32(state + rs::kTimer), LoadF32(rc::kFadeInStep));
  // The level falls towards 0 as the timer runs out, the reverse of ResultsExit.
  const float level = FpuDiv(timer, LoadF32(rc::kFadeInLength));
  if (timer < 0.0f) {
    // The intro counts up from this value, so it is put at exactly 0 rather than left slightly
    // negative.
    timer = 0.0f;
    RequestSceneStep(4);
  }
  StoreF32(state + rs::kTimer, timer);
  DrawQuietFrame(true, true, level);
  return result;
}

GuestCallResult* ResultsExit(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  const std::uint32_t state = State();
  if (!(Flags() & kResultsExitFade)) {
    DrawQuietFrame(false, false, 0.0f);
    return result;
  }
  const float timer = FpuSub(LoadF32(state + rs::kTimer), LoadF32(rc::kExitStep));
  StoreF32(state + rs::kTimer, timer);
  const float length = LoadF32(rc::kExitLength);
  // The level rises from 0 to 1 as the timer falls: were the length 2.0, a timer of 0.5 would give
  // 0.75.
  DrawQuietFrame(false, true, FpuDiv(FpuSub(length, timer), length));
  if (timer < 0.0f) {
    // The result is filled in before any branch commits it or leaves. The campaign branch goes to
    // its page without a commit here.
    StoreMissionResult();
    switch (Mode()) {
      case kResultsCampaign: LeaveResultsToCampaign(); break;
      case kResultsFreeMission: CommitMissionResult(); GotoMenuPage(24); break;
      case kResultsTwoPlayer: CommitMissionResult(); GotoMenuPage(27); break;
      case kResultsSpecialMission: CommitMissionResult(); GotoMenuPage(25); break;
      default: break;
    }
    StopStreams(1);
  }
  return result;
}

// --- Replay ------------------------------------------------------------------------------------

void AddTallyEntry(std::uint32_t entry, std::uint32_t score) {
  // Works on the per-type aircraft entries and the side entries alike, as both keep count and
  // score at the same offsets. The count wraps after 255 and the score after 65535.
  StoreU8(entry + kTallyCount, static_cast<std::uint8_t>(LoadU8(entry + kTallyCount) + 1));
  StoreU16(entry + kTallyScore, static_cast<std::uint16_t>(LoadU16(entry + kTallyScore) + score));
}

// Handles one frame of input and progress. The ticks run first, then the text window and the
// grade, and the confirm buttons come last, so that they act on the state this frame has reached.
void UpdateResultsReplay() {
  const std::uint32_t ctx = Context();
  const std::uint32_t state = State();
  // Two pad blocks lie 16 bytes apart; a followed value of 1 reads the second and other values the
  // first. The held buttons come first and the newly pressed ones 4 bytes later.
  const std::uint32_t buttons = ctx + (LoadU8(state + rs::kFollowed) == 1 ? 704u : 688u);
  const std::uint32_t held = LoadU32(buttons), pressed = LoadU32(buttons + 4);

  // The panel is hidden just as long as the button is held; the sound plays once, on the press.
  SetFlags((held & 0x2000u) ? Flags() | kResultsPanelHidden : Flags() & ~kResultsPanelHidden);
  if (pressed & 0x2000u) PlaySoundEffect(0, 13);

  // Holding the button runs five ticks in a frame. A false result ends the loop, so while the map
  // is not shown the intro and leaving timers move only once per frame, whatever is held.
  const int ticks = (held & 0x200u) ? 5 : 1;
  for (int i = 0; i < ticks; ++i) {
    if (!RunReplayTick()) break;
  }

  const std::uint32_t window = Window();
  if (pressed & 0x10u) {
    const std::uint32_t layout = LoadU32(window + tw::kLayout);
    const std::uint32_t lines = LoadU16(layout + 4);
    const std::uint32_t line = LoadU8(window + tw::kLine);
    const std::int32_t length = LoadU16(LoadU32(layout) + 8 * line + 6);
    const std::int32_t position = LoadS16(window + tw::kClock);
    // On any line but the last, the first press jumps to the end of the line: with length 20 and
    // clock 7 the clock becomes 24. A further press, or a press on the last line, adds the
    // window's limit instead.
    if (position < length + 4 && line + 1 < lines) {
      StoreU16(window + tw::kClock, static_cast<std::uint16_t>(length + 4));
    } else {
      StoreU16(window + tw::kClock, static_cast<std::uint16_t>(position + LoadS16(window + tw::kLimit)));
    }
    if (!(LoadU8(window + tw::kComplete) & 1u) && !(Flags() & (kResultsIntro | kResultsLeaving))) {
      PlaySoundEffect(0, 13);
    }
  }

  UpdateTextWindow(window);
  ComputeResultsGrade();

  // Read after UpdateTextWindow, so it takes in the clock change just made.
  const bool complete = LoadU8(window + tw::kComplete) & 1u;
  if ((pressed & 0x40u) || ((pressed & 0x10u) && complete)) {
    // The first confirmation finishes the count at once and a later one leaves. Counting must be
    // cleared here, or the replay would tally its remaining events on top of the full result. Once
    // the replay has run through, counting is already off and the first press leaves.
    if (Flags() & kResultsCounting) {
      TallyAllEvents();
      SetFlags(Flags() & ~kResultsCounting);
      PlaySoundEffect(0, 13);
    } else if (!(Flags() & kResultsLeaving)) {
      ResetTextWindowText(window);
      // Clearing the map flag makes RunReplayTick stop after its timers, which freezes the replay.
      // The intro flag is cleared too, because intro and leaving would otherwise move the same
      // timer in opposite directions.
      SetFlags((Flags() | kResultsLeaving) & ~(kResultsMapShown | kResultsReplayShown | kResultsIntro));
      StoreF32(state + rs::kTimer, 5.0f);
      StopStreams(16);
      SetStreamFade(1.0f, 0, 0, 0, 1);
      PlaySoundEffect(0, 13);
    }
  }
}

// Advances the replay by one tick, which spans six mission frames; ten ticks make a second.
// Returns false while the map is not shown, in which case only the timers have moved.
bool RunReplayTick() {
  const std::uint32_t state = State();
  const std::uint32_t snapshot = ResultsSnapshotAddress();
  const std::uint32_t units = ResultsUnitCount();

  if (Flags() & kResultsIntro) {
    const float timer = FpuAdd(LoadF32(state + rs::kTimer), LoadF32(rc::kIntroStep));
    StoreF32(state + rs::kTimer, timer);
    if (timer > 5.0f) {
      // The replay starts within this same tick, as the map test below now passes.
      SetFlags((Flags() | kResultsMapShown | kResultsReplayShown) & ~kResultsIntro);
      const std::uint32_t window = Window();
      StartResultsVoice(window);
      if (Mode() == kResultsTwoPlayer) StartTextWindowMessage(window, LoadU8(state + rs::kFollowed));
      if (Mode() == kResultsSpecialMission) StartTextWindowMessage(window, LoadU8(state + rs::kRecordMessage));
    }
  }
  if (Flags() & kResultsLeaving) {
    const float timer = FpuSub(LoadF32(state + rs::kTimer), LoadF32(rc::kLeaveStep));
    StoreF32(state + rs::kTimer, timer);
    // Plays when the timer is from 3.00 to just under 3.01, which becomes 300 as a whole number;
    // an exact float comparison could miss the moment.
    if (guest::FpuFloatToInt(FpuMul(timer, 100.0f)) == 300) PlaySoundEffect(0, 14);
  }
  if (!(Flags() & kResultsMapShown)) return false;

  // Markers of destroyed units.
  for (std::uint32_t i = 0; i < units; ++i) {
    const std::uint32_t u = ReplayUnitAddress(i);
    if (!(UnitFlags(u) & kUnitMarker)) continue;
    const std::uint32_t count = EventCount(ResultsSnapshotUnit(i));
    const std::uint32_t marker = MarkerAddress(u, EventIndex(u, count));
    float progress = FpuAdd(LoadF32(marker), LoadF32(rc::kMarkerStep));
    if (progress > 1.0f) progress = 1.0f;
    StoreF32(marker, progress);
    // The finished marker removes the unit and moves on to its next event. The index stops at
    // `count`, which means that none is left.
    if (progress >= 1.0f) {
      std::uint32_t f = UnitFlags(u) & ~kUnitMarker;
      if (count > 0) {
        f |= kUnitRemoved;
        StoreU32(u + ru::kEvent, std::min(EventIndex(u, count) + 1, count));
      }
      SetUnitFlags(u, f);
      EmptyTrail(u);
    }
  }

  // Events due in this tick.
  const std::int32_t tick = LoadS32(state + rs::kTick);
  for (std::uint32_t i = 0; i < units; ++i) {
    const std::uint32_t entry = ResultsSnapshotUnit(i);
    const std::uint32_t count = EventCount(entry);
    if (count == 0) continue;
    const std::uint32_t u = ReplayUnitAddress(i);
    // After the last event the index equals `count`, so it is held on the last one. That event
    // does not start again in the same pass, as its frame lies behind the window tested below.
    const std::uint32_t index = std::min(EventIndex(u, count), count - 1);
    const std::uint32_t event = SnapshotEventAddress(entry, index);
    const std::int32_t frame = LoadS32(event + snapshot_event::kFrame);
    // Tick 10 takes frames 54 to 59 and tick 11 takes 60 to 65. The windows neither overlap nor
    // leave gaps, so a frame falls due in exactly one tick of a pass.
    if (frame < 6 * tick - 6 || frame >= 6 * tick) continue;
    PlaySoundEffect(0, 7);
    const std::uint32_t marker = MarkerAddress(u, index);
    StoreF32(marker, 0.0f);
    StoreVector(marker + kMarkerPosition, static_cast<float>(LoadS16(event + snapshot_event::kX) * 8),
                static_cast<float>(LoadS16(event + snapshot_event::kY) * 8),
                static_cast<float>(LoadS16(event + snapshot_event::kZ) * 8), 1.0f);
    std::uint32_t f = UnitFlags(u) | kUnitMarker;
    const std::uint8_t kind = LoadU8(entry + snapshot_unit::kKind);
    // Players and units of kind 2 or 3 are removed at once; the others when their marker is
    // complete.
    if (i < 2 || kind == 2 || kind == 3) f |= kUnitRemoved;
    SetUnitFlags(u, f);
    const std::uint8_t credit = LoadU8(event + snapshot_event::kCredit);
    // Credits other than 1 and 2 belong to no side and are not tallied. The counting flag limits
    // this to the first pass.
    if ((credit == 1 || credit == 2) && (Flags() & kResultsCounting) && Tallyable(i, entry)) {
      if (LoadU8(entry + snapshot_unit::kMarked) & 1u) StoreU8(state + rs::kMarkedDestroyed, 1);
      TallyDestroyedUnit(i, entry, credit - 1u, true);
    }
  }

  // The end of the log: the replay starts again without counting.
  if (static_cast<std::int32_t>(LoadU16(state + rs::kSecond)) > LoadS16(snapshot + results_snapshot::kLastSecond)) {
    RestartReplay();
  }
  // The tick is loaded again because a restart may just have set it to 0; the first frame is then
  // read in this same call.
  if (LoadS32(state + rs::kTick) % 10 == 0) ReadLogFrame();
  InterpolateUnits();
  const std::int32_t now = LoadS32(state + rs::kTick);
  StoreU32(state + rs::kTick, static_cast<std::uint32_t>(now + 1));
  StoreU32(state + rs::kFrame, static_cast<std::uint32_t>(now * 6 + 6));
  return true;
}

// Tallies the whole mission from the snapshot without replaying it. All counts and scores are
// cleared first, so events that the replay has already counted are not added twice.
void TallyAllEvents() {
  const std::uint32_t state = State();
  StoreU8(state + rs::kAircraftCount, 0);
  StoreU16(state + rs::kScore, 0);
  StoreU32(state + rs::kPoints, 0);
  for (std::uint32_t s = 0; s < 3; ++s) {
    for (std::uint32_t e = 0; e < 4; ++e) {
      StoreU8(TallyEntryAddress(s, e) + kTallyCount, 0);
      StoreU16(TallyEntryAddress(s, e) + kTallyScore, 0);
    }
    StoreU16(SideTally(s) + kSideTallyTotal, 0);
  }
  const std::uint32_t list = LoadU32(state + rs::kAircraftList);
  for (std::uint32_t i = 0; i < kAircraftListEntries; ++i) {
    StoreU8(list + kTallyEntrySize * i + kTallyCount, 0);
    StoreU16(list + kTallyEntrySize * i + kTallyScore, 0);
  }
  // In the other modes destroyed players go under aircraft.
  const bool players_entry = Mode() == kResultsTwoPlayer;
  for (std::uint32_t i = 0; i < ResultsUnitCount(); ++i) {
    const std::uint32_t entry = ResultsSnapshotUnit(i);
    const std::uint32_t count = EventCount(entry);
    for (std::uint32_t e = 0; e < count; ++e) {
      const std::uint8_t credit = LoadU8(SnapshotEventAddress(entry, e) + snapshot_event::kCredit);
      const bool credited = credit == 1 || credit == 2;
      // A credited loss on the players' own side is skipped. An event without a credit passes this
      // test, so it can set the marked flag but adds no score.
      if (!Tallyable(i, entry) && credited) continue;
      if (LoadU8(entry + snapshot_unit::kMarked) & 1u) StoreU8(state + rs::kMarkedDestroyed, 1);
      if (credited) TallyDestroyedUnit(i, entry, credit - 1u, players_entry);
    }
  }
  ComputeResultsGrade();
}

void ComputeResultsGrade() {
  const std::uint32_t state = State();
  const std::uint32_t snapshot = ResultsSnapshotAddress();
  const std::uint32_t score = LoadU16(state + rs::kScore);
  const std::uint32_t par = LoadU32(snapshot + results_snapshot::kScoreThresholds);
  // The first threshold is par: with par 40, a score of 55 gives 1500 points. Lower scores give 0,
  // as the unsigned difference would otherwise wrap to a huge value.
  StoreU32(state + rs::kPoints, score < par ? 0u : (score - par) * 100u);
  const std::uint32_t index = DataIndex();
  if (Mode() == kResultsSpecialMission && LoadU8(kTimedSpecialMissions + index) == 1) {
    std::uint32_t c = LoadU32(snapshot + results_snapshot::kMissionTime);
    const std::uint32_t replay = static_cast<std::uint32_t>(6 * LoadS32(state + rs::kTick));
    // While counting, the time shown so far is used until it passes the mission time. Both are in
    // frames, six to a tick.
    if ((Flags() & kResultsCounting) && c >= replay) c = replay;
    std::uint8_t grade = 1;
    for (std::uint32_t i = 0; i < 3; ++i) {
      // The last threshold that is not exceeded decides. With limits of 6000, 5000 and 4000, a
      // time of 4500 meets the first two and gives grade 3; meeting none leaves 1.
      if (LoadU32(snapshot + results_snapshot::kTimeThresholds + 4 * i) >= c) grade = static_cast<std::uint8_t>(i + 2);
    }
    StoreU8(state + rs::kGrade, grade);
    return;
  }
  for (std::uint32_t i = 0; i < 4; ++i) {
    // The grade can only rise here, so calling this each frame follows the growing score. With
    // thresholds 40, 60, 80 and 100, a score of 85 ends at grade 3, and one below 40 leaves the
    // grade as it is.
    if (score >= LoadU32(snapshot + results_snapshot::kScoreThresholds + 4 * i) && LoadU8(state + rs::kGrade) < i + 1) {
      StoreU8(state + rs::kGrade, static_cast<std::uint8_t>(i + 1));
    }
  }
}

// Copies the outcome into the mission result. The counts come from side 0, that of player 1, so
// the tallies and the grade must be final by now.
void StoreMissionResult() {
  const std::uint32_t state = State();
  const std::uint32_t r = LoadU32(kMissionResultWord);
  StoreU32(r + mission_result::kPoints, LoadU32(state + rs::kPoints));
  StoreU16(r + mission_result::kFlags, static_cast<std::uint16_t>(LoadU16(r + mission_result::kFlags) | 1u));
  StoreU32(r + mission_result::kTime, LoadU32(ResultsSnapshotAddress() + results_snapshot::kMissionTime));
  StoreU32(r + mission_result::kAircraft, LoadU8(TallyEntryAddress(0, kTallyAircraft) + kTallyCount));
  StoreU32(r + mission_result::kTargets, LoadU8(TallyEntryAddress(0, kTallyGround) + kTallyCount) +
                                                   LoadU8(TallyEntryAddress(0, kTallyNaval) + kTallyCount));
  StoreU16(r + mission_result::kScore, LoadU16(state + rs::kScore));
  StoreU8(r + mission_result::kGrade, LoadU8(state + rs::kGrade));
  StoreU16(r + mission_result::kMode, static_cast<std::uint16_t>(Mode()));
  StoreU8(r + mission_result::kIndex, static_cast<std::uint8_t>(DataIndex()));
  // Bit 1 is cleared before it may be set, so that a value from an earlier result does not remain.
  // The other bits are kept.
  std::uint16_t flags = static_cast<std::uint16_t>(LoadU16(r + mission_result::kFlags) & ~2u);
  if (LoadU8(state + rs::kMarkedDestroyed) == 1) flags |= 2u;
  StoreU16(r + mission_result::kFlags, flags);
}

void LeaveResultsToCampaign() {
  struct Stop {
    std::uint16_t reached, page;
  };
  // Pairs a progress value with the step to save. A value of 5 saves step 3 and opens page 32; a
  // value not listed, such as 3, goes to page 11 and leaves the saved step alone.
  static constexpr Stop kStops[] = {{1, 1}, {2, 2}, {5, 3}, {7, 4}, {8, 5}, {12, 7}, {14, 8}, {15, 9}, {17, 10}, {18, 11}};
  const std::uint16_t reached = LoadU16(kGameOptions);
  for (const Stop s : kStops) {
    if (s.reached == reached) {
      StoreU16(Context() + scene_field::kSavedStep, s.page);
      GotoMenuPage(32);
      return;
    }
  }
  GotoMenuPage(11);
}

}  // namespace tavo::game
