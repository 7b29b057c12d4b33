// The one window procedure pattern every window of the program uses: the
// object's address rides in GWLP_USERDATA from WM_NCCREATE on, and a member
// HandleMessage sees every message after that. The object owns its HWND.
#pragma once

#include <windows.h>

#include <string>

#include "usage/errors.h"

namespace daylimit::win32 {

// A failed window call, with the system's error code in its message.
class WindowsError : public Error {
 public:
  WindowsError(const char* what_failed, DWORD code)
      : Error(std::string(what_failed) + " (system error " + std::to_string(code) + ")") {}
};

template <class Derived>
class WindowBase {
 public:
  WindowBase() = default;
  WindowBase(const WindowBase&) = delete;
  WindowBase& operator=(const WindowBase&) = delete;

  HWND handle() const { return handle_; }

 protected:
  ~WindowBase() {
    if (!handle_) return;
    // The derived part is already gone: the messages of the destruction go
    // to the default procedure, not to HandleMessage.
    ::SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
    ::DestroyWindow(handle_);
  }

  // Registers the class on first use; a second window of the class reuses it.
  static void RegisterClassOnce(const wchar_t* class_name, HBRUSH background) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &WindowBase::WindowProc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = background;
    window_class.lpszClassName = class_name;
    if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      throw WindowsError("RegisterClassEx", ::GetLastError());
  }

  void CreateHandle(DWORD ex_style, const wchar_t* class_name, const wchar_t* title, DWORD style, int left,
                    int top, int width, int height, HWND parent) {
    ::CreateWindowExW(ex_style, class_name, title, style, left, top, width, height, parent, nullptr,
                      ::GetModuleHandleW(nullptr), this);
    if (!handle_) throw WindowsError("CreateWindowEx", ::GetLastError());
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    WindowBase* self = nullptr;
    if (message == WM_NCCREATE) {
      self = static_cast<WindowBase*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      self->handle_ = window;
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
      self = reinterpret_cast<WindowBase*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      self->handle_ = nullptr;
      return ::DefWindowProcW(window, message, wparam, lparam);
    }
    return static_cast<Derived*>(self)->HandleMessage(message, wparam, lparam);
  }

  HWND handle_ = nullptr;
};

}  // namespace daylimit::win32
