/*
 * Puts the shared emulator objects into a known state, so that GS data sent by the code under test
 * collects in the current_gif list of GsFrameState. These objects are singletons, so StopGsCapture
 * has to follow each StartGsCapture to keep state from reaching the next test.
 */
#include "gs_capture_fixture.h"

#include "dma.h"
#include "guest_memory.h"
#include "gs_frame_state.h"
#include "sce_runtime.h"
#include "translated_registry.h"
#include "vif1.h"
#include "vif_handlers.h"

namespace tavo::test {

void StartGsCapture() {
  auto& memory = guest::GuestMemory::Instance();
  sce::AttachEeRegisters(sce::EeRegisters::Instance(), memory);
  const std::uint32_t bases[10] = {0x10008000u, 0x10009000u, 0x1000A000u, 0x1000B000u, 0x1000B400u,
                                   0x1000C000u, 0x1000C400u, 0x1000C800u, 0x1000D000u, 0x1000D400u};
  // Entries are 4 bytes each; entries 1 and 2 match kVif1Base and kGifBase of the fixture.
  for (std::uint32_t i = 0; i < 10; ++i) guest::StoreU32(sce::kDmaChannelTable + 4 * i, bases[i]);
  render::gs::GetVif1State() = render::gs::Vif1State{};
  render::gs::InstallVifHandlers();
  sce::GsFrameState::Instance() = sce::GsFrameState{};
  guest::GetViewPacketMarks() = guest::ViewPacketMarks{};
  sce::SceRuntime::Instance().movie_frame_copy = 0;
}

void StopGsCapture() {
  sce::SetVifHandlers({});
  sce::GsFrameState::Instance() = sce::GsFrameState{};
  guest::GuestMemory::Instance().RemoveHardwareRanges(&sce::EeRegisters::Instance());
}

void GsCaptureFixture::SetUp() {
  // The base fixture goes first, because the channel table is written into the guest memory it
  // prepares. TearDown runs in the opposite order.
  GuestMemoryFixture::SetUp();
  StartGsCapture();
}

void GsCaptureFixture::TearDown() {
  StopGsCapture();
  GuestMemoryFixture::TearDown();
}

// This refers to the live list, so its contents change with later sends and ClearSent.
const std::vector<std::uint8_t>& GsCaptureFixture::SentGif() { return sce::GsFrameState::Instance().current_gif; }

void GsCaptureFixture::ClearSent() { sce::GsFrameState::Instance().current_gif.clear(); }

}  // namespace tavo::test
