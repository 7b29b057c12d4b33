#include <windows.h>

#include <string>

#include "support/sandbox.h"
#include "support/wine_unix_win32.h"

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

// NOTE: under Wine as root the attribute stops nobody. Wine runs Unix
// programs too, so the test makes the file immutable on the Unix side.
bool RunChattr(const std::string& name, const char* flag) {
  const std::string path = WineUnixName(name);
  return !path.empty() && StartUnixCommand(std::string("Z:\\usr\\bin\\chattr ") + flag + " \"" + path + "\"");
}

bool SetReadOnlyAndWait(const std::string& name, bool on) {
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    const DWORD read_only = static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    ::SetFileAttributesA(name.c_str(), on ? attributes | read_only : attributes & ~read_only);
  }
  if (WriteIsRefused(name) == on) return true;
  // Wine starts a Unix program without waiting for it: wait for its effect.
  if (!RunChattr(name, on ? "+i" : "-i")) return false;
  for (int tries = 0; tries < 100; ++tries) {
    if (WriteIsRefused(name) == on) return true;
    ::Sleep(50);
  }
  if (on) SetReadOnlyAndWait(name, false);
  return false;
}

}  // namespace

bool SetReadOnly(const std::string& name, bool on) {
  const bool done = SetReadOnlyAndWait(name, on);
  // A probe made while Wine was still applying the flag can be left behind.
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (!on && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    ::DeleteFileA((name + "\\probe.tmp").c_str());
  return done;
}

HeldFile::HeldFile(const std::string& name, bool shut_out_readers) {
  const HANDLE handle = ::CreateFileA(name.c_str(), GENERIC_READ, shut_out_readers ? 0 : FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  handle_ = reinterpret_cast<long long>(handle);
}

HeldFile::~HeldFile() {
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
}

}  // namespace daylimit::testing
