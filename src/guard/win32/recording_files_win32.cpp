#include "guard/win32/recording_files_win32.h"

#include <windows.h>

#include <string>

#include "usage/errors.h"

namespace daylimit::win32 {

WideText BesideExe(std::wstring_view name) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring_view folder(path, length);
  // The +1 keeps the backslash: C:\a\b.exe gives C:\a\. Without one, npos + 1 wraps to 0 and the
  // folder is empty.
  WideText beside(folder.substr(0, folder.find_last_of(L'\\') + 1));
  beside += name;
  return beside;
}

std::string ReadBesideExe(std::wstring_view name) {
  const HANDLE file = ::CreateFileW(BesideExe(name).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  ::CloseHandle(file);
  return bytes;
}

namespace {

void AppendBytes(const WideText& file_name, const std::string& line) {
  const HANDLE file = ::CreateFileW(file_name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw IoError(static_cast<int>(::GetLastError()));
  DWORD wrote = 0;
  const bool written = ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
  ::CloseHandle(file);
  if (!written) throw IoError(static_cast<int>(::GetLastError()));
}

// When it was asked, first: the guard's own clock (the tick it counts
// with) and the UTC milliseconds since 1970, so a test bounds each request
// by the moment it was made, not by when a poll saw the line.
void AppendWithTime(const WideText& file_name, const std::string& line) {
  FILETIME utc{};
  ::GetSystemTimeAsFileTime(&utc);
  const ULONGLONG since_1601 = (ULONGLONG{utc.dwHighDateTime} << 32 | utc.dwLowDateTime) / 10000;
  constexpr ULONGLONG k1970Milliseconds = 11644473600000ULL;
  WideText ticks = file_name;
  ticks += L".ticks";
  AppendBytes(ticks, std::to_string(::GetTickCount64()) + " " + std::to_string(since_1601 - k1970Milliseconds) + "\n");
  AppendBytes(file_name, line);
}

}  // namespace

void Append(const WideText& file_name, const std::string& line) {
  // The guard's thread and the questions' write the same files: a line and
  // its time go in together.
  static SRWLOCK appending = SRWLOCK_INIT;
  ::AcquireSRWLockExclusive(&appending);
  try {
    AppendWithTime(file_name, line);
  } catch (...) {
    ::ReleaseSRWLockExclusive(&appending);
    throw;
  }
  ::ReleaseSRWLockExclusive(&appending);
}

}  // namespace daylimit::win32
