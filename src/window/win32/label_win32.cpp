// Label1's text and painting.
#include "window/win32/label_win32.h"

#include <cstdint>
#include <utility>

#include "platform/win32/wide_text.h"
#include "window/form1_design.h"
#include "window/win32/form_window_win32.h"

namespace daylimit::win32 {

namespace {

COLORREF ColorFromRgb(std::uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace

LabelWin32::LabelWin32(FormWindow& form, const RECT& bounds, int font_height)
    : form_(form),
      bounds_(bounds),
      font_(WideFromUtf8(design::kLabelFontName).c_str(), font_height, design::kLabelFontWeight) {
  form_.AddLabel(*this);
}

LabelWin32::~LabelWin32() { form_.RemoveLabel(*this); }

void LabelWin32::SetCaption(const std::string& text) {
  // NOTE: drawn through the wide API, so the Chinese text shows whatever the
  // system's ANSI code page is.
  WideText caption = WideFromUtf8(text);
  if (caption == caption_) return;
  caption_ = std::move(caption);
  form_.InvalidateArea(bounds_);
}

void LabelWin32::Paint(HDC dc) const {
  RECT area = bounds_;
  ::FillRect(dc, &area, ::GetSysColorBrush(COLOR_BTNFACE));
  if (caption_.empty()) return;
  SelectedObject font(dc, font_.get());
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ColorFromRgb(design::kLabelColorRgb));
  // Not wrapped, clipped to the rectangle, tabs expanded, "&" a prefix.
  ::DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &area,
              DT_LEFT | DT_TOP | DT_EXPANDTABS);
}

}  // namespace daylimit::win32
