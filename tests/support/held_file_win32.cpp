#include <windows.h>

#include "support/sandbox.h"

namespace daylimit::testing {

namespace {

// The read-only attribute stops writers on Windows; under Wine a user who may
// write the file on the Unix side is not stopped, so check that it holds.
bool WriteIsRefused(const std::string& name) {
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    const std::string probe = name + "\\probe.tmp";
    const HANDLE handle = ::CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return true;
    ::CloseHandle(handle);
    ::DeleteFileA(probe.c_str());
    return false;
  }
  const HANDLE handle = ::CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;
  ::CloseHandle(handle);
  return false;
}

}  // namespace

bool MakeReadOnly(const std::string& name) {
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (!::SetFileAttributesA(name.c_str(), attributes | FILE_ATTRIBUTE_READONLY)) return false;
  if (WriteIsRefused(name)) return true;
  UndoReadOnly(name);
  return false;
}

void UndoReadOnly(const std::string& name) {
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    ::SetFileAttributesA(name.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

HeldFile::HeldFile(const std::string& name) {
  const HANDLE handle = ::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  handle_ = reinterpret_cast<long long>(handle);
}

HeldFile::~HeldFile() {
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
}

}  // namespace daylimit::testing
