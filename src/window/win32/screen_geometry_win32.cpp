// Measures the screen and the form's font to scale Form1 once at start.
#include "window/win32/screen_geometry_win32.h"

#include <windows.h>

#include "platform/win32/wide_text.h"
#include "window/form1_design.h"
#include "window/win32/gdi_objects_win32.h"

namespace daylimit::win32 {

FormGeometry ScreenFormGeometry() {
  // NOTE: the program declares itself DPI-aware in its manifest, so this is
  // the screen's real resolution and the system does not stretch the window.
  ScreenDc screen;
  const int pixels_per_inch = ::GetDeviceCaps(screen.get(), LOGPIXELSY);
  if (pixels_per_inch == design::kDesignPixelsPerInch) return DesignGeometry();

  const Font form_font(WideFromUtf8(design::kFormFontName).c_str(), ScaledFormFontHeight(pixels_per_inch),
                       FW_NORMAL);
  SIZE zero{};
  {
    SelectedObject selected(screen.get(), form_font.get());
    ::GetTextExtentPoint32W(screen.get(), L"0", 1, &zero);
  }
  // A font that cannot be measured would scale the window to nothing.
  if (zero.cy <= 0) return DesignGeometry();
  return ScaleGeometry(DesignGeometry(), zero.cy);
}

}  // namespace daylimit::win32
