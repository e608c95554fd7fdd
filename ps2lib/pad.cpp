/*
 * Answers the pad calls from two sources: the live pad that GetPortPadState fetches on each query,
 * and the modes kept per port in g_ports. Opening a port resets its modes, so the mode and
 * actuator calls have to follow PadPortOpen. PadRead combines both sources into a 32-byte report,
 * while the actuator calls turn motor bytes into the runtime's rumble value.
 */
#include "pad.h"

#include <cstring>

#include "guest_memory.h"
#include "sce_runtime.h"

namespace tavo::sce {

namespace {

PadPortState g_ports[2];

// Guards the g_ports index, so it has to run before g_ports[port] is touched.
bool ValidPort(std::int32_t port, std::int32_t slot) { return port >= 0 && port <= 1 && slot == 0; }

bool Connected(std::int32_t port) { return GetPortPadState(port).connected != 0; }

}  // namespace

platform::PadState GetPortPadState(std::int32_t port) {
  const auto& callback = SceRuntime::Instance().pad_callback;
  if (callback) return callback(port);
  return platform::PadState{};
}

std::int32_t InitPadLibrary() {
  g_ports[0] = g_ports[1] = PadPortState{};
  SceRuntime::Instance().rumble[0] = 0;
  SceRuntime::Instance().rumble[1] = 0;
  return 1;
}

std::int32_t PadPortOpen(std::int32_t port, std::int32_t slot, std::uint32_t buffer) {
  if (!ValidPort(port, slot)) return 0;
  g_ports[port] = PadPortState{};
  g_ports[port].open = 1;
  return 1;
}

std::int32_t PadGetState(std::int32_t port, std::int32_t slot) {
  if (!ValidPort(port, slot)) return 0;
  // The connection is looked up on each call, so a pad that is unplugged and returns needs no
  // reopening.
  return g_ports[port].open && Connected(port) ? 6 : 0;
}

std::int32_t PadRead(std::int32_t port, std::int32_t slot, std::uint32_t buffer) {
  // A closed port leaves the guest buffer untouched; an open port without a pad still gets a full
  // report, with 0xFF in front, and the result 0.
  if (!ValidPort(port, slot) || !g_ports[port].open) return 0;
  std::uint8_t report[32] = {};
  const platform::PadState pad = GetPortPadState(port);
  std::int32_t result = 0;
  if (pad.connected == 0) {
    report[0] = 0xFF;
  } else {
    const PadPortState& p = g_ports[port];
    report[1] = !p.analog ? 0x41 : (p.pressure ? 0x79 : 0x73);
    report[2] = static_cast<std::uint8_t>(pad.buttons & 0xFF);
    report[3] = static_cast<std::uint8_t>(pad.buttons >> 8);
    if (p.analog) std::memcpy(report + 4, pad.axes, 4);
    if (p.analog && p.pressure) std::memcpy(report + 8, pad.pressure, 12);
    report[31] = 0x5A;
    // The result counts the bytes filled from the start: 4, plus 4 axes = 8, plus 12 pressures =
    // 20.
    result = !p.analog ? 4 : (p.pressure ? 20 : 8);
  }
  guest::GuestMemory::Instance().Write(buffer, report, sizeof report);
  return result;
}

std::int32_t PadSetMainMode(std::int32_t port, std::int32_t slot, std::int32_t mode, std::int32_t lock) {
  if (!ValidPort(port, slot)) return 0;
  g_ports[port].analog = mode == 1 ? 1 : 0;
  return 1;
}

std::int32_t PadEnterPressureMode(std::int32_t port, std::int32_t slot) {
  if (!ValidPort(port, slot)) return 0;
  // Has no effect on reports until analog is set too, and stays set when PadSetMainMode goes back
  // to digital.
  g_ports[port].pressure = 1;
  return 1;
}

std::int32_t PadPressureModeInfo(std::int32_t port, std::int32_t slot) { return ValidPort(port, slot) ? 1 : 0; }

std::int32_t PadActuatorInfo(std::int32_t port, std::int32_t slot, std::int32_t actuator) {
  if (!ValidPort(port, slot)) return 0;
  if (actuator == -1) return 2;
  return actuator == 0 || actuator == 1 ? 1 : 0;
}

std::int32_t PadModeInfo(std::int32_t port, std::int32_t slot, std::int32_t term, std::int32_t index) {
  if (!ValidPort(port, slot) || !Connected(port)) return 0;
  const bool analog = g_ports[port].analog != 0;
  switch (term) {
    case 1:
      return analog ? 7 : 4;
    case 2:
      if (index == -1) return 2;
      return analog ? 7 : 0;
    case 3:
      return analog ? 1 : 0;
    case 4:
      return index == 0 ? 4 : (index == 1 ? 7 : 0);
    default:
      return 0;
  }
}

std::int32_t PadSetActuatorAlign(std::int32_t port, std::int32_t slot, std::uint32_t address) {
  if (!ValidPort(port, slot)) return 0;
  // Entry i says what byte i of a later PadSetActuatorDirect drives; entries other than 0 and 1
  // are ignored there.
  guest::GuestMemory::Instance().Read(address, g_ports[port].actuator_map, 6);
  return 1;
}

std::int32_t PadSetActuatorDirect(std::int32_t port, std::int32_t slot, std::uint32_t address) {
  if (!ValidPort(port, slot)) return 0;
  std::uint8_t data[6];
  guest::GuestMemory::Instance().Read(address, data, 6);
  // Starts from 0, so a motor that no entry maps is switched off. With the map 0, 1 and data 1,
  // 0x80 the value becomes 0x8001: on/off in the low byte, strength in the high byte.
  std::uint16_t value = 0;
  for (int i = 0; i < 6; ++i) {
    if (g_ports[port].actuator_map[i] == 0) {
      value = static_cast<std::uint16_t>((value & 0xFF00) | (data[i] != 0 ? 1 : 0));
    } else if (g_ports[port].actuator_map[i] == 1) {
      value = static_cast<std::uint16_t>((value & 0x00FF) | (data[i] << 8));
    }
  }
  SceRuntime::Instance().rumble[port] = value;
  return 1;
}

std::int32_t GetPadRequestState(std::int32_t port, std::int32_t slot) { return 0; }

// The mask keeps the index in range without a port check: 2 reads port 0.
const PadPortState& PadPort(int port) { return g_ports[port & 1]; }

}  // namespace tavo::sce
