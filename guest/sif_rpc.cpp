/*
 * Replaces the traffic between the EE and the IOP with direct host calls that finish before they
 * return. Binding records a server id in the guest's client block, and each later call reads it
 * back to find the service, which works on host copies of the guest's buffers. DMA requests become
 * copies from guest memory into the IOP RAM image, which services can read through their fetch
 * function.
 */
#include "sif_rpc.h"

#include <cstring>
#include <vector>

#include "guest_memory.h"
#include "sce_runtime.h"
#include "session_log.h"

namespace tavo::sce {

namespace {
std::int32_t g_next_module_id = 32;
std::uint32_t g_transfer_id = 0;
}  // namespace

// The first match wins and empty entries are skipped. The list keeps ownership, so the pointer is
// good only while its entry exists.
platform::iop::RpcService* FindRpcService(std::uint32_t server_id) {
  for (const auto& service : SceRuntime::Instance().rpc_services) {
    if (service && service->ServerId() == server_id) return service.get();
  }
  return nullptr;
}

std::int32_t BindRpcClient(std::uint32_t client_address, std::uint32_t server_id, std::int32_t) {
  if (!FindRpcService(server_id)) {
    LogOnce("sif:bind-unknown", platform::kLogError, "sif", "bind to unknown RPC server 0x%08X", server_id);
    return -1;
  }
  // CallRpc finds its service through this word at offset 16. A failed bind leaves the block
  // untouched.
  guest::StoreU32(client_address + 16, server_id);
  // Server id 0x80001234 gives 0xF1234 here, a value that is never zero.
  guest::StoreU32(client_address + 36, (server_id & 0xFFFFu) + 0xF0000u);
  return 0;
}

std::int32_t CallRpc(std::uint32_t client_address, std::uint32_t fno, std::int32_t, std::uint32_t send_address,
                     std::int32_t send_size, std::uint32_t receive_address, std::int32_t receive_size,
                     std::uint32_t end_function, std::uint32_t) {
  guest::GuestMemory& memory = guest::GuestMemory::Instance();
  platform::iop::RpcService* service = FindRpcService(guest::LoadU32(client_address + 16));
  if (!service) {
    LogOnce("sif:call-unbound", platform::kLogError, "sif", "RPC call on an unbound client 0x%08X", client_address);
    return -1;
  }
  // Negative sizes count as empty; cast directly, -1 would become 4294967295.
  const std::uint32_t input_size = send_size > 0 ? static_cast<std::uint32_t>(send_size) : 0;
  const std::uint32_t output_size = receive_size > 0 ? static_cast<std::uint32_t>(receive_size) : 0;
  // Both blocks pass through IOP RAM (the send block into the service's buffer there, the reply out of it),
  // so neither can be larger than IOP RAM; the sizes are the guest's and are checked before they size a buffer.
  if (input_size > IopRam::kSize || output_size > IopRam::kSize) {
    LogOnce("sif:call-size", platform::kLogError, "sif",
            "RPC call to %s with send size %u and receive size %u: larger than the %u bytes of IOP RAM",
            service->Name(), input_size, output_size, IopRam::kSize);
    return -1;
  }
  std::vector<std::uint8_t> input(input_size);
  std::vector<std::uint8_t> output(output_size);
  if (input_size) memory.Read(send_address, input.data(), input_size);
  // The service sees the guest's current receive area.
  if (output_size) memory.Read(receive_address, output.data(), output_size);
  // An empty block is passed as null, so a service must check the size before reading or writing.
  service->Call(fno, input_size ? input.data() : nullptr, input_size, output_size ? output.data() : nullptr,
                output_size);
  // The whole block goes back; bytes the service left alone keep their value because the area was
  // read in beforehand.
  if (output_size) memory.Write(receive_address, output.data(), output_size);
  if (end_function != 0) {
    LogOnce("sif:endfunc", platform::kLogWarn, "sif", "RPC end function 0x%08X not called", end_function);
  }
  return 0;
}

// Nothing is loaded: each call just returns the next id, even for a path seen before.
std::int32_t LoadIopModule(std::uint32_t path_address, ...) {
  const std::string path = ReadGuestString(path_address, 4096);
  Log(platform::kLogInfo, "sif", "IOP module %s replaced by the port", path.c_str());
  return g_next_module_id++;
}

std::int32_t sceSifSetDma(std::uint32_t transfers_address, std::int32_t count) {
  guest::GuestMemory& memory = guest::GuestMemory::Instance();
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint32_t record[4];
    // Records are 16 bytes apart, and the fourth word is not used. A bad record is skipped while
    // the others are still copied.
    memory.Read(transfers_address + 16u * static_cast<std::uint32_t>(i), record, sizeof record);
    const std::uint32_t source = record[0], destination = record[1], size = record[2];
    const std::uint8_t* from = memory.TryHostPointer(source, size);
    // The destination range is checked without 32-bit wrap-around, so no
    // guest value reaches outside the IOP RAM buffer.
    std::uint8_t* to = IopRam::Instance().Range(destination, size);
    if (!from || !to) {
      LogOnce("sif:dma", platform::kLogWarn, "sif", "sceSifSetDma: transfer out of range");
      continue;
    }
    std::memcpy(to, from, size);
  }
  // Ids skip 0 when the counter wraps. A new one is returned even if no record was copied.
  g_transfer_id = g_transfer_id == 0xFFFFFFFFu ? 1u : g_transfer_id + 1u;
  return static_cast<std::int32_t>(g_transfer_id);
}

// The copies are done by the time sceSifSetDma returns, so no transfer is ever pending; a negative
// status means finished.
std::int32_t SifDmaStatus(std::int32_t) { return -1; }

}  // namespace tavo::sce
