// The DMA library and the display and vertical-sync calls of the graphics
// library. Chains are walked synchronously on the game thread: VIF1 data goes
// to the VIF1 emulation, GIF data is appended to the tick's GIF list; at the
// end of each guest frame the tick is closed and the game thread waits for
// the next tick. Nothing here is noexcept: the vertical-sync wait throws
// GameRuntime::GameStop through the translated callers.
#pragma once

#include <cstdint>

namespace tavo::sce {

constexpr std::uint32_t kDmaChannelTable = 0x3FAAD0u;
constexpr std::uint32_t kDisplayModeGlobals = 0x3FAAA0u;
constexpr std::uint32_t kDmaTagLimit = 0x100000u;

std::uint32_t GetDmaChannel(std::uint32_t n);
std::int32_t ResetDmaChannels(std::int32_t mode);
std::int32_t SyncDmaChannel(std::uint32_t base, std::int32_t mode);
// Walks the chain at `tag_address` on the channel whose register base is
// `base`; -1 when the base is not in the game's channel table.
std::int32_t SendDmaChain(std::uint32_t base, std::uint32_t tag_address);

// The pieces of a chain walk, per tag and per data range.
void SendVif1Tag(std::uint32_t tag_address);
void SendVif1Data(std::uint32_t guest_address, std::uint32_t qwc);
void AppendGifData(std::uint32_t guest_address, std::uint32_t qwc);

void SetGsDisplayRegisters(std::uint32_t guest_address);

// Closes the tick, parks the game thread until the next tick and returns the
// new field's parity.
int EndFrameAndWaitVsync();
int WaitVblankField(std::int32_t ignored);
// One poll of a guest busy-wait; ends the frame once the field's budget is spent.
void SpendPollBudget();

std::int32_t ResetGraphics(std::int32_t mode, std::int32_t interlace, std::int32_t video_mode, std::int32_t field);
void sceGsSetDefDispEnv(std::uint32_t env_address, std::int32_t psm, std::int32_t w, std::int32_t h, std::int32_t dx,
                        std::int32_t dy);

}  // namespace tavo::sce
