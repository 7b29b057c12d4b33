#include "web/page/html.h"

namespace daylimit {

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 character at text[at], 0 when none starts there.
std::size_t CharacterLength(const std::string& text, std::size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  std::uint32_t point = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    point = (point << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and what lies past U+10FFFF are not text.
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kLeast[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::string ValidUtf8(const std::string& text) {
  std::string valid;
  valid.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = CharacterLength(text, at);
    if (length == 0) {
      valid += kReplacement;
      ++at;
    } else {
      valid.append(text, at, length);
      at += length;
    }
  }
  return valid;
}

Html Html::Text(const std::string& text) {
  Html html;
  for (const char c : ValidUtf8(text)) {
    switch (c) {
      case '&': html.bytes_ += "&amp;"; break;
      case '<': html.bytes_ += "&lt;"; break;
      case '>': html.bytes_ += "&gt;"; break;
      case '"': html.bytes_ += "&quot;"; break;
      case '\'': html.bytes_ += "&#39;"; break;
      case '\0': html.bytes_ += kReplacement; break;
      default: html.bytes_ += c;
    }
  }
  return html;
}

Html Html::Number(std::int64_t value) {
  Html html;
  html.bytes_ = std::to_string(value);
  return html;
}

}  // namespace daylimit
