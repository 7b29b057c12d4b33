// Form1's window: a borderless popup owned by the application window that
// paints its labels and can be dragged by any point.
#pragma once

#include <vector>

#include "window/form_scaling.h"
#include "window/win32/window_base_win32.h"

namespace daylimit::win32 {

class LabelWin32;

class FormWindow : public WindowBase<FormWindow> {
 public:
  // The window itself is made later by Create, after FormCreate has run;
  // until then its labels only keep their text.
  FormWindow() = default;

  // Makes the window, still hidden, at the geometry's place and size.
  void Create(HWND owner, const FormGeometry& geometry);

  void AddLabel(LabelWin32& label);
  void RemoveLabel(LabelWin32& label);
  void InvalidateArea(const RECT& area);

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) noexcept;

 private:
  void Paint();

  std::vector<LabelWin32*> labels_;
};

}  // namespace daylimit::win32
