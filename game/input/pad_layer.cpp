/*
 * Turns pad and USB flight stick data into per-player input and drives the vibration motors. After
 * PadInit, PadUpdate takes each port in turn: PollPad advances the pad's set-up state machine and
 * reads the pad, a flight stick that is present overwrites that reading, ConvertPadState makes an
 * input word and 32 values from it, and these feed the menu buttons and game actions. The
 * vibration functions only write motor bytes and frame timers into the control record; PadUpdate
 * counts the timers down and sends the bytes to the pad.
 */
#include "input/pad_layer.h"

#include <algorithm>
#include <cstdlib>

#include "guest_memory.h"
#include "framework/display.h"
#include "frontend/game_options.h"
#include "input/usb_joy.h"
#include "pad.h"
#include "ps2_float.h"
#include "session_log.h"
#include "translated_registry.h"

namespace tavo::game {

using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

// PadBlock fields.
constexpr std::uint32_t kBlockState = 8;
constexpr std::uint32_t kBlockIdentity = 12;
constexpr std::uint32_t kBlockMode = 16;
constexpr std::uint32_t kBlockPreviousMode = 20;
// PadRead fills the 32-byte buffer; PollPad copies it to the data area, and only that copy is
// converted. There byte 1 is the mode, bytes 2 and 3 are the buttons and bytes 4 to 7 the two
// sticks.
constexpr std::uint32_t kBlockBuffer = 24;
constexpr std::uint32_t kBlockData = 56;
constexpr std::uint32_t kBlockAlign = 88;
constexpr std::uint32_t kBlockMotors = 94;

// Control record fields.
constexpr std::uint32_t kRecHeld = 4;
constexpr std::uint32_t kRecPressed = 8;
constexpr std::uint32_t kRecRepeat = 12;
constexpr std::uint32_t kRecCount = 16;
constexpr std::uint32_t kRecValues = 20;
constexpr std::uint32_t kRecCalibration = 52;
// Bit 0 of the flags means vibration is off. ClearControlRecord leaves this byte alone, so the
// setting outlives an unplugged pad.
constexpr std::uint32_t kRecFlags = 68;
constexpr std::uint32_t kRecSmall = 69;
constexpr std::uint32_t kRecLarge = 70;
constexpr std::uint32_t kRecSmallTimer = 72;
constexpr std::uint32_t kRecLargeTimer = 76;

// The pad library's request states.
constexpr std::int32_t kRequestDone = 0;
constexpr std::int32_t kRequestFailed = 1;

constexpr std::int32_t kMotorFrames = 16;

std::uint32_t Block(std::uint32_t port) { return kPadBlocks + kPadBlockBytes * port; }

void Fill(std::uint32_t address, std::uint8_t value, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) StoreU8(address + i, value);
}

void CopyBytes(std::uint32_t to, std::uint32_t from, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) StoreU8(to + i, LoadU8(from + i));
}

void ResetCalibration(std::uint32_t record) {
  for (std::uint32_t s = 0; s < 4; ++s) {
    const std::uint32_t c = record + kRecCalibration + 4 * s;
    StoreU8(c, 0), StoreU8(c + 1, 128), StoreU8(c + 2, 0), StoreU8(c + 3, 255);
  }
}

// Held, newly pressed, repeated: repeats start once the word has stayed the
// same for 31 frames and come every 4th frame.
void UpdateHeld(std::uint32_t held_at, std::uint32_t word) {
  // Needs four words in a row at held_at: held, pressed, repeat and count.
  const std::uint32_t previous = LoadU32(held_at);
  const std::uint32_t pressed = word & ~previous;
  std::uint32_t count = LoadU32(held_at + 12);
  std::uint32_t repeat = pressed;
  if (word == previous) {
    // The count is tested before it is raised, so the first repeat falls on count 32 and the next
    // on 36. A change of the word, even a release, sets it back to 0.
    repeat = count >= 31 && count % 4 == 0 ? word : 0;
    ++count;
  } else {
    count = 0;
  }
  StoreU32(held_at, word);
  StoreU32(held_at + 4, pressed);
  StoreU32(held_at + 8, repeat);
  StoreU32(held_at + 12, count);
}

