#include "guard/win32/dll_search_win32.h"

#include <windows.h>

namespace daylimit::win32 {

void RestrictDllSearch() {
  // NOTE: SetDefaultDllDirectories came with an update to Windows 7, so it
  // is looked up; without it, the current folder at least leaves the search.
  using SetDefault = BOOL(WINAPI*)(DWORD);
  const auto set_default = reinterpret_cast<SetDefault>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (set_default && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  ::SetDllDirectoryW(L"");
}

}  // namespace daylimit::win32
