// Form1's geometry on this screen: as designed at 96 pixels per inch, scaled
// by the height of "0" in the form's font on any other resolution.
#pragma once

#include "window/form_scaling.h"

namespace daylimit::win32 {

FormGeometry ScreenFormGeometry();

}  // namespace daylimit::win32