// Squares one stick: the dominant axis lands on the radius, so a diagonal
// push reaches the corner of the square.
void SquareStick(std::uint32_t x_at, std::uint32_t y_at) {
  const std::int32_t x = LoadU8(x_at), y = LoadU8(y_at);
  // Besides leaving a centred axis alone, this test keeps both divisors below away from 0.
  if (x == 128 || y == 128) return;
  const std::int32_t dx = x - 128, dy = y - 128;
  const float r2 = guest::FpuFromDouble(static_cast<double>(dx * dx + dy * dy));
  // The cap keeps the result inside a byte. For 218, 218 both offsets are 90, the radius 127.3
  // becomes 127 and both axes reach 255; for 38, 38 the extra -1 makes it -128 and both reach 0.
  const std::int32_t r = std::min(guest::FpuFloatToInt(guest::FpuSqrt(r2)), 127);
  std::int32_t nx = 0, ny = 0;
  if (std::abs(dy) < std::abs(dx)) {
    const std::int32_t b = x > 128 ? r : -r - 1;
    nx = 128 + b;
    ny = 128 + dy * b / dx;
  } else {
    const std::int32_t b = y > 128 ? r : -r - 1;
    ny = 128 + b;
    nx = 128 + dx * b / dy;
  }
  StoreU8(x_at, static_cast<std::uint8_t>(nx));
  StoreU8(y_at, static_cast<std::uint8_t>(ny));
}

std::uint32_t PadTypeOfMode(std::uint8_t mode) {
  switch (mode) {
    case 0x79: return kPadTypePressure;
    case 0x73: return kPadTypeAnalog;
    case 0xFF: return kPadTypeFlightStick;
    default: return kPadTypeOther;
  }
}

std::uint32_t ConversionTable(std::uint32_t type) {
  switch (type) {
    case kPadTypeAnalog: return kConversionTables[1];
    case kPadTypePressure: return kConversionTables[2];
    case kPadTypeFlightStick: return kConversionTables[3];
    default: return kConversionTables[0];
  }
}

void ClearControlRecord(std::uint32_t record) {
  StoreU32(record, kPadTypeNone);
  StoreU32(record + kRecHeld, 0);
  StoreU32(record + kRecPressed, 0);
  StoreU32(record + kRecRepeat, 0);
  StoreU32(record + kRecCount, 0);
  // Values 16, 19, 22 and 25 rest at 128, the middle of a two-way axis; the others rest at 0.
  for (std::uint32_t i = 0; i < 32; ++i)
    StoreU8(record + kRecValues + i, i == 16 || i == 19 || i == 22 || i == 25 ? 128 : 0);
  ResetCalibration(record);
  StoreU8(record + kRecSmall, 0);
  StoreU8(record + kRecLarge, 0);
  StoreU32(record + kRecSmallTimer, 0);
  StoreU32(record + kRecLargeTimer, 0);
}

// A flight stick's L2/R2 pressure (lower rocker) in the pad data range.
std::uint8_t ReshapeRocker(std::uint8_t v) { return v < 32 ? 0 : static_cast<std::uint8_t>((v - 32) * 255 / 223); }

// Writes the stick's data over the port's block and marks it as a running pad, so the conversion
// needs no separate path. The previous mode is set too, so PollPad starts the set-up again when it
// next reads a pad with another mode.
void TakeFlightStick(std::uint32_t port, std::uint32_t stick) {
  const std::uint32_t block = Block(port);
  // Reshaped before the copy below picks the bytes up: 32 gives 0, 143 gives 111 * 255 / 223 =
  // 126, and 255 stays 255.
  for (std::uint32_t n : {18u, 19u}) StoreU8(stick + 1 + n, ReshapeRocker(LoadU8(stick + 1 + n)));
  const std::uint8_t mode = LoadU8(stick + 2);
  StoreU32(block, port);
  StoreU32(block + 4, 0);
  StoreU32(block + kBlockState, kPadStateRunning);
  StoreU32(block + kBlockIdentity, 7);
  StoreU32(block + kBlockMode, mode);
  StoreU32(block + kBlockPreviousMode, mode);
  StoreU8(block + kBlockData, 0);
  StoreU8(block + kBlockData + 1, mode);
  CopyBytes(block + kBlockData + 2, stick + 3, 18);
}

