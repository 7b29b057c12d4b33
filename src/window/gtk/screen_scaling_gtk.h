// Form1's geometry on this screen: as designed at 96 pixels per inch, scaled
// by the form font's text height elsewhere.
#pragma once

#include <gdk/gdk.h>

#include "window/form_scaling.h"

namespace daylimit {

// The screen's resolution as GTK renders text at (Xft.dpi), 96 when unset.
int ScreenPixelsPerInch(GdkScreen* screen);

FormGeometry FormGeometryForScreen(GdkScreen* screen);

}  // namespace daylimit
