// The console's pad library, answered at once from each port's PadState that
// the shell publishes every tick. Vibration requests become the two ports'
// rumble values, which the input layer plays on the host gamepads. Only ports
// 0 and 1 with slot 0 exist: every call on another port or slot answers 0 and
// changes nothing.
#pragma once

#include <cstdint>

#include "pad_state.h"

namespace tavo::sce {

struct PadPortState {
  std::uint8_t open = 0;
  std::uint8_t analog = 0;
  std::uint8_t pressure = 0;
  std::uint8_t actuator_map[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
};

// The port's published pad; without a pad callback a neutral pad that is not
// connected (buttons all released, sticks centred, no pressure).
platform::PadState GetPortPadState(std::int32_t port);

std::int32_t InitPadLibrary();
std::int32_t PadPortOpen(std::int32_t port, std::int32_t slot, std::uint32_t buffer);
std::int32_t PadGetState(std::int32_t port, std::int32_t slot);
std::int32_t PadRead(std::int32_t port, std::int32_t slot, std::uint32_t buffer);
std::int32_t PadSetMainMode(std::int32_t port, std::int32_t slot, std::int32_t mode, std::int32_t lock);
std::int32_t PadEnterPressureMode(std::int32_t port, std::int32_t slot);
std::int32_t PadPressureModeInfo(std::int32_t port, std::int32_t slot);
std::int32_t PadActuatorInfo(std::int32_t port, std::int32_t slot, std::int32_t actuator);
std::int32_t PadModeInfo(std::int32_t port, std::int32_t slot, std::int32_t term, std::int32_t index);
std::int32_t PadSetActuatorAlign(std::int32_t port, std::int32_t slot, std::uint32_t address);
std::int32_t PadSetActuatorDirect(std::int32_t port, std::int32_t slot, std::uint32_t address);
// The request-state query of the pad library: no request is ever left
// waiting here, so it always answers 0.
std::int32_t GetPadRequestState(std::int32_t port, std::int32_t slot);

const PadPortState& PadPort(int port);

}  // namespace tavo::sce
