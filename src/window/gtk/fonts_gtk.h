// Form1's fonts on GTK 3. The designed face comes first; where it is not
// installed (it rarely is on Linux) a sans face with the Chinese glyphs
// stands in, so the status text never shows as boxes.
#pragma once

#include <pango/pango.h>

#include <memory>

namespace daylimit {

struct FontDescriptionDeleter {
  void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};
using FontDescription = std::unique_ptr<PangoFontDescription, FontDescriptionDeleter>;

// A font of the given family whose characters are character_height pixels
// high (the em square, which is what a negative Windows font height gives),
// whatever the screen's resolution.
FontDescription MakeFont(const char* family, int character_height, int weight);

}  // namespace daylimit
