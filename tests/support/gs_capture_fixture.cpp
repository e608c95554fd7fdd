#include "gs_capture_fixture.h"

#include "dma.h"
#include "gs_frame_state.h"
#include "sce_runtime.h"
#include "translated_registry.h"
#include "vif1.h"
#include "vif_handlers.h"

namespace tavo::test {

void GsCaptureFixture::SetUp() {
  GuestMemoryFixture::SetUp();
  sce::AttachEeRegisters(sce::EeRegisters::Instance(), Memory());
  const std::uint32_t bases[10] = {0x10008000u, kVif1Base,   kGifBase,    0x1000B000u, 0x1000B400u,
                                   0x1000C000u, 0x1000C400u, 0x1000C800u, 0x1000D000u, 0x1000D400u};
  for (std::uint32_t i = 0; i < 10; ++i) WriteU32(sce::kDmaChannelTable + 4 * i, bases[i]);
  render::gs::GetVif1State() = render::gs::Vif1State{};
  render::gs::InstallVifHandlers();
  sce::GsFrameState::Instance() = sce::GsFrameState{};
  guest::GetViewPacketMarks() = guest::ViewPacketMarks{};
  sce::SceRuntime::Instance().movie_frame_copy = 0;
}

void GsCaptureFixture::TearDown() {
  sce::SetVifHandlers({});
  sce::GsFrameState::Instance() = sce::GsFrameState{};
  Memory().RemoveHardwareRanges(&sce::EeRegisters::Instance());
  GuestMemoryFixture::TearDown();
}

const std::vector<std::uint8_t>& GsCaptureFixture::SentGif() { return sce::GsFrameState::Instance().current_gif; }

void GsCaptureFixture::ClearSent() { sce::GsFrameState::Instance().current_gif.clear(); }

}  // namespace tavo::test
