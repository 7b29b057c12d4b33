#include "window/gtk/fonts_gtk.h"

#include <string>

namespace daylimit {

namespace {

// WenQuanYi Micro Hei (Debian's fonts-wqy-microhei) has the Chinese and Latin
// glyphs in one face, so the digits match the characters around them.
constexpr const char* kStandInFamilies = ",WenQuanYi Micro Hei,sans-serif";

}  // namespace

FontDescription MakeFont(const char* family, int character_height, int weight) {
  FontDescription font(pango_font_description_new());
  const std::string families = std::string(family) + kStandInFamilies;
  pango_font_description_set_family(font.get(), families.c_str());
  pango_font_description_set_weight(font.get(), static_cast<PangoWeight>(weight));
  pango_font_description_set_absolute_size(font.get(), character_height * PANGO_SCALE);
  return font;
}

}  // namespace daylimit
