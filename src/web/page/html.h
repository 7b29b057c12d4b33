// The one text type the page is written in. Markup comes only from string
// literals of this program; everything else (an account's name, a device's,
// the guard's words, a rules text) goes in through Text, which escapes it,
// so an unescaped name cannot be written by accident.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace daylimit {

class Html {
 public:
  Html() = default;
  // Markup as written in this program's source.
  template <std::size_t N>
  Html(const char (&markup)[N]) : bytes_(markup, N - 1) {}  // NOLINT: literals only, by design

  // Text from anywhere, fit for an element's content and for a quoted
  // attribute's value alike.
  static Html Text(const std::string& text);
  static Html Number(std::int64_t value);

  Html& operator+=(const Html& more) {
    bytes_ += more.bytes_;
    return *this;
  }
  friend Html operator+(Html a, const Html& b) { return a += b; }

  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The text with every byte that is not valid UTF-8 replaced by U+FFFD, so
// that a browser and a JSON writer take it as the same characters.
std::string ValidUtf8(const std::string& text);

}  // namespace daylimit
