#include "input/usb_joy.h"

#include "dma.h"
#include "guest_memory.h"
#include "session_log.h"
#include "sif_rpc.h"

namespace tavo::game {

using guest::LoadU32;
using guest::LoadU8;
using guest::StoreU8;

namespace {

// Sticks (right X and Y).
std::int32_t RightAxis(std::int32_t v) { return v < 32 ? 0 : v < 224 ? (v * 5489 - 175648) >> 12 : 255; }
// Sticks (left X and Y) and the rockers.
std::int32_t LeftAxis(std::int32_t v) { return v <= 15 ? 0 : v < 240 ? (v * 4702 - 75232) >> 12 : 255; }
// Triangle and Square pressure.
std::int32_t Pressure(std::int32_t v) { return v <= 62 ? 0 : v < 144 ? (v * 13107 - 825741) >> 12 : 255; }

// One rocker as two pressures (the negative and positive side) and buttons.
void Rocker(std::int32_t v, std::uint32_t data, std::uint32_t low_side, std::uint32_t high_side, std::uint8_t low_bit,
            std::uint8_t high_bit, std::uint8_t& b2) {
  const std::int32_t j = LeftAxis(v);
  const std::int32_t high = j >= 128 ? (j == 255 ? 255 : 2 * (j - 128)) : 0;
  const std::int32_t low = j < 128 ? (j == 0 ? 255 : 254 - 2 * j) : 0;
  StoreU8(data + high_side, static_cast<std::uint8_t>(high));
  StoreU8(data + low_side, static_cast<std::uint8_t>(low));
  if (j > 128) b2 = static_cast<std::uint8_t>(b2 & ~high_bit);
  if (j < 127) b2 = static_cast<std::uint8_t>(b2 & ~low_bit);
}

// Stick `stick` (0 or 1) of the reply into its record; data byte n goes to
// record + offset + 1 + n.
void UnpackStick(std::uint32_t record, std::uint32_t stick) {
  const std::uint32_t q = kUsbJoyReceiveBuffer + 8 + 40 * stick;
  const std::uint32_t data = record + 20 * stick + 1;
  auto field = [&](std::uint32_t offset) { return static_cast<std::int32_t>(LoadU8(q + offset)); };
  StoreU8(data + 4, static_cast<std::uint8_t>(RightAxis(field(16))));
  StoreU8(data + 5, static_cast<std::uint8_t>(RightAxis(field(20))));
  StoreU8(data + 6, static_cast<std::uint8_t>(LeftAxis(field(0))));
  StoreU8(data + 7, static_cast<std::uint8_t>(LeftAxis(field(4))));
  const auto b1 = static_cast<std::uint8_t>(field(32));
  auto b2 = static_cast<std::uint8_t>(field(36));
  StoreU8(data + 8, (b1 & 0x20) ? 0 : 255);   // Right
  StoreU8(data + 9, (b1 & 0x80) ? 0 : 255);   // Left
  StoreU8(data + 10, (b1 & 0x10) ? 0 : 255);  // Up
  StoreU8(data + 11, (b1 & 0x40) ? 0 : 255);  // Down
  StoreU8(data + 13, (b2 & 0x20) ? 0 : 255);  // Circle
  StoreU8(data + 14, (b2 & 0x40) ? 0 : 255);  // Cross
  const std::int32_t triangle = Pressure(field(24)), square = Pressure(field(28));
  StoreU8(data + 12, static_cast<std::uint8_t>(triangle));
  StoreU8(data + 15, static_cast<std::uint8_t>(square));
  if (triangle > 0) b2 = static_cast<std::uint8_t>(b2 & ~0x10);
  if (square > 0) b2 = static_cast<std::uint8_t>(b2 & ~0x80);
  Rocker(field(12), data, 16, 17, 0x04, 0x08, b2);  // upper: L1, R1
  Rocker(field(8), data, 18, 19, 0x01, 0x02, b2);   // lower: L2, R2
  StoreU8(data + 2, b1);
  StoreU8(data + 3, b2);
}

}  // namespace

std::int32_t BindUsbJoyClient() {
  while (LoadU32(kUsbJoyServerWord) == 0) {
    if (sce::BindRpcClient(kUsbJoyClient, kUsbJoyServerId, 0) < 0) {
      // The game prints its own message here; its text lives in the game's data.
      platform::Log(platform::kLogError, "game", "BindUsbJoyClient: the USB stick server cannot be bound; the game waits");
      for (;;) sce::WaitVblankField(0);  // left only by the run's stop
    }
    if (LoadU32(kUsbJoyServerWord) == 0) sce::WaitVblankField(0);
  }
  return 0;
}

std::int32_t ReadUsbJoy(std::uint32_t record) {
  sce::CallRpc(kUsbJoyClient, 2, 1, kUsbJoySendBuffer, kUsbJoyBufferBytes, kUsbJoyReceiveBuffer, kUsbJoyBufferBytes, 0,
               0);
  const std::uint8_t presence = LoadU8(kUsbJoyReceiveBuffer);
  StoreU8(record, LoadU8(kUsbJoyReceiveBuffer + 4));
  StoreU8(record + 1, (presence & 1) ? 0 : 0xFF);
  StoreU8(record + 2, 0xFF);
  StoreU8(record + 21, (presence & 2) ? 0 : 0xFF);
  StoreU8(record + 22, 0xFF);
  UnpackStick(record, 0);
  UnpackStick(record, 1);
  return 0;
}

}  // namespace tavo::game
