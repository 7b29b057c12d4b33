// Stands in for the system's shutdown.exe in the end-to-end tests, and for
// other system tools whose calls a test reads back (icacls.exe): it writes
// down the command line it was started with and does nothing else.
//
// Each start appends one line to two files in the folder named by the
// environment variable DAYLIMIT_SHUTDOWN_RECORD_DIR (C:\ without it), named
// after the exe it was started as: for shutdown.exe, shutdown-request-w.txt
// holds GetCommandLineW as UTF-8, and shutdown-request-a.txt the bytes of
// GetCommandLineA.
#include <windows.h>

#include <cwctype>
#include <string>

#include "platform/win32/wide_text.h"

namespace {

void AppendLine(const std::wstring& path, const std::string& bytes) {
  const HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string line = bytes + "\n";
  DWORD wrote = 0;
  ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
  ::CloseHandle(file);
}

std::wstring RecordFolder() {
  wchar_t folder[MAX_PATH] = {};
  const DWORD length = ::GetEnvironmentVariableW(L"DAYLIMIT_SHUTDOWN_RECORD_DIR", folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"C:";
  return std::wstring(folder, length);
}

// The exe's own name without folder and ".exe": shutdown, icacls.
std::wstring ToolName() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, length);
  name = name.substr(name.find_last_of(L"\\/") + 1);
  name = name.substr(0, name.find(L'.'));
  for (wchar_t& c : name) c = static_cast<wchar_t>(::towlower(c));
  return name;
}

}  // namespace

int main() {
  const std::wstring files = RecordFolder() + L"\\" + ToolName() + L"-request-";
  AppendLine(files + L"w.txt", daylimit::Utf8FromWide(::GetCommandLineW()));
  AppendLine(files + L"a.txt", ::GetCommandLineA());
  return 0;
}
