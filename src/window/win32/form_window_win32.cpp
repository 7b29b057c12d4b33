// Form1's window: painting its labels, dragging by any point, ending the program.
#include "window/win32/form_window_win32.h"

#include <algorithm>

#include "platform/win32/wide_text.h"
#include "window/form1_design.h"
#include "window/win32/application_window_win32.h"
#include "window/win32/gdi_objects_win32.h"
#include "window/win32/label_win32.h"

namespace daylimit::win32 {

namespace {

constexpr const wchar_t* kClassName = L"TForm1";

}  // namespace

void FormWindow::Create(HWND owner, const FormGeometry& geometry) {
  RegisterClassOnce(kClassName, ::GetSysColorBrush(COLOR_BTNFACE));
  // WS_POPUP with no caption or frame: the whole window is client area, so
  // the client size is the window size. Not topmost.
  CreateHandle(0, kClassName, WideFromUtf8(design::kFormCaption).c_str(), WS_POPUP | WS_CLIPCHILDREN,
               geometry.left, geometry.top, geometry.client_width, geometry.client_height, owner);
}

void FormWindow::AddLabel(LabelWin32& label) { labels_.push_back(&label); }

void FormWindow::RemoveLabel(LabelWin32& label) {
  labels_.erase(std::remove(labels_.begin(), labels_.end(), &label), labels_.end());
}

void FormWindow::InvalidateArea(const RECT& area) {
  if (handle()) ::InvalidateRect(handle(), &area, FALSE);
}

void FormWindow::Paint() {
  PaintScope paint(handle());
  for (const LabelWin32* label : labels_) label->Paint(paint.dc());
}

LRESULT FormWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  LRESULT result = 0;
  if (HandleEndingMessage(message, wparam, result)) return result;
  switch (message) {
    case WM_NCHITTEST: {
      // Any point of the window grabs it as a title bar would: dragging
      // moves it, and the client area never sees the clicks.
      result = ::DefWindowProcW(handle(), message, wparam, lparam);
      return result == HTCLIENT ? HTCAPTION : result;
    }
    case WM_PAINT:
      Paint();
      return 0;
    default:
      return ::DefWindowProcW(handle(), message, wparam, lparam);
  }
}

}  // namespace daylimit::win32