// A motor byte is cleared on the update after its timer reaches 0. A timer of 16 therefore keeps
// the motor on for 16 updates, and the 17th sends the 0.
void UpdateMotorTimers(std::uint32_t record) {
  for (const auto& [timer, motor] : {std::pair{kRecSmallTimer, kRecSmall}, std::pair{kRecLargeTimer, kRecLarge}}) {
    const std::uint32_t t = LoadU32(record + timer);
    if (t > 0) StoreU32(record + timer, t - 1);
    else StoreU8(record + motor, 0);
  }
}

}  // namespace

std::uint32_t GetPlayerControlRecord(std::uint32_t player) {
  return MainContextAddress() + kControlRecordOffset + 80 * (player & 1);
}
std::uint32_t GetPlayerPadRecord(std::uint32_t player) { return MainContextAddress() + kPlayerPadOffset + 32 * (player & 1); }
std::uint32_t GetMenuButtonRecord(std::uint32_t player) {
  return MainContextAddress() + kMenuButtonOffset + 16 * (player & 1);
}

std::int32_t PadInit() {
  BindUsbJoyClient();
  sce::InitPadLibrary();
  for (std::uint32_t port = 0; port < 2; ++port) {
    const std::uint32_t block = Block(port);
    StoreU32(block, port);
    // Zeroes the state, the identity and both modes, so PollPad begins at state 0.
    Fill(block + 4, 0, 20);
    // Rest values for both areas: a pressed button reads as a 0 bit, so 255 means none are down,
    // and the sticks sit at their centre, 128.
    for (std::uint32_t area : {kBlockBuffer, kBlockData}) {
      Fill(block + area, 255, 32);
      Fill(block + area + 4, 128, 4);
    }
    Fill(block + kBlockAlign, 255, 6);
    Fill(block + kBlockMotors, 0, 6);
    if (sce::PadPortOpen(static_cast<std::int32_t>(port), 0, kPadDmaBuffers[port]) == 0) {
      // The game prints its own message here; its text lives in the game's data.
      platform::Log(platform::kLogWarn, "game", "PadInit: pad port %u cannot be opened", port);
      return 0;
    }
    const std::uint32_t record = GetPlayerControlRecord(port);
    StoreU8(record, kPadTypeNone);
    Fill(record + 1, 0, kRecCalibration - 1);
    ResetCalibration(record);
    const std::uint32_t pad_record = GetPlayerPadRecord(port);
    StoreU8(pad_record + 14, 0);
    StoreU8(pad_record + 15, 0);
  }
  ApplyVibrationSettings(kVibrationOptionWords);
  return 0;
}

void PadShutdown() {
  StopVibrationMotors(GetPlayerControlRecord(0));
  StopVibrationMotors(GetPlayerControlRecord(1));
  sce::InitPadLibrary();
}

std::int32_t ReadPadMode(std::int32_t port, std::int32_t slot, std::uint32_t buffer) {
  // A reading whose byte 0 is not 0 does not count. The answer 0 stands for no reading, and a
  // running PollPad takes it as a change of mode.
  if (sce::PadRead(port, slot, buffer) == 0 || LoadU8(buffer) != 0) return 0;
  return LoadU8(buffer + 1);
}

