#include "window/gtk/screen_scaling_gtk.h"

#include <cmath>
#include <cstdlib>

#include "window/form1_design.h"
#include "window/gtk/fonts_gtk.h"

namespace daylimit {

namespace {

// The line height of "0" in the form's font, in Pango units.
int HeightOfZero(PangoContext* context, int character_height) {
  const FontDescription font = MakeFont(design::kFormFontName, character_height, PANGO_WEIGHT_NORMAL);
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, font.get());
  pango_layout_set_text(layout, "0", -1);
  PangoRectangle logical{};
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return logical.height;
}

}  // namespace

int ScreenPixelsPerInch(GdkScreen* screen) {
  const double resolution = gdk_screen_get_resolution(screen);
  if (!(resolution > 0)) return design::kDesignPixelsPerInch;
  return static_cast<int>(std::lround(resolution));
}

FormGeometry FormGeometryForScreen(GdkScreen* screen) {
  const int pixels_per_inch = ScreenPixelsPerInch(screen);
  if (pixels_per_inch == design::kDesignPixelsPerInch) return DesignGeometry();

  // The designed face is seldom installed here, so its text height at the
  // new size is not measured directly: the stand-in face's "0" is measured
  // at the designed and at the scaled size, and the designed height of 13 is
  // scaled by their ratio. At 96 pixels per inch that is exactly 13.
  const int design_height = std::abs(design::kFormFontHeight);
  const int scaled_height = std::abs(ScaledFormFontHeight(pixels_per_inch));
  PangoContext* context = gdk_pango_context_get_for_screen(screen);
  const int design_zero = HeightOfZero(context, design_height);
  const int scaled_zero = HeightOfZero(context, scaled_height);
  g_object_unref(context);

  const int text_height = design_zero > 0
                              ? MulDiv(design::kDesignTextHeight, scaled_zero, design_zero)
                              : MulDiv(design::kDesignTextHeight, scaled_height, design_height);
  return ScaleGeometry(DesignGeometry(), text_height);
}

}  // namespace daylimit
