// pipelines.bin: the Vulkan pipeline cache's data as the driver returns it,
// checked against the device before use and written through a ".tmp" file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavo::render {

constexpr uint64_t kPipelineCacheMaxBytes = 64ull * 1024 * 1024;

bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes);
bool CheckPipelineCacheHeader(const uint8_t* bytes, size_t size, uint32_t vendor_id, uint32_t device_id,
                              const uint8_t uuid[16]);
bool WriteFileReplacing(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace tavo::render