// One call handles one state. State 0 identifies the pad, 40 to 42 request another main mode, 70
// to 72 set up the motors, 76 and 77 switch on pressure values, and 80 takes the first reading. A
// request still pending keeps its state and is looked at again on the next call.
void PollPad(std::uint32_t port) {
  const std::uint32_t block = Block(port);
  const auto p = static_cast<std::int32_t>(port);
  const std::int32_t library = sce::PadGetState(p, 0);
  std::int32_t state = LoadS32(block + kBlockState);
  // Library state 0 drops whatever set-up was reached; ConvertPadState then clears the player's
  // record unless a flight stick takes the port.
  if (library == 0) state = 0;
  const bool ready = library == 2 || library == 6;
  if (library >= 8)
    platform::LogOnce("game:pad-state-" + std::to_string(library), platform::kLogWarn, "game",
                      "PollPad: pad library state %d on port %u", library, port);
  switch (state) {
    case 0: {
      if (!ready) break;
      std::int32_t identity = sce::PadModeInfo(p, 0, 1, 0);
      StoreU32(block + kBlockIdentity, static_cast<std::uint32_t>(identity));
      if (identity == 0) break;
      const std::int32_t extended = sce::PadModeInfo(p, 0, 2, 0);
      if (extended > 0) {
        identity = extended;
        StoreU32(block + kBlockIdentity, static_cast<std::uint32_t>(identity));
      }
      // Without this the first reading after a new set-up would be compared with the old mode and
      // could start it over.
      StoreU32(block + kBlockPreviousMode, 0);
      state = identity == 4 ? 40 : identity == 7 ? 70 : 100;
      break;
    }
    case 40: state = sce::PadModeInfo(p, 0, 2, -1) > 0 ? 41 : 100; break;
    case 41:
      if (sce::PadSetMainMode(p, 0, 1, 3) == 1) state = 42;
      break;
    case 42: {
      const std::int32_t request = sce::GetPadRequestState(p, 0);
      // Success goes back to state 0 instead of onward, so the pad is identified afresh in its new
      // mode.
      if (request == kRequestDone) state = 0;
      else if (request == kRequestFailed) state = 41;
      break;
    }
    case 70: {
      if (sce::PadActuatorInfo(p, 0, -1) == 0) state = 100;
      // Bytes 0 and 1 of the motor data are assigned to actuators 0 and 1, and 255 leaves the rest
      // unused. PadUpdate fills the bytes in the same order, small motor first.
      const std::uint8_t align[6] = {0, 1, 255, 255, 255, 255};
      for (std::uint32_t i = 0; i < 6; ++i) StoreU8(block + kBlockAlign + i, align[i]);
      if (sce::PadSetActuatorAlign(p, 0, block + kBlockAlign) == 1) state = 71;
      break;
    }
    case 71: {
      const std::int32_t request = sce::GetPadRequestState(p, 0);
      if (request == kRequestDone) state = 72;
      else if (request == kRequestFailed) state = 70;
      break;
    }
    case 72: state = sce::PadPressureModeInfo(p, 0) != 0 ? 76 : 80; break;
    case 76:
      sce::PadEnterPressureMode(p, 0);
      state = 77;
      break;
    case 77: {
      const std::int32_t request = sce::GetPadRequestState(p, 0);
      if (request == kRequestDone) state = 80;
      else if (request == kRequestFailed) state = 76;
      break;
    }
    case 80:
      if (!ready) break;
      sce::PadRead(p, 0, block + kBlockBuffer);
      CopyBytes(block + kBlockData, block + kBlockBuffer, 32);
      state = kPadStateRunning;
      break;
    case kPadStateRunning:
      if (ready) {
        const std::int32_t mode = ReadPadMode(p, 0, block + kBlockBuffer);
        StoreU32(block + kBlockMode, static_cast<std::uint32_t>(mode));
        const std::uint32_t previous = LoadU32(block + kBlockPreviousMode);
        // A changed mode, or a failed reading with mode 0, restarts the set-up. While the library
        // is connected but not ready this part is skipped and the last buffer is used again, so
        // held buttons stay held.
        if (previous != 0 && previous != static_cast<std::uint32_t>(mode)) {
          StoreU32(block + kBlockPreviousMode, 0);
          state = 0;
        } else {
          StoreU32(block + kBlockPreviousMode, static_cast<std::uint32_t>(mode));
        }
      }
      CopyBytes(block + kBlockData, block + kBlockBuffer, 32);
      break;
    default: state = 0; break;
  }
  StoreU32(block + kBlockState, static_cast<std::uint32_t>(state));
}

