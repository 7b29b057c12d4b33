// NOTE: Windows gives a test no small volume to fill, and under Wine the
// files live on the Unix side: the volume is a tmpfs mounted there, by the
// Unix mount that Wine starts (as root) without waiting for it.
#include <windows.h>

#include <filesystem>

#include "support/sandbox.h"
#include "support/wine_unix_win32.h"

namespace daylimit::testing {

namespace {

ULONGLONG VolumeSize(const std::string& folder) {
  ULARGE_INTEGER total{};
  if (!::GetDiskFreeSpaceExA(folder.c_str(), nullptr, &total, nullptr)) return 0;
  return total.QuadPart;
}

// Waits for a Unix command's effect on the folder's volume size.
bool WaitForSize(const std::string& folder, bool small) {
  for (int tries = 0; tries < 100; ++tries) {
    const ULONGLONG size = VolumeSize(folder);
    if (size != 0 && (size <= 1024 * 1024) == small) return true;
    ::Sleep(50);
  }
  return false;
}

}  // namespace

FullVolume::FullVolume(const std::string& folder) : folder_(std::filesystem::absolute(folder).string()) {
  const std::string unix_folder = WineUnixName(folder_);
  if (unix_folder.empty()) {
    why_ = "not under Wine";
  } else if (!StartUnixCommand("Z:\\bin\\mount -t tmpfs -o size=64k,mode=0755 tmpfs \"" + unix_folder + "\"") ||
             !WaitForSize(folder_, true)) {
    why_ = "the Unix mount did not take";
  }
}

FullVolume::~FullVolume() {
  if (!mounted()) return;
  StartUnixCommand("Z:\\bin\\umount -l \"" + WineUnixName(folder_) + "\"");
  WaitForSize(folder_, false);
}

bool FullVolume::Fill() {
  const HANDLE file = ::CreateFileA((folder_ + "\\filler").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_DISK_FULL;
  char block[4096] = {};
  DWORD wrote = 0;
  while (::WriteFile(file, block, sizeof block, &wrote, nullptr) && wrote == sizeof block) {
  }
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

}  // namespace daylimit::testing
