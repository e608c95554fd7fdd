// The EE side's view of an IOP module: a host object that answers SIF RPC
// calls for one server id, synchronously on the game thread.
#pragma once

#include <cstdint>
#include <functional>

namespace tavo::platform::iop {

class RpcService {
 public:
  virtual ~RpcService() = default;
  virtual std::uint32_t ServerId() const = 0;
  virtual const char* Name() const = 0;
  // Reads the input block and writes its reply into the output block in
  // place; the caller copies the output block back into guest memory.
  virtual void Call(std::uint32_t fno, const std::uint8_t* input, std::uint32_t input_size, std::uint8_t* output,
                    std::uint32_t output_size) = 0;
};

// Read-only access to IOP RAM for the services: a pointer to `size` bytes at
// an IOP address, or null when the range does not lie inside IOP RAM.
using IopRamFetch = std::function<const std::uint8_t*(std::uint32_t address, std::uint32_t size)>;

}  // namespace tavo::platform::iop
