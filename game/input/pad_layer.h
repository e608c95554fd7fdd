// The game's own controller layer over guest memory. Once per frame it brings
// each console pad port into analog mode with pressure-sensitive buttons
// through the pad library, reads it, and turns the data into the player's
// control record (held, newly pressed and repeated inputs, processed analog
// values), the menu buttons and the game's 16 actions; it sends the motor
// values back. A USB flight stick can stand in for a port's controller.
#pragma once

#include <cstdint>

namespace tavo::game {

// Guest addresses of the layer.
constexpr std::uint32_t kPadBlocks = 0x4121D8u;  // 100 bytes per port
constexpr std::uint32_t kPadBlockBytes = 100;
constexpr std::uint32_t kPadDmaBuffers[2] = {0x2A0080u, 0x2A0180u};
constexpr std::uint32_t kConversionTables[4] = {0x29FDC0u, 0x29FE08u, 0x29FE50u, 0x29FE98u};  // other, 4, 5, 6
constexpr std::uint32_t kActionTableOther = 0x29FF20u;
constexpr std::uint32_t kActionTableAnalog = 0x29FF40u;
constexpr std::uint32_t kActionTablePressure = 0x29FF60u;  // also the flight stick
constexpr std::uint32_t kMenuMasks = 0x29FEE0u;            // 15 words
constexpr std::uint32_t kActionMaps = 0x29FFC0u;           // 80 bytes per player
constexpr std::uint32_t kVibrationTestTime = 0x40DA04u;    // float, seconds
constexpr std::uint32_t kVibrationOptionWords = 0x2A15D0u;

// Offsets inside the main context.
constexpr std::uint32_t kControlRecordOffset = 528;   // 80 bytes per player
constexpr std::uint32_t kMenuButtonOffset = 688;      // 16 bytes per player
constexpr std::uint32_t kPlayerPadOffset = 720;       // 32 bytes per player

// Controller types of a control record.
constexpr std::uint32_t kPadTypeAnalog = 4;
constexpr std::uint32_t kPadTypePressure = 5;
constexpr std::uint32_t kPadTypeFlightStick = 6;
constexpr std::uint32_t kPadTypeOther = 255;
constexpr std::uint32_t kPadTypeNone = 128;

// The running state of the connection state machine.
constexpr std::int32_t kPadStateRunning = 99;

std::uint32_t GetPlayerControlRecord(std::uint32_t player);
std::uint32_t GetPlayerPadRecord(std::uint32_t player);
std::uint32_t GetMenuButtonRecord(std::uint32_t player);

std::int32_t PadInit();
std::int32_t PadUpdate();
void PadShutdown();

// One frame of a port's connection state machine.
void PollPad(std::uint32_t port);
// A port's last data into its player's control record.
void ConvertPadState(std::uint32_t block, std::uint32_t record);
// One analog input through a curve (0 one-sided, 1 lower half, 2 upper half,
// 3 whole centred axis), a dead zone and a calibration block.
std::int32_t ConvertAnalogValue(std::int32_t curve, std::int32_t dead_zone, std::int32_t centre, std::int32_t minimum,
                                std::int32_t maximum, std::int32_t raw);
// The control record's inputs as the game's actions of the port's player.
void MapGameActions(std::uint32_t record, std::uint32_t pad_record, std::uint32_t action_map, std::uint32_t port);
// The pad library's read: 0 when nothing was read or the status is not 0,
// else the mode byte.
std::int32_t ReadPadMode(std::int32_t port, std::int32_t slot, std::uint32_t buffer);

void SetVibrationEnabled(std::uint32_t record, std::int32_t enabled, std::int32_t test);
void StartVibrationPulse(float seconds, std::uint32_t record);
void SetVibrationMotors(std::uint32_t record, std::int32_t small, std::int32_t large);
void StopVibrationMotors(std::uint32_t record);

}  // namespace tavo::game