std::int32_t ConvertAnalogValue(std::int32_t curve, std::int32_t dead_zone, std::int32_t centre, std::int32_t minimum,
                                std::int32_t maximum, std::int32_t raw) {
  const std::int32_t v = std::min(std::max(raw, minimum), maximum);
  const std::int32_t dz = dead_zone;
  switch (curve) {
    case 0:
      if (dz == 0) return v;
      // Stretches what lies past the dead zone to the full range: with dead zone 30 and maximum
      // 255, 100 gives 70 * 255 / 225 = 79. The divisor is above 0 because v is past the dead zone
      // yet not past the maximum.
      return v > dz ? (v - dz) * 255 / (maximum - dz) : 0;
    case 1: {
      if (v >= centre - dz) return 0;
      // With a calibration whose minimum lies above its maximum the value is
      // not raised to the minimum, and the divisor can be 0.
      const std::int32_t divisor = centre - dz - minimum;
      if (divisor == 0) {
        platform::LogOnce("game:pad-curve1-zero", platform::kLogWarn, "game",
                          "ConvertAnalogValue: curve 1 divisor 0 (division trap on the PS2)");
        return 0;
      }
      // The further below the centre, the larger the result. With centre 128, dead zone 28 and
      // minimum 0, 50 gives 50 * 255 / 100 = 127 and 0 gives 255.
      return (centre - v - dz) * 255 / divisor;
    }
    case 2: return v > centre + dz ? (v - centre - dz) * 255 / (maximum - centre - dz) : 0;
    case 3: {
      // Two-way curve with 128 at rest. The span above the dead zone is 127 and ends at 255; the
      // one below is 128 and ends at 0, since 0 to 127 is one step longer.
      if (v > centre + dz) return 128 + (v - dz - centre) * 127 / (maximum - centre - dz);
      if (v < 128 - dz) {
        // The lower branch tests against 128, not the centre: with another
        // centre (a pressure source has centre 0) the divisor can be 0.
        const std::int32_t divisor = centre - dz - minimum;
        if (divisor == 0) {
          platform::LogOnce("game:pad-curve3-zero", platform::kLogWarn, "game",
                            "ConvertAnalogValue: curve 3 divisor 0 (division trap on the PS2)");
          return 128;
        }
        return (128 + (dz + v - centre) * 128 / divisor) & 0xFF;
      }
      return 128;
    }
    default: return v;
  }
}

void ConvertPadState(std::uint32_t block, std::uint32_t record) {
  if (LoadS32(block + kBlockState) != kPadStateRunning) {
    ClearControlRecord(record);
    return;
  }
  const std::uint32_t type = PadTypeOfMode(LoadU8(block + kBlockData + 1));
  StoreU32(record, type);
  const std::uint32_t table = ConversionTable(type);
  if (type == kPadTypeAnalog || type == kPadTypePressure || type == kPadTypeFlightStick) {
    // Squaring rewrites the stick bytes in the data area, so it must happen once per reading; a
    // second pass could push them out further.
    SquareStick(block + 60, block + 61);
    SquareStick(block + 62, block + 63);
  }
  // Pressed buttons read as 0, hence the inversion. Byte 3 gives bits 0 to 7 and byte 2 bits 8 to
  // 15; the upper 16 bits start at 0 and are set only by analogue inputs in the loop.
  std::uint32_t word = (~LoadU8(block + 59) & 0xFFu) | ((~LoadU8(block + 58) & 0xFFu) << 8);
  for (std::uint32_t i = 0; i < 32; ++i) {
    // Each of the 32 byte pairs gives a kind (1 button, 2 analogue that also counts as a button, 3
    // analogue only), a curve and a source byte. Four dead zones, for the stick axes, follow the
    // pairs.
    const std::uint8_t entry = LoadU8(table + 2 * i);
    const std::uint32_t source = LoadU8(table + 2 * i + 1);
    const std::int32_t kind = entry & 0x0F, curve = entry >> 4;
    std::int32_t value = 0;
    if (kind == 1) {
      value = (word >> i) & 1 ? 255 : 0;
    } else if (kind == 2 || kind == 3) {
      std::int32_t centre = 0, minimum = 0, maximum = 255, dz = 0;
      if (source < 4) {
        const std::uint32_t c = record + kRecCalibration + 4 * source;
        centre = LoadU8(c + 1), minimum = LoadU8(c + 2), maximum = LoadU8(c + 3);
        dz = LoadU8(table + 64 + source);
      }
      value = ConvertAnalogValue(curve, dz, centre, minimum, maximum, LoadU8(block + 60 + source));
      // A two-way axis counts as pressed past about half way to either side, a one-way value in
      // its upper half.
      const bool past = curve == 3 ? (value < 64 || value > 192) : value > 128;
      if (kind == 2 && past) word |= 1u << i;
    }
    StoreU8(record + kRecValues + i, static_cast<std::uint8_t>(value));
  }
  UpdateHeld(record + kRecHeld, word);
}

