// One game tick of input work with two gamepads and every binding of the
// default controls in use: the input devices build both ports, then the
// game's pad layer reads them through the pad library into its records
// (conversion tables with every input slot analog). A tick lasts 16,683 us.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include "controls_file.h"
#include "game_input_fixture.h"
#include "guest_memory.h"
#include "input/pad_layer.h"
#include "input_devices.h"
#include "pad.h"
#include "sce_runtime.h"
#include "virtual_gamepad.h"

namespace {

using namespace tavo;

void BM_InputTick(benchmark::State& state) {
  SDL_Init(SDL_INIT_GAMEPAD);
  {
    test::VirtualPad a("Pad A"), b("Pad B");
    a.Axis(SDL_GAMEPAD_AXIS_LEFTX, 20000);
    b.Button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    platform::InputDevices devices;
    devices.SetBindings(platform::ApplyControls(platform::DefaultControls()));
    devices.OpenGamepads();

    guest::GuestMemory::Instance().Clear();
    guest::StoreU32(0x4104A8u, 0x29F380u);
    for (std::uint32_t table : game::kConversionTables)
      for (std::uint32_t slot = 0; slot < 32; ++slot) {
        guest::StoreU8(table + 2 * slot, static_cast<std::uint8_t>(2 | ((slot & 3) << 4)));
        guest::StoreU8(table + 2 * slot + 1, static_cast<std::uint8_t>(slot % 16));
      }
    for (std::uint32_t j = 0; j < 32; ++j) guest::StoreU8(game::kActionTablePressure + j, static_cast<std::uint8_t>(j % 16));
    sce::SceRuntime& runtime = sce::SceRuntime::Instance();
    runtime.rpc_services.clear();
    runtime.rpc_services.push_back(test::MakeTestUsbJoyService());
    test::TestUsbReply() = test::NeutralUsbReply();
    runtime.pad_callback = [&](int port) { return devices.Pad(port); };
    devices.BuildPadStates(false);
    game::PadInit();
    for (int i = 0; i < 12; ++i) game::PadUpdate();

    for (auto _ : state) {
      devices.TickMouse(false);
      devices.BuildPadStates(false);
      game::PadUpdate();
      benchmark::DoNotOptimize(guest::LoadU32(0x29F380u + 720));
    }
    runtime.pad_callback = nullptr;
    runtime.rpc_services.clear();
  }
  SDL_Quit();
}
BENCHMARK(BM_InputTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
