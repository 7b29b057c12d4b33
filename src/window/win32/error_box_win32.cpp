// The modal error boxes: the application's default one and "Application Error".
#include "window/win32/error_box_win32.h"

#include <vector>

namespace daylimit::win32 {

namespace {

// The program's visible, enabled top-level windows stay disabled while a box
// is open, so that Form1 cannot be dragged or used under it. The box itself
// disables only its owner, which is hidden.
class DisabledTaskWindows {
 public:
  DisabledTaskWindows() {
    ::EnumThreadWindows(::GetCurrentThreadId(), &DisabledTaskWindows::Collect,
                        reinterpret_cast<LPARAM>(this));
  }
  DisabledTaskWindows(const DisabledTaskWindows&) = delete;
  DisabledTaskWindows& operator=(const DisabledTaskWindows&) = delete;
  ~DisabledTaskWindows() {
    for (HWND window : windows_) {
      if (::IsWindow(window)) ::EnableWindow(window, TRUE);
    }
  }

 private:
  static BOOL CALLBACK Collect(HWND window, LPARAM self) {
    if (::IsWindowVisible(window) && ::IsWindowEnabled(window)) {
      reinterpret_cast<DisabledTaskWindows*>(self)->windows_.push_back(window);
      ::EnableWindow(window, FALSE);
    }
    return TRUE;
  }

  std::vector<HWND> windows_;
};

}  // namespace

void ErrorBoxWin32::Show(const std::string& text, const std::string& caption) {
  DisabledTaskWindows disabled;
  ::MessageBoxA(owner_, text.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP);
}

void ShowApplicationError(const std::string& text) {
  ::MessageBoxA(nullptr, text.c_str(), "Application Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

}  // namespace daylimit::win32
