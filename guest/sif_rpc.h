// The EE side of SIF: RPC clients bound to the host IOP services, the
// synchronous RPC call with its buffer copies, the IOP module-load
// replacement, and SIF DMA into IOP RAM. No IOP exists: the modules are the
// RpcService objects of the SCE runtime.
#pragma once

#include <cstdint>

#include "rpc_service.h"

namespace tavo::sce {

platform::iop::RpcService* FindRpcService(std::uint32_t server_id);

// Binds the guest client record (+16 server id, +36 server word); 0, or -1
// for an unknown server.
std::int32_t BindRpcClient(std::uint32_t client_address, std::uint32_t server_id, std::int32_t mode);

// Calls the bound service synchronously; the reply is in the guest receive
// area when it returns. 0, or -1 for an unbound client or a send or receive
// block larger than IOP RAM (the service is then not called).
std::int32_t CallRpc(std::uint32_t client_address, std::uint32_t fno, std::int32_t mode, std::uint32_t send_address,
                     std::int32_t send_size, std::uint32_t receive_address, std::int32_t receive_size,
                     std::uint32_t end_function, std::uint32_t end_argument);

// Logs the module path and returns the next module id (32, 33, ...).
std::int32_t LoadIopModule(std::uint32_t path_address, ...);

// Copies each 16-byte transfer record's bytes into IOP RAM at once; returns
// the transfer id (1, 2, 3, ...; never 0).
std::int32_t sceSifSetDma(std::uint32_t transfers_address, std::int32_t count);

// Every transfer has completed when sceSifSetDma returns, so every id reports
// completion (-1).
std::int32_t SifDmaStatus(std::int32_t transfer_id);

}  // namespace tavo::sce
