// Scaling of the form when the screen is not 96 pixels per inch.
#pragma once

namespace daylimit {

struct FormGeometry {
  int left, top, client_width, client_height;
  int label_left, label_top, label_width, label_height;
  int label_font_height;  // negative: character height
};

FormGeometry DesignGeometry();

// a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c);

// The form font height for the screen's resolution.
int ScaledFormFontHeight(int pixels_per_inch);

// The geometry for a screen where the text "0" in the scaled form font is
// text_height pixels high. The screen position is not scaled; the rest is
// multiplied by text_height / 13 when that differs from 1.
FormGeometry ScaleGeometry(const FormGeometry& design, int text_height);

}  // namespace daylimit
