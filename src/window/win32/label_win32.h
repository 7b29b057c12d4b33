// Label1 on Windows: a rectangle of Form1 that the form paints, not a window
// of its own. It fills its rectangle with the form's colour and draws its
// text in red bold from the top left, unwrapped and clipped.
#pragma once

#include <windows.h>

#include <string>

#include "platform/win32/wide_text.h"
#include "window/components.h"
#include "window/win32/gdi_objects_win32.h"

namespace daylimit::win32 {

class FormWindow;

class LabelWin32 : public Label {
 public:
  // font_height < 0: character height in pixels.
  LabelWin32(FormWindow& form, const RECT& bounds, int font_height);
  ~LabelWin32() override;

  void SetCaption(const std::string& text) override;
  void Paint(HDC dc) const;
  const RECT& bounds() const { return bounds_; }

 private:
  FormWindow& form_;
  RECT bounds_;
  Font font_;
  WideText caption_;
};

}  // namespace daylimit::win32
