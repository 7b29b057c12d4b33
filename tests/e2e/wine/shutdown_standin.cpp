// Stands in for the system's shutdown.exe in the end-to-end tests: it writes
// down the command line it was started with and does nothing else.
//
// Each start appends one line to two files in the folder named by the
// environment variable DAYLIMIT_SHUTDOWN_RECORD_DIR (C:\ without it):
// shutdown-request-w.txt holds GetCommandLineW as UTF-8, and
// shutdown-request-a.txt the bytes of GetCommandLineA.
#include <windows.h>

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

}  // namespace

int main() {
  const std::wstring folder = RecordFolder();
  AppendLine(folder + L"\\shutdown-request-w.txt", daylimit::Utf8FromWide(::GetCommandLineW()));
  AppendLine(folder + L"\\shutdown-request-a.txt", ::GetCommandLineA());
  return 0;
}