void MapGameActions(std::uint32_t record, std::uint32_t pad_record, std::uint32_t action_map, std::uint32_t port) {
  const std::uint32_t type = LoadU32(record);
  const std::uint32_t table = type == kPadTypeAnalog ? kActionTableAnalog
                              : type == kPadTypePressure || type == kPadTypeFlightStick ? kActionTablePressure
                                                                                        : kActionTableOther;
  // The map is rebuilt on each call: 16 words with the inputs of each action, then 16 bytes with
  // the input that supplies its value, 255 for none. Together they make the 80 bytes PadUpdate
  // steps by per port.
  for (std::uint32_t i = 0; i < 16; ++i) {
    StoreU32(action_map + 4 * i, 0);
    StoreU8(action_map + 64 + i, 255);
  }
  for (std::uint32_t j = 0; j < 32; ++j) {
    const std::uint8_t b = LoadU8(table + j);
    if (b == 255) continue;
    // Action numbers past the 16 actions would reach past the map: ignored.
    const std::uint32_t action = b & 0x7Fu;
    if (action >= 16) continue;
    // The top bit tells a value source from a button: 0x83 makes input j the value of action 3,
    // while 0x03 adds it to that action's buttons.
    if (b & 0x80) {
      StoreU8(action_map + 64 + action, static_cast<std::uint8_t>(j));
      continue;
    }
    StoreU32(action_map + 4 * action, LoadU32(action_map + 4 * action) | (1u << j));
    if (b == 6) StoreU8(action_map + 64 + 12, static_cast<std::uint8_t>(j));
  }
  const std::uint32_t input = LoadU32(record + kRecHeld);
  std::uint32_t held = 0;
  for (std::uint32_t i = 0; i < 16; ++i) {
    const std::uint8_t source = LoadU8(action_map + 64 + i);
    if (source != 255) StoreU8(pad_record + 16 + i, LoadU8(record + kRecValues + (source & 31u)));
    if (input & LoadU32(action_map + 4 * i)) held |= 1u << i;
  }
  if (type == kPadTypePressure && port < 2 && guest::GetPadExtraFlags()[port] != 0 && (input & 0x80u)) held |= 1u << 9;

  const std::uint32_t previous = LoadU32(pad_record);
  std::uint32_t pressed = held & ~previous;
  std::uint32_t repeat = pressed;
  std::uint8_t count = LoadU8(pad_record + 12);
  if (held == previous) {
    repeat = count > 32 && count % 4 == 0 ? held : 0;
    // Falling back to 32 keeps the byte from running over without starting the long first delay
    // again.
    if (++count >= 128) count = 32;
  } else {
    count = 0;
  }
  // Action 6 is tap-or-hold: a tap of 1 to 14 frames presses action 6 when it
  // is let go; holding it for 15 frames presses action 3 and holds it.
  std::uint8_t timer = LoadU8(pad_record + 13);
  if (held & 0x40u) {
    // The press is held back because a tap and a hold look alike until the button is let go or
    // frame 15 comes.
    pressed &= ~0x40u;
    // The timer stops at 16, so the press of action 3 at exactly 15 happens once per hold.
    if (timer < 16) ++timer;
    if (timer == 15) pressed |= 1u << 3;
    if (timer >= 15) held |= 1u << 3;
  } else {
    if ((previous & 0x40u) && timer >= 1 && timer <= 14) pressed |= 0x40u;
    timer = 0;
  }
  StoreU32(pad_record, held);
  StoreU32(pad_record + 4, pressed);
  StoreU32(pad_record + 8, repeat);
  StoreU8(pad_record + 12, count);
  StoreU8(pad_record + 13, timer);
}

