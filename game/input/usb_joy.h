// The game's USB flight-stick client: bound to the stick's IOP server over
// SIF RPC at start-up, asked once per frame for up to two sticks, whose
// reply is unpacked into two records in the pad data layout so that the pad
// layer can use a stick in place of a controller.
#pragma once

#include <cstdint>

namespace tavo::game {

constexpr std::uint32_t kUsbJoyServerId = 0x80000210u;
constexpr std::uint32_t kUsbJoyClient = 0x420400u;
constexpr std::uint32_t kUsbJoyServerWord = 0x420424u;  // client +36: not 0 once bound
constexpr std::uint32_t kUsbJoySendBuffer = 0x420440u;
constexpr std::uint32_t kUsbJoyReceiveBuffer = 0x4204C0u;
constexpr std::uint32_t kUsbJoyBufferBytes = 128;
// Stick 1's record; stick 2's starts 20 bytes later (the two share a byte).
constexpr std::uint32_t kUsbJoyRecord = 0x4121A8u;

// Binds the client; a failed bind leaves the game thread waiting for
// vertical sync for good, as on the console.
std::int32_t BindUsbJoyClient();
// Asks the server for the sticks and unpacks the reply into `record`.
std::int32_t ReadUsbJoy(std::uint32_t record);

}  // namespace tavo::game
