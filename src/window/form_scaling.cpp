/*
 * Fits the designed window and label to a screen using integer ratios. The form font scales by
 * resolution, the geometry by measured text height, and both round through MulDiv.
 */
#include "window/form_scaling.h"

#include <cstdlib>

#include "window/form1_design.h"

namespace daylimit {

FormGeometry DesignGeometry() {
  using namespace design;
  // Values match FormGeometry's fields by position, so the two orders must change together.
  return {kFormLeft,  kFormTop,   kFormClientWidth, kFormClientHeight, kLabelLeft,
          kLabelTop,  kLabelWidth, kLabelHeight,    kLabelFontHeight};
}

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const long long product = static_cast<long long>(a) * b;
  const long long divisor = c;
  // Adding half the divisor before truncation does the rounding on magnitudes: -11 * 120 / 96
  // becomes (1320 + 48) / 96 = 14, then -14.
  const long long magnitude = (std::llabs(product) + std::llabs(divisor) / 2) / std::llabs(divisor);
  return static_cast<int>((product < 0) != (divisor < 0) ? -magnitude : magnitude);
}

int ScaledFormFontHeight(int pixels_per_inch) {
  return MulDiv(design::kFormFontHeight, pixels_per_inch, design::kDesignPixelsPerInch);
}

FormGeometry ScaleGeometry(const FormGeometry& g, int text_height) {
  const int m = text_height;
  const int d = design::kDesignTextHeight;
  if (m == d) return g;
  FormGeometry s = g;
  s.client_width = MulDiv(g.client_width, m, d);
  s.client_height = MulDiv(g.client_height, m, d);
  s.label_left = MulDiv(g.label_left, m, d);
  s.label_top = MulDiv(g.label_top, m, d);
  // The right edge is scaled and the scaled left subtracted, so both edges land on rounded
  // positions. At text height 20, 585 - 6 gives 579, where scaling 376 alone gives 578.
  s.label_width = MulDiv(g.label_left + g.label_width, m, d) - s.label_left;
  s.label_height = MulDiv(g.label_top + g.label_height, m, d) - s.label_top;
  s.label_font_height = MulDiv(g.label_font_height, m, d);
  return s;
}

}  // namespace daylimit