std::int32_t PadUpdate() {
  ReadUsbJoy(kUsbJoyRecord);
  for (std::uint32_t port = 0; port < 2; ++port) {
    PollPad(port);
    // Port 0 takes the second stick, port 1 the first.
    const std::uint32_t stick = port == 0 ? kUsbJoyRecord + 20 : kUsbJoyRecord;
    // A 0 in byte 1 marks a usable stick. This has to follow PollPad, which would otherwise write
    // the pad's own data over the stick's.
    if (LoadU8(stick + 1) == 0) TakeFlightStick(port, stick);
    const std::uint32_t record = GetPlayerControlRecord(port);
    ConvertPadState(Block(port), record);

    const std::uint32_t input = LoadU32(record + kRecHeld);
    std::uint32_t menu = 0;
    for (std::uint32_t j = 0; j < 15; ++j)
      if (input & LoadU32(kMenuMasks + 4 * j)) menu |= 1u << j;
    // Menu buttons get their own history because several inputs may share one: sliding from one
    // input to the other keeps the button held and gives no new press.
    UpdateHeld(GetMenuButtonRecord(port), menu);

    MapGameActions(record, GetPlayerPadRecord(port), kActionMaps + 80 * port, port);

    // Counted down before the bytes are sent, so a motor whose time is up stops in this same
    // update.
    UpdateMotorTimers(record);
    const std::uint32_t block = Block(port);
    StoreU8(block + kBlockMotors, LoadU8(record + kRecSmall));
    StoreU8(block + kBlockMotors + 1, LoadU8(record + kRecLarge));
    sce::PadSetActuatorDirect(static_cast<std::int32_t>(port), 0, block + kBlockMotors);
  }
  return 0;
}

void StopVibrationMotors(std::uint32_t record) {
  StoreU8(record + kRecSmall, 0);
  StoreU8(record + kRecLarge, 0);
  StoreU32(record + kRecSmallTimer, 0);
  StoreU32(record + kRecLargeTimer, 0);
}

void SetVibrationEnabled(std::uint32_t record, std::int32_t enabled, std::int32_t test) {
  StopVibrationMotors(record);
  const std::uint8_t flags = LoadU8(record + kRecFlags);
  StoreU8(record + kRecFlags, enabled ? flags & ~1u : flags | 1u);
  // The test pulse goes straight into the record, so it runs even when vibration has just been
  // turned off.
  if (test == 1 && LoadU32(record) != kPadTypeFlightStick) {
    const std::int32_t frames = guest::FpuFloatToInt(guest::FpuMul(guest::LoadF32(kVibrationTestTime), 60.0f));
    StoreU8(record + kRecSmall, 1);
    StoreU8(record + kRecLarge, 255);
    StoreU32(record + kRecSmallTimer, static_cast<std::uint32_t>(frames));
    StoreU32(record + kRecLargeTimer, static_cast<std::uint32_t>(frames));
  }
}

void StartVibrationPulse(float seconds, std::uint32_t record) {
  if (LoadU32(record) == kPadTypeFlightStick) return;
  // Seconds become updates at 60 per second, so 0.5 gives 30. The off flag is not looked at here,
  // unlike in SetVibrationMotors.
  const std::int32_t frames = guest::FpuFloatToInt(guest::FpuMul(seconds, 60.0f));
  StoreU8(record + kRecSmall, 1);
  StoreU8(record + kRecLarge, 255);
  StoreU32(record + kRecSmallTimer, static_cast<std::uint32_t>(frames));
  StoreU32(record + kRecLargeTimer, static_cast<std::uint32_t>(frames));
}

// The small motor is just on or off, while the large one takes a strength byte. Both run out after
// 16 updates, so a longer effect needs further calls in time.
void SetVibrationMotors(std::uint32_t record, std::int32_t small, std::int32_t large) {
  if ((LoadU8(record + kRecFlags) & 1) || LoadU32(record) == kPadTypeFlightStick) return;
  StoreU8(record + kRecSmall, small != 0 ? 1 : 0);
  StoreU8(record + kRecLarge, static_cast<std::uint8_t>(large));
  StoreU32(record + kRecSmallTimer, kMotorFrames);
  StoreU32(record + kRecLargeTimer, kMotorFrames);
}

}  // namespace tavo::game
