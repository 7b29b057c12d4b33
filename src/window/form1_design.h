// Form1 as designed, at 96 pixels per inch.
#pragma once

#include <cstdint>

namespace daylimit::design {

inline constexpr const char* kFormCaption = "Form1";
inline constexpr int kFormLeft = 416;
inline constexpr int kFormTop = 131;
inline constexpr int kFormClientWidth = 384;
inline constexpr int kFormClientHeight = 34;

// The form's own font, which decides the scaling.
inline constexpr const char* kFormFontName = "MS Sans Serif";
inline constexpr int kFormFontHeight = -11;   // character height, pixels
inline constexpr int kDesignPixelsPerInch = 96;
inline constexpr int kDesignTextHeight = 13;  // height of "0" in the form's font

inline constexpr int kLabelLeft = 4;
inline constexpr int kLabelTop = 4;
inline constexpr int kLabelWidth = 376;
inline constexpr int kLabelHeight = 25;
inline constexpr const char* kLabelFontName = "MS Sans Serif";
inline constexpr int kLabelFontHeight = -16;  // character height 16 pixels
inline constexpr int kLabelFontWeight = 700;
inline constexpr std::uint32_t kLabelColorRgb = 0xFF0000;  // red

// The Windows button face grey, where a theme gives none.
inline constexpr std::uint32_t kButtonFaceRgb = 0xF0F0F0;

inline constexpr unsigned kTimer1Interval = 1000;
inline constexpr unsigned kTimer2Interval = 900000;

}  // namespace daylimit::design
