// The IOP modules the game talks to over SIF RPC, as host services: the
// sound driver (SOUND, 0x81000101), the VAG stream driver (VAG, 0x81000102)
// and the USB flight-stick driver (USBJOY, 0x80000210). SOUND and VAG drive
// the shared SPU mixer and read IOP RAM through an IopRamFetch. All calls
// arrive synchronously on the game thread.
#pragma once

#include <cstdint>
#include <memory>

#include "rpc_service.h"

namespace tavo::platform::audio {
class SpuMixer;
}

namespace tavo::platform::iop {

constexpr std::uint32_t kSoundServerId = 0x81000101u;
constexpr std::uint32_t kVagServerId = 0x81000102u;
constexpr std::uint32_t kUsbJoyServerId = 0x80000210u;
constexpr std::uint32_t kSoundReplySize = 1536;
constexpr std::uint32_t kVagStatusSize = 256;

// "%s: fno %u not implemented (accepted)", once per name and number.
void WarnUnimplementedFno(const char* name, std::uint32_t number);

// The SPU pitch (0..16383, 4096 = one source sample per 48 kHz output
// sample) that plays a sample recorded at `rate` with its root note at
// `key`, fine tuned in 1/128 semitones.
int PitchFromNotes(int root_key, int root_fine, int key, int fine, int rate);

// Owning pointers to new services; a null mixer keeps only their bookkeeping.
std::unique_ptr<RpcService> MakeSoundService(audio::SpuMixer* mixer, IopRamFetch fetch);
std::unique_ptr<RpcService> MakeVagService(audio::SpuMixer* mixer, IopRamFetch fetch);
std::unique_ptr<RpcService> MakeUsbJoyService();

}  // namespace tavo::platform::iop
