/*
 * Bridges a Windows build of the tests to Wine's Unix side: one function translates a path through
 * an export that only Wine's kernel32 has, the other launches a command line and gives up its
 * handles at once.
 */
#include "support/wine_unix_win32.h"

#include <windows.h>

#include <filesystem>

namespace daylimit::testing {

std::string WineUnixName(const std::string& name) {
  using UnixNameOf = char*(__cdecl*)(const wchar_t*);
  const auto unix_name = reinterpret_cast<UnixNameOf>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unix_name) return "";
  const std::wstring wide = std::filesystem::absolute(name).wstring();
  char* path = unix_name(wide.c_str());
  if (!path) return "";
  // Copied before the free, since the buffer belongs to the process heap.
  std::string made = path;
  ::HeapFree(::GetProcessHeap(), 0, path);
  return made;
}

bool StartUnixCommand(std::string command) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

}  // namespace daylimit::testing
