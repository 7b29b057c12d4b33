// The hidden application window and the program's message loop.
#include "window/win32/application_window_win32.h"

#include <vector>

#include "platform/win32/wide_text.h"

namespace daylimit::win32 {

namespace {

constexpr const wchar_t* kClassName = L"TApplication";

}  // namespace

ApplicationWindow::ApplicationWindow(const std::string& title) {
  RegisterClassOnce(kClassName, nullptr);
  // A captioned popup with a system menu, as a taskbar button's window is;
  // zero-sized since it is never shown.
  CreateHandle(0, kClassName, WideFromAnsi(title).c_str(),
               WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0, nullptr);
}

void ApplicationWindow::HideFromTaskbar() { ::SetWindowLongA(handle(), GWL_EXSTYLE, WS_EX_TOOLWINDOW); }

int ApplicationWindow::Run(HWND main_form) {
  ::ShowWindow(main_form, SW_SHOWNORMAL);
  ::SetForegroundWindow(main_form);
  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}

LRESULT ApplicationWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  LRESULT result = 0;
  if (HandleEndingMessage(message, wparam, result)) return result;
  return ::DefWindowProcW(handle(), message, wparam, lparam);
}

bool HandleEndingMessage(UINT message, WPARAM wparam, LRESULT& result) {
  switch (message) {
    case WM_CLOSE:
      // The windows stay until the loop has ended; nothing is saved.
      ::PostQuitMessage(0);
      result = 0;
      return true;
    case WM_QUERYENDSESSION:
      result = TRUE;
      return true;
    case WM_ENDSESSION:
      if (wparam) ::PostQuitMessage(0);
      result = 0;
      return true;
    default:
      return false;
  }
}

std::string ProgramPath() {
  std::vector<char> path(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) return std::string(path.data(), length);
    path.resize(path.size() * 2);
  }
}

}  // namespace daylimit::win32
