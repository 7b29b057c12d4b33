// Asks Windows to shut down, showing the warning for the minute before.
#include <windows.h>
#include <shellapi.h>

#include "platform/native_system.h"
#include "platform/win32/wide_text.h"

namespace daylimit {

void NativeSystem::RequestShutdown(void* owner_window, const std::string& warning) {
  // NOTE: the system's own tool by its full path, never a shutdown.exe that
  // lies in the current or the program's folder; and the wide API, so the
  // Chinese warning arrives intact whatever the ANSI code page.
  wchar_t folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  WideText tool(std::wstring_view(folder, length));
  tool += L"\\shutdown.exe";
  const WideText parameters = WideFromUtf8("/s /C " + warning);
  ::ShellExecuteW(static_cast<HWND>(owner_window), L"open", tool.c_str(), parameters.c_str(), nullptr,
                  SW_HIDE);
}

}  // namespace daylimit
