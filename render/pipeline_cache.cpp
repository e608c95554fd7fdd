/*
 * Carries Vulkan pipeline cache data from one run to the next. At load the stored bytes are read
 * whole, matched against the current device and handed to vkCreatePipelineCache; a mismatch or a
 * driver refusal leads to an empty cache, not a failed start. At save the driver's data replaces
 * the file, and the cache object is destroyed. Both Renderer methods share cache_path_,
 * cache_bytes_loaded_ and the handle in context_, so the load comes first and the save needs a
 * live device.
 */
#include "pipeline_cache.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform.h"
#include "renderer.h"
#include "session_log.h"

namespace tavo::render {

namespace {

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Builds the value byte by byte, so neither alignment nor host byte order matters: 20 00 00 00 in
// hex gives 32.
uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
  // The open never waits on what is not a regular file, and refuses it.
  std::error_code ec;
  if (platform::ReadRegularFile(path, kPipelineCacheMaxBytes, bytes, ec) == platform::ReadFileResult::kOk &&
      !bytes.empty())
    return true;
  // An empty file ends up here too, so a caller finds data in bytes only when the result is true.
  bytes.clear();
  return false;
}

bool CheckPipelineCacheHeader(const uint8_t* bytes, size_t size, uint32_t vendor_id, uint32_t device_id,
                              const uint8_t uuid[16]) {
  // The fixed header takes 32 bytes: four 32-bit fields at 0, 4, 8 and 12, then the 16-byte UUID
  // at 16. Testing the size first keeps the reads below in bounds.
  if (!bytes || size < 32 || size > kPipelineCacheMaxBytes) return false;
  const uint32_t header_size = ReadLe32(bytes);
  if (header_size < 32 || header_size > size) return false;
  // 1 is VK_PIPELINE_CACHE_HEADER_VERSION_ONE, the layout the offsets here assume.
  if (ReadLe32(bytes + 4) != 1) return false;
  if (ReadLe32(bytes + 8) != vendor_id || ReadLe32(bytes + 12) != device_id) return false;
  return std::memcmp(bytes + 16, uuid, 16) == 0;
}

bool WriteFileReplacing(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  std::error_code ec;
  switch (platform::ReplaceFileContents(path, tmp, bytes.data(), bytes.size(), ec)) {
    case platform::ReplaceFileResult::kOk: return true;
    case platform::ReplaceFileResult::kCannotWrite:
    case platform::ReplaceFileResult::kWriteFailed: error = "cannot write " + Utf8(tmp) + ": " + ec.message(); return false;
    case platform::ReplaceFileResult::kCannotReplace:
      error = "cannot replace " + Utf8(path) + ": " + ec.message();
      return false;
  }
  return false;
}

void Renderer::LoadPipelineCache() {
  std::vector<uint8_t> data;
  if (!cache_path_.empty() && ReadWholeFile(cache_path_, data)) {
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(context_.physical_device, &props);
    if (!CheckPipelineCacheHeader(data.data(), data.size(), props.vendorID, props.deviceID, props.pipelineCacheUUID)) {
      Log(platform::kLogInfo, "renderer", "pipeline cache made for another GPU or driver: deleted, rebuilt this session");
      std::error_code ec;
      std::filesystem::remove(cache_path_, ec);
      data.clear();
    }
  }
  VkPipelineCacheCreateInfo ci{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
  ci.initialDataSize = data.size();
  ci.pInitialData = data.empty() ? nullptr : data.data();
  VkResult r = vkCreatePipelineCache(context_.device, &ci, nullptr, &context_.pipeline_cache);
  // A matching header does not oblige the driver to accept the rest, so creation is tried once
  // more without data.
  if (r != VK_SUCCESS && !data.empty()) {
    Log(platform::kLogError, "renderer", "the driver rejected the pipeline cache file: starting with an empty cache");
    data.clear();
    ci.initialDataSize = 0;
    ci.pInitialData = nullptr;
    r = vkCreatePipelineCache(context_.device, &ci, nullptr, &context_.pipeline_cache);
  }
  if (r != VK_SUCCESS) context_.pipeline_cache = VK_NULL_HANDLE;
  // This is 0 when no file data was used, so a non-empty cache then differs in size at save time
  // and gets written.
  cache_bytes_loaded_ = data.size();
}

void Renderer::SavePipelineCache() {
  if (!context_.pipeline_cache) return;
  if (!cache_path_.empty()) {
    // The first call asks only for the size. A size equal to the loaded one is taken as unchanged,
    // and the write is skipped.
    size_t size = 0;
    if (vkGetPipelineCacheData(context_.device, context_.pipeline_cache, &size, nullptr) == VK_SUCCESS && size != 0 &&
        size != cache_bytes_loaded_ && size <= kPipelineCacheMaxBytes) {
      std::vector<uint8_t> data(size);
      if (vkGetPipelineCacheData(context_.device, context_.pipeline_cache, &size, data.data()) == VK_SUCCESS) {
        // The second call may return fewer bytes than announced; the unused tail must not reach
        // the file.
        data.resize(size);
        std::string error;
        if (!WriteFileReplacing(cache_path_, data, error))
          Log(platform::kLogError, "renderer", "cannot save the pipeline cache: %s", error.c_str());
      }
    }
  }
  vkDestroyPipelineCache(context_.device, context_.pipeline_cache, nullptr);
  context_.pipeline_cache = VK_NULL_HANDLE;
}

}  // namespace tavo::render
