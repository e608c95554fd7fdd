// ResizeFile on Windows. std::filesystem::resize_file is not used here:
// mingw-w64's ftruncate64 under it refuses any size beyond the disk's free
// space ("File too large"), although the file is never written, so a test
// image of several GiB failed on machines with less free space than that.
// The file is marked sparse (on NTFS a plain end-of-file move reserves the
// space) and its end moved with SetFileInformationByHandle.
#include <windows.h>
#include <winioctl.h>

#include "iso_builder.h"

namespace tavo::test {

bool ResizeFile(const std::filesystem::path& path, std::uint64_t size) {
  if (size > static_cast<std::uint64_t>(INT64_MAX)) return false;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  // Refused on file systems without sparse files; the end still moves.
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  const bool moved = SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0;
  return CloseHandle(file) != 0 && moved;
}

}  // namespace tavo::test
